# gis_maps.py: the map reading and file writing the scripts of this folder share.
#
# A map is read in the layout pluvo reads (six header lines: north, south,
# east, west, rows, cols; then the rows of values). Anything else stops the
# script with status 1 and a message naming the file and the line: a name that
# is no regular file (a folder, a pipe, which would hold the script for ever,
# a device), a byte that is no text, a header that is not the layout's, a value
# that is not a finite number, a count of values that is not rows x cols.
# Outputs are written beside their place under a hidden name and then renamed
# into it, all of them or none: a script never leaves one new file beside an
# old one that does not match it.
import os, shutil, stat, sys, tempfile


def fail(tool, text):
    sys.stderr.write("%s: %s\n" % (tool, text))
    sys.exit(1)


def _regular_input(tool, path):
    try:
        info = os.stat(path)
    except OSError as e:
        fail(tool, "cannot read %s: %s" % (path, e.strerror))
    if stat.S_ISDIR(info.st_mode):
        fail(tool, "%s is a folder, not a map" % path)
    if not stat.S_ISREG(info.st_mode):
        fail(tool, "%s is not a regular file (a pipe, a device or a socket)" % path)


def read_map(tool, path):
    """Edges (north, south, east, west, m), rows, columns and values of the map."""
    _regular_input(tool, path)
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        fail(tool, "cannot read %s: %s" % (path, e.strerror))
    lines = data.split(b"\n")
    for number, raw in enumerate(lines, start=1):
        for byte in raw:
            if byte >= 0x80 or (byte < 0x20 and byte not in (0x09, 0x0d)):
                fail(tool, "%s, line %d: the byte 0x%02x is no text; a map is a text file" % (path, number, byte))
    lines = [raw.decode("ascii") for raw in lines]
    if len(lines) < 6:
        fail(tool, "%s is not a map in the layout pluvo reads (six header lines, then the values)" % path)
    edges = []
    for number, line in enumerate(lines[:4], start=1):
        words = line.split()
        try:
            v = float(words[1])
        except (IndexError, ValueError):
            fail(tool, "%s, line %d: the header line \"%s\" does not give an edge (north, south, east, west: "
                 "a word and a number)" % (path, number, line.strip()))
        if v != v or v in (float("inf"), float("-inf")):
            fail(tool, "%s, line %d: the edge \"%s\" is not a finite number" % (path, number, words[1]))
        edges.append(v)
    counts = []
    for number, line in enumerate(lines[4:6], start=5):
        words = line.split()
        try:
            v = int(words[1])
        except (IndexError, ValueError):
            fail(tool, "%s, line %d: the header line \"%s\" does not give the number of %s (a word and a whole "
                 "number)" % (path, number, line.strip(), "rows" if number == 5 else "columns"))
        if v < 1:
            fail(tool, "%s, line %d: the number of %s is %d, not at least 1" % (path, number,
                                                                               "rows" if number == 5 else "columns", v))
        counts.append(v)
    rows, cols = counts
    values = []
    for number, line in enumerate(lines[6:], start=7):
        for word in line.split():
            try:
                v = float(word)
            except ValueError:
                v = float("nan")
            if v != v or v in (float("inf"), float("-inf")):
                fail(tool, "%s, line %d: the value \"%s\" is not a finite number" % (path, number, word))
            values.append(v)
    if len(values) != rows * cols:
        fail(tool, "%s holds %d values, not %d x %d" % (path, len(values), rows, cols))
    north, south, east, west = edges
    if not (north > south and east > west):
        fail(tool, "%s: the north edge must lie north of the south edge and the east edge east of the west edge"
             % path)
    return edges, rows, cols, values


def same_grid(tool, mask_path, mask_map, other_path, other_map):
    """Stops unless the two maps (as read_map gives them) lie on one grid:
    the same rows, columns and edges (to a hundredth of a cell), hence the same
    cell size."""
    (me, mr, mc, _), (oe, orows, ocols, _) = mask_map, other_map
    if (mr, mc) != (orows, ocols):
        fail(tool, "the mask %s (%d x %d) and the map %s (%d x %d) differ in size"
             % (mask_path, mr, mc, other_path, orows, ocols))
    size = [(me[0] - me[1]) / mr, (me[2] - me[3]) / mc]
    other = [(oe[0] - oe[1]) / orows, (oe[2] - oe[3]) / ocols]
    if any(abs(a - b) > 0.01 * a for a, b in zip(size, other)):
        fail(tool, "the cells of the mask %s (%g x %g m) and of the map %s (%g x %g m) differ in size"
             % (mask_path, size[1], size[0], other_path, other[1], other[0]))
    if any(abs(a - b) > 0.01 * min(size) for a, b in zip(me, oe)):
        fail(tool, "the mask %s and the map %s cover different ground: their edges (north, south, east, west) "
             "are %s and %s" % (mask_path, other_path, " ".join("%g" % v for v in me),
                                " ".join("%g" % v for v in oe)))


def check_outputs(tool, paths, inputs):
    """Stops unless every output can take a file: none is an input, none
    named twice, each place holds nothing or a regular file, in a folder that
    exists."""
    ins = {os.path.realpath(p) for p in inputs}
    seen = set()
    for path in paths:
        real = os.path.realpath(path)
        if real in ins:
            fail(tool, "the output %s is one of the input maps" % path)
        if real in seen:
            fail(tool, "the output %s is named twice" % path)
        seen.add(real)
        if os.path.lexists(path):
            info = os.stat(path) if os.path.exists(path) else os.lstat(path)
            if stat.S_ISDIR(info.st_mode):
                fail(tool, "the output %s is a folder" % path)
            if not stat.S_ISREG(info.st_mode):
                fail(tool, "the output %s is not a regular file (a pipe, a device or a socket)" % path)
        folder = os.path.dirname(path) or "."
        if not os.path.isdir(folder):
            fail(tool, "the folder %s of the output %s does not exist" % (folder, path))


def write_files(tool, texts):
    """Writes each (path, text) of `texts`: every text goes first to a hidden
    file beside its place, then each takes its place; a failure puts back
    what was there, so the outputs are all new or all as they were."""
    written = []   # (path, hidden new file)
    try:
        for path, text in texts:
            folder = os.path.dirname(path) or "."
            fd, hidden = tempfile.mkstemp(dir=folder, prefix="." + os.path.basename(path) + ".")
            written.append((path, hidden))
            with os.fdopen(fd, "w") as f:
                f.write(text)
                f.flush()
                os.fsync(f.fileno())
            if os.path.exists(path):
                os.chmod(hidden, stat.S_IMODE(os.stat(path).st_mode))
            else:
                umask = os.umask(0)
                os.umask(umask)
                os.chmod(hidden, 0o666 & ~umask)
    except OSError as e:
        for _, hidden in written:
            if os.path.exists(hidden):
                os.unlink(hidden)
        fail(tool, "cannot write beside %s: %s; no file was changed" % (path, e.strerror))
    kept = []      # (path, hidden copy of its old file or None)
    try:
        for path, hidden in written:
            old = None
            if os.path.exists(path):
                old = hidden + ".old"
                try:
                    os.link(path, old)
                except OSError:          # a file system without hard links
                    shutil.copy2(path, old)
            kept.append((path, old))
            os.replace(hidden, path)
    except OSError as e:
        for path, old in reversed(kept):
            if old is not None:
                os.replace(old, path)
            elif os.path.exists(path):
                os.unlink(path)
        for _, hidden in written:
            if os.path.exists(hidden):
                os.unlink(hidden)
        fail(tool, "cannot put %s in place: %s; no file was changed" % (path, e.strerror))
    for _, old in kept:
        if old is not None:
            os.unlink(old)
