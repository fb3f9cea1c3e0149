// BBMgr_MTK_WCT_V310: "MTK WCT/SE2/CS5 Style V310" (232). The layout comes
// from the IM file (the data image) alone: its header points at a boot-image
// table, an image table (code images, then file-system images) and a table of
// physical blocks by position index. Per socket every image is placed around
// that socket's bad blocks, the few pages that name physical positions are
// rewritten, and every page is handed out in 528-byte sectors (512 main bytes
// and 16 spare bytes) with the sector BCH code on the rewritten ones. Logical
// block 0 becomes the re-mark block on each socket's last good block; the
// device's bad-block scan reads its indicator back.
//
// Everything read from the IM file is checked before anything is written:
// table sizes and counts against the image, image ranges against the device,
// position indexes against the block table, region chains and block tables
// against their images.
#include <cstdio>
#include <cstring>

#include "bbm/schemes/mediatek/BBMgr_MTK_WCT_V310.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "lm/LM_Phapi.h"

using namespace mtk::v310;

// Registers the scheme, then loads and validates the layout that page composition later works
// from. Initialize clears the program flags, reads the header, the image tables and the control
// information, and range-checks the images before InitCodeData and InitFSData read inside them.
// Those two settle image 0's size and record the file-system regions, and the per-socket arrays
// are then sized from the counts found. ReadWords turns image bytes into host words through
// GetImageData and Get32; Put16 and Put32 go the other way when pages are patched. The buffers
// stay in members until the destructor, which needs the region counts to walk the nested ones.
BB_SCHEME_REGISTER("MTK WCT/SE2/CS5 Style V310", "BBMgr_MTK_WCT_V310", 232,
                   BBMgr_MTK_WCT_V310::Construct);

BBMgr_MTK_WCT_V310::~BBMgr_MTK_WCT_V310() {
    for (auto*& p : m_biMismatch) Free(p);
    Free(m_factoryMarked);
    Free(m_written);
    Free(m_markedPages);
    if (m_remarkOwned) Free(m_remarkPattern);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        Free(m_dwBlockMap[s]);
        Free(m_dwBlockIdx[s]);
        Free(m_blockUsed[s]);
        Free(m_pPageBuf[s]);
        Free(m_bootRange[s]);
        Free(m_codeRange[s]);
        Free(m_fsRegionBytes[s]);
        // The null tests let this run on an object whose Initialize stopped part way: Take
        // zero-fills the pointer arrays, so a level that was never filled in reads as null and is
        // skipped.
        if (m_fsRegionData[s] != nullptr) {
            for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
                if (m_fsRegionData[s][f] == nullptr) continue;
                for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r) Free(m_fsRegionData[s][f][r]);
                Free(m_fsRegionData[s][f]);
            }
            Free(m_fsRegionData[s]);
        }
    }
    if (m_fsRegionTbl != nullptr) {
        for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
            if (m_fsRegionTbl[f] == nullptr) continue;
            for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r) Free(m_fsRegionTbl[f][r]);
            Free(m_fsRegionTbl[f]);
        }
        Free(m_fsRegionTbl);
    }
    if (m_fsRegionHdr != nullptr) {
        for (uint32_t f = 0; f < m_fsImageCnt; ++f) Free(m_fsRegionHdr[f]);
        Free(m_fsRegionHdr);
    }
    // Must come after the loops above, which take their inner bounds from m_fsRegionCnt. mFSImage
    // is not freed at all, because it points into mImage.
    Free(m_fsRegionCnt);
    Free(m_pWorkPage);
    Free(m_pSharedPage);
    Free(mBootImage);
    Free(mImage);
    Free(m_phyBlkIdx);
}

// ---- the IM file -----------------------------------------------------------

// Returns the image offset after the last byte read (a main-area read
// steps over every page's spare bytes).
uint64_t BBMgr_MTK_WCT_V310::GetImageData(uint64_t offset, uint8_t* buffer, uint32_t length,
                                          bool mainArea) {
    // Only the start offset is held against the device size here; the end of the read is caught in
    // the loop when ImageBufGet delivers fewer bytes than asked.
    if (offset >= uint64_t(m_dev_blocks) * m_pages_per_blk * m_page_sz_bytes || buffer == nullptr ||
        length == 0) {
        dbgprintf("offset %d pbuf 0x%X size %d\n", int(offset), 0u, int(length));
        ErrorRaise(host_error::kSetting, 2103, kFile, "Invalid parameter for GetImageData.\n");
    }
    // With 2112-byte pages of 2048 main bytes, a main-area read of 16 bytes at offset 2040 takes 8
    // bytes, lands on 2048, steps over 64 spare bytes and takes 8 more at 2112, returning 2120. A
    // read that ends exactly at 2048 returns 2048, and the next main-area call does the stepping.
    uint32_t remaining = length;
    while (remaining > 0) {
        uint32_t n = remaining;
        if (mainArea) {
            const uint32_t inPage = uint32_t(offset % m_page_sz_bytes);
            if (inPage >= m_mainarea_sz_bytes) {
                offset += m_page_sz_bytes - inPage;
                continue;
            }
            if (n > m_mainarea_sz_bytes - inPage) n = m_mainarea_sz_bytes - inPage;
        }
        // ImageBufGet receives the address of this pointer, so a local copy keeps buffer itself
        // under the loop's control.
        uint8_t* dst = buffer;
        if (offset + n > 0xFFFFFFFFu ||
            m_flashprogapi_p->ImageBufGet(uint32_t(offset), &dst, n) < n)
            ErrorRaise(host_error::kSetting, mainArea ? 2122 : 2135, kFile, "Size unmatch.\n");
        buffer += n;
        remaining -= n;
        offset += n;
    }
    return offset;
}

// On 16-bit devices the bytes of a word are swapped in the image but the low half still comes
// first: bytes 12 34 56 78 give 0x56781234 there and 0x78563412 on 8-bit devices.
uint32_t BBMgr_MTK_WCT_V310::Get32(const uint8_t* p) const {
    if (m_dev_word_size == 2)
        return uint32_t(p[0]) << 8 | p[1] | uint32_t(p[2]) << 24 | uint32_t(p[3]) << 16;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Exact inverse of Get32: the low half goes first on both widths, and Put16 settles the byte order
// within a half. MakeSpacePage depends on this when it sums words it has just written.
void BBMgr_MTK_WCT_V310::Put32(uint8_t* p, uint32_t v) const {
    Put16(p, uint16_t(v));
    Put16(p + 2, uint16_t(v >> 16));
}

void BBMgr_MTK_WCT_V310::Put16(uint8_t* p, uint16_t v) const {
    if (m_dev_word_size == 2) {
        p[0] = uint8_t(v >> 8);
        p[1] = uint8_t(v);
    } else {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    }
}

void BBMgr_MTK_WCT_V310::ReadWords(uint64_t offset, uint32_t* out, uint32_t count, bool mainArea) {
    uint8_t b[64];
    // Works in chunks of up to 16 words because b holds 64 bytes. The offset returned by
    // GetImageData is carried on, so spare bytes skipped inside one chunk stay skipped for the
    // next.
    for (uint32_t done = 0; done < count;) {
        const uint32_t n = count - done < 16 ? count - done : 16;
        offset = GetImageData(offset, b, 4 * n, mainArea);
        for (uint32_t i = 0; i < n; ++i) out[done + i] = Get32(b + 4 * i);
        done += n;
    }
}

// The sum is formed in 64 bits so that a huge startBlock plus blockCount cannot wrap round to a
// small end. The device limit is NumBlocksProgGet, which leaves out the blocks reserved for bad
// ones.
void BBMgr_MTK_WCT_V310::ImageRangeCheck(const tImage& im, const char* what) {
    const uint64_t end = uint64_t(im.startBlock) + im.blockCount;
    // The image's last byte must be in the IM file.
    uint8_t probe = 0;
    uint8_t* at = &probe;
    // With startBlock and blockCount both 0 this wraps to the largest value, which does no harm
    // because the blockCount test below decides first. An empty image needs no byte in the file
    // but must still lie within the device limit.
    const uint64_t last = BlockOffset(end) - 1;
    const bool inFile =
        im.blockCount == 0 ||
        (last <= 0xFFFFFFFFu && m_flashprogapi_p->ImageBufGet(uint32_t(last), &at, 1) == 1);
    if (end > NumBlocksProgGet() || !inFile) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "IM File Error: %s blocks %u..%u pass the image or the device\n", what,
                      unsigned(im.startBlock), unsigned(uint64_t(im.startBlock) + im.blockCount));
        ImFault(__LINE__, text);
    }
}

void BBMgr_MTK_WCT_V310::Initialize() {
    BadBlockMgr::Initialize();
    // The null tests here and below keep existing buffers if Initialize runs again on the same
    // object.
    for (auto*& p : m_biMismatch)
        if (p == nullptr) p = Take<uint8_t>(m_dev_blocks, 0);
    if (m_factoryMarked == nullptr) m_factoryMarked = Take<uint8_t>(m_dev_blocks, 0);
    if (m_written == nullptr) m_written = Take<uint8_t>(m_dev_blocks, 0);
    if (m_markedPages == nullptr) m_markedPages = Take<uint8_t>(m_dev_blocks, 0);
    // Start with no block selected; the later EnableBlocks calls add back what the images cover.
    // Flags left over from before would otherwise survive and could trip the logical block 0
    // check.
    DisableBlocks(0, NumBlocksProgGet());

    ReadWords(0, m_header, 12, true);
    // Word 0 packs the main page size in bytes below the block size in KB: 64 pages of 2048 bytes
    // give 0x00800800.
    const uint32_t pageSize = m_header[0] & 0xFFFF, blockSize = m_header[0] >> 16;
    const uint32_t ioWidth = m_header[2] & 0xFF, featureSet = m_header[2] >> 8;
    const uint32_t fdmVer = m_header[3] & 0xFFFF, eccVer = m_header[3] >> 16;
    const uint32_t imexVer = m_header[4];
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() pageSize %d fdmVer %d \n", int(pageSize),
              int(fdmVer));
    if (featureSet != 0 || fdmVer != 0x500 || eccVer != 3 || imexVer != 1) {
        dbgprintf(
            "IM File is not supported. FeatureSet 0x%X FDMVer 0x%X ECCVer 0x%X IMEXVer 0x%X\n",
            featureSet, fdmVer, eccVer, imexVer);
        ErrorRaise(host_error::kSetting, 599, kFile, "IM File is not supported");
    }
    // ConvertFormat and SectorCode rely on this geometry: a 2112-byte page is 4 sectors of 528,
    // and 4 * 512 must equal the 2048 main bytes. A page that did not divide evenly would leave
    // bytes uncopied.
    if (blockSize != ((m_pages_per_blk * m_mainarea_sz_bytes) >> 10) ||
        pageSize != m_mainarea_sz_bytes || ioWidth != m_data_width ||
        m_page_sz_bytes % kSector != 0 ||
        m_mainarea_sz_bytes != m_page_sz_bytes / kSector * kSectorMain) {
        dbgprintf("IM File is unmatch with device. blockSize 0x%X pageSize 0x%X ioWidth 0x%X\n",
                  blockSize, pageSize, ioWidth);
        ErrorRaise(host_error::kSetting, 607, kFile, "IM File is unmatch with device");
    }

    // The tables: counts are bounded by the image before anything is sized
    // from them.
    m_bootImageCnt = m_header[11] & 0xFFFF;
    m_imageCnt = m_header[11] >> 16;
    if (m_bootImageCnt == 0 || m_imageCnt == 0)
        ErrorRaise(host_error::kSetting, 2103, kFile, "Invalid parameter for GetImageData.\n");
    if (mBootImage == nullptr) mBootImage = Take<tImage>(m_bootImageCnt, 0);
    if (mImage == nullptr) mImage = Take<tImage>(m_imageCnt, 0);
    // Fills the array as a flat run of words, which works because tImage is exactly four uint32_t
    // fields with startBlock first. Changing that struct changes how the file is read.
    ReadWords(m_header[8], &mBootImage[0].startBlock, 4 * m_bootImageCnt, true);
    ReadWords(m_header[9], &mImage[0].startBlock, 4 * m_imageCnt, true);
    // The first entry with kAttrFs splits the table, and everything from there on is treated as a
    // file-system image whatever its own attribute says. With 5 entries and the bit first seen at
    // index 3, there are 3 code images and 2 file-system images.
    m_codeImageCnt = m_imageCnt;
    for (uint32_t i = 0; i < m_imageCnt; ++i)
        if (mImage[i].attribute & kAttrFs) {
            m_codeImageCnt = i;
            break;
        }
    m_fsImageCnt = m_imageCnt - m_codeImageCnt;
    mFSImage = m_fsImageCnt > 0 ? &mImage[m_codeImageCnt] : nullptr;
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_codeImageCnt %d m_fsImageCnt %d \n",
              int(m_codeImageCnt), int(m_fsImageCnt));

    // The first word of the control information is its entry count. It is bounded by the device's
    // block count before the index table is allocated from it.
    ReadWords(m_header[10], &m_ctrlSize, 1, true);
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.size %d \n", int(m_ctrlSize));
    if (m_ctrlSize == 0 || m_ctrlSize > m_dev_blocks)
        ImFault(__LINE__, "IM File Error: control information size\n");
    if (m_phyBlkIdx == nullptr) m_phyBlkIdx = Take<uint32_t>(m_ctrlSize, 0);
    // Adding 4 may land on the first spare byte of a page; the main-area read then steps to the
    // next page by itself.
    ReadWords(uint64_t(m_header[10]) + 4, m_phyBlkIdx, m_ctrlSize, true);
    for (uint32_t i = 0; i < m_ctrlSize; ++i)
        if (m_phyBlkIdx[i] >= m_dev_blocks)
            ImFault(__LINE__, "IM File Error: control information names a block past the device\n");
    dbgprintf("BBMgr_MTK_WCT_V310::Initialize() m_ctrlInfo.phyBlkIdx[0] 0x%X \n", m_phyBlkIdx[0]);

    // All ranges are checked before the two calls below, which use startBlock and blockCount to
    // compute read offsets. InitCodeData also shrinks image 0's blockCount, so this is the last
    // point where the count from the file is seen.
    for (uint32_t i = 0; i < m_bootImageCnt; ++i) ImageRangeCheck(mBootImage[i], "boot image");
    for (uint32_t i = 0; i < m_imageCnt; ++i) ImageRangeCheck(mImage[i], "image");
    if (m_codeImageCnt > 0) InitCodeData();
    if (m_fsImageCnt > 0) InitFSData();

    // These arrays are sized from the counts read above, so the loop cannot move ahead of them.
    // The 0xFF fill makes each unplaced entry of the block map and index equal kNone, the value a
    // mapping-table page then carries for that block.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] == nullptr) m_dwBlockMap[s] = Take<uint32_t>(m_dev_blocks, 0xFF);
        if (m_dwBlockIdx[s] == nullptr) m_dwBlockIdx[s] = Take<uint32_t>(m_dev_blocks, 0xFF);
        if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = Take<uint8_t>(m_page_sz_bytes, 0xFF);
        if (m_blockUsed[s] == nullptr) m_blockUsed[s] = Take<uint8_t>(m_dev_blocks, 0);
        if (m_bootRange[s] == nullptr) m_bootRange[s] = Take<tRange>(m_bootImageCnt, 0);
        if (m_codeRange[s] == nullptr) m_codeRange[s] = Take<tRange>(m_codeImageCnt, 0);
        if (m_fsRegionBytes[s] == nullptr) m_fsRegionBytes[s] = Take<uint32_t>(m_dev_blocks, 0);
    }
    for (uint32_t i = 0; i < m_bootImageCnt; ++i)
        EnableBlocks(mBootImage[i].startBlock, mBootImage[i].startBlock + mBootImage[i].blockCount);
    // Image 0 enters with the count InitCodeData left, its two copies, so the rest of its reserved
    // room is not enabled here. File-system blocks were already enabled by InitFSData.
    for (uint32_t i = 0; i < m_codeImageCnt; ++i)
        EnableBlocks(mImage[i].startBlock, mImage[i].startBlock + mImage[i].blockCount);
    // Flags set since the last update show here: an image that covers
    // logical block 0 set it.
    if (m_flashprogapi_p->BlockFlagGet(1, 0) != 0)
        ErrorRaise(host_error::kSetting, 760, kFile, "DummyBlk shouldn't be programmed!");
    // Logical block 0 carries the re-mark page, so it is programmed after all. Enabling it before
    // the test above would make that test fail on each run.
    EnableBlocks(0, 1);
    m_flashprogapi_p->BlockFlagsUpdate();

    if (m_pWorkPage == nullptr) m_pWorkPage = Take<uint8_t>(m_page_sz_bytes, 0xFF);
    if (m_pSharedPage == nullptr) m_pSharedPage = Take<uint8_t>(m_page_sz_bytes, 0xFF);
    if (m_remarkPattern == nullptr) {
        void* text = nullptr;
        uint32_t length = 0;
        if (m_flashprogapi_p->SFDataGet("MTK: Rmark pattern", &text, &length) != 0 &&
            text != nullptr) {
            // The text ends at its zero or at the setting's end, and must stay
            // clear of the indicator at byte 512.
            const char* t = static_cast<const char*>(text);
            m_remarkLength = 0;
            while (m_remarkLength < length && t[m_remarkLength] != 0) ++m_remarkLength;
            if (m_remarkLength > kSectorMain)
                ErrorRaise(host_error::kSetting, __LINE__, kFile,
                           "Unexpected setting for BB: MTK: Rmark pattern (longer than 512 bytes)");
            // The pointer is borrowed from the setting: m_remarkOwned stays false and the
            // destructor leaves it alone. Its length was measured above because the text need not
            // end in a zero.
            m_remarkPattern = static_cast<char*>(text);
            dbgprintf("MTK: Rmark pattern: %.*s\n", int(m_remarkLength), m_remarkPattern);
        } else {
            // The length leaves out the terminating zero, so 14 bytes reach the page, while the
            // copy below keeps all 15.
            m_remarkLength = sizeof kRemarkDefault - 1;
            m_remarkPattern = Take<char>(sizeof kRemarkDefault, 0);
            m_remarkOwned = true;
            std::memcpy(m_remarkPattern, kRemarkDefault, sizeof kRemarkDefault);
        }
    }
    uint32_t bi = 0;
    if (m_flashprogapi_p->SFValueGet("MTK: Rmark pattern BI", &bi) != 0) {
        // The setting is cut to its low 16 bits. PageDataGet writes this value and
        // BB_MarkQueryPage searches for it, so devices programmed under another value are not
        // recognised as re-programmed.
        GOOD_BI[1] = uint16_t(bi);
        dbgprintf("MTK: Rmark pattern BI: 0x%X\n", unsigned(GOOD_BI[1]));
    }
    ImageLeftOutPost();
}

void BBMgr_MTK_WCT_V310::InitCodeData() {
    m_uImageIdx = -1;
    // A B-Image may stand only at the end of the code images, and a U-Image is accepted only when
    // such a B-Image closes the list. MakeSpacePage and PagePatch use the first rule when they
    // look for the B-Image at the last index alone.
    const bool lastIsB = (mImage[m_codeImageCnt - 1].attribute & kAttrBImage) != 0;
    for (uint32_t i = 0; i < m_codeImageCnt; ++i) {
        if ((mImage[i].attribute & kAttrBImage) && i + 1 != m_codeImageCnt)
            ErrorRaise(host_error::kSetting, 1542, kFile, "B-Image is not the last code image");
        if (mImage[i].attribute & kAttrUImage) {
            if (!lastIsB)
                ErrorRaise(host_error::kSetting, 1548, kFile, "U-Image is not the last code image");
            // If several images carry the attribute, the highest index is kept; -1 means there is
            // none.
            m_uImageIdx = int32_t(i);
        }
    }
    // The list page names every code image's range, the boot-layout page
    // every boot image's: both must fit their page.
    if (0x2C + 16 * uint64_t(m_codeImageCnt - 1) > m_mainarea_sz_bytes ||
        0x14 + 20 * uint64_t(m_bootImageCnt - 1) > m_mainarea_sz_bytes)
        ImFault(__LINE__, "IM File Error: more images than the layout pages hold\n");
    // Word 5 of image 0's first page holds the block count of one copy, read from the image itself
    // and not from the table.
    ReadWords(BlockOffset(mImage[0].startBlock) + 20, &m_normalCBRBlockCount, 1, true);
    dbgprintf("BBMgr_MTK_WCT_V310::InitCodeData() m_normalCBRBlockCount %d\n",
              int(m_normalCBRBlockCount));
    // The full reservation must be saved before blockCount is overwritten. With 10 reserved blocks
    // and a copy of 3, maxBlocks becomes 10 and blockCount 6; a copy of 6 would need 12 and is
    // refused.
    mImage[0].maxBlocks = mImage[0].blockCount;
    // Doubling in 64 bits keeps a large count from wrapping below the limit. Once this passes, the
    // 32-bit product below fits as well.
    if (uint64_t(2) * m_normalCBRBlockCount > mImage[0].maxBlocks)
        ImFault(__LINE__, "IM File Error: code image 0's two copies pass its blocks\n");
    mImage[0].blockCount = 2 * m_normalCBRBlockCount;
}

void BBMgr_MTK_WCT_V310::ReadRegionHeader(uint32_t block, tRegionHeader& h) {
    // Region headers and their tables are read raw, spare bytes included, unlike the file's main
    // header. The size test below therefore measures the header blocks with BlockOffset(1), which
    // also counts spare bytes.
    ReadWords(BlockOffset(block), h.w, 12, false);
    const uint64_t blockMain = uint64_t(m_pages_per_blk) * m_mainarea_sz_bytes;
    // These bounds protect the later steps: a non-zero length keeps the region walk moving, the
    // entry table behind the 48-byte header must fit the header blocks, and 64 blocks of map data
    // cap the per-socket buffers.
    const bool bad = RegionLength(h) == 0 || h.hdrBlocks() == 0 || h.groupCnt() == 0 ||
                     h.groupCnt() > 8 || h.entryCnt() == 0 ||
                     48 + 4 * uint64_t(h.entryCnt()) > h.hdrBlocks() * uint64_t(BlockOffset(1)) ||
                     h.mapBytes() < 16 + 2 * uint64_t(h.poolBlocks()) ||
                     h.poolBlocks() > h.entryCnt() || h.mapBytes() > 64 * blockMain;
    if (bad) ErrorRaise(host_error::kSetting, 1616, kFile, "IM File Error.\n");
}

void BBMgr_MTK_WCT_V310::InitFSData() {
    dbgprintf("BBMgr_MTK_WCT_V310::InitFSData() Start\n");
    m_fsRegionHdr = Take<tRegionHeader*>(m_fsImageCnt, 0);
    m_fsRegionTbl = Take<uint32_t**>(m_fsImageCnt, 0);
    m_fsRegionCnt = Take<uint32_t>(m_fsImageCnt, 0);
    // Walks each image twice. The first pass follows the region chain to check and count it; the
    // second can then allocate arrays of that size and store the headers and tables.
    for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
        const tImage& im = mFSImage[f];
        const uint64_t end = uint64_t(im.startBlock) + im.blockCount;
        uint32_t count = 0;
        tRegionHeader h;
        for (uint64_t cur = im.startBlock; cur < end; ++count) {
            ReadRegionHeader(uint32_t(cur), h);
            const uint64_t regionStart = cur;
            // A region is its header blocks, its map data rounded up to whole blocks, and its
            // pool. With 1 header block, 200000 map bytes at 131072 per block and a pool of 100,
            // the next region starts 103 blocks on.
            cur += RegionLength(h);
            // The chain has to end exactly on the image's last block: a region reaching past the
            // end is an error, and the loop stops when cur equals end.
            if (cur > end) ErrorRaise(host_error::kSetting, 1616, kFile, "IM File Error.\n");
            // Header blocks are left out of programming; enabling starts at the map data and runs
            // through the pool.
            EnableBlocks(uint32_t(regionStart + h.hdrBlocks()), uint32_t(cur));
        }
        m_fsRegionCnt[f] = count;
        m_fsRegionHdr[f] = Take<tRegionHeader>(count, 0);
        m_fsRegionTbl[f] = Take<uint32_t*>(count, 0);
        uint64_t cur = im.startBlock;
        for (uint32_t r = 0; r < count; ++r) {
            tRegionHeader& hr = m_fsRegionHdr[f][r];
            ReadRegionHeader(uint32_t(cur), hr);
            m_fsRegionTbl[f][r] = Take<uint32_t>(hr.entryCnt(), 0);
            ReadWords(BlockOffset(cur) + 48, m_fsRegionTbl[f][r], hr.entryCnt(), false);
            for (uint32_t e = 0; e < hr.entryCnt(); ++e) {
                // The upper 24 bits must stay below the device's block count and the low byte must
                // name an existing group: 0x00012302 splits into 0x123 and group 2. Checking here
                // lets later code use both parts as indexes.
                const uint32_t t = m_fsRegionTbl[f][r][e];
                if ((t >> 8) >= m_dev_blocks || (t & 0xFF) >= hr.groupCnt())
                    ErrorRaise(host_error::kSetting, 1616, kFile, "IM File Error.\n");
            }
            cur += RegionLength(hr);
        }
    }
    // Each socket gets its own map-data buffers, held in whole pages with room for spare bytes,
    // because PagePatch copies m_page_sz_bytes at a time. For 5000 map bytes and 2048-byte main
    // areas that is 3 pages, or 6336 bytes.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_fsRegionData[s] != nullptr) continue;
        m_fsRegionData[s] = Take<uint8_t**>(m_fsImageCnt, 0);
        for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
            m_fsRegionData[s][f] = Take<uint8_t*>(m_fsRegionCnt[f], 0);
            for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r)
                m_fsRegionData[s][f][r] =
                    Take<uint8_t>(uint64_t(MapDataPages(m_fsRegionHdr[f][r])) * m_page_sz_bytes, 0);
        }
    }
}
