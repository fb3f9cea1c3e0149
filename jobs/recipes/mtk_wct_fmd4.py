#!/usr/bin/env python3
"""Image for the MediaTek WCT schemes (178, 185) with the FMD4 file-system
area: BLOCKS blocks of a pattern (every page's main area starts with its
block number, two bytes little-endian, and its page number, the other main
bytes 0x01 to 0xFE; spare bytes erased). Page 0 of MAPBLOCK is the region
header pattern; page 1 holds the file-system list that "Map Table Offset"
(MAPBLOCK x 135168 + 2112) points at: the count COUNT, then COUNT 32-bit
little-endian positions 0, 1, 2 ...

usage: mtk_wct_fmd4.py BLOCKS MAPBLOCK COUNT OUTFILE
"""
import struct
import sys

from mtk_pattern import MAIN, PAGES, page


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    blocks, map_block, count = (int(a, 0) for a in sys.argv[1:4])
    if not 0 <= map_block < blocks or 4 * (count + 1) > MAIN:
        sys.exit("the map block must lie in the image and the list fit its second page")
    with open(sys.argv[4], "wb") as out:
        for b in range(blocks):
            for p in range(PAGES):
                pg = bytearray(page(b, p))
                if b == map_block and p == 1:
                    words = [count] + list(range(count))
                    pg[0:4 * len(words)] = b"".join(struct.pack("<I", w) for w in words)
                out.write(pg)


if __name__ == "__main__":
    main()
