#!/usr/bin/env bash
# Replays a set of simulated captures with two velk-cli binaries and compares the CSVs byte for
# byte, and their standard output (the diagnostic lines) line for line. A refactor that must not
# change what the system computes runs this after every step.
#
#   bench/csv_identity.sh [--trace] [--scenes-only | --adversarial-only]
#                         [--candidate-args "ARGS"] REFERENCE_CLI CANDIDATE_CLI [WORKDIR]
#
# The per-visit trace lines ("FIL_X length = N") are written only by `replay --trace`. With
# --trace the candidate replays with --trace (and so does the reference, when it knows the option;
# one that does not writes them always) and every line is compared. Without it the candidate
# writes no trace lines, and its lines are compared with the reference's less its trace lines.
# --candidate-args adds replay options (split on spaces) to every replay of the candidate only,
# such as "--threads 4": options that must not change what is computed.
#
# The scenes cover timed and raw captures, 4 to 10 anchors, 1 to 10 tags, reflected (outlying)
# ranges and dropped tag entries, over several seeds. The adversarial streams
# (bench/adversarial_streams.py) are simulated captures edited frame by frame: cycle ids that go
# back, repeat, jump and wrap, stray, duplicated, late, malformed and cut frames, garbage bytes,
# and frames in the less usual forms the protocol allows (spare bytes and bits, no group with a
# tail, high group header bits, zero ids, few or many inertial samples).
# Each is replayed as its timed capture and as raw bytes in chunks of 1, 7, 64 and 4096
# (CHUNKS), since where a chunk ends decides what the intake sees of a bad byte. COMPOSED (default
# 12) more streams each mix one to four of the cycle-id and frame-order edits, drawn at random
# from a fixed seed: how the edits meet finds what each edit alone does not. The candidate's
# simulator writes every capture, so both binaries replay the same bytes. In the standard output,
# each side's own output path is written as OUT and lines that carry a wall-clock time (a date
# and a time of day) are left out, since neither depends on the capture. One line per scene and
# per adversarial replay, then a summary; exit 1 on any difference (or a failed replay), 2 on bad
# usage.
set -u

run_scenes=1
run_adversarial=1
trace=0
candidate_args=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --trace) trace=1 && shift ;;
    --candidate-args)
      [[ $# -ge 2 ]] || { echo "--candidate-args needs a value" >&2; exit 2; }
      candidate_args=$2 && shift 2
      ;;
    --scenes-only) run_adversarial=0 && shift ;;
    --adversarial-only) run_scenes=0 && shift ;;
    *) break ;;
  esac
done
if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 [--trace] [--scenes-only | --adversarial-only] [--candidate-args \"ARGS\"]" \
    "REFERENCE_CLI CANDIDATE_CLI [WORKDIR]" >&2
  exit 2
fi
reference=$1
candidate=$2
for bin in "$reference" "$candidate"; do
  if [[ ! -x $bin ]]; then
    echo "not an executable: $bin" >&2
    exit 2
  fi
done
# The options each side replays with besides the scene's own.
reference_extra=()
candidate_extra=()
if [[ $trace -eq 1 ]]; then
  candidate_extra=(--trace)
  "$reference" replay --help 2>/dev/null | grep -q -- '--trace' && reference_extra=(--trace)
fi
# shellcheck disable=SC2206 # split on spaces on purpose
[[ -n $candidate_args ]] && candidate_extra+=($candidate_args)
workdir=${3:-$(mktemp -d /tmp/csv_identity.XXXXXX)}
mkdir -p "$workdir"
# Raw adversarial streams are paced so that the survey (15 s after the first frame) runs about
# 130 cycles in, with about 190 positioned cycles after it.
chunks=${CHUNKS:-1 7 64 4096}
# Streams that mix a few cycle-id and frame-order edits at random, beside the fixed ones.
composed=${COMPOSED:-12}
adversarial_baud=115200

# name | simulate options | replay options (raw captures: chunk and pace)
scenes=(
  "t-a4-t1-s1|--anchors 4 --tags 1 --cycles 350 --seed 1|"
  "t-a5-t3-s2-nlos|--anchors 5 --tags 3 --cycles 350 --seed 2 --nlos-rate 0.08|"
  "t-a6-t4-s3-drop|--anchors 6 --tags 4 --cycles 350 --seed 3 --drop-rate 0.1|"
  "t-a8-t6-s4-both|--anchors 8 --tags 6 --cycles 300 --seed 4 --nlos-rate 0.05 --drop-rate 0.05 --height-spread-mm 400|"
  "t-a10-t10-s5-both|--anchors 10 --tags 10 --cycles 260 --seed 5 --nlos-rate 0.05 --drop-rate 0.08|"
  "t-a7-t2-s6-fast|--anchors 7 --tags 2 --cycles 400 --cycle-ms 60 --seed 6 --nlos-rate 0.1 --drop-rate 0.15 --start-cycle-id 65300|"
  "t-a4-t8-s7-drop|--anchors 4 --tags 8 --cycles 300 --seed 7 --drop-rate 0.2|"
  "r-a6-t3-s8|--anchors 6 --tags 3 --cycles 350 --seed 8 --nlos-rate 0.05 --drop-rate 0.05 --raw|--baud 115200"
  "r-a9-t5-s9|--anchors 9 --tags 5 --cycles 260 --seed 9 --drop-rate 0.1 --raw|--baud 230400 --chunk 100"
  "r-a5-t2-s10-slow|--anchors 5 --tags 2 --cycles 120 --seed 10 --nlos-rate 0.1 --raw|--chunk 37"
)

# The diagnostic lines of one side with what differs between runs of the same binary taken out;
# without --trace, the reference's trace lines too (the candidate's are compared as they are).
comparable_log() {
  local log=$1 out=$2 side=$3
  local untraced='^$a'  # matches no line
  [[ $trace -eq 0 && $side == reference ]] && untraced='^FIL_X length = [0-9]+$'
  grep -Ev '[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}' "$log" | grep -Ev "$untraced" |
    sed "s|$out|OUT|g"
}

# What tells two different tables apart at a glance: the first line that differs, the rows, the
# impact events ("hit" rows) of each side, and which columns differ in how many rows (the most
# common sets of columns first).
csv_difference() {
  python3 - "$1" "$2" <<'PYTHON'
import collections, csv, sys
ref, cand = (list(csv.reader(open(path, newline=""))) for path in sys.argv[1:3])
first = next((i + 1 for i, (a, b) in enumerate(zip(ref, cand)) if a != b), min(len(ref), len(cand)) + 1)
hits = [sum(1 for row in table[1:] if "hit" in row) for table in (ref, cand)]
columns = collections.Counter()
for a, b in zip(ref[1:], cand[1:]):
    if a != b:
        columns[" ".join(ref[0][i] for i in range(min(len(a), len(b))) if a[i] != b[i]) or "length"] += 1
sets = ", ".join(f"{names} {count}" for names, count in columns.most_common(4))
print(f"from line {first}; rows {len(ref) - 1} vs {len(cand) - 1}, hit rows {hits[0]} vs {hits[1]};"
      f" {sum(columns.values())} rows differ in: {sets}")
PYTHON
}

differ=0
same=0
compared=0
# compare NAME CAPTURE [REPLAY OPTIONS...]: replays with both sides, prints one line, counts it.
compare() {
  local name=$1 capture=$2
  shift 2
  local status="" side bin first rows located extra
  local base=$workdir/${name//\//.}
  for side in reference candidate; do
    bin=${!side}
    extra=("${reference_extra[@]}")
    [[ $side == candidate ]] && extra=("${candidate_extra[@]}")
    rm -f "$base.$side.csv"
    if ! "$bin" replay "$capture" --csv "$base.$side.csv" "$@" "${extra[@]}" \
        >"$base.$side.log" 2>"$base.$side.err"; then
      status="$side REPLAY FAILED"
    fi
  done
  if [[ -z $status ]]; then
    if [[ -e $base.reference.csv && -e $base.candidate.csv ]]; then
      if ! cmp -s "$base.reference.csv" "$base.candidate.csv"; then
        status="DIFFERENT: $(csv_difference "$base.reference.csv" "$base.candidate.csv")"
      fi
    elif [[ -e $base.reference.csv || -e $base.candidate.csv ]]; then
      status="DIFFERENT: only one side wrote a table"
    fi
  fi
  if [[ -z $status ]]; then
    if ! diff -q <(comparable_log "$base.reference.log" "$base.reference.csv" reference) \
        <(comparable_log "$base.candidate.log" "$base.candidate.csv" candidate) >/dev/null; then
      first=$(diff <(comparable_log "$base.reference.log" "$base.reference.csv" reference) \
        <(comparable_log "$base.candidate.log" "$base.candidate.csv" candidate) | head -1)
      status="DIFFERENT standard output: $first"
    elif [[ ! -e $base.reference.csv ]]; then
      status="identical (both tables empty)"
    else
      rows=$(($(grep -c "" "$base.reference.csv") - 1))  # the last line has no line end
      located=$(grep -c "^all anchors finished" "$base.reference.log")
      status="identical ($rows rows, survey finished: $located, same diagnostic lines)"
    fi
  fi
  compared=$((compared + 1))
  if [[ $status == identical* ]]; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
  fi
  printf '%-22s %s\n' "$name" "$status"
}

started=$(date +%s)
scene_count=0
if [[ $run_scenes -eq 1 ]]; then
  for scene in "${scenes[@]}"; do
    IFS='|' read -r name simulate replay <<<"$scene"
    scene_count=$((scene_count + 1))
    capture="$workdir/$name.cap"
    # shellcheck disable=SC2086 # the option strings are split on purpose
    if ! "$candidate" simulate --out "$capture" --truth "$workdir/$name.truth.json" $simulate \
        >"$workdir/$name.simulate.log" 2>&1; then
      printf '%-22s SIMULATE FAILED (see %s)\n' "$name" "$workdir/$name.simulate.log"
      differ=$((differ + 1))
      continue
    fi
    # shellcheck disable=SC2086
    compare "$name" "$capture" $replay
  done
fi

stream_replays=0
if [[ $run_adversarial -eq 1 ]]; then
  streams="$workdir/adversarial"
  if ! python3 "$(dirname "$0")/adversarial_streams.py" --composed "$composed" "$candidate" "$streams" \
      >"$workdir/adversarial.log" 2>&1; then
    echo "adversarial streams: GENERATION FAILED (see $workdir/adversarial.log)"
    differ=$((differ + 1))
  else
    echo "adversarial streams (ids: well-formed frames only; forms: also the less usual forms" \
      "the protocol allows, read as it says; bytes: also garbage, malformed frames or bad" \
      "lengths, which a resynchronising intake handles differently):"
    sed 's/\t/  /g; s/^/  /' "$streams/streams.tsv"
    names=()
    declare -A kind_of differing
    while IFS=$'\t' read -r name kind _; do
      names+=("$name")
      kind_of[$name]=$kind
      before=$differ
      compare "$name/timed" "$streams/$name.cap"
      for chunk in $chunks; do
        compare "$name/raw-c$chunk" "$streams/$name.raw" --chunk "$chunk" --baud "$adversarial_baud"
      done
      stream_replays=$((stream_replays + 1 + $(wc -w <<<"$chunks")))
      [[ $differ -gt $before ]] && differing[$name]=$((differ - before))
    done <"$streams/streams.tsv"
    for kind in ids forms bytes; do
      list=""
      for name in "${names[@]}"; do
        [[ ${kind_of[$name]} == "$kind" && -n ${differing[$name]:-} ]] &&
          list+="${list:+, }$name (${differing[$name]})"
      done
      echo "adversarial $kind streams that differ (differing replays): ${list:-none}"
    done
  fi
fi

elapsed=$(($(date +%s) - started))
echo "csv and diagnostic identity$([[ $trace -eq 1 ]] && echo " (with --trace)"): $same identical, $differ different, of $scene_count scenes" \
  "and $stream_replays adversarial replays (${elapsed} s, files in $workdir)"
[[ $differ -eq 0 ]]
