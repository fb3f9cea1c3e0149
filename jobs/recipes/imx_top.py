#!/usr/bin/env python3
"""A whole-device image whose data lie at its start and at its top.

Usage: imx_top.py BLOCKS RANGES [hex=BLOCK:OFFSET:HEXBYTES ...] OUTFILE

BLOCKS blocks of 64 pages of 2048 main and 64 spare bytes. The blocks named
by RANGES ("a-b,c-d", inclusive) hold the pattern: the main area of every
page tagged with its block and page (block little-endian in bytes 0-1, page
in byte 2, then a running pattern), the spare area erased; every other block
is erased. Each hex= writes HEXBYTES at byte OFFSET of page 0 of BLOCK (a
table signature, a boot-block header). For layouts whose own pages sit at
the top of the device and are taken from the image.
"""
import sys

PAGES, MAIN, SPARE = 64, 2048, 64
PAGE = MAIN + SPARE


def blocks_of(text):
    out = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def pattern_block(b):
    out = bytearray()
    run = bytes(range(256)) * 9
    for p in range(PAGES):
        start = (b * 7 + p * 3) & 0xFF
        main_area = bytearray(run[start:start + MAIN])
        main_area[0], main_area[1], main_area[2] = b & 0xFF, b >> 8, p
        out += main_area + b"\xff" * SPARE
    return out


def main():
    args = sys.argv[1:]
    blocks, ranges, path = int(args[0]), blocks_of(args[1]), args[-1]
    writes = {}
    for a in args[2:-1]:
        key, _, value = a.partition("=")
        if key != "hex":
            raise SystemExit("unknown option " + a)
        blk, off, data = value.split(":")
        writes.setdefault(int(blk), []).append((int(off), bytes.fromhex(data)))
    erased = b"\xff" * (PAGES * PAGE)
    with open(path, "wb") as out:
        for b in range(blocks):
            if b not in ranges and b not in writes:
                out.write(erased)
                continue
            block = pattern_block(b) if b in ranges else bytearray(erased)
            for off, data in writes.get(b, []):
                block[off:off + len(data)] = data
            out.write(block)


if __name__ == "__main__":
    main()
