#!/usr/bin/env python3
"""Image for the MediaTek partition schemes (99, 157) whose file-system area
ends with a block list: BLOCKS blocks of a pattern (every page's main area
starts with its block number, two bytes little-endian, and its page number,
the other main bytes 0x01 to 0xFE; spare bytes erased), and at page 0 of
LISTBLOCK the file-system block list:
ENTRIES 32-bit little-endian positions 0, 1, 2 ... in ascending order.

usage: mtk_fslist.py BLOCKS LISTBLOCK ENTRIES OUTFILE
"""
import struct
import sys

from mtk_pattern import MAIN, PAGES, page


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    blocks, list_block, entries = (int(a, 0) for a in sys.argv[1:4])
    if not 0 <= list_block < blocks or 4 * entries > MAIN:
        sys.exit("the list block must lie in the image and the list fit its first page")
    with open(sys.argv[4], "wb") as out:
        for b in range(blocks):
            for p in range(PAGES):
                pg = bytearray(page(b, p))
                if b == list_block and p == 0:
                    pg[0:4 * entries] = b"".join(struct.pack("<I", l) for l in range(entries))
                out.write(pg)


if __name__ == "__main__":
    main()
