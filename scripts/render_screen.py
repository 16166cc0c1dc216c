#!/usr/bin/env python3
"""Draws one captured 80 x 25 screen of nlkapp as a PNG, the way a VGA text
screen shows it: 8 x 16 glyphs of a console font, the 16-colour palette, and
the cursor where it stands.

The picture comes from the program's own output bytes (recorded from the start
of the run) played through a small terminal model with background-colour
erase. tmux's capture of the same moment is then held against the model: every
character, every colour tmux reports and the cursor must agree, or nothing is
drawn. The capture alone cannot be drawn from, since tmux forgets the colour a
cell was erased with.

Standard library only: zlib and struct write the PNG.

Exit status: 0 drawn, 1 bad input or font, 3 the model and tmux disagree
(the recording may still lag behind the screen: capture again).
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
# ANSI colour 0-7 (red, green, blue bits) to the PC's (blue, green, red).
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]

# What a terminal's "default" colours stand for on the PC.
DEFAULT_FG = 7
DEFAULT_BG = 0

# Scan lines of the cursor within a 16-line cell: the VGA's underline, or a block.
UNDERLINE_LINES = (13, 14)
BLOCK_LINES = (0, 15)

EXIT_BAD_INPUT = 1
EXIT_MISMATCH = 3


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


# ---- Terminal model ------------------------------------------------------------


class Pen:
    def __init__(self):
        self.fg = None  # PC colour number, an RGB tuple, or None for the default
        self.bg = None
        self.bold = False
        self.blink = False
        self.reverse = False

    def copy(self):
        p = Pen()
        p.__dict__.update(self.__dict__)
        return p


class Term:
    """Follows the output of a program the way an xterm-like terminal with
    background-colour erase does: printing with auto-wrap, cursor motion,
    erases, scrolling and SGR."""

    def __init__(self):
        self.pen = Pen()
        self.cells = [[self.blank() for _ in range(COLS)] for _ in range(ROWS)]
        self.x = 0
        self.y = 0
        self.wrap_pending = False
        self.top = 0
        self.bottom = ROWS - 1
        self.visible = True
        self.shape = 0  # last DECSCUSR; 0 the default
        self.saved = (0, 0, Pen())
        self.unknown = []

    def blank(self):
        # An erased cell keeps only the pen's background (BCE).
        return (" ", None, self.pen.bg)

    # -- printing and motion --
    def put(self, ch):
        if self.wrap_pending:
            self.x = 0
            self.linefeed()
            self.wrap_pending = False
        self.cells[self.y][self.x] = (ch, self.pen.copy(), None)
        if self.x == COLS - 1:
            self.wrap_pending = True
        else:
            self.x += 1

    def linefeed(self):
        if self.y == self.bottom:
            self.scroll_up(1)
        elif self.y < ROWS - 1:
            self.y += 1

    def scroll_up(self, n):
        for _ in range(n):
            del self.cells[self.top]
            self.cells.insert(self.bottom, [self.blank() for _ in range(COLS)])

    def scroll_down(self, n):
        for _ in range(n):
            del self.cells[self.bottom]
            self.cells.insert(self.top, [self.blank() for _ in range(COLS)])

    def move(self, x, y):
        self.x = max(0, min(COLS - 1, x))
        self.y = max(0, min(ROWS - 1, y))
        self.wrap_pending = False

    def erase(self, y, x0, x1):
        for x in range(max(0, x0), min(COLS, x1)):
            self.cells[y][x] = self.blank()

    # -- sequences --
    def sgr(self, params):
        if not params:
            params = [0]
        i = 0
        p = self.pen
        while i < len(params):
            v = params[i] if params[i] is not None else 0
            if v == 0:
                self.pen = p = Pen()
            elif v == 1:
                p.bold = True
            elif v == 22:
                p.bold = False
            elif v in (5, 6):
                p.blink = True
            elif v == 25:
                p.blink = False
            elif v == 7:
                p.reverse = True
            elif v == 27:
                p.reverse = False
            elif 30 <= v <= 37:
                p.fg = ANSI_TO_PC[v - 30]
            elif 90 <= v <= 97:
                p.fg = 8 + ANSI_TO_PC[v - 90]
            elif v == 39:
                p.fg = None
            elif 40 <= v <= 47:
                p.bg = ANSI_TO_PC[v - 40]
            elif 100 <= v <= 107:
                p.bg = 8 + ANSI_TO_PC[v - 100]
            elif v == 49:
                p.bg = None
            elif v in (38, 48) and i + 1 < len(params):
                colour, used = extended_colour(params, i + 1)
                if v == 38:
                    p.fg = colour
                else:
                    p.bg = colour
                i += used
            elif v in (2, 3, 4, 8, 9, 23, 24, 28, 29):
                pass  # no such thing on a PC text screen
            else:
                self.unknown.append(f"SGR {v}")
            i += 1

    def csi(self, private, inter, params, final):
        def arg(i, default):
            return params[i] if i < len(params) and params[i] else default

        if private == "?":
            if final in "hl":
                for mode in params:
                    if mode == 25:
                        self.visible = final == "h"
            elif final in "csr":
                pass  # Linux cursor shape; saving and restoring private modes
            else:
                self.unknown.append(f"CSI ? {final}")
            return
        if private:
            return  # replies and queries meant for other terminals
        if inter == " ":
            if final == "q":
                self.shape = arg(0, 0)
            return
        if inter:
            return
        if final in "Hf":
            self.move(arg(1, 1) - 1, arg(0, 1) - 1)
        elif final == "G" or final == "`":
            self.move(arg(0, 1) - 1, self.y)
        elif final == "d":
            self.move(self.x, arg(0, 1) - 1)
        elif final == "A":
            self.move(self.x, max(self.top if self.y >= self.top else 0, self.y - arg(0, 1)))
        elif final in "Be":
            self.move(self.x, min(self.bottom if self.y <= self.bottom else ROWS - 1, self.y + arg(0, 1)))
        elif final in "Ca":
            self.move(self.x + arg(0, 1), self.y)
        elif final == "D":
            self.move(self.x - arg(0, 1), self.y)
        elif final == "E":
            self.move(0, self.y + arg(0, 1))
        elif final == "F":
            self.move(0, self.y - arg(0, 1))
        elif final == "X":
            self.erase(self.y, self.x, self.x + arg(0, 1))
            self.wrap_pending = False
        elif final == "K":
            mode = arg(0, 0)
            if mode == 0:
                self.erase(self.y, self.x, COLS)
            elif mode == 1:
                self.erase(self.y, 0, self.x + 1)
            elif mode == 2:
                self.erase(self.y, 0, COLS)
            self.wrap_pending = False
        elif final == "J":
            mode = arg(0, 0)
            if mode == 0:
                self.erase(self.y, self.x, COLS)
                for y in range(self.y + 1, ROWS):
                    self.erase(y, 0, COLS)
            elif mode == 1:
                for y in range(self.y):
                    self.erase(y, 0, COLS)
                self.erase(self.y, 0, self.x + 1)
            elif mode in (2, 3):
                for y in range(ROWS):
                    self.erase(y, 0, COLS)
            self.wrap_pending = False
        elif final == "P":
            n = min(arg(0, 1), COLS - self.x)
            row = self.cells[self.y]
            del row[self.x:self.x + n]
            row.extend(self.blank() for _ in range(n))
        elif final == "@":
            n = min(arg(0, 1), COLS - self.x)
            row = self.cells[self.y]
            for _ in range(n):
                row.insert(self.x, self.blank())
            del row[COLS:]
        elif final in "LM":
            if self.top <= self.y <= self.bottom:
                top = self.top
                self.top = self.y
                if final == "L":
                    self.scroll_down(arg(0, 1))
                else:
                    self.scroll_up(arg(0, 1))
                self.top = top
            self.x = 0
        elif final == "S":
            self.scroll_up(arg(0, 1))
        elif final == "T":
            self.scroll_down(arg(0, 1))
        elif final == "r":
            self.top = arg(0, 1) - 1
            self.bottom = min(ROWS, arg(1, ROWS)) - 1
            self.move(0, 0)
        elif final == "m":
            self.sgr(params)
        elif final == "s":
            self.saved = (self.x, self.y, self.pen.copy())
        elif final == "u":
            self.move(self.saved[0], self.saved[1])
        elif final in "hlcn":
            pass  # modes, and queries the terminal answers
        else:
            self.unknown.append(f"CSI {final}")

    def feed(self, data):
        text = data.decode("utf-8", errors="replace")
        i = 0
        n = len(text)
        while i < n:
            c = text[i]
            o = ord(c)
            if c == "\x1b":
                i = self.escape(text, i + 1)
                continue
            if c == "\r":
                self.x = 0
                self.wrap_pending = False
            elif c in "\n\x0b\x0c":
                self.linefeed()
                self.wrap_pending = False
            elif c == "\b":
                if self.wrap_pending:
                    self.wrap_pending = False
                elif self.x > 0:
                    self.x -= 1
            elif c == "\t":
                self.move(min(COLS - 1, (self.x // 8 + 1) * 8), self.y)
            elif o < 0x20 or o == 0x7F:
                pass  # bell and other controls draw nothing
            else:
                self.put(c)
            i += 1

    def escape(self, text, i):
        """Handles the sequence after an ESC at text[i]; returns where the next begins."""
        if i >= len(text):
            return i
        c = text[i]
        if c == "[":
            i += 1
            private = ""
            if i < len(text) and text[i] in "?<=>":
                private = text[i]
                i += 1
            raw = ""
            while i < len(text) and (text[i].isdigit() or text[i] in ";:"):
                raw += text[i]
                i += 1
            inter = ""
            while i < len(text) and " " <= text[i] <= "/":
                inter += text[i]
                i += 1
            if i >= len(text):
                return i
            params = [int(p) if p.isdigit() else None for p in raw.replace(":", ";").split(";")] if raw else []
            self.csi(private, inter, params, text[i])
            return i + 1
        if c in "]PX^_":
            # A string up to BEL or ST.
            while i < len(text):
                if text[i] == "\x07":
                    return i + 1
                if text[i] == "\x1b" and i + 1 < len(text) and text[i + 1] == "\\":
                    return i + 2
                i += 1
            return i
        if c in "()*+":
            return i + 2  # character set designation
        if c == "7":
            self.saved = (self.x, self.y, self.pen.copy())
        elif c == "8":
            self.move(self.saved[0], self.saved[1])
            self.pen = self.saved[2].copy()
        elif c == "D":
            self.linefeed()
        elif c == "E":
            self.x = 0
            self.linefeed()
        elif c == "M":
            if self.y == self.top:
                self.scroll_down(1)
            elif self.y > 0:
                self.y -= 1
        elif c == "c":
            self.__init__()
        elif c in "=>":
            pass  # keypad modes
        else:
            self.unknown.append(f"ESC {c}")
        return i + 1


def extended_colour(params, i):
    """The colour of 38/48 ; 5 ; n or 38/48 ; 2 ; r ; g ; b from params[i]; and
    how many more parameters it took."""
    kind = params[i]
    if kind == 5 and i + 1 < len(params):
        n = params[i + 1] or 0
        if n < 8:
            return ANSI_TO_PC[n], 2
        if n < 16:
            return 8 + ANSI_TO_PC[n - 8], 2
        return xterm256_rgb(n), 2
    if kind == 2 and i + 3 < len(params):
        rgb = tuple(v or 0 for v in params[i + 1:i + 4])
        value = rgb[0] << 16 | rgb[1] << 8 | rgb[2]
        return (VGA.index(value) if value in VGA else rgb), 4
    return None, 1


def xterm256_rgb(n):
    if n >= 232:
        v = 8 + 10 * (n - 232)
        return (v, v, v)
    n -= 16
    steps = [0, 95, 135, 175, 215, 255]
    return (steps[n // 36], steps[n // 6 % 6], steps[n % 6])


def written(cell):
    return isinstance(cell[1], Pen)


def cell_colours(cell, pen_now):
    """Foreground and background of a cell as PC numbers or RGB tuples."""
    ch, pen, erased_bg = cell
    if not written(cell):
        fg = pen_now.fg if pen_now.fg is not None else DEFAULT_FG
        bg = erased_bg if erased_bg is not None else DEFAULT_BG
        return fg, bg
    fg = pen.fg if pen.fg is not None else DEFAULT_FG
    bg = pen.bg if pen.bg is not None else DEFAULT_BG
    if pen.bold and isinstance(fg, int) and fg < 8:
        fg += 8
    if pen.reverse:
        fg, bg = bg, fg
    return fg, bg


# ---- tmux's capture --------------------------------------------------------------


def parse_capture(path):
    """The cursor line ("x y visible") and capture-pane -p -e -N text: per cell
    the character and the colours tmux reports (None: its default)."""
    with open(path, "rb") as f:
        lines = f.read().decode("utf-8", errors="replace").split("\n", 1)
    try:
        cx, cy, shown = (int(v) for v in lines[0].split()[:3])
    except ValueError:
        raise Failure(f"{path}: the first line is not the cursor")
    # Only the pen of the model is used here: tmux's SGR carries on from row to row.
    reader = Term()
    text = lines[1] if len(lines) > 1 else ""
    cells = []
    for row in text.split("\n")[:ROWS]:
        line = [None] * COLS
        x = 0
        i = 0
        while i < len(row):
            if row[i] == "\x1b":
                i = reader.escape(row, i + 1)
                continue
            if x < COLS:
                line[x] = (row[i], reader.pen.fg, reader.pen.bg)
            x += 1
            i += 1
        cells.append(line)
    while len(cells) < ROWS:
        cells.append([None] * COLS)
    return cells, (cx, cy, shown != 0)


def compare(model, captured, cursor):
    """Differences between the model and what tmux shows, as messages."""
    faults = []
    for y in range(ROWS):
        for x in range(COLS):
            cell = model.cells[y][x]
            seen = captured[y][x]
            seen_ch = seen[0] if seen else " "
            if seen_ch != cell[0]:
                faults.append(f"row {y + 1} column {x + 1}: tmux shows {seen_ch!r}, the model {cell[0]!r}")
                continue
            if seen is None:
                continue  # trimmed: tmux tells nothing of it
            _, seen_fg, seen_bg = seen
            where = f"row {y + 1} column {x + 1}"
            if not written(cell):
                # tmux forgets the colour of an erase, but what it tells must fit.
                if seen_bg is not None and seen_bg != cell[2]:
                    faults.append(f"{where}: erased cell with background {seen_bg} in tmux, {cell[2]} in the model")
                continue
            pen = cell[1]
            if seen_bg != pen.bg:
                faults.append(f"{where}: background {seen_bg} in tmux, {pen.bg} in the model")
            if cell[0] != " " and seen_fg != pen.fg:
                faults.append(f"{where}: foreground {seen_fg} in tmux, {pen.fg} in the model")
    cx, cy, shown = cursor
    if (cx, cy) != (model.x, model.y):
        faults.append(f"cursor: tmux at column {cx + 1} row {cy + 1}, the model at column {model.x + 1} row {model.y + 1}")
    if shown != model.visible:
        faults.append(f"cursor: {'shown' if shown else 'hidden'} in tmux, not in the model")
    return faults


# ---- Picture ---------------------------------------------------------------------


def palette_index(colour, extra):
    """Index of a colour in the PNG's palette: the 16 VGA colours, then any
    RGB colour met (kept in extra)."""
    if isinstance(colour, int):
        return colour
    if colour not in extra:
        extra.append(colour)
    return 16 + extra.index(colour)


def draw(model, glyphs, table, cursor):
    extra = []
    pixels = [bytearray(COLS * CELL_W) for _ in range(ROWS * CELL_H)]
    missing = set()
    for y in range(ROWS):
        for x in range(COLS):
            cell = model.cells[y][x]
            fg, bg = cell_colours(cell, model.pen)
            fi = palette_index(fg, extra)
            bi = palette_index(bg, extra)
            glyph_no = table.get(ord(cell[0]))
            if glyph_no is None:
                missing.add(cell[0])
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
    cx, cy, shown = cursor
    if shown:
        fg, _ = cell_colours(model.cells[cy][cx], model.pen)
        fi = palette_index(fg, extra)
        first, last = BLOCK_LINES if model.shape in (1, 2) else UNDERLINE_LINES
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
    parser = argparse.ArgumentParser(description="Draw a captured nlkapp screen as a PNG.")
    parser.add_argument("--font", required=True, help="8x16 console font (.psf/.psfu, may be gzipped)")
    parser.add_argument("--bytes", required=True, help="the program's output from the start of the run")
    parser.add_argument("--capture", required=True,
                        help='"cursor_x cursor_y cursor_flag" line, then capture-pane -p -e -N output')
    parser.add_argument("--out", help="PNG to write; without it only the check is made")
    args = parser.parse_args()
    try:
        glyphs, table = load_font(args.font)
        model = Term()
        with open(args.bytes, "rb") as f:
            model.feed(f.read())
        captured, cursor = parse_capture(args.capture)
        faults = compare(model, captured, cursor)
        if faults:
            shown = "\n  ".join(faults[:10])
            more = f"\n  ... {len(faults) - 10} more" if len(faults) > 10 else ""
            raise Failure(f"the terminal model and tmux disagree:\n  {shown}{more}", EXIT_MISMATCH)
        for what in sorted(set(model.unknown)):
            print(f"render_screen: ignored {what}", file=sys.stderr)
        if args.out:
            pixels, colours = draw(model, glyphs, table, cursor)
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
