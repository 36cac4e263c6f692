#!/usr/bin/env bash
# Builds the Debian package velk_<version>_amd64.deb (both programs, the desktop entry and the
# icon) into ${BUILD_DIR:-build-package}: a Release build of the two programs alone, then cpack.
# Install it with: sudo apt-get install ./build-package/velk_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-package}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELK_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON >/dev/null
cmake --build "$build_dir" --target velk velk-cli -- -j"$(nproc)"
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls -l "$build_dir"/velk_*_amd64.deb
