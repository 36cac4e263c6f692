#!/usr/bin/env python3
"""Replays one case of the conformance corpus at each of its chunk sizes and compares the CSV.

usage: check_case.py VELK_CLI CORPUS_DIR CAPTURE

CAPTURE names the case as cases.json does (frames/f101.cap). The CSV must match the expected one
byte for byte, except that the columns the case lists under "tolerance" may differ by at most the
given amount. A failure names the case, the chunk size, the first differing row and its columns.
"""

import csv
import gzip
import hashlib
import json
import os
import subprocess
import sys
import tempfile

EMPTY_TABLE_LINE = "Data list is empty."


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def split_rows(data):
    """Lines with their CR LF ends kept, so that a wrong line end is a difference too."""
    return data.split(b"\n")


def cells(line):
    """The line's cells as bytes; a quoted cell may hold commas and doubled quotes."""
    text = line.rstrip(b"\r").decode("latin-1")
    return [cell.encode("latin-1") for cell in next(csv.reader([text]), [])]


def within_tolerance(expected_cell, actual_cell, allowed):
    try:
        return abs(int(expected_cell) - int(actual_cell)) <= allowed
    except ValueError:
        return False


def first_difference(expected, actual, tolerance):
    """None when the CSVs match; otherwise a sentence naming the first differing row."""
    expected_rows = split_rows(expected)
    actual_rows = split_rows(actual)
    header = cells(expected_rows[0])
    allowed = {header.index(name.encode()): amount for name, amount in tolerance.items()}
    for index in range(max(len(expected_rows), len(actual_rows))):
        if index >= len(expected_rows):
            return f"row {index}: not expected, velk wrote {actual_rows[index]!r}"
        if index >= len(actual_rows):
            return f"row {index}: missing, expected {expected_rows[index]!r}"
        want, got = expected_rows[index], actual_rows[index]
        if want == got:
            continue
        if want.endswith(b"\r") != got.endswith(b"\r"):
            return f"row {index}: line ends differ"
        want_cells, got_cells = cells(want), cells(got)
        if len(want_cells) != len(got_cells):
            return (f"row {index}: {len(got_cells)} cells, expected {len(want_cells)}: "
                    f"expected {want!r}, velk wrote {got!r}")
        differing = []
        for column, (w, g) in enumerate(zip(want_cells, got_cells)):
            if w == g:
                continue
            if column in allowed and within_tolerance(w, g, allowed[column]):
                continue
            name = header[column].decode() if column < len(header) else str(column)
            differing.append(f"{name}: expected {w.decode()!r}, velk wrote {g.decode()!r}")
        if differing:
            return f"row {index} (line {index + 1}): " + "; ".join(differing)
    return None


def replay(velk_cli, capture, chunk, out_path):
    return subprocess.run(
        [velk_cli, "replay", capture, "--csv", out_path, "--chunk", str(chunk)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)


def main():
    if len(sys.argv) != 4:
        fail(__doc__)
    velk_cli, corpus, capture_name = sys.argv[1:]
    with open(os.path.join(corpus, "cases.json"), encoding="utf-8") as f:
        cases = [c for c in json.load(f)["cases"] if c["capture"] == capture_name]
    if len(cases) != 1:
        fail(f"{capture_name}: no such case in cases.json")
    case = cases[0]
    capture = os.path.join(corpus, case["capture"])
    with open(capture, "rb") as f:
        if hashlib.sha256(f.read()).hexdigest() != case["capture_sha256"]:
            fail(f"{capture_name}: the capture's checksum is not the one cases.json gives")
    expected = None
    if case["expected"] is not None:
        with gzip.open(os.path.join(corpus, case["expected"]), "rb") as f:
            expected = f.read()

    failures = []
    with tempfile.TemporaryDirectory(prefix="velk-conformance-") as scratch:
        for chunk in case["chunks"]:
            out_path = os.path.join(scratch, f"chunk{chunk}.csv")
            result = replay(velk_cli, capture, chunk, out_path)
            where = f"{capture_name} at chunk {chunk}"
            if result.returncode != 0:
                failures.append(f"{where}: exit {result.returncode}: "
                                f"{result.stderr.decode(errors='replace').strip()}")
                continue
            if expected is None:
                if os.path.exists(out_path):
                    failures.append(f"{where}: the table should stay empty, but a CSV was written")
                elif EMPTY_TABLE_LINE not in result.stdout.decode(errors="replace"):
                    failures.append(f"{where}: no {EMPTY_TABLE_LINE!r} line")
                continue
            if not os.path.exists(out_path):
                failures.append(f"{where}: no CSV written, expected {case['rows']} rows")
                continue
            with open(out_path, "rb") as f:
                actual = f.read()
            difference = first_difference(expected, actual, case["tolerance"])
            if difference:
                failures.append(f"{where}: {difference}")
    if failures:
        fail("\n".join(failures))
    print(f"{capture_name}: {len(case['chunks'])} replays match")


if __name__ == "__main__":
    main()
