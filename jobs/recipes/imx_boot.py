#!/usr/bin/env python3
"""A pattern image carrying what an i.MX boot ROM layout needs.

Usage: imx_boot.py BLOCKS [fcb=A-B] [sig=BLOCK:OFFSET:TEXT] [marker=AT:VALUE]
                   [other=AT:VALUE] [etfs=BLOCK] [erase=A-B,...] OUTFILE

BLOCKS blocks of 64 pages of 2048 main and 64 spare bytes, the main area of
every page tagged with its block and page (block little-endian in bytes 0-1,
page in byte 2, then a running pattern), the spare area erased.
  fcb=A-B             page 0 of blocks A to B is made a valid FCB: the byte
                      sum of bytes 16-523 (one's complement, 32-bit
                      little-endian) at byte 12, and the Hamming (13,8)
                      parity of bytes 12-523 at bytes 524-1035.
  sig=BLOCK:OFF:TEXT  TEXT written at byte OFF of page 0 of BLOCK (the DBBT
                      signature).
  marker=AT:VALUE     VALUE as 16-bit little-endian at byte AT of page 0 of
                      the FCB blocks, before the FCB is made (the marker
                      offset); other=AT:VALUE the same for a second place.
  etfs=BLOCK          page 0 of BLOCK erased but for "iwlufmbp" at byte 8.
  erase=A-B,...       these blocks erased.
"""
import sys

PAGES, MAIN, SPARE = 64, 2048, 64
PAGE = MAIN + SPARE
ROWS = [[6, 5, 3, 2], [7, 5, 4, 2, 1], [7, 6, 5, 1, 0], [7, 4, 3, 0], [6, 4, 3, 2, 1, 0]]


def parity(d):
    p = 0
    for k, row in enumerate(ROWS):
        x = 0
        for b in row:
            x ^= (d >> b) & 1
        p |= x << k
    return p


def blocks_of(text):
    out = []
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.extend(range(int(lo), int(hi or lo) + 1))
    return out


def main():
    args = sys.argv[1:]
    blocks, path = int(args[0]), args[-1]
    opts = {}
    for a in args[1:-1]:
        k, _, v = a.partition("=")
        opts[k] = v
    img = bytearray()
    for b in range(blocks):
        for p in range(PAGES):
            main_area = bytearray((b * 7 + p * 3 + i) & 0xFF for i in range(MAIN))
            main_area[0], main_area[1], main_area[2] = b & 0xFF, b >> 8, p
            img += main_area + b"\xff" * SPARE

    def page0(b):
        return b * PAGES * PAGE

    for b in blocks_of(opts.get("erase", "")) if "erase" in opts else []:
        img[page0(b):page0(b + 1)] = b"\xff" * (PAGES * PAGE)
    if "etfs" in opts:
        at = page0(int(opts["etfs"]))
        img[at:at + PAGE] = b"\xff" * PAGE
        img[at + 8:at + 16] = b"iwlufmbp"
    if "sig" in opts:
        blk, off, text = opts["sig"].split(":")
        at = page0(int(blk)) + int(off)
        img[at:at + len(text)] = text.encode()
    for b in blocks_of(opts["fcb"]) if "fcb" in opts else []:
        at = page0(b)
        for key in ("marker", "other"):
            if key in opts:
                off, value = (int(x) for x in opts[key].split(":"))
                img[at + off] = value & 0xFF
                img[at + off + 1] = value >> 8
        total = sum(img[at + 16:at + 524])
        img[at + 12:at + 16] = ((~total) & 0xFFFFFFFF).to_bytes(4, "little")
        for i in range(512):
            img[at + 524 + i] = parity(img[at + 12 + i])
    with open(path, "wb") as out:
        out.write(img)


if __name__ == "__main__":
    main()
