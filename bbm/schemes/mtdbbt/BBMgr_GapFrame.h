// BBMgr_GapFrame: the gap-flagging partition frame of the table schemes
// that keep their partitions apart (SONY, NewSTO, L5000, ZIMG).
//
// The image lies in up to 16 partitions given by job settings ("QMP
// Partition 1 Start" ... or the "SMP" names), and bad blocks are skipped
// inside each partition. Each partition has a data region (Start to
// Start + Length - 1 unless the scheme puts it elsewhere); every block
// outside the data regions - below the first, between two, and from the
// last one to the device end - is flagged to the host as not to be
// programmed, so the gaps stay erased, and logical blocks outside every
// partition stay unmapped (0xFFFFFFFF). This is the sixteen-partition engine
// of the multi-partition family (BBMgr_QualcommMPF) configured by a
// QmpVariant: its layout check refuses, before any flag is set, the layouts
// whose gap counts would wrap (a partition in use after one that is not,
// overlaps, a Length above the partition, data past the device).
//
// What the frame adds for the table schemes: the scheme's own checks and
// buffers in the right place of Initialize (every refusal comes before the
// first flag), the top good blocks of a socket for its tables, a check that
// a table block does not also receive partition data, host buffers, the
// read-back state of the schemes that take the bad blocks from old tables
// and the mixed-gang check for them.
#pragma once
#include <cstdint>

#include "bbm/schemes/qmp/BBMgr_QualcommMPF.h"

// The variant of a gap-flagged scheme: 16 partitions with the names of
// prefix ("QMP" or "SMP"), gap flags with the tail of partition 16, the
// scheme's mark list and page-size check.
// What one gap-flagged scheme chooses, named at its row; the class name is
// also the file its errors name.
struct GapRow {
    const char* className;
    const char* namePrefix;  // "QMP" or "SMP"
    bool pageSizeCheck;
    QmpVariant::MarkList markList;
    QmpVariant::MarkUse markUse;
};
constexpr QmpVariant GapVariant(const GapRow& row) {
    return QmpVariant{
        .className = row.className,
        .fileName = row.className,
        .partitions = 16,
        .namePrefix = row.namePrefix,
        .flagRule = QmpVariant::FLAG_GAPS_AND_TAIL,
        .pageSizeCheck = row.pageSizeCheck,
        .markList = row.markList,
        .markUse = row.markUse,
        .limitLine = "Not enough blocks in partition %d on SKT %d \n",
        .fixedMarks = nullptr,
    };
}

class BBMgr_GapFrame : public BBMgr_QualcommMPF {
public:
    BBMgr_GapFrame(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant);
    ~BBMgr_GapFrame() override;

    // The base steps, the scheme's checks (SchemeSettingsRead), the mark
    // list, the scheme's buffers, then the gap flags, the scheme's table
    // flags (SchemeBlocksFlag, one update) and the maps.
    void Initialize() override;
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // The read-back of old tables (for the schemes that scan them).
    int BB_InitialHandleBBMark() override;
    // false without a recognised table; otherwise the sockets that had none
    // are failed ("Fresh and Reprogram devices are mixed %x") and the map
    // comes from the tables.
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override;

    // The highest block at or below `from` that socket entry s does not
    // list bad (may wrap below 0 when every block is bad: callers bound it).
    uint32_t GoodAtOrBelow(uint32_t s, uint32_t from) const;

protected:
    // ---- What a scheme configures ---------------------------------------------
    // Settings and checks of the scheme, after the partitions, before any
    // flag is set (nothing here).
    virtual void SchemeSettingsRead() {}
    // The scheme's buffers (nothing here).
    virtual void SchemeBuffersTake() {}
    // Flags the scheme sets after the gaps (nothing here).
    virtual void SchemeBlocksFlag() {}
    // ---- Shared routines ----------------------------------------------------------
    // A host block of `bytes` filled with `fill`; error 553 with text when
    // the host has none.
    uint8_t* HostBlockTake(uint32_t bytes, uint8_t fill, const char* text);
    void HostBlockGive(uint8_t*& block);
    // Fails socket entry s (bad-block check, address 0, data 1) when a data
    // block of a partition, other than the logical blocks the scheme answers
    // itself (tableLogicals), lands on the scheme's table block `physical`:
    // both would be programmed into one block. true when it failed.
    bool TableOverDataFail(uint32_t s, uint32_t physical, const uint32_t* tableLogicals,
                           uint32_t count);
    // The event log line, formatted.
    void Post(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The read-back buffers: one page per socket and the per-block socket
    // masks, once; error 553 text when the host has no memory.
    void ReadBackTake(const char* text);

public:
    // ---- Read-back state ------------------------------------------------------
    uint8_t* m_pBBTReadBuf[MAX_SOCKET_NUM];  // one page per socket (host block)
    uint8_t* m_pBadBlockInfo;                // per block the sockets whose old table has it bad
    int32_t m_iBBTFoundIndex;                // table page index of the last table found; -1 none
    uint32_t m_dwBBTFoundBlock[MAX_SOCKET_NUM];  // block of a socket's table; 0 none
};
