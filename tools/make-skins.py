#!/usr/bin/env python3
"""Makes the delivered skins: the edge pieces, button images, skin.ini and cursor of each skin folder.

Usage: tools/make-skins.py [OUTPUT_FOLDER]   (default: skins/ of the source tree)

Each frame is drawn once as a whole small window by a pixel function and then cut into the eight edge
pieces, so corners, tiles and bands always meet. In the tile areas the function depends only on the
distance from the window's edge, so the cut tiles repeat seamlessly. Pixels outside the frame's shape
are magenta (255, 0, 255), which the skin engine treats as transparent. Only the Python standard
library is used; the output is the same on every run.
"""

import math
import os
import struct
import sys

MAGENTA = (255, 0, 255)
SUPERSAMPLE = 4


# --- colours ---------------------------------------------------------------------------------------

def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def lighter(c, amount):
    return mix(c, (255, 255, 255), amount)


def darker(c, amount):
    return mix(c, (0, 0, 0), amount)


def to_pixel(c):
    p = tuple(int(round(max(0, min(255, v)))) for v in c)
    return (254, 0, 255) if p == MAGENTA else p  # never transparent by accident


# --- files -----------------------------------------------------------------------------------------

def write_bmp(path, pixels, width, height):
    """24-bit uncompressed Windows bitmap; pixels[y][x] = (r, g, b)."""
    row_size = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixels[y][x]
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + data)


def write_cur(path, rgba, size, hotspot):
    """Cursor file with one 32-bit image; rgba[y][x] = (r, g, b, a)."""
    xor = bytearray()
    for y in range(size - 1, -1, -1):
        for x in range(size):
            r, g, b, a = rgba[y][x]
            xor += bytes((b, g, r, a))
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        bits = bytearray(mask_row)
        for x in range(size):
            if rgba[y][x][3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = info + xor + mask
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, hotspot[0], hotspot[1], len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + entry + image)


# --- shapes ----------------------------------------------------------------------------------------

def corner_depth(px, py, w, h, radius_top, radius_bottom, chamfer):
    """Distance of point (px, py) inside the outline of a w x h frame (negative outside), and the
    outward direction of the nearest edge as (nx, ny)."""
    candidates = []
    for cx_side, cy_side in ((0, 0), (1, 0), (0, 1), (1, 1)):
        r = radius_top if cy_side == 0 else radius_bottom
        if r <= 0:
            continue
        cx = r if cx_side == 0 else w - r
        cy = r if cy_side == 0 else h - r
        in_x = px < cx if cx_side == 0 else px > cx
        in_y = py < cy if cy_side == 0 else py > cy
        if in_x and in_y:
            dx, dy = px - cx, py - cy
            if chamfer:
                sx = -1.0 if cx_side == 0 else 1.0
                sy = -1.0 if cy_side == 0 else 1.0
                ex = px if cx_side == 0 else w - px  # distances from the two edges of the corner
                ey = py if cy_side == 0 else h - py
                cut = (ex + ey - 0.75 * r) / math.sqrt(2)
                return min([(ex, (sx, 0.0)), (ey, (0.0, sy)), (cut, (sx / math.sqrt(2), sy / math.sqrt(2)))],
                           key=lambda e: e[0])
            dist = math.hypot(dx, dy)
            n = (dx / dist, dy / dist) if dist else (0.0, -1.0)
            return r - dist, n
    edges = [(px, (-1.0, 0.0)), (w - px, (1.0, 0.0)), (py, (0.0, -1.0)), (h - py, (0.0, 1.0))]
    return min(edges, key=lambda e: e[0])


class Frame:
    """One skin's frame, as a function of the pixel position in a window of a given size."""

    def __init__(self, style, width, height):
        self.s = style
        self.w = width
        self.h = height

    def sample(self, px, py):
        s = self.s
        depth, normal = corner_depth(px, py, self.w, self.h, s["radius_top"], s["radius_bottom"],
                                     s.get("chamfer", False))
        if depth < 0:
            return None
        lit = -normal[0] - normal[1]  # light from the top left
        if depth < 1.0:
            return s["outline"]
        if depth < 2.0:
            return s["highlight"] if lit > 0.2 else (s["shadow"] if lit < -0.2 else s["face"])
        client_left, client_top = s["left"], s["title"]
        client_right, client_bottom = self.w - s["right"], self.h - s["bottom"]
        # distance outside the client rectangle (the inner edge of the frame)
        ox = max(client_left - px, 0.0, px - client_right)
        oy = max(client_top - py, 0.0, py - client_bottom)
        inner = math.hypot(ox, oy) if ox and oy else max(ox, oy)
        if inner < 1.0:
            # the sunken line round the client area: dark above and left, light below and right
            if py > client_bottom or (px > client_right and py >= client_top):
                return s["inner_light"]
            return s["inner_dark"]
        if py < client_top:
            return self.title(px, py, depth)
        return self.border(px, py, depth, inner)

    def title(self, px, py, depth):
        s = self.s
        t = py / s["title"]
        colour = mix(s["title_top"], s["title_bottom"], t)
        if t < 0.48:
            colour = lighter(colour, 0.10 * (1 - t / 0.48))  # gloss on the upper half
        accent = s.get("title_accent")
        if accent and s["title"] - 3.0 <= py < s["title"] - 1.0:
            colour = accent
        return colour

    def border(self, px, py, depth, inner):
        s = self.s
        width = s["left"] if px < self.w / 2 else s["right"]
        if py > self.h - s["bottom"]:
            width = s["bottom"]
        t = min(1.0, depth / max(1.0, width))
        colour = mix(lighter(s["face"], 0.10), darker(s["face"], 0.12), t)
        grip = s.get("grip")
        if grip and py > self.h - s["bottom"]:
            gy = self.h - s["bottom"] / 2.0
            for gx in (self.w - 26.5, self.w - 21.5, self.w - 16.5):
                if abs(px - gx) < 1.6 and abs(py - gy) < 1.6:
                    colour = grip
        return colour


def render(sample, width, height, background=None):
    """Supersampled picture of sample(px, py) -> colour or None (transparent). A pixel is opaque
    when its centre is; its colour averages the opaque samples (or blends with background)."""
    pixels = []
    n = SUPERSAMPLE
    for y in range(height):
        row = []
        for x in range(width):
            centre = sample(x + 0.5, y + 0.5)
            if centre is None and background is None:
                row.append(MAGENTA)
                continue
            acc = [0.0, 0.0, 0.0]
            count = 0
            for sy in range(n):
                for sx in range(n):
                    c = sample(x + (sx + 0.5) / n, y + (sy + 0.5) / n)
                    if c is None:
                        if background is None:
                            continue
                        c = background(x + (sx + 0.5) / n, y + (sy + 0.5) / n)
                    acc = [acc[i] + c[i] for i in range(3)]
                    count += 1
            row.append(to_pixel(tuple(v / count for v in acc)))
        pixels.append(row)
    return pixels


def crop(pixels, x0, y0, w, h):
    return [row[x0:x0 + w] for row in pixels[y0:y0 + h]]


# --- emblems and glyphs ----------------------------------------------------------------------------

def with_emblem(frame_sample, style):
    """Adds the skin's emblem to the top-left corner."""
    kind = style["emblem"]
    cx, cy = style["emblem_at"]
    colour, dark = style["emblem_colour"], style["emblem_dark"]

    def sample(px, py):
        base = frame_sample(px, py)
        if base is None:
            return None
        dx, dy = px - cx, py - cy
        if kind == "ring":
            r = math.hypot(dx, dy)
            if r < 7.0:
                if r > 4.2:
                    return mix(lighter(colour, 0.35), darker(colour, 0.25), (dy + 7) / 14)
                if r > 3.2:
                    return dark
                if r < 2.0:
                    return lighter(colour, 0.55)
            return base
        if kind == "diamond":
            d = abs(dx) + abs(dy)
            if d < 7.5:
                if d > 6.3:
                    return dark
                return mix(lighter(colour, 0.45), darker(colour, 0.2), (dy + 7) / 14)
            return base
        if kind == "leaf":
            # two arcs meeting at points, tilted 45 degrees
            u, v = (dx + dy) / math.sqrt(2), (dy - dx) / math.sqrt(2)
            half = 7.5
            if abs(u) < half:
                width = 4.2 * math.sqrt(max(0.0, 1 - (u / half) ** 2))
                if abs(v) < width:
                    if abs(v) < 0.6 and abs(u) < half - 1.5:
                        return lighter(colour, 0.55)  # the vein
                    if abs(v) > width - 1.0:
                        return dark
                    return mix(lighter(colour, 0.3), darker(colour, 0.2), (v + width) / (2 * width))
            return base
        return base

    return sample


def glyph_cover(kind, px, py, w, h, offset):
    """True where the button glyph covers (px, py)."""
    cx, cy = w / 2.0 + offset, h / 2.0 + offset
    dx, dy = px - cx, py - cy
    if kind == "exit":
        size = min(w, h) * 0.24
        if abs(dx) > size + 0.8 or abs(dy) > size + 0.8:
            return False
        return abs(dx - dy) / math.sqrt(2) < 1.05 or abs(dx + dy) / math.sqrt(2) < 1.05
    size = min(w, h) * 0.26
    return abs(dx) < size + 0.5 and size * 0.55 < dy < size * 0.55 + 2.2


def button_image(style, kind, pressed):
    s = style
    bw, bh = s["button_size"]
    top = s["button_y"]
    face = s["exit_face"] if kind == "exit" else s["min_face"]
    radius = s.get("button_radius", 4)

    def title_at(px, py):
        colour = mix(s["title_top"], s["title_bottom"], (py + top) / s["title"])
        t = (py + top) / s["title"]
        return lighter(colour, 0.10 * (1 - t / 0.48)) if t < 0.48 else colour

    def sample(px, py):
        depth, normal = corner_depth(px, py, bw, bh, radius, radius, s.get("chamfer", False))
        if depth < 0:
            return title_at(px, py)
        if depth < 1.0:
            return s["button_outline"]
        t = py / bh
        if pressed:
            colour = mix(darker(face, 0.28), darker(face, 0.05), t)
        else:
            colour = mix(lighter(face, 0.32), darker(face, 0.10), t)
            if depth < 2.0 and -normal[0] - normal[1] > 0.2:
                colour = lighter(face, 0.55)
        if glyph_cover(kind, px, py, bw, bh, 1.0 if pressed else 0.0):
            return s["glyph"]
        return colour

    return render(sample, bw, bh, background=None)


def arrow_cursor(style, size=32):
    fill, edge = style["cursor_fill"], style["cursor_edge"]
    points = [(1, 1), (1, 21), (6, 16.5), (9.5, 24), (13, 22.5), (9.5, 15), (16, 15)]

    def inside(px, py):
        hit = False
        for i in range(len(points)):
            (x1, y1), (x2, y2) = points[i], points[i - 1]
            if (y1 > py) != (y2 > py) and px < (x2 - x1) * (py - y1) / (y2 - y1) + x1:
                hit = not hit
        return hit

    def edge_distance(px, py):
        best = 1e9
        for i in range(len(points)):
            (x1, y1), (x2, y2) = points[i], points[i - 1]
            vx, vy = x2 - x1, y2 - y1
            t = max(0.0, min(1.0, ((px - x1) * vx + (py - y1) * vy) / (vx * vx + vy * vy)))
            best = min(best, math.hypot(px - x1 - t * vx, py - y1 - t * vy))
        return best

    rgba = []
    n = SUPERSAMPLE
    for y in range(size):
        row = []
        for x in range(size):
            acc, count = [0.0, 0.0, 0.0], 0
            for sy in range(n):
                for sx in range(n):
                    px, py = x + (sx + 0.5) / n, y + (sy + 0.5) / n
                    if not inside(px, py) and edge_distance(px, py) > 0.6:
                        continue
                    c = edge if edge_distance(px, py) < 1.1 else mix(lighter(fill, 0.35), fill, py / 22)
                    acc = [acc[i] + c[i] for i in range(3)]
                    count += 1
            if count == 0:
                row.append((0, 0, 0, 0))
            else:
                r, g, b = to_pixel(tuple(v / count for v in acc))
                row.append((r, g, b, int(round(255 * count / (n * n)))))
        rgba.append(row)
    return rgba, (1, 1)


# --- skins -----------------------------------------------------------------------------------------

SKINS = {
    # The default: a steel-blue frame with a light client area.
    "RororereVorid": dict(
        title=28, left=6, right=6, bottom=7, corner=36, tile_w=8, tile_h=8,
        radius_top=9, radius_bottom=6,
        outline=(22, 33, 54), highlight=(148, 178, 222), shadow=(30, 46, 78), face=(58, 90, 142),
        inner_dark=(24, 36, 60), inner_light=(120, 150, 196),
        title_top=(82, 120, 182), title_bottom=(40, 66, 116),
        grip=(132, 164, 210),
        emblem="ring", emblem_at=(17.5, 14.5), emblem_colour=(120, 210, 236), emblem_dark=(20, 40, 70),
        button_size=(20, 18), button_y=5, button_outline=(20, 30, 52),
        exit_face=(196, 70, 64), min_face=(88, 124, 180), glyph=(246, 248, 252),
        ini=dict(BackColor="236,240,246", MenuColor="58,90,142", MenuFontColor="255,255,255",
                 TitleColor="82,120,182", FontColor="28,36,52", FontName="DejaVu Sans", FontSize="9",
                 FontBold="False", HasCursors="False"),
    ),
    # Charcoal with an ember-orange accent, cut corners and its own pointer.
    "Ember": dict(
        title=26, left=6, right=6, bottom=7, corner=34, tile_w=8, tile_h=8,
        radius_top=8, radius_bottom=6, chamfer=True,
        outline=(12, 11, 10), highlight=(112, 104, 96), shadow=(24, 22, 20), face=(56, 52, 48),
        inner_dark=(14, 13, 12), inner_light=(96, 88, 80),
        title_top=(76, 70, 64), title_bottom=(38, 35, 32), title_accent=(236, 122, 38),
        grip=(236, 122, 38),
        emblem="diamond", emblem_at=(17.5, 12.5), emblem_colour=(244, 140, 44), emblem_dark=(60, 26, 8),
        button_size=(19, 16), button_y=4, button_radius=4, button_outline=(12, 11, 10),
        exit_face=(226, 104, 30), min_face=(92, 86, 80), glyph=(255, 244, 230),
        cursor_fill=(244, 134, 40), cursor_edge=(24, 16, 10),
        ini=dict(BackColor="44,42,40", MenuColor="56,52,48", MenuFontColor="240,226,210",
                 TitleColor="236,122,38", FontColor="240,226,210", FontName="DejaVu Sans", FontSize="9",
                 FontBold="True", HasCursors="True"),
    ),
    # Fresh green on pale mint, with soft large corners.
    "Verdant": dict(
        title=30, left=5, right=5, bottom=6, corner=38, tile_w=10, tile_h=10,
        radius_top=12, radius_bottom=5,
        outline=(24, 62, 44), highlight=(176, 224, 192), shadow=(30, 78, 56), face=(70, 140, 102),
        inner_dark=(28, 70, 50), inner_light=(150, 204, 170),
        title_top=(98, 176, 128), title_bottom=(46, 112, 78),
        grip=(170, 220, 186),
        emblem="leaf", emblem_at=(19.5, 15.5), emblem_colour=(214, 240, 140), emblem_dark=(34, 78, 40),
        button_size=(20, 18), button_y=6, button_radius=9, button_outline=(24, 62, 44),
        exit_face=(210, 96, 72), min_face=(84, 156, 116), glyph=(250, 252, 248),
        ini=dict(BackColor="240,246,240", MenuColor="70,140,102", MenuFontColor="255,255,255",
                 TitleColor="98,176,128", FontColor="24,48,36", FontName="DejaVu Sans", FontSize="10",
                 FontBold="False", HasCursors="False"),
    ),
}

INI_ORDER = ["BackColor", "MenuColor", "MenuFontColor", "TitleColor", "FontColor", "ExitButtonX",
             "ExitButtonY", "MinButtonX", "MinButtonY", "FontName", "FontSize", "FontBold", "HasCursors"]


def make_skin(name, style, out_dir):
    folder = os.path.join(out_dir, name)
    os.makedirs(folder, exist_ok=True)
    stale = os.path.join(folder, "trans.dat")
    if os.path.exists(stale):
        os.remove(stale)  # made for the old bitmaps

    cw, tw, th = style["corner"], style["tile_w"], style["tile_h"]
    title, left, right, bottom = style["title"], style["left"], style["right"], style["bottom"]
    width = 2 * cw + 4 * tw
    height = title + 4 * th + bottom
    frame = Frame(style, width, height)
    picture = render(with_emblem(frame.sample, style), width, height)

    pieces = {
        "top_left.bmp": (0, 0, cw, title),
        "top_right.bmp": (width - cw, 0, cw, title),
        "bottom_left.bmp": (0, height - bottom, cw, bottom),
        "bottom_right.bmp": (width - cw, height - bottom, cw, bottom),
        "hsegment_top.bmp": (cw, 0, tw, title),
        "hsegment_bottom.bmp": (cw, height - bottom, tw, bottom),
        "vsegment_right.bmp": (width - right, title, right, th),
        "vsegment_left.bmp": (0, title, left, th),
    }
    for file_name, (x, y, w, h) in pieces.items():
        write_bmp(os.path.join(folder, file_name), crop(picture, x, y, w, h), w, h)

    bw, bh = style["button_size"]
    for kind in ("exit", "min"):
        for state, pressed in (("up", False), ("down", True)):
            write_bmp(os.path.join(folder, f"{kind}button_{state}.bmp"), button_image(style, kind, pressed), bw, bh)

    gap = 3
    values = dict(style["ini"])
    values["ExitButtonX"] = str(-(right + 3 + bw))
    values["ExitButtonY"] = str(style["button_y"])
    values["MinButtonX"] = str(-(right + 3 + 2 * bw + gap))
    values["MinButtonY"] = str(style["button_y"])
    with open(os.path.join(folder, "skin.ini"), "w", newline="\r\n") as f:
        f.write("[Skin]\n")
        for key in INI_ORDER:
            f.write(f"{key}={values[key]}\n")

    if "cursor_fill" in style:
        rgba, hotspot = arrow_cursor(style)
        write_cur(os.path.join(folder, "kewl.cur"), rgba, 32, hotspot)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "skins")
    for name, style in SKINS.items():
        make_skin(name, style, out_dir)
        print(f"made {os.path.join(out_dir, name)}")


if __name__ == "__main__":
    main()
