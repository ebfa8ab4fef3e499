# find_outlet.py: prints the row and column (from 1 at the north-west corner)
# of the outlet candidate: the lowest watershed cell on the mask's edge, that
# is a cell of the mask with a face on the grid's border or on a cell outside
# the mask. Of cells of the same ground the first from north-west wins.
# Arguments: mask map, elevation map (both in the header layout pluvo reads).
import sys

def read_map(path):
    with open(path) as f:
        header = [f.readline() for _ in range(6)]
        values = [float(v) for v in f.read().split()]
    rows, cols = int(header[4].split()[1]), int(header[5].split()[1])
    if len(values) != rows * cols:
        sys.exit("find_outlet: %s holds %d values, not %d x %d" % (path, len(values), rows, cols))
    return rows, cols, values

if len(sys.argv) != 3:
    sys.exit("usage: find_outlet.py MASK ELEVATION")
rows, cols, mask = read_map(sys.argv[1])
erows, ecols, ground = read_map(sys.argv[2])
if (erows, ecols) != (rows, cols):
    sys.exit("find_outlet: the mask and the elevation map differ in size")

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
    sys.exit("find_outlet: the mask holds no watershed cell")
print(best // cols + 1, best % cols + 1)
