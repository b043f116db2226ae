#!/usr/bin/python3
"""Draws the images of the installer's skin and its product icon.

Every picture is drawn at four times its size and reduced with area
averaging, which gives smooth edges without a font renderer or an SVG
toolkit. Drawing is pure computation: the same Pillow and font give the same
bytes, so the skin package built from the images is reproducible.

Usage: draw_skin_images.py --out DIR [--icon FILE.ico] [--sheet FILE.png]
Writes DIR/img/*.png (the folder is emptied first).
"""

import argparse
import io
import math
import os
import shutil
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

SCALE = 4

# The palette of the skin: the layouts' own colours (primary blue, text
# greys) and the tints drawn around them.
BLUE = (0x00, 0x80, 0xFF)
BLUE_HOVER = (0x2B, 0x95, 0xFF)
BLUE_DEEP = (0x00, 0x66, 0xCC)
BLUE_PALE = (0x99, 0xCC, 0xFF)
BLUE_TINT = (0xE6, 0xF2, 0xFF)
GREY_BUTTON = (0xF2, 0xF3, 0xF5)
GREY_BUTTON_HOVER = (0xE4, 0xE6, 0xEA)
GREY_DISABLED = (0xEE, 0xEF, 0xF2)
GREY_EDIT = (0xF2, 0xF2, 0xF2)
GREY_TRACK = (0xE6, 0xE8, 0xEB)
GREY_BORDER = (0xBF, 0xC4, 0xCC)
GLYPH = (0x8C, 0x8C, 0x8C)
GLYPH_HOT = (0x26, 0x26, 0x26)
TEXT_DARK = (0x26, 0x26, 0x26)
WHITE = (0xFF, 0xFF, 0xFF)

BRAND_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def rgba(color, alpha=255):
    return tuple(color[:3]) + (alpha,)


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


class Canvas:
    """An RGBA picture drawn at SCALE times its size, in final-pixel units."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width, self.height = width, height
        self.image = Image.new("RGBA", (width * SCALE, height * SCALE), background)
        self.draw = ImageDraw.Draw(self.image)

    @staticmethod
    def s(v):
        return round(v * SCALE)

    def box(self, x0, y0, x1, y1):
        return [self.s(x0), self.s(y0), self.s(x1) - 1, self.s(y1) - 1]

    def rounded(self, x0, y0, x1, y1, radius, fill, outline=None, width=0):
        self.draw.rounded_rectangle(self.box(x0, y0, x1, y1), radius=self.s(radius), fill=fill,
                                    outline=outline, width=self.s(width) if outline else 0)

    def ellipse(self, x0, y0, x1, y1, fill, outline=None, width=0):
        self.draw.ellipse(self.box(x0, y0, x1, y1), fill=fill, outline=outline,
                          width=self.s(width) if outline else 0)

    def circle(self, cx, cy, r, fill):
        self.ellipse(cx - r, cy - r, cx + r, cy + r, fill)

    def polygon(self, points, fill):
        self.draw.polygon([(self.s(x), self.s(y)) for x, y in points], fill=fill)

    def stroke(self, points, width, fill):
        """A polyline with round caps and joints."""
        scaled = [(self.s(x), self.s(y)) for x, y in points]
        self.draw.line(scaled, fill=fill, width=self.s(width), joint="curve")
        r = width / 2
        for x, y in points:
            self.circle(x, y, r, fill)

    def paste(self, layer, x=0, y=0):
        """Composites an RGBA layer of final-pixel size (x, y) over the picture."""
        self.image.alpha_composite(layer, (self.s(x), self.s(y)))

    def layer(self):
        return Image.new("RGBA", self.image.size, (0, 0, 0, 0))

    def shaded(self, x0, y0, x1, y1, radius, c0, c1, angle=0.0):
        """A rounded rectangle shading from c0 to c1 (see `gradient`)."""
        size = (self.s(x1) - self.s(x0), self.s(y1) - self.s(y0))
        mask = Image.new("L", size, 0)
        ImageDraw.Draw(mask).rounded_rectangle([0, 0, size[0] - 1, size[1] - 1], radius=self.s(radius), fill=255)
        layer = self.layer()
        layer.paste(gradient(size, c0, c1, angle), (self.s(x0), self.s(y0)), mask)
        self.image.alpha_composite(layer)

    def mask_rounded(self, radius):
        """Clears everything outside a rounded rectangle of the whole picture."""
        mask = Image.new("L", self.image.size, 0)
        ImageDraw.Draw(mask).rounded_rectangle([0, 0, self.image.width - 1, self.image.height - 1],
                                               radius=self.s(radius), fill=255)
        alpha = self.image.getchannel("A")
        self.image.putalpha(Image.composite(alpha, mask, mask))

    def result(self):
        premultiplied = self.image.convert("RGBa")
        return premultiplied.resize((self.width, self.height), Image.BOX).convert("RGBA")


def gradient(size, c0, c1, angle=0.0):
    """An RGBA picture of `size` (drawn pixels) shading from c0 on one edge to
    c1 on the opposite edge, along `angle` degrees (0: top to bottom, 90: left
    to right)."""
    w, h = size
    theta = math.radians(angle)
    # The picture's extent along the shading direction: the ramp spans it.
    extent = max(1, round(abs(w * math.sin(theta)) + abs(h * math.cos(theta))))
    side = int(math.ceil(math.hypot(w, h))) + 2
    ramp = Image.new("L", (side, side), 0)
    ramp.paste(255, (0, (side + extent) // 2, side, side))
    ramp.paste(Image.linear_gradient("L").resize((side, extent), Image.BILINEAR), (0, (side - extent) // 2))
    ramp = ramp.rotate(angle, resample=Image.BILINEAR)
    left, top = (side - w) // 2, (side - h) // 2
    ramp = ramp.crop((left, top, left + w, top + h))
    return Image.composite(Image.new("RGBA", (w, h), rgba(c1)), Image.new("RGBA", (w, h), rgba(c0)), ramp)


def soft_blob(canvas, cx, cy, r, color, alpha):
    layer = canvas.layer()
    ImageDraw.Draw(layer).ellipse(canvas.box(cx - r, cy - r, cx + r, cy + r), fill=rgba(color, alpha))
    canvas.image.alpha_composite(layer)


# ---------------------------------------------------------------- buttons ---

def button(width, height, radius, fill, border=None):
    c = Canvas(width, height)
    if border:
        c.rounded(0, 0, width, height, radius, rgba(fill), outline=rgba(border), width=1)
    else:
        c.rounded(0, 0, width, height, radius, rgba(fill))
    return c


def download_glyph(c, x, y, color):
    """A downward arrow into a tray, 16 pixels square, at (x, y)."""
    c.stroke([(x + 8, y + 1.5), (x + 8, y + 10)], 1.8, color)
    c.stroke([(x + 4.2, y + 6.5), (x + 8, y + 10.3), (x + 11.8, y + 6.5)], 1.8, color)
    c.stroke([(x + 2, y + 11), (x + 2, y + 14.2), (x + 14, y + 14.2), (x + 14, y + 11)], 1.6, color)


def main_button(fill, glyph=None):
    c = button(148, 42, 4, fill)
    if glyph:
        download_glyph(c, 31, 13, rgba(glyph))
    return c.result()


# ----------------------------------------------------------------- glyphs ---

def close_glyph(color):
    c = Canvas(16, 16)
    c.stroke([(3.5, 3.5), (12.5, 12.5)], 1.5, rgba(color))
    c.stroke([(12.5, 3.5), (3.5, 12.5)], 1.5, rgba(color))
    return c.result()


def minimise_glyph(color):
    c = Canvas(16, 16)
    c.stroke([(3, 8.5), (13, 8.5)], 1.5, rgba(color))
    return c.result()


def chevron_glyph(color, up):
    c = Canvas(16, 16)
    c.ellipse(0.5, 0.5, 15.5, 15.5, None, outline=rgba(color), width=1.1)
    if up:
        c.stroke([(4.8, 9.6), (8, 6.4), (11.2, 9.6)], 1.5, rgba(color))
    else:
        c.stroke([(4.8, 6.6), (8, 9.8), (11.2, 6.6)], 1.5, rgba(color))
    return c.result()


def option_normal():
    c = Canvas(16, 16)
    c.rounded(0.5, 0.5, 15.5, 15.5, 3, rgba(WHITE), outline=rgba(GREY_BORDER), width=1)
    return c.result()


def option_selected():
    c = Canvas(16, 16)
    c.rounded(0.5, 0.5, 15.5, 15.5, 3, rgba(BLUE))
    c.stroke([(4.2, 8.2), (6.9, 10.9), (11.8, 5.4)], 1.7, rgba(WHITE))
    return c.result()


def carousel_dot(color, alpha):
    c = Canvas(12, 12)
    c.circle(6, 6, 3.5, rgba(color, alpha))
    return c.result()


def feedback_icon():
    c = Canvas(17, 17)
    blue = rgba(BLUE)
    c.rounded(1, 2, 16, 13, 3.5, blue)
    c.polygon([(4.5, 12), (9, 12), (4.5, 16)], blue)
    for x in (5.3, 8.5, 11.7):
        c.circle(x, 7.5, 1.15, rgba(WHITE))
    return c.result()


def arrow():
    c = Canvas(39, 28)
    c.stroke([(5, 14), (32, 14)], 3.2, rgba(BLUE))
    c.stroke([(23, 5.5), (32.5, 14), (23, 22.5)], 3.2, rgba(BLUE))
    return c.result()


def progress_track():
    c = Canvas(614, 4)
    c.rounded(0, 0, 614, 4, 2, rgba(GREY_TRACK))
    return c.result()


def progress_fill():
    c = Canvas(614, 4)
    c.shaded(0, 0, 614, 4, 2, (0x5C, 0xB0, 0xFF), BLUE, 90)
    return c.result()


def edit_background():
    c = Canvas(614, 32)
    c.rounded(0, 0, 614, 32, 4, rgba(GREY_EDIT))
    return c.result()


# ------------------------------------------------------------ brand mark ---

def brand_mark(c, x, y, size, detail=True):
    """The product's mark: a blue tile with a white K of a bar and a chevron."""
    k = size / 100.0

    def p(px, py):
        return (x + px * k, y + py * k)

    c.shaded(x, y, x + size, y + size, 24 * k, (0x3A, 0xA6, 0xFF), (0x00, 0x62, 0xE6), 45)
    white = rgba(WHITE)
    bar = 15 * k
    c.stroke([p(33, 27), p(33, 73)], bar, white)
    c.stroke([p(70, 27), p(47, 50), p(70, 73)], bar, white)
    if detail:
        c.circle(*p(83, 18), 7 * k, rgba((0x9B, 0xE3, 0xFF)))


def product_tile(size):
    c = Canvas(size, size)
    brand_mark(c, 0, 0, size, detail=size >= 32)
    return c.result()


def kro_title():
    c = Canvas(88, 16)
    brand_mark(c, 0, 0, 16, detail=False)
    font = ImageFont.truetype(BRAND_FONT, c.s(14.5))
    c.draw.text((c.s(21), c.s(8.2)), "Kro", font=font, fill=rgba(TEXT_DARK), anchor="lm")
    return c.result()


def app_placeholder():
    """The start card's picture for an app whose own icon has not arrived."""
    c = Canvas(104, 104)
    c.shaded(0, 0, 104, 104, 24, (0xEE, 0xF5, 0xFF), (0xD5, 0xE6, 0xFB), 45)
    colors = [(0x00, 0x80, 0xFF), (0x5C, 0xB0, 0xFF), (0x5C, 0xB0, 0xFF), (0x99, 0xCC, 0xFF)]
    for i, color in enumerate(colors):
        cx, cy = 28 + (i % 2) * 26, 28 + (i // 2) * 26
        c.rounded(cx, cy, cx + 22, cy + 22, 6, rgba(color))
    return c.result()


def icon_frame():
    """Lies over a 104-pixel app icon at three times its size: rounds the
    icon's corners into the white page and gives it a hairline edge."""
    size = 312
    c = Canvas(size, size, rgba(WHITE))
    hole = Image.new("L", c.image.size, 255)
    ImageDraw.Draw(hole).rounded_rectangle([0, 0, c.image.width - 1, c.image.height - 1],
                                           radius=c.s(72), fill=0)
    c.image.putalpha(hole)
    c.rounded(0, 0, size, size, 72, None, outline=rgba((0, 0, 0), 26), width=3)
    return c.result()


# ------------------------------------------------------------ backgrounds ---

def window_background(width, height, header, radius=4):
    """White window face with a soft blue header that fades out at `header`."""
    c = Canvas(width, height, rgba(WHITE))
    top = gradient((c.s(width), c.s(header)), (0xE2, 0xEF, 0xFF), WHITE, 0)
    c.image.alpha_composite(top, (0, 0))
    soft_blob(c, width - 70, -header * 0.12, header * 0.5, (0xD2, 0xE6, 0xFF), 110)
    soft_blob(c, width - 262, header * 0.2, header * 0.08, (0xD2, 0xE6, 0xFF), 90)
    soft_blob(c, 36, header * 0.56, header * 0.26, (0xDC, 0xEC, 0xFF), 90)
    fade = Image.new("RGBA", (c.s(width), c.s(header * 0.4)), rgba(WHITE))
    fade.putalpha(Image.linear_gradient("L").resize(fade.size, Image.BILINEAR))
    c.image.alpha_composite(fade, (0, c.s(header * 0.6)))
    c.draw.rectangle([0, c.s(header), c.image.width, c.image.height], fill=rgba(WHITE))
    c.mask_rounded(radius)
    return c


def main_background():
    return window_background(664, 480, 355).result()


def custom_background():
    c = window_background(664, 596, 355)
    c.draw.rectangle(c.box(32, 470, 632, 471), fill=rgba((0xEC, 0xEE, 0xF2)))
    return c.result()


def message_background():
    c = Canvas(464, 220, rgba(WHITE))
    c.image.alpha_composite(gradient((c.s(464), c.s(72)), (0xEA, 0xF4, 0xFF), WHITE, 0), (0, 0))
    soft_blob(c, 440, -20, 70, (0xD9, 0xEA, 0xFF), 110)
    c.mask_rounded(4)
    c.rounded(0, 0, 464, 220, 4, None, outline=rgba((0xE3, 0xE6, 0xEB)), width=1)
    return c.result()


def sdk_background():
    return window_background(606, 412, 150).result()


# ---------------------------------------------------------------- banners ---

def banner_base(top, bottom, accent):
    c = Canvas(664, 355)
    c.image.alpha_composite(gradient(c.image.size, top, bottom, 0))
    soft_blob(c, 600, 40, 150, accent, 70)
    soft_blob(c, 40, 330, 120, accent, 55)
    return c


def sparkle(c, x, y, r, color):
    c.polygon([(x, y - r), (x + r * 0.28, y - r * 0.28), (x + r, y), (x + r * 0.28, y + r * 0.28),
               (x, y + r), (x - r * 0.28, y + r * 0.28), (x - r, y), (x - r * 0.28, y - r * 0.28)], color)


def app_tile(c, x, y, size, color, glyph):
    c.rounded(x, y, x + size, y + size, size * 0.24, rgba(color))
    white = rgba(WHITE)
    m = size / 2
    if glyph == "play":
        c.polygon([(x + m - size * 0.14, y + m - size * 0.2), (x + m + size * 0.2, y + m),
                   (x + m - size * 0.14, y + m + size * 0.2)], white)
    elif glyph == "chat":
        c.rounded(x + size * 0.22, y + size * 0.26, x + size * 0.78, y + size * 0.66, size * 0.1, white)
        c.polygon([(x + size * 0.32, y + size * 0.64), (x + size * 0.46, y + size * 0.64),
                   (x + size * 0.3, y + size * 0.78)], white)
    elif glyph == "star":
        pts = []
        for i in range(10):
            r = size * (0.26 if i % 2 == 0 else 0.11)
            a = math.pi / 2 + i * math.pi / 5
            pts.append((x + m + r * math.cos(a), y + m - r * math.sin(a)))
        c.polygon(pts, white)
    elif glyph == "music":
        c.stroke([(x + size * 0.62, y + size * 0.25), (x + size * 0.62, y + size * 0.65)], size * 0.08, white)
        c.circle(x + size * 0.52, y + size * 0.68, size * 0.12, white)
        c.polygon([(x + size * 0.62, y + size * 0.22), (x + size * 0.78, y + size * 0.3),
                   (x + size * 0.62, y + size * 0.38)], white)
    elif glyph == "camera":
        c.rounded(x + size * 0.2, y + size * 0.32, x + size * 0.8, y + size * 0.72, size * 0.08, white)
        c.circle(x + m, y + size * 0.52, size * 0.13, rgba(color))
        c.rounded(x + size * 0.38, y + size * 0.25, x + size * 0.62, y + size * 0.34, size * 0.04, white)
    else:
        c.circle(x + m, y + m, size * 0.18, white)


def banner_apps_on_pc():
    c = banner_base((0xEE, 0xF6, 0xFF), (0xD6, 0xE9, 0xFF), (0xB9, 0xD9, 0xFF))
    # Monitor with stand.
    c.rounded(300, 262, 396, 270, 3, rgba((0x9A, 0xA8, 0xBD)))
    c.polygon([(334, 238), (362, 238), (368, 264), (328, 264)], rgba((0xB4, 0xC0, 0xD2)))
    c.rounded(196, 70, 500, 246, 12, rgba((0x2C, 0x35, 0x45)))
    c.shaded(204, 78, 492, 238, 6, (0x3D, 0x9C, 0xFF), (0x6A, 0x5C, 0xFF), 60)
    tiles = [((0xFF, 0x9F, 0x43), "play"), ((0x2E, 0xD5, 0x73), "chat"), ((0xFF, 0x6B, 0x81), "star"),
             ((0xFF, 0xD1, 0x3D), "music"), ((0x1E, 0xCB, 0xE1), "camera"), ((0xA5, 0x5E, 0xEA), "dot")]
    for i, (color, glyph) in enumerate(tiles):
        x = 232 + (i % 3) * 58
        y = 100 + (i // 3) * 62
        app_tile(c, x, y, 42, color, glyph)
    # Phone in front of the monitor.
    c.rounded(430, 128, 510, 276, 14, rgba((0x1F, 0x27, 0x33)))
    c.shaded(435, 137, 505, 267, 9, WHITE, (0xE8, 0xF1, 0xFF))
    c.rounded(458, 141, 482, 145, 2, rgba((0x1F, 0x27, 0x33)))
    for i, color in enumerate([(0x00, 0x80, 0xFF), (0xFF, 0x9F, 0x43), (0x2E, 0xD5, 0x73), (0xFF, 0x6B, 0x81)]):
        x = 446 + (i % 2) * 26
        y = 156 + (i // 2) * 28
        c.rounded(x, y, x + 20, y + 20, 5, rgba(color))
    c.rounded(446, 220, 492, 226, 3, rgba((0xC9, 0xD8, 0xEE)))
    c.rounded(446, 232, 480, 238, 3, rgba((0xC9, 0xD8, 0xEE)))
    # Sync arrows between phone and PC.
    c.stroke([(150, 150), (176, 150)], 4, rgba(BLUE))
    c.stroke([(168, 142), (177, 150), (168, 158)], 4, rgba(BLUE))
    c.stroke([(176, 176), (150, 176)], 4, rgba(BLUE_PALE))
    c.stroke([(158, 168), (149, 176), (158, 184)], 4, rgba(BLUE_PALE))
    sparkle(c, 128, 96, 10, rgba((0xFF, 0xD1, 0x3D)))
    sparkle(c, 548, 96, 7, rgba(BLUE_HOVER))
    sparkle(c, 560, 236, 9, rgba((0xFF, 0x9F, 0x43)))
    return c.result()


def banner_games():
    c = banner_base((0xF5, 0xF2, 0xFF), (0xE2, 0xDA, 0xFF), (0xCF, 0xC2, 0xFF))
    # Wide screen with a landscape.
    c.rounded(150, 62, 514, 250, 14, rgba((0x2A, 0x24, 0x45)))
    c.shaded(158, 70, 506, 242, 8, (0x7B, 0x61, 0xFF), (0xFF, 0x9A, 0x8B))
    c.circle(410, 130, 26, rgba((0xFF, 0xE0, 0x8A)))
    c.polygon([(158, 234), (238, 140), (300, 206), (352, 150), (440, 234)], rgba((0x4B, 0x3A, 0x9E)))
    c.polygon([(300, 234), (392, 168), (506, 234)], rgba((0x35, 0x29, 0x7A)))
    c.rounded(158, 226, 506, 242, 8, rgba((0x35, 0x29, 0x7A)))
    # Game pad in front, clear of the carousel buttons below it.
    pad = rgba(WHITE)
    shadow = rgba((0x4B, 0x3A, 0x9E), 40)
    c.rounded(242, 200, 434, 272, 36, shadow)
    c.ellipse(236, 216, 300, 290, shadow)
    c.ellipse(376, 216, 440, 290, shadow)
    c.rounded(238, 194, 426, 266, 36, pad)
    c.ellipse(232, 210, 296, 284, pad)
    c.ellipse(368, 210, 432, 284, pad)
    dpad = rgba((0x6A, 0x5C, 0xFF))
    c.rounded(258, 226, 290, 236, 3, dpad)
    c.rounded(269, 215, 279, 247, 3, dpad)
    c.circle(384, 220, 6, rgba((0xFF, 0x6B, 0x81)))
    c.circle(398, 234, 6, rgba((0x2E, 0xD5, 0x73)))
    c.circle(370, 234, 6, rgba((0x3D, 0x9C, 0xFF)))
    c.circle(384, 248, 6, rgba((0xFF, 0xC1, 0x3D)))
    c.rounded(318, 230, 346, 236, 3, rgba((0xC9, 0xC2, 0xE8)))
    sparkle(c, 110, 120, 11, rgba((0xFF, 0xC1, 0x3D)))
    sparkle(c, 560, 90, 8, rgba((0x8E, 0x7B, 0xFF)))
    sparkle(c, 566, 250, 10, rgba((0xFF, 0x6B, 0x81)))
    return c.result()


def window_card(c, x, y, w, h, bar_color, rows):
    c.rounded(x + 3, y + 5, x + w + 3, y + h + 5, 10, rgba((0x1B, 0x6E, 0x5A), 40))
    c.rounded(x, y, x + w, y + h, 10, rgba(WHITE))
    c.draw.rounded_rectangle(c.box(x, y, x + w, y + 26), radius=c.s(10), fill=rgba(bar_color))
    c.draw.rectangle(c.box(x, y + 14, x + w, y + 26), fill=rgba(bar_color))
    for i, color in enumerate([(0xFF, 0x6B, 0x81), (0xFF, 0xC1, 0x3D), (0x2E, 0xD5, 0x73)]):
        c.circle(x + 14 + i * 12, y + 13, 3.8, rgba(color))
    for i, (width, color) in enumerate(rows):
        c.rounded(x + 16, y + 42 + i * 20, x + 16 + width, y + 52 + i * 20, 5, rgba(color))


def banner_multi_window():
    c = banner_base((0xEF, 0xFB, 0xF7), (0xD3, 0xF2, 0xE7), (0xB5, 0xE9, 0xD6))
    window_card(c, 150, 92, 200, 150, (0x19, 0xB8, 0x8E),
                [(150, (0xC8, 0xEF, 0xE2)), (110, (0xE3, 0xF5, 0xEF)), (130, (0xE3, 0xF5, 0xEF))])
    window_card(c, 316, 70, 210, 160, (0x00, 0x80, 0xFF),
                [(120, (0xCC, 0xE5, 0xFF)), (170, (0xE6, 0xF2, 0xFF)), (90, (0xE6, 0xF2, 0xFF))])
    window_card(c, 244, 150, 190, 128, (0xFF, 0x9F, 0x43),
                [(140, (0xFF, 0xE3, 0xC7)), (100, (0xFF, 0xF1, 0xE3))])
    # Cursor.
    c.polygon([(420, 232), (420, 266), (429, 258), (436, 272), (442, 269), (435, 255), (447, 255)],
              rgba((0x26, 0x26, 0x26)))
    sparkle(c, 112, 94, 10, rgba((0x19, 0xB8, 0x8E)))
    sparkle(c, 566, 112, 8, rgba((0xFF, 0xC1, 0x3D)))
    sparkle(c, 556, 262, 10, rgba(BLUE_HOVER))
    return c.result()


GAUGE_STOPS = [(0x3D, 0x9C, 0xFF), (0x2E, 0xD5, 0x73), (0xFF, 0xC1, 0x3D), (0xFF, 0x6B, 0x4A)]


def ramp(stops, t):
    """The colour at `t` (0 to 1) of evenly spaced colour stops."""
    at = t * (len(stops) - 1)
    i = min(int(at), len(stops) - 2)
    return mix(stops[i], stops[i + 1], at - i)


def banner_speed():
    c = banner_base((0xFF, 0xF6, 0xEF), (0xFF, 0xE4, 0xD2), (0xFF, 0xCF, 0xB0))
    cx, cy, r = 332, 214, 112
    # Gauge arc from grey to warm colours.
    steps = 48
    for i in range(steps):
        a0 = math.pi + i * math.pi / steps
        a1 = math.pi + (i + 1.15) * math.pi / steps
        color = ramp(GAUGE_STOPS, i / (steps - 1))
        pts = []
        for a in (a0, a1):
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        for a in (a1, a0):
            pts.append((cx + (r - 22) * math.cos(a), cy + (r - 22) * math.sin(a)))
        c.polygon(pts, rgba(color))
    c.circle(cx + r * math.cos(math.pi) + 11, cy, 11, rgba((0x3D, 0x9C, 0xFF)))
    c.circle(cx + r - 11, cy, 11, rgba((0xFF, 0x6B, 0x4A)))
    for i in range(9):
        a = math.pi + i * math.pi / 8
        c.stroke([(cx + (r - 34) * math.cos(a), cy + (r - 34) * math.sin(a)),
                  (cx + (r - 44) * math.cos(a), cy + (r - 44) * math.sin(a))], 3, rgba((0xC7, 0xA6, 0x94)))
    needle = math.pi * 1.78
    c.stroke([(cx, cy), (cx + (r - 36) * math.cos(needle), cy + (r - 36) * math.sin(needle))], 7,
             rgba((0x2C, 0x35, 0x45)))
    c.circle(cx, cy, 14, rgba((0x2C, 0x35, 0x45)))
    c.circle(cx, cy, 5, rgba(WHITE))
    # Speed lines.
    for i, (y, length) in enumerate([(120, 70), (150, 46), (180, 60)]):
        c.stroke([(474, y), (474 + length, y)], 6, rgba((0xFF, 0x9F, 0x43), 200 - i * 40))
        c.stroke([(118 - length * 0.5, y + 40), (118 + length * 0.5, y + 40)], 6,
                 rgba((0x3D, 0x9C, 0xFF), 200 - i * 40))
    sparkle(c, 560, 250, 10, rgba((0xFF, 0x6B, 0x4A)))
    sparkle(c, 116, 96, 9, rgba((0xFF, 0xC1, 0x3D)))
    return c.result()


# ------------------------------------------------------------- the skin ---

def images():
    """Every image of the skin package, by member name."""
    return {
        "img/app_logo.png": app_placeholder,
        "img/arrow.png": arrow,
        "img/bkg_custom_install.png": custom_background,
        "img/bkg_main.png": main_background,
        "img/bkg_message.png": message_background,
        "img/bkg_sdk_main.png": sdk_background,
        "img/browse_btn_hover.png": lambda: button(72, 28, 4, BLUE_TINT, BLUE).result(),
        "img/browse_btn_normal.png": lambda: button(72, 28, 4, WHITE, BLUE).result(),
        "img/cancel_btn_hover.png": lambda: button(112, 40, 4, GREY_BUTTON_HOVER).result(),
        "img/cancel_btn_normal.png": lambda: button(112, 40, 4, GREY_BUTTON).result(),
        "img/carousel_0.png": banner_apps_on_pc,
        "img/carousel_1.png": banner_games,
        "img/carousel_2.png": banner_multi_window,
        "img/carousel_3.png": banner_speed,
        "img/carousel_disable_btn.png": lambda: carousel_dot((0x8A, 0x94, 0xA6), 110),
        "img/carousel_enable_btn.png": lambda: carousel_dot(BLUE, 255),
        "img/close_btn_hover.png": lambda: close_glyph(GLYPH_HOT),
        "img/close_btn_normal.png": lambda: close_glyph(GLYPH),
        "img/confirm_btn_hover.png": lambda: button(112, 40, 4, BLUE_HOVER).result(),
        "img/confirm_btn_normal.png": lambda: button(112, 40, 4, BLUE).result(),
        "img/custom_install_edit.png": edit_background,
        "img/expand_down_btn_hover.png": lambda: chevron_glyph(BLUE_DEEP, up=False),
        "img/expand_down_btn_normal.png": lambda: chevron_glyph(BLUE, up=False),
        "img/expand_up_btn_hover.png": lambda: chevron_glyph(BLUE_DEEP, up=True),
        "img/expand_up_btn_normal.png": lambda: chevron_glyph(BLUE, up=True),
        "img/feedback_icon.png": feedback_icon,
        "img/icon_background.png": icon_frame,
        "img/kro_title.png": kro_title,
        "img/main_app_btn_disable.png": lambda: main_button(GREY_DISABLED, (0xC0, 0xC4, 0xCC)),
        "img/main_app_btn_hover.png": lambda: main_button(BLUE_HOVER, WHITE),
        "img/main_app_btn_normal.png": lambda: main_button(BLUE, WHITE),
        # The main button's pictures are not part of the original package;
        # without them the main button would be its text alone.
        "img/main_btn_disable.png": lambda: main_button(GREY_DISABLED),
        "img/main_btn_hover.png": lambda: main_button(BLUE_HOVER),
        "img/main_btn_normal.png": lambda: main_button(BLUE),
        "img/minimum_btn_hover.png": lambda: minimise_glyph(GLYPH_HOT),
        "img/minimum_btn_normal.png": lambda: minimise_glyph(GLYPH),
        "img/normal_opt.png": option_normal,
        "img/process_light.png": progress_fill,
        "img/process_normal.png": progress_track,
        "img/sdk_cancel_btn_hover.png": lambda: button(136, 48, 6, GREY_BUTTON_HOVER).result(),
        "img/sdk_cancel_btn_normal.png": lambda: button(136, 48, 6, GREY_BUTTON).result(),
        "img/sdk_confirm_btn_disable.png": lambda: button(136, 48, 6, BLUE_PALE).result(),
        "img/sdk_confirm_btn_hover.png": lambda: button(136, 48, 6, BLUE_HOVER).result(),
        "img/sdk_confirm_btn_normal.png": lambda: button(136, 48, 6, BLUE).result(),
        "img/sdk_kro.png": lambda: product_tile(104),
        "img/select_opt.png": option_selected,
    }


def png_bytes(image):
    out = io.BytesIO()
    image.save(out, "PNG", optimize=True)
    return out.getvalue()


ICON_SIZES = (16, 24, 32, 48, 64, 256)


def icon_bytes():
    """A multi-size .ico: 32-bit DIB entries up to 64 pixels, PNG at 256."""
    entries = []
    for size in ICON_SIZES:
        image = product_tile(size)
        if size >= 256:
            data = png_bytes(image)
        else:
            header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
            rows = []
            pixels = image.tobytes("raw", "BGRA")
            for y in range(size - 1, -1, -1):
                rows.append(pixels[y * size * 4:(y + 1) * size * 4])
            mask_stride = ((size + 31) // 32) * 4
            data = header + b"".join(rows) + bytes(mask_stride * size)
        entries.append((size, data))
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for size, data in entries:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in entries)


def contact_sheet(pictures, path):
    """All pictures on one page, named, on a checkerboard so transparency shows."""
    font = ImageFont.truetype(BRAND_FONT.replace("-Bold", ""), 11)
    margin, label_h, page_w = 14, 16, 1400
    x = y = margin
    row_h = 0
    placed = []
    for name, image in pictures.items():
        label = name[len("img/"):]
        w, h = image.size
        cell_w = max(w, int(font.getlength(label)))
        if x + cell_w > page_w - margin and x > margin:
            x, y = margin, y + row_h + label_h + margin
            row_h = 0
        placed.append((label, image, x, y))
        x += cell_w + margin
        row_h = max(row_h, h)
    sheet = Image.new("RGBA", (page_w, y + row_h + label_h + margin), (0x40, 0x44, 0x4C, 255))
    draw = ImageDraw.Draw(sheet)
    for label, image, px, py in placed:
        w, h = image.size
        board = Image.new("RGBA", (w, h), (255, 255, 255, 255))
        squares = ImageDraw.Draw(board)
        for by in range(0, h, 8):
            for bx in range(0, w, 8):
                if (bx // 8 + by // 8) % 2:
                    squares.rectangle([bx, by, bx + 7, by + 7], fill=(0xDD, 0xDD, 0xDD, 255))
        board.alpha_composite(image)
        sheet.paste(board, (px, py + label_h))
        draw.text((px, py), label, font=font, fill=(255, 255, 255, 255))
    sheet.convert("RGB").save(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", required=True, help="folder that receives img/*.png")
    parser.add_argument("--icon", help="product icon (.ico) to write")
    parser.add_argument("--sheet", help="contact sheet (.png) of every picture, for review")
    args = parser.parse_args()

    folder = os.path.join(args.out, "img")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    pictures = {}
    for name, draw in sorted(images().items()):
        image = draw()
        pictures[name] = image
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(png_bytes(image))
    if args.icon:
        with open(args.icon, "wb") as f:
            f.write(icon_bytes())
    if args.sheet:
        contact_sheet(pictures, args.sheet)
    return 0


if __name__ == "__main__":
    sys.exit(main())
