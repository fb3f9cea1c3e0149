#!/usr/bin/env python3
"""An image for the UBI image-header schemes: a header block and three partitions.

Usage: ubi_header.py BLOCKS OUTFILE   (BLOCKS at least 14)

Block 0 is the UBI image header (every number 32-bit little-endian):
  offset 4      the number of entries (3)
  offset 0x200  the entries, 16 bytes each: LStart, LSize, PStart, PSize
                  0: image blocks 1-6 on blocks 0-11, a plain partition
                  1: image blocks 7-10 on blocks 12-17, a UBI partition
                  2: image blocks 11-13 on blocks 20-27, a UBI partition
  offset 0x2F0  IsUBIFS, one byte per entry (0, 1, 1)
  one erase-counter header template page per entry at 2112 x (entry + 1)
Image blocks 1-13 repeat their block and page number in every page's main area (spare bytes 0xFF);
the blocks from 14 on stand for the UBI partitions' blank blocks and are erased.
"""
import struct
import sys

PAGES, MAIN, SPARE = 64, 2048, 64
PAGE = MAIN + SPARE
ENTRIES = [(0, 6, 0, 12, 0), (6, 4, 12, 6, 1), (10, 3, 20, 8, 1)]
DATA_END = 1 + sum(e[1] for e in ENTRIES)


def header_block():
    blk = bytearray(b"\xff" * (PAGE * PAGES))
    for i in range(len(ENTRIES)):
        at = PAGE * (i + 1)
        tpl = bytearray((0xA0 + i + 3 * k) & 0xFF for k in range(PAGE))
        tpl[MAIN] = 0xFF  # spare byte 0: no bad-block mark
        tpl[0:2] = b"T" + bytes([i])
        blk[at:at + PAGE] = tpl
    struct.pack_into("<I", blk, 4, len(ENTRIES))
    for i, (ls, lsz, ps, psz, ubi) in enumerate(ENTRIES):
        struct.pack_into("<IIII", blk, 0x200 + 16 * i, ls, lsz, ps, psz)
        blk[0x2F0 + i] = ubi
    return bytes(blk)


def main(argv):
    if len(argv) != 3 or int(argv[1]) < DATA_END:
        sys.exit(__doc__)
    blocks, path = int(argv[1]), argv[2]
    with open(path, "wb") as f:
        f.write(header_block())
        for b in range(1, blocks):
            if b >= DATA_END:
                f.write(b"\xff" * (PAGE * PAGES))
                continue
            for p in range(PAGES):
                f.write(struct.pack("<HH", b, p) * (MAIN // 4) + b"\xff" * SPARE)


if __name__ == "__main__":
    main(sys.argv)
