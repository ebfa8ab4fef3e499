# make_network.py: the channel network of a watershed from its filled ground.
#
# Arguments: mask, filled elevation (both in the map layout pluvo reads, on one
# grid), the outlet row and column (from 1 at the north-west corner), the
# stream threshold (km2 of contributing area), the channel input file and the
# grid-stream file it writes. Options set the minimum bed slope, the
# hydraulic-geometry rule of the sections and the channels' Manning n
# (python3 make_network.py -h). It needs gis_maps.py beside it.
#
# Water moves across the four faces of a cell, as overland flow and the
# grid-stream file assume: each cell drains to one neighbour across a face,
# the one its lowest path to the outlet crosses (a flood from the outlet
# alone, lowest first, so that flats drain towards where the flood entered
# them and a cell in a pit drains over the pit's lowest rim). A stream cell is
# one whose contributing area reaches the threshold; a link runs from a head
# or a junction down to the cell before the next junction; each stream cell is
# one node. Beds are carved from the heads down: a cell's bed lies the bank-full
# depth below the lower of its ground and the bed above it less the minimum
# slope times the cell size, so every bed falls downstream. An outlet that is
# not a stream cell on the mask's edge with no lower ground on its faces is
# refused: nothing is written and the status is 1. The two files are written
# both or neither.
import argparse, heapq, os, sys

from gis_maps import check_outputs, fail as stop, read_map as read_grid, same_grid, write_files

TOOL = "make_network"

# Bank-full width and depth (m) from contributing area A (km2): width = a A^b,
# depth = c A^d. Defaults: the nationwide regressions of Bieger, Rathjens, Allen
# and Arnold (2015), "Development and evaluation of bankfull hydraulic geometry
# relationships for the physiographic regions of the United States", Journal
# of the American Water Resources Association 51(3). Give a regional rule
# where one exists.
WIDTH_A, WIDTH_B = 2.70, 0.352
DEPTH_C, DEPTH_D = 0.30, 0.213

# Share of the watershed's cells above which the stream cells are warned about.
DENSE_SHARE = 0.10


def fail(text):
    stop(TOOL, text)


def read_map(path):
    return read_grid(TOOL, path)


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
    if os.path.realpath(a.channel_file) == os.path.realpath(a.stream_file):
        fail("the channel file and the grid-stream file are both %s" % a.channel_file)
    check_outputs(TOOL, (a.channel_file, a.stream_file), (a.mask, a.elevation))
    return a


def neighbours(k, rows, cols):
    r, c = divmod(k, cols)
    if r > 0: yield k - cols
    if r < rows - 1: yield k + cols
    if c > 0: yield k - 1
    if c < cols - 1: yield k + 1


def main():
    a = arguments()
    mask_map = read_map(a.mask)
    ground_map = read_map(a.elevation)
    same_grid(TOOL, a.mask, mask_map, a.elevation, ground_map)
    _, rows, cols, mask = mask_map
    edges, _, _, ground = ground_map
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

    # The outlet is where the water leaves: no lower ground on its faces, and
    # a face on the mask's edge.
    lower = [m for m in neighbours(outlet, rows, cols) if inside[m] and ground[m] < ground[outlet]]
    if lower:
        r, c = divmod(min(lower, key=lambda m: (ground[m], m)), cols)
        fail("the outlet (row %d, column %d) is not on the stream network: its water drains on to row %d, "
             "column %d (lower ground on its faces)" % (row, col, r + 1, c + 1))
    if not on_edge(outlet):
        fail("the outlet (row %d, column %d) is not on the mask's edge: water leaves the watershed only across "
             "a face on the grid's border or on a cell outside the mask" % (row, col))

    # Flood from the outlet alone: every other cell drains to the neighbour
    # that reached it first, the one on its lowest path to the outlet; cells
    # of one level drain in the order the flood met them. (A flood from every
    # edge cell without lower ground made each such cell an outlet of its own:
    # on ground filled for eight neighbours one 8 m above the outlet took most
    # of the watershed.)
    down = [-1] * n
    reached = [False] * n
    order = []
    reached[outlet] = True
    queue = [(ground[outlet], 0, outlet)]
    seq = 1
    in_pits = 0        # cells whose path to the outlet rises above their ground
    while queue:
        level, _, k = heapq.heappop(queue)
        order.append(k)
        for m in neighbours(k, rows, cols):
            if inside[m] and not reached[m]:
                reached[m] = True
                down[m] = k
                if ground[m] < level:
                    in_pits += 1
                heapq.heappush(queue, (max(ground[m], level), seq, m))
                seq += 1
    apart = sum(1 for k in range(n) if inside[k] and not reached[k])
    cell_km2 = size * size / 1e6
    area = [cell_km2 if inside[k] else 0.0 for k in range(n)]
    for k in reversed(order):          # each cell after every cell it drains
        if down[k] >= 0:
            area[down[k]] += area[k]
    if area[outlet] < a.threshold:
        fail("the outlet (row %d, column %d) is not on the stream network: %.3f km2 drain to it, less than "
             "the threshold of %g km2" % (row, col, area[outlet], a.threshold))

    # The stream cells (each drains to the outlet), and the links between junctions.
    stream = [area[k] >= a.threshold for k in range(n)]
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
    write_files(TOOL, [(a.channel_file, "\n".join(lines) + "\n"), (a.stream_file, "\n".join(gst) + "\n")])

    sections = sorted((geometry[i][0], geometry[i][1], number[i]) for i in range(len(links)))
    print("make_network: %d links, %d stream cells, %.3f km of channel (threshold %g km2, outlet row %d, "
          "column %d draining %.3f km2)" % (len(links), len(stream_cells), len(stream_cells) * size / 1000.0,
                                            a.threshold, row, col, area[outlet]))
    for word, (b, d, l) in (("smallest", sections[0]), ("largest", sections[-1])):
        print("make_network: %s section: link %d, bottom %.3f m, bank-full depth %.3f m, side slope %g"
              % (word, l, b, d, a.side_slope))
    if apart:
        print("make_network: %d cells of the mask have no path across faces to the outlet and are left out"
              % apart)
    # A network denser than a stream in a tenth of the cells costs a run far
    # more than its overland flow (every stream cell is a channel node routed
    # with its own sub-steps): said with what it cost on a real catchment and
    # the threshold that keeps the stream cells to a tenth here.
    cells = sum(1 for k in range(n) if inside[k] and reached[k])
    if len(stream_cells) > DENSE_SHARE * cells:
        areas = sorted((area[k] for k in range(n) if inside[k] and reached[k]), reverse=True)
        # Areas are whole numbers of cells: half a cell above the area at the
        # tenth's rank lies below every larger one.
        keep = areas[int(DENSE_SHARE * cells)] + 0.5 * cell_km2
        sys.stderr.write(
            "make_network: warning: the threshold of %g km2 (%.0f cell%s) makes %d of the %d cells stream cells "
            "(%.1f %%) in %d links. A run routes every stream cell as a channel node with its own sub-steps, "
            "so a network this dense costs far more than the overland flow: on a 30 m DEM of 360,769 cells, "
            "10 simulated minutes took 3 s with a threshold of 1 km2 (2.5 %% stream cells), 21 s with 0.03 km2 "
            "(12.6 %%), 131 s with 0.01 km2 (24.4 %%) and over 900 s with every cell a stream. A threshold "
            "of %.4g km2 keeps the stream cells here to %d %%.\n"
            % (a.threshold, a.threshold / cell_km2, "" if round(a.threshold / cell_km2) == 1 else "s",
               len(stream_cells), cells, 100.0 * len(stream_cells) / cells,
               len(links), keep, round(100 * DENSE_SHARE)))
    if in_pits:
        print("make_network: %d cells lie in pits across faces (their path to the outlet rises above their "
              "ground; fill_pits.py fills them): their water drains over each pit's lowest rim" % in_pits)


if __name__ == "__main__":
    main()
