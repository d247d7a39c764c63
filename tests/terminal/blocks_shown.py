#!/usr/bin/env python3
"""Checks block characters on a terminal's screen against the picture they
show: each half block inks its two colours where the picture has them (the
upper colour above, the lower below), and every colour shown is one of that
cell's in the picture.

    tests/terminal/blocks_shown.py CAPTURE REFERENCE_PNG COLS ROWS

CAPTURE is tmux's capture-pane -e -p of the screen, REFERENCE_PNG the title
picture; the picture's place is the one the door picks for blocks on a
terminal of COLS x ROWS cells whose cell size it does not know (10x20)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from terminal_fixture import PC_PALETTE, png_pixels, screen_cells  # noqa: E402

capture_file, png_file, cols, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
with open(capture_file, encoding="utf-8") as f:
    screen = screen_cells(f.read())
with open(png_file, "rb") as f:
    width, height, rgb = png_pixels(f.read())
picture = [PC_PALETTE.index(p) for p in rgb]

# The door's place for blocks: as wide as the window, as high as the shape
# of 10x20 cells gives, within all rows but the last.
free = rows - 1
cells_w = cols
cells_h = (cells_w * 10 * height * 2 // width // 20 + 1) // 2
if cells_h > free:
    cells_h = free
    cells_w = min((cells_h * 20 * width * 2 // height // 10 + 1) // 2, cols)
top, left = max((free - cells_h) // 2, 0), max((cols - cells_w) // 2, 0)


def shares(cx, cy, lower):
    """The colour counts of the upper or lower half of picture cell cx, cy."""
    counts = [0] * 16
    y0 = (2 * cy + lower) * height // (2 * cells_h)
    y1 = (2 * cy + lower + 1) * height // (2 * cells_h)
    for y in range(y0, y1):
        for x in range(cx * width // cells_w, (cx + 1) * width // cells_w):
            counts[picture[y * width + x]] += 1
    return counts


halves = right = shown = present = 0
for cy in range(cells_h):
    for cx in range(cells_w):
        if top + cy >= len(screen) or left + cx >= len(screen[top + cy]):
            continue
        glyph, fg, bg = screen[top + cy][left + cx]
        upper, lower = shares(cx, cy, 0), shares(cx, cy, 1)
        inked = {" ": [bg], "█": [fg]}.get(glyph, [fg, bg])
        for colour in inked:
            shown += 1
            present += colour is not None and upper[colour] + lower[colour] > 0
        if glyph in "▀▄" and fg != bg and None not in (fg, bg):
            above, below = (fg, bg) if glyph == "▀" else (bg, fg)
            halves += 1
            right += upper[above] + lower[below] > upper[below] + lower[above]
if halves < 10 or shown < cells_w * cells_h:
    sys.exit(f"blocks_shown: too little of the picture on the screen ({halves} half blocks)")
if right < 0.95 * halves:
    sys.exit(f"blocks_shown: {halves - right} of {halves} half blocks ink their colours "
             "the wrong way up")
if present < 0.98 * shown:
    sys.exit(f"blocks_shown: {shown - present} of {shown} colours shown are not in their cell")
print(f"blocks_shown: {right} of {halves} half blocks the right way up, "
      f"{present} of {shown} colours in their cells")
