#!/usr/bin/env python3
"""Writes adversarial captures: simulated installations edited frame by frame.

    bench/adversarial_streams.py [--composed N] VELK_CLI OUTDIR

--composed N adds N streams that each mix a few of the cycle-id and frame-order edits at random
(from a fixed seed), beside the fixed streams.

For every stream it writes OUTDIR/NAME.cap (timed: the simulated arrival times, edited records)
and OUTDIR/NAME.raw (the same bytes without times), and one line per stream in
OUTDIR/streams.tsv: name, kind, and what the stream holds. The kind is "ids" when every frame in
it is well formed (only cycle ids, order, copies and a cut tail differ from a clean stream) and
"bytes" when it also holds bytes that are not a well-formed frame (garbage, malformed frames, bad
lengths), whose handling the intake may deliberately change. The kind is "forms" when every frame
is well formed but some are in the less usual forms the protocol allows (bytes after the impact
entries, no group with bytes behind the group count, bits 6 and 7 in group headers, two groups,
zero tag, impact and peer ids, inertial frames with spare bits, few, none or more than 48 samples,
longer administration frames, other splits of the length bytes): each is read as the protocol
says, so an intake that refuses one of them loses its rows. Every edit is drawn from the
stream's own seed, so the same VELK_CLI gives the same files.

Python 3, standard library only.
"""

import os
import random
import struct
import subprocess
import sys

MAGIC = b"VELKCAP1"
RANGING, ADMIN, ACCEL, GYRO, MAGNETO = 1, 3, 5, 6, 7
CARRIES_CYCLE = (RANGING, ADMIN, ACCEL, GYRO, MAGNETO)
INERTIAL = (ACCEL, GYRO, MAGNETO)
CHUNK = 64  # the simulator's largest record


class Item:
    """One frame (or stray bytes) with the record it arrives in."""

    def __init__(self, data, time, record, cycle):
        self.data = bytearray(data)
        self.time = time
        self.record = record  # consecutive items with the same record arrive together
        self.cycle = cycle  # index of the simulated cycle it belongs to

    @property
    def type(self):
        return self.data[0] if self.data else None

    def is_frame(self, *types):
        return len(self.data) >= 8 and self.data[0] in (types or CARRIES_CYCLE)


def read_timed(path):
    """The capture's frames, each with the time its delivery arrived. The simulator cuts a
    delivery (frames that arrive together) into chunks of at most CHUNK bytes, all with the
    delivery's time, so a delivery is a run of records with one time."""
    data = open(path, "rb").read()
    if not data.startswith(MAGIC):
        sys.exit(f"{path}: not a timed capture")
    stream, times, p = bytearray(), [], len(MAGIC)
    while p < len(data):
        time, length = struct.unpack_from("<QI", data, p)
        p += 12
        stream += data[p : p + length]
        times += [time] * length
        p += length
    items, q, cycle, last_id = [], 0, -1, None
    while q < len(stream):
        end = q + 3 + stream[q + 1] + stream[q + 2]
        frame = stream[q:end]
        cycle_id = struct.unpack_from("<H", frame, 6)[0]
        if cycle_id != last_id:
            cycle, last_id = cycle + 1, cycle_id
        items.append(Item(frame, times[q], times[q], cycle))
        q = end
    return items


class Stream:
    def __init__(self, items, seed):
        self.items = items
        self.rng = random.Random(seed)
        self.next_record = max(i.record for i in items) + 1
        self.cycles = max(i.cycle for i in items) + 1

    def new_record(self):
        self.next_record += 1
        return self.next_record

    def frames(self, cycle, *types):
        return [i for i in self.items if i.cycle == cycle and i.is_frame(*types)]

    def cycle_id(self, cycle):
        return struct.unpack_from("<H", self.frames(cycle)[0].data, 6)[0]

    def pick(self, low, high, count):
        """count distinct cycles in [low, high), in order."""
        return sorted(self.rng.sample(range(low, high), count))

    def insert_after(self, anchor_item, item):
        self.items.insert(self.items.index(anchor_item) + 1, item)

    # Cycle ids -------------------------------------------------------------------------------

    def shift_ids(self, from_cycle, delta):
        """From this cycle on the counter continues at another value (back, jump, wrap)."""
        for item in self.items:
            if item.cycle >= from_cycle and item.is_frame():
                old = struct.unpack_from("<H", item.data, 6)[0]
                struct.pack_into("<H", item.data, 6, (old + delta) % 65536)

    def relabel(self, cycle, new_id):
        """One cycle carries another id; the ones after it keep theirs."""
        for item in self.frames(cycle):
            struct.pack_into("<H", item.data, 6, new_id)

    # Frames out of place ---------------------------------------------------------------------

    def stray(self, cycle, frame):
        """A frame that does not belong here arrives alone between two ranging frames."""
        ranging = self.frames(cycle, RANGING)
        at = ranging[min(2, len(ranging) - 1)]
        # Cycle -1: no later edit takes it for one of the cycle's own frames.
        self.insert_after(at, Item(frame, at.time, self.new_record(), -1))

    def late_inertial(self, cycle, tag=None):
        """The cycle's inertial frames (all tags, or the tag-th) arrive after the next cycle's
        ranging frames."""
        moved = self.frames(cycle, *INERTIAL)
        if tag is not None:
            devices = sorted({bytes(i.data[3:6]) for i in moved})
            moved = [i for i in moved if bytes(i.data[3:6]) == devices[tag % len(devices)]]
        after = self.frames(cycle + 1, RANGING)[-1]
        record = self.new_record()
        for item in moved:
            self.items.remove(item)
            item.time, item.record = after.time, record
        for item in reversed(moved):
            self.insert_after(after, item)

    def duplicate_frame(self, cycle, frame_type):
        if not self.frames(cycle, frame_type):
            return
        original = self.frames(cycle, frame_type)[0]
        self.insert_after(original, Item(original.data, original.time, original.record, cycle))

    def duplicate_tag_entry(self, cycle, anchor):
        """A ranging frame lists one of its tags twice."""
        ranging = self.frames(cycle, RANGING)
        frame = ranging[anchor % len(ranging)].data
        if frame[23] == 0 or frame[25] == 0:
            return
        entry_length = 4 + 2 * (frame[24] & 0x3F)
        frame[26:26] = frame[26 : 26 + entry_length]
        frame[25] += 1
        set_payload_length(frame, len(frame) - 3)

    def cut_tail(self, count):
        """The capture ends inside a frame."""
        while count > 0:
            last = self.items[-1]
            if len(last.data) > count:
                del last.data[-count:]
                return
            count -= len(last.data)
            self.items.pop()

    # Frames in the less usual forms the protocol allows -----------------------------------------

    def ranging_frames(self, cycles, per_cycle):
        """per_cycle ranging frames of each of these cycles, drawn."""
        chosen = []
        for cycle in cycles:
            ranging = self.frames(cycle, RANGING)
            chosen += self.rng.sample(ranging, min(per_cycle, len(ranging)))
        return [item.data for item in chosen]

    def inertial_frames(self, cycles, per_cycle):
        chosen = []
        for cycle in cycles:
            inertial = self.frames(cycle, *INERTIAL)
            chosen += self.rng.sample(inertial, min(per_cycle, len(inertial)))
        return [item.data for item in chosen]

    def tag_ids(self, frame):
        """The ids of a ranging frame's tag entries that have one."""
        ids = []
        for at, _ in tag_entries(frame):
            if frame[at : at + 3] != b"\0\0\0":
                ids.append(bytes(frame[at : at + 3]))
        return ids

    # Bytes that are not a well-formed frame --------------------------------------------------

    def counts_past_end(self, cycle, anchor):
        """A ranging frame announces more tag entries than its length holds."""
        ranging = self.frames(cycle, RANGING)
        frame = ranging[anchor % len(ranging)].data
        frame[23] = max(frame[23], 1)
        frame[25] = min(255, frame[25] + 3)

    def bad_length(self, cycle, frame_type, delta):
        """A frame's length bytes disagree with its content: shorter cuts it and leaves its rest
        to be read as frames, longer swallows what follows."""
        if not self.frames(cycle, frame_type):
            return
        frame = self.frames(cycle, frame_type)[0].data
        set_payload_length(frame, max(0, min(510, len(frame) - 3 + delta)))

    def short_frame(self, cycle, frame_type):
        """A frame shorter than its type's fixed part, with its length bytes right."""
        if not self.frames(cycle, frame_type):
            return
        source = self.frames(cycle, frame_type)[0]
        keep = {RANGING: 20, ADMIN: 40, ACCEL: 7, GYRO: 7, MAGNETO: 7}[frame_type]
        frame = bytearray(source.data[:keep])
        set_payload_length(frame, keep - 3)
        self.insert_after(source, Item(frame, source.time, source.record, cycle))

    def garbage_head(self, cycle, byte):
        """A stray byte that cannot start a frame arrives at the head of a chunk, before one of
        the cycle's ranging frames."""
        ranging = self.frames(cycle, RANGING)
        at = ranging[self.rng.randrange(len(ranging))]
        first = next(i for i in self.items if i.record == at.record)
        self.items.insert(self.items.index(first), Item(bytes([byte]), first.time, at.record, cycle))


def set_payload_length(frame, length):
    frame[1] = min(length, 255)
    frame[2] = length - frame[1]


def groups_end(frame):
    """Where a ranging frame's groups end (its impact entries start)."""
    p = 24
    for _ in range(frame[23]):
        p += 2 + frame[p + 1] * (4 + 2 * (frame[p] & 0x3F))
    return p


def tag_entries(frame):
    """(offset, values per tag) of each tag entry of a ranging frame."""
    entries, p = [], 24
    for _ in range(frame[23]):
        values, count = frame[p] & 0x3F, frame[p + 1]
        p += 2
        for _ in range(count):
            entries.append((p, values))
            p += 4 + 2 * values
    return entries


def append_payload(frame, more):
    frame += more
    set_payload_length(frame, len(frame) - 3)


def write_outputs(stream, out_dir, name):
    records = []
    for item in stream.items:
        if not item.data:
            continue
        if records and records[-1][0] == item.record:
            records[-1][2].extend(item.data)
        else:
            records.append((item.record, item.time, bytearray(item.data)))
    timed = bytearray(MAGIC)
    raw = bytearray()
    last_time = 0
    for _, time, data in records:
        last_time = max(last_time, time)
        for at in range(0, len(data), CHUNK):
            piece = data[at : at + CHUNK]
            timed += struct.pack("<QI", last_time, len(piece)) + piece
        raw += data
    if raw[:1] == b"V":
        sys.exit(f"{name}: a raw capture must not start with V")
    with open(os.path.join(out_dir, name + ".cap"), "wb") as f:
        f.write(timed)
    with open(os.path.join(out_dir, name + ".raw"), "wb") as f:
        f.write(raw)


# The streams ---------------------------------------------------------------------------------
# The survey runs 15 s after the first frame: about cycle 187 of a timed capture at 80 ms, and
# about cycle 130 of a raw one of 6 anchors and 3 tags replayed at 115200 baud. Edits fall on
# both sides of it, so they meet the store before and after tags are positioned.

BASES = {
    "a6t3s21": "--anchors 6 --tags 3 --cycles 320 --seed 21",
    "a6t3s22": "--anchors 6 --tags 3 --cycles 320 --seed 22 --drop-rate 0.05",
    "a6t3s23-wrap": "--anchors 6 --tags 3 --cycles 320 --seed 23 --start-cycle-id 65450",
    "a8t4s24": "--anchors 8 --tags 4 --cycles 300 --seed 24 --nlos-rate 0.05 --drop-rate 0.05",
}


def ids_back(s):
    for cycle in s.pick(30, s.cycles - 20, 6):
        s.shift_ids(cycle, -s.rng.randint(1, 4))


def ids_repeat(s):
    for cycle in s.pick(60, s.cycles - 5, 10):
        s.relabel(cycle, s.cycle_id(cycle - s.rng.choice((1, 2, 7, 40, 55))))


def ids_jump(s):
    for cycle in s.pick(40, s.cycles - 20, 2):
        s.shift_ids(cycle, s.rng.randrange(65536) - s.cycle_id(cycle))


def ids_wrap(s):
    cycle = s.rng.randrange(150, 250)
    s.shift_ids(cycle, 65533 - s.cycle_id(cycle))


def ids_restart(s):
    cycle = s.rng.randrange(150, 250)
    s.shift_ids(cycle, 1 - s.cycle_id(cycle))


def stray_frames(s):
    for cycle in s.pick(45, s.cycles - 2, 12):
        source = cycle - s.rng.choice((1, 3, 30))
        s.stray(cycle, s.frames(source, RANGING)[s.rng.randrange(3)].data)
    cycle = s.rng.randrange(100, s.cycles - 2)
    s.stray(cycle, s.frames(cycle - 20, ACCEL)[0].data)
    far = bytearray(s.frames(cycle + 1, RANGING)[0].data)
    struct.pack_into("<H", far, 6, s.rng.randrange(65536))
    s.stray(cycle + 1, far)


def duplicates(s):
    for cycle in s.pick(20, s.cycles - 2, 4):
        s.duplicate_tag_entry(cycle, s.rng.randrange(6))
    for cycle, frame_type in zip(s.pick(20, s.cycles - 2, 3), (RANGING, ACCEL, GYRO)):
        s.duplicate_frame(cycle, frame_type)


def late_inertial(s):
    for n, cycle in enumerate(s.pick(20, s.cycles - 3, 12)):
        s.late_inertial(cycle, None if n % 2 else s.rng.randrange(8))


def cut_tail(s):
    s.cut_tail(s.rng.randint(1, 60))


def malformed(s):
    for cycle in s.pick(20, s.cycles - 2, 4):
        s.counts_past_end(cycle, s.rng.randrange(8))
    for cycle, frame_type in zip(s.pick(20, s.cycles - 2, 3), (ADMIN, RANGING, ACCEL)):
        s.short_frame(cycle, frame_type)
    s.short_frame(0, ADMIN)


def bad_lengths(s):
    for cycle, frame_type, delta in zip(
        s.pick(20, s.cycles - 2, 4), (RANGING, ACCEL, RANGING, MAGNETO), (-7, 5, 40, -30)
    ):
        s.bad_length(cycle, frame_type, delta)


def garbage(s):
    for cycle, byte in zip(s.pick(20, s.cycles - 2, 4), (0x00, 0xFF, 0x08, 0x80)):
        s.garbage_head(cycle, byte)


WIDTHS = {ACCEL: 18, GYRO: 19, MAGNETO: 11}


def spare_after_impacts(s):
    """1 to 4 bytes after the impact entries: fewer than an entry, passed over."""
    for frame in s.ranging_frames(s.pick(20, s.cycles - 2, 30), 2):
        append_payload(frame, bytes(s.rng.randrange(1, 256) for _ in range(s.rng.randint(1, 4))))


def impacts_and_spare(s):
    """12 bytes after the groups: two impact entries of the frame's own tags and 2 spare bytes."""
    for frame in s.ranging_frames(s.pick(20, s.cycles - 2, 10), 1):
        tags = s.tag_ids(frame)
        if len(frame) != groups_end(frame) or not tags:
            continue
        entries = b"".join(s.rng.choice(tags) + bytes([s.rng.randrange(1, 256),
                                                       s.rng.randrange(256)]) for _ in range(2))
        append_payload(frame, entries + bytes([0x7E, s.rng.randrange(1, 256)]))


def no_group_with_tail(s):
    """Group count 0: what follows byte 23, the groups and impacts it had, is not read."""
    for frame in s.ranging_frames(s.pick(20, s.cycles - 2, 8), 1):
        frame[23] = 0


def group_header_bits(s):
    """Bits 6 and 7 of group headers set: they are not part of the values per tag."""
    for frame in s.ranging_frames(s.pick(10, s.cycles - 2, 60), 3):
        p = 24
        for _ in range(frame[23]):
            frame[p] |= s.rng.choice((0x40, 0x80, 0xC0))
            p += 2 + frame[p + 1] * (4 + 2 * (frame[p] & 0x3F))


def two_groups(s):
    """A frame's tag entries split over two groups of the same values per tag."""
    for frame in s.ranging_frames(s.pick(10, s.cycles - 2, 20), 2):
        if frame[23] != 1 or frame[25] < 2:
            continue
        values, count = frame[24], frame[25]
        first = s.rng.randint(1, count - 1)
        at = 26 + first * (4 + 2 * (values & 0x3F))
        frame[25] = first
        frame[at:at] = bytes([values, count - first])
        frame[23] = 2
        set_payload_length(frame, len(frame) - 3)


def zero_tag_id(s):
    """A tag entry without an id: it takes its bytes and names no tag."""
    for frame in s.ranging_frames(s.pick(20, s.cycles - 2, 8), 1):
        entries = tag_entries(frame)
        if entries:
            at, _ = s.rng.choice(entries)
            frame[at : at + 3] = b"\0\0\0"


def zero_impact_cut(s):
    """An impact entry without an id ends the list: the entry of a real tag behind it is not
    read."""
    for frame in s.ranging_frames(s.pick(20, s.cycles - 2, 10), 1):
        tags = s.tag_ids(frame)
        if tags and (len(frame) - groups_end(frame)) % 5 == 0:
            behind = s.rng.choice(tags) + bytes([s.rng.randrange(1, 256), s.rng.randrange(256)])
            append_payload(frame, b"\0\0\0" + bytes([9, 9]) + behind)


def zero_peer_id(s):
    """No anchor-to-anchor peer: no anchor-to-anchor row, the tags still count."""
    for frame in s.ranging_frames(s.pick(20, s.cycles - 2, 8), 1):
        frame[8:11] = b"\0\0\0"


def inertial_spare_bits(s):
    """A byte of set bits after the last sample: fewer bits than a sample, passed over."""
    for frame in s.inertial_frames(s.pick(10, s.cycles - 2, 20), 2):
        append_payload(frame, b"\xff")


def inertial_few_samples(s):
    """Inertial frames cut to 40, 13, 1 or no samples (9 bytes): the periods after them get
    none."""
    for frame in s.inertial_frames(s.pick(10, s.cycles - 2, 12), 1):
        samples = s.rng.choice((40, 13, 1, 0))
        del frame[9 + (samples * WIDTHS[frame[0]] + 7) // 8 :]
        set_payload_length(frame, len(frame) - 3)


def inertial_many_samples(s):
    """1 to 6 samples more than the 48 of the 16 periods: read and passed over."""
    for frame in s.inertial_frames(s.pick(10, s.cycles - 2, 12), 2):
        extra = s.rng.randint(1, 6)
        append_payload(frame, bytes(s.rng.randrange(256)
                                    for _ in range((extra * WIDTHS[frame[0]] + 7) // 8)))


def admin_longer(s):
    """Administration frames longer than the 62 bytes read."""
    for item in [i for i in s.items if i.is_frame(ADMIN)]:
        if s.rng.random() < 0.5:
            append_payload(item.data, bytes(s.rng.randrange(256) for _ in range(s.rng.randint(1, 40))))


def length_splits(s):
    """The payload length split otherwise over the two length bytes, which are added."""
    for item in s.items:
        if item.is_frame() and s.rng.random() < 0.2:
            length = item.data[1] + item.data[2]
            item.data[1] = s.rng.randint(max(0, length - 255), min(length, 255))
            item.data[2] = length - item.data[1]


# name: base scene, seed, edits. The first word after the number says what the stream is for.
STREAMS = [
    ("x01-back", "a6t3s21", 1, [ids_back]),
    ("x02-repeat", "a6t3s21", 2, [ids_repeat]),
    ("x03-jump", "a6t3s22", 3, [ids_jump]),
    ("x04-wrap", "a6t3s21", 4, [ids_wrap]),
    ("x05-wrap-back", "a6t3s23-wrap", 5, [ids_back]),
    ("x06-restart", "a6t3s22", 6, [ids_restart]),
    ("x07-stray", "a6t3s21", 7, [stray_frames]),
    ("x08-dups", "a6t3s22", 8, [duplicates]),
    ("x09-late-imu", "a6t3s21", 9, [late_inertial]),
    ("x10-cut-repeat", "a6t3s23-wrap", 10, [ids_repeat, cut_tail]),
    ("x11-ids-mix", "a8t4s24", 11, [ids_back, ids_repeat, late_inertial, duplicates, cut_tail]),
    ("x12-stray-jump", "a6t3s23-wrap", 12, [ids_jump, stray_frames, late_inertial]),
    ("x13-malformed", "a6t3s21", 13, [malformed]),
    ("x14-bad-length", "a6t3s22", 14, [bad_lengths]),
    ("x15-garbage", "a6t3s21", 15, [garbage]),
    ("x16-all", "a6t3s22", 16, [ids_back, ids_jump, stray_frames, duplicates, late_inertial,
                                malformed, garbage, cut_tail]),
    ("x17-all-wrap", "a8t4s24", 17, [ids_repeat, ids_wrap, stray_frames, late_inertial,
                                     bad_lengths, garbage, cut_tail]),
    ("x18-forms-ranging", "a6t3s22", 18, [spare_after_impacts, impacts_and_spare,
                                          group_header_bits, two_groups, zero_impact_cut]),
    ("x19-forms-content", "a6t3s21", 19, [no_group_with_tail, zero_tag_id, zero_peer_id]),
    ("x20-forms-inertial", "a8t4s24", 20, [inertial_spare_bits, inertial_few_samples,
                                           inertial_many_samples, admin_longer, length_splits]),
    ("x21-forms-all", "a6t3s23-wrap", 21, [spare_after_impacts, impacts_and_spare,
                                           no_group_with_tail, group_header_bits, two_groups,
                                           zero_tag_id, zero_impact_cut, zero_peer_id,
                                           inertial_spare_bits, inertial_few_samples,
                                           inertial_many_samples, admin_longer, length_splits]),
    ("x22-forms-ids", "a6t3s22", 22, [ids_back, stray_frames, spare_after_impacts,
                                      no_group_with_tail, group_header_bits, inertial_few_samples,
                                      length_splits]),
]

BYTE_EDITS = (malformed, bad_lengths, garbage)
FORM_EDITS = (spare_after_impacts, impacts_and_spare, no_group_with_tail, group_header_bits,
              two_groups, zero_tag_id, zero_impact_cut, zero_peer_id, inertial_spare_bits,
              inertial_few_samples, inertial_many_samples, admin_longer, length_splits)
ID_EDITS = (ids_back, ids_repeat, ids_jump, ids_wrap, ids_restart, stray_frames, duplicates,
            late_inertial, cut_tail)


def composed_streams(count):
    """count more streams of well-formed frames, each a random mix of one to four of the id edits
    on a random base: the fixed streams above cover each edit once, these cover how they meet.
    Drawn from a fixed seed, so the same count gives the same streams."""
    rng = random.Random(1234)
    streams = []
    for n in range(count):
        base = rng.choice(sorted(BASES))
        edits = rng.sample(ID_EDITS, rng.randint(1, 4))
        streams.append((f"r{n + 1:02d}-mix", base, 1000 + n, edits))
    return streams


def main():
    args = sys.argv[1:]
    composed = 0
    if len(args) == 4 and args[0] == "--composed" and args[1].isdigit():
        composed, args = int(args[1]), args[2:]
    if len(args) != 2:
        sys.exit(f"usage: {sys.argv[0]} [--composed N] VELK_CLI OUTDIR")
    cli, out_dir = args
    os.makedirs(out_dir, exist_ok=True)
    bases = {}
    for base, options in BASES.items():
        path = os.path.join(out_dir, f"base-{base}.cap")
        subprocess.run(
            [cli, "simulate", "--out", path, "--truth", path + ".truth.json", *options.split()],
            check=True,
            stdout=subprocess.DEVNULL,
        )
        bases[base] = path
    lines = []
    for name, base, seed, edits in STREAMS + composed_streams(composed):
        stream = Stream(read_timed(bases[base]), seed)
        for edit in edits:
            edit(stream)
        write_outputs(stream, out_dir, name)
        if any(e in BYTE_EDITS for e in edits):
            kind = "bytes"
        elif any(e in FORM_EDITS for e in edits):
            kind = "forms"
        else:
            kind = "ids"
        what = ", ".join(e.__name__.replace("_", "-") for e in edits)
        lines.append(f"{name}\t{kind}\t{base}: {what}\n")
    with open(os.path.join(out_dir, "streams.tsv"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
