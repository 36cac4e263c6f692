#!/usr/bin/env bash
# What publishing live output costs a replay: replays one simulated capture of a minute with and
# without --mqtt to a broker on this machine, and prints three comparisons:
#   - the whole process: the CPU-time headroom of both (stream time divided by the replay's CPU
#     time, user + system, all threads) and how much smaller the headroom with output is, in %.
#     Goal: under 5 %;
#   - the pipeline's own thread, the same way (what handing the messages over costs it);
#   - the live output's thread on its own: its CPU time, its headroom (stream time over it) and
#     its CPU time per message.
#
#   bench/live_output_headroom.sh [VELK_CLI]        (default build/bin/velk-cli)
#
# The environment narrows or widens it: RUNS (replays of each kind, alternating; the best of
# each counts, default 5), ANCHORS (10), TAGS (10), CYCLES (750: 60 s at 80 ms), QOS (1),
# KEEP (a directory to keep the capture, CSVs and logs in). Needs `mosquitto` and GNU time.
set -euo pipefail

cli=${1:-build/bin/velk-cli}
runs=${RUNS:-5}
anchors=${ANCHORS:-10}
tags=${TAGS:-10}
cycles=${CYCLES:-750}
qos=${QOS:-1}
cycle_ms=80

if [[ ! -x $cli ]]; then
  echo "not an executable: $cli (build the velk-cli target first, preferably in Release)" >&2
  exit 2
fi
broker_bin=$(command -v mosquitto || true)
[[ -z $broker_bin && -x /usr/sbin/mosquitto ]] && broker_bin=/usr/sbin/mosquitto
if [[ -z $broker_bin ]]; then
  echo "the MQTT broker 'mosquitto' is not installed (scripts/install-deps.sh installs it)" >&2
  exit 2
fi
if [[ ! -x /usr/bin/time ]]; then
  echo "GNU time (/usr/bin/time, Debian package time) is needed for the CPU time" >&2
  exit 2
fi

work=${KEEP:-$(mktemp -d /tmp/live_output_headroom.XXXXXX)}
mkdir -p "$work"
broker_pid=""
cleanup() {
  if [[ -n $broker_pid ]]; then kill "$broker_pid" 2>/dev/null || true; fi
  if [[ -z ${KEEP:-} ]]; then rm -rf "$work"; fi
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\n' "$port" >"$work/broker.conf"
"$broker_bin" -c "$work/broker.conf" >"$work/broker.log" 2>&1 &
broker_pid=$!
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.05
done

"$cli" simulate --out "$work/scene.cap" --truth "$work/scene.json" --anchors "$anchors" \
  --tags "$tags" --cycles "$cycles" --cycle-ms "$cycle_ms" >/dev/null
stream_s=$(python3 -c "print($cycles * $cycle_ms / 1000)")

# CPU seconds of one replay: the process (user + system), the pipeline's thread and the live
# output's thread, and the messages published (0 0 without output); extra arguments go to
# velk-cli replay.
cpu_of_replay() {
  local name=$1
  shift
  /usr/bin/time -f '%U %S' -o "$work/$name.time" "$cli" replay "$work/scene.cap" \
    --csv "$work/$name.csv" --timing "$work/$name.timing" "$@" >"$work/$name.log" \
    2>"$work/$name.err"
  local process pipeline output
  process=$(awk '{ printf "%.3f", $1 + $2 }' "$work/$name.time")
  pipeline=$(awk '$1 == "end" { printf "%.3f", $6 }' "$work/$name.timing")
  output=$(awk '$1 == "drained" { printf "%.3f %d", $3, $4 }' "$work/$name.timing")
  echo "$process $pipeline ${output:-0 0}"
}

# The smaller of two numbers, the first when the second is empty.
least() { python3 -c "print(min($1, ${2:-$1}))"; }

best_without=""
best_with=""
best_pipeline_without=""
best_pipeline_with=""
best_output=""
messages=0
for run in $(seq "$runs"); do
  read -r without pipeline_without _ _ < <(cpu_of_replay "without-$run")
  read -r with pipeline_with output messages < <(cpu_of_replay "with-$run" \
    --mqtt "mqtt://127.0.0.1:$port" --mqtt-qos "$qos")
  if grep -q "not delivered\|dropped" "$work/with-$run.err"; then
    echo "run $run: the live output was incomplete:" >&2
    cat "$work/with-$run.err" >&2
  fi
  if ! cmp -s "$work/without-$run.csv" "$work/with-$run.csv"; then
    echo "run $run: the CSV with live output differs from the one without" >&2
    exit 1
  fi
  printf 'run %d: cpu %6.2f s without, %6.2f s with live output' "$run" "$without" "$with"
  printf ' (pipeline thread %6.2f s, %6.2f s; output thread %5.2f s)\n' \
    "$pipeline_without" "$pipeline_with" "$output"
  best_without=$(least "$without" "$best_without")
  best_with=$(least "$with" "$best_with")
  best_pipeline_without=$(least "$pipeline_without" "$best_pipeline_without")
  best_pipeline_with=$(least "$pipeline_with" "$best_pipeline_with")
  best_output=$(least "$output" "$best_output")
done

python3 - "$stream_s" "$best_without" "$best_with" "$best_pipeline_without" "$best_pipeline_with" \
  "$best_output" "$messages" <<'EOF'
import sys
stream, without, with_output, p_without, p_with, output = (float(v) for v in sys.argv[1:7])
messages = int(sys.argv[7])

def compare(name, a, b, goal=""):
    h_a, h_b = stream / a, stream / b
    loss = (h_a - h_b) / h_a * 100.0
    print(f"{name}: best CPU {a:6.2f} s without, {b:6.2f} s with live output; headroom "
          f"{h_a:6.2f} without, {h_b:6.2f} with: {loss:5.2f} % lost{goal}")

print(f"stream {stream:.1f} s, {messages} messages published")
compare("whole process  ", without, with_output, " (goal: under 5 %)")
compare("pipeline thread", p_without, p_with)
line = f"output thread  : best CPU {output:6.2f} s, headroom {stream / output:6.1f}"
if messages > 0:
    line += f", {output / messages * 1e6:.2f} us of CPU per message"
print(line)
EOF
