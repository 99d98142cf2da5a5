#!/usr/bin/python3
"""Draws the nineteen editor images of TROVEK.

The editor is a fixed bitmap layout: a 1252 x 358 background and eighteen
controls whose top-left corners are fixed. This program chooses every
control's image size, checks that no two control rectangles overlap and that
all lie inside the background, and draws the background (with every label and
scale mark) and the frame strips (frames stacked top to bottom, first step at
the top).

Shapes are drawn at SS times the final resolution as signed-distance coverage
into premultiplied float RGBA and box-filtered down; text is rendered by
FreeType at the final resolution so small labels stay hinted and crisp. Knob
pointers and the scale marks on the background use the same centre and the
same angle function, so they line up exactly.

Output is deterministic: no randomness; 8-bit RGBA PNG written by this
program at zlib level 9, without timestamps or other metadata.

Usage: /usr/bin/python3 tools/artwork/make_artwork.py [--out DIR] [--preview PNG]
"""

import argparse
import math
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image, ImageDraw, ImageFont

SS = 4                      # supersampling factor for shapes
EDITOR_W, EDITOR_H = 1252, 358
FONT_DIR = "/usr/share/fonts/truetype/dejavu"

# Step tables of the parameters the knobs show (dB and Hz per step).
GAIN_DB = [-6, -5, -4, -3.5, -3, -2.5, -2, -1.5, -1, -0.5, 0,
           0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6]
MID_GAIN_DB = [-24, -12, -7, -6, -4.5, -3.5, -2.5, -2, -1, -0.5, 0,
               0.5, 1, 1.5, 2, 2.5, 3, 3.5, 4, 5, 6]
LOW_HZ = [40, 60, 80, 120, 170, 240]
MID_HZ = [200, 400, 800, 2000, 4000, 7000]
HIGH_HZ = [4500, 6500, 8000, 10000, 14000, 20000]

# Pointer sweep: 270 degrees, clockwise, measured from straight up.
SWEEP = 270.0


def step_angle(step, steps):
    """Pointer angle in degrees (clockwise from up) of a step of a knob."""
    return -SWEEP / 2 + SWEEP * step / (steps - 1)


def direction(theta_deg):
    t = math.radians(theta_deg)
    return math.sin(t), -math.cos(t)


def hexrgb(s):
    s = s.lstrip("#")
    return np.array([int(s[i:i + 2], 16) / 255.0 for i in (0, 2, 4)])


# Palette.
C_CHASSIS_TOP = hexrgb("#34383e")
C_CHASSIS_BOT = hexrgb("#212428")
C_PANEL_TOP = hexrgb("#3b4047")
C_PANEL_BOT = hexrgb("#2c3036")
C_STRIP_TOP = hexrgb("#1d2024")
C_STRIP_BOT = hexrgb("#17191c")
C_EAR_TOP = hexrgb("#4a4f56")
C_EAR_BOT = hexrgb("#33373c")
C_INK = hexrgb("#e4dccb")          # silkscreen labels
C_INK_DIM = hexrgb("#a9a497")      # scale numbers
C_TICK = hexrgb("#b9b3a4")
C_AMBER = hexrgb("#f2a43a")
C_RED = hexrgb("#ff4a36")
C_BAND = {"LOW": hexrgb("#d9793f"), "MID": hexrgb("#d9b23f"),
          "HIGH": hexrgb("#5fa7d4")}


# ---------------------------------------------------------------------------
# Drawing surface

class Layer:
    """A premultiplied RGBA float surface, SS samples per pixel in each
    direction, addressed in editor pixel coordinates (origin ox, oy)."""

    def __init__(self, w, h, ox=0.0, oy=0.0):
        self.w, self.h, self.ox, self.oy = w, h, ox, oy
        self.px = np.zeros((h * SS, w * SS, 4), np.float64)

    def copy(self):
        other = Layer(self.w, self.h, self.ox, self.oy)
        other.px = self.px.copy()
        return other

    def window(self, x0, y0, x1, y1):
        """Sample index slices and sample-centre coordinates of a box."""
        i0 = max(0, int(math.floor((x0 - self.ox) * SS)))
        i1 = min(self.w * SS, int(math.ceil((x1 - self.ox) * SS)))
        j0 = max(0, int(math.floor((y0 - self.oy) * SS)))
        j1 = min(self.h * SS, int(math.ceil((y1 - self.oy) * SS)))
        if i0 >= i1 or j0 >= j1:
            return None
        xs = self.ox + (np.arange(i0, i1) + 0.5) / SS
        ys = self.oy + (np.arange(j0, j1) + 0.5) / SS
        X, Y = np.meshgrid(xs, ys)
        return (slice(j0, j1), slice(i0, i1)), X, Y

    def paint(self, bbox, coverage, color, alpha=1.0):
        """Composite color (rgb, or a function of X, Y giving rgb arrays)
        over the box through coverage (a function of X, Y giving 0..1)."""
        win = self.window(*bbox)
        if win is None:
            return
        sl, X, Y = win
        a = np.clip(coverage(X, Y), 0.0, 1.0) * alpha
        rgb = color(X, Y) if callable(color) else np.broadcast_to(color, X.shape + (3,))
        dst = self.px[sl]
        dst[..., :3] = rgb * a[..., None] + dst[..., :3] * (1 - a[..., None])
        dst[..., 3] = a + dst[..., 3] * (1 - a)

    def composite(self, sl, a, color):
        """Composite a constant colour through sample alphas a over slice sl."""
        dst = self.px[sl]
        dst[..., :3] = color * a[..., None] + dst[..., :3] * (1 - a[..., None])
        dst[..., 3] = a + dst[..., 3] * (1 - a)

    def glow(self, bbox, coverage, sigma, color, alpha, dx=0.0, dy=0.0):
        """A blurred copy of a shape in one colour, offset by (dx, dy) pixels."""
        pad = 3 * sigma + 1
        win = self.window(bbox[0] + dx - pad, bbox[1] + dy - pad,
                          bbox[2] + dx + pad, bbox[3] + dy + pad)
        if win is None:
            return
        sl, X, Y = win
        m = blur(np.clip(coverage(X - dx, Y - dy), 0, 1), sigma * SS)
        self.composite(sl, np.clip(m, 0, 1) * alpha, color)

    def shadow(self, bbox, coverage, sigma, alpha, dx=0.0, dy=0.0):
        self.glow(bbox, coverage, sigma, np.zeros(3), alpha, dx, dy)

    def downsample(self):
        """Box-filtered premultiplied pixels, shape (h, w, 4)."""
        return self.px.reshape(self.h, SS, self.w, SS, 4).mean(axis=(1, 3))


def blur(m, sigma):
    """Gaussian-like blur (three box passes) of a 2-D array, sigma in samples."""
    # Three passes of width 2r + 1 have variance 3 ((2r + 1)^2 - 1) / 12.
    r = max(1, int(round((math.sqrt(4 * sigma * sigma + 1) - 1) / 2)))
    for axis in (0, 1):
        for _ in range(3):
            m = box_pass(m, r, axis)
    return m


def box_pass(m, r, axis):
    m = np.moveaxis(m, axis, 0)
    c = np.cumsum(np.pad(m, ((r + 1, r), (0, 0))), axis=0)
    out = (c[2 * r + 1:] - c[:-2 * r - 1]) / (2 * r + 1)
    return np.moveaxis(out, 0, axis)


def to_rgba8(pre):
    """Un-premultiply and quantise to 8-bit RGBA."""
    a = pre[..., 3:4]
    rgb = np.where(a > 1e-6, pre[..., :3] / np.maximum(a, 1e-6), 0.0)
    out = np.concatenate([rgb, a], axis=2)
    return np.clip(np.round(out * 255.0), 0, 255).astype(np.uint8)


# ---------------------------------------------------------------------------
# Coverage functions (signed distance in pixels -> coverage at SS samples)

def cov_from_sd(d):
    return np.clip(0.5 - d * SS, 0.0, 1.0)


def circle(cx, cy, r):
    return (cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1), \
        lambda X, Y: cov_from_sd(np.hypot(X - cx, Y - cy) - r)


def ring(cx, cy, r0, r1):
    def cov(X, Y):
        d = np.hypot(X - cx, Y - cy)
        return cov_from_sd(np.maximum(d - r1, r0 - d))
    return (cx - r1 - 1, cy - r1 - 1, cx + r1 + 1, cy + r1 + 1), cov


def rrect(x0, y0, x1, y1, rad):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hw, hh = (x1 - x0) / 2 - rad, (y1 - y0) / 2 - rad

    def cov(X, Y):
        qx = np.abs(X - cx) - hw
        qy = np.abs(Y - cy) - hh
        d = np.hypot(np.maximum(qx, 0), np.maximum(qy, 0)) + \
            np.minimum(np.maximum(qx, qy), 0) - rad
        return cov_from_sd(d)
    return (x0 - 1, y0 - 1, x1 + 1, y1 + 1), cov


def segment(x0, y0, x1, y1, w0, w1=None):
    """A round-capped stroke from (x0, y0) to (x1, y1), width w0 tapering to w1."""
    w1 = w0 if w1 is None else w1
    vx, vy = x1 - x0, y1 - y0
    ll = max(vx * vx + vy * vy, 1e-12)

    def cov(X, Y):
        t = np.clip(((X - x0) * vx + (Y - y0) * vy) / ll, 0, 1)
        d = np.hypot(X - x0 - t * vx, Y - y0 - t * vy) - (w0 + (w1 - w0) * t) / 2
        return cov_from_sd(d)
    m = max(w0, w1) / 2 + 1
    return (min(x0, x1) - m, min(y0, y1) - m, max(x0, x1) + m, max(y0, y1) + m), cov


def intersect(a, b):
    """Shape a clipped to shape b (b may also be a bare coverage function)."""
    fb = b if callable(b) else b[1]
    return a[0], lambda X, Y: a[1](X, Y) * fb(X, Y)


# ---------------------------------------------------------------------------
# Colour fields

def vgrad(y0, y1, c0, c1):
    def f(X, Y):
        t = np.clip((Y - y0) / (y1 - y0), 0, 1)[..., None]
        return c0 + (c1 - c0) * t
    return f


def radial_light(cx, cy, r, c_top, c_bot, sheen=0.0, phase=25.0, lobes=2):
    """A lit disc: vertical light falloff plus a conic (machined) sheen."""
    def f(X, Y):
        dx, dy = X - cx, Y - cy
        t = np.clip((dy / r + 1) / 2, 0, 1)[..., None]
        base = c_top + (c_bot - c_top) * t
        if sheen:
            phi = np.arctan2(dy, dx)
            s = np.cos(lobes * (phi - math.radians(phase)))
            s = (np.sign(s) * np.abs(s) ** 3)[..., None]
            base = base + sheen * s
        return np.clip(base, 0, 1)
    return f


# ---------------------------------------------------------------------------
# Text (FreeType at final resolution)

_fonts = {}


def font(name, size):
    key = (name, size)
    if key not in _fonts:
        _fonts[key] = ImageFont.truetype(os.path.join(FONT_DIR, name), size)
    return _fonts[key]


F_LABEL = ("DejaVuSansCondensed-Bold.ttf", 9)
F_SCALE = ("DejaVuSansCondensed.ttf", 9)
F_SCALE_SMALL = ("DejaVuSansCondensed.ttf", 8)
F_BAND = ("DejaVuSans-Bold.ttf", 11)
F_CHANNEL = ("DejaVuSans-Bold.ttf", 13)
F_SUB = ("DejaVuSansCondensed-Bold.ttf", 8)
F_TITLE = ("DejaVuSans-Bold.ttf", 16)


class TextPass:
    """Collects labels and draws them onto a final-resolution RGB array."""

    def __init__(self):
        self.items = []

    def text(self, x, y, s, f, color, spacing=0.0, anchor="c", shadow=0.55):
        self.items.append((x, y, s, f, color, spacing, anchor, shadow))

    @staticmethod
    def measure(s, f, spacing=0.0):
        ft = font(*f)
        if spacing == 0.0:
            b = ft.getbbox(s)
            return b[2] - b[0], b[1], b[3]
        w = sum(ft.getlength(ch) for ch in s) + spacing * (len(s) - 1)
        b = ft.getbbox(s)
        return w, b[1], b[3]

    def render(self, rgb):
        for x, y, s, f, color, spacing, anchor, shadow in self.items:
            ft = font(*f)
            tw, top, bottom = self.measure(s, f, spacing)
            if anchor == "c":
                ox = x - tw / 2
            elif anchor == "l":
                ox = x
            else:
                ox = x - tw
            oy = y - (top + bottom) / 2
            # Draw into a small mask around the text, then blend it in.
            bx, by = int(math.floor(ox)) - 4, int(math.floor(oy + top)) - 4
            bw, bh = int(math.ceil(tw)) + 10, int(math.ceil(bottom - top)) + 10
            mask = Image.new("L", (bw, bh), 0)
            d = ImageDraw.Draw(mask)
            if spacing == 0.0:
                b = ft.getbbox(s)
                d.text((round(ox - b[0]) - bx, round(oy) - by), s, font=ft, fill=255)
            else:
                pen = ox
                for ch in s:
                    d.text((round(pen) - bx, round(oy) - by), ch, font=ft, fill=255)
                    pen += ft.getlength(ch) + spacing
            m = np.asarray(mask, np.float64) / 255.0
            assert bx >= 0 and by >= 0 and bx + bw <= rgb.shape[1] and by + bh <= rgb.shape[0]
            dst = rgb[by:by + bh, bx:bx + bw]
            if shadow:
                sh = np.zeros_like(m)
                sh[1:, :] = m[:-1, :]
                dst *= 1 - (sh * shadow)[..., None]
            a = m[..., None]
            dst[:] = color * a + dst * (1 - a)


# ---------------------------------------------------------------------------
# Layout

class Control:
    def __init__(self, name, kind, x, y, w, fh, frames, cx, cy, **style):
        self.name, self.kind = name, kind
        self.x, self.y, self.w, self.fh, self.frames = x, y, w, fh, frames
        self.cx, self.cy = cx, cy          # visual centre, editor pixels
        self.style = style

    @property
    def rect(self):
        return (self.x, self.y, self.x + self.w, self.y + self.fh)


# Column centres of the left (mid) section; the right (side) section is the
# same layout moved right by SHIFT.
COL = {"LOW": 145, "MID": 310, "HIGH": 475}
SHIFT = 622
ROW_GAIN, ROW_FREQ, ROW_BOTTOM = 105, 240, 305
CENTRE_X = 626
MS_PIVOT_Y, LINK_Y = 125, 235
BOTTOM_DX = 71

R_GAIN, R_FREQ, R_OUT = 38, 24, 22


def knob_width(x, cx, r):
    """Image width for a knob centred at cx whose image starts at x: centred in
    its rectangle, but reaching at most 12 px past the knob's right edge."""
    return min(2 * (cx - x), cx - x + r + 12)


def round_up8(n):
    """Gain frame heights are multiples of 8 so that interlacing packs them well
    (the smaller knobs' frames fit deflate's window as they are)."""
    return (n + 7) // 8 * 8


def build_layout():
    c = []
    for band, (xl, yl, xr, yr), file_l, file_r in (
            ("LOW", (78, 48, 696, 48), "LGL", "LGR"),
            ("MID", (263, 62, 877, 62), "MGL", "MGR"),
            ("HIGH", (409, 48, 1035, 48), "HGL", "HGR")):
        for fname, x, y, dx in ((file_l, xl, yl, 0), (file_r, xr, yr, SHIFT)):
            cx = COL[band] + dx
            fh = round_up8(max(2 * (ROW_GAIN - y), ROW_GAIN + R_GAIN + 14 - y))
            c.append(Control(fname, "gain", x, y, knob_width(x, cx, R_GAIN), fh, 21,
                             cx, ROW_GAIN, radius=R_GAIN, band=band))
    # Frequency knobs end at y = 275, where the output knobs begin.
    for band, (xl, yl, xr, yr), file_l, file_r in (
            ("LOW", (96, 202, 708, 202), "LFL", "LFR"),
            ("MID", (271, 198, 889, 198), "MFL", "MFR"),
            ("HIGH", (427, 202, 1047, 202), "HFL", "HFR")):
        for fname, x, y, dx in ((file_l, xl, yl, 0), (file_r, xr, yr, SHIFT)):
            cx = COL[band] + dx
            fh = min(2 * (ROW_FREQ - y), 275 - y)
            c.append(Control(fname, "freq", x, y, knob_width(x, cx, R_FREQ), fh, 6,
                             cx, ROW_FREQ, radius=R_FREQ, band=band))
    # The output knob sits right of the mid column, the bypass switch left of it,
    # at the same distance.
    for fname, x, dx in (("OUTL", 342, 0), ("OUTR", 964, SHIFT)):
        cx = COL["MID"] + BOTTOM_DX + dx
        c.append(Control(fname, "out", x, 275, knob_width(x, cx, R_OUT), 60, 21,
                         cx, ROW_BOTTOM, radius=R_OUT))
    for fname, x, dx in (("BYL", 213, 0), ("BYR", 835, SHIFT)):
        cx = COL["MID"] - BOTTOM_DX + dx
        c.append(Control(fname, "bypass", x, 281, 2 * (cx - x), 48, 2, cx, ROW_BOTTOM))
    c.append(Control("LINK", "link", 596, 208, 60, 56, 2, CENTRE_X, LINK_Y))
    c.append(Control("MS", "ms", 596, 85, 60, 80, 2, CENTRE_X, MS_PIVOT_Y))
    return c


def check_layout(controls):
    for k in controls:
        x0, y0, x1, y1 = k.rect
        assert 0 <= x0 < x1 <= EDITOR_W and 0 <= y0 < y1 <= EDITOR_H, \
            "%s lies outside the background: %s" % (k.name, k.rect)
    for i, a in enumerate(controls):
        for b in controls[i + 1:]:
            ax0, ay0, ax1, ay1 = a.rect
            bx0, by0, bx1, by1 = b.rect
            overlap = ax0 < bx1 and bx0 < ax1 and ay0 < by1 and by0 < ay1
            assert not overlap, "%s %s overlaps %s %s" % (a.name, a.rect, b.name, b.rect)
    for k in controls:
        if k.name in ("LINK", "MS"):
            assert k.x == 596 and k.rect[2] <= 696, "%s leaves the centre" % k.name
        elif k.name.endswith("L"):
            assert k.rect[2] <= 596, "%s reaches into the centre" % k.name
        else:
            assert k.rect[0] > 640, "%s reaches into the centre" % k.name


def print_layout(controls):
    print("%-5s %-6s %5s %5s %6s %6s %5s %5s %6s" %
          ("file", "kind", "x", "y", "right", "bottom", "W", "H", "frames"))
    for k in controls:
        x0, y0, x1, y1 = k.rect
        print("%-5s %-6s %5d %5d %6d %6d %5d %5d %6d" %
              (k.name, k.kind, x0, y0, x1, y1, k.w, k.fh * k.frames, k.frames))


# ---------------------------------------------------------------------------
# Knobs

# Knob bodies are neutral greys: equal channels also compress markedly better.
# The conic sheen (a machined top) is kept for the small frequency knobs only,
# where it costs little.
KNOB_STYLE = {
    "gain": dict(skirt=("#505050", "#181818"), cap=("#333333", "#1c1c1c"),
                 cap_frac=0.74, pointer=C_INK, sheen=0.0),
    "freq": dict(skirt=("#505050", "#181818"), cap=("#3d3d3d", "#222222"),
                 cap_frac=0.70, pointer=C_AMBER, sheen=0.06),
    "out": dict(skirt=("#505050", "#181818"), cap=("#333333", "#1c1c1c"),
                cap_frac=0.72, pointer=C_INK, sheen=0.0),
}


def draw_knob_body(layer, cx, cy, r, st):
    # Cast shadow, then a tight contact shadow.
    layer.shadow(*circle(cx, cy, r), sigma=r * 0.09 + 1.2, alpha=0.55, dy=r * 0.08 + 1)
    layer.shadow(*circle(cx, cy, r), sigma=0.8, alpha=0.6, dy=0.6)
    # Skirt with a lit rim.
    skirt = radial_light(cx, cy, r, hexrgb(st["skirt"][0]), hexrgb(st["skirt"][1]))
    layer.paint(*circle(cx, cy, r), skirt)
    layer.paint(*ring(cx, cy, r - 1.2, r), vgrad(cy - r, cy + r, hexrgb("#808080"),
                                                hexrgb("#1b1b1b")), alpha=0.8)
    rc = r * st["cap_frac"]
    # Cap: a shallow step down to the top, with a conic sheen where the style has one.
    layer.shadow(*circle(cx, cy, rc + 0.6), sigma=1.0, alpha=0.7, dy=0.8)
    layer.paint(*circle(cx, cy, rc + 0.6), vgrad(cy - rc, cy + rc, hexrgb("#646464"),
                                                 hexrgb("#101010")))
    cap = radial_light(cx, cy, rc, hexrgb(st["cap"][0]), hexrgb(st["cap"][1]),
                       sheen=st["sheen"], phase=-60, lobes=2)
    layer.paint(*circle(cx, cy, rc - 0.4), cap)


def draw_pointer(layer, cx, cy, r, st, theta):
    ux, uy = direction(theta)
    rc = r * st["cap_frac"]
    w = max(1.6, r * 0.075)
    # Indicator line from near the centre across the cap onto the skirt.
    r0, r1 = rc * 0.30, r - w * 0.9
    seg = segment(cx + ux * r0, cy + uy * r0, cx + ux * r1, cy + uy * r1, w * 0.85, w)
    layer.paint(*seg, st["pointer"])


def render_knob(k):
    st = KNOB_STYLE[k.kind]
    r = k.style["radius"]
    body = Layer(k.w, k.fh, k.x, k.y)
    draw_knob_body(body, k.cx, k.cy, r, st)
    frames = []
    for s in range(k.frames):
        f = body.copy()
        draw_pointer(f, k.cx, k.cy, r, st, step_angle(s, k.frames))
        frames.append(to_rgba8(f.downsample()))
    return frames


# ---------------------------------------------------------------------------
# Switches

def draw_button(layer, cx, cy, size, lamp_color, lit):
    """A square latching push button with a lamp lens in its cap."""
    h = size / 2
    # The bezel is part of every frame, so the latched (lit) cap can sit 1 px
    # deeper inside it.
    layer.paint(*rrect(cx - h - 3, cy - h - 3, cx + h + 3, cy + h + 3, 6),
                vgrad(cy - h, cy + h, hexrgb("#0b0c0e"), hexrgb("#3c4046")))
    layer.paint(*rrect(cx - h - 2, cy - h - 2, cx + h + 2, cy + h + 2, 5), hexrgb("#0e0f11"))
    press = 1.0 if lit else 0.0
    top = cy - h + press
    cap_box = (cx - h, top, cx + h, top + size - press)
    layer.shadow(*rrect(*cap_box, 4), sigma=1.4, alpha=0.8, dy=1.5 - press)
    layer.paint(*rrect(*cap_box, 4), vgrad(cap_box[1], cap_box[3], hexrgb("#5a6068"),
                                           hexrgb("#2a2d32")))
    layer.paint(*rrect(cap_box[0] + 1.5, cap_box[1] + 1.5, cap_box[2] - 1.5, cap_box[3] - 2.5, 3),
                vgrad(cap_box[1], cap_box[3], hexrgb("#474c53"), hexrgb("#30343a")))
    # Lamp lens.
    lw, lh = size * 0.56, size * 0.2
    ly = top + size * 0.22
    lens = (cx - lw / 2, ly, cx + lw / 2, ly + lh)
    layer.paint(*rrect(lens[0] - 1, lens[1] - 1, lens[2] + 1, lens[3] + 1, 2.5), hexrgb("#111214"))
    if lit:
        layer.glow(*rrect(lens[0] - 4, lens[1] - 4, lens[2] + 4, lens[3] + 4, 4), 3.0, lamp_color, 0.35)
        layer.paint(*rrect(*lens, 2), vgrad(lens[1], lens[3], np.minimum(lamp_color * 1.25, 1),
                                            lamp_color * 0.85))
        hot = rrect(lens[0] + 2, lens[1] + 0.8, lens[2] - 2, lens[1] + lh * 0.45, 1.5)
        layer.paint(*hot, np.array([1.0, 0.95, 0.85]), alpha=0.55)
    else:
        layer.paint(*rrect(*lens, 2), vgrad(lens[1], lens[3], lamp_color * 0.30, lamp_color * 0.18))
        hot = rrect(lens[0] + 2, lens[1] + 0.8, lens[2] - 2, lens[1] + lh * 0.45, 1.5)
        layer.paint(*hot, np.array([1.0, 1.0, 1.0]), alpha=0.10)


def draw_toggle(layer, cx, cy, up):
    """A bat-handle toggle switch: nut and lever; up or down."""
    # Hex nut.
    def hexagon(rad):
        def cov(X, Y):
            dx, dy = np.abs(X - cx), np.abs(Y - cy)
            d = np.maximum(dx * math.cos(math.radians(30)) + dy * 0.5, dy) - rad
            return cov_from_sd(d)
        return (cx - rad * 1.2 - 1, cy - rad * 1.2 - 1, cx + rad * 1.2 + 1, cy + rad * 1.2 + 1), cov
    layer.shadow(*hexagon(11), sigma=1.6, alpha=0.7, dy=1.5)
    layer.paint(*hexagon(11), radial_light(cx, cy, 11, hexrgb("#c9ced4"), hexrgb("#5b6067"),
                                           sheen=0.08, phase=-45, lobes=3))
    layer.paint(*ring(cx, cy, 6.5, 8.2), vgrad(cy - 8, cy + 8, hexrgb("#6b7077"),
                                              hexrgb("#e3e6ea")))
    layer.paint(*circle(cx, cy, 6.5), hexrgb("#0c0d0f"))
    # Lever: a tapered chrome rod with a ball tip, foreshortened.
    sgn = -1 if up else 1
    tip_y = cy + sgn * 26
    rod = segment(cx, cy, cx, tip_y, 7.0, 4.6)
    layer.shadow(*rod, sigma=1.8, alpha=0.6, dx=2.5, dy=2.5)
    layer.shadow(*circle(cx, tip_y, 4.8), sigma=1.8, alpha=0.6, dx=2.5, dy=2.5)

    def chrome(X, Y):
        t = np.clip((X - (cx - 4)) / 8.0, 0, 1)
        v = 0.42 + 0.5 * np.exp(-((t - 0.35) / 0.16) ** 2) - 0.22 * t
        return np.repeat(v[..., None], 3, axis=2) * np.array([0.98, 1.0, 1.03])
    layer.paint(*rod, chrome)
    layer.paint(*circle(cx, tip_y, 4.8), radial_light(cx, tip_y, 4.8, hexrgb("#f4f6f8"),
                                                     hexrgb("#4d5258")))
    layer.paint(*circle(cx - 1.4, tip_y - 1.6, 1.5), np.ones(3), alpha=0.8)


def render_switch(k):
    frames = []
    for on in (False, True):
        L = Layer(k.w, k.fh, k.x, k.y)
        if k.kind == "bypass":
            draw_button(L, k.cx, k.cy, 32, C_RED, lit=on)
        elif k.kind == "link":
            # Linked (value 0, frame 1) is the lit state.
            draw_button(L, k.cx, k.cy, 32, C_AMBER, lit=not on)
        else:
            # Value 1 (frame 2) is plain L/R: lever up, towards the "L/R" label.
            draw_toggle(L, k.cx, k.cy, up=on)
        frames.append(to_rgba8(L.downsample()))
    return frames


# ---------------------------------------------------------------------------
# Background

def fmt_db(v):
    if v == 0:
        return "0"
    s = ("%g" % abs(v))
    return ("+" if v > 0 else "\u2212") + s


def fmt_hz(v):
    if v < 1000:
        return "%d" % v
    return ("%g" % (v / 1000.0)) + "k"


def label_at(tp, cx, cy, theta, r, s, f, color):
    """Place text outside radius r in direction theta, its box touching the circle."""
    ux, uy = direction(theta)
    w, top, bottom = TextPass.measure(s, f)
    h = bottom - top
    reach = r + 0.5 * abs(w * ux) + 0.5 * abs(h * uy)
    tp.text(cx + ux * reach, cy + uy * reach, s, f, color, shadow=0.0)


def draw_scale(bg, tp, k):
    r = k.style["radius"]
    cx, cy = k.cx, k.cy
    if k.kind in ("gain", "out"):
        table = MID_GAIN_DB if (k.kind == "gain" and k.style["band"] == "MID") else GAIN_DB
        labelled = {0: None, 1: None, 3: None, 7: None, 10: None, 14: None, 18: None, 20: None} \
            if table is MID_GAIN_DB else \
            ({0: None, 2: None, 6: None, 10: None, 14: None, 18: None, 20: None}
             if k.kind == "gain" else {0: None, 4: None, 10: None, 16: None, 20: None})
        r_in = r + 4.5
        r_minor, r_major = r_in + 3.5, r_in + 6.0
        f = F_SCALE if k.kind == "gain" else F_SCALE_SMALL
        for s in range(k.frames):
            th = step_angle(s, k.frames)
            ux, uy = direction(th)
            major = s in labelled
            r1 = r_major if major else r_minor
            bg.paint(*segment(cx + ux * r_in, cy + uy * r_in, cx + ux * r1, cy + uy * r1,
                              1.3 if major else 1.0), C_TICK, alpha=1.0 if major else 0.75)
            if major:
                label_at(tp, cx, cy, th, r_major + 2.5, fmt_db(table[s]), f,
                         C_INK if s == 10 else C_INK_DIM)
    else:
        table = {"LOW": LOW_HZ, "MID": MID_HZ, "HIGH": HIGH_HZ}[k.style["band"]]
        r_in = r + 4.0
        for s in range(k.frames):
            th = step_angle(s, k.frames)
            ux, uy = direction(th)
            bg.paint(*segment(cx + ux * r_in, cy + uy * r_in, cx + ux * (r_in + 4.5),
                              cy + uy * (r_in + 4.5), 1.4), C_TICK)
            label_at(tp, cx, cy, th, r_in + 6.5, fmt_hz(table[s]), F_SCALE, C_INK_DIM)


def draw_band_glyph(bg, cx, cy, band, w=24.0, h=6.0):
    """The band's response shape: low shelf, peak or high shelf."""
    n = 32
    pts = []
    for i in range(n + 1):
        u = i / n
        if band == "LOW":
            v = 1 / (1 + math.exp((u - 0.45) * 14))
        elif band == "HIGH":
            v = 1 / (1 + math.exp(-(u - 0.55) * 14))
        else:
            v = math.exp(-((u - 0.5) / 0.13) ** 2)
        pts.append((cx - w / 2 + w * u, cy + h / 2 - h * v))
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        bg.paint(*segment(x0, y0, x1, y1, 1.5), C_BAND[band])


def draw_screw(bg, cx, cy):
    bg.paint(*rrect(cx - 5.5, cy - 10, cx + 5.5, cy + 10, 5.5), hexrgb("#141618"))
    bg.shadow(*circle(cx, cy, 5.2), sigma=1.0, alpha=0.7, dy=1.0)
    bg.paint(*circle(cx, cy, 5.2), radial_light(cx, cy, 5.2, hexrgb("#c3c8ce"), hexrgb("#5a5f66"),
                                                sheen=0.06, phase=-40))
    for a in (35, 125):
        ux, uy = direction(a)
        bg.paint(*segment(cx - ux * 3.4, cy - uy * 3.4, cx + ux * 3.4, cy + uy * 3.4, 1.3),
                 hexrgb("#2a2d31"))


def render_background(controls):
    bg = Layer(EDITOR_W, EDITOR_H)
    tp = TextPass()
    full = (0, 0, EDITOR_W, EDITOR_H)
    bg.paint(full, lambda X, Y: np.ones_like(X), vgrad(0, EDITOR_H, C_CHASSIS_TOP, C_CHASSIS_BOT))

    # Rack ears with slotted holes and screws.
    for x0, x1 in ((0, 40), (EDITOR_W - 40, EDITOR_W)):
        bg.paint(*rrect(x0, -10, x1, EDITOR_H + 10, 0), vgrad(0, EDITOR_H, C_EAR_TOP, C_EAR_BOT))
        edge = x1 - 1 if x0 == 0 else x0
        bg.paint(*rrect(edge, 0, edge + 1, EDITOR_H, 0), hexrgb("#15171a"), alpha=0.9)
        hl = x0 if x0 == 0 else x0 + 1
        bg.paint(*rrect(hl, 0, hl + 1, EDITOR_H, 0), hexrgb("#6a7078"), alpha=0.35)
        for sy in (32, EDITOR_H - 32):
            draw_screw(bg, (x0 + x1) / 2, sy)

    # Two raised section plates and the recessed centre strip.
    plates = [(50, 8, 578, EDITOR_H - 8), (50 + SHIFT, 8, 578 + SHIFT, EDITOR_H - 8)]
    for p in plates:
        bg.shadow(*rrect(*p, 7), sigma=3.0, alpha=0.55, dy=2.0)
    for p in plates:
        bg.paint(*rrect(*p, 7), vgrad(p[1], p[3], C_PANEL_TOP, C_PANEL_BOT))
        bg.paint(*intersect(rrect(*p, 7), rrect(p[0], p[1], p[2], p[1] + 1.2, 0)),
                 hexrgb("#8a9099"), alpha=0.45)
        inner = (p[0] + 1, p[1] + 1, p[2] - 1, p[3] - 1)
        bg.paint(*intersect(rrect(*p, 7), lambda X, Y: 1 - rrect(*inner, 6)[1](X, Y)),
                 hexrgb("#0f1113"), alpha=0.35)
    strip = (583, 8, 669, EDITOR_H - 8)
    bg.paint(*rrect(*strip, 6), vgrad(strip[1], strip[3], C_STRIP_TOP, C_STRIP_BOT))
    bg.paint(*intersect(rrect(*strip, 6), rrect(strip[0], strip[3] - 1.2, strip[2], strip[3], 0)),
             hexrgb("#5c626a"), alpha=0.5)
    bg.paint(*intersect(rrect(*strip, 6), rrect(strip[0], strip[1], strip[2], strip[1] + 2, 0)),
             hexrgb("#000000"), alpha=0.5)

    # Band headers with the band's response shape, and row captions.
    for dx in (0, SHIFT):
        for band, x in COL.items():
            cx = x + dx
            tp.text(cx, 22, band, F_BAND, C_INK, spacing=1.5)
            w = TextPass.measure(band, F_BAND, 1.5)[0]
            for sgn in (-1, 1):
                a, b = cx + sgn * (w / 2 + 7), cx + sgn * 62
                bg.paint(*segment(min(a, b), 22, max(a, b), 22, 1.0), C_TICK, alpha=0.45)
            draw_band_glyph(bg, cx, 34, band)
            tp.text(cx, ROW_GAIN + R_GAIN + 16, "GAIN", F_LABEL, C_INK, spacing=0.6)
            tp.text(cx, ROW_FREQ + R_FREQ + 17, "FREQ", F_LABEL, C_INK, spacing=0.6)

    # Scales around every knob.
    for k in controls:
        if k.kind in ("gain", "freq", "out"):
            draw_scale(bg, tp, k)
    for k in controls:
        if k.kind == "out":
            tp.text(k.cx, k.cy + R_OUT + 17, "OUTPUT", F_LABEL, C_INK, spacing=0.6)
        elif k.kind == "bypass":
            tp.text(k.cx, k.cy + 30, "BYPASS", F_LABEL, C_INK, spacing=0.6)

    # Channel names beside the centre strip.
    for name, x, anchor in (("LEFT / MID", 566, "r"), ("RIGHT / SIDE", 686, "l")):
        tp.text(x, 326, name, F_CHANNEL, C_INK, spacing=1.0, anchor=anchor)
        w = TextPass.measure(name, F_CHANNEL, 1.0)[0]
        x0 = x - w if anchor == "r" else x
        bg.paint(*rrect(x0, 337, x0 + w, 338.2, 0.6), C_AMBER, alpha=0.8)

    # Centre strip: title, coding switch plate, link.
    title_w = TextPass.measure("TROVEK", F_TITLE, 0.5)[0]
    assert title_w <= strip[2] - strip[0] - 8, "title wider than the centre strip"
    tp.text(CENTRE_X, 28, "TROVEK", F_TITLE, C_INK, spacing=0.5)
    bg.paint(*rrect(CENTRE_X - 28, 42, CENTRE_X + 28, 43.5, 0.7), C_AMBER, alpha=0.9)
    tp.text(CENTRE_X, 53, "3-BAND EQ", F_SUB, C_INK_DIM, spacing=1.0)
    plate = (CENTRE_X - 19, MS_PIVOT_Y - 37, CENTRE_X + 19, MS_PIVOT_Y + 37)
    bg.shadow(*rrect(*plate, 4), sigma=1.2, alpha=0.6, dy=1.0)
    bg.paint(*rrect(*plate, 4), vgrad(plate[1], plate[3], hexrgb("#9ba1a8"), hexrgb("#5d6269")))
    bg.paint(*rrect(plate[0] + 1, plate[1] + 1, plate[2] - 1, plate[3] - 1, 3),
             vgrad(plate[1], plate[3], hexrgb("#7e848b"), hexrgb("#4c5157")))
    tp.text(CENTRE_X, plate[1] - 9, "L/R", F_LABEL, C_INK, spacing=0.6)
    tp.text(CENTRE_X, plate[3] + 10, "M/S", F_LABEL, C_INK, spacing=0.6)
    tp.text(CENTRE_X, LINK_Y + 32, "LINK", F_LABEL, C_INK, spacing=0.6)
    tp.text(CENTRE_X, LINK_Y + 43, "L \u25b8 R", F_SUB, C_INK_DIM, spacing=0.6)
    tp.text(CENTRE_X, EDITOR_H - 24, "CINDERVALE", F_SUB, C_INK_DIM, spacing=0.8)
    tp.text(CENTRE_X, EDITOR_H - 15, "WORKS", F_SUB, C_INK_DIM, spacing=2.0)

    rgb = bg.downsample()[..., :3].copy()
    tp.render(rgb)
    return np.clip(np.round(rgb * 255.0), 0, 255).astype(np.uint8)


# ---------------------------------------------------------------------------

def check_clipping(k, frames):
    """No visible part of a control may be cut off by its rectangle."""
    for f in frames:
        edge = np.concatenate([f[0, :, 3], f[-1, :, 3], f[:, 0, 3], f[:, -1, 3]])
        assert edge.max() <= 12, "%s is clipped by its rectangle (edge alpha %d)" % (
            k.name, edge.max())


# ---------------------------------------------------------------------------
# PNG writing
#
# A knob strip repeats the same body in every frame, but a frame of a large
# knob is more than deflate's 32 KB window, so a plain PNG cannot refer back
# to the previous frame. Adam7 interlacing stores every eighth (fourth, second)
# row in its own pass, which brings the previous frame's rows within reach;
# with frame heights a multiple of 8 the rows of each frame line up in every
# pass. Each image is written both ways and the smaller kept.

ADAM7 = ((0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
         (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2))   # x0, y0, dx, dy


def filter_rows(img, ftype):
    """PNG filter type 0..4 applied to every row of an (h, w, 4) uint8 image."""
    h, w, c = img.shape
    x = img.reshape(h, w * c).astype(np.int16)
    left = np.zeros_like(x)
    left[:, c:] = x[:, :-c]
    up = np.zeros_like(x)
    up[1:] = x[:-1]
    if ftype == 0:
        r = x
    elif ftype == 1:
        r = x - left
    elif ftype == 2:
        r = x - up
    elif ftype == 3:
        r = x - ((left + up) >> 1)
    else:
        ul = np.zeros_like(x)
        ul[1:, c:] = x[:-1, :-c]
        p = left + up - ul
        pa, pb, pc = np.abs(p - left), np.abs(p - up), np.abs(p - ul)
        r = x - np.where((pa <= pb) & (pa <= pc), left, np.where(pb <= pc, up, ul))
    return (r & 0xFF).astype(np.uint8)


def scanlines(img):
    """The filtered scanlines of one image or pass: one filter type for the
    whole of it, or the usual per-row minimum-sum choice, whichever packs best."""
    cands = [filter_rows(img, f) for f in range(5)]
    options = []
    for f in range(5):
        options.append(b"".join(bytes([f]) + row.tobytes() for row in cands[f]))
    cost = np.stack([np.abs(c.view(np.int8).astype(np.int32)).sum(axis=1) for c in cands])
    pick = np.argmin(cost, axis=0)
    options.append(b"".join(bytes([int(f)]) + cands[f][y].tobytes() for y, f in enumerate(pick)))
    return min(options, key=lambda b: len(zlib.compress(b, 9)))


def png_chunk(tag, data):
    return struct.pack(">I", len(data)) + tag + data + \
        struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)


def encode_png(rgba, interlace):
    h, w = rgba.shape[:2]
    if interlace:
        passes = [rgba[y0::dy, x0::dx] for x0, y0, dx, dy in ADAM7]
    else:
        passes = [rgba]
    raw = b"".join(scanlines(np.ascontiguousarray(p)) for p in passes if p.size)
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 1 if interlace else 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + \
        png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b"")


def save_png(rgba, path):
    """Writes 8-bit RGBA, plain or interlaced, whichever is smaller, and
    checks that it reads back to the same pixels."""
    data = min((encode_png(rgba, False), encode_png(rgba, True)), key=len)
    with open(path, "wb") as f:
        f.write(data)
    with Image.open(path) as im:
        assert im.mode == "RGBA" and np.array_equal(np.asarray(im), rgba), path


def composite(bg, controls, strips):
    """The editor as the host first shows it, every control at its default."""
    out = bg.astype(np.float64) / 255.0
    default_frame = {"gain": 10, "out": 10, "freq": 0, "bypass": 0, "link": 0, "ms": 1}
    for k in controls:
        f = strips[k.name][default_frame[k.kind]].astype(np.float64) / 255.0
        a = f[..., 3:4]
        x0, y0, x1, y1 = k.rect
        out[y0:y1, x0:x1] = f[..., :3] * a + out[y0:y1, x0:x1] * (1 - a)
    return np.clip(np.round(out * 255.0), 0, 255).astype(np.uint8)


def verify(folder, controls):
    """Reads the written files back and checks what the editor relies on."""
    with Image.open(os.path.join(folder, "BG.png")) as im:
        assert im.size == (EDITOR_W, EDITOR_H) and im.mode == "RGBA"
        assert im.getextrema()[3] == (255, 255), "background must be opaque"
    for k in controls:
        with Image.open(os.path.join(folder, k.name + ".png")) as im:
            w, h = im.size
            assert im.mode == "RGBA" and w == k.w and h == k.fh * k.frames
            assert h % k.frames == 0 and (k.x, k.y, k.x + w, k.y + h // k.frames) == k.rect


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default_out = os.path.normpath(os.path.join(here, "..", "..", "TROVEK", "resources", "img"))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", default=default_out, help="folder for the nineteen PNGs")
    ap.add_argument("--preview", help="also write the editor at its defaults to this PNG")
    args = ap.parse_args()

    controls = build_layout()
    check_layout(controls)
    print_layout(controls)

    strips = {}
    for k in controls:
        frames = render_knob(k) if k.kind in KNOB_STYLE else render_switch(k)
        check_clipping(k, frames)
        strips[k.name] = frames

    os.makedirs(args.out, exist_ok=True)
    bg = render_background(controls)
    opaque = np.concatenate([bg, np.full(bg.shape[:2] + (1,), 255, np.uint8)], axis=2)
    save_png(opaque, os.path.join(args.out, "BG.png"))
    for k in controls:
        save_png(np.concatenate(strips[k.name], axis=0), os.path.join(args.out, k.name + ".png"))
    total = sum(os.path.getsize(os.path.join(args.out, n + ".png"))
                for n in ["BG"] + [k.name for k in controls])
    print("wrote 19 images to %s (%d bytes)" % (args.out, total))
    verify(args.out, controls)
    if args.preview:
        Image.fromarray(composite(bg, controls, strips), "RGB").save(args.preview, "PNG")
        print("wrote preview %s" % args.preview)
    return 0


if __name__ == "__main__":
    sys.exit(main())
