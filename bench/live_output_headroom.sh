#!/usr/bin/env bash
# What publishing live output costs a replay: replays one simulated capture of a minute with and
# without --mqtt to a broker on this machine, and prints the CPU-time headroom of both (stream
# time divided by the replay's CPU time, user + system, all threads) and how much smaller the
# headroom with output is, in %. Goal: under 5 %.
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

# CPU seconds (user + system) of one replay; extra arguments go to velk-cli replay.
cpu_of_replay() {
  local name=$1
  shift
  /usr/bin/time -f '%U %S' -o "$work/$name.time" "$cli" replay "$work/scene.cap" \
    --csv "$work/$name.csv" "$@" >"$work/$name.log" 2>"$work/$name.err"
  awk '{ printf "%.3f\n", $1 + $2 }' "$work/$name.time"
}

best_without=""
best_with=""
for run in $(seq "$runs"); do
  without=$(cpu_of_replay "without-$run")
  with=$(cpu_of_replay "with-$run" --mqtt "mqtt://127.0.0.1:$port" --mqtt-qos "$qos")
  if grep -q "not delivered\|dropped" "$work/with-$run.err"; then
    echo "run $run: the live output was incomplete:" >&2
    cat "$work/with-$run.err" >&2
  fi
  if ! cmp -s "$work/without-$run.csv" "$work/with-$run.csv"; then
    echo "run $run: the CSV with live output differs from the one without" >&2
    exit 1
  fi
  printf 'run %d: cpu %6.2f s without, %6.2f s with live output\n' "$run" "$without" "$with"
  best_without=$(python3 -c "print(min(x for x in [$without, ${best_without:-$without}]))")
  best_with=$(python3 -c "print(min(x for x in [$with, ${best_with:-$with}]))")
done

python3 - "$stream_s" "$best_without" "$best_with" <<'EOF'
import sys
stream, without, with_output = (float(v) for v in sys.argv[1:])
h_without = stream / without
h_with = stream / with_output
loss = (h_without - h_with) / h_without * 100.0
print(f"stream {stream:.1f} s; best CPU time {without:.2f} s without, {with_output:.2f} s with live output")
print(f"headroom without live output: {h_without:6.2f}")
print(f"headroom with live output:    {h_with:6.2f}")
print(f"headroom lost to live output: {loss:6.2f} % (goal: under 5 %)")
EOF
