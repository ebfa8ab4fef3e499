# fill_pits.py: every watershed cell drains to the outlet across its four faces.
# Arguments: mask, elevation, outlet row and column (from 1 at the north-west
# corner), the map it writes. An outlet outside the grid or outside the mask
# writes nothing and exits with status 1.
import heapq, sys

def read_map(path):
    with open(path) as f:
        header = [f.readline() for _ in range(6)]
        values = [float(v) for v in f.read().split()]
    return header, int(header[4].split()[1]), int(header[5].split()[1]), values

if len(sys.argv) != 6:
    sys.exit("usage: fill_pits.py MASK ELEVATION OUTLET_ROW OUTLET_COLUMN FILLED_MAP")
mask_path, elev_path, out_row, out_col, filled_path = sys.argv[1:6]
_, rows, cols, mask = read_map(mask_path)
header, _, _, ground = read_map(elev_path)
row, col = int(out_row), int(out_col)
if not (1 <= row <= rows and 1 <= col <= cols) or mask[(row - 1) * cols + col - 1] == 0:
    sys.exit("fill_pits: the outlet (row %d, column %d) is not a cell of the mask %s"
             % (row, col, mask_path))
rise = 0.001   # m: a raised cell stands this much above the cell it drains to
outlet = (row - 1) * cols + col - 1
reached = [False] * (rows * cols)
reached[outlet] = True
queue = [(ground[outlet], outlet)]
while queue:   # lowest first: each cell is reached over its lowest spill path
    level, k = heapq.heappop(queue)
    r, c = divmod(k, cols)
    for rr, cc in ((r - 1, c), (r + 1, c), (r, c - 1), (r, c + 1)):
        n = rr * cols + cc
        if 0 <= rr < rows and 0 <= cc < cols and mask[n] != 0 and not reached[n]:
            reached[n] = True
            ground[n] = max(ground[n], level + rise)
            heapq.heappush(queue, (ground[n], n))
apart = sum(1 for k in range(rows * cols) if mask[k] != 0 and not reached[k])
if apart:
    print("fill_pits: %d cells have no path to the outlet" % apart, file=sys.stderr)
with open(filled_path, "w") as f:
    f.writelines(header)
    for r in range(rows):
        f.write(" ".join("%.4f" % v for v in ground[r * cols:(r + 1) * cols]) + "\n")
