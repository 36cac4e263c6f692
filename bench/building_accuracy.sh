#!/usr/bin/env bash
# Simulates the scenes of real buildings (anchors on the walls above tags carried at the waist,
# anchors at different heights, reflections, blockage, noisy links), replays each in one
# positioning mode and prints raw and smoothed RMS and raw coverage against the limit the scene
# allows (bench/accuracy_limit.py: a least-squares fix with the true anchors, the true heights
# and the long ranges left out, and a fixed-lag constant-velocity smoother over those fixes).
# Means over the seeds, the worst seed in brackets (the lowest coverage). The limit's coverage
# is the share of slots whose ranges leave three or more that do not read long.
#
#   bench/building_accuracy.sh [VELK_CLI]
#
# Knobs (environment):
#   SEEDS     seeds per scene                  (default "41 42 43 44 45 46 47 48")
#   SCENES    scene names, from the list below (default: all)
#   MODE      robust or specified               (default robust)
#   CYCLES    cycles per scene, 80 ms           (default 750, one minute)
#   SIM_CLI   the velk-cli that simulates       (default: VELK_CLI); a velk-cli that knows no
#             --heights replays the "given" scenes without them (figures from before)
#   JOBS      replays at once                   (default 4)
#   KEEP      a directory to keep the files in  (default: a temporary one, removed at the end)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli="${1:-$here/../build/bin/velk-cli}"
sim_cli="${SIM_CLI:-$cli}"
seeds="${SEEDS:-41 42 43 44 45 46 47 48}"
mode="${MODE:-robust}"
cycles="${CYCLES:-750}"
jobs="${JOBS:-4}"
all_scenes="below15-given below15-est below10-est below05-est spread-given combined-given
combined-est episodes10 noise50 clean nlos5 episodes05"
scenes="${SCENES:-$all_scenes}"
if [[ -n "${KEEP:-}" ]]; then
  work="$KEEP"
  mkdir -p "$work"
else
  work="$(mktemp -d "${TMPDIR:-/tmp}/velk-building.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
knows_heights=0
help_text="$("$cli" replay --help 2>&1 || true)"
if [[ $help_text == *--heights* ]]; then knows_heights=1; fi

# scene -> "layouts|simulate options|replay heights (given: from the truth)"
scene_spec() {
  local episodes="--nlos-episodes-per-s"
  local reflections="--nlos-rate 0.05 --nlos-min-mm 300 --nlos-max-mm 1500"
  case $1 in
    below15-given) echo "6:3 8:4 10:10|--building --tag-height-mm 1000|given" ;;
    below15-est) echo "6:3 8:4 10:10|--building --tag-height-mm 1000|" ;;
    below10-est) echo "6:3 8:4|--building --tag-height-mm 1500|" ;;
    below05-est) echo "6:3 8:4|--building --tag-height-mm 2000|" ;;
    spread-given) echo "6:3 8:4|--building --tag-height-mm 1000 --height-spread-mm 2000|given" ;;
    combined-given) echo "6:3 8:4|--building --tag-height-mm 1000 $reflections $episodes 0.05|given" ;;
    combined-est) echo "6:3 8:4|--building --tag-height-mm 1000 $reflections $episodes 0.05|" ;;
    episodes10) echo "6:3|$episodes 0.10|" ;;
    noise50) echo "6:3 8:4|--noise-mm 50|" ;;
    clean) echo "6:3 8:4||" ;;
    nlos5) echo "6:3 8:4|$reflections|" ;;
    episodes05) echo "6:3 8:4|$episodes 0.05|" ;;
    *) echo "unknown scene $1" >&2 && exit 2 ;;
  esac
}

run_one() {
  local scene=$1 layout=$2 seed=$3 options=$4 heights=$5
  local anchors="${layout%%:*}" tags="${layout##*:}"
  local name="$scene-a${anchors}t${tags}-s$seed"
  # shellcheck disable=SC2086 # the options are split on purpose
  "$sim_cli" simulate --out "$work/$name.cap" --truth "$work/$name.json" --anchors "$anchors" \
    --tags "$tags" --cycles "$cycles" --seed "$seed" $options >/dev/null
  local extra=()
  if [[ $heights == given && $knows_heights == 1 ]]; then
    python3 - "$work/$name.json" >"$work/$name.heights.json" <<'PY'
import json, sys
t = json.load(open(sys.argv[1]))
print(json.dumps({"anchors": {a["id"]: a["placed"]["z"] for a in t["anchors"]},
                  "tags": {g["id"]: g["heightMm"] for g in t["tags"]}}))
PY
    extra=(--heights "$work/$name.heights.json")
  fi
  "$cli" replay "$work/$name.cap" --csv "$work/$name.csv" --positioning "$mode" "${extra[@]}" \
    >"$work/$name.out" 2>"$work/$name.err" || true
  python3 "$here/accuracy.py" "$work/$name.csv" "$work/$name.json" --label "$scene|$layout" \
    --json >"$work/$name.acc"
  python3 "$here/accuracy_limit.py" "$work/$name.csv" "$work/$name.json" --json >"$work/$name.lim"
  python3 -c 'import json,sys; a=json.load(open(sys.argv[1])); a["limit"]=json.load(open(sys.argv[2])); print(json.dumps(a))' \
    "$work/$name.acc" "$work/$name.lim" >"$work/$name.result"
}
export -f run_one
export work cycles mode cli sim_cli knows_heights here

: >"$work/tasks"
for scene in $scenes; do
  IFS='|' read -r layouts options heights <<<"$(scene_spec "$scene")"
  for layout in $layouts; do
    for seed in $seeds; do
      printf '%s\t%s\t%s\t%s\t%s\n' "$scene" "$layout" "$seed" "$options" "$heights" >>"$work/tasks"
    done
  done
done
tr '\n' '\0' <"$work/tasks" |
  xargs -0 -P "$jobs" -I{} bash -c 'IFS=$'"'"'\t'"'"' read -r s l n o h <<<"$1"; run_one "$s" "$l" "$n" "$o" "$h"' _ {}
cat "$work"/*.result >"$work/results.jsonl"

python3 - "$work/results.jsonl" "$scenes" "$mode" <<'PYTHON'
import json, sys
from collections import defaultdict
groups = defaultdict(list)
for line in open(sys.argv[1]):
    r = json.loads(line)
    groups[tuple(r["label"].split("|"))].append(r)
order = sys.argv[2].split()

def cell(values, worst, digits=1):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"{sum(values) / len(values):.{digits}f} ({worst(values):.{digits}f})"

print(f"| scene | anchors / tags | raw RMS | limit raw | raw / limit (worst) | sm RMS | limit sm "
      f"| coverage % | limit coverage % | survey worst |  ({sys.argv[3]} mode, mm, mean (worst seed))")
print("|---" * 10 + "|")
for scene in order:
    for (s, layout), members in sorted(groups.items(), key=lambda kv: int(kv[0][1].split(":")[0])):
        if s != scene:
            continue
        raw = [r["raw"] and r["raw"]["rms"] for r in members]
        sm = [r["smoothed"] and r["smoothed"]["rms"] for r in members]
        lraw = [r["limit"]["rawRms"] for r in members]
        lsm = [r["limit"]["smoothedRms"] for r in members]
        ratio = [a / b for a, b in zip(raw, lraw) if a and b]
        cov = [100 * r["rawCoverage"] for r in members]
        # The slots whose ranges leave three or more that are not long: what any fix can cover.
        lcov = [100 * r["limit"]["fixes"] / (4 * r["tags"] * r["cycles"]) for r in members]
        survey = [r["anchorFrames"][r["frame"]]["worst"] for r in members]
        a, t = layout.split(":")
        print(f"| {scene} | {a} / {t} | {cell(raw, max)} | {cell(lraw, max)} | "
              f"{max(ratio) if ratio else float('nan'):.2f} | {cell(sm, max)} | {cell(lsm, max)} | "
              f"{cell(cov, min)} | {cell(lcov, min)} | {cell(survey, max)} |")
PYTHON
echo "(seeds $seeds; $cycles cycles; files in $work)"
