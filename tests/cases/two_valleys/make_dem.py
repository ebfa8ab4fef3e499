#!/usr/bin/env python3
"""Writes mask.asc and elev.asc of a small catchment of two valleys: 20 x 20
cells of 30 m, all in the watershed. The main valley runs down column 10 to
the outlet at row 20 (its floor falling 1 % to the south, level over rows 4
to 7); a tributary comes from the north-east corner and joins it at row 11
(its floor falling 1.5 % towards the junction); the sides rise 8 % from the
floors. Row 15, column 10 is a pit 0.3 m deep. Not filled: the recipe's
fill_pits.py fills it. Deterministic: running it again writes the same files."""
import math

ROWS, COLS, CELL = 20, 20, 30.0
MAIN_COL, JOIN_ROW = 9, 10                 # 0-based column of the main valley, row of the junction

def main_floor(r):
    y = (ROWS - 1 - max(r, 6 if r >= 3 else 0)) * CELL   # m north of the outlet row; rows 4 to 7 level
    return 100.0 + 0.01 * y

def ground(r, c):
    x = c * CELL
    z = main_floor(r) + 0.08 * abs(x - MAIN_COL * CELL)
    if r <= JOIN_ROW:
        # Tributary: the line from (row 0, column 19) to the junction.
        x0, y0 = (COLS - 1) * CELL, 0.0
        x1, y1 = MAIN_COL * CELL, JOIN_ROW * CELL
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy)
        t = max(0.0, min(1.0, ((x - x0) * dx + (r * CELL - y0) * dy) / length ** 2))
        d = math.hypot(x - (x0 + t * dx), r * CELL - (y0 + t * dy))
        z = min(z, main_floor(JOIN_ROW) + 0.015 * (1.0 - t) * length + 0.08 * d)
    if (r, c) == (14, MAIN_COL):
        z -= 0.3
    return z

def write(path, value, fmt):
    with open(path, "w") as f:
        f.write(f"north: {ROWS * CELL:.1f}\nsouth: 0.0\neast: {COLS * CELL:.1f}\nwest: 0.0\n"
                f"rows: {ROWS}\ncols: {COLS}\n")
        for r in range(ROWS):
            f.write(" ".join(fmt(value(r, c)) for c in range(COLS)) + "\n")

write("mask.asc", lambda r, c: 1, str)
write("elev.asc", ground, lambda v: f"{v:.3f}")
