#!/usr/bin/env bash
# Installs the Debian packages the project needs. Quiet and quick when all are present.
#
#   scripts/install-deps.sh          everything: building, running, testing, benchmarking
#   scripts/install-deps.sh --run    only what building and running the two programs needs
#   scripts/install-deps.sh --package what --run needs and what scripts/package.sh needs besides
#
# As root it runs apt-get itself, through sudo where there is sudo; otherwise it prints the one
# command to run as root and exits 1.
set -euo pipefail
run_packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev libeigen3-dev libserialport-dev nlohmann-json3-dev libcli11-dev libpng-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl1-mesa-dev libmosquitto-dev
)
# The tests' own tools: a real broker, the fuzzers' compiler, a virtual X server, the validators
# the packaging test runs (systemd-analyze, desktop-file-validate, appstreamcli, gio), and the
# shell whose compinit loads the zsh completions.
test_packages=(
  clang-format libgtest-dev libgmock-dev libbenchmark-dev
  mosquitto mosquitto-clients clang libclang-rt-14-dev
  xvfb python3 time bc
  systemd desktop-file-utils appstream shared-mime-info libglib2.0-bin man-db zsh
)
# cpack reads the programs' libraries with file(1) to give dpkg-shlibdeps the package's Depends.
package_packages=(file)
packages=("${run_packages[@]}")
case "${1:-}" in
  --run) ;;
  --package) packages+=("${package_packages[@]}") ;;
  "") packages+=("${test_packages[@]}" "${package_packages[@]}") ;;
  *)
    echo "usage: $0 [--run|--package]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
install=(apt-get install -y --no-install-recommends "${missing[@]}")
if [[ $(id -u) -eq 0 ]]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "install-deps: these Debian packages are missing; run as root:" >&2
  echo "  apt-get update && ${install[*]}" >&2
  exit 1
fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" "${install[@]}" -qq >/dev/null
