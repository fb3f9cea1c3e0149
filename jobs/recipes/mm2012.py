#!/usr/bin/env python3
"""Image for "BBM Mixed MM2012" (287) with the layout of jobs/287-mixed-mm2012.ini.

usage: mm2012.py BLOCKS OUTFILE

Data (every page's main area tagged with its block and page, spare bytes 0xFF)
in the boot copies 1-3 and blocks 4-9, in blocks 12 and 13 (the RAW area's
last block and the block after it), in RSC partition 0 (20-22) and in the ARM
DSP instance (45-46, second part 50); every other block erased, so that the
tails of the windows, which bad blocks push onto the blocks after them, hold
nothing.
"""
import sys

MAIN, SPARE, PAGES = 2048, 64, 64
BLOCK = (MAIN + SPARE) * PAGES
DATA = set(range(1, 10)) | {12, 13} | set(range(20, 23)) | {45, 46, 50}


def main():
    blocks, path = int(sys.argv[1]), sys.argv[2]
    with open(path, "wb") as f:
        for b in range(blocks):
            if b not in DATA:
                f.write(b"\xff" * BLOCK)
                continue
            for p in range(PAGES):
                f.write(bytes([b & 0xFF, b >> 8, p, 0xC3]) * (MAIN // 4) + b"\xff" * SPARE)


if __name__ == "__main__":
    main()
