#!/usr/bin/env python3
"""Draws the display test's two pictures (800 x 480 PNG) into this folder:
color-bars.png, the primary and secondary colours as bars between white and black, and
contrast-clipping.png, a grey ramp above steps of near-black and near-white greys."""
import os
import struct
import zlib

W, H = 800, 480


def png(path, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def color_bars():
    bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0),
            (255, 0, 255), (255, 0, 0), (0, 0, 255), (0, 0, 0)]
    row = []
    for x in range(W):
        row.extend(bars[x * len(bars) // W])
    return [row] * H


def contrast_clipping():
    ramp = []
    for x in range(W):
        v = x * 255 // (W - 1)
        ramp.extend((v, v, v))
    # Ten steps each: 0..18 and 237..255, a panel that clips shows fewer than ten.
    dark = [0, 2, 4, 6, 8, 10, 12, 14, 16, 18]
    light = [237, 239, 241, 243, 245, 247, 249, 251, 253, 255]
    steps_dark, steps_light = [], []
    for x in range(W):
        d = dark[x * 10 // W]
        l = light[x * 10 // W]
        steps_dark.extend((d, d, d))
        steps_light.extend((l, l, l))
    return [ramp] * (H // 2) + [steps_dark] * (H // 4) + [steps_light] * (H // 4)


here = os.path.dirname(os.path.abspath(__file__))
png(os.path.join(here, "color-bars.png"), color_bars())
png(os.path.join(here, "contrast-clipping.png"), contrast_clipping())
