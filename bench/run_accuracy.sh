#!/usr/bin/env bash
# Simulates and replays the accuracy scenes, then prints one table of survey, raw and smoothed
# position errors against the simulator's truth, with each replay's headroom.
# Builds nothing: uses $VELK_CLI, or build/bin/velk-cli of this checkout.
#
# Knobs (environment):
#   VELK_CLI   the velk-cli to run                  (default: build/bin/velk-cli)
#   CYCLES     cycles per scene, 80 ms each          (default: 600 = 48 s)
#   SEEDS      seeds per layout                      (default: "1 2 3")
#   LAYOUTS    "anchors:tags" pairs                  (default: "6:3 8:5 10:10")
#   NLOS       NLOS outlier rates, one set of scenes each (default: "0 0.05")
#   NOISE_MM   ranging noise                         (default: 20)
#   KEEP       a directory to keep captures, truths, CSVs and logs in (default: a temp dir,
#              removed at the end)
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
cli="${VELK_CLI:-$root/build/bin/velk-cli}"
cycles="${CYCLES:-600}"
seeds="${SEEDS:-1 2 3}"
layouts="${LAYOUTS:-6:3 8:5 10:10}"
nlos_rates="${NLOS:-0 0.05}"
noise="${NOISE_MM:-20}"

if [[ ! -x "$cli" ]]; then
  echo "run_accuracy.sh: no velk-cli at $cli (build the velk-cli target or set VELK_CLI)" >&2
  exit 1
fi

if [[ -n "${KEEP:-}" ]]; then
  work="$KEEP"
  mkdir -p "$work"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/velk-accuracy.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
results="$work/results.jsonl"
: >"$results"

echo "velk-cli: $cli"
echo "scenes: layouts $layouts, seeds $seeds, NLOS rates $nlos_rates, noise $noise mm," \
  "$cycles cycles of 80 ms; files in $work"

for nlos in $nlos_rates; do
  for layout in $layouts; do
    anchors="${layout%%:*}"
    tags="${layout##*:}"
    for seed in $seeds; do
      name="a${anchors}t${tags}-nlos${nlos}-s${seed}"
      "$cli" simulate --out "$work/$name.cap" --truth "$work/$name.json" \
        --anchors "$anchors" --tags "$tags" --cycles "$cycles" --cycle-ms 80 \
        --seed "$seed" --noise-mm "$noise" --nlos-rate "$nlos" >"$work/$name.sim.log"
      # Wall time gives the headroom; CPU time (user + system, all threads) shows how much of
      # it was the replay's own work on a machine shared with other jobs.
      status=0
      TIMEFORMAT='%R %U %S'
      { time "$cli" replay "$work/$name.cap" --csv "$work/$name.csv" \
        >"$work/$name.replay.log" 2>"$work/$name.replay.err" || status=$?; } \
        2>"$work/$name.time"
      read -r wall user sys <"$work/$name.time"
      cpu="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')"
      if [[ $status -ne 0 || ! -s "$work/$name.csv" ]]; then
        echo "$name: replay failed (status $status), see $work/$name.replay.err" >&2
        continue
      fi
      python3 "$here/accuracy.py" "$work/$name.csv" "$work/$name.json" --wall-s "$wall" \
        --cpu-s "$cpu" --label "$name" --json >>"$results"
      python3 "$here/accuracy.py" --table <(tail -n 1 "$results") | sed -n 2p
    done
  done
done

echo
python3 "$here/accuracy.py" --table "$results"
