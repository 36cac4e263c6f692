#!/usr/bin/env bash
# Replays a set of simulated captures with two velk-cli binaries and compares the CSVs byte for
# byte, and their standard output (the diagnostic lines) line for line. A refactor that must not
# change what the system computes runs this after every step.
#
#   bench/csv_identity.sh REFERENCE_CLI CANDIDATE_CLI [WORKDIR]
#
# The scenes cover timed and raw captures, 4 to 10 anchors, 1 to 10 tags, reflected (outlying)
# ranges and dropped tag entries, over several seeds. The candidate's simulator writes every
# capture, so both binaries replay the same bytes. In the standard output, each side's own output
# path is written as OUT and lines that carry a wall-clock time (a date and a time of day) are left
# out, since neither depends on the capture. One line per scene, then a summary; exit 1 on any
# difference (or a failed replay), 2 on bad usage.
set -u

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 REFERENCE_CLI CANDIDATE_CLI [WORKDIR]" >&2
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
workdir=${3:-$(mktemp -d /tmp/csv_identity.XXXXXX)}
mkdir -p "$workdir"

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

# The diagnostic lines of one side with what differs between runs of the same binary taken out.
comparable_log() {
  local log=$1 out=$2
  grep -Ev '[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9]{2}:[0-9]{2}' "$log" | sed "s|$out|OUT|g"
}

differ=0
same=0
started=$(date +%s)
for scene in "${scenes[@]}"; do
  IFS='|' read -r name simulate replay <<<"$scene"
  capture="$workdir/$name.cap"
  # shellcheck disable=SC2086 # the option strings are split on purpose
  if ! "$candidate" simulate --out "$capture" --truth "$workdir/$name.truth.json" $simulate \
      >"$workdir/$name.simulate.log" 2>&1; then
    printf '%-22s SIMULATE FAILED (see %s)\n' "$name" "$workdir/$name.simulate.log"
    differ=$((differ + 1))
    continue
  fi
  status=""
  for side in reference candidate; do
    bin=${!side}
    # shellcheck disable=SC2086
    if ! "$bin" replay "$capture" --csv "$workdir/$name.$side.csv" $replay \
        >"$workdir/$name.$side.log" 2>/dev/null; then
      status="$side REPLAY FAILED"
    fi
  done
  if [[ -z $status ]]; then
    if [[ -e $workdir/$name.reference.csv || -e $workdir/$name.candidate.csv ]] &&
        ! cmp -s "$workdir/$name.reference.csv" "$workdir/$name.candidate.csv"; then
      status="DIFFERENT: $(cmp "$workdir/$name.reference.csv" "$workdir/$name.candidate.csv" 2>&1 | head -1)"
    fi
  fi
  if [[ -z $status ]]; then
    if ! diff -q <(comparable_log "$workdir/$name.reference.log" "$workdir/$name.reference.csv") \
        <(comparable_log "$workdir/$name.candidate.log" "$workdir/$name.candidate.csv") >/dev/null; then
      first=$(diff <(comparable_log "$workdir/$name.reference.log" "$workdir/$name.reference.csv") \
        <(comparable_log "$workdir/$name.candidate.log" "$workdir/$name.candidate.csv") | head -1)
      status="DIFFERENT standard output: $first"
    elif [[ ! -e $workdir/$name.reference.csv ]]; then
      status="identical (both tables empty)"
    else
      rows=$(($(wc -l <"$workdir/$name.reference.csv") - 1))
      located=$(grep -c "^all anchors finished" "$workdir/$name.reference.log")
      status="identical ($rows rows, survey finished: $located, same diagnostic lines)"
    fi
  fi
  if [[ $status == identical* ]]; then
    same=$((same + 1))
  else
    differ=$((differ + 1))
  fi
  printf '%-22s %s\n' "$name" "$status"
done

elapsed=$(($(date +%s) - started))
echo "csv and diagnostic identity: $same identical, $differ different, of ${#scenes[@]} scenes (${elapsed} s, files in $workdir)"
[[ $differ -eq 0 ]]
