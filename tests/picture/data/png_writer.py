#!/usr/bin/env python3
"""Writes PNG files chunk by chunk (zlib and struct only), for pictures ImageMagick will not make
exactly as asked: every colour type and bit depth, tRNS and bKGD of each form, Adam7 interlacing,
and damaged headers.

Reads one JSON document on standard input: {"files": [FILE, ...]}, each FILE with
  path, width, height, colorType (0, 2, 3, 4, 6), bitDepth,
  samples: width * height * channels sample values, row by row,
  palette: [[r, g, b], ...] (colour type 3), trns: [alpha, ...] (palette) or [value, ...]
  (one grey value, or r, g, b), bkgd: [index] / [grey] / [r, g, b], interlace: true/false,
  headerWidth / headerHeight: values written into IHDR instead of width / height,
  textChunk: {"size": N, "claim": L}: a tEXt chunk of N bytes before IDAT whose length field says
  L (default N).
"""
import json
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(values, depth):
    """Samples of one row as bytes: big-endian 16-bit, or small samples most significant first."""
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    per_byte = 8 // depth
    out = bytearray((len(values) + per_byte - 1) // per_byte)
    for i, v in enumerate(values):
        out[i // per_byte] |= v << ((per_byte - 1 - i % per_byte) * depth)
    return bytes(out)


def scanlines(f):
    """The filtered (filter type 0) rows of the picture, or of each Adam7 pass in turn."""
    w, h, ch = f["width"], f["height"], CHANNELS[f["colorType"]]
    s = f["samples"]
    pixel = lambda x, y: s[(y * w + x) * ch:(y * w + x + 1) * ch]
    windows = ADAM7 if f.get("interlace") else [(0, 0, 1, 1)]
    out = bytearray()
    for x0, y0, dx, dy in windows:
        xs, ys = range(x0, w, dx), range(y0, h, dy)
        if not xs or not ys:
            continue  # an empty pass has no rows at all
        for y in ys:
            row = [v for x in xs for v in pixel(x, y)]
            out += b"\x00" + pack_row(row, f["bitDepth"])
    return bytes(out)


def sample_bytes(values):
    return b"".join(struct.pack(">H", v) for v in values)


def write(f):
    width = f.get("headerWidth", f["width"])
    height = f.get("headerHeight", f["height"])
    ihdr = struct.pack(">IIBBBBB", width, height, f["bitDepth"], f["colorType"], 0, 0, 1 if f.get("interlace") else 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr)
    if "palette" in f:
        data += chunk(b"PLTE", bytes(v for rgb in f["palette"] for v in rgb))
    if "bkgd" in f:
        bkgd = f["bkgd"]
        data += chunk(b"bKGD", bytes(bkgd) if f["colorType"] == 3 else sample_bytes(bkgd))
    if "trns" in f:
        trns = f["trns"]
        data += chunk(b"tRNS", bytes(trns) if f["colorType"] == 3 else sample_bytes(trns))
    if "textChunk" in f:
        text = f["textChunk"]
        body = (b"Comment\0" + b"x" * text["size"])[: text["size"]]
        whole = chunk(b"tEXt", body)
        data += struct.pack(">I", text.get("claim", len(body))) + whole[4:]
    data += chunk(b"IDAT", zlib.compress(scanlines(f), 6))
    data += chunk(b"IEND", b"")
    with open(f["path"], "wb") as out:
        out.write(data)


for f in json.load(sys.stdin)["files"]:
    write(f)
