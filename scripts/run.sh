#!/usr/bin/env bash
# Installs what running needs, builds the two programs alone (no tests, no benchmarks), and starts
# the desktop application with the simulated receiver.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
VELK_BUILD_TESTS=OFF VELK_BUILD_BENCH=OFF scripts/build.sh velk velk-cli
if [[ -x build/bin/velk ]]; then
  # On a server or in a container there is no screen: say what was built and what runs without one,
  # rather than leave the toolkit's "could not connect to display" and an abort.
  if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]]; then
    echo "run: built build/bin/velk and build/bin/velk-cli, but there is no display to start the app on" >&2
    echo "  (DISPLAY and WAYLAND_DISPLAY are unset). Without a screen, run a simulated station:" >&2
    echo "  build/bin/velk-cli run --demo --session demo.velk --for 60" >&2
    exit 1
  fi
  exec build/bin/velk --demo "$@"
fi
exec build/bin/velk-cli --help
