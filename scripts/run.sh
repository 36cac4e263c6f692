#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh
if [[ -x build/bin/velk ]]; then
  exec build/bin/velk --demo "$@"
fi
exec build/bin/velk-cli --help
