#!/usr/bin/env bash
# Makes the docs' pictures (the alerts list, a look back, the busy map at 32 tags with a minute of
# trails, the map's heatmap and spaghetti layers) into docs/images: the simulated installation
# runs through the real pipeline on a virtual clock inside the app's test program, under a virtual
# X server (or Qt's offscreen platform when there is none). The picture of a watched site
# (watched-site.png) has three velk-cli replays publish to a mosquitto broker on loopback; it is
# skipped where mosquitto is not installed.
# Builds nothing: build velk_app_tests first (see scripts/build.sh).
#
#   scripts/doc-images.sh [DIRECTORY]      default docs/images
set -euo pipefail
cd "$(dirname "$0")/.."
tests=${VELK_APP_TESTS:-build/bin/velk_app_tests}
out=$(realpath -m "${1:-docs/images}")
if [[ ! -x "$tests" ]]; then
  echo "doc-images: $tests is missing; build the target velk_app_tests first" >&2
  exit 1
fi
mkdir -p "$out"
run=("$tests" --gtest_filter='DocImages*.*')
if command -v xvfb-run >/dev/null 2>&1; then
  VELK_DOC_IMAGES=$out QT_QPA_PLATFORM=xcb timeout 300 xvfb-run -a -s "-screen 0 1600x1000x24" \
    "${run[@]}"
else
  VELK_DOC_IMAGES=$out QT_QPA_PLATFORM=offscreen timeout 300 "${run[@]}"
fi
