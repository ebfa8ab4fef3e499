#!/usr/bin/env python3
"""Writes mask.asc and elev.asc of a catchment of real-terrain shape: 60 x 44
cells of 20 m (1914 in the watershed), a meandering main valley whose floor
falls 0.4 % to the outlet in the south, four tributary valleys, side slopes
of some 8 %, and a rough surface (sums of random waves of 0.5-2 m), its
depressions then filled towards the single outlet cell (priority flood over
the four face neighbours, 1 mm rise per cell on the filled flats), as a DEM
is prepared for a run. Deterministic (fixed seed): running it again writes
the same files."""
import heapq, math, random

ROWS, COLS, CELL = 60, 44, 20.0
S = CELL / 100.0                      # horizontal scale of the features
random.seed(20261212)

def in_mask(r, c):
    # An irregular watershed outline: an egg narrowing to the outlet.
    y = r / (ROWS - 1)                 # 0 north .. 1 south
    half = (COLS / 2 - 1) * (0.05 + 0.95 * math.sin(math.pi * (0.02 + 0.9 * (1 - y))) ** 0.7)
    half *= 1 + 0.08 * math.sin(7 * y + 1.3) + 0.05 * math.sin(17 * y)
    return abs(c - (COLS - 1) / 2) <= half

waves = [(random.uniform(0.05, 0.35), random.uniform(0, 2 * math.pi), random.uniform(0, 2 * math.pi),
          random.uniform(0.5, 2.0)) for _ in range(24)]

def ground(r, c):
    x, y = c * CELL, (ROWS - 1 - r) * CELL          # m from the west edge and the outlet row
    centre = (COLS - 1) / 2 * CELL + 300 * S * math.sin(y / (870.0 * S))
    z = 300.0 + 0.004 * y                             # main valley floor falls 0.4 % south
    z += 0.08 * abs(x - centre) ** 0.95               # valley sides
    # Tributaries joining from both sides, each a V in the hillslope.
    for k, y0 in enumerate((1150.0 * S, 2300.0 * S, 3500.0 * S, 4650.0 * S)):
        side = 1 if k % 2 == 0 else -1
        d = abs((y - y0) - 0.55 * side * (x - centre))
        z -= 30.0 * S * math.exp(-d / (150.0 * S)) * min(1.0, abs(x - centre) / (400.0 * S))
    for a, px, py, amp in waves:
        z += amp * math.sin(a * x / CELL + px) * math.sin(a * 0.8 * y / CELL + py)
    return z

outlet = (ROWS - 1, (COLS - 1) // 2)
mask = [[in_mask(r, c) for c in range(COLS)] for r in range(ROWS)]
mask[outlet[0]][outlet[1]] = True
z = [[ground(r, c) for c in range(COLS)] for r in range(ROWS)]
z[outlet[0]][outlet[1]] -= 1.0

# Priority flood from the outlet over the four face neighbours.
filled = [[None] * COLS for _ in range(ROWS)]
heap = [(z[outlet[0]][outlet[1]], 0, outlet)]
filled[outlet[0]][outlet[1]] = z[outlet[0]][outlet[1]]
order = 1
while heap:
    level, _, (r, c) = heapq.heappop(heap)
    for dr, dc in ((1, 0), (-1, 0), (0, 1), (0, -1)):
        rr, cc = r + dr, c + dc
        if 0 <= rr < ROWS and 0 <= cc < COLS and mask[rr][cc] and filled[rr][cc] is None:
            filled[rr][cc] = max(z[rr][cc], level + 0.001)
            heapq.heappush(heap, (filled[rr][cc], order, (rr, cc)))
            order += 1
# Cells of the outline that no face path joins to the outlet leave the mask.
for r in range(ROWS):
    for c in range(COLS):
        if filled[r][c] is None:
            mask[r][c] = False

def write(path, value, fmt):
    with open(path, "w") as f:
        f.write(f"north: {ROWS * CELL:.1f}\nsouth: 0.0\neast: {COLS * CELL:.1f}\nwest: 0.0\n"
                f"rows: {ROWS}\ncols: {COLS}\n")
        for r in range(ROWS):
            f.write(" ".join(fmt(value(r, c)) for c in range(COLS)) + "\n")

write("mask.asc", lambda r, c: 1 if mask[r][c] else 0, str)
write("elev.asc", lambda r, c: filled[r][c] if mask[r][c] else 0.0, lambda v: f"{v:.3f}")
print("filled", sum(1 for r in range(ROWS) for c in range(COLS) if mask[r][c] and filled[r][c] > z[r][c] + 1e-9), "cells", sum(map(sum, mask)), "outlet row", outlet[0] + 1, "col", outlet[1] + 1,
      "relief", max(filled[r][c] for r in range(ROWS) for c in range(COLS) if mask[r][c]) - filled[outlet[0]][outlet[1]])
