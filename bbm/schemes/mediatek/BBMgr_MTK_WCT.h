// BBMgr_MTK_WCT: "MTK WCT/SE2/CS5 Style" (178). MediaTek platforms with FOTA
// support whose code area is a variable number of partitions (numbered from
// 0) with attribute bits, in one of three layouts chosen by "Feature set"
// bits 0-1:
//   3: the plain code area (skip walk) with a partition list page;
//   2: FOTA: partition 1 carries the super-block header, the space page with
//      each partition's extent and the list page; partitions from the first
//      with a fixed extent ("Max Blks") on start where the one before ends;
//   1: FOTA with an ex-header in two given blocks, the FOTA pages in
//      partition 2 and five blocks left free before partition 3.
// The file-system area (FMD4) is the region engine's (MtkRegions.h) with a
// physical start of its own; its list and region header pattern come from
// the image at "Map Table Offset". Composed pages take the version-1 (WCT)
// or the Ver2 spare layout ("ECC Version" 2). On a 16-bit device the image
// holds each bus word high byte first while the target reads it low byte
// first: the image's values are read, and the composed pages' fields and
// spare bytes written, in the target's view (the bytes of every pair
// swapped).
#pragma once
#include "bbm/schemes/mediatek/MtkPartitionFrame.h"

class BBMgr_MTK_WCT : public BBMgr_MtkPartitionFrame {
public:
    static constexpr uint32_t FMD5 = 0x500;
    static constexpr uint32_t EX_HEADER_BYTES = 128;

    // The scheme's revisions: the first one and V306 (BBMgr_MTK_WCT_V306).
    enum class Revision : uint8_t { First, V306 };

    explicit BBMgr_MTK_WCT(BBM_SCHEME_CTOR_PARAMS);
    BBMgr_MTK_WCT(BBM_SCHEME_CTOR_PARAMS, Revision revision);
    ~BBMgr_MTK_WCT() override;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    int BadBlocksReadNotify() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    using BBMgr_Skip::BlockNumTranslate;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

    // The code area and the file-system regions of every socket.
    int FMD4MapBlocks();
    // The code blocks and file-system groups of every socket by the
    // physical block lists the image carries.
    int FMD5MapBlocks();
    // The file-system groups' block flags and their table blocks.
    void MakeFSData();
    // FMD5MapBlocks for one socket: its code blocks (false: failed) and its
    // file-system groups.
    bool Fmd5CodeMap(uint32_t s);
    void Fmd5GroupsMap(uint32_t s);

    uint32_t Layout() const { return m_Feature & 3u; }
    bool UImageLast() const;
    // V306, ex-header layout: the last code partition is a B-image.
    bool BImage() const;
    // Writes the socket's fields into one 128-byte ex-header.
    void MakeExHeaderPage(uint8_t* header, uint32_t s) const;

    uint32_t m_dwPartitionAttribute[PARTITIONS];
    uint32_t m_dwECCVersion;
    uint32_t m_dwFMDVersion;
    uint32_t m_Feature;
    uint32_t m_num_partitions;  // "Max Partitions"
    uint32_t m_num_fs_partitions;
    uint32_t m_dwMapTableOffset;
    uint8_t* m_pattern_data;  // the image page that ends at "Map Table Offset"
    uint8_t* m_pExHeader[MAX_SOCKET_NUM];
    uint32_t m_FS_Start_P;
    uint32_t m_dwFSPhysBlocks;
    uint32_t m_dwFirstBlock;
    uint16_t m_ex_header0;
    uint16_t m_ex_header1;
    uint32_t m_ex_addr;
    uint32_t m_dwUImagePartition;  // V306: a U-image before a B-image, or 0xFFFFFFFF

    // One file-system group of an FMD5 image (its 48-byte header).
    struct Group {
        uint32_t table;       // logical block of the table block
        uint32_t lead;        // H0: blocks before the table block
        uint32_t groupBytes;  // H1
        uint32_t entries;     // H2: entries of the physical list
        uint32_t data;        // H3: data blocks
        uint32_t reserved;    // H5: first reserved entry
        uint32_t tableBytes;  // H7: mapping table bytes
        uint32_t firstEntry;  // its list's place in m_groupEntries
        bool firstDisk;
    };
    // A replacement record: 10 bytes as the mapping table pages read them.
    static constexpr uint32_t RECORD_BYTES = 10;

    uint32_t* m_dwListIndex[MAX_SOCKET_NUM];  // FMD5: code list position per logical block
    uint8_t* m_RemapRecord[MAX_SOCKET_NUM];   // FMD5: m_blk_bad_max records
    uint32_t m_recordCount[MAX_SOCKET_NUM];
    uint32_t* m_logical_remap_blk;     // FMD5: (log_blk_num, mapping_table_size) per group
    std::vector<uint32_t> m_codeList;  // FMD5: the image's code list
    std::vector<Group> m_groups;
    std::vector<uint32_t> m_groupEntries;  // every group's physical list, host order

protected:
    const bool m_v306;

    // The value a page writes for logical block x of socket s.
    uint32_t V(uint32_t s, uint64_t x) const {
        if (m_dwFMDVersion != FMD5) return Phys(s, x);
        return x < m_dev_blocks && m_dwListIndex[s] != nullptr ? m_dwListIndex[s][x] : NOT_USED;
    }
    // Initialize, step by step.
    uint32_t SettingGet(const char* name);  // 0 when absent
    void LayoutSettingsRead();
    void AreaSettingsRead();
    void PartitionSettingsRead();
    void LayoutCheck();
    void BuffersMake();
    void Fmd4ImageRead();
    void ExHeaderBuffersMake();
    void BlockFlagsSet();
    // Refuses a fixed extent that the next partition would overlap.
    void ExtentsCheck();
    // Refuses code partitions out of order or past the file-system start.
    void CodePartitionsCheck();
    bool ImageBlockHasData(uint64_t block);
    // Posts "<what>: image blocks from <from> on are not written" when the
    // image holds data past `from` (blocks skipLo .. skipHi - 1 aside).
    void ImageTailNote(uint64_t from, uint64_t skipLo, uint64_t skipHi, const char* what);
    // Reads and checks the FMD5 code list and file-system groups.
    void Fmd5ImageRead();
    // Image bytes as the target reads them (16-bit devices: swapped in
    // pairs); ImageBytes as the image holds them. A read the image cannot
    // give is refused with `what`.
    void ImageRead(uint64_t at, uint8_t* into, uint32_t bytes, const char* what);
    void ImageBytes(uint64_t at, uint8_t* into, uint32_t bytes, const char* what);
    // Swaps the two bytes of every 16-bit pair of the buffer (an odd last
    // byte stays).
    static void SwapBuff(uint8_t* buffer, uint32_t length);
    bool IsBad(uint32_t s, uint32_t block) const;
    void MappingTablePageFields(uint32_t s, uint8_t* page, uint32_t g, uint32_t pageIndex);
    void Spare(uint8_t* page, bool fsPage, uint32_t value);
    void Refuse(const char* what);

    // The pages the scheme composes.
    enum class PageKind {
        Image,  // the image page unchanged
        Boot,
        List,
        ExHeader,
        FotaHeader,
        Space,
        Table,         // index = the partition, first = its first entry on the page
        MappingTable,  // index = the group
        RegionHeader,  // index = the region
    };
    struct PagePick {
        PageKind kind = PageKind::Image;
        uint32_t index = 0;
        int64_t first = 0;
    };
    PagePick PageKindOf(uint32_t block, uint32_t page) const;
    PagePick CodePageKindOf(uint32_t block, uint32_t page) const;
    uint32_t PageFields(uint32_t s, uint8_t* page, const PagePick& pick, uint32_t pageIndex);
    uint32_t ExHeaderFirstBytes() const;
    void ExHeaderPageFields(uint32_t s, uint8_t* page, uint32_t pageIndex);

    void WctBootPageFields(uint32_t s, uint8_t* page);
    void WctListPageFields(uint32_t s, uint8_t* page);
    void SpacePageFields(uint32_t s, uint8_t* page);
    // Block-table page of partition k: the first entry number, or -1 for the
    // image page.
    int64_t TableFirstEntry(uint32_t k, uint32_t page) const;
    void WctTablePageFields(uint32_t s, uint8_t* page, uint32_t k, uint64_t first);
    // The socket's ex-header from the image, patched.
    void ExHeaderBuild(uint32_t s);
    void ExHeaderRead(uint8_t* into);
    void CodeAreaMapWct(uint32_t s);
    // The code partitions' blocks and the file-system area's mapped blocks
    // (the blocks between partitions are not written).
    bool Programmed(uint32_t logical) const override;

    uint32_t m_lastCodePhys[MAX_SOCKET_NUM];  // the last code block placed
};
