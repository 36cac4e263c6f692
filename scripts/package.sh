#!/usr/bin/env bash
# Builds the Debian package velk_<version>_amd64.deb into ${BUILD_DIR:-build-package}: a Release
# build of the two programs alone, with Debian's hardening flags, then cpack.
# Install it with: sudo apt-get install ./build-package/velk_<version>_amd64.deb
#
# The package's maintainer is whoever builds it: VELK_PACKAGE_MAINTAINER="Name <address>", or
# DEBFULLNAME and DEBEMAIL as Debian's own tools take them, or else git's user.name and user.email.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-package}
maintainer=${VELK_PACKAGE_MAINTAINER:-}
if [[ -z "$maintainer" && -n "${DEBFULLNAME:-}" && -n "${DEBEMAIL:-}" ]]; then
  maintainer="$DEBFULLNAME <$DEBEMAIL>"
fi
if [[ -z "$maintainer" ]]; then
  name=$(git config user.name || true)
  email=$(git config user.email || true)
  if [[ -n "$name" && -n "$email" ]]; then maintainer="$name <$email>"; fi
fi
if [[ -z "$maintainer" ]]; then
  echo "package: say who maintains the package: DEBFULLNAME=\"Your Name\" DEBEMAIL=you@example.org $0" >&2
  exit 2
fi
scripts/install-deps.sh --package
# The flags Debian builds its own packages with (fortified functions, full RELRO, bindnow).
if command -v dpkg-buildflags >/dev/null 2>&1; then
  eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
  export CXXFLAGS="${CPPFLAGS:-} ${CXXFLAGS:-}" # CMake reads no CPPFLAGS
fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DVELK_PACKAGE_MAINTAINER="$maintainer" >/dev/null
cmake --build "$build_dir" --target velk velk-cli -- -j"${JOBS:-$(nproc)}"
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls -l "$build_dir"/velk_*_amd64.deb
