# make_network.py: the channel network of a watershed from its filled ground.
#
# Arguments: mask, filled elevation (both in the map layout pluvo reads), the
# outlet row and column (from 1 at the north-west corner), the stream threshold
# (km2 of contributing area), the channel input file and the grid-stream file
# it writes. Options set the minimum bed slope, the hydraulic-geometry rule of
# the sections and the channels' Manning n (python3 make_network.py -h).
#
# Water moves across the four faces of a cell, as overland flow and the
# grid-stream file assume: each cell drains to one neighbour across a face,
# the lowest one (found by a flood from the outlet edge cells, lowest first,
# so that flats drain towards where the flood entered them). A stream cell is
# one whose contributing area reaches the threshold; a link runs from a head
# or a junction down to the cell before the next junction; each stream cell is
# one node. Beds are carved from the heads down: a cell's bed lies the bank-full
# depth below the lower of its ground and the bed above it less the minimum
# slope times the cell size, so every bed falls downstream. An outlet that
# is not a stream cell on the mask's edge draining out of the watershed is
# refused: nothing is written and the status is 1.
import argparse, heapq, os, sys

# Bank-full width and depth (m) from contributing area A (km2): width = a A^b,
# depth = c A^d. Defaults: the nationwide regressions of Bieger, Rathjens, Allen
# and Arnold (2015), "Development and evaluation of bankfull hydraulic geometry
# relationships for the physiographic regions of the United States", Journal
# of the American Water Resources Association 51(3). Give a regional rule
# where one exists.
WIDTH_A, WIDTH_B = 2.70, 0.352
DEPTH_C, DEPTH_D = 0.30, 0.213


def fail(text):
    sys.stderr.write("make_network: %s\n" % text)
    sys.exit(1)


def read_map(path):
    """Edges (north, south, east, west), rows, columns and values of a map;
    a value that is not a finite number is refused naming the file and line."""
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))
    try:
        edges = [float(h.split()[1]) for h in lines[:4]]
        rows, cols = int(lines[4].split()[1]), int(lines[5].split()[1])
    except (IndexError, ValueError):
        fail("%s is not a map in the layout pluvo reads (six header lines, then the values)" % path)
    values = []
    for number, line in enumerate(lines[6:], start=7):
        for word in line.split():
            try:
                v = float(word)
            except ValueError:
                v = float("nan")
            if v != v or v in (float("inf"), float("-inf")):
                fail("%s, line %d: the value \"%s\" is not a finite number" % (path, number, word))
            values.append(v)
    if len(values) != rows * cols:
        fail("%s holds %d values, not %d x %d" % (path, len(values), rows, cols))
    return edges, rows, cols, values


def arguments():
    p = argparse.ArgumentParser(description="channel input and grid-stream files from a filled DEM")
    p.add_argument("mask")
    p.add_argument("elevation")
    p.add_argument("row", type=int)
    p.add_argument("column", type=int)
    p.add_argument("threshold", type=float, help="contributing area of a stream, km2")
    p.add_argument("channel_file")
    p.add_argument("stream_file")
    p.add_argument("--min-slope", type=float, default=0.001,
                   help="smallest bed slope along a stream, m/m (default 0.001)")
    p.add_argument("--width", type=float, nargs=2, default=[WIDTH_A, WIDTH_B], metavar=("A", "B"),
                   help="bank-full width = A x area^B, m (default %g %g)" % (WIDTH_A, WIDTH_B))
    p.add_argument("--depth", type=float, nargs=2, default=[DEPTH_C, DEPTH_D], metavar=("C", "D"),
                   help="bank-full depth = C x area^D, m (default %g %g)" % (DEPTH_C, DEPTH_D))
    p.add_argument("--side-slope", type=float, default=1.0,
                   help="bank slope, horizontal per vertical (default 1)")
    p.add_argument("--manning", type=float, default=0.035, help="Manning n of the channels (default 0.035)")
    a = p.parse_args()
    for name, v in (("threshold", a.threshold), ("--min-slope", a.min_slope), ("--manning", a.manning),
                    ("--width A", a.width[0]), ("--depth C", a.depth[0])):
        if not (v > 0.0 and v < float("inf")):
            fail("%s must be a positive number, not %g" % (name, v))
    if not (0.0 <= a.side_slope < float("inf")):
        fail("--side-slope must be 0 or more, not %g" % a.side_slope)
    for name, v in (("--width B", a.width[1]), ("--depth D", a.depth[1])):
        if not (-float("inf") < v < float("inf")):
            fail("%s must be a number, not %g" % (name, v))
    ins = {os.path.realpath(a.mask), os.path.realpath(a.elevation)}
    for out in (a.channel_file, a.stream_file):
        if os.path.realpath(out) in ins:
            fail("the output %s is one of the input maps" % out)
    if os.path.realpath(a.channel_file) == os.path.realpath(a.stream_file):
        fail("the channel file and the grid-stream file are both %s" % a.channel_file)
    return a


def neighbours(k, rows, cols):
    r, c = divmod(k, cols)
    if r > 0: yield k - cols
    if r < rows - 1: yield k + cols
    if c > 0: yield k - 1
    if c < cols - 1: yield k + 1


def main():
    a = arguments()
    _, rows, cols, mask = read_map(a.mask)
    edges, erows, ecols, ground = read_map(a.elevation)
    if (erows, ecols) != (rows, cols):
        fail("the mask %s and the elevation map %s differ in size" % (a.mask, a.elevation))
    north, south, east, west = edges
    size = (north - south) / rows
    if not size > 0.0 or abs((east - west) / cols - size) > 0.01 * size:
        fail("%s does not give square cells (%g x %g m)" % (a.elevation, (east - west) / cols, size))
    n = rows * cols
    inside = [m != 0 for m in mask]
    for k in range(n):
        if inside[k] and ground[k] == -9999.0:
            fail("%s: the ground at row %d, column %d of the watershed is -9999 (no data)"
                 % (a.elevation, k // cols + 1, k % cols + 1))
    row, col = a.row, a.column
    if not (1 <= row <= rows and 1 <= col <= cols) or not inside[(row - 1) * cols + col - 1]:
        fail("the outlet (row %d, column %d) is not a cell of the mask %s" % (row, col, a.mask))
    outlet = (row - 1) * cols + col - 1

    def on_edge(k):
        r, c = divmod(k, cols)
        return r in (0, rows - 1) or c in (0, cols - 1) or any(not inside[m] for m in neighbours(k, rows, cols))

    # Flood from the edge cells that have no lower neighbour (where water can
    # leave): every other cell drains to the neighbour that reached it first,
    # its lowest one; cells of one level drain in the order the flood met them.
    down = [-1] * n
    reached = [False] * n
    order = []
    queue = []
    seq = 0
    for k in range(n):
        if inside[k] and on_edge(k) and all(ground[m] >= ground[k] for m in neighbours(k, rows, cols) if inside[m]):
            reached[k] = True
            queue.append((ground[k], seq, k))
            seq += 1
    heapq.heapify(queue)
    while queue:
        level, _, k = heapq.heappop(queue)
        order.append(k)
        for m in neighbours(k, rows, cols):
            if inside[m] and not reached[m]:
                reached[m] = True
                down[m] = k
                heapq.heappush(queue, (max(ground[m], level), seq, m))
                seq += 1
    cell_km2 = size * size / 1e6
    area = [cell_km2 if inside[k] else 0.0 for k in range(n)]
    for k in reversed(order):          # each cell after every cell it drains
        if down[k] >= 0:
            area[down[k]] += area[k]
    if down[outlet] >= 0:
        r, c = divmod(down[outlet], cols)
        fail("the outlet (row %d, column %d) is not on the stream network: its water drains on to row %d, "
             "column %d (lower ground on its faces)" % (row, col, r + 1, c + 1))
    if area[outlet] < a.threshold:
        fail("the outlet (row %d, column %d) is not on the stream network: %.3f km2 drain to it, less than "
             "the threshold of %g km2" % (row, col, area[outlet], a.threshold))

    # The stream cells draining to the outlet, and the links between junctions.
    root = list(range(n))
    for k in order:                    # each cell after the cell it drains to
        if down[k] >= 0:
            root[k] = root[down[k]]
    stream = [False] * n
    elsewhere = 0
    for k in order:
        if area[k] >= a.threshold:
            if root[k] == outlet:
                stream[k] = True
            else:
                elsewhere += 1
    ups = {}
    for k in order:
        if stream[k] and down[k] >= 0:
            ups.setdefault(down[k], []).append(k)
    links = []          # cells of each link, upstream first; numbered later
    link_of = {}
    stack = [outlet]    # starts of links, found from the outlet up
    while stack:
        start = stack.pop()
        cells = [start]
        while len(ups.get(cells[-1], [])) == 1:
            cells.append(ups[cells[-1]][0])
        cells.reverse()
        index = len(links)
        links.append(cells)
        for k in cells:
            link_of[k] = index
        stack.extend(ups.get(cells[0], []))
    # Numbers: every link after the links above it, the outlet link last.
    number = [0] * len(links)
    done = 0
    walk = [(0, False)]
    while walk:
        i, expanded = walk.pop()
        if expanded:
            done += 1
            number[i] = done
            continue
        walk.append((i, True))
        for u in ups.get(links[i][0], []):
            walk.append((link_of[u], False))
    by_number = sorted(range(len(links)), key=lambda i: number[i])

    # Sections from the area at each link's foot; beds carved downstream.
    geometry = {}
    for i in range(len(links)):
        A = area[links[i][-1]]
        width = a.width[0] * A ** a.width[1]
        depth = a.depth[0] * A ** a.depth[1]
        bottom = max(width - 2.0 * a.side_slope * depth, 0.1 * width)
        geometry[i] = (bottom, depth)
    drop = a.min_slope * size        # m per cell
    top = {}                         # carved channel top (bed + bank-full depth) per stream cell
    for i in by_number:
        for j, k in enumerate(links[i]):
            above = [top[u] - drop for u in ups.get(k, [])]
            top[k] = min([ground[k]] + above)
    bed = {k: top[k] - geometry[link_of[k]][1] for k in top}
    # Points at the cells' faces: node k of a link is the mean of points k and
    # k + 1. A face's point lies half the minimum drop above the bed of the
    # cell below it (the outlet's last face half a drop below the outlet's bed,
    # a head's first face mirrors its second about the head's bed), so that a
    # node lies no higher than its cell's bed and nodes fall by at least the
    # minimum drop, across junctions too.
    points = {}
    for i in by_number:
        cells = links[i]
        last = cells[-1]
        faces = [bed[k] + 0.5 * drop for k in cells[1:]]
        faces.append(bed[down[last]] + 0.5 * drop if down[last] >= 0 else bed[last] - 0.5 * drop)
        first = bed[cells[0]] + 0.5 * drop if ups.get(cells[0]) else 2.0 * bed[cells[0]] - faces[0]
        points[i] = [first] + faces

    # Everything checked: write the two files.
    maxnodes = max(len(c) for c in links)
    lines = ["PLUVO_CHAN", "ALPHA 1.0", "BETA 1.0", "THETA 1.0", "LINKS %d" % len(links),
             "MAXNODES %d" % maxnodes]
    for i in by_number:
        up = [number[link_of[u]] for u in ups.get(links[i][0], [])]
        dn = number[link_of[down[links[i][-1]]]] if down[links[i][-1]] >= 0 else 0
        lines.append("CONNECT %d %d %d%s" % (number[i], dn, len(up), "".join(" %d" % u for u in sorted(up))))
    for i in by_number:
        bottom, depth = geometry[i]
        lines += ["LINK %d" % number[i], "DX %.6f" % size, "NODES %d" % (len(links[i]) + 1), "TRAPEZOID",
                  "MANNINGS_N %g" % a.manning]
        for j, z in enumerate(points[i]):
            lines += ["NODE %d" % (j + 1), "ELEV %.4f" % z]
            if j == 0:
                lines += ["XSEC", "BOTTOM_WIDTH %.3f" % bottom, "SIDE_SLOPE %g" % a.side_slope,
                          "BANKFULL_DEPTH %.3f" % depth]
    stream_cells = [k for i in by_number for k in links[i]]
    gst = ["GRIDSTREAMFILE", "STREAMCELLS %d" % len(stream_cells)]
    gst += ["NUMNODES 1"] * len(stream_cells)
    for i in by_number:
        for j, k in enumerate(links[i]):
            r, c = divmod(k, cols)
            gst += ["CELLIJ %d %d" % (r + 1, c + 1), "LINKNODE %d %d 1.0" % (number[i], j + 1)]
    for path, text in ((a.channel_file, lines), (a.stream_file, gst)):
        with open(path, "w") as f:
            f.write("\n".join(text) + "\n")

    sections = sorted((geometry[i][0], geometry[i][1], number[i]) for i in range(len(links)))
    print("make_network: %d links, %d stream cells, %.3f km of channel (threshold %g km2, outlet row %d, "
          "column %d draining %.3f km2)" % (len(links), len(stream_cells), len(stream_cells) * size / 1000.0,
                                            a.threshold, row, col, area[outlet]))
    for word, (b, d, l) in (("smallest", sections[0]), ("largest", sections[-1])):
        print("make_network: %s section: link %d, bottom %.3f m, bank-full depth %.3f m, side slope %g"
              % (word, l, b, d, a.side_slope))
    if elsewhere:
        print("make_network: %d cells over the threshold drain out of the watershed elsewhere and are left out"
              % elsewhere)


if __name__ == "__main__":
    main()
