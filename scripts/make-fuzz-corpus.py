#!/usr/bin/env python3
"""Builds the fuzz targets' seed corpus from simulated captures.

usage: scripts/make-fuzz-corpus.py VELK_CLI OUT_DIR

Runs `velk-cli simulate` for a few small installations and cuts what it writes into seeds:
single frames of each kind for the decoders, stretches of the byte stream for the frame pass,
and short captures (timed and raw) for the capture reader. One installation sends its frames in
the less usual forms the protocol allows (`--frame-variations`), and frames written here byte by
byte hold the rest of them (group count 0 with a tail, V = 0, few or no inertial samples, ...):
each decoder gets them one by one, the frame pass all of them in a row. The same inputs give the
same files.
"""
import os
import struct
import subprocess
import sys
import tempfile

MAGIC = b"VELKCAP1"


def simulate(cli, work, seed, anchors, tags, cycles, *extra):
    out = os.path.join(work, f"sim{seed}.cap")
    truth = os.path.join(work, f"sim{seed}.json")
    subprocess.run([cli, "simulate", "--out", out, "--truth", truth, "--anchors", str(anchors),
                    "--tags", str(tags), "--cycles", str(cycles), "--seed", str(seed), *extra],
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


def frame(kind, payload):
    a = min(len(payload), 255)
    return bytes([kind, a, len(payload) - a]) + payload


A1, A2, T1, T2, NO_ID = b"\xa1\x00\x01", b"\xa2\x00\x02", b"\x7e\x0b\xc1", b"\x7e\x0b\xc2", b"\0\0\0"


def entry(tag, values):
    return tag + b"\x21" + b"".join(struct.pack("<H", v) for v in values)


def group(header, entries):
    return bytes([header, len(entries)]) + b"".join(entries)


def impact(tag, hco, mby):
    return tag + bytes([hco, mby])


def ranging(device, cycle, groups, tail=b"", peer=A2, count=None):
    head = device + struct.pack("<H", cycle) + peer + b"\x4c" + struct.pack("<4H", 1, 2, 3, 4)
    count = len(groups) if count is None else count
    return frame(1, head + b"\0\0\0" + bytes([count]) + b"".join(groups) + tail)


def inertial(kind, device, cycle, samples, spare_set=False):
    width = {5: 18, 6: 19, 7: 11}[kind]
    bits = 0
    for n, value in enumerate(samples):
        bits |= (value & ((1 << width) - 1)) << (n * width)
    used = len(samples) * width
    length = (used + 7) // 8
    if spare_set:
        bits |= ((1 << (8 * length)) - 1) ^ ((1 << used) - 1)
    return frame(kind, device + struct.pack("<H", cycle) + b"\0" + bits.to_bytes(length, "little"))


def admin(device, length):
    payload = bytearray(length - 3)
    payload[0:3] = device
    payload[5:8] = bytes([2, 15, 71])
    return frame(3, bytes(payload))


def edge_frames():
    """(name, frame) for the less usual forms the protocol allows."""
    one = group(1, [entry(T1, [1001])])
    return [
        ("ranging-spare-after-impact", ranging(A1, 2, [one], impact(T1, 7, 9) + b"\xaa\xbb\xcc")),
        ("ranging-two-impacts-two-spare",
         ranging(A1, 2, [one], impact(T1, 1, 2) + impact(T2, 3, 4) + b"\x7e\x0b")),
        ("ranging-no-group-with-tail", ranging(A1, 2, [], one + impact(T1, 5, 6), count=0)),
        ("ranging-v0", ranging(A1, 2, [group(0, [entry(T1, []), entry(T2, [])])])),
        ("ranging-header-c3", ranging(A1, 2, [group(0xC3, [entry(T1, [1, 2, 3])])])),
        ("ranging-two-groups",
         ranging(A1, 2, [group(1, [entry(T1, [1]), entry(T2, [2])]),
                         group(2, [entry(T1, [3, 4]), entry(T2, [5, 6]), entry(A2, [7, 8])])])),
        ("ranging-zero-tag-id", ranging(A1, 2, [group(2, [entry(NO_ID, [9, 9]), entry(T1, [1, 2])])])),
        ("ranging-zero-impact-cut",
         ranging(A1, 2, [one], impact(T1, 11, 12) + impact(NO_ID, 13, 14) + impact(T2, 15, 16))),
        ("ranging-zero-peer", ranging(A1, 2, [one], peer=NO_ID)),
        ("admin-len62", admin(A1, 62)),
        ("admin-len97", admin(T1, 97)),
        ("inertial5-spare-bits", inertial(5, T1, 2, [-1, 131071, -131072], True)),
        ("inertial7-spare-bits", inertial(7, T1, 2, [-1, -1024, 1023, 5], True)),
        ("inertial5-40-samples", inertial(5, T1, 2, [1000 + n for n in range(40)])),
        ("inertial5-52-samples", inertial(5, T1, 2, [10 * n - 300 for n in range(52)])),
        ("inertial6-49-samples", inertial(6, T1, 2, [7 * n + 1 for n in range(49)], True)),
        ("inertial5-no-sample", inertial(5, T2, 2, [])),
    ]


def save(out, target, name, data):
    directory = os.path.join(out, target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, name), "wb") as f:
        f.write(data)


def main():
    cli, out = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        runs = [simulate(cli, work, 1, 6, 3, 30), simulate(cli, work, 2, 3, 8, 30),
                simulate(cli, work, 3, 16, 1, 20),
                simulate(cli, work, 4, 4, 3, 30, "--frame-variations", "--drop-rate", "0.5")]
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
    # The less usual forms: each alone for its decoder, all in a row for the frame pass.
    targets = {1: "ranging_decoder", 3: "admin_decoder", 5: "inertial_decoder",
               6: "inertial_decoder", 7: "inertial_decoder"}
    edges = edge_frames()
    for name, data in edges:
        save(out, targets[data[0]], "edge-" + name, data)
    stream = b"".join(data for _, data in edges)
    save(out, "frame_pass", "edge-forms", struct.pack("<H", 4242) + stream)
    save(out, "frame_pass", "edge-forms-twice", struct.pack("<H", 77) + stream + stream)


if __name__ == "__main__":
    main()
