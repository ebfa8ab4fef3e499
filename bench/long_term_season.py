#!/usr/bin/env python3
# A channelled long-term season on a real DEM, for checking that a long-term
# run's discharge does not depend on its model step (bench/README: see
# docs/limits.md, "Long-term steps").
#
#   python3 long_term_season.py DEM_FOLDER WORK CELLS TIMESTEP [THREADS]
#
# DEM_FOLDER holds bt4.msk and bt4_filled.ele (the real 30 m catchment of
# docs/performance.md, gunzipped). The script cuts from it the sub-catchment
# upslope of the main-stem cell that drains about CELLS cells (four-face
# steepest descent on the filled ground), crops it to its box, makes its
# channel network with docs/gis/make_network.py (streams from 0.5 km2) and
# writes into WORK a 30-day long-term project at TIMESTEP s: June records
# with a daily cycle, Green-Ampt soils with redistribution (Ks 0.3 cm/h),
# Penman-Monteith, and four storms (one by night, starts off the hour):
#   day 4 14:37, 25 mm/h for 40 min then 6 mm/h for 80 min
#   day 11 02:13, 12 mm/h for 3 h (night)
#   day 18 16:52, 45 mm/h for 25 min
#   day 25 09:05, 8 mm/h for 2 h then 20 mm/h for 30 min
# The summary (season.sum) ends with the "Long-term volumes" line; compare its
# discharge between runs at different steps.
import os, subprocess, sys

GIS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "docs", "gis")


def read_map(path):
    with open(path) as f:
        lines = f.read().split("\n")
    head = [l.split() for l in lines[:6]]
    rows, cols = int(head[4][1]), int(head[5][1])
    values = []
    for line in lines[6:]:
        values.extend(float(w) for w in line.split())
    assert len(values) == rows * cols, path
    return [float(h[1]) for h in head[:4]], rows, cols, values


def write_map(path, edges, rows, cols, value, fmt="%.4f"):
    with open(path, "w") as f:
        f.write("north: %.4f\nsouth: %.4f\neast: %.4f\nwest: %.4f\nrows: %d\ncols: %d\n" %
                (edges[0], edges[1], edges[2], edges[3], rows, cols))
        for r in range(rows):
            f.write(" ".join(fmt % value(r, c) for c in range(cols)) + "\n")


def sub_catchment(folder, target):
    edges, rows, cols, mask = read_map(os.path.join(folder, "bt4.msk"))
    _, _, _, ground = read_map(os.path.join(folder, "bt4_filled.ele"))
    inside = [m != 0 for m in mask]
    down = [-1] * (rows * cols)
    for k in range(rows * cols):
        if not inside[k]:
            continue
        r, c = divmod(k, cols)
        best, low = -1, ground[k]
        for rr, cc in ((r - 1, c), (r + 1, c), (r, c - 1), (r, c + 1)):
            if 0 <= rr < rows and 0 <= cc < cols and inside[rr * cols + cc] and ground[rr * cols + cc] < low:
                best, low = rr * cols + cc, ground[rr * cols + cc]
        down[k] = best
    order = sorted((k for k in range(rows * cols) if inside[k]), key=lambda k: -ground[k])
    area = [1 if inside[k] else 0 for k in range(rows * cols)]
    for k in order:
        if down[k] >= 0:
            area[down[k]] += area[k]
    # The main-stem cell nearest the target: the one of largest area not above it.
    outlet = max((k for k in order if area[k] <= target), key=lambda k: area[k])
    up = {}
    for k in order:
        if down[k] >= 0:
            up.setdefault(down[k], []).append(k)
    cells, stack = set(), [outlet]
    while stack:
        k = stack.pop()
        cells.add(k)
        stack.extend(up.get(k, []))
    rs = [k // cols for k in cells]
    cs = [k % cols for k in cells]
    r0, r1, c0, c1 = max(min(rs) - 1, 0), min(max(rs) + 1, rows - 1), max(min(cs) - 1, 0), min(max(cs) + 1, cols - 1)
    size = (edges[0] - edges[1]) / rows
    box = [edges[0] - r0 * size, edges[0] - (r1 + 1) * size, edges[3] + (c1 + 1) * size, edges[3] + c0 * size]
    return (box, r1 - r0 + 1, c1 - c0 + 1, size,
            lambda r, c: 1 if (r + r0) * cols + c + c0 in cells else 0,
            lambda r, c: ground[(r + r0) * cols + c + c0],
            (outlet // cols - r0 + 1, outlet % cols - c0 + 1), len(cells))


def records(days):
    import math
    out = []
    for h in range(days * 24):
        hour, day = h % 24, 1 + h // 24
        t = 72 - 13 * math.cos(2 * math.pi * (hour - 5) / 24)   # F
        sun = 850 * math.sin(math.pi * (hour - 6) / 12) if 6 <= hour <= 18 else 0.0
        rh = 45 + round(25 * math.cos(2 * math.pi * (hour - 5) / 24))
        out.append("2021 6 %d %d 29.80 %d 30 %d %d %.1f %.1f" % (day, hour, rh, 3 + h * 7 % 5, round(t), 0.6 * sun, sun))
    return "\n".join(out) + "\n"


STORMS = [  # day, hour, minute, [(minutes, mm/h), ...]
    (4, 14, 37, [(40, 25.0), (80, 6.0)]),
    (11, 2, 13, [(180, 12.0)]),
    (18, 16, 52, [(25, 45.0)]),
    (25, 9, 5, [(120, 8.0), (30, 20.0)]),
]


def rain(x, y):
    out = []
    for n, (day, hour, minute, parts) in enumerate(STORMS, 1):
        out.append("EVENT storm%d\nNRGAG 1\nNRPDS %d\nCOORD %.1f %.1f" % (n, len(parts) + 1, x, y))
        t = hour * 60 + minute
        for minutes, mm_h in parts:
            out.append("RATES 2021 6 %d %d %d %.2f" % (day, t // 60, t % 60, mm_h))
            t += minutes
        out.append("RATES 2021 6 %d %d %d 0.0" % (day, t // 60, t % 60))
    return "\n".join(out) + "\n"


def main():
    folder, work, target, step = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
    threads = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    os.makedirs(work, exist_ok=True)
    box, rows, cols, size, inside, ground, (orow, ocol), count = sub_catchment(folder, target)
    write_map(os.path.join(work, "mask.asc"), box, rows, cols, inside, "%d")
    write_map(os.path.join(work, "elev.asc"), box, rows, cols, ground)
    subprocess.run([sys.executable, os.path.join(GIS, "make_network.py"), "mask.asc", "elev.asc", str(orow), str(ocol),
                    "0.5", "season.chn", "season.gst"], cwd=work, check=True, stdout=subprocess.DEVNULL)
    for name, value in (("ks.asc", 0.3), ("hc.asc", 15.0), ("por.asc", 0.45), ("moist.asc", 0.18),
                        ("pi.asc", 0.35), ("rs.asc", 0.05), ("alb.asc", 0.2), ("vh.asc", 0.3),
                        ("tc.asc", 0.5), ("can.asc", 60.0), ("wp.asc", 0.08)):
        write_map(os.path.join(work, name), box, rows, cols, lambda r, c, v=value: v, "%.3f")
    with open(os.path.join(work, "hmet.kev"), "w") as f:
        f.write(records(30))
    with open(os.path.join(work, "rain.gag"), "w") as f:
        f.write(rain(box[3] + cols * size / 2, box[1] + rows * size / 2))
    cards = [
        "WATERSHED_MASK mask.asc", "ELEVATION elev.asc", "GRIDSIZE %g" % size, "ROWS %d" % rows, "COLS %d" % cols,
        "TOT_TIME %d" % (30 * 1440), "TIMESTEP %g" % step, "OUTROW %d" % orow, "OUTCOL %d" % ocol, "OUTSLOPE 0.01",
        "HYD_FREQ 60", "MAP_FREQ %d" % (30 * 1440), "SUMMARY season.sum", "OUTLET_HYDRO season.otl",
        "MANNING_N 0.05", "PRECIP_FILE rain.gag", "LONG_TERM", "HMET_KEV hmet.kev", "LATITUDE 34.3",
        "LONGITUDE 118.2", "GMT -8", "ET_CALC_PENMAN", "ALBEDO alb.asc", "VHEIGHT vh.asc", "TCOEFF tc.asc",
        "CANOPY can.asc", "WILTING_POINT wp.asc", "CHAN_EXPLIC", "CHANNEL_INPUT season.chn",
        "STREAM_CELL season.gst", "CONDUCTIVITY ks.asc", "CAPILLARY hc.asc", "POROSITY por.asc",
        "MOISTURE moist.asc", "PORE_INDEX pi.asc", "RESIDUAL_SAT rs.asc", "INF_REDIST", "SOIL_MOIST_DEPTH 0.8",
        "SUPER_QUIET"]
    if threads > 0:
        cards.append("NUM_THREADS %d" % threads)
    with open(os.path.join(work, "season.prj"), "w") as f:
        f.write("PLUVOPROJECT\n" + "\n".join(cards) + "\n")
    print("%d cells (%.1f km2), %d x %d, outlet row %d column %d, TIMESTEP %g s" %
          (count, count * size * size / 1e6, rows, cols, orow, ocol, step))


if __name__ == "__main__":
    main()
