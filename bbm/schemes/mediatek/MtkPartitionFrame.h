// BBMgr_MtkPartitionFrame: the partition and file-system region mapping of
// the MediaTek File Trans and FDM 4.5 schemes, and the pages both compose.
//
// The device has a code area of up to 16 partitions ("MTK Partition 1
// Start" ... "MTK Partition 16 Size", "CodeFlag" and a fourth flag per
// partition), which the boot loader reads with bad blocks simply skipped,
// and one file-system partition (the first with CodeFlag 0) of 256-block
// regions placed by the region engine (MtkRegions.h) from the block list the
// image carries after the region pattern blocks.
//
// Logical block i of the code area is the i-th good block of the device.
// The file-system partition's image holds its data blocks, one block per
// region for the region's pattern block and one block with the list.
//
// The frame composes the pages the target reads its layout from: the boot
// page, the partition list page, the block tables of table partitions and
// the region header pages, each per socket in its own buffer, with the
// spare layout the scheme chooses (SpareApply). Schemes configure the
// frame: their class and file names, the fourth setting, the source lines
// of their errors, and what they add (settings, code-area mapping, pages).
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/schemes/mediatek/MtkRegions.h"
#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_MtkPartitionFrame : public BBMgr_Qualcomm, protected mtk::RegionObserver {
public:
    static constexpr uint32_t PARTITIONS = 16;
    static constexpr uint32_t NOT_USED = 0xFFFFFFFFu;

    // What a scheme sets of the frame.
    struct Config {
        const char* className;           // "<class>: ctor\n", "<class>: dtor\n"
        const char* fileName;            // source file of the errors
        const char* const* fourthNames;  // the fourth setting's 16 names
        uint16_t settingLines[5];        // Start, Size, CodeFlag, fourth, "Max blocks"
        uint16_t rangeLine;              // "Partition Address exceeds device size."
        bool maxBlocks;                  // reads "Max blocks"; the file-system data count
        bool mappingDebug;               // the mapping's debug lines
        bool silent = false;             // no debug output at all (not even ctor and dtor)
    };

    BBMgr_MtkPartitionFrame(BBM_SCHEME_CTOR_PARAMS, const Config& config);
    ~BBMgr_MtkPartitionFrame() override;

    void Initialize() override;
    // The map entry; an unmapped block gives the device's last block.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    using BBMgr_Skip::BlockNumTranslate;
    // m_dev_blocks - m_blk_bad_max.
    uint32_t NumBlocksProgGet() override;
    // The framework's checks, the two bad-count checks, then MapBlocks.
    int BadBlocksReadNotify() override;
    // The maps and region counts of all four sockets; nonzero when a socket
    // that could not take the layout was failed and the host asked to end.
    int MapBlocks();

    // Reverses the byte order (the image and the device tables are
    // little-endian).
    static uint32_t SwapEndian(uint32_t v);
    static uint16_t SwapEndian(uint16_t v);

    // The socket's physical block of a logical block (0xFFFFFFFF when it has
    // none or lies past the device).
    uint32_t Phys(uint32_t s, uint64_t logical) const;

protected:
    // ---- What a scheme adds ------------------------------------------------
    // Settings after the partitions (before anything is set on the host).
    virtual void SchemeSettingsRead() {}
    // The code area of socket s: logical i < m_FS_Start = skip walk of i.
    virtual void CodeAreaMap(uint32_t s);
    // The spare layout of a composed page.
    virtual void SpareApply(uint8_t* page, bool fsPage, uint32_t value);

    // ---- Pages ---------------------------------------------------------------
    // Socket s's buffer holding the image page (0xFF first, then the page).
    uint8_t* PageStart(uint32_t s, const uint8_t* image);
    // Entry j (0 to 13) of a FOTA partition page, 12 bytes: entries 0 to 9
    // from byte 8, the others from byte 144.
    static uint8_t* FotaEntryAt(uint8_t* page, uint32_t j);
    // A FOTA partition entry: the partition's first and last blocks, then
    // the last block its maximum allows (its last block when the maximum is
    // 0).
    static void FotaEntryPut(uint8_t* entry, uint32_t first, uint32_t last, uint32_t maxBlocks);
    // The boot page fields (block 0, page 0).
    void BootPageFields(uint32_t s, uint8_t* page);
    // The partition list of entries for partitions first+1 .. first+10 at
    // 16-byte steps, the count at 160 (countBytes 2 or 4).
    void ListPageFields(uint32_t s, uint8_t* page, uint32_t first, uint32_t count,
                        uint32_t countBytes);
    // The partition list's tag of a partition's fourth flag, or null (the
    // image's bytes stay).
    virtual const char* ListTag(uint32_t flag) const;
    // The code partition whose block table is on page `page` of block, or -1
    // (no table there, or a page past the table).
    int TablePartitionOf(uint32_t block, uint32_t page) const;
    void TablePageFields(uint32_t s, uint8_t* page, uint32_t partition, uint32_t pageIndex);
    // The region of a region header page's block, or -1.
    int RegionOfHeader(uint32_t block) const;
    // The region header value: the region's bad blocks + 12.
    uint32_t RegionHeaderValue(uint32_t s, uint32_t region) const;
    void RegionHeaderFields(uint8_t* page, uint32_t value);
    // Hands the socket buffers out (mode per socket).
    void PagesOut(DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM]);

    // ---- Mapping helpers -------------------------------------------------------
    mtk::BadList Bad(uint32_t s) const { return {m_bad_blk_list[s], m_bad_blk_cnt[s]}; }
    // Stores a placement; one past the device fails the socket after the mapping.
    void Place(uint32_t s, uint64_t logical, uint64_t physical);
    // A socket that cannot take the layout: text to the event log, socket
    // failed alone (the mapping ends when the host answers "end").
    void SocketFail(uint32_t s, const char* text);
    // True when the job writes logical block `logical` (image data or a
    // composed page): the code area up to the end of its last partition and
    // the file-system area's mapped blocks.
    virtual bool Programmed(uint32_t logical) const;
    // Two written logical blocks that landed on one physical block of socket
    // s (bad blocks pushed one area into the next) fail the socket with both
    // blocks named; false: failed.
    bool OverlapCheck(uint32_t s);
    // The socket's bad-block count against m_blk_bad_max; false: failed.
    bool BadCountCheck(uint32_t s);
    // The bad blocks of the regions from physStart against the blocks they
    // can spare; false: failed.
    bool FsAreaBadCheck(uint32_t s, uint32_t physStart);
    // The socket's file-system regions (m_fsList) by the region engine; a
    // socket that cannot take them is failed.
    // false: failed.
    bool FsAreaPlace(uint32_t s, const mtk::RegionArea& area);
    [[noreturn]] void Error553(uint16_t line, const char* text) const;

    // RegionObserver: the mapping's debug lines.
    void RegionCounted(uint32_t socket, uint32_t region, uint32_t bad) override;
    void PatternPlaced(uint32_t region, uint32_t logical, uint32_t physical) override;

    Config m_config;
    int m_mapResult;                        // the mapping's answer so far
    uint64_t m_pastDevice[MAX_SOCKET_NUM];  // a logical block placed past the device + 1, or 0
    bool m_socketFailed[MAX_SOCKET_NUM];    // failed since the bad blocks were read
    std::vector<uint32_t> m_fsList;         // the file-system block list, host order
    std::vector<uint64_t> m_usable;         // region work array

public:
    // ---- Members -----------------------------------------------------------------
    uint32_t m_dwPartitionStartBlock[PARTITIONS];
    uint32_t m_dwPartitionSize[PARTITIONS];
    uint32_t m_dwPartitionCodeFlag[PARTITIONS];
    uint32_t m_dwPartitionMFlag[PARTITIONS];      // the fourth setting (MFlag or MRFlag)
    uint32_t m_dwPartitionMaxblocks[PARTITIONS];  // "Max blocks" (when the scheme reads it)
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];       // host memory, m_dev_blocks entries
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];          // one page with spare
    uint32_t m_Codepart_num;                      // partitions before the file-system one
    uint32_t m_FS_Start;
    uint32_t m_region_num;
    uint32_t m_logical_blk_num;
    uint32_t* m_BadBlksInRegion[MAX_SOCKET_NUM];
    bool m_bHasFSPartition;
};

// The 16 names of a partition setting, "MTK Partition 1 <what>" to
// "MTK Partition 16 <what>" (class-wide tables: nothing per object).
#define MTK_PARTITION_NAMES(what)                                                         \
    {                                                                                     \
        "MTK Partition 1 " what, "MTK Partition 2 " what, "MTK Partition 3 " what,        \
            "MTK Partition 4 " what, "MTK Partition 5 " what, "MTK Partition 6 " what,    \
            "MTK Partition 7 " what, "MTK Partition 8 " what, "MTK Partition 9 " what,    \
            "MTK Partition 10 " what, "MTK Partition 11 " what, "MTK Partition 12 " what, \
            "MTK Partition 13 " what, "MTK Partition 14 " what, "MTK Partition 15 " what, \
            "MTK Partition 16 " what                                                      \
    }
