// "Mixed style Multiple Partition" (id 156): partitions with a style each,
// bad-block map pages with Reed-Solomon parity, the map read back at the
// scan, and the exchange of block 0 with the top map block while the host
// programs (see the header).
#include "bbm/schemes/skip_partition/BBMgr_MixedStyleMPF.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "bbm/ecc/ReedSolomon.h"
#include "lm/LM_Phapi.h"
#include "lm/ModuleStatics.h"

namespace {

// Lays an image out over partitions whose style decides how bad blocks are treated, and writes and
// reads the bad-block map that styles 2 and 3 carry. Initialize reads and checks the settings,
// finds the highest map block and allocates the buffers the other methods rely on. In a scan, the
// BB_ methods collect map pages into m_BadBlockInfo_p, and BadBlocksReadNotify holds the bad block
// lists against each partition's limit. BlockNumTranslate and PageDataGet then use the same
// partition search and the same exchange of block 0 with the map block, so an address and its data
// stay matched.
constexpr const char* kFile = "BBMgr_MixedStyleMPF";
constexpr auto kLimitFailOp = AlgorithmTypes::BBSCAN;
// Exchanging accepts both codes, so a separate verify sees the same block order as the programming
// did.
constexpr uint32_t kOpProgram = 3;
constexpr uint32_t kOpSeparateVerify = 10;
// Blocks one map sector describes.
constexpr uint32_t kSectorBlocks = 2048;
// The first marks a map in the last block of the device, the second a map in any other block.
// Reading accepts either one.
constexpr uint8_t kSigLast[4] = {'B', 'b', 't', '0'};
constexpr uint8_t kSigOther[4] = {'1', 't', 'b', 'B'};

// Whether a partition leaves blocks unwritten: worked out at the first
// question and kept for the module's life, also for later scheme objects.
bool g_disturbKnown = false;
bool g_disturb = false;
const ModuleStaticReset g_disturbReset([] {
    g_disturbKnown = false;
    g_disturb = false;
});

// Style 2 places its blocks from the partition's end downward past bad blocks; style 3 keeps them
// in place. Both carry the map.
bool HasMap(uint32_t style) { return style == 2 || style == 3; }

}  // namespace

// The null pointers let the destructor run after an Initialize that stopped partway. A valid-page
// value of -1 means that no map page has been accepted for the socket yet.
BBMgr_MixedStyleMPF::BBMgr_MixedStyleMPF(BBM_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BBM_SCHEME_CTOR_ARGS) {
    for (uint32_t i = 0; i < kParts; ++i) {
        m_dwPartImageStart[i] = kNotSet;
        m_dwPartStart[i] = kNotSet;
        m_dwPartEnd[i] = kNotSet;
        m_dwPartLength[i] = 0;
        m_dwPartStyle[i] = 1;
        m_dwPartMaxBB[i] = kNotSet;
        m_noPadding[i] = false;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_pPageBuf[s] = nullptr;
        m_BBTablepageValid[s] = -1;
    }
    dbgprintf("BBMgr_MixedStyleMPF: construct\n");
}

BBMgr_MixedStyleMPF::~BBMgr_MixedStyleMPF() {
    dbgprintf("BBMgr_MixedStyleMPF: dtor\n");
    for (auto& buf : m_pPageBuf) {
        if (buf != nullptr) m_flashprogapi_p->MemFree(buf);
        buf = nullptr;
    }
    if (m_BadBlockInfo_p != nullptr) m_flashprogapi_p->MemFree(m_BadBlockInfo_p);
    if (m_pImagePageBuf != nullptr) m_flashprogapi_p->MemFree(m_pImagePageBuf);
    m_BadBlockInfo_p = nullptr;
    m_pImagePageBuf = nullptr;
}

BadBlockMgr* BBMgr_MixedStyleMPF::Construct(BB_SCHEME_PARAMS* p) {
    return ConstructScheme<BBMgr_MixedStyleMPF>(p);
}

// The caller passes its own __LINE__, so the error names the place of the failed check and not
// this helper.
void BBMgr_MixedStyleMPF::Refuse(uint16_t line, const std::string& text) const {
    ErrorRaise(host_error::kSetting, line, kFile, text.c_str());
}

// Index 0 reads the settings named "QMP Partition 1 ...". A missing Start or End becomes kNotSet
// and a missing Length 0. An Attribute of 0x00050082 gives style 2 (low seven bits), no padding
// (bit 7) and at most 5 bad blocks (upper half), as far as Style and maxBB are absent.
void BBMgr_MixedStyleMPF::PartitionSettingsRead(uint32_t i) {
    FlashProgAPI* host = m_flashprogapi_p;
    const unsigned n = unsigned(i + 1);
    auto get = [&](const char* field, uint32_t* v) {
        return host->SFValueGet(TextFormat("QMP Partition %u %s", n, field).c_str(), v) != 0;
    };
    uint32_t v = 0;
    m_dwPartStart[i] = get("Start", &v) ? v : kNotSet;
    m_dwPartEnd[i] = get("End", &v) ? v : kNotSet;
    m_dwPartLength[i] = get("Length", &v) ? v : 0;
    uint32_t attribute = 0;
    const bool hasAttribute = get("Attribute", &attribute);
    // A Style or maxBB given takes the place of the Attribute's field; a
    // Style of all ones counts as not given.
    uint32_t style = 0;
    // When Style is given, bit 7 of the Attribute is not looked at either, so such a partition
    // keeps its padding.
    if (get("Style", &style) && style != kNotSet) {
        m_dwPartStyle[i] = style;
    } else if (hasAttribute && (attribute & 0xFF) != 0xFF) {
        m_dwPartStyle[i] = attribute & 0x7F;
        m_noPadding[i] = (attribute & 0x80) != 0;
    } else {
        m_dwPartStyle[i] = 1;
    }
    uint32_t maxBB = 0;
    if (get("maxBB", &maxBB)) {
        m_dwPartMaxBB[i] = maxBB;
    } else if (hasAttribute && (attribute >> 16) != 0xFFFF) {
        m_dwPartMaxBB[i] = attribute >> 16;
    } else {
        const uint32_t start = m_dwPartStart[i], end = m_dwPartEnd[i];
        // Without a limit setting the style decides. For Start 10, End 19 and Length 7, style 0
        // allows 9 bad blocks, style 3 allows 8, and the others allow the 3 blocks beyond the
        // data. The differences may wrap when End lies below Start; Initialize refuses a used
        // partition of that kind later.
        switch (m_dwPartStyle[i]) {
            case 0: m_dwPartMaxBB[i] = end - start; break;
            case 3: m_dwPartMaxBB[i] = end == start ? 0 : end - start - 1; break;
            default: m_dwPartMaxBB[i] = end - start + 1 - m_dwPartLength[i]; break;
        }
    }
    // The image position equals the device position until Initialize takes out the padding of
    // earlier partitions.
    m_dwPartImageStart[i] = m_dwPartStart[i];
}

void BBMgr_MixedStyleMPF::Initialize() {
    dbgprintf("*******StdNand was built at %s*******************\n", __TIME__);
    BadBlockMgr::Initialize();
    // Must be cleared before the search below, which sets it only when a map block turns up; a
    // value from an earlier run would otherwise keep the exchange on.
    m_dwBBMapBlock = kNotSet;
    FlashProgAPI* host = m_flashprogapi_p;
    // Buffers from an earlier Initialize are kept, so a repeated call does not allocate twice.
    for (auto& buf : m_pPageBuf) {
        if (buf == nullptr) buf = static_cast<uint8_t*>(host->MemAlloc(m_page_sz_bytes_2));
        if (buf == nullptr) Refuse(__LINE__, "No enough memory for the map pages");
    }
    if (m_pImagePageBuf == nullptr)
        m_pImagePageBuf = static_cast<uint8_t*>(host->MemAlloc(m_page_sz_bytes_2));
    if (m_pImagePageBuf == nullptr) Refuse(__LINE__, "No enough memory for the image page");

    for (uint32_t i = 0; i < kParts; ++i) {
        // PartitionSettingsRead sets this flag in one branch only and does not clear it, so it has
        // to start false.
        m_noPadding[i] = false;
        PartitionSettingsRead(i);
    }
    // Closes the gaps in the image, not on the device. If a partition without padding covers
    // blocks 0 to 9 with Length 6, its 4 unused blocks are missing from the image, and a partition
    // at device block 10 has its data from image block 6 on. Comparing device starts, which do not
    // change here, lets several such partitions add up in any order. All settings must be read
    // before this pass.
    for (uint32_t j = 0; j < kParts; ++j) {
        if (!IsPartitionUsed(j) || !m_noPadding[j]) continue;
        const uint32_t spare = m_dwPartEnd[j] - m_dwPartStart[j] + 1 - m_dwPartLength[j];
        for (uint32_t k = 0; k < kParts; ++k)
            if (IsPartitionUsed(k) && m_dwPartStart[k] > m_dwPartStart[j])
                m_dwPartImageStart[k] -= spare;
    }

    for (uint32_t i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i)) continue;
        const uint32_t start = m_dwPartStart[i], end = m_dwPartEnd[i];
        if (end > m_dev_blocks && end != kNotSet)
            Refuse(__LINE__, "Partition End Address exceeds device size.");
        // A partition must lie on the device and hold its data; its image
        // must not start before the image does.
        const unsigned n = unsigned(i + 1);
        // Also catches an End equal to the device's block count and an End that was not set, both
        // of which pass the test above.
        if (end >= m_dev_blocks)
            Refuse(__LINE__, TextFormat("Unexpected setting for BB: QMP Partition %u End 0x%X is "
                                        "not below the device's %u blocks",
                                        n, unsigned(end), unsigned(m_dev_blocks)));
        // The order matters: End is compared with Start first, so the span cannot wrap when the
        // length is tested. A Length equal to the whole span passes and leaves no spare block.
        if (end < start || m_dwPartLength[i] > end - start + 1)
            Refuse(__LINE__,
                   TextFormat("Unexpected setting for BB: QMP Partition %u Length %u "
                              "does not fit between Start %u and End %u",
                              n, unsigned(m_dwPartLength[i]), unsigned(start), unsigned(end)));
        // The subtraction of padding is unsigned, so a start pushed below 0 shows up as a negative
        // number after the cast.
        if (int32_t(m_dwPartImageStart[i]) < 0)
            Refuse(__LINE__, TextFormat("Unexpected setting for BB: QMP Partition %u starts before "
                                        "the image once the partitions without padding are "
                                        "taken out",
                                        n));
        // Translation knows styles 0 to 3 only: refuse the others before
        // anything is written.
        if (m_dwPartStyle[i] > 3)
            Refuse(__LINE__, TextFormat("Unexpected setting for BB: QMP Partition %u style 0x%X is "
                                        "not supported",
                                        n, unsigned(m_dwPartStyle[i])));
        std::string text = TextFormat("Partition#%d: ", int(i));
        text += TextFormat("start = 0x%X, end = 0x%X, length = 0x%X, (datafile start = #%d) ",
                           unsigned(start), unsigned(end), unsigned(m_dwPartLength[i]),
                           int(m_dwPartImageStart[i]));
        if (m_noPadding[i]) text += "NO PADDING ";
        text += TextFormat("style = 0x%X, maxBB = #%d [IN BLOCK]\n", unsigned(m_dwPartStyle[i]),
                           int(m_dwPartMaxBB[i]));
        host->EvtLogPost(text.c_str());
    }
    host->EvtLogPost(
        "style: 0x00, None; 0x01, skip bb; 0x02, BB map skip; 0x03, BB map none; "
        "other, not supportted!\n");

    const uint32_t mapPart = MapPartition();
    // The map takes two bits per block, so one byte describes 4 blocks and a main area of 2048
    // bytes describes 8192. The division further down rounds up: 10000 blocks need 2 pages.
    const uint32_t mapSpan = m_mainarea_sz_bytes * 4;
    if (mapPart < kParts) {
        // A map page holds at least one sector, and the map pages of a
        // block fit in it.
        const uint32_t perBlock = mapSpan != 0 ? (m_dev_blocks + mapSpan - 1) / mapSpan : 0;
        if (m_page_sz_bytes_2 < kSector || perBlock == 0 || perBlock > m_pages_per_blk)
            Refuse(__LINE__, TextFormat("Unexpected setting for BB: map pages need pages of at "
                                        "least %u bytes and %u pages per block",
                                        unsigned(kSector), unsigned(perBlock)));
    }

    // The map block, and the image's end checked against it, before any
    // flag changes.
    for (uint32_t k = 0; k < NumBlocksProgGet(); ++k) {
        const uint32_t i = FindPartition(k);
        if (i != kParts && HasMap(m_dwPartStyle[i])) m_dwBBMapBlock = k;
    }
    MapBlockInImageCheck();
    // Blocks outside all partition data lose their program flag and map blocks gain it, even where
    // the image alone would not have set it. Other blocks keep the flag they have.
    for (uint32_t k = 0; k < NumBlocksProgGet(); ++k) {
        const uint32_t i = FindPartition(k);
        if (i == kParts) {
            host->BlockFlagSet(1, k, 0);
            host->BlockFlagsUpdate();
        } else if (HasMap(m_dwPartStyle[i])) {
            m_dwBBMapBlock = k;
            dbgprintf("Found BBMAP block, setting program flag for block #%d\n", int(k));
            host->BlockFlagSet(1, k, 1);
            host->BlockFlagsUpdate();
        }
    }
    DataLeftOutPost(
        *this, 0, NumBlocksProgGet(), [this](uint32_t k) { return FindPartition(k) == kParts; },
        "outside every partition's data");
    // One byte per device block, in which bit s stands for a bad block on socket s.
    if (m_BadBlockInfo_p == nullptr)
        m_BadBlockInfo_p = static_cast<uint8_t*>(host->MemAlloc(m_dev_blocks));
    if (m_BadBlockInfo_p == nullptr)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "assert failed: m_BadBlockInfo_p");

    m_bbmarkmask = 0xFF00;
    m_bbmarkLocation = (m_page_sz_bytes_2 / kSector) * kSector - 15;
    if (m_dev_word_size == 2)
        host->EvtLogPost(
            "Warning: Mixed style for 16bit device has not been implemented yet. Only "
            "support remapping function under 16bit mode.\n");
    m_BBTablepagesPerBlock = mapSpan != 0 ? (m_dev_blocks + mapSpan - 1) / mapSpan : 0;
    // Each block of the map partition holds a full copy of the map. With 2 pages per copy and
    // Length 4 there are 8 pages to query.
    if (mapPart < kParts) m_BBTablepages = m_BBTablepagesPerBlock * m_dwPartLength[mapPart];
    dbgprintf("m_BBTablepagesPerBlock = #%d, m_BBTablepages = #%d\n", int(m_BBTablepagesPerBlock),
              int(m_BBTablepages));
    host->EvtLogPost(TextFormat("BB Mark Location = #%d, m_bbmarkmask = 0x%X\n",
                                int((m_bbmarkLocation - m_page_size_2) / m_dev_word_size),
                                unsigned(m_bbmarkmask))
                         .c_str());
}

// While the host programs, block 0's pages come straight from the image's
// highest map block (and the map block's from block 0): an image that ends
// before the map block's last page cannot give them. Refused before
// anything is written.
void BBMgr_MixedStyleMPF::MapBlockInImageCheck() {
    if (m_dwBBMapBlock == kNotSet) return;
    // Worked in 64 bits, since the product can exceed 32. With map block 3 and 64 pages of 2112
    // bytes, a block takes 135168 bytes and the image must hold at least 540672.
    const uint64_t blockBytes = uint64_t(m_pages_per_blk) * m_page_sz_bytes;
    const uint64_t image = ImageBytesGet();
    // No image (a job that only erases or reads): nothing is programmed.
    if (blockBytes == 0 || image == 0 || image >= (uint64_t(m_dwBBMapBlock) + 1) * blockBytes)
        return;
    ErrorRaise(
        host_error::kAlgInternal, __LINE__, kFile,
        TextFormat("ImageBufGet Failed: the image of %llu bytes ends before the end of "
                   "block %u (byte %llu), the highest map block, whose pages are written "
                   "in block 0's turn",
                   static_cast<unsigned long long>(image), unsigned(m_dwBBMapBlock),
                   static_cast<unsigned long long>((uint64_t(m_dwBBMapBlock) + 1) * blockBytes))
            .c_str());
}

// Takes an image block and returns the first partition, by index, whose data hold it, or kParts
// when none does. Callers must test for kParts before using the result as an index.
uint32_t BBMgr_MixedStyleMPF::FindPartition(uint32_t b) const {
    // A partition behind one without padding keeps its device blocks; its
    // data are found by their place in the image.
    for (uint32_t i = 0; i < kParts; ++i) {
        if (!IsPartitionUsed(i) || b < m_dwPartImageStart[i]) continue;
        const uint64_t e = uint64_t(b) - m_dwPartImageStart[i] + m_dwPartStart[i];
        const uint64_t end = m_dwPartEnd[i];
        if (e > end) continue;
        // Style 2 has its data at the top of the partition, the other styles at the bottom. With
        // Start 90, End 99 and Length 4, style 2 owns device blocks 96 to 99 and style 1 owns 90
        // to 93; the rest belongs to nobody.
        if (m_dwPartStyle[i] == 2) {
            if (e + m_dwPartLength[i] > end) return i;
        } else if (e < uint64_t(m_dwPartStart[i]) + m_dwPartLength[i]) {
            return i;
        }
    }
    return kParts;
}

// Gives the map partition with the lowest index, and the page counts and the table queries are
// built on that one. m_dwBBMapBlock follows the highest block instead.
uint32_t BBMgr_MixedStyleMPF::MapPartition() const {
    for (uint32_t i = 0; i < kParts; ++i)
        if (IsPartitionUsed(i) && HasMap(m_dwPartStyle[i])) return i;
    return kParts;
}

// Outside programming and separate verify, or when the host names no operation, blocks keep their
// own numbers. This is asked anew at each call because the operation can change between calls.
bool BBMgr_MixedStyleMPF::Exchanging() const {
    if (m_dwBBMapBlock == kNotSet) return false;
    const uint32_t* op = m_flashprogapi_p->CurOpGet();
    return op != nullptr && (op[0] == kOpProgram || op[0] == kOpSeparateVerify);
}

// During an exchange with map block 5, logical 0 yields the place of block 5 and logical 5 the
// place of block 0. PageDataGet swaps the data in the same way, so each block's content still
// reaches its own home and only the order of writing changes. Changing one method without the
// other would put map pages on block 0.
void BBMgr_MixedStyleMPF::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    uint32_t b = logical;
    if (Exchanging()) {
        if (b == 0)
            b = m_dwBBMapBlock;
        else if (b == m_dwBBMapBlock)
            b = 0;
    }
    const uint32_t i = FindPartition(b);
    if (i == kParts) ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
    const uint32_t e = DeviceBlock(i, b);
    // The in-place styles return with just this value, the same for every socket, even where the
    // block is bad; PageDataGet withholds the data there. The skip walks overwrite it.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = e;
    switch (m_dwPartStyle[i]) {
        case 0:
        case 3: return;
        case 1: BlockNumTranslate_Skip(e, physical, m_dwPartStart[i]); return;
        case 2: Skip_Rev(e, physical, m_dwPartEnd[i]); return;
        default: ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
    }
}

// Walks down from the top of the partition, stepping over listed bad blocks. With top 99, logical
// 97 and bad blocks 98 and 96, the first round counts 98 and moves to 96, the second counts 96 and
// moves to 95, and the third finds nothing, so the result is 95.
void BBMgr_MixedStyleMPF::Skip_Rev(uint32_t logical, uint32_t out[MAX_SOCKET_NUM], uint32_t top) {
    const unsigned short active = ActiveDUTMaskGet();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        // Signed and wide: a walk below block 0 shows as negative.
        int64_t c = logical, hi = top;
        int64_t n;
        do {
            n = 0;
            for (uint32_t k = 0; k < listed; ++k) {
                const int64_t b = list[k].dwBlock;
                if (c <= b && b <= hi) ++n;
            }
            // The upper bound must move before c does: the next round then counts just the blocks
            // newly stepped onto, and no bad block is counted twice.
            hi = c - 1;
            c -= n;
        } while (n != 0);
        // Running off the device is an error only for an active socket. An inactive one gets
        // kNotSet, so it cannot stop the job for the others.
        const bool off = c < 0 || c >= int64_t(m_dev_blocks);
        if (off && (active & (1u << s))) ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
        out[s] = off ? kNotSet : uint32_t(c);
    }
}

void BBMgr_MixedStyleMPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    uint32_t b = block;
    if (Exchanging() && (block == 0 || block == m_dwBBMapBlock)) {
        const uint32_t other = block == 0 ? m_dwBBMapBlock : 0;
        // This path does not go through the base method, so it checks the page and block range
        // itself.
        if (page >= m_pages_per_blk || other >= NumBlocksProgGet())
            ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, "");
        mode = DATA_MODE_SHARED;
        const uint64_t offset =
            (uint64_t(page) + uint64_t(other) * m_pages_per_blk) * m_page_sz_bytes;
        uint8_t* into = m_pImagePageBuf;
        // The offset is computed in 64 bits and compared before the cast, because ImageBufGet
        // takes 32 bits and a larger offset would wrap to the wrong page.
        if (offset > 0xFFFFFFFFu ||
            m_flashprogapi_p->ImageBufGet(uint32_t(offset), &into, m_page_sz_bytes) !=
                m_page_sz_bytes)
            ErrorRaise(host_error::kAlgInternal, __LINE__, kFile, "ImageBufGet Failed");
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pImagePageBuf;
        // From here on the page is treated by the block its data come from, so block 0's turn
        // receives the composed map.
        b = other;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }
    const uint32_t i = FindPartition(b);
    if (i == kParts) return;
    const uint32_t e = DeviceBlock(i, b);
    const uint32_t style = m_dwPartStyle[i];
    // In-place styles do not move data away from a bad block, so the socket that lists it gets
    // null data. Bad blocks differ between sockets, which is why the mode turns to per socket.
    if (style == 0 || style == 3) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!IsListedBad(s, e)) continue;
            mode = DATA_MODE_PER_SKT;
            data[s] = nullptr;
        }
    }
    // True while the blocks described by the preceding pages do not exceed the device. With 10000
    // blocks and a 2048-byte main area, pages 0 and 1 are composed, while page 2 (16384) keeps the
    // image's data.
    if (HasMap(style) && uint64_t(page) * m_mainarea_sz_bytes * 4 <= m_dev_blocks) {
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (data[s] == nullptr) continue;
            // The entries may share one image page, and each socket has its own list of bad
            // blocks, so the map is written into a private copy. Entries already null stay null.
            std::memcpy(m_pPageBuf[s], data[s], m_page_sz_bytes_2);
            MapPageCompose(s, page, e);
            data[s] = m_pPageBuf[s];
        }
    }
}

// The map of socket s into its page buffer, which holds the image's page.
void BBMgr_MixedStyleMPF::MapPageCompose(uint32_t s, uint32_t page, uint32_t e) {
    uint8_t* buf = m_pPageBuf[s];
    // BB_TableAnalyzeResult makes the same call before it reads, so byte offsets such as 514 mean
    // the same place on both sides. The second call at the end undoes this one before the page is
    // handed out.
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
    std::memcpy(buf + 514, e == m_dev_blocks - 1 ? kSigLast : kSigOther, 4);
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
    const uint32_t sectors = m_page_sz_bytes_2 / kSector;
    for (uint32_t k = 0; k < sectors; ++k) {
        uint8_t* sec = buf + k * kSector;
        // The first block this sector describes. Page 1, sector 2 with a 2048-byte main area
        // starts at 8192 + 4096 = 12288.
        const uint64_t base =
            uint64_t(page) * m_mainarea_sz_bytes * 4 + uint64_t(kSectorBlocks) * k;
        // Only the 512 map bytes are reset, so the signature at offset 514 of the first sector
        // survives. All ones means good blocks.
        std::memset(sec, 0xFF, 512);
        if (k == 1) sec[512] = 0x01;
        if (base <= m_dev_blocks) {
            for (uint32_t n = 0; n < listed; ++n) {
                const uint64_t b = list[n].dwBlock;
                if (b < base || b >= base + kSectorBlocks) continue;
                const uint32_t at = uint32_t(b - base);
                // Clears the block's two bits. Block 2053 falls in the sector with base 2048, so
                // at is 5: byte 1, bits 2 and 3, which turns 0xFF into 0xF3.
                sec[at / 4] = uint8_t(sec[at / 4] & ~(3u << (2 * (at % 4))));
            }
        }
        // Must come last in the sector, because the parity is computed from the sector's finished
        // bytes.
        ecc::Ecc_10B_RS(sec, sec + 518);
    }
    BBMgr_SwapEndian(buf, 0, nullptr, 0);
}

// The blocks of socket entry s whose data the in-place styles leave
// unwritten (its bad blocks among their data) are named in the event log.
// The streaming controller carries one page for every socket: a job with a
// map partition (its pages composed per socket) or such a block refuses
// before anything is erased.
void BBMgr_MixedStyleMPF::PerSocketPagesCheck(uint32_t s) {
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
    std::vector<uint32_t> inPlace;  // logical blocks on a listed block, kept in place
    for (uint32_t b = 0; b < NumBlocksProgGet() && listed != 0; ++b) {
        const uint32_t i = FindPartition(b);
        if (i == kParts || (m_dwPartStyle[i] != 0 && m_dwPartStyle[i] != 3)) continue;
        if (IsListedBad(s, DeviceBlock(i, b))) inPlace.push_back(b);
    }
    if (m_streaming) {
        std::string why;
        // Socket entry 0 alone raises this reason, since it concerns the job as a whole and not
        // one socket's list.
        if (s == 0 && MapPartition() < kParts) why = "the map pages differ per socket";
        for (uint32_t b : inPlace) {
            // Keeps the first reason found and passes over blocks that are not flagged for
            // programming, as they cannot go missing.
            if (!why.empty() || m_flashprogapi_p->BlockFlagGet(1, b) == 0) continue;
            why = TextFormat("Skt%d leaves block %u of an in-place partition unwritten",
                             int(SocketNumChange(s + 1)), unsigned(b));
        }
        if (!why.empty()) StreamRefuse(__LINE__, kFile, why);
    }
    if (inPlace.empty()) return;
    DataLeftOutPost(*this, inPlace, "bad blocks of an in-place partition", int(s));
}

int BBMgr_MixedStyleMPF::BadBlocksReadNotify() {
    // A nonzero base result ends the check at once, before any partition is counted.
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    // The re-check at power-down reads the devices this job has written.
    if (!m_recheck_scan)
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) PerSocketPagesCheck(s);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t count[kParts] = {};
        const BadBlkTable* list = m_bad_blk_list[s];
        const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
        for (uint32_t n = 0; n < listed; ++n) {
            const uint32_t b = list[n].dwBlock;
            for (uint32_t i = 0; i < kParts; ++i) {
                // Listed blocks are device blocks, so they are compared with Start and End and not
                // with the image start. The break counts a block for one partition only.
                if (!IsPartitionUsed(i) || b < m_dwPartStart[i] || b > m_dwPartEnd[i]) continue;
                ++count[i];
                break;
            }
        }
        for (uint32_t i = 0; i < kParts; ++i) {
            if (!IsPartitionUsed(i)) continue;
            // A skipping partition never takes more bad blocks than it has
            // blocks beyond its data: the walk would run into its neighbour.
            uint32_t limit = m_dwPartMaxBB[i];
            const uint32_t style = m_dwPartStyle[i];
            const uint32_t spare = m_dwPartEnd[i] - m_dwPartStart[i] + 1 - m_dwPartLength[i];
            // With Start 10, End 19, Length 7 and a maxBB setting of 5, a skipping partition is
            // held to 3. The in-place styles keep the setting, since they do not use spare blocks.
            if ((style == 1 || style == 2) && spare < limit) limit = spare;
            if (count[i] <= limit) continue;
            m_flashprogapi_p->EvtLogPost(
                TextFormat("There are too many bad blocks(%d) in partition#%d on DUT%d, only #%d "
                           "BB allowed\n",
                           int(count[i]), int(i), int(s), int(m_dwPartMaxBB[i]))
                    .c_str());
            // Zero from the host ends the whole check with 1; any other value goes on with the
            // next partition and socket.
            if (m_flashprogapi_p->DUTFailReport(kLimitFailOp, uint8_t(1u << s), 0, 1) == 0)
                return 1;
        }
    }
    return 0;
}

// The first answer stays until the reset callback runs. Asked before Initialize, it would be
// settled as false from the constructor's default style 1.
bool BBMgr_MixedStyleMPF::BBMDisturbBlankCheck() {
    if (!g_disturbKnown) {
        g_disturb = false;
        for (uint32_t i = 0; i < kParts; ++i)
            if (IsPartitionUsed(i) && (m_dwPartStyle[i] == 0 || m_dwPartStyle[i] == 3))
                g_disturb = true;
        g_disturbKnown = true;
    }
    return g_disturb;
}

int BBMgr_MixedStyleMPF::BB_QueryStyle() {
    return MapPartition() < kParts ? BBMARK_TABLE : BBMARK_DEFAULT;
}

// Must run before map pages are analyzed: their results are only ever added to m_BadBlockInfo_p,
// so marks of an earlier scan would stay.
int BBMgr_MixedStyleMPF::BB_InitialHandleBBMark() {
    for (auto& v : m_BBTablepageValid) v = -1;
    if (m_BadBlockInfo_p != nullptr) std::memset(m_BadBlockInfo_p, 0, m_dev_blocks);
    return 1;
}

// Splits the running index into a map copy and a page within it. With 2 pages per copy, index 5 is
// page 1 of copy 2; for Start 90, End 99 and Length 4 that is block 92 in style 3 and block 98 in
// style 2. Bad blocks are not skipped here. A return of 0 means there is no such page.
int BBMgr_MixedStyleMPF::BB_TableQueryPage(int pageIndex, int& block, int& page) {
    const uint32_t i = MapPartition();
    if (pageIndex < 0 || uint32_t(pageIndex) >= m_BBTablepages || i == kParts ||
        m_BBTablepagesPerBlock == 0)
        return 0;
    page = int(uint32_t(pageIndex) % m_BBTablepagesPerBlock);
    const uint32_t a = uint32_t(pageIndex) / m_BBTablepagesPerBlock;
    if (m_dwPartStyle[i] == 3)
        block = int(m_dwPartStart[i] + a);
    else
        block = int(m_dwPartEnd[i] - m_BBTablepages / m_BBTablepagesPerBlock + 1 + a);
    dbgprintf("BBMgr_MixedStyleMPF::BB_TableQueryPage check blk#%d, page#%d(0 based)\n", block,
              page);
    return 1;
}

int BBMgr_MixedStyleMPF::BB_TableAnalyzeResult(int pageIndex, uint16_t* data[MAX_SOCKET_NUM]) {
    if (pageIndex < 0 || uint32_t(pageIndex) >= m_BBTablepages || m_BBTablepagesPerBlock == 0)
        return 0;
    const unsigned short active = ActiveDUTMaskGet();
    const uint32_t p = uint32_t(pageIndex) % m_BBTablepagesPerBlock;
    const uint32_t sectors = m_page_sz_bytes_2 / kSector;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s)) || data[s] == nullptr) continue;
        uint8_t* buf = m_pPageBuf[s];
        // Uses the page buffer that PageDataGet fills for programming, so a composed map page does
        // not outlast this call.
        std::memset(buf, 0xFF, m_page_sz_bytes);
        BBTable_Flexmemcpy(buf, reinterpret_cast<uint8_t*>(data[s]), 0, 0);
        BBMgr_SwapEndian(buf, 0, nullptr, 0);
        for (uint32_t k = 0; k < sectors; ++k) {
            const uint64_t base =
                uint64_t(p) * m_mainarea_sz_bytes * 4 + uint64_t(kSectorBlocks) * k;
            if (base > m_dev_blocks) break;
            const uint8_t* sec = buf + k * kSector;
            // The signature stands in the first sector of the page only; a
            // later sector is taken when its parity matches.
            if (k == 0 && std::memcmp(sec + 514, kSigLast, 4) != 0 &&
                std::memcmp(sec + 514, kSigOther, 4) != 0) {
                dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult signature check error\n");
                // Ends this page for the socket; sectors accepted before the failure keep their
                // marks, and another copy of the map can still supply the rest.
                break;
            }
            uint8_t parity[10];
            ecc::Ecc_10B_RS(sec, parity);
            if (std::memcmp(parity, sec + 518, 10) != 0) {
                dbgprintf("BBMgr_MixedStyleMPF::BB_TableAnalyzeResult ECC check error\n");
                break;
            }
            for (uint32_t j = 0; j < 512; ++j) {
                for (uint32_t f = 0; f < 4; ++f) {
                    // Any value but 3 counts as bad. Byte 1 holding 0xF3 in the sector with base
                    // 2048 gives j = 1, f = 1 and block 2053, the reverse of MapPageCompose. Marks
                    // are combined with OR, so a block marked in one copy stays bad whatever the
                    // others say.
                    if (((sec[j] >> (2 * f)) & 3u) == 3u) continue;
                    const uint64_t b = base + 4 * j + f;
                    // The last sector can describe more blocks than the device has; those must not
                    // be written past the end of the array.
                    if (b < m_dev_blocks)
                        m_BadBlockInfo_p[b] = uint8_t(m_BadBlockInfo_p[b] | (1u << s));
                }
            }
            // Holds the highest page number, counted within a copy, that gave an accepted sector.
            // The copies share this value, so a page lost in one can come from another.
            if (int32_t(p) > m_BBTablepageValid[s]) m_BBTablepageValid[s] = int32_t(p);
        }
    }
    return 1;
}

bool BBMgr_MixedStyleMPF::BB_GetBadBlockInfo(uint8_t* badBlockInfo) {
    if (badBlockInfo == nullptr || m_BadBlockInfo_p == nullptr) return false;
    const unsigned short active = ActiveDUTMaskGet();
    // Each active socket must have reached the last page of a copy: with 2 pages per copy, a value
    // of 0 is not enough. Inactive sockets are not asked.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        if ((active & (1u << s)) && m_BBTablepageValid[s] < int32_t(m_BBTablepagesPerBlock) - 1)
            return false;
    // The caller's buffer must hold one byte for every block of the device. On the false returns
    // above it stays untouched.
    std::memcpy(badBlockInfo, m_BadBlockInfo_p, m_dev_blocks);
    return true;
}

BB_SCHEME_REGISTER("Mixed style Multiple Partition", "BBMgr_MixedStyleMPF", 156,
                   BBMgr_MixedStyleMPF::Construct);
