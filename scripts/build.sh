#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}. VELK_SANITIZE=1 builds with ASan+UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
args=(-G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo})
if [[ "${VELK_SANITIZE:-0}" == 1 ]]; then
  args+=(-DVELK_SANITIZE=ON)
fi
if [[ -n "${VELK_BUILD_APP:-}" ]]; then
  args+=(-DVELK_BUILD_APP=${VELK_BUILD_APP})
fi
cmake -S . -B "$build_dir" "${args[@]}" >/dev/null
cmake --build "$build_dir" -- -j"$(nproc)"
