#!/usr/bin/env python3
"""The runner's pattern image (nandjob --make-image) with chosen blocks erased.

Usage: pattern_erased.py BLOCKS RANGES OUTFILE

BLOCKS blocks of 64 pages of 2048 main and 64 spare bytes, each page as
nandjob --make-image writes it: "BLK", the block number (16 bits, high byte
first), "PG", the page number, the complements of both, then a pattern seeded
by block and page; spare bytes 0xFF. RANGES names the blocks that are erased
(0xFF) instead, as "a-b,c,d-e" (inclusive) or "-" for none. The catalogue's
pattern-page check knows the pages that remain.
"""
import sys

PAGES, MAIN, SPARE = 64, 2048, 64
MASK = 0xFFFFFFFF


def erased_blocks(text):
    out = set()
    if text == "-":
        return out
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def page(block, pg):
    d = bytearray(b"\xff" * (MAIN + SPARE))
    d[0:3] = b"BLK"
    d[3], d[4] = block >> 8, block & 0xFF
    d[5:7] = b"PG"
    d[7] = pg
    nb = ~block & 0xFFFF
    d[8], d[9] = nb >> 8, nb & 0xFF
    d[10] = ~pg & 0xFF
    x = ((block << 16) ^ (pg << 8) ^ 0x3C6EF372) & MASK
    for i in range(11, MAIN):
        x ^= (x << 13) & MASK
        x ^= x >> 17
        x ^= (x << 5) & MASK
        d[i] = x & 0xFF
    return bytes(d)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    blocks, erased, path = int(sys.argv[1]), erased_blocks(sys.argv[2]), sys.argv[3]
    blank = b"\xff" * (MAIN + SPARE)
    with open(path, "wb") as out:
        for b in range(blocks):
            for p in range(PAGES):
                out.write(blank if b in erased else page(b, p))


if __name__ == "__main__":
    main()
