#!/usr/bin/env python3
"""What one bad byte costs: range values lost to one deleted or one inverted byte in a raw stream.

    bench/bad_byte.py VELK_CLI [--cases 20] [--seed 1] [--workdir DIR]

Simulates a raw capture (6 anchors, 3 tags, one minute), replays it clean and then, for each of
N seeded cases, once with one byte deleted and once with one byte inverted (all bits flipped) at
a pseudo-random offset. Every replay reads the stream in 512-byte chunks, as a serial read hands
it over. A range value is a non-empty tof cell of the CSV; a case costs the clean replay's count
minus its own (floored at 0). Prints each case, then the median and the worst, per kind.

The pace: --baud is chosen so that the raw stream takes as long as the minute it simulates
(10 bits per byte), so the virtual clock, and with it the survey's start 15 s after the first
frame, falls where it falls in the recorded run. Clean and damaged replays share it, so a damaged
stream's chunks are due at the same times up to one byte's worth (about 0.3 ms).
"""
import argparse
import csv
import os
import random
import statistics
import subprocess
import sys
import tempfile

ANCHORS, TAGS, CYCLES, CYCLE_MS, CHUNK = 6, 3, 750, 80, 512


def range_values(csv_path):
    with open(csv_path, newline="") as handle:
        rows = csv.reader(handle)
        header = next(rows)
        columns = [i for i, name in enumerate(header) if name.startswith("tof")]
        return sum(1 for row in rows for i in columns if i < len(row) and row[i] != "")


def replay(cli, capture, out, baud):
    result = subprocess.run(
        [cli, "replay", capture, "--csv", out, "--chunk", str(CHUNK), "--baud", str(baud)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"replay of {capture} failed ({result.returncode}): {result.stderr.strip()}")
    resyncs = sum(1 for line in result.stdout.splitlines() if line.startswith("resync:"))
    return range_values(out), resyncs


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("--cases", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--workdir")
    args = parser.parse_args()
    workdir = args.workdir or tempfile.mkdtemp(prefix="bad_byte.")
    os.makedirs(workdir, exist_ok=True)

    capture = os.path.join(workdir, "clean.raw")
    subprocess.run([args.cli, "simulate", "--raw", "--out", capture, "--truth",
                    os.path.join(workdir, "truth.json"), "--anchors", str(ANCHORS), "--tags",
                    str(TAGS), "--cycles", str(CYCLES), "--cycle-ms", str(CYCLE_MS), "--seed",
                    str(args.seed)], check=True, stdout=subprocess.DEVNULL)
    with open(capture, "rb") as handle:
        stream = handle.read()
    baud = max(1, round(len(stream) * 10 / (CYCLES * CYCLE_MS / 1000)))
    clean, _ = replay(args.cli, capture, os.path.join(workdir, "clean.csv"), baud)
    print(f"{len(stream)} bytes at {baud} baud in {CHUNK}-byte chunks: {clean} range values")

    draws = random.Random(args.seed)
    offsets = [draws.randrange(len(stream)) for _ in range(args.cases)]
    losses = {"deleted": [], "inverted": []}
    for case, offset in enumerate(offsets):
        for kind in losses:
            damaged = bytearray(stream)
            if kind == "deleted":
                del damaged[offset]
            else:
                damaged[offset] ^= 0xFF
            path = os.path.join(workdir, f"{kind}-{case}.raw")
            with open(path, "wb") as handle:
                handle.write(damaged)
            values, resyncs = replay(args.cli, path, os.path.join(workdir, f"{kind}-{case}.csv"),
                                     baud)
            lost = max(0, clean - values)
            losses[kind].append(lost)
            print(f"case {case:2d} offset {offset:7d} {kind:8s} lost {lost:5d}"
                  f" (resync lines: {resyncs})")
            os.remove(path)
    for kind, values in losses.items():
        print(f"{kind:8s} range values lost over {len(values)} cases: median "
              f"{statistics.median(values):g}, worst {max(values)}")


if __name__ == "__main__":
    main()
