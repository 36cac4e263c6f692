#!/usr/bin/env bash
# What the desktop application costs on screen: runs it with the simulated receiver under a
# virtual X server, on the map and on Home, and prints the CPU share of one core it takes and how
# late a 60 Hz timer on the screen's thread fires (median, 99th percentile, worst), over a window
# that starts once the anchors are surveyed and the tags move. The CPU share is given for the whole
# process, for its screen thread and its pipeline thread alone, and for its solver threads together.
#
#   bench/screen_bench.sh [--app VELK] [--seconds S] [--warmup W] [--trail T] [SCENE...]
#
#   --app      the velk binary (default build/bin/velk)
#   --seconds  the measured window (default 60)
#   --warmup   seconds from the start to the window (default 22: the survey runs 15 s in)
#   --trail    the map's trail in seconds (default 60)
#   SCENE      anchors/tags/page, e.g. 6/3/map (default: 6/3/map 6/3/home 10/32/map 10/32/home)
#
# Needs Xvfb. The application writes its timer's lateness when VELK_TIMER_LATENESS_LOG names a
# file; its diagnostic lines go to a log file beside it. Figures depend on the machine and on
# what else runs on it: compare runs made one after the other.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
app="$root/build/bin/velk"
seconds=60
warmup=22
trail=60
scenes=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --app) shift && app=$1 ;;
    --seconds) shift && seconds=$1 ;;
    --warmup) shift && warmup=$1 ;;
    --trail) shift && trail=$1 ;;
    -h | --help)
      sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *) scenes+=("$1") ;;
  esac
  shift
done
[[ ${#scenes[@]} -gt 0 ]] || scenes=(6/3/map 6/3/home 10/32/map 10/32/home)
if [[ ! -x $app ]]; then
  echo "screen_bench.sh: no velk at $app (build the velk target or pass --app)" >&2
  exit 2
fi
command -v Xvfb >/dev/null || { echo "screen_bench.sh: Xvfb is needed" >&2; exit 2; }

work=$(mktemp -d /tmp/velk-screen.XXXXXX)
display=""
xvfb=""
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for n in $(seq 91 140); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then
    Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    display=":$n"
    break
  fi
done
sleep 1
kill -0 "$xvfb" 2>/dev/null || { echo "screen_bench.sh: Xvfb did not start" >&2; exit 2; }

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
# One thread's ticks: the screen's is the process's first; the others are found by their names.
thread_ticks() { awk '{ print $14 + $15 }' "/proc/$1/task/$2/stat" 2>/dev/null || echo 0; }
named_thread() {
  local task
  for task in /proc/"$1"/task/*; do
    [[ $(cat "$task/comm" 2>/dev/null) == "$2" ]] && basename "$task" && return
  done
  echo none
}
# The CPU ticks of every thread whose name starts with $2 (the solver's threads: "solver" each,
# and "solver order" where several solve).
threads_ticks() {
  local task total=0
  for task in /proc/"$1"/task/*; do
    [[ $(cat "$task/comm" 2>/dev/null) == "$2"* ]] || continue
    total=$((total + $(awk '{ print $14 + $15 }' "$task/stat" 2>/dev/null || echo 0)))
  done
  echo "$total"
}
share() { awk -v a="$1" -v b="$2" -v t="$ticks" -v s="$seconds" 'BEGIN { printf "%.1f %%", 100 * (b - a) / t / s }'; }

printf '%-14s %6s %9s %8s %9s %8s %11s %9s %9s\n' scene trail cpu_share screen pipeline solver \
  lateness_p50 p99 worst
for scene in "${scenes[@]}"; do
  IFS=/ read -r anchors tags page <<<"$scene"
  probe="$work/$anchors-$tags-$page.lateness"
  args=(--demo-anchors "$anchors" --demo-tags "$tags" --autoconnect-demo --open "$page"
    --session "$work/$anchors-$tags-$page.velk" --log "$work/$anchors-$tags-$page.log")
  [[ $page == map ]] && args+=(--trail "$trail")
  DISPLAY=$display QT_QPA_PLATFORM=xcb VELK_TIMER_LATENESS_LOG=$probe "$app" "${args[@]}" \
    >"$work/app.out" 2>&1 &
  pid=$!
  sleep "$warmup"
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$scene: the application ended early:" >&2
    tail -5 "$work/app.out" >&2
    exit 1
  fi
  first=$(wc -l <"$probe")
  pipeline=$(named_thread "$pid" pipeline)
  start=$(cpu_ticks "$pid")
  screen_start=$(thread_ticks "$pid" "$pid")
  pipeline_start=$(thread_ticks "$pid" "$pipeline")
  solver_start=$(threads_ticks "$pid" solver)
  sleep "$seconds"
  end=$(cpu_ticks "$pid")
  screen_end=$(thread_ticks "$pid" "$pid")
  pipeline_end=$(thread_ticks "$pid" "$pipeline")
  solver_end=$(threads_ticks "$pid" solver)
  last=$(wc -l <"$probe")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  shown=$([[ $page == map ]] && echo "${trail} s" || echo "-")
  sed -n "$((first + 1)),${last}p" "$probe" | awk '{ print $2 }' | sort -g |
    awk -v scene="$scene" -v trail="$shown" -v share="$(share "$start" "$end")" \
      -v screen="$(share "$screen_start" "$screen_end")" \
      -v pipeline="$(share "$pipeline_start" "$pipeline_end")" \
      -v solver="$(share "$solver_start" "$solver_end")" '
      { v[NR] = $1 }
      END {
        if (NR == 0) {
          printf "%-14s %6s %9s %8s %9s %8s %11s\n", scene, trail, share, screen, pipeline, solver, "no ticks"
          exit
        }
        p50 = v[int((NR - 1) * 0.50) + 1]; p99 = v[int((NR - 1) * 0.99) + 1]
        printf "%-14s %6s %9s %8s %9s %8s %9.1f ms %6.1f ms %6.1f ms\n", scene, trail, share,
          screen, pipeline, solver, p50, p99, v[NR]
      }'
done
