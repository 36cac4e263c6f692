#!/usr/bin/env bash
# Seeks and 20x playback over a 1-hour session of 8 anchors and 10 tags (about 3.6 million rows),
# with the moment reader the desktop app's timeline uses, and the app's own peak memory while it
# plays that session on the map.
#
#   bench/playback_bench.sh CLI BENCH [APP] [WORKDIR]
#
# CLI is velk-cli, BENCH the playback_bench program, APP (optional) the velk app. The session is
# built once in WORKDIR (`velk-cli simulate` then `velk-cli replay --session`; a while). Peaks are
# /usr/bin/time's "Maximum resident set size". Figures only: nothing here passes or fails.
set -euo pipefail

if [[ $# -lt 2 || $# -gt 4 ]]; then
  echo "usage: $0 CLI BENCH [APP] [WORKDIR]" >&2
  exit 2
fi
cli=$1
bench=$2
app=${3:-}
workdir=${4:-$(mktemp -d /tmp/playback_bench.XXXXXX)}
mkdir -p "$workdir"
if [[ ! -x /usr/bin/time ]]; then
  echo "needs /usr/bin/time (the Debian package 'time')" >&2
  exit 2
fi

session="$workdir/hour.velk"
if [[ ! -s $session ]]; then
  "$cli" simulate --out "$workdir/hour.cap" --truth "$workdir/hour.truth.json" --anchors 8 \
    --tags 10 --cycles 45000 >/dev/null
  "$cli" replay "$workdir/hour.cap" --csv "$workdir/hour.csv" --session "$session" \
    --overwrite >/dev/null 2>&1
  rm -f "$workdir/hour.csv" "$workdir/hour.truth.json"
fi
"$cli" info "$session" | grep -E "^(cycles|rows|duration)" || true

/usr/bin/time -v "$bench" "$session" 2>"$workdir/bench.time"
echo "benchmark process peak (time -v): $(awk -F': ' '/Maximum resident set size/ {printf "%.1f MB", $2/1024}' "$workdir/bench.time")"

if [[ -n $app ]]; then
  # The app playing the session at 20x from its middle on the map for a minute, then the picture.
  QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} /usr/bin/time -v "$app" --play "$session" \
    --at 1800 --autoplay 20 --open map --screenshot "$workdir/playback.png" --after 60 \
    --log "$workdir/app.log" >/dev/null 2>"$workdir/app.time" || true
  echo "app playing the session, peak memory: $(awk -F': ' '/Maximum resident set size/ {printf "%.1f MB", $2/1024}' "$workdir/app.time") (goal 250 MB)"
fi
