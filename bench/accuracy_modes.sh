#!/usr/bin/env bash
# Simulates the accuracy scenes with both kinds of non-line-of-sight (NLOS) ranges, replays each
# in both positioning modes and prints one table with the two modes side by side: raw and
# smoothed RMS and 95th percentile, raw coverage, the survey's worst anchor (means over the
# seeds, the worst seed's figure in brackets for the RMS errors, the coverage and the survey), and
# the CPU headroom (stream time / replay CPU time).
#
#   bench/accuracy_modes.sh [VELK_CLI]
#
# Knobs (environment):
#   SEEDS    seeds per scene            (default "31 32 33")
#   LAYOUTS  "anchors:tags" pairs       (default "6:3 8:4")
#   KINDS    scene kinds, from: clean nlos5 nlos10 episodes  (default: all four)
#   CYCLES   cycles per scene, 80 ms    (default 750, one minute)
#   KEEP     a directory to keep the files in (default: a temporary one, removed at the end)
#
# NLOS ranges read longer than the truth by 0.3 to 1.5 m: "nlos5"/"nlos10" make 5 % / 10 % of all
# ranges such, independently; "episodes" blocks each anchor-tag link 0.05 times a second for 1 to
# 4 s with one extra length per episode.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli="${1:-$here/../build/bin/velk-cli}"
seeds="${SEEDS:-31 32 33}"
layouts="${LAYOUTS:-6:3 8:4}"
kinds="${KINDS:-clean nlos5 nlos10 episodes}"
cycles="${CYCLES:-750}"
if [[ -n "${KEEP:-}" ]]; then
  work="$KEEP"
  mkdir -p "$work"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/velk-modes.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
results="$work/results.jsonl"
: >"$results"

kind_options() {
  case $1 in
    clean) echo "" ;;
    nlos5) echo "--nlos-rate 0.05 --nlos-min-mm 300 --nlos-max-mm 1500" ;;
    nlos10) echo "--nlos-rate 0.10 --nlos-min-mm 300 --nlos-max-mm 1500" ;;
    episodes) echo "--nlos-episodes-per-s 0.05" ;;
    *) echo "unknown scene kind $1" >&2 && exit 2 ;;
  esac
}

for kind in $kinds; do
  for layout in $layouts; do
    anchors="${layout%%:*}"
    tags="${layout##*:}"
    for seed in $seeds; do
      name="$kind-a${anchors}t${tags}-s$seed"
      # shellcheck disable=SC2046 # the options are split on purpose
      "$cli" simulate --out "$work/$name.cap" --truth "$work/$name.json" --anchors "$anchors" \
        --tags "$tags" --cycles "$cycles" --seed "$seed" $(kind_options "$kind") >/dev/null
      for mode in specified robust; do
        TIMEFORMAT='%U %S'
        { time "$cli" replay "$work/$name.cap" --csv "$work/$name.$mode.csv" --positioning "$mode" \
          >/dev/null 2>"$work/$name.$mode.err"; } 2>"$work/$name.$mode.time"
        read -r user sys <"$work/$name.$mode.time"
        cpu="$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')"
        python3 "$here/accuracy.py" "$work/$name.$mode.csv" "$work/$name.json" --cpu-s "$cpu" \
          --label "$kind|$layout|$mode" --json >>"$results"
      done
    done
  done
done

python3 - "$results" <<'PYTHON'
import json, sys
from collections import defaultdict
groups = defaultdict(list)
order = []
for line in open(sys.argv[1]):
    r = json.loads(line)
    kind, layout, mode = r["label"].split("|")
    if (kind, layout) not in order:
        order.append((kind, layout))
    groups[(kind, layout, mode)].append(r)

def mean(values):
    values = [v for v in values if v is not None]
    return sum(values) / len(values) if values else None

def cell(members, get, digits=1, worst=None):
    """The mean over the seeds; with worst=max or min, the worst seed's figure in brackets."""
    values = [get(r) for r in members]
    m = mean(values)
    if m is None:
        return "-"
    text = f"{m:.{digits}f}"
    if worst:
        text += f" ({worst(v for v in values if v is not None):.{digits}f})"
    return text

def figures(members):
    return [
        cell(members, lambda r: r["raw"] and r["raw"]["rms"], worst=max),
        cell(members, lambda r: r["raw"] and r["raw"]["p95"]),
        cell(members, lambda r: r["smoothed"] and r["smoothed"]["rms"], worst=max),
        cell(members, lambda r: r["smoothed"] and r["smoothed"]["p95"]),
        cell(members, lambda r: 100 * r["rawCoverage"], 1, worst=min),
        cell(members, lambda r: r["anchorFrames"][r["frame"]]["worst"], worst=max),
        cell(members, lambda r: r.get("cpuHeadroom"), 0),
    ]

heads = ["raw RMS (worst)", "raw p95", "sm RMS (worst)", "sm p95", "raw cov % (min)",
         "survey worst (max)", "CPU hdrm"]
print("| scene | anchors / tags | mode | " + " | ".join(heads) + " |")
print("|---" * (3 + len(heads)) + "|")
for kind, layout in order:
    for mode in ("specified", "robust"):
        members = groups[(kind, layout, mode)]
        a, t = layout.split(":")
        print(f"| {kind} | {a} / {t} | {mode} | " + " | ".join(figures(members)) + " |")
PYTHON
echo "(means over seeds $seeds; lengths in mm; files in $work)"
