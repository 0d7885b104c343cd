#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Draws the application icon set: an amber rounded square with a light ring.

Writes 32x32.png (opaque, full bleed: the window icon compiled into the program), 128x128.png,
128x128@2x.png (256 x 256), icon.icns and icon.ico next to this script, and the desktop's icon
theme set in theme/: one rounded shape at 32, 48, 64, 128 and 256 pixels and as scalable.svg.
Standard library only; run it again after changing the drawing.
"""

import math
import os
import struct
import zlib

BASE = (0xB8, 0x7A, 0x1A)
TOP = (0xC8, 0x8C, 0x2C)
RING = (0xFB, 0xF3, 0xE4)


def clamp01(value):
    return 0.0 if value < 0.0 else 1.0 if value > 1.0 else value


def rounded_square_distance(x, y, half, radius):
    # Signed distance from the centre-relative point to a square of half-width `half`.
    qx = abs(x) - half + radius
    qy = abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def render(size, full_bleed):
    """Returns rows of RGBA tuples; distances are in pixels so the edges are anti-aliased."""
    centre = size / 2.0
    margin = 0.0 if full_bleed else size * 0.0625
    half = centre - margin
    radius = 0.0 if full_bleed else half * 0.42
    ring_radius = size * 0.22
    ring_width = size * 0.1
    rows = []
    for j in range(size):
        row = []
        y = j + 0.5 - centre
        shade = clamp01((j + 0.5 - margin) / max(size - 2 * margin, 1.0))
        bg = tuple(TOP[k] + (BASE[k] - TOP[k]) * shade for k in range(3))
        for i in range(size):
            x = i + 0.5 - centre
            if full_bleed:
                body = 1.0
            else:
                body = clamp01(0.5 - rounded_square_distance(x, y, half, radius))
            r = math.hypot(x, y)
            mark = clamp01(0.5 - (abs(r - ring_radius) - ring_width / 2.0))
            colour = tuple(int(round(bg[k] + (RING[k] - bg[k]) * mark)) for k in range(3))
            row.append(colour + (int(round(255 * body)),))
        rows.append(row)
    return rows


def svg_text(size=256):
    """The same drawing as render(size, full_bleed=False), as vector shapes."""
    margin = size * 0.0625
    half = size / 2.0 - margin
    radius = half * 0.42
    hexes = ["#%02x%02x%02x" % colour for colour in (TOP, BASE, RING)]

    def num(value):
        return ("%.2f" % value).rstrip("0").rstrip(".")

    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
        f'viewBox="0 0 {size} {size}">\n'
        f'  <defs>\n'
        f'    <linearGradient id="body" x1="0" y1="{num(margin)}" x2="0" y2="{num(size - margin)}" '
        f'gradientUnits="userSpaceOnUse">\n'
        f'      <stop offset="0" stop-color="{hexes[0]}"/>\n'
        f'      <stop offset="1" stop-color="{hexes[1]}"/>\n'
        f'    </linearGradient>\n'
        f'  </defs>\n'
        f'  <rect x="{num(margin)}" y="{num(margin)}" width="{num(2 * half)}" height="{num(2 * half)}" '
        f'rx="{num(radius)}" fill="url(#body)"/>\n'
        f'  <circle cx="{num(size / 2)}" cy="{num(size / 2)}" r="{num(size * 0.22)}" fill="none" '
        f'stroke="{hexes[2]}" stroke-width="{num(size * 0.1)}"/>\n'
        f'</svg>\n').encode("ascii")


def png_bytes(rows):
    height = len(rows)
    width = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw.extend(pixel)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def icns_bytes(images):
    # PNG-payload entries of the icon container, keyed by their four-letter types.
    body = b""
    for kind, data in images:
        body += kind + struct.pack(">I", 8 + len(data)) + data
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def dib_bytes(rows):
    # 32-bit bottom-up bitmap with the doubled height and the AND mask small icons expect.
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels.extend((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for i, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask.extend(bits)
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    directory = b""
    payload = b""
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset + len(payload))
        payload += data
    return struct.pack("<HHH", 0, 1, len(images)) + directory + payload


def main():
    out = os.path.dirname(os.path.abspath(__file__))
    cache = {}

    def image(size):
        if size not in cache:
            cache[size] = render(size, full_bleed=False)
        return cache[size]

    files = {
        "32x32.png": png_bytes(render(32, full_bleed=True)),
        "128x128.png": png_bytes(image(128)),
        "128x128@2x.png": png_bytes(image(256)),
        "icon.icns": icns_bytes([
            (b"icp4", png_bytes(image(16))),
            (b"icp5", png_bytes(image(32))),
            (b"icp6", png_bytes(image(64))),
            (b"ic07", png_bytes(image(128))),
            (b"ic08", png_bytes(image(256))),
            (b"ic09", png_bytes(image(512))),
        ]),
        "icon.ico": ico_bytes(
            [(size, dib_bytes(image(size))) for size in (16, 24, 32, 48, 64, 128)] +
            [(256, png_bytes(image(256)))]),
    }
    for size in (32, 48, 64, 128, 256):
        files[f"theme/{size}x{size}.png"] = png_bytes(image(size))
    files["theme/scalable.svg"] = svg_text()
    os.makedirs(os.path.join(out, "theme"), exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as handle:
            handle.write(data)


if __name__ == "__main__":
    main()
