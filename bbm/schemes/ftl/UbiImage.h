// The UBI image-header engine: images that describe their own partitions.
//
// Logical block 0 of the image is a header block (UBI_IMG_HEADER). It is
// never programmed; it lists up to 15 partitions (UBI_PART_ENTRY), flags the
// UBI ones (IsUBIFS) and may carry one erase-counter header page per entry.
// All numbers of the header are 32-bit little-endian:
//      4   4   number of entries, 1 to 15
//  0x200 240   15 entries of 16 bytes: LStart, LSize, PStart, PSize
//  0x2F0  15   IsUBIFS, one byte per entry (1 = UBI partition)
//  the erase-counter header template of entry i: one page with its spare
//  area at a scheme's stride x (i + 1)
// On a 16-bit bus the two bytes of every 16-bit word of the 240 entry bytes
// are exchanged before the numbers are read.
//
// Entry i holds LSize image blocks from logical block LStart + 1 on; they go
// to the socket's good blocks from PStart on. A UBI partition also owns its
// PSize - LSize blank blocks: logical blocks after the image data of all
// entries (one range per UBI entry, in entry order) that go to the good
// blocks of the partition after its data; a blank block whose good block
// lies beyond the partition is not programmed on that socket. Blank blocks,
// and (where the scheme says so) image blocks of a UBI entry whose page 0
// is erased in the image, receive the entry's erase-counter header page on
// page 0 and nothing else.
//
// The header is outside input: a count, entry or range that the device, the
// image or the tables cannot hold is refused with error 553 before a block
// flag is changed or a device touched.
#pragma once
#include <cstdint>

#include "bbm/schemes/plain/BBMgr_Qualcomm.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

namespace ubi {

constexpr uint32_t kMaxEntries = 15;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;
// Image offsets of the header fields.
constexpr uint32_t kCountOffset = 4;
constexpr uint32_t kEntriesOffset = 0x200;
constexpr uint32_t kFlagsOffset = 0x2F0;
// The fixed page of this system's device: 2048 + 64 bytes, 64 pages a block.
constexpr uint32_t kFixedPageBytes = 2112;
constexpr uint32_t kFixedBlockBytes = 64 * kFixedPageBytes;
// The erase-counter header: 64 bytes, the CRC over the first 60.
constexpr uint32_t kEcHeaderBytes = 64;
// Where an image block's own erase-counter header keeps its image sequence.
constexpr uint32_t kImgSeqOffset = 24;

struct UBI_PART_ENTRY {
    uint32_t LStart;  // first data block, counted from the block after the header
    uint32_t LSize;   // data blocks; 0 = not in use
    uint32_t PStart;  // first physical block
    uint32_t PSize;   // physical blocks, at least LSize
};

struct BlankRange {
    uint32_t start;  // logical blocks [start, end) stand for the blank blocks
    uint32_t end;
};

// The standard (big-endian) UBI_EC_HEADER in 64 bytes: magic "UBI#",
// version 1, erase counter 0, VID header offset 2048, data offset 4096, the
// four image-sequence bytes as given, the CRC-32 of the UBI form over bytes
// 0..59 high byte first.
void EcHeaderCompose(uint8_t* out, const uint8_t imgSeq[4]);

}  // namespace ubi

class BBMgr_UbiImage : public BBMgr_Qualcomm {
public:
    // What the schemes of the engine differ in.
    struct Config {
        const char* className;  // in the debug texts ("<name>::Initialize\n")
        const char* file;       // error source file
        const char* dtorText;   // the destructor's debug line
        // Template stride in the header block: 0 = one device page with its
        // spare area, else that many bytes.
        uint32_t templateStride;
        // Image blocks of a UBI entry whose page 0 is erased get the header.
        bool erasedBlocksTakeHeader;
        // A blank range past the image is cut at the image's end, and
        // logical block 0 then gives the device's last block its header.
        bool blankCut;
        // Header blocks [0, n) are deselected (the boot-block layout
        // deselects one more, and reselects block 0 itself).
        uint32_t deselectedHeaderBlocks;
        // Blocks after the blank ranges are deselected.
        bool tailDeselect;
    };

    BBMgr_UbiImage(BBM_SCHEME_CTOR_PARAMS, const Config& config);
    ~BBMgr_UbiImage() override;

    using BBMgr_Skip::BlockNumTranslate;
    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    // Non-virtual helpers of the layout.
    void MapBlocks();
    static uint32_t SwapEndian(uint32_t v);
    static void SwapEndianBuff(uint8_t* buf, uint32_t len);

    // ---- Members, in declaration order --------------------------------------
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];  // m_img_blocks entries each (host memory)
    uint8_t* m_pECPage[ubi::kMaxEntries];    // erase-counter header pages (host memory)
    uint8_t* m_pBlankPage;                   // one erased page (host memory)
    ubi::UBI_PART_ENTRY m_stPartEntry[ubi::kMaxEntries];
    ubi::BlankRange m_Blank_info[ubi::kMaxEntries];
    uint32_t m_num_partitions;
    uint32_t m_tot_img_blks;       // 1 + data + blank blocks of UBI entries
    uint32_t m_tot_real_img_blks;  // 1 + data blocks
    uint8_t IsUBIFS[ubi::kMaxEntries];
    int32_t blankdatacheck;  // 1: currentblocknum was found erased at page 0
    uint32_t currentblocknum;
    uint32_t m_dwHeaderBlocks;  // 1
    uint8_t m_bBlankCut;        // a blank range was cut at the image's end

protected:
    // Bytes of one page with its spare area.
    uint32_t PageBytes() const { return m_page_sz_bytes; }
    // A buffer of the scheme's page size from the host (error 553 when
    // none is left), filled with 0xFF.
    uint8_t* PageTake(uint32_t bytes);
    // Exactly len image bytes from offset. The header block itself: error
    // 552 when the image ends before. An offset the header gave
    // (headerControlled): error 553 when it lies past the image.
    void ImageRead(uint64_t offset, uint8_t* buf, uint32_t len, bool headerControlled = false);
    [[noreturn]] void Error553(uint16_t line, const char* text) const;
    // The entry i is a UBI entry with data.
    bool UbiWithData(uint32_t i) const { return IsUBIFS[i] == 1 && m_stPartEntry[i].LSize != 0; }

    // ---- Hooks --------------------------------------------------------------
    // Checks before the header is read (geometry).
    virtual void GeometryCheck() {}
    // Checks of a scheme's own on the header's entries (before anything
    // is selected).
    virtual void HeaderChecked() {}
    // The erase-counter header pages: by default the templates of the
    // header block, for each UBI entry.
    virtual void EcPagesBuild();
    // After the UBI entries' blocks were selected.
    virtual void SelectionDone() {}
    // Per socket, before and after the data and blank placement.
    virtual void MapBefore(uint32_t s) {}
    virtual void MapAfter(uint32_t s);
    // The debug line of BlockNumTranslate for this logical block.
    virtual bool TranslateTraced(uint32_t logical) const;

    const Config m_cfg;

private:
    void HeaderRead();
    // Every entry in use against the image, the device and the others.
    void HeaderCheck();
    // The blank ranges, the blank cut and their checks (nothing selected).
    void BlankRangesCompute();
    void BlocksSelect();
    void FlagRange(uint32_t from, uint32_t to, uint8_t value);
    // The logical block's entry header page when the block is a UBI data
    // block (the erased rule) or a blank block; see PageDataGet.
    bool PageIsErased(const uint8_t* page) const;
    void PerSocketHeader(uint32_t blk, uint32_t entry, DATA_MODE_E& mode,
                         uint8_t* data[MAX_SOCKET_NUM]);
};

// "H4XX UBIFS Style" (260): the templates at a fixed stride of 2112 bytes;
// erased UBI image blocks and blank blocks take them.
class BBMgr_H4XX_UBIFS : public BBMgr_UbiImage {
public:
    explicit BBMgr_H4XX_UBIFS(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};

// "UBIFS Multiple Partition Style" (282): templates at the device's page
// stride, headers in blank blocks only, the last blank range cut at the
// image's end.
class BBMgr_UBIFSMPF : public BBMgr_UbiImage {
public:
    explicit BBMgr_UBIFSMPF(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
};

// "HUMAX UBI Style" (250): header pages built here, every 32-bit word
// stored least significant byte first, a 4-bit BCH code per sector in the
// spare area.
class BBMgr_HUMAXUBI : public BBMgr_UbiImage {
public:
    explicit BBMgr_HUMAXUBI(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The 7 check bytes of each 512-byte sector at spare + 16 i + 9.
    void CalculateSpareData(const uint8_t* main, uint8_t* spare) const;
    // Reverses every group of four bytes below len.
    static void SwapBuff(uint8_t* buf, uint32_t len);

protected:
    void GeometryCheck() override;
    void EcPagesBuild() override;
};

// "HUMAX IP8855E Ubi Style" (253): standard header pages built here with an
// 8-bit BCH code in the spare area, and a boot-header page of each socket's
// own in physical block 0. Fixed 2112-byte pages of 64 pages a block.
class BBMgr_IP8855E_MICRON_UBI : public BBMgr_UbiImage {
public:
    explicit BBMgr_IP8855E_MICRON_UBI(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_IP8855E_MICRON_UBI() override;

    void PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM],
                     ImagePageInfo& info) override;
    // The 13 check bytes of each 512-byte sector at spare + 12 + 13 i.
    void CalculateSpareData(const uint8_t* main, uint8_t* spare) const;

    static constexpr uint32_t kBootHeaderBytes = 60;
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];  // each socket's boot page (host memory)
    uint8_t m_stBootHeader[MAX_SOCKET_NUM][kBootHeaderBytes];
    uint32_t m_dwBootBlock;  // 0

protected:
    void GeometryCheck() override;
    // A UBI partition whose data would land on the boot block is refused.
    void HeaderChecked() override;
    void EcPagesBuild() override;
    void SelectionDone() override;
    void MapBefore(uint32_t s) override;
    void MapAfter(uint32_t s) override;
    bool TranslateTraced(uint32_t logical) const override { return logical >= 1 && logical <= 29; }
};
