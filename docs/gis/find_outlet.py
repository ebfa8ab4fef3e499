# find_outlet.py: prints the row and column (from 1 at the north-west corner)
# of the outlet candidate: the lowest watershed cell on the mask's edge, that
# is a cell of the mask with a face on the grid's border or on a cell outside
# the mask. Of cells of the same ground the first from north-west wins.
# Arguments: mask map, elevation map (both in the header layout pluvo reads, on
# one grid). It needs gis_maps.py beside it.
import sys

from gis_maps import fail, read_map, same_grid

TOOL = "find_outlet"

if len(sys.argv) != 3:
    sys.exit("usage: find_outlet.py MASK ELEVATION")
mask_map = read_map(TOOL, sys.argv[1])
elev_map = read_map(TOOL, sys.argv[2])
same_grid(TOOL, sys.argv[1], mask_map, sys.argv[2], elev_map)
_, rows, cols, mask = mask_map
ground = elev_map[3]

def inside(r, c):
    return 0 <= r < rows and 0 <= c < cols and mask[r * cols + c] != 0

best = None
for r in range(rows):
    for c in range(cols):
        k = r * cols + c
        if mask[k] == 0:
            continue
        edge = any(not inside(rr, cc) for rr, cc in ((r - 1, c), (r + 1, c), (r, c - 1), (r, c + 1)))
        if edge and (best is None or ground[k] < ground[best]):
            best = k
if best is None:
    fail(TOOL, "the mask holds no watershed cell")
print(best // cols + 1, best % cols + 1)
