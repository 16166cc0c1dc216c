#!/usr/bin/env python3
"""Draws one 80 x 25 screen of nlkapp as a PNG, the way a VGA text screen
shows it: 8 x 16 glyphs of a console font, the 16-colour palette, and the
cursor where it stands.

The cells come from screen_grid (tests/support/screen_grid.cpp), which plays
the program's recorded output through the tests' terminal model and checks it
against tmux's capture: a line "cursor X Y SHOWN SHAPE COLOUR", then one line per row
of "CODE:FG:BG" cells (hexadecimal code point; colours a PC number in
hexadecimal or #rrggbb).

Standard library only: zlib and struct write the PNG.

Exit status: 0 drawn, 1 bad input or font.
"""

import argparse
import gzip
import struct
import sys
import zlib

COLS = 80
ROWS = 25
CELL_W = 8
CELL_H = 16

# The VGA text palette, by PC colour number.
VGA = [
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
]

# Scan lines of the cursor within a 16-line cell: the VGA's underline, or a block.
UNDERLINE_LINES = (13, 14)
BLOCK_LINES = (0, 15)

EXIT_BAD_INPUT = 1


class Failure(Exception):
    def __init__(self, message, code=EXIT_BAD_INPUT):
        super().__init__(message)
        self.code = code


# ---- Console font --------------------------------------------------------------

PSF1_MAGIC = b"\x36\x04"
PSF1_MODE512 = 0x01
PSF1_MODEHASTAB = 0x02
PSF1_MODESEQ = 0x04
PSF1_SEPARATOR = 0xFFFF
PSF1_STARTSEQ = 0xFFFE

PSF2_MAGIC = b"\x72\xb5\x4a\x86"
PSF2_HAS_UNICODE_TABLE = 0x01
PSF2_SEPARATOR = 0xFF
PSF2_STARTSEQ = 0xFE


def load_font(path):
    """Glyph bitmaps (one byte a scan line) and the Unicode table
    (code point -> glyph number) of an 8 x 16 .psf or .psfu, gzipped or not."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] == b"\x1f\x8b":
        data = gzip.decompress(data)
    if data[:2] == PSF1_MAGIC:
        mode, height = data[2], data[3]
        count = 512 if mode & PSF1_MODE512 else 256
        width, size, offset = 8, height, 4
        has_table = mode & (PSF1_MODEHASTAB | PSF1_MODESEQ)
    elif data[:4] == PSF2_MAGIC:
        _, _, offset, flags, count, size, height, width = struct.unpack_from("<8I", data)
        has_table = flags & PSF2_HAS_UNICODE_TABLE
    else:
        raise Failure(f"{path}: not a PSF font")
    if width != CELL_W or height != CELL_H:
        raise Failure(f"{path}: glyphs are {width} x {height}, not {CELL_W} x {CELL_H}")
    if not has_table:
        raise Failure(f"{path}: the font has no Unicode table")
    glyphs = [data[offset + i * size:offset + (i + 1) * size] for i in range(count)]
    table_at = offset + count * size
    if data[:2] == PSF1_MAGIC:
        table = psf1_table(data, table_at, count)
    else:
        table = psf2_table(data, table_at, count)
    return glyphs, table


def psf1_table(data, at, count):
    table = {}
    for glyph in range(count):
        in_sequence = False
        while True:
            if at + 2 > len(data):
                raise Failure("the font's Unicode table is cut short")
            (unit,) = struct.unpack_from("<H", data, at)
            at += 2
            if unit == PSF1_SEPARATOR:
                break
            if unit == PSF1_STARTSEQ:
                in_sequence = True  # combining sequences: not single characters
            elif not in_sequence:
                table.setdefault(unit, glyph)
    return table


def psf2_table(data, at, count):
    table = {}
    glyph = 0
    in_sequence = False
    while at < len(data) and glyph < count:
        b = data[at]
        if b == PSF2_SEPARATOR:
            glyph += 1
            in_sequence = False
            at += 1
            continue
        if b == PSF2_STARTSEQ:
            in_sequence = True
            at += 1
            continue
        length = 1 if b < 0x80 else 2 if b < 0xE0 else 3 if b < 0xF0 else 4
        ch = data[at:at + length].decode("utf-8", errors="replace")
        at += length
        if not in_sequence:
            table.setdefault(ord(ch), glyph)
    return table


# ---- The cells --------------------------------------------------------------------


def colour(text):
    """A PC colour number, or an RGB tuple."""
    if text.startswith("#"):
        v = int(text[1:], 16)
        return ((v >> 16) & 255, (v >> 8) & 255, v & 255)
    return int(text, 16)


def load_grid(path):
    """Rows of (character, foreground, background), and the cursor as
    (x, y, shown, shape, colour)."""
    with open(path, encoding="ascii") as f:
        lines = f.read().split("\n")
    try:
        word, cx, cy, shown, shape, fg = lines[0].split()
        if word != "cursor":
            raise ValueError
        cursor = (int(cx), int(cy), shown == "1", shape, colour(fg))
        cells = []
        for line in lines[1:ROWS + 1]:
            row = []
            for cell in line.split():
                code, fg, bg = cell.split(":")
                row.append((chr(int(code, 16)), colour(fg), colour(bg)))
            if len(row) != COLS:
                raise ValueError
            cells.append(row)
    except ValueError:
        raise Failure(f"{path}: not a screen grid")
    if len(cells) != ROWS:
        raise Failure(f"{path}: not a screen grid")
    return cells, cursor


# ---- Picture ---------------------------------------------------------------------


def palette_index(colour, extra):
    """Index of a colour in the PNG's palette: the 16 VGA colours, then any
    RGB colour met (kept in extra)."""
    if isinstance(colour, int):
        return colour
    if colour not in extra:
        extra.append(colour)
    return 16 + extra.index(colour)


def draw(cells, glyphs, table, cursor):
    extra = []
    pixels = [bytearray(COLS * CELL_W) for _ in range(ROWS * CELL_H)]
    missing = set()
    for y in range(ROWS):
        for x in range(COLS):
            ch, fg, bg = cells[y][x]
            fi = palette_index(fg, extra)
            bi = palette_index(bg, extra)
            glyph_no = table.get(ord(ch))
            if glyph_no is None:
                missing.add(ch)
                glyph_no = table.get(ord("?"), 0)
            bitmap = glyphs[glyph_no]
            for line in range(CELL_H):
                bits = bitmap[line]
                out = pixels[y * CELL_H + line]
                base = x * CELL_W
                for px in range(CELL_W):
                    out[base + px] = fi if bits & (0x80 >> px) else bi
    if missing:
        names = ", ".join(f"U+{ord(c):04X}" for c in sorted(missing))
        raise Failure(f"the font has no glyph for {names}")
    cx, cy, shown, shape, fg = cursor
    if shown:
        fi = palette_index(fg, extra)
        first, last = BLOCK_LINES if shape == "block" else UNDERLINE_LINES
        for line in range(first, last + 1):
            out = pixels[cy * CELL_H + line]
            for px in range(CELL_W):
                out[cx * CELL_W + px] = fi
    colours = [((c >> 16) & 255, (c >> 8) & 255, c & 255) for c in VGA] + extra
    return pixels, colours


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def write_png(path, pixels, colours):
    """An 8-bit indexed-colour PNG."""
    height = len(pixels)
    width = len(pixels[0])
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0))
    data += png_chunk(b"PLTE", b"".join(struct.pack("BBB", *c) for c in colours))
    data += png_chunk(b"IDAT", zlib.compress(raw, 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description="Draw a screen grid of nlkapp as a PNG.")
    parser.add_argument("--font", required=True, help="8x16 console font (.psf/.psfu, may be gzipped)")
    parser.add_argument("--grid", required=True, help="the cells, as screen_grid prints them")
    parser.add_argument("--out", required=True, help="PNG to write")
    args = parser.parse_args()
    try:
        glyphs, table = load_font(args.font)
        cells, cursor = load_grid(args.grid)
        pixels, colours = draw(cells, glyphs, table, cursor)
        write_png(args.out, pixels, colours)
    except Failure as f:
        print(f"render_screen: {f}", file=sys.stderr)
        return f.code
    except OSError as e:
        print(f"render_screen: {e}", file=sys.stderr)
        return EXIT_BAD_INPUT
    return 0


if __name__ == "__main__":
    sys.exit(main())
