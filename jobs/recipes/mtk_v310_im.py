#!/usr/bin/env python3
"""IM file for "MTK WCT/SE2/CS5 Style V310" (232): 15 blocks of a pattern
(every page's main area starts with its block number, two bytes little-endian,
and its page number, the other main bytes 0x01 to 0xFE; spare bytes erased)
with, in the first 0x500 bytes of block 0 page 0:
  0x000 page size 2048 | block size 128 KB << 16, 0x008 I/O width 8,
  0x00C 0x500 | feature set 3 << 16, 0x010 one file-system image,
  0x020 / 0x024 / 0x028 the boot-image, image and position tables,
  0x02C 2 boot images | 3 images << 16;
  boot images at 0x100: (start 1, 1 block, attribute 0, 2 blocks reserved),
  (2, 1, 0, 2); images at 0x200: code (3, 4 blocks, 0, 0), code with a
  mapping table (7, 2, attribute 1, 3), file system (11, 4, attribute 4, 0);
  the position table at 0x300: 64 positions, position i = physical block i.
Block 11 holds the file-system region header (1 header block, 2 groups, 6
entries, 2 pool blocks, replacements from entry 2, 2048 bytes of map data)
and its block table (block << 8 | group): 100, 101|1, 102, 103|1, 104, 105.
Block 3 page 0 byte 20 = 1: one block per CBR copy.

usage: mtk_v310_im.py OUTFILE
"""
import struct
import sys

from mtk_pattern import MAIN, PAGES, SPARE, page
BLOCKS = 15
PAGE = MAIN + SPARE
BLOCK = PAGES * PAGE


def put(img, at, *words):
    for k, w in enumerate(words):
        img[at + 4 * k:at + 4 * k + 4] = struct.pack("<I", w)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    img = bytearray()
    for b in range(BLOCKS):
        for p in range(PAGES):
            img += page(b, p)
    img[0:0x500] = bytes(0x500)
    put(img, 0x00, 2048 | 128 << 16)
    put(img, 0x08, 8)
    put(img, 0x0C, 0x500 | 3 << 16)
    put(img, 0x10, 1)
    put(img, 0x20, 0x100, 0x200, 0x300, 2 | 3 << 16)
    put(img, 0x100, 1, 1, 0, 2, 2, 1, 0, 2)                    # boot images
    put(img, 0x200, 3, 4, 0, 0, 7, 2, 0x01, 3, 11, 4, 0x04, 0)  # code, code, file system
    put(img, 0x300, 64, *range(64))                            # positions
    region = 11 * BLOCK
    img[region:region + 48] = bytes(48)
    put(img, region, 1, 2, 6, 2, 0, 2, 0, 2048)
    put(img, region + 48, 100 << 8, 101 << 8 | 1, 102 << 8, 103 << 8 | 1, 104 << 8, 105 << 8)
    put(img, 3 * BLOCK + 20, 1)
    with open(sys.argv[1], "wb") as out:
        out.write(img)


if __name__ == "__main__":
    main()
