#!/usr/bin/env python3
"""A pattern image whose data lie only in the partitions' image blocks.

    partition_pattern.py RANGES BLOCKS [MAGIC] OUTFILE

RANGES: comma-separated block ranges that carry data ("0-7,12-19"); every
other block of the BLOCKS-block image is erased (0xFF), as a layout leaves
its gaps. Each page's main area carries its block and page (bytes 0..2:
block low, block high, page) and then a pattern; spare bytes are 0xFF.
MAGIC (optional, hex "EDACA1" at offset 1 of block 1 page 0): bytes put at
main-area offset 1 of block 1's page 0, for a boot flow that looks for them.
"""
import sys

PAGES, MAIN, SPARE = 64, 2048, 64


def main(argv):
    if len(argv) not in (4, 5):
        sys.exit(__doc__)
    ranges, blocks, out = argv[1], int(argv[2]), argv[-1]
    magic = bytes.fromhex(argv[3]) if len(argv) == 5 else b""
    data = set()
    for r in ranges.split(","):
        lo, _, hi = r.partition("-")
        data.update(range(int(lo), int(hi or lo) + 1))
    erased_page = b"\xff" * (MAIN + SPARE)
    with open(out, "wb") as f:
        for b in range(blocks):
            for p in range(PAGES):
                if b not in data:
                    f.write(erased_page)
                    continue
                page = bytearray((b * 7 + p * 13 + i) & 0xFF for i in range(MAIN))
                page[0:3] = bytes((b & 0xFF, b >> 8, p))
                if b == 1 and p == 0 and magic:
                    page[1:1 + len(magic)] = magic
                f.write(bytes(page) + b"\xff" * SPARE)


if __name__ == "__main__":
    main(sys.argv)
