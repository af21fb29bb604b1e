#!/usr/bin/env python3
"""Draws Tallivo's E-13B MICR TrueType font from block shapes.

Usage (needs Debian's python3-fonttools, i.e. the system interpreter):
    /usr/bin/python3 tools/micr-font/make_font.py [output.ttf]
The default output is resources/fonts/micr-e13b.ttf in the source tree. The result is
deterministic: running the script again gives the same bytes.

Geometry. E-13B characters stand on a grid of 0.013 in squares, 9 squares tall and 4 to 7
squares wide, on a 0.125 in pitch, and a character's position is referenced by its right edge.
At 12 pt one em is 1/6 in, so with 1000 units per em one grid square is 78 units, the character
height is 702 units and the pitch is 750 units. Every glyph advances 750 units and its ink ends
at x = 750, so when the renderer centres an advance in a 0.125 in cell the right edge of every
character falls on the cell's right edge.

The shapes are drawn here on a half-square raster (39 units) and traced into outlines, so
touching blocks merge into clean contours with their counters as holes.

Letter assignment: digits at 0-9, transit at A, amount at B, on-us at C, dash at D.
This font is not certified by any bank or standards body.
"""

import array
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import newTable
from fontTools.ttLib.tables import ttProgram

UPM = 1000
SQUARE = 78  # one E-13B grid square at 12 pt
HALF = SQUARE // 2
ADVANCE = 750  # 0.125 in at 12 pt
CAP = 9 * SQUARE  # 702
ROWS = 18  # half squares

# Each shape: (width in grid squares, rectangles (x0, y0, x1, y1) in half squares, y up from the
# baseline). Widths follow the E-13B family: 1 narrowest at 4 squares, 0 and the symbols at 7.
SHAPES = {
    "zero": (7, [(0, 2, 4, 16), (10, 2, 14, 16), (1, 15, 13, 18), (1, 0, 13, 3)]),
    "one": (4, [(4, 0, 8, 18), (0, 14, 4, 18), (0, 0, 4, 6)]),
    "two": (5, [(0, 15, 10, 18), (6, 9, 10, 15), (0, 8, 10, 11), (0, 0, 5, 8), (5, 0, 10, 3)]),
    "three": (6, [(0, 15, 9, 18), (6, 11, 9, 15), (2, 8, 12, 11), (7, 3, 12, 8), (0, 0, 12, 3)]),
    "four": (7, [(0, 6, 3, 18), (3, 6, 10, 9), (10, 0, 14, 14)]),
    "five": (6, [(0, 15, 12, 18), (0, 9, 3, 15), (3, 9, 9, 12), (7, 3, 12, 10), (0, 0, 12, 3)]),
    "six": (6, [(0, 0, 4, 15), (1, 15, 10, 18), (4, 8, 12, 11), (8, 3, 12, 8), (4, 0, 12, 3)]),
    "seven": (6, [(0, 15, 12, 18), (0, 11, 3, 15), (8, 0, 12, 15)]),
    "eight": (7, [(2, 10, 5, 18), (9, 10, 12, 18), (5, 15, 9, 18), (0, 8, 14, 10),
                  (0, 0, 5, 8), (9, 0, 14, 8), (5, 0, 9, 3)]),
    "nine": (6, [(0, 8, 4, 18), (4, 15, 12, 18), (4, 8, 8, 11), (8, 0, 12, 15), (2, 0, 8, 3)]),
    # transit: a bar with two blocks beside it
    "A": (7, [(0, 0, 4, 18), (8, 11, 14, 17), (8, 1, 14, 7)]),
    # amount: a bar between a high block and a low block
    "B": (7, [(0, 11, 4, 17), (6, 0, 9, 18), (11, 1, 14, 7)]),
    # on-us: a short block over two bars
    "C": (7, [(0, 12, 3, 18), (5, 0, 9, 18), (11, 0, 14, 18)]),
    # dash: three short bars at mid height
    "D": (7, [(0, 6, 3, 12), (5, 6, 9, 12), (11, 6, 14, 12)]),
}

CHARS = {
    "zero": "0", "one": "1", "two": "2", "three": "3", "four": "4", "five": "5", "six": "6",
    "seven": "7", "eight": "8", "nine": "9", "A": "A", "B": "B", "C": "C", "D": "D",
}


def raster(width_squares, rects):
    cols = 2 * width_squares
    filled = set()
    for x0, y0, x1, y1 in rects:
        assert 0 <= x0 < x1 <= cols and 0 <= y0 < y1 <= ROWS, (x0, y0, x1, y1)
        for i in range(x0, x1):
            for j in range(y0, y1):
                filled.add((i, j))
    return filled


def trace(filled):
    """Contours around the filled cells, ink on the right of travel (clockwise outside)."""
    edges = {}

    def add(a, b):
        edges.setdefault(a, []).append(b)

    for (i, j) in filled:
        if (i, j - 1) not in filled:
            add((i + 1, j), (i, j))
        if (i, j + 1) not in filled:
            add((i, j + 1), (i + 1, j + 1))
        if (i - 1, j) not in filled:
            add((i, j), (i, j + 1))
        if (i + 1, j) not in filled:
            add((i + 1, j + 1), (i + 1, j))
    contours = []
    while edges:
        start = min(edges)
        contour = [start]
        point = start
        while True:
            nexts = edges[point]
            nxt = nexts.pop(0)
            if not nexts:
                del edges[point]
            if nxt == start:
                break
            contour.append(nxt)
            point = nxt
        contours.append(simplify(contour))
    return contours


def simplify(points):
    """Drops the points that lie on a straight run."""
    out = []
    n = len(points)
    for k in range(n):
        a, b, c = points[k - 1], points[k], points[(k + 1) % n]
        if (b[0] - a[0]) * (c[1] - b[1]) - (b[1] - a[1]) * (c[0] - b[0]) != 0:
            out.append(b)
    return out


def draw(width_squares, rects):
    pen = TTGlyphPen(None)
    shift = ADVANCE - 2 * width_squares * HALF  # ink ends at the advance
    for contour in trace(raster(width_squares, rects)):
        pts = [(shift + x * HALF, y * HALF) for x, y in contour]
        pen.moveTo(pts[0])
        for p in pts[1:]:
            pen.lineTo(p)
        pen.closePath()
    return pen.glyph()


def notdef():
    pen = TTGlyphPen(None)
    for rect in [(100, 0, 650, CAP), (160, 60, 590, CAP - 60)]:
        x0, y0, x1, y1 = rect
        if rect[0] == 100:  # outside clockwise
            pts = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
        else:  # counter anticlockwise
            pts = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
        pen.moveTo(pts[0])
        for p in pts[1:]:
            pen.lineTo(p)
        pen.closePath()
    return pen.glyph()


def build(path):
    order = [".notdef", "space"] + list(SHAPES)
    glyphs = {".notdef": notdef(), "space": TTGlyphPen(None).glyph()}
    for name, (width, rects) in SHAPES.items():
        glyphs[name] = draw(width, rects)

    fb = FontBuilder(UPM, isTTF=True)
    fb.font.recalcTimestamp = False
    fb.setupGlyphOrder(order)
    cmap = {0x20: "space"}
    for name, ch in CHARS.items():
        cmap[ord(ch)] = name
    fb.setupCharacterMap(cmap)
    fb.setupGlyf(glyphs)
    metrics = {}
    for name in order:
        g = glyphs[name]
        g.recalcBounds(fb.font["glyf"])
        metrics[name] = (ADVANCE, getattr(g, "xMin", 0))
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=CAP, descent=0)
    fb.setupNameTable({
        "familyName": "Tallivo E13B",
        "styleName": "Regular",
        "uniqueFontIdentifier": "Tallivo E13B Regular 1.0",
        "fullName": "Tallivo E13B Regular",
        "version": "Version 1.000",
        "psName": "TallivoE13B-Regular",
        "description": "E-13B style MICR glyphs drawn for Tallivo. Not certified for bank use.",
    })
    fb.setupOS2(
        fsType=0,  # installable embedding: PDF writers may embed it
        sTypoAscender=CAP, sTypoDescender=0, sTypoLineGap=0,
        usWinAscent=CAP, usWinDescent=0,
        sxHeight=CAP, sCapHeight=CAP,
        xAvgCharWidth=ADVANCE,
        achVendID="TLVO",
        usWeightClass=400,
    )
    fb.setupPost(isFixedPitch=1)
    fb.setupHead(unitsPerEm=UPM, created=3786912000,
                 modified=3786912000, fontRevision=1.0)
    # Some PDF writers copy these hinting tables unconditionally; empty programs serve.
    cvt = newTable("cvt ")
    cvt.values = array.array("h", [0])
    fb.font["cvt "] = cvt
    for tag in ("fpgm", "prep"):
        table = newTable(tag)
        table.program = ttProgram.Program()
        table.program.fromBytecode(b"")
        fb.font[tag] = table
    fb.font.save(path)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "resources", "fonts", "micr-e13b.ttf")
    path = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else default)
    build(path)
    print(path)


if __name__ == "__main__":
    main()
