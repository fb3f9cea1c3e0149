// BBMgr_EMP_SDKR2A ("EMP File System for SDKR2A"): the image on the skip
// placement from block 0, every page the image's own. The file system keeps
// its MBBS block in device block 0 and its IFBS block in block 1, so a
// socket where either is bad fails. A fixed special bad-block-mark list makes
// the device algorithm look at spare positions 0, 1 and 5: a block counts as
// marked only when none of them holds its erased value.
#pragma once
#include <cstdint>

#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_EMP_SDKR2A : public BBMgr_SkipCore {
public:
    // Entries the mark list takes in host memory; the list ends at entry 6.
    static constexpr int kMarkEntries = 9;

    explicit BBMgr_EMP_SDKR2A(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_EMP_SDKR2A() override;

    // The framework's settings and lists, then the mark list (once: a second
    // Initialize keeps the first one's).
    void Initialize() override;
    // The image page, shared.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    // The standard checks; when they let the job go on, a failure report for
    // every socket whose block 0 or 1 is listed. 1 when a report asked to end.
    int BadBlocksReadNotify() override;
    bool HasSpecialBBmark() override { return true; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }

    // ---- Members, in declaration order ----------------------------------
    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;  // host memory, kMarkEntries entries
};
