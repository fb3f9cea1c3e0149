// The 16-partition skip engine (partition table, maps and walk from
// BBMgr_MPFBase), its block flags and its mark lists.
//
// The image is laid out in partitions that the operator gives as job settings
// (Start, End inclusive, Length, in blocks). Inside a partition every logical
// block goes to the next block that is good in that socket, so the bad blocks
// of a partition are absorbed by the spare blocks at its end and never shift
// the data of the next partition. Blocks outside the partitions' data are
// taken out of programming, verifying and blank checking through the host's
// per-block flags. After every bad-block scan one logical-to-physical map per
// socket is built, and a socket whose partition holds more bad blocks than
// the partition can absorb is failed.
//
// Every scheme of the family is this engine with a QmpVariant: the number of
// partitions, the setting names, the flag rule, the special bad-block-mark
// list, the limit line and the texts that name the class and source file.
// Schemes that add behaviour (keeping block 0, a main-area mark scan, valid
// page counts, on-die ECC switching) derive from it and use its steps.
//
// A scheme of the family defines its QmpVariant with static storage (the
// engine keeps a reference) and constructs through ConstructAs<T>(params,
// variant). One that reads more settings per layout overrides
// PartitionExtrasRead; one that changes Initialize further calls the
// protected steps it keeps, in their order; the hooks of the map walk are
// BBMgr_MPFBase's. The per-partition arrays live on
// the ordinary heap, so 256 partitions do not grow the object in the aligned
// buffer; maps and the mark list are host memory.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "bbm/schemes/qmp/BBMgr_MPFBase.h"

// A fixed special bad-block-mark list: the any-of positions and the end code
// position for each bus width, in a list of `room` entries.
struct QmpFixedMarks {
    uint16_t room;
    uint8_t count;      // any-of positions used in each width
    uint16_t pos8[3];   // code 3 (low byte) at these spare bytes
    uint16_t end8;      // code 15 here on an 8-bit bus
    uint16_t pos16[3];  // code 1 (word) at these spare words
    uint16_t end16;     // code 15 here on a 16-bit bus
};

struct QmpVariant {
    // How blocks outside the partitions' data are flagged.
    enum FlagRule : uint8_t {
        FLAG_GAPS_AND_TAIL,   // gap run per partition, tail of the last one, an update per step
        FLAG_GAPS_NO_UPDATE,  // no tail run for the last partition, no BlockFlagsUpdate at all
    };
    // Where the special bad-block-mark list comes from and how long it is.
    enum MarkList : uint8_t {
        MARKS_NONE,           // no list; the three mark settings are not read
        MARKS_SPARE_BYTES,    // from the settings, one entry per spare byte
        MARKS_SPARE_BYTES_3,  // the same, for 512, 2048 and 4096-byte main areas only
        MARKS_64,             // from the settings, 64 entries whatever the page
        MARKS_BY_MAIN_AREA,   // from the settings, 16/64/224 entries for 512/2048/4096 bytes
        MARKS_FIXED,          // the fixed list of `fixedMarks`, no settings
    };
    // When HasSpecialBBmark answers true.
    enum MarkUse : uint8_t {
        USE_ALWAYS,
        USE_NEVER,
        USE_ABOVE_512_WORDS,  // main area of more than 512 words per page
    };

    const char* className;   // "<class>: dtor\n"
    const char* fileName;    // source file named by errors
    uint32_t partitions;     // 16, or 256
    const char* namePrefix;  // "QMP" gives "QMP Partition 1 Start" ...
    FlagRule flagRule;
    bool pageSizeCheck;  // main area must be 512, 2048, 4096 or 8192 bytes
    MarkList markList;
    MarkUse markUse;
    const char* limitLine;  // format with the partition index and the socket number
    const QmpFixedMarks* fixedMarks;
};

// The variant of the plain engine (id 26 and the registrations that reuse it).
extern const QmpVariant kQmpEngineVariant;

class BBMgr_QualcommMPF : public BBMgr_MPFBase {
public:
    BBMgr_QualcommMPF(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant = kQmpEngineVariant);

    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    bool HasSpecialBBmark() override;

    // Read-only view for the schemes built on the engine and for tests.
    const QmpVariant& Variant() const { return m_variant; }

    // Constructs a scheme object of class T (derived from this engine) in
    // the aligned buffer with the given variant.
    template <class T>
    static BadBlockMgr* ConstructAs(BB_SCHEME_PARAMS* params, const QmpVariant& variant);

protected:
    // The steps of Initialize, in order; schemes built on the engine call
    // the ones they keep.
    void PartitionSettingsRead();  // the Start, End and Length settings, End check
    void LayoutCheck();            // refuses a layout the engine cannot place
    // Settings a scheme reads after the partitions and before any flag is
    // set (nothing in the engine).
    virtual void PartitionExtrasRead() {}
    void BlocksFlag();     // host flags of gaps and tails
    void PageSizeCheck();  // "Page Size is not supported"
    void MarkListBuild();  // the special bad-block-mark list

    // The number of leading partitions in use (1, 2, ... up to the first one
    // not in use).
    uint32_t LeadingPartitionsUsed() const;

    // The blocks of partition j that carry its data, DataStart(j) to
    // DataEnd(j) - 1: Start to Start + Length - 1 here. The flag step keeps
    // them programmable and the layout check keeps them on the device; a
    // scheme that puts a partition's data elsewhere in it says where.
    virtual uint32_t DataStart(uint32_t j) const { return m_dwPartStart[j]; }
    virtual uint32_t DataEnd(uint32_t j) const { return m_dwPartStart[j] + m_dwPartLength[j]; }

    const QmpVariant& m_variant;

public:
    // Blocks flagged by the gap run of each partition's flag step.
    std::vector<uint32_t> m_dwPartGap;

private:
    void FlagRun(uint32_t from_high, uint32_t count);  // from_high down, count blocks
};

template <class T>
BadBlockMgr* BBMgr_QualcommMPF::ConstructAs(BB_SCHEME_PARAMS* p, const QmpVariant& variant) {
    // A constructor that raises gives the block back (BadBlockMgr's placement delete).
    return new (ALIGNED_BUF_PSHEAP)
        T(p->dev_blocks, p->img_blocks, p->pages_per_blk, p->blk_bad_max, p->page_size,
          p->spare_size, p->flashapi_p, p->data_width, p->die_avail_start, p->die_data_start,
          p->die_avail_end, p->die_data_end, p->dev_avail_size, 0, variant);
}
