#!/usr/bin/env python3
"""Draw a run's outlet hydrograph with its rain, and a depth map, as PNG files.

Usage:
    plot_run.py PROJECT [--hydrograph FILE] [--map FILE] [--out FOLDER]

PROJECT is the run's project file. From it the helper takes the outlet
hydrograph (OUTLET_HYDRO, in OUTPUT_FOLDER when the project gives one), the rain
(uniform rain: RAIN_INTENSITY for RAIN_DURATION minutes; a precipitation file:
the mean of its gages' RATES lines, mm/h) and the depth maps (DEPTH with
MAP_TYPE 0: the folder of depth.NNNN.asc grids; the last one is drawn unless
--map names another). It writes hydrograph.png and depth_map.png into --out
(default: the hydrograph's folder) and prints their paths.

Needs Python 3 with matplotlib (on Debian: apt-get install python3-matplotlib,
then run it with /usr/bin/python3). Exit status 1, with a message, when a file
it needs is missing or unreadable.
"""
import argparse
import datetime
import glob
import os
import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402


def fail(message):
    sys.stderr.write("plot_run.py: " + message + "\n")
    sys.exit(1)


def read_cards(project):
    """Card keyword (upper case) -> list of its argument words; the first card wins."""
    cards = {}
    try:
        with open(project, encoding="latin-1") as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail("cannot read the project %s: %s" % (project, e.strerror))
    for line in lines[1:]:
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        cards.setdefault(words[0].upper(), words[1:])
    return cards


def read_hydrograph(path):
    """Time (minutes, or a long-term run's decimal year) and discharge (m3/s) columns."""
    t, q = [], []
    try:
        with open(path) as f:
            for n, line in enumerate(f, 1):
                words = line.split()
                if not words:
                    continue
                try:
                    t.append(float(words[0]))
                    q.append(float(words[1]))
                except (ValueError, IndexError):
                    fail("%s, line %d: a hydrograph row is a time and a discharge" % (path, n))
    except OSError as e:
        fail("cannot read the hydrograph %s: %s" % (path, e.strerror))
    if not t:
        fail("the hydrograph %s holds no rows" % path)
    return t, q


def gage_rain(path, start):
    """Step series (minutes since `start`, mm/h) of the mean of the gages' RATES lines."""
    steps = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            words = line.split()
            if len(words) < 7 or words[0].upper() != "RATES":
                continue
            y, mo, d, h, mi = (int(float(w)) for w in words[1:6])
            rates = [float(w) for w in words[6:]]
            at = datetime.datetime(y, mo, d, h, mi)
            steps.append(((at - start).total_seconds() / 60.0, sum(rates) / len(rates)))
    return steps


def rain_steps(cards, folder):
    """(minutes since the start, intensity mm/h) where the intensity changes; [] for none."""
    if "RAIN_INTENSITY" in cards and "PRECIP_UNIF" in cards:
        rate = float(cards["RAIN_INTENSITY"][0])
        minutes = float(cards.get("RAIN_DURATION", ["0"])[0])
        return [(0.0, rate), (minutes, 0.0)]
    if "PRECIP_FILE" in cards:
        date = [int(w) for w in cards.get("START_DATE", ["2000", "1", "1"])]
        time = [int(w) for w in cards.get("START_TIME", ["0", "0"])]
        start = datetime.datetime(date[0], date[1], date[2], time[0], time[1])
        path = os.path.join(folder, cards["PRECIP_FILE"][0])
        try:
            return gage_rain(path, start)
        except (OSError, ValueError):
            fail("cannot read the rates of the precipitation file %s" % path)
    return []


def read_grid(path):
    """An ESRI ASCII grid (the per-time maps): rows of values, no-data as None."""
    header = {}
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail("cannot read the map %s: %s" % (path, e.strerror))
    k = 0
    while k < len(lines) and lines[k].split() and lines[k].split()[0][0].isalpha():
        word, value = lines[k].split()[:2]
        header[word.lower()] = float(value)
        k += 1
    if "ncols" not in header or "nrows" not in header or "cellsize" not in header:
        fail("%s is not an ESRI ASCII grid (ncols, nrows, ..., cellsize)" % path)
    nodata = header.get("nodata_value")
    rows = []
    for line in lines[k:]:
        if line.split():
            rows.append([None if nodata is not None and float(v) == nodata else float(v)
                         for v in line.split()])
    if len(rows) != int(header["nrows"]):
        fail("%s holds %d rows, its header says %d" % (path, len(rows), int(header["nrows"])))
    return header, rows


def plot_hydrograph(t, q, rain, out, title):
    fig, ax = plt.subplots(figsize=(7, 4), dpi=80)
    long_term = t[0] > 1000.0
    ax.plot(t, q, color="tab:blue", label="outlet discharge")
    ax.set_xlabel("decimal year" if long_term else "time since the start (min)")
    ax.set_ylabel("discharge (m$^3$/s)")
    ax.set_ylim(0.0, max(max(q) * 1.6, 1e-6))
    ax.set_xlim(t[0], t[-1])
    if rain and not long_term:
        # Rain hangs from the top on its own axis, as hydrologists draw it.
        rax = ax.twinx()
        xs, ys = [], []
        for k, (start, rate) in enumerate(rain):
            end = rain[k + 1][0] if k + 1 < len(rain) else t[-1]
            xs += [start, end]
            ys += [rate, rate]
        rax.fill_between(xs, ys, step=None, color="tab:gray", alpha=0.5, label="rain")
        top = max(ys) if max(ys) > 0 else 1.0
        rax.set_ylim(top * 2.5, 0.0)
        rax.set_ylabel("rain (mm/h)")
    ax.set_title(title)
    ax.grid(alpha=0.3)
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)


def plot_depth_map(header, rows, out, title):
    values = [[float("nan") if v is None else v for v in row] for row in rows]
    size = header["cellsize"]
    # The lower-left corner, given as such or as the centre of that cell.
    west = header["xllcorner"] if "xllcorner" in header else header.get("xllcenter", 0.0) - size / 2
    south = header["yllcorner"] if "yllcorner" in header else header.get("yllcenter", 0.0) - size / 2
    extent = [west, west + size * len(rows[0]), south, south + size * len(rows)]
    fig, ax = plt.subplots(figsize=(5, 6), dpi=80)
    image = ax.imshow(values, extent=extent, cmap="Blues", interpolation="nearest")
    fig.colorbar(image, ax=ax, label="water depth (m)")
    ax.set_xlabel("x (m)")
    ax.set_ylabel("y (m)")
    ax.set_title(title)
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("project", help="the run's project file")
    parser.add_argument("--hydrograph", help="outlet hydrograph (default: OUTLET_HYDRO)")
    parser.add_argument("--map", help="depth map to draw (default: the last DEPTH map)")
    parser.add_argument("--out", help="folder of the PNG files (default: the hydrograph's)")
    args = parser.parse_args()

    folder = os.path.dirname(os.path.abspath(args.project))
    cards = read_cards(args.project)
    outputs = os.path.join(folder, cards["OUTPUT_FOLDER"][0]) if "OUTPUT_FOLDER" in cards else folder

    hydrograph = args.hydrograph
    if hydrograph is None:
        if "OUTLET_HYDRO" not in cards:
            fail("the project has no OUTLET_HYDRO card; give --hydrograph")
        hydrograph = os.path.join(outputs, cards["OUTLET_HYDRO"][0])
    depth_map = args.map
    if depth_map is None and "DEPTH" in cards:
        if cards.get("MAP_TYPE", ["0"])[0] != "0":
            fail("the DEPTH maps are a dataset (MAP_TYPE not 0); give --map with an ASCII grid")
        found = sorted(glob.glob(os.path.join(outputs, cards["DEPTH"][0], "depth.*.asc")))
        if not found:
            fail("no depth maps in %s" % os.path.join(outputs, cards["DEPTH"][0]))
        depth_map = found[-1]

    out = args.out or os.path.dirname(os.path.abspath(hydrograph))
    os.makedirs(out, exist_ok=True)
    name = os.path.basename(args.project)

    t, q = read_hydrograph(hydrograph)
    peak = max(range(len(q)), key=lambda k: q[k])
    when = ("%.4f" % t[peak]) if t[0] > 1000.0 else ("%.2f min" % t[peak])
    title = "%s: outlet peak %.3f m$^3$/s at %s" % (name, q[peak], when)
    path = os.path.join(out, "hydrograph.png")
    plot_hydrograph(t, q, rain_steps(cards, folder), path, title)
    print(path)
    if depth_map is not None:
        header, rows = read_grid(depth_map)
        path = os.path.join(out, "depth_map.png")
        plot_depth_map(header, rows, path, "%s: water depth, %s" % (name, os.path.basename(depth_map)))
        print(path)


if __name__ == "__main__":
    main()
