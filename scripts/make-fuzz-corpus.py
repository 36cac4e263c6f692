#!/usr/bin/env python3
"""Builds the fuzz targets' seed corpus from simulated captures.

usage: scripts/make-fuzz-corpus.py VELK_CLI OUT_DIR

Runs `velk-cli simulate` for a few small installations and cuts what it writes into seeds:
single frames of each kind for the decoders, stretches of the byte stream for the frame pass,
and short captures (timed and raw) for the capture reader. The same inputs give the same files.
"""
import os
import struct
import subprocess
import sys
import tempfile

MAGIC = b"VELKCAP1"


def simulate(cli, work, seed, anchors, tags, cycles):
    out = os.path.join(work, f"sim{seed}.cap")
    truth = os.path.join(work, f"sim{seed}.json")
    subprocess.run([cli, "simulate", "--out", out, "--truth", truth, "--anchors", str(anchors),
                    "--tags", str(tags), "--cycles", str(cycles), "--seed", str(seed)],
                   check=True, stdout=subprocess.DEVNULL)
    data = open(out, "rb").read()
    assert data[:8] == MAGIC
    records, at = [], 8
    while at < len(data):
        time, length = struct.unpack_from("<QI", data, at)
        records.append((time, data[at + 12:at + 12 + length]))
        at += 12 + length
    return records


def frames_of(stream):
    frames, at = [], 0
    while len(stream) - at >= 3:
        end = at + 3 + stream[at + 1] + stream[at + 2]
        if end > len(stream):
            break
        frames.append((at, stream[at:end]))
        at = end
    return frames


def encode(records):
    return MAGIC + b"".join(struct.pack("<QI", t, len(b)) + b for t, b in records)


def save(out, target, name, data):
    directory = os.path.join(out, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    cli, out = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        runs = [simulate(cli, work, 1, 6, 3, 30), simulate(cli, work, 2, 3, 8, 30),
                simulate(cli, work, 3, 16, 1, 20)]
    for run_index, records in enumerate(runs):
        stream = b"".join(b for _, b in records)
        frames = frames_of(stream)
        # The decoders: a few frames of each kind and length.
        seen = set()
        for at, frame in frames:
            kind = frame[0]
            target = {1: "ranging_decoder", 3: "admin_decoder", 5: "inertial_decoder",
                      6: "inertial_decoder", 7: "inertial_decoder"}.get(kind)
            if target is None or (kind, len(frame)) in seen or len(seen) >= 40:
                continue
            seen.add((kind, len(frame)))
            save(out, target, f"run{run_index}-type{kind}-len{len(frame)}", frame)
        # The frame pass: stretches starting on a frame and inside one, with a split seed.
        for n, (start, length) in enumerate([(frames[5][0], 1500), (frames[40][0] + 7, 2500),
                                             (frames[100][0], 600)]):
            seed = struct.pack("<H", 257 * (run_index + 1) + n)
            save(out, "frame_pass", f"run{run_index}-{n}", seed + stream[start:start + length])
        # The capture reader: the first records of a timed capture, and raw bytes.
        save(out, "capture_reader", f"run{run_index}-timed", encode(records[:12]))
        save(out, "capture_reader", f"run{run_index}-raw", stream[:400])
    save(out, "capture_reader", "magic-only", MAGIC)


if __name__ == "__main__":
    main()
