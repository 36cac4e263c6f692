#!/usr/bin/env bash
# Takes the README's screenshots of the Home screen and the map: starts the desktop application
# with the simulated receiver under a virtual X server (or Qt's offscreen platform when there is
# none), connects to the receiver, waits until the anchors are located and the tags have positions (the
# survey starts 15 s after the first frame), and saves the window as a PNG.
# Builds nothing: run scripts/build.sh first.
#
#   scripts/screenshot.sh [OUTPUT.png]      default docs/screenshot-PAGE.png
#
# VELK_APP picks another binary; SCREENSHOT_AFTER the earliest moment in seconds (default 25);
# SCREENSHOT_PAGE the page shown: home (the default), map, matrix or devices; SCREENSHOT_ZONES a
# zone file to watch (--zones).
set -euo pipefail
cd "$(dirname "$0")/.."
app=${VELK_APP:-build/bin/velk}
page=${SCREENSHOT_PAGE:-home}
out=${1:-docs/screenshot-$page.png}
after=${SCREENSHOT_AFTER:-25}

if [[ ! -x "$app" ]]; then
  echo "screenshot: $app is missing; build it first with scripts/build.sh" >&2
  exit 1
fi
mkdir -p "$(dirname "$out")"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The diagnostic lines go to the terminal (this script's log), not the user's log file.
args=(--autoconnect-demo --open "$page" --screenshot "$out" --after "$after" --log -)
if [[ -n "${SCREENSHOT_ZONES:-}" ]]; then
  args+=(--zones "$SCREENSHOT_ZONES")
fi

status=0
if command -v xvfb-run >/dev/null 2>&1; then
  timeout 600 xvfb-run -a -s "-screen 0 1600x1000x24" "$app" "${args[@]}" >"$log" 2>&1 || status=$?
else
  QT_QPA_PLATFORM=offscreen timeout 600 "$app" "${args[@]}" >"$log" 2>&1 || status=$?
fi

case $status in
  0) echo "screenshot: saved $out" ;;
  3) echo "screenshot: saved $out, but the anchors were not located or no tag had a position" >&2 ;;
  *)
    echo "screenshot: the application failed (status $status); its last lines:" >&2
    tail -n 20 "$log" >&2
    ;;
esac
exit "$status"
