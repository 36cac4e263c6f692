#!/usr/bin/env bash
# Configures and builds into ${BUILD_DIR:-build}: every target, or only those named
# (scripts/build.sh velk velk-cli). VELK_SANITIZE=1 builds with ASan+UBSan; VELK_BUILD_APP,
# VELK_BUILD_TESTS and VELK_BUILD_BENCH (ON or OFF) choose the parts; JOBS the parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build}
args=(-G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
      -DVELK_BUILD_TESTS=${VELK_BUILD_TESTS:-ON} -DVELK_BUILD_BENCH=${VELK_BUILD_BENCH:-ON})
if [[ "${VELK_SANITIZE:-0}" == 1 ]]; then
  args+=(-DVELK_SANITIZE=ON)
fi
if [[ -n "${VELK_BUILD_APP:-}" ]]; then
  args+=(-DVELK_BUILD_APP=${VELK_BUILD_APP})
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake -S . -B "$build_dir" "${args[@]}" >/dev/null
cmake --build "$build_dir" "${targets[@]}" -- -j"${JOBS:-$(nproc)}"
