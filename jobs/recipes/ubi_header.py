#!/usr/bin/env python3
"""An image for the UBI image-header schemes: a header block and three partitions.

Usage: ubi_header.py BLOCKS OUTFILE [UBI_IMAGE [UBI_IMAGE]]   (BLOCKS at least 14)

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

A UBI_IMAGE is what mtd-utils' ubinize made for this device's erase blocks
(ubinize -p 128KiB -m 2048 -s 2048 ...): the first one takes the place of UBI
partition 1's data, a second one that of partition 2. Each of its physical erase
blocks becomes one image block (each 2048-byte page followed by 64 spare bytes
0xFF), so the partition's data blocks are as many as the file has erase blocks
(at most the partition's 6 or 8 blocks), and its first page (the erase-counter
header ubinize wrote) is the partition's template for the blank blocks. The
image blocks after the data shift with the sizes; BLOCKS counts them all.
"""
import struct
import sys

PAGES, MAIN, SPARE = 64, 2048, 64
PAGE = MAIN + SPARE
PEB = PAGES * MAIN
# (LSize, PStart, PSize, IsUBIFS) of each entry; LStart follows the sizes.
LAYOUT = [(6, 0, 12, 0), (4, 12, 6, 1), (3, 20, 8, 1)]


def read_ubinized(path, entry):
    """The erase blocks of a ubinize image, each the main bytes of 64 pages."""
    with open(path, "rb") as f:
        data = f.read()
    psize = LAYOUT[entry][2]
    if not data or len(data) % PEB:
        sys.exit("%s: %d bytes, not whole erase blocks of %d (ubinize -p 128KiB -m 2048)"
                 % (path, len(data), PEB))
    pebs = [data[i:i + PEB] for i in range(0, len(data), PEB)]
    for n, peb in enumerate(pebs):
        if peb[:4] != b"UBI#":
            sys.exit("%s: erase block %d does not start with a UBI erase-counter header" % (path, n))
    if len(pebs) > psize:
        sys.exit("%s: %d erase blocks, more than UBI partition %d's %d blocks"
                 % (path, len(pebs), entry, psize))
    return pebs


def with_spare(main):
    """One block of the host's layout: each 2048-byte page then 64 spare bytes 0xFF."""
    return b"".join(main[p * MAIN:(p + 1) * MAIN] + b"\xff" * SPARE for p in range(PAGES))


def header_block(entries, templates):
    blk = bytearray(b"\xff" * (PAGE * PAGES))
    for i in range(len(entries)):
        at = PAGE * (i + 1)
        if templates[i] is not None:
            tpl = bytearray(templates[i])
        else:
            tpl = bytearray((0xA0 + i + 3 * k) & 0xFF for k in range(PAGE))
            tpl[0:2] = b"T" + bytes([i])
        tpl[MAIN] = 0xFF  # spare byte 0: no bad-block mark
        blk[at:at + PAGE] = tpl
    struct.pack_into("<I", blk, 4, len(entries))
    for i, (ls, lsz, ps, psz, ubi) in enumerate(entries):
        struct.pack_into("<IIII", blk, 0x200 + 16 * i, ls, lsz, ps, psz)
        blk[0x2F0 + i] = ubi
    return bytes(blk)


def main(argv):
    if len(argv) < 3 or len(argv) > 5:
        sys.exit(__doc__)
    ubinized = {1 + n: read_ubinized(p, 1 + n) for n, p in enumerate(argv[3:])}
    entries, templates, data = [], [], []
    start = 0
    for i, (lsize, pstart, psize, ubi) in enumerate(LAYOUT):
        pebs = ubinized.get(i)
        if pebs is not None:
            lsize = len(pebs)
            data.extend(with_spare(peb) for peb in pebs)
            templates.append(pebs[0][:MAIN] + b"\xff" * SPARE)
        else:
            data.extend(None for _ in range(lsize))
            templates.append(None)
        entries.append((start, lsize, pstart, psize, ubi))
        start += lsize
    data_end = 1 + start
    if int(argv[1]) < data_end:
        sys.exit("BLOCKS %s: the header and the data take %d blocks\n%s"
                 % (argv[1], data_end, __doc__))
    blocks, path = int(argv[1]), argv[2]
    with open(path, "wb") as f:
        f.write(header_block(entries, templates))
        for b in range(1, blocks):
            if b >= data_end:
                f.write(b"\xff" * (PAGE * PAGES))
            elif data[b - 1] is not None:
                f.write(data[b - 1])
            else:
                for p in range(PAGES):
                    f.write(struct.pack("<HH", b, p) * (MAIN // 4) + b"\xff" * SPARE)


if __name__ == "__main__":
    main(sys.argv)
