#!/usr/bin/env bash
# Installs the Debian packages the project needs. Quiet and quick when all are present.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libsqlite3-dev libeigen3-dev libserialport-dev nlohmann-json3-dev libcli11-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl1-mesa-dev
  libmosquitto-dev mosquitto mosquitto-clients clang libclang-rt-14-dev
  xvfb python3 time bc
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi
echo "installing: ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
