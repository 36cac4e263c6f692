#!/usr/bin/env python3
"""The accuracy a scene allows: what the best a positioning could do with its ranges.

For every slot of every tag (the distances at periods 0, 1, 7 and 8 of a cycle) the ranges the
table holds are solved by weighted least squares with everything a positioning cannot know
given: the true anchor positions in the room, every device's true height, and the ranges that
read long by more than four standard deviations left out (reflections, blockage). Such a fix
meets the Cramér-Rao bound of the slot. Its errors against the truth give the raw limit; a
constant-velocity Kalman filter with a fixed-lag smoother over those fixes (the same motion
model, acceleration noise and lag as the robust mode's track) gives the smoothed limit, at every
period of every cycle that has a fix.

    accuracy_limit.py SCENE.csv SCENE.json [--lag-ms 320] [--json]

Lengths in mm, in the room's frame (the truth's "placed" positions). Standard library only.
"""

import argparse
import csv
import json
import math
import sys

SLOT_PERIODS = (0, 1, 7, 8)
MM_PER_UNIT = 4.617
CYCLE_MS = 80.0
PERIOD_MS = 5.0
ACCELERATION_NOISE = 1e-4  # (mm/ms^2)^2 per ms, as the robust mode's track


def load_ranges(path, anchor_ids):
    """{(tag, cycle id, slot): [(anchor, range mm)]} from the tag rows' anchor columns."""
    ranges = {}
    order = []
    with open(path, newline="", encoding="utf-8") as handle:
        for record in csv.DictReader(handle):
            if not record["periodId"] or record["did"] in anchor_ids:
                continue
            anchor = record["dida2a"]
            if anchor not in anchor_ids:
                continue
            cycle = int(record["cycleId"])
            for slot in range(4):
                value = record[f"tof{slot + 1}"]
                if value:
                    key = (record["did"], cycle, slot)
                    if key not in ranges:
                        ranges[key] = []
                        order.append(key)
                    ranges[key].append((anchor, int(value) * MM_PER_UNIT))
    return ranges, order


def solve(start, observations):
    """Gauss-Newton over (x, y) from `start`; observations are (ax, ay, dz, range, sigma)."""
    x, y = start
    info = None
    for _ in range(8):
        a11 = a12 = a22 = g1 = g2 = 0.0
        for ax, ay, dz, r, sigma in observations:
            dx, dy = x - ax, y - ay
            d = math.sqrt(dx * dx + dy * dy + dz * dz)
            if d < 1e-6:
                continue
            ux, uy = dx / d, dy / d
            w = 1.0 / (sigma * sigma)
            res = r - d
            a11 += w * ux * ux
            a12 += w * ux * uy
            a22 += w * uy * uy
            g1 += w * ux * res
            g2 += w * uy * res
        det = a11 * a22 - a12 * a12
        if det <= 0:
            return None
        sx = (a22 * g1 - a12 * g2) / det
        sy = (a11 * g2 - a12 * g1) / det
        x, y = x + sx, y + sy
        info = (a11, a12, a22, det)
        if sx * sx + sy * sy < 0.01:
            break
    a11, a12, a22, det = info
    return x, y, math.sqrt((a22 + a11) / det / 2.0)  # the per-axis spread


def fixed_lag(epochs, lag_ms):
    """Per axis, a constant-velocity filter with a fixed-lag smoother: for every epoch
    (t, z, sigma) the smoothed (position, velocity) with `lag_ms` of epochs after it."""
    q = ACCELERATION_NOISE
    n = len(epochs)
    filt = []
    pred = []
    state = None
    for i, (t, z, sigma) in enumerate(epochs):
        r = sigma * sigma
        if state is None:
            state = ([z, 0.0], [[r, 0.0], [0.0, 1.0]])
            pred.append(state)
            filt.append(state)
            continue
        dt = t - epochs[i - 1][0]
        (p, v), P = filt[-1]
        xp = [p + v * dt, v]
        P00 = P[0][0] + dt * (P[0][1] + P[1][0]) + dt * dt * P[1][1] + q * dt ** 3 / 3
        P01 = P[0][1] + dt * P[1][1] + q * dt * dt / 2
        P11 = P[1][1] + q * dt
        Pp = [[P00, P01], [P01, P11]]
        pred.append((xp, Pp))
        s = P00 + r
        k0, k1 = P00 / s, P01 / s
        innovation = z - xp[0]
        xf = [xp[0] + k0 * innovation, xp[1] + k1 * innovation]
        Pf = [[(1 - k0) * P00, (1 - k0) * P01], [P01 - k1 * P00, P11 - k1 * P01]]
        filt.append((xf, Pf))
    out = []
    j = 0
    for i in range(n):
        while j + 1 < n and epochs[j + 1][0] <= epochs[i][0] + lag_ms:
            j += 1
        xs, Ps = filt[j]
        for k in range(j - 1, i - 1, -1):
            (xk, Pk), (xpn, Ppn) = filt[k], pred[k + 1]
            dt = epochs[k + 1][0] - epochs[k][0]
            # The smoother's gain C = Pk F^T Ppn^-1, F = [[1, dt], [0, 1]].
            pf = [[Pk[0][0] + Pk[0][1] * dt, Pk[0][1]], [Pk[1][0] + Pk[1][1] * dt, Pk[1][1]]]
            det = Ppn[0][0] * Ppn[1][1] - Ppn[0][1] * Ppn[1][0]
            inv = [[Ppn[1][1] / det, -Ppn[0][1] / det], [-Ppn[1][0] / det, Ppn[0][0] / det]]
            c = [[pf[a][0] * inv[0][b] + pf[a][1] * inv[1][b] for b in range(2)] for a in range(2)]
            d0, d1 = xs[0] - xpn[0], xs[1] - xpn[1]
            xs = [xk[0] + c[0][0] * d0 + c[0][1] * d1, xk[1] + c[1][0] * d0 + c[1][1] * d1]
            # The smoothed covariance is not needed for the estimate itself.
        out.append(xs)
    return out


def rms(values):
    return math.sqrt(sum(v * v for v in values) / len(values)) if values else None


def evaluate(csv_path, truth_path, lag_ms=320.0):
    with open(truth_path, encoding="utf-8") as handle:
        truth = json.load(handle)
    realism = truth["realism"]
    noise = realism["noiseMm"]
    growth = realism.get("noisePerMetreMm", 0.0)
    anchors = {a["id"]: a["placed"] for a in truth["anchors"]}
    heights = {t["id"]: t["heightMm"] for t in truth["tags"]}
    ranges, order = load_ranges(csv_path, anchors)
    start = truth["startCycleId"]
    cycles = truth["cycles"]
    cycle_of_id = {}
    for c in cycles:
        cycle_of_id.setdefault(c["cycleId"], c)  # short scenes never wrap
    where = {}
    for c in cycles:
        for t in c["tags"]:
            where[(t["id"], c["cycleId"])] = t["placed"]

    raw_errors = []
    tracks = {}
    for key in order:
        tag, cycle, slot = key
        placed = where.get((tag, cycle))
        if placed is None:
            continue
        period = SLOT_PERIODS[slot]
        tx, ty = placed["x"][period], placed["y"][period]
        observations = []
        for anchor, r in ranges[key]:
            a = anchors[anchor]
            dz = a["z"] - heights[tag]
            true_distance = math.sqrt((tx - a["x"]) ** 2 + (ty - a["y"]) ** 2 + dz * dz)
            sigma = noise + growth * true_distance / 1000.0
            if r - true_distance > 4.0 * max(sigma, 1.0):
                continue  # a long path: the limit knows which ranges those are
            observations.append((a["x"], a["y"], dz, r, max(sigma, 1.0)))
        if len(observations) < 3:
            continue
        fix = solve((tx, ty), observations)
        if fix is None:
            continue
        x, y, spread = fix
        raw_errors.append(math.hypot(x - tx, y - ty))
        index = cycle_of_id[cycle]["index"]
        tracks.setdefault(tag, []).append((index * CYCLE_MS + period * PERIOD_MS, x, y, spread))

    smooth_errors = []
    for tag, epochs in tracks.items():
        sx = fixed_lag([(t, x, s) for t, x, _, s in epochs], lag_ms)
        sy = fixed_lag([(t, y, s) for t, _, y, s in epochs], lag_ms)
        # Every period of a cycle from the smoothed epoch at or before it, moved on at its
        # velocity, as the robust mode's track writes its cycles.
        k = 0
        first = int(epochs[0][0] // CYCLE_MS)
        last = int(epochs[-1][0] // CYCLE_MS)
        for index in range(first, last + 1):
            placed = cycles[index]["tags"]
            placed = next(p["placed"] for p in placed if p["id"] == tag)
            for period in range(16):
                t = index * CYCLE_MS + period * PERIOD_MS
                while k + 1 < len(epochs) and epochs[k + 1][0] <= t:
                    k += 1
                if epochs[k][0] > t:
                    continue
                dt = t - epochs[k][0]
                x = sx[k][0] + sx[k][1] * dt
                y = sy[k][0] + sy[k][1] * dt
                smooth_errors.append(math.hypot(x - placed["x"][period], y - placed["y"][period]))
    return {"rawRms": rms(raw_errors), "smoothedRms": rms(smooth_errors), "fixes": len(raw_errors)}


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("csv")
    parser.add_argument("truth")
    parser.add_argument("--lag-ms", type=float, default=320.0)
    parser.add_argument("--json", action="store_true")
    args = parser.parse_args(argv)
    result = evaluate(args.csv, args.truth, args.lag_ms)
    if args.json:
        print(json.dumps(result))
    else:
        print(f"limit: raw RMS {result['rawRms']:.1f} mm, smoothed RMS "
              f"{result['smoothedRms']:.1f} mm over {result['fixes']} slot fixes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
