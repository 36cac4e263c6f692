#!/usr/bin/env bash
# How far ahead of the stream the processor runs: simulates timed captures of growing
# installations, replays each with `velk-cli replay` and prints the headroom, the stream's
# duration divided by the replay's CPU time (user + system). A headroom of 20 means a live run
# of that installation keeps the processor busy 5 % of the time.
#
#   bench/headroom.sh [--quick] [--cli VELK_CLI] [WORKDIR]
#
#   --quick      skips the two-hour capture (a few minutes to simulate and to replay)
#   --cli PATH   the velk-cli to measure (default: build-release/bin/velk-cli, else
#                build/bin/velk-cli); build it with -DCMAKE_BUILD_TYPE=Release
#   WORKDIR      keeps the captures, CSVs and timing files there (default: a temp dir, removed)
#
# POSITIONING=robust (environment) replays in that positioning mode (velk-cli replay
# --positioning); POSITIONING="specified robust" replays every scene in both, one after the other,
# so that both see the same machine load.
#
# Scenes: one minute (750 cycles of 80 ms) of 6 anchors with 3 tags, and of 10 anchors with 10,
# 20 and 32 tags; and two hours (90 000 cycles) of 8 anchors with 10 tags. The replays' diagnostic
# lines go to /dev/null (a terminal would measure the terminal).
#
# With a velk-cli that has `replay --timing`, it also prints how much of the CPU time the
# solver's minimisations took (solve_s, solve%) and the headroom the minimisations alone would
# leave (floor): the work any processor of these captures has to do. For the two-hour capture it
# prints the flatness: the CPU time of the last 10 minutes of the stream over that of the first
# 10 minutes after the survey (which starts 15 s in). 1.0 means a cycle costs as much at the end
# of a long run as at its start.
#
# With a velk-cli that has `replay --threads`, the replays above run on one thread, and each
# scene is replayed once more with --threads 4 (THREADS sets another count): wall1 and wallN are
# the wall-clock headrooms (stream duration over elapsed time) of the two, and xN their ratio,
# how much further ahead of the stream the solver threads keep the processor.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
cli=""
quick=0
workdir=""
while [[ $# -gt 0 ]]; do
  case "$1" in
    --quick) quick=1 ;;
    --cli)
      shift
      cli="${1:-}"
      ;;
    -h | --help)
      sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *) workdir="$1" ;;
  esac
  shift
done
if [[ -z $cli ]]; then
  cli="$root/build-release/bin/velk-cli"
  [[ -x $cli ]] || cli="$root/build/bin/velk-cli"
fi
if [[ ! -x $cli ]]; then
  echo "headroom.sh: no velk-cli at $cli (build the velk-cli target or pass --cli)" >&2
  exit 2
fi
keep=1
if [[ -z $workdir ]]; then
  workdir="$(mktemp -d /tmp/velk-headroom.XXXXXX)"
  keep=0
fi
mkdir -p "$workdir"
cleanup() { [[ $keep -eq 1 ]] || rm -rf "$workdir"; }
trap cleanup EXIT

# Read whole before it is searched: grep -q stops reading at the first match, and under pipefail
# the writer's broken pipe would read as "no such option".
help=$("$cli" replay --help)
timing=0
grep -q -- '--timing' <<<"$help" && timing=1
session=0
grep -q -- '--session' <<<"$help" && session=1
threads=0
grep -q -- '--threads' <<<"$help" && threads=1
parallel=${THREADS:-4}

# name | anchors | tags | cycles
scenes=(
  "a6-t3|6|3|750"
  "a10-t10|10|10|750"
  "a10-t20|10|20|750"
  "a10-t32|10|32|750"
)
[[ $quick -eq 1 ]] || scenes+=("a8-t10-2h|8|10|90000")

modes="${POSITIONING:-}"
header=(scene stream_s cpu_s headroom solves solve_s solve% floor)
[[ $threads -eq 1 ]] && header+=(wall1 "wall$parallel" "x$parallel")
printf '%-10s %8s %8s %9s %8s %8s %7s %9s' "${header[@]:0:8}"
[[ $threads -eq 1 ]] && printf ' %7s %7s %6s' "${header[@]:8}"
printf '\n'
for scene in "${scenes[@]}"; do
for mode in ${modes:-default}; do
  IFS='|' read -r name anchors tags cycles <<<"$scene"
  [[ $mode == default ]] || name="$name-${mode:0:4}"
  capture="$workdir/${scene%%|*}.cap"
  if [[ ! -s $capture ]]; then
    "$cli" simulate --out "$capture" --truth "$workdir/$name.truth.json" --anchors "$anchors" \
      --tags "$tags" --cycles "$cycles" --seed 11 >"$workdir/$name.simulate.log"
    rm -f "$workdir/$name.truth.json"  # not needed here, and large for the long capture
  fi
  extra=()
  [[ $threads -eq 1 ]] && extra+=(--threads 1)
  [[ $timing -eq 1 ]] && extra+=(--timing "$workdir/$name.timing")
  [[ $mode == default ]] || extra+=(--positioning "$mode")
  # The long table holds millions of rows: kept in a session file where the replay can.
  [[ $session -eq 1 && $cycles -gt 10000 ]] && extra+=(--session "$workdir/$name.session")
  rm -f "$workdir/$name.session"
  /usr/bin/time -f '%U %S %e' -o "$workdir/$name.time" \
    "$cli" replay "$capture" --csv "$workdir/$name.csv" "${extra[@]}" >/dev/null 2>"$workdir/$name.err"
  rm -f "$workdir/$name.csv" "$workdir/$name.session"
  read -r user sys wall1 <"$workdir/$name.time"
  stream=$(awk -v c="$cycles" 'BEGIN { printf "%.1f", c * 0.08 }')
  columns=""
  if [[ $threads -eq 1 ]]; then
    # The same replay on the solver threads, measured by the wall clock alone.
    parallel_extra=(--threads "$parallel")
    [[ $mode == default ]] || parallel_extra+=(--positioning "$mode")
    [[ $session -eq 1 && $cycles -gt 10000 ]] && parallel_extra+=(--session "$workdir/$name.session")
    /usr/bin/time -f '%e' -o "$workdir/$name.wall" "$cli" replay "$capture" \
      --csv "$workdir/$name.csv" "${parallel_extra[@]}" >/dev/null 2>>"$workdir/$name.err"
    rm -f "$workdir/$name.csv" "$workdir/$name.session"
    read -r wallN <"$workdir/$name.wall"
    columns=$(awk -v stream="$stream" -v w1="$wall1" -v wn="$wallN" 'BEGIN {
      printf " %7.1f %7.1f %6.2f", stream / w1, stream / wn, w1 / wn }')
  fi
  if [[ $timing -eq 1 ]]; then
    awk -v name="$name" -v stream="$stream" -v user="$user" -v sys="$sys" -v columns="$columns" '
      $1 == "end" { solves = $4; solve = $5 }
      END {
        cpu = user + sys
        printf "%-10s %8.1f %8.2f %9.1f %8d %8.2f %6.1f%% %9.1f%s\n", name, stream, cpu, stream / cpu,
          solves, solve, 100 * solve / cpu, (solve > 0 ? stream / solve : 0), columns
      }' "$workdir/$name.timing"
  else
    awk -v name="$name" -v stream="$stream" -v user="$user" -v sys="$sys" -v columns="$columns" 'BEGIN {
      cpu = user + sys
      printf "%-10s %8.1f %8.2f %9.1f %8s %8s %7s %9s%s\n", name, stream, cpu, stream / cpu, "-", "-", "-", "-", columns
    }'
  fi
  if [[ $timing -eq 1 && $cycles -gt 10000 ]]; then
    # CPU time at whole stream seconds; the first 10 minutes after the survey against the last 10.
    awk '
      $1 ~ /^[0-9]+$/ { cpu[$1 + 0] = $2; if ($1 + 0 > last) last = $1 + 0 }
      function at(s) { while (!(s in cpu) && s > 0) s--; return cpu[s] }
      END {
        first = at(615) - at(15)
        final = at(last) - at(last - 600)
        printf "flatness (last 10 min / first 10 min after the survey, CPU per cycle): %.2f\n", final / first
      }' "$workdir/$name.timing"
  fi
done
done
