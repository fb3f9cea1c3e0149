#!/usr/bin/env python3
"""Plain image for the MediaTek skip schemes (213, 238, 290): BLOCKS blocks
whose every page's main area starts with its block number (two bytes
little-endian) and its page number, the other main bytes 0x01 to 0xFE (so no
main byte reads as erased or as a mid-page bad-block mark of 0x00), spare
bytes erased.

usage: mtk_pattern.py BLOCKS OUTFILE
"""
import struct
import sys

PAGES, MAIN, SPARE = 64, 2048, 64


def page(block, pg):
    """One page of the pattern (the other MediaTek recipes build on it)."""
    head = struct.pack("<HB", block, pg)
    # 0x01..0xFE: no main byte reads as erased or as a mark
    body = bytes((block * 7 + pg * 3 + i) % 254 + 1 for i in range(MAIN - len(head)))
    return head + body + b"\xff" * SPARE


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    blocks = int(sys.argv[1], 0)
    with open(sys.argv[2], "wb") as out:
        for b in range(blocks):
            for p in range(PAGES):
                out.write(page(b, p))


if __name__ == "__main__":
    main()
