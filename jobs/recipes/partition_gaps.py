#!/usr/bin/env python3
"""A pattern image whose blocks outside the partitions' data are erased.

Usage: partition_gaps.py BLOCKS RANGES OUTFILE

BLOCKS blocks of 64 pages of 2048 main and 64 spare bytes. Every page of a
data block has its main area tagged with its block and page (block number
little-endian in bytes 0-1, page in byte 2, then a running pattern) and an
erased spare area. RANGES names the blocks that the layout does not program,
as "a-b,c,d-e" (inclusive) or "-" for none: they are erased (0xFF), so the
job's read gives back the whole image.
"""
import sys

PAGES, MAIN, SPARE = 64, 2048, 64


def erased_blocks(text):
    out = set()
    if text == "-":
        return out
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        out.update(range(int(lo), int(hi or lo) + 1))
    return out


def main():
    blocks, ranges, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    erased = erased_blocks(ranges)
    page_erased = b"\xff" * (MAIN + SPARE)
    with open(path, "wb") as out:
        for b in range(blocks):
            for p in range(PAGES):
                if b in erased:
                    out.write(page_erased)
                    continue
                main_area = bytearray((b * 7 + p * 3 + i) & 0xFF for i in range(MAIN))
                main_area[0], main_area[1], main_area[2] = b & 0xFF, b >> 8, p
                out.write(bytes(main_area) + b"\xff" * SPARE)


if __name__ == "__main__":
    main()
