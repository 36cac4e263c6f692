#!/usr/bin/env python3
"""How far one bad byte reaches: range values lost or changed, and values put under a wrong period.

    bench/bad_byte_reach.py VELK_CLI [--cases 20] [--seeds 1,2] [--layouts 6x3,8x4]
                            [--chunks 512,64] [--kinds deleted,inserted,inverted] [--workdir DIR]

For each seed and layout (anchors x tags) a one-minute scene is simulated, as a raw stream and as
a timed capture. For every case one byte of the receiver's stream is deleted, inserted (a random
byte) or inverted (all bits flipped) at a pseudo-random offset; in a timed capture the byte is one
of a record's payload and the record's length follows it (the wire lost or gained a byte, the
recorder framed what it got). Raw streams are replayed in chunks of each size of --chunks, paced
so that they take the minute they simulate; timed captures at their recorded times.

A range value is a non-empty tof cell, identified by its cycle, its device (did), the other end
(dida2a), its column and its value. Against the clean replay a case counts
  lost     clean values that are nowhere in the damaged table (in any period of their cycle),
  changed  damaged values that are nowhere in the clean table (a device, an id or a value that a
           damaged frame made up),
  late     values found in their cycle but in a later period than in the clean table (a frame
           made up of damaged bytes pushed the cycle's packet count on),
  early    values found in an earlier period: the packet counting of cycle assembly puts a
           cycle's later packets one period earlier when a packet is lost; that is how the table
           is built, not the intake's doing, and is shown apart.
The cost of a case is lost + changed. Prints each case, then per kind and stream the median and
the worst cost, and the number of cases with a late value.
"""
import argparse
import collections
import csv
import os
import random
import statistics
import struct
import subprocess
import sys
import tempfile

CYCLES, CYCLE_MS = 750, 80
MAGIC = b"VELKCAP1"
HEADER = struct.Struct("<qI")


def range_values(csv_path):
    """{(cycle, did, dida2a, column, value): [periods]} of every tof cell."""
    values = collections.defaultdict(list)
    if not os.path.exists(csv_path):
        return values
    with open(csv_path, newline="") as handle:
        rows = csv.reader(handle)
        header = next(rows)
        index = {name: i for i, name in enumerate(header)}
        tofs = [i for i, name in enumerate(header) if name.startswith("tof")]
        for row in rows:
            period = row[index["periodId"]]
            key = (row[index["cycleId"]], row[index["did"]], row[index["dida2a"]])
            for i in tofs:
                if i < len(row) and row[i] != "":
                    values[key + (header[i], row[i])].append(int(period) if period else -1)
    return values


def compare(clean, damaged):
    lost = changed = late = early = 0
    for key, periods in clean.items():
        found = sorted(damaged.get(key, []))
        want = sorted(periods)
        lost += max(0, len(want) - len(found))
        for a, b in zip(want, found):
            if b > a:
                late += 1
            elif b < a:
                early += 1
    for key, periods in damaged.items():
        changed += max(0, len(periods) - len(clean.get(key, [])))
    return lost, changed, late, early


def replay(cli, capture, out, extra):
    result = subprocess.run([cli, "replay", capture, "--csv", out] + extra,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"replay of {capture} failed ({result.returncode}): {result.stderr.strip()}")
    return range_values(out)


def timed_records(data):
    assert data.startswith(MAGIC)
    at, records = len(MAGIC), []
    while at + HEADER.size <= len(data):
        time, length = HEADER.unpack_from(data, at)
        records.append((time, bytearray(data[at + HEADER.size:at + HEADER.size + length])))
        at += HEADER.size + length
    return records


def timed_bytes(records):
    out = bytearray(MAGIC)
    for time, payload in records:
        if payload:
            out += HEADER.pack(time, len(payload)) + payload
    return bytes(out)


def damage(stream, offset, kind, draws):
    damaged = bytearray(stream)
    if kind == "deleted":
        del damaged[offset]
    elif kind == "inserted":
        damaged.insert(offset, draws.randrange(256))
    else:
        damaged[offset] ^= 0xFF
    return damaged


def damaged_timed(records, offset, kind, draws):
    """The records with the stream's byte at `offset` (counted over the payloads) damaged."""
    out = []
    for time, payload in records:
        if 0 <= offset < len(payload):
            payload = damage(payload, offset, kind, draws)
        out.append((time, payload))
        offset -= len(records[len(out) - 1][1])
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("cli")
    parser.add_argument("--cases", type=int, default=20)
    parser.add_argument("--seeds", default="1,2")
    parser.add_argument("--layouts", default="6x3,8x4")
    parser.add_argument("--chunks", default="512,64")
    parser.add_argument("--kinds", default="deleted,inserted,inverted")
    parser.add_argument("--workdir")
    args = parser.parse_args()
    workdir = args.workdir or tempfile.mkdtemp(prefix="bad_byte_reach.")
    os.makedirs(workdir, exist_ok=True)
    kinds = args.kinds.split(",")
    costs = collections.defaultdict(list)
    lates = collections.Counter()

    for seed in (int(s) for s in args.seeds.split(",")):
        for layout in args.layouts.split(","):
            anchors, tags = layout.split("x")
            name = f"a{anchors}t{tags}s{seed}"
            timed = os.path.join(workdir, name + ".cap")
            subprocess.run([args.cli, "simulate", "--out", timed, "--truth", timed + ".json",
                            "--anchors", anchors, "--tags", tags, "--cycles", str(CYCLES),
                            "--cycle-ms", str(CYCLE_MS), "--seed", str(seed)], check=True,
                           stdout=subprocess.DEVNULL)
            with open(timed, "rb") as handle:
                records = timed_records(handle.read())
            stream = b"".join(payload for _, payload in records)
            raw = os.path.join(workdir, name + ".raw")
            with open(raw, "wb") as handle:
                handle.write(stream)
            baud = str(max(1, round(len(stream) * 10 / (CYCLES * CYCLE_MS / 1000))))
            variants = [(f"raw-c{c}", ["--chunk", c, "--baud", baud], True)
                        for c in args.chunks.split(",")] + [("timed", [], False)]
            draws = random.Random(seed * 1000 + int(anchors))
            offsets = [draws.randrange(len(stream)) for _ in range(args.cases)]
            for variant, extra, is_raw in variants:
                clean = replay(args.cli, raw if is_raw else timed,
                               os.path.join(workdir, f"{name}-{variant}.csv"), extra)
                for case, offset in enumerate(offsets):
                    for kind in kinds:
                        path = os.path.join(workdir, f"{name}-{variant}-{kind}-{case}")
                        case_draws = random.Random(offset)
                        if is_raw:
                            data = damage(stream, offset, kind, case_draws)
                        else:
                            data = timed_bytes(damaged_timed(records, offset, kind, case_draws))
                        with open(path, "wb") as handle:
                            handle.write(data)
                        got = replay(args.cli, path, path + ".csv", extra)
                        lost, changed, late, early = compare(clean, got)
                        costs[(variant, kind)].append(lost + changed)
                        if late:
                            lates[(variant, kind)] += 1
                        print(f"{name} {variant:9s} case {case:2d} offset {offset:7d} {kind:8s}"
                              f" lost {lost:4d} changed {changed:4d} late {late:4d}"
                              f" early {early:4d}", flush=True)
                        os.remove(path)
                        os.remove(path + ".csv")
    print()
    for (variant, kind), values in sorted(costs.items()):
        print(f"{variant:9s} {kind:8s} {len(values):3d} cases: values lost or changed median "
              f"{statistics.median(values):g}, worst {max(values)}; cases with late values "
              f"{lates[(variant, kind)]}")


if __name__ == "__main__":
    main()
