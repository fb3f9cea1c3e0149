#!/usr/bin/env python3
"""The image a boot loader with two boot copies and two bad-block list blocks expects.

    skip7_lists.py BLOCKS OUTFILE

A BLOCKS-block pattern image (each page's main area carries its block and
page in bytes 0..2, spare bytes 0xFF) whose logical blocks 2 and 3 are the
list blocks: page 0's first 512 bytes erased, byte 512 = 0xBB, byte 513 =
0xFF; block 2 names the other list copy at bytes 514..515 (3, little-endian).
"""
import sys

PAGES, MAIN, SPARE = 64, 2048, 64


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    blocks, out = int(argv[1]), argv[2]
    with open(out, "wb") as f:
        for b in range(blocks):
            for p in range(PAGES):
                page = bytearray((b * 7 + p * 13 + i) & 0xFF for i in range(MAIN))
                page[0:3] = bytes((b & 0xFF, b >> 8, p))
                if b in (2, 3) and p == 0:
                    page[0:512] = b"\xff" * 512
                    page[512:514] = b"\xbb\xff"
                    if b == 2:
                        page[514:516] = (3).to_bytes(2, "little")
                f.write(bytes(page) + b"\xff" * SPARE)


if __name__ == "__main__":
    main(sys.argv)
