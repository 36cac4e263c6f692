#!/usr/bin/env python3
"""Compares a replayed measurement table (CSV) with the simulator's ground truth (JSON).

For one scene it reports:
  * anchors: surveyed position error against the truth's normalised positions, RMS and worst,
    in the truth's frame and in its mirror image (y negated); the survey sees only distances,
    so either may be the one it found, and the better one is taken as the survey's frame;
  * raw tag positions (xu, yu): the share of slot rows (periods 0, 1, 7, 8 of every tag in
    every cycle after positioning started) that got one, their RMS and 95th-percentile error
    against the truth at that cycle and period;
  * smoothed tag positions (x, y): the same errors over every period row that has x;
  * headroom, when the replay's wall time is given: stream time / processing time (and the
    same over CPU time, which a machine shared with other jobs does not inflate).

All lengths are millimetres, in the survey's frame (the truth mirrored when the mirror fits).

    accuracy.py SCENE.csv SCENE.json [--wall-s SECONDS] [--cpu-s SECONDS] [--label NAME] [--json]
    accuracy.py --table RESULTS.jsonl

With --json the scene's figures are printed as one JSON line; --table reads such lines and
prints one table with a mean per group of scenes. Python 3 standard library only.
"""

import argparse
import csv
import json
import math
import re
import sys
from collections import defaultdict

SLOT_PERIODS = (0, 1, 7, 8)  # ranging slots 0..3 are the distances at these periods' starts
CYCLE_ID_MODULUS = 65536  # the wire's cycle id wraps from 65535 to 0
PARAM_LINE = re.compile(r"DID:(\S+) X : (-?\d+) Y : (-?\d+)")


def percentile(values, share):
    """Linear interpolation between closest ranks (share in 0..1); None for no values."""
    if not values:
        return None
    ordered = sorted(values)
    position = share * (len(ordered) - 1)
    low = math.floor(position)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (position - low)


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else None


def load_truth(path):
    with open(path, encoding="utf-8") as handle:
        truth = json.load(handle)
    if truth.get("format") != "velk-sim-truth":
        raise SystemExit(f"{path}: not a truth file (format {truth.get('format')!r})")
    return truth


def parse_int(text):
    return int(text) if text not in ("", None) else None


def load_table(path):
    """Returns (anchor positions from the parameter lines, tag period rows in file order)."""
    anchors = {}
    rows = []
    with open(path, newline="", encoding="utf-8") as handle:
        reader = csv.DictReader(handle)
        names = set(reader.fieldnames or [])
        # The export names columns by the row map's keys; accept the SQL names as well.
        cycle_key = "cycleId" if "cycleId" in names else "cycle_id"
        period_key = "periodId" if "periodId" in names else "period_id"
        missing = {cycle_key, period_key, "did", "xu", "yu", "x", "y", "params"} - names
        if missing:
            raise SystemExit(f"{path}: columns missing: {sorted(missing)}")
        for record in reader:
            match = PARAM_LINE.match(record["params"] or "")
            if match:
                anchors[match.group(1)] = (float(match.group(2)), float(match.group(3)))
            period = parse_int(record[period_key])
            if period is None:
                continue  # anchor-to-anchor rows have no period
            rows.append(
                {
                    "cycle": int(record[cycle_key]),
                    "period": period,
                    "did": record["did"],
                    "xu": parse_int(record["xu"]),
                    "yu": parse_int(record["yu"]),
                    "x": parse_int(record["x"]),
                    "y": parse_int(record["y"]),
                }
            )
    return anchors, rows


def unwrap_cycles(rows, start_cycle_id):
    """Gives every row the truth's cycle index.

    Rows are stored cycle by cycle, so in file order the wire id only drops when it wraps;
    a drop of more than half the id range is taken as a wrap.
    """
    offset = 0
    previous = None
    for row in rows:
        cycle = row["cycle"]
        if previous is not None and previous - cycle > CYCLE_ID_MODULUS // 2:
            offset += CYCLE_ID_MODULUS
        previous = cycle
        row["index"] = cycle + offset - start_cycle_id


def anchor_errors(surveyed, truth_anchors, mirror):
    errors = []
    for anchor in truth_anchors:
        if anchor["id"] not in surveyed:
            continue
        tx = anchor["normalised"]["x"]
        ty = -anchor["normalised"]["y"] if mirror else anchor["normalised"]["y"]
        sx, sy = surveyed[anchor["id"]]
        errors.append(math.hypot(sx - tx, sy - ty))
    return errors


def evaluate(csv_path, truth_path, wall_s=None, label=None, cpu_s=None):
    truth = load_truth(truth_path)
    anchors, rows = load_table(csv_path)
    cycles = truth["cycles"]
    tag_ids = [tag["id"] for tag in truth["tags"]]
    result = {
        "label": label or csv_path,
        "anchors": len(truth["anchors"]),
        "tags": len(tag_ids),
        "cycles": len(cycles),
        "seed": truth["seed"],
        "noiseMm": truth["realism"]["noiseMm"],
        "nlosRate": truth["realism"]["nlosRate"],
    }

    # Anchors, in the truth's frame and in its mirror image.
    result["anchorsSurveyed"] = sum(1 for a in truth["anchors"] if a["id"] in anchors)
    frames = {}
    for name, mirror in (("normal", False), ("mirrored", True)):
        errors = anchor_errors(anchors, truth["anchors"], mirror)
        frames[name] = {"rms": rms(errors), "worst": max(errors) if errors else None}
    result["anchorFrames"] = frames
    mirrored = frames["mirrored"]["rms"] is not None and (
        frames["mirrored"]["rms"] < frames["normal"]["rms"]
    )
    result["frame"] = "mirrored" if mirrored else "normal"
    sign_y = -1.0 if mirrored else 1.0

    # Tag rows by (tag, cycle index, period); unknown devices and cycles are counted.
    unwrap_cycles(rows, truth["startCycleId"])
    by_key = {}
    mismatched_ids = 0
    foreign_rows = 0
    for row in rows:
        index = row["index"]
        if row["did"] not in tag_ids or not 0 <= index < len(cycles):
            foreign_rows += 1
            continue
        if cycles[index]["cycleId"] != row["cycle"]:
            mismatched_ids += 1
            continue
        by_key[(row["did"], index, row["period"])] = row
    result["foreignRows"] = foreign_rows
    result["cycleIdMismatches"] = mismatched_ids

    positioned = [key[1] for key, row in by_key.items() if row["xu"] is not None]
    last_index = max((key[1] for key in by_key), default=-1)
    if not positioned:
        result.update(firstPositionedCycle=None, slotRows=0, rawCoverage=0.0)
        result.update(raw=None, smoothed=None)
    else:
        first = min(positioned)
        result["firstPositionedCycle"] = first
        result["firstPositionedS"] = cycles[first]["periodUs"][0] / 1e6
        truth_at = {}
        for index in range(first, last_index + 1):
            for tag in cycles[index]["tags"]:
                truth_at[(tag["id"], index)] = tag["normalised"]

        def error_of(did, index, period, x, y):
            where = truth_at[(did, index)]
            return math.hypot(x - where["x"][period], y - sign_y * where["y"][period])

        slot_rows = 0
        rows_missing = 0
        raw_errors = []
        smooth_errors = []
        smoothed_rows = 0
        for did in tag_ids:
            for index in range(first, last_index + 1):
                for period in range(16):
                    row = by_key.get((did, index, period))
                    if period in SLOT_PERIODS:
                        slot_rows += 1
                        if row is None:
                            rows_missing += 1
                        elif row["xu"] is not None and row["yu"] is not None:
                            raw_errors.append(error_of(did, index, period, row["xu"], row["yu"]))
                    if row is not None and row["x"] is not None and row["y"] is not None:
                        smoothed_rows += 1
                        smooth_errors.append(error_of(did, index, period, row["x"], row["y"]))
        result["slotRows"] = slot_rows
        result["slotRowsMissingFromTable"] = rows_missing
        result["rawCoverage"] = len(raw_errors) / slot_rows if slot_rows else 0.0
        period_rows = 16 * len(tag_ids) * (last_index + 1 - first)
        result["smoothedCoverage"] = smoothed_rows / period_rows if period_rows else 0.0
        result["raw"] = summary(raw_errors)
        result["smoothed"] = summary(smooth_errors)

    stream_s = len(cycles) * truth["cycleUs"] / 1e6
    result["streamS"] = stream_s
    if wall_s:
        result["wallS"] = wall_s
        result["headroom"] = stream_s / wall_s
    if cpu_s:
        result["cpuS"] = cpu_s
        result["cpuHeadroom"] = stream_s / cpu_s
    return result


def summary(errors):
    if not errors:
        return None
    return {
        "n": len(errors),
        "rms": rms(errors),
        "p95": percentile(errors, 0.95),
        "max": max(errors),
    }


def fmt(value, digits=0):
    if value is None:
        return "-"
    return f"{value:.{digits}f}"


def print_scene(r, out=sys.stdout):
    print(f"scene {r['label']}: {r['anchors']} anchors, {r['tags']} tags, "
          f"{r['cycles']} cycles, seed {r['seed']}, noise {r['noiseMm']} mm, "
          f"NLOS rate {r['nlosRate']}", file=out)
    print(f"  anchors surveyed: {r['anchorsSurveyed']} of {r['anchors']}", file=out)
    for name in ("normal", "mirrored"):
        f = r["anchorFrames"][name]
        mark = "  <- fits" if r["frame"] == name else ""
        print(f"  anchor error, {name:8} frame: RMS {fmt(f['rms'], 1)} mm, "
              f"worst {fmt(f['worst'], 1)} mm{mark}", file=out)
    if r.get("firstPositionedCycle") is None:
        print("  no tag row got a raw position", file=out)
    else:
        print(f"  positioning from cycle index {r['firstPositionedCycle']} "
              f"(t = {r['firstPositionedS']:.2f} s)", file=out)
        print(f"  slot rows with a raw position: {100 * r['rawCoverage']:.1f} % of "
              f"{r['slotRows']} ({r['slotRowsMissingFromTable']} slot rows absent from the "
              f"table)", file=out)
        for name in ("raw", "smoothed"):
            s = r[name]
            if s is None:
                print(f"  {name}: none", file=out)
            else:
                print(f"  {name:8} error: RMS {s['rms']:.1f} mm, 95th pct {s['p95']:.1f} mm, "
                      f"max {s['max']:.0f} mm over {s['n']} rows", file=out)
        print(f"  period rows with a smoothed position: {100 * r['smoothedCoverage']:.1f} %",
              file=out)
    if r.get("foreignRows") or r.get("cycleIdMismatches"):
        print(f"  rows not matched to the truth: {r['foreignRows']} unknown tag or cycle, "
              f"{r['cycleIdMismatches']} cycle id mismatches", file=out)
    if "headroom" in r:
        print(f"  headroom: {r['streamS']:.1f} s of stream in {r['wallS']:.1f} s = "
              f"{r['headroom']:.2f}x real time", file=out)
    if "cpuHeadroom" in r:
        print(f"  CPU time: {r['cpuS']:.1f} s, stream time / CPU time = "
              f"{r['cpuHeadroom']:.2f}", file=out)


TABLE_COLUMNS = [
    # (heading, width, value of a result)
    ("scene", 22, lambda r: r["label"]),
    ("anc", 3, lambda r: r["anchors"]),
    ("tag", 3, lambda r: r["tags"]),
    ("nlos", 4, lambda r: f"{r['nlosRate']:.2f}"),
    ("frame", 5, lambda r: "mirr" if r["frame"] == "mirrored" else "norm"),
    ("ancRMS", 6, lambda r: fmt(r["anchorFrames"][r["frame"]]["rms"])),
    ("ancMax", 6, lambda r: fmt(r["anchorFrames"][r["frame"]]["worst"])),
    ("otherRMS", 8, lambda r: fmt(r["anchorFrames"][
        "normal" if r["frame"] == "mirrored" else "mirrored"]["rms"])),
    ("rawCov%", 7, lambda r: fmt(100 * r["rawCoverage"], 1)),
    ("rawRMS", 6, lambda r: fmt(r["raw"] and r["raw"]["rms"])),
    ("rawP95", 6, lambda r: fmt(r["raw"] and r["raw"]["p95"])),
    ("smRMS", 6, lambda r: fmt(r["smoothed"] and r["smoothed"]["rms"])),
    ("smP95", 6, lambda r: fmt(r["smoothed"] and r["smoothed"]["p95"])),
    ("smCov%", 6, lambda r: fmt(100 * r.get("smoothedCoverage", 0.0), 1)),
    ("sm/raw", 6, lambda r: fmt(r["smoothed"]["rms"] / r["raw"]["rms"], 2)
     if r["raw"] and r["smoothed"] else "-"),
    ("wall_s", 6, lambda r: fmt(r.get("wallS"), 1)),
    ("headroom", 8, lambda r: fmt(r.get("headroom"), 2)),
    ("cpu_s", 6, lambda r: fmt(r.get("cpuS"), 1)),
    ("cpuHdrm", 7, lambda r: fmt(r.get("cpuHeadroom"), 2)),
]


def print_table(results, out=sys.stdout):
    def line(cells):
        return "  ".join(str(c).rjust(w) if i else str(c).ljust(w)
                         for i, ((_, w, _), c) in enumerate(zip(TABLE_COLUMNS, cells)))

    print(line([h for h, _, _ in TABLE_COLUMNS]), file=out)
    groups = defaultdict(list)
    for r in results:
        groups[(r["anchors"], r["tags"], r["nlosRate"])].append(r)
        print(line([value(r) for _, _, value in TABLE_COLUMNS]), file=out)
    print(file=out)
    print("means per group (anchor figures in each scene's fitting frame):", file=out)
    heads = ["group", "n", "ancRMS", "ancMax", "rawCov%", "rawRMS", "rawP95", "smRMS", "smP95",
             "sm/raw", "headroom", "cpuHdrm"]
    print("  ".join(h.rjust(8) if i else h.ljust(16) for i, h in enumerate(heads)), file=out)
    for (anchors, tags, nlos), members in groups.items():
        def mean(get):
            values = [v for v in (get(r) for r in members) if v is not None]
            return sum(values) / len(values) if values else None

        raw_rms = mean(lambda r: r["raw"] and r["raw"]["rms"])
        sm_rms = mean(lambda r: r["smoothed"] and r["smoothed"]["rms"])
        cells = [
            f"{anchors}a{tags}t nlos {nlos:.2f}",
            len(members),
            fmt(mean(lambda r: r["anchorFrames"][r["frame"]]["rms"])),
            fmt(mean(lambda r: r["anchorFrames"][r["frame"]]["worst"])),
            fmt(mean(lambda r: 100 * r["rawCoverage"]), 1),
            fmt(raw_rms),
            fmt(mean(lambda r: r["raw"] and r["raw"]["p95"])),
            fmt(sm_rms),
            fmt(mean(lambda r: r["smoothed"] and r["smoothed"]["p95"])),
            fmt(sm_rms / raw_rms, 2) if raw_rms and sm_rms else "-",
            fmt(mean(lambda r: r.get("headroom")), 2),
            fmt(mean(lambda r: r.get("cpuHeadroom")), 2),
        ]
        print("  ".join(str(c).rjust(8) if i else str(c).ljust(16)
                        for i, c in enumerate(cells)), file=out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("csv", nargs="?", help="the replay's CSV")
    parser.add_argument("truth", nargs="?", help="the simulator's truth JSON")
    parser.add_argument("--wall-s", type=float, help="the replay's wall time, for the headroom")
    parser.add_argument("--cpu-s", type=float, help="the replay's CPU time (user + system)")
    parser.add_argument("--label", help="scene name for the report")
    parser.add_argument("--json", action="store_true", help="print one JSON line")
    parser.add_argument("--table", metavar="RESULTS", help="print a table of JSON lines")
    args = parser.parse_args(argv)
    if args.table:
        with open(args.table, encoding="utf-8") as handle:
            results = [json.loads(line) for line in handle if line.strip()]
        print_table(results)
        return 0
    if not args.csv or not args.truth:
        parser.error("give a CSV and a truth file, or --table")
    result = evaluate(args.csv, args.truth, args.wall_s, args.label, args.cpu_s)
    if args.json:
        print(json.dumps(result))
    else:
        print_scene(result)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
