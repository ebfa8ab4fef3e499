# fill_pits.py: every watershed cell drains to the outlet across its four faces.
# Arguments: mask, elevation (both in the map layout pluvo reads, on one grid),
# outlet row and column (from 1 at the north-west corner), the map it writes.
# An outlet outside the grid or outside the mask, or a map that cannot be read,
# writes nothing and exits with status 1. It needs gis_maps.py beside it.
import heapq, sys

from gis_maps import check_outputs, fail, read_map, same_grid, write_files

TOOL = "fill_pits"

if len(sys.argv) != 6:
    sys.exit("usage: fill_pits.py MASK ELEVATION OUTLET_ROW OUTLET_COLUMN FILLED_MAP")
mask_path, elev_path, out_row, out_col, filled_path = sys.argv[1:6]
try:
    row, col = int(out_row), int(out_col)
except ValueError:
    fail(TOOL, "the outlet row and column must be whole numbers, not %s %s" % (out_row, out_col))
check_outputs(TOOL, [filled_path], [mask_path, elev_path])
mask_map = read_map(TOOL, mask_path)
elev_map = read_map(TOOL, elev_path)
same_grid(TOOL, mask_path, mask_map, elev_path, elev_map)
_, rows, cols, mask = mask_map
edges, _, _, ground = elev_map
if not (1 <= row <= rows and 1 <= col <= cols) or mask[(row - 1) * cols + col - 1] == 0:
    fail(TOOL, "the outlet (row %d, column %d) is not a cell of the mask %s" % (row, col, mask_path))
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
header = "north: %.6f\nsouth: %.6f\neast: %.6f\nwest: %.6f\nrows: %d\ncols: %d\n" % (tuple(edges) + (rows, cols))
text = header + "".join(" ".join("%.4f" % v for v in ground[r * cols:(r + 1) * cols]) + "\n" for r in range(rows))
write_files(TOOL, [(filled_path, text)])
