// BBMgr_ZoneMPF: the sixteen-partition skip map the zone schemes share.
//
// Up to 16 partitions from the settings "QMP Partition <n> Start", "... End"
// and "... Length" (n = 1..16, blocks, all required; Start 0xFFFFFFFF = not
// in use). The gap-style flags keep exactly the blocks Start .. Start +
// Length - 1 of every partition in use programmable (one flag update per
// partition), and after every bad-block scan each socket gets a map in which
// a partition's logical blocks go to its good blocks from Start on. A
// partition with more bad blocks than spare room fails its socket with the
// scheme's limit line; the other sockets go on. This is the 16-partition
// engine of the multi-partition family (BBMgr_QualcommMPF) with the zone
// schemes' texts; the layout checks refuse a table the flag rule cannot
// serve (a partition in use after one that is not, overlaps, a Length above
// the partition, data past the device) before any flag is set.
//
// Each zone scheme derives from the engine with a variant made by
// ZoneVariant (static storage: the engine keeps a reference) and adds its
// own pages, remaps or zones.
#pragma once
#include <cstdint>

#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

// The variant of a zone scheme: 16 QMP partitions, gap-style flags with the
// tail of partition 16, no page-size check; the mark list is either none or
// the one of the three mark settings with one entry per spare word (main
// areas of 512, 2048 and 4096 bytes only).
// What one zone scheme chooses, named at its row.
struct ZoneRow {
    const char* className;
    const char* fileName;
    const char* limitLine;
    bool markList;  // the mark list of the three mark settings
};
constexpr QmpVariant ZoneVariant(const ZoneRow& row) {
    return QmpVariant{
        .className = row.className,
        .fileName = row.fileName,
        .partitions = 16,
        .namePrefix = "QMP",
        .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
        .pageSizeCheck = false,
        .markList = row.markList ? QmpVariant::MARKS_SPARE_BYTES_3 : QmpVariant::MARKS_NONE,
        .markUse = row.markList ? QmpVariant::USE_ALWAYS : QmpVariant::USE_NEVER,
        .limitLine = row.limitLine,
        .fixedMarks = nullptr,
    };
}

class BBMgr_ZoneMPF : public BBMgr_QualcommMPF {
public:
    using BBMgr_QualcommMPF::BBMgr_QualcommMPF;

protected:
    // A host buffer of `bytes` bytes filled with `fill`; error 553 when the
    // host has none.
    uint8_t* HostBufferTake(uint32_t bytes, uint8_t fill);
    // Gives a buffer of HostBufferTake back and clears the pointer.
    void HostBufferGive(uint8_t*& buffer);
    // Error 553 when the variant has a mark list for this page but the host
    // had no memory for it.
    void MarkListPresentCheck();

    // Range-style flags, for schemes whose partitions need not follow one
    // another: every block is taken out of programming, then block 0 and the
    // blocks Start .. Start + Length - 1 of every partition in use are put
    // back (block 0 is programmed whatever the partitions say), with one
    // flag update. RangeLayoutCheck raises the two range errors ("Partition
    // Start Address is invalid value.", "Partition Length is invalid
    // value.") and is called before any flag is set; RangeBlocksFlag then
    // sets them.
    void RangeLayoutCheck();
    void RangeBlocksFlag();

    // The partitions of the bad-block zone schemes: for i = 0..15, "ALG_MBBS:
    // Partition <i> Start", then "... Length", then "... Size" (blocks, each
    // read only when the one before was found); a partition is in use when
    // all three are given (End = Start + Size - 1). "Partition size too
    // small for data." for a Length above the Size, "Partition overlap."
    // for a Start inside the partition before it (from partition 2 on).
    void MbbsPartitionsRead();
    // What the flag rule and the zone walks need of that table: the zone
    // boundaries below 16, the partitions in use first and in order, every
    // partition of the in-place zone (0 .. lastInPlace) and of the pair zone
    // (lastInPlace + 1 .. lastPaired) in use, on the device, the pair zone's
    // of an even size, and partition 1 clear of partition 0's data (the pair
    // is not checked for overlap otherwise). The names of the boundaries
    // are given for the messages.
    void MbbsZonesCheck(const uint32_t* bbs, uint32_t boundaries);
};
