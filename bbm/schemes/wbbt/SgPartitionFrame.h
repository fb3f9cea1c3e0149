// BBMgr_SgPartitionFrame: the SG partition frame.
//
// Up to 16 partitions ("QMP Partition 1 Start" .. "QMP Partition 16
// Attribute", every one required), bad blocks skipped inside each partition
// by the multi-partition walk, and, in the schemes that keep it, logical
// blocks m_dev_blocks - 1 and m_dev_blocks - 2 placed on the highest and the
// next lower good block of each socket. Those two blocks carry the SG table
// (SgBbtTable) on their first pages in the schemes that write it.
//
// The schemes of the family are the frame configured:
//   - the first form clears every program flag and sets those of the
//     partitions' data, reads "Hardware ECC" and protects its tables with
//     the table Hamming code unless that setting is nonzero;
//   - the second form (V2) clears only the flags of the gaps between the
//     partitions' data, protects its tables with BCH-18, checks that the
//     bitmap fits one main area, and can read an earlier table back from
//     the last two blocks of the device, so that blocks it records stay bad;
//   - variants serve the table on two or four pages, write none, keep or
//     drop the top-block placement and the work space.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/schemes/mtdbbt/FactoryMarkScan.h"
#include "bbm/schemes/qmp/BBMgr_MPFBase.h"
#include "bbm/schemes/wbbt/SgBbtTable.h"

// The partitions of the family's schemes unless a scheme names more.
constexpr uint32_t kSgFramePartitions = 16;

struct SgFrameConfig {
    const char* className;  // "<class>: dtor\n" and the errors' source file
    bool v2;                // the second form (see above)
    bool hardwareEcc;       // "Hardware ECC" is read (first form)
    uint32_t tablePages;    // pages of each table block served from the work space: 0, 2 or 4
    bool tableOps;          // the table read-back operations exist
    bool readBack;          // ... and the style asks for them (BBMARK_TABLE)
    bool topBlocks;         // logical N - 1 and N - 2 go to the top good blocks
    bool flagTopBlocks;     // ... and are always programmed
    bool workSpace;         // the work space is taken and its size checked
    bool geometryCheck;     // only 2048-word pages, mark offset 48
    uint32_t partitions = kSgFramePartitions;  // "QMP Partition 1" .. "QMP Partition <n>"
};

class BBMgr_SgPartitionFrame : public BBMgr_MPFBase, public SgBbtTable {
public:
    // The partitions of most of the family's schemes (SgFrameConfig::partitions).
    static constexpr uint32_t PARTITIONS = kSgFramePartitions;

    BBMgr_SgPartitionFrame(BBM_SCHEME_CTOR_PARAMS, const SgFrameConfig& config);
    // Gives the read-back map back (the base gives back the maps).
    ~BBMgr_SgPartitionFrame() override;

    void Initialize() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;

    int BB_QueryStyle() override;
    int BB_InitialHandleBBMark() override;
    // Pages 0 and 1 of blocks m_dev_blocks - 1 and m_dev_blocks - 2.
    int BB_TableQueryPage(int pageIndex, int& block, int& page) override;
    int BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) override;
    int BB_TableGetNumPages() override;
    bool BB_GetBadBlockInfo(uint8_t* badBlockInfo) override;
    // The blocks whose table pages the read-back recognised (signature and
    // the page code's own byte at the mark position).
    uint8_t BB_OwnPagesMask(uint32_t block) override { return m_ownPages.Mask(block); }

    const SgFrameConfig& Config() const { return m_config; }

protected:
    void PartitionSettingsReadMore(uint32_t j) override;
    // Whether the byte at spare offset markAt of a protected table page read
    // back (one value per byte) is the page code's own byte there.
    bool TableCodeAtMark(const uint16_t* values, uint32_t markAt);
    // Whether a page read back is a whole protected page (every parity byte
    // is its data's).
    bool ProtectedPageWhole(const uint16_t* values);

    // Per block, the sockets whose table pages the last read-back recognised.
    markscan::OwnPages m_ownPages;

private:
    void Post(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void FirstFormChecksAndFlags();
    void GapFlags();
    void V2MapsAllocate();
    void TopBlocksPlace();
    void TableReachCheck();
    // The factory marks read after the table pages (second form with a
    // table read back).
    bool MarkScanWanted() const;
    int MarkPageAnalyze(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]);
    bool ProtectedPageRebuild(const uint16_t* values, std::vector<uint8_t>& read,
                              std::vector<uint8_t>& page);

    const SgFrameConfig m_config;

public:
    // ---- Members of the family -------------------------------------------------
    char m_szMsgBuf[100];
    char m_szBBInfoMsgBuf[100];
    uint32_t m_dwHardwareECC;
    std::vector<uint32_t> m_dwPartAttribute;  // per partition: read, without effect
    std::vector<uint32_t> m_dwPartGap;        // per partition: flags cleared on its account
    uint8_t m_bMainBBTFound[MAX_SOCKET_NUM];
    uint8_t m_bMirrorBBTFound[MAX_SOCKET_NUM];
    uint8_t* m_pBBInfo;                          // per block: bit s = bad in socket s's old table
    int32_t m_iBBTPageIndex;                     // page index of the last bitmap decoded; -1 none
    uint32_t m_dwBBTFoundBlock[MAX_SOCKET_NUM];  // block of the decoded bitmap; 0 none
    bool m_bMarkScanTableBlock[MAX_SOCKET_NUM] = {};  // the mark scan's block carries a table
};
