#!/usr/bin/env python3
"""Draw a run's outlet hydrograph with its rain, and a depth map, as PNG files.

Usage:
    plot_run.py PROJECT [--hydrograph FILE] [--summary FILE] [--map FILE]
                [--out FOLDER] [--prefix TEXT]

PROJECT is the run's project file. From it the helper takes the outlet
hydrograph (OUTLET_HYDRO, in OUTPUT_FOLDER when the project gives one), the run
summary (SUMMARY: the start of the run, the outlet peak and its time as the run
reports them), the rain (uniform rain: RAIN_INTENSITY for RAIN_DURATION minutes;
a precipitation file: the mean of its gages' RATES, GAGES or ACCUM lines over
each period between two lines of an event) and the depth maps (DEPTH with
MAP_TYPE 0: the folder of depth.NNNN.asc grids; the last one is drawn unless
--map names another). A single-event run is drawn over the minutes since its
start, a long-term run over its dates. It writes PREFIXhydrograph.png and
PREFIXdepth_map.png into --out (default: the hydrograph's folder) and prints a
line for each: its path, then what it shows (the peak, the rain drawn in mm,
the map's simulated time).

Needs Python 3 with matplotlib (on Debian: apt-get install python3-matplotlib,
then run it with /usr/bin/python3). Exit status 1, with a message, when a file
it needs is missing or unreadable.
"""
import argparse
import datetime
import glob
import os
import re
import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402

CFS_PER_CMS = 35.314667  # ft3 per m3, as the program converts with QOUT_CFS
JULIAN_UNIX_EPOCH = 2440587.5  # Julian date of 1970-01-01 00:00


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


def from_julian(jd):
    """A Julian date (the day turning at noon) as a calendar time."""
    return datetime.datetime(1970, 1, 1) + datetime.timedelta(days=jd - JULIAN_UNIX_EPOCH)


def from_decimal_year(value):
    """A long-term run's decimal year, year + (day of year x 1440 + hour x 60 +
    minute) / minutes of the year with the day of year counted from 1, as a
    calendar time."""
    year = int(value)
    minutes = (value - year) * (527040.0 if year % 4 == 0 else 525600.0)
    return datetime.datetime(year, 1, 1) + datetime.timedelta(minutes=minutes - 1440.0)


def read_hydrograph(path):
    """Time (minutes, a decimal year or a Julian date) and discharge columns."""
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


def read_summary(path):
    """The start of the run and the largest event peak (m3/s, calendar time) of the summary."""
    try:
        with open(path, encoding="latin-1") as f:
            text = f.read()
    except OSError as e:
        fail("cannot read the summary %s: %s" % (path, e.strerror))
    start = None
    m = re.search(r"Simulated period: (\d+)/(\d+)/(\d+) (\d+):(\d+)", text)
    if m is None:
        m = re.search(r"Event began on (\d+)/(\d+)/(\d+) at (\d+):(\d+)", text)
    if m is not None:
        mo, d, y, h, mi = (int(g) for g in m.groups())
        start = datetime.datetime(y, mo, d, h, mi)
    peak, when = 0.0, None
    # Each event's report: the Julian date of its peak (when it has one), then its peak.
    for m in re.finditer(r"(?:peak occurred on strict Julian date:\s*([0-9.eE+-]+)\s*\n.*\n)?"
                         r"Event peak discharge \(cubic meters per second\):\s*([0-9.eE+-]+)", text):
        value = float(m.group(2))
        if m.group(1) is not None and value > peak:
            peak, when = value, from_julian(float(m.group(1)))
    if start is None:
        fail("the summary %s gives no start of the run (is the run finished?)" % path)
    return start, peak, when


def gage_rain(path):
    """Periods (start, end, mm/h) of the mean of the gages, from the data lines of
    each event of a precipitation file: a RATES line's rate holds until the next
    line of its event; GAGES gives the depth fallen since the line before, ACCUM
    the depth accumulated. The last line of an event ends it."""
    periods = []
    events = []
    with open(path, encoding="latin-1") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            word = words[0].upper()
            if word == "EVENT":
                events.append([])
            elif word in ("RATES", "GAGES", "ACCUM") and len(words) >= 7 and events:
                y, mo, d, h, mi = (int(float(w)) for w in words[1:6])
                values = [max(float(w), 0.0) for w in words[6:]]
                events[-1].append((word, datetime.datetime(y, mo, d, h, mi), sum(values) / len(values)))
            elif word == "RADAR":
                sys.stderr.write("plot_run.py: radar rain is not drawn\n")
                return []
    for lines in events:
        for k in range(len(lines) - 1):
            kind, at, value = lines[k]
            end, next_value = lines[k + 1][1], lines[k + 1][2]
            hours = (end - at).total_seconds() / 3600.0
            if hours <= 0.0:
                continue
            if kind == "RATES":
                rate = value
            elif kind == "GAGES":
                rate = next_value / hours
            else:
                rate = max(next_value - value, 0.0) / hours
            periods.append((at, end, rate))
    return periods


def rain_periods(cards, folder, start):
    """(start, end, mm/h) of every period of rain, calendar times; [] for none."""
    if "RAIN_INTENSITY" in cards and "PRECIP_UNIF" in cards:
        rate = float(cards["RAIN_INTENSITY"][0])
        minutes = float(cards.get("RAIN_DURATION", ["0"])[0])
        return [(start, start + datetime.timedelta(minutes=minutes), rate)]
    if "PRECIP_FILE" in cards:
        path = os.path.join(folder, cards["PRECIP_FILE"][0])
        try:
            return gage_rain(path)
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


def map_minutes(cards, path):
    """Minutes since the start of the map file depth.NNNN.asc: map 1 after the
    first time step, map k at the step nearest to dt + (k - 1) x MAP_FREQ
    minutes, the last one no later than the end of the run."""
    m = re.search(r"\.(\d+)\.asc$", path)
    if m is None or "TIMESTEP" not in cards:
        return None
    dt = float(cards["TIMESTEP"][0])  # s
    every = float(cards.get("MAP_FREQ", ["360"])[0]) * 60.0  # s
    seconds = dt + (int(m.group(1)) - 1) * every
    seconds = round(seconds / dt) * dt
    if "TOT_TIME" in cards:
        seconds = min(seconds, float(cards["TOT_TIME"][0]) * 60.0)
    return seconds / 60.0


def plot_hydrograph(x, q, rain, peak, unit, out, title, long_term):
    fig, ax = plt.subplots(figsize=(8, 4.2), dpi=80)
    lines = ax.plot(x, q, color="tab:blue", linewidth=1.2, label="outlet discharge")
    ax.set_xlabel("date" if long_term else "time since the start (min)")
    ax.set_ylabel("discharge (%s)" % unit)
    ax.set_ylim(0.0, max(max(q), peak[1]) * 1.6 or 1e-6)
    ax.set_xlim(x[0], x[-1])
    if peak[0] is not None:
        lines += ax.plot([peak[0]], [peak[1]], "o", color="tab:red", markersize=5,
                         label="peak of the summary")
    if rain:
        # Rain hangs from the top on its own axis, as hydrologists draw it.
        rax = ax.twinx()
        xs, ys = [], []
        for begin, end, rate in rain:
            xs += [begin, begin, end, end]
            ys += [0.0, rate, rate, 0.0]
        fill = rax.fill_between(xs, ys, color="tab:gray", alpha=0.5, linewidth=0.8, label="rain")
        lines.append(fill)
        top = max(ys) if max(ys) > 0 else 1.0
        rax.set_ylim(top * 2.5, 0.0)
        rax.set_ylabel("rain (mm/h)")
    if long_term:
        fig.autofmt_xdate()
    ax.legend(lines, [h.get_label() for h in lines], loc="center right", fontsize=9)
    ax.set_title(title, fontsize=10)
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
    ax.set_title(title, fontsize=10)
    fig.tight_layout()
    fig.savefig(out)
    plt.close(fig)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("project", help="the run's project file")
    parser.add_argument("--hydrograph", help="outlet hydrograph (default: OUTLET_HYDRO)")
    parser.add_argument("--summary", help="run summary (default: SUMMARY)")
    parser.add_argument("--map", help="depth map to draw (default: the last DEPTH map)")
    parser.add_argument("--out", help="folder of the PNG files (default: the hydrograph's)")
    parser.add_argument("--prefix", default="", help="text that leads the PNG files' names")
    args = parser.parse_args()

    folder = os.path.dirname(os.path.abspath(args.project))
    cards = read_cards(args.project)
    outputs = os.path.join(folder, cards["OUTPUT_FOLDER"][0]) if "OUTPUT_FOLDER" in cards else folder

    hydrograph = args.hydrograph
    if hydrograph is None:
        if "OUTLET_HYDRO" not in cards:
            fail("the project has no OUTLET_HYDRO card; give --hydrograph")
        hydrograph = os.path.join(outputs, cards["OUTLET_HYDRO"][0])
    summary = args.summary
    if summary is None:
        if "SUMMARY" not in cards:
            fail("the project has no SUMMARY card; give --summary")
        summary = os.path.join(outputs, cards["SUMMARY"][0])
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
    long_term = "LONG_TERM" in cards
    strict = "STRICT_JULIAN_DATE" in cards
    cfs = "QOUT_CFS" in cards
    unit = "ft$^3$/s" if cfs else "m$^3$/s"

    t, q = read_hydrograph(hydrograph)
    start, peak, peak_time = read_summary(summary)
    if cfs:
        peak *= CFS_PER_CMS
    rain = rain_periods(cards, folder, start)
    rain_mm = sum(rate * (end - begin).total_seconds() / 3600.0 for begin, end, rate in rain)

    # Every time on the hydrograph's axis: dates in a long-term run, else minutes since the start.
    if long_term:
        x = [from_julian(v) if strict else from_decimal_year(v) for v in t]

        def place(at):
            return at
    else:
        def place(at):
            return (at - start).total_seconds() / 60.0

        x = [place(from_julian(v)) for v in t] if strict else t
    rain = [(place(b), place(e), r) for b, e, r in rain]
    peak_at = place(peak_time) if peak_time is not None else None
    if peak_time is None:
        when = "no peak"
    elif long_term:
        when = peak_time.strftime("%Y-%m-%d %H:%M:%S")
    else:
        when = "%.2f min" % peak_at
    title = "%s: outlet peak %.4f %s at %s" % (name, peak, unit, when)
    path = os.path.join(out, args.prefix + "hydrograph.png")
    plot_hydrograph(x, q, rain, (peak_at, peak), unit, path, title, long_term)
    print("%s: outlet peak %.4f %s at %s; rain %.2f mm" % (path, peak, unit.replace("$", ""), when,
                                                           rain_mm))
    if depth_map is not None:
        header, rows = read_grid(depth_map)
        path = os.path.join(out, args.prefix + "depth_map.png")
        minutes = map_minutes(cards, depth_map)
        at = ("after %.2f min" % minutes) if minutes is not None else "(time not known)"
        if minutes is not None and long_term:
            at = (start + datetime.timedelta(minutes=minutes)).strftime("on %Y-%m-%d %H:%M")
        plot_depth_map(header, rows, path, "%s: water depth %s" % (name, at))
        print("%s: water depth %s (%s)" % (path, at, os.path.basename(depth_map)))


if __name__ == "__main__":
    main()
