#!/usr/bin/env bash
# Installs what running needs, builds the two programs alone (no tests, no benchmarks), and starts
# the desktop application with the simulated receiver.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --run
VELK_BUILD_TESTS=OFF VELK_BUILD_BENCH=OFF scripts/build.sh velk velk-cli
if [[ -x build/bin/velk ]]; then
  exec build/bin/velk --demo "$@"
fi
exec build/bin/velk-cli --help
