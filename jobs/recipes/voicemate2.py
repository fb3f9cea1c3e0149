#!/usr/bin/env python3
"""Image for the Voicemate2 schemes (51, 65): data in region 1 and the dynamic
region, the rebased address blocks with their parity codes, the rest erased.

usage: voicemate2.py ID BLOCKS OUTFILE

Every data page's main area is tagged with its block and page; spare bytes
are 0xFF. The address blocks (51: block 79 with its codes in 80; 65: blocks
80 and 84 with their codes in 81 and 85) name bytes of the block two places
further on (the run's start + 2); every other 4-byte group there is 0xFF.
The folded blocks of the dynamic region (51: 82 on, 65: 88 on) are erased,
as the layout folds them all onto one block.
"""
import sys

MAIN, SPARE, PAGES = 2048, 64, 64
PAGE = MAIN + SPARE
BLOCK = PAGE * PAGES
MB = MAIN * PAGES  # a block address counts main bytes only


def parity(v):
    return bin(v).count("1") & 1


def code(d):
    """The parity code of a 4-byte address: 00 COL HI LO, big-endian."""
    x = 0
    for b in d:
        x ^= b
    l0, l1 = [0] * 7, [0] * 7
    for k in range(2):
        for i, b in enumerate(d):
            if (i >> k) & 1:
                l1[k] ^= parity(b)
            else:
                l0[k] ^= parity(b)
    col = (parity(x & 0x55) | parity(x & 0xAA) << 1 | parity(x & 0x33) << 2 |
           parity(x & 0xCC) << 3 | parity(x & 0x0F) << 4 | parity(x & 0xF0) << 5)
    lo = 0
    for k in range(4):
        lo |= l0[k] << (2 * k) | l1[k] << (2 * k + 1)
    return (col << 16 | lo).to_bytes(4, "big")


def data_block(b):
    out = bytearray()
    for p in range(PAGES):
        out += bytes([b & 0xFF, b >> 8, p, 0x5A]) * (MAIN // 4) + b"\xff" * SPARE
    return out


def main():
    scheme, blocks, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    if scheme == 51:
        data = set(range(0, 11)) | set(range(65, 79)) | {81}
        rebased = [(79, 80, 81)]
    elif scheme == 65:
        data = set(range(0, 11)) | set(range(65, 80)) | {82, 83, 86, 87}
        rebased = [(80, 81, 82), (84, 85, 86)]
    else:
        sys.exit("scheme must be 51 or 65")
    img = bytearray(b"\xff" * (BLOCK * blocks))
    for b in sorted(data):
        if b < blocks:
            img[b * BLOCK:(b + 1) * BLOCK] = data_block(b)
    for addr, codes, target in rebased:
        if codes >= blocks:
            continue
        for k, at in enumerate([0, 4, 8, 2048 + 60, BLOCK - 4]):
            value = (target * MB + 0x100 * k + 4 * k).to_bytes(4, "big")
            img[addr * BLOCK + at:addr * BLOCK + at + 4] = value
            img[codes * BLOCK + at:codes * BLOCK + at + 4] = code(value)
    with open(path, "wb") as f:
        f.write(img)


if __name__ == "__main__":
    main()
