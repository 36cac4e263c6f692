#!/usr/bin/env bash
# Peak memory of a replay into a session file and of the export of that file, for a 1-hour and a
# 10-minute capture of 8 anchors and 10 tags, with the session's bytes per row on disk. Memory
# must stay flat as the table grows: the ratios of the two peaks should be close to 1.
#
#   bench/session_memory.sh CLI [WORKDIR]
#
# Takes a while (the hour is 45 000 cycles). Peaks are /usr/bin/time's "Maximum resident set
# size"; nothing here is a pass/fail check.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 CLI [WORKDIR]" >&2
  exit 2
fi
cli=$1
workdir=${2:-$(mktemp -d /tmp/session_memory.XXXXXX)}
mkdir -p "$workdir"
if [[ ! -x /usr/bin/time ]]; then
  echo "needs /usr/bin/time (the Debian package 'time')" >&2
  exit 2
fi

# Peak resident memory in kB of a command, from GNU time's report.
peak_kb() {
  local report=$1
  awk -F': ' '/Maximum resident set size/ {print $2}' "$report"
}

declare -A replay_kb export_kb rows bytes seconds
for run in "10min:7500" "1h:45000"; do
  name=${run%%:*}
  cycles=${run##*:}
  capture="$workdir/$name.cap"
  session="$workdir/$name.velk"
  if [[ ! -s $capture ]]; then
    "$cli" simulate --out "$capture" --truth "$workdir/$name.truth.json" --anchors 8 --tags 10 \
      --cycles "$cycles" --seed 3 >/dev/null
  fi
  rm -f "$session" "$session-wal" "$session-shm"
  started=$(date +%s)
  /usr/bin/time -v -o "$workdir/$name.replay.time" \
    "$cli" replay "$capture" --csv "$workdir/$name.replay.csv" --session "$session" \
    >"$workdir/$name.replay.log" 2>/dev/null
  seconds[$name]=$(($(date +%s) - started))
  /usr/bin/time -v -o "$workdir/$name.export.time" \
    "$cli" export "$session" --csv "$workdir/$name.export.csv" >/dev/null
  cmp -s "$workdir/$name.replay.csv" "$workdir/$name.export.csv" ||
    echo "warning: $name: the export differs from the replay's CSV" >&2
  replay_kb[$name]=$(peak_kb "$workdir/$name.replay.time")
  export_kb[$name]=$(peak_kb "$workdir/$name.export.time")
  rows[$name]=$(($(wc -l <"$workdir/$name.export.csv")))  # header + rows - 1 line break
  bytes[$name]=$(stat -c %s "$session")
done

printf '%-6s %12s %14s %14s %12s %12s %9s\n' capture rows "replay peak" "export peak" \
  "session" "bytes/row" "replay s"
for name in 10min 1h; do
  printf '%-6s %12d %11.1f MB %11.1f MB %9.1f MB %12.1f %9d\n' "$name" "${rows[$name]}" \
    "$(echo "${replay_kb[$name]} / 1024" | bc -l)" "$(echo "${export_kb[$name]} / 1024" | bc -l)" \
    "$(echo "${bytes[$name]} / 1048576" | bc -l)" "$(echo "${bytes[$name]} / ${rows[$name]}" | bc -l)" \
    "${seconds[$name]}"
done
printf 'rows 1h/10min: %.2f; replay peak 1h/10min: %.2f; export peak 1h/10min: %.2f\n' \
  "$(echo "${rows[1h]} / ${rows[10min]}" | bc -l)" \
  "$(echo "${replay_kb[1h]} / ${replay_kb[10min]}" | bc -l)" \
  "$(echo "${export_kb[1h]} / ${export_kb[10min]}" | bc -l)"
