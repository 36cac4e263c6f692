#!/usr/bin/env bash
# Surveys many simulated layouts in both positioning modes and prints, per anchor count and NLOS
# rate, the worst anchor's error (median and worst over the seeds), how many layouts have an
# anchor more than 30 mm and more than 100 mm off, how many of the latter the layout check
# flagged (its warning on velk-cli's standard error), and how many others it flagged, and of
# those how many had every anchor within 30 mm (false alarms).
#
#   bench/survey_accuracy.sh [VELK_CLI]
# Knobs: SEEDS (default "1 .. 30"), ANCHORS (default "6 8 10"), NLOS (default "0 0.05"),
#        FIRST_SEED (default 1000: seeds of their own), MODES (default "specified robust"),
#        SIM_OPTIONS (more simulate options, e.g. "--building --height-spread-mm 2000"),
#        HEIGHTS=given (the replays are given every anchor's height from the truth).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cli="${1:-$here/../build/bin/velk-cli}"
seeds="${SEEDS:-$(seq -s ' ' 1 30)}"
anchor_counts="${ANCHORS:-6 8 10}"
nlos_rates="${NLOS:-0 0.05}"
first="${FIRST_SEED:-1000}"
modes="${MODES:-specified robust}"
sim_options="${SIM_OPTIONS:-}"
heights="${HEIGHTS:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/velk-survey.XXXXXX")"
trap 'rm -rf "$work"' EXIT

printf '%-8s %-5s %-10s %8s %8s %6s %7s %12s\n' anchors nlos mode median worst ">30mm" ">100mm" "flagged>100"
for nlos in $nlos_rates; do
  for anchors in $anchor_counts; do
    for mode in $modes; do
      : >"$work/errors"
      for seed in $seeds; do
        s=$((first + seed))
        # shellcheck disable=SC2086 # the options are split on purpose
        "$cli" simulate --out "$work/s.cap" --truth "$work/s.json" --anchors "$anchors" --tags 1 \
          --cycles 220 --seed "$s" --nlos-rate "$nlos" --nlos-min-mm 300 --nlos-max-mm 1500 \
          $sim_options >/dev/null
        extra=()
        if [[ $heights == given ]]; then
          python3 -c 'import json,sys; t=json.load(open(sys.argv[1])); print(json.dumps({"anchors": {a["id"]: a["placed"]["z"] for a in t["anchors"]}}))' \
            "$work/s.json" >"$work/h.json"
          extra=(--heights "$work/h.json")
        fi
        "$cli" replay "$work/s.cap" --csv "$work/s.csv" --positioning "$mode" "${extra[@]}" >/dev/null \
          2>"$work/s.err" || true
        worst=$(python3 "$here/accuracy.py" "$work/s.csv" "$work/s.json" --json |
          python3 -c 'import json,sys; r=json.load(sys.stdin); f=r.get("anchorFrames") or {}; print((f.get(r.get("frame")) or {}).get("worst", "nan"))')
        flagged=$(grep -c 'layout disagrees' "$work/s.err" || true)
        echo "$worst $flagged" >>"$work/errors"
      done
      python3 - "$work/errors" "$anchors" "$nlos" "$mode" <<'PY'
import math, statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
errs = [float(r[0]) if r[0] != "nan" else math.inf for r in rows]
flag = [int(r[1]) > 0 for r in rows]
over30 = sum(e > 30 for e in errs)
over100 = [i for i, e in enumerate(errs) if e > 100]
flagged = sum(flag[i] for i in over100)
within30 = sum(f and e <= 30 for f, e in zip(flag, errs))
print(f"{sys.argv[2]:<8} {sys.argv[3]:<5} {sys.argv[4]:<10} {statistics.median(errs):8.1f} {max(errs):8.1f} "
      f"{over30:6d} {len(over100):7d} {flagged:7d} of {len(over100)}  (other flags {sum(flag) - flagged}, "
      f"of them within 30 mm {within30})")
PY
    done
  done
done
