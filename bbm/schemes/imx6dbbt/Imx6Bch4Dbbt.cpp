/*
 * Composes the DBBT header page and list page of each socket and encodes them into raw device
 * pages. Initialize has to run first: it reads the settings, checks the page geometry and takes
 * the marker offset from image page 0, and Gen_Ecc_Page relies on the last two. Once the bad
 * blocks are known, BadBlocksReadNotify maps the blocks and has the two builders fill
 * m_pDBBTHeaderBuf and m_pDBBTListBuf. A builder lays out metadata and main area, and Gen_Ecc_Page
 * converts that page in place, except for an empty list, which stays erased.
 */
#include "bbm/schemes/imx6dbbt/Imx6Bch4Dbbt.h"

#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/BchImx.h"
#include "bbm/schemes/imx6dbbt/Imx6Bch4Page.h"
#include "bbm/schemes/imx6dbbt/Imx6Texts.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr auto kFailOp = AlgorithmTypes::READ;

// Starts from the variant shared by the family and replaces only what differs. The text tables are
// static objects, so the pointers stay valid in the returned copy.
BBMgr_ImxBootArea::Variant Bch4BootVariant(const char* fileName) {
    BBMgr_ImxBootArea::Variant v = imx6texts::DbbtVariant(fileName);
    v.startupText = nullptr;
    v.texts = &imx6texts::Bch4();
    v.frameTexts = &imx6texts::Bch4Frame();
    // The raw list page carries the exchange byte in metadata byte 0.
    v.listByte0Free = true;
    v.layoutTooSmall =
        "Unexpected setting for BB: the page does not take the i.MX6 BCH-4 raw page layout";
    return v;
}

// Stores the low byte first whatever the host's byte order: 0x00000102 becomes 02 01 00 00.
void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

BBMgr_Imx6Bch4Dbbt::BBMgr_Imx6Bch4Dbbt(BBM_SCHEME_CTOR_PARAMS, const Bch4Variant& variant)
    : BBMgr_ImxBootArea(BBM_SCHEME_CTOR_ARGS, Bch4BootVariant(variant.fileName)),
      m_bch4(variant),
      m_dwPartGap{},
      m_DBBT_ImagePage0(nullptr),
      m_dwMarkerOffset(0) {
    m_bEndCheckWhileReading = true;
    // The scheme reads no debug-level setting: the texts gated by it stay off.
    m_dwDebugLevel = 0;
    m_dwChipIDBlock = NO_BLOCK;
}

BBMgr_Imx6Bch4Dbbt::~BBMgr_Imx6Bch4Dbbt() { HostGive(m_DBBT_ImagePage0); }

void BBMgr_Imx6Bch4Dbbt::Initialize() {
    FlashProgAPI* api = m_flashprogapi_p;
    m_dwDebugLevel = 0;
    m_dwDBBTCreate = 1;
    // These defaults stand before the settings are read. They put the FCB copies in blocks 0..3,
    // the DBBT in blocks 4..7 and the firmware from block 8.
    m_dwFWStartBlock = 8;
    m_dwFCBCopies = 4;
    m_dwDBBTLastPartition = 0;
    m_dwDBBTLastBlock = 0;
    m_dwChipIDProgramming = 0;
    m_dwChipIDBlock = NO_BLOCK;
    api->SFValueGet(m_t->fwStartName, &m_dwFWStartBlock);
    api->SFValueGet("iMX FCB Copies", &m_dwFCBCopies);
    api->SFValueGet(m_t->lastPartName, &m_dwDBBTLastPartition);
    m_dwDBBTFirstBlock = m_dwFCBCopies;
    m_dwDBBTHeaderPage = 0;

    // This bypasses BBMgr_ImxBootArea::Initialize, so the settings, buffers and checks the scheme
    // needs are handled in this method.
    BadBlockMgr::Initialize();
    // Gen_Ecc_Page copies into work buffers of fixed size without a check of its own, so a page
    // that does not fit has to be refused here.
    if (!PageLayoutFits()) Error553(__LINE__, m_variant.layoutTooSmall);

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t** bufs[] = {&m_pSktPageBuf[s], &m_pDBBTHeaderBuf[s], &m_pDBBTListBuf[s]};
        for (uint8_t** b : bufs)
            if (*b == nullptr)
                *b = static_cast<uint8_t*>(
                    HostTake(m_page_sz_bytes, "m_page_data Malloc\tis not successful."));
    }
    if (m_DBBT_ImagePage0 == nullptr)
        m_DBBT_ImagePage0 = static_cast<uint8_t*>(
            HostTake(m_page_sz_bytes, "m_DBBT_ImagePage0 Malloc is not successful ."));
    std::memset(m_DBBT_ImagePage0, 0, m_page_sz_bytes);
    if (m_pBBTableInfo == nullptr)
        m_pBBTableInfo = static_cast<uint8_t*>(HostTake(m_dev_blocks, m_t->mallocFail));
    std::memset(m_pBBTableInfo, 0, m_dev_blocks);

    uint8_t* buf = m_DBBT_ImagePage0;
    if (api->ImageBufGet(0, &buf, m_page_sz_bytes) != m_page_sz_bytes)
        Error553(__LINE__, "ImageBufGet failed");
    const uint32_t at = m_bch4.markerOffsetAt;
    // Low byte first: E2 07 gives 0x07E2 = 2018. With 2048 main bytes the check below accepts 1536
    // to 2046.
    m_dwMarkerOffset = uint32_t(m_DBBT_ImagePage0[at]) | uint32_t(m_DBBT_ImagePage0[at + 1]) << 8;
    // The exchange must fall on the last chunk, where the mark position is.
    if (!imx6bch4::MarkerOffsetFits(m_mainarea_sz_bytes, m_dwMarkerOffset)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Unexpected setting for BB: bad-block marker offset %u of image page 0 "
                      "(bytes %u, %u) lies outside the last chunk",
                      unsigned(m_dwMarkerOffset), unsigned(at), unsigned(at + 1));
        Error553(__LINE__, text);
    }

    PartitionTableRead();
    PartitionWithoutEndRefuse();
    // The setting names a partition 1..16; a larger value names none.
    if (m_dwDBBTLastPartition > PARTITIONS)
        Error553(__LINE__, "Unexpected setting for BB: iMX DBBT last partition included in DBBT");
    // The range check has to come before this access because the setting less one is the index: 3
    // reads m_dwPartEnd[2], and 0 leaves the last block at 0.
    if (m_dwDBBTLastPartition != 0) m_dwDBBTLastBlock = m_dwPartEnd[m_dwDBBTLastPartition - 1];

    // GapsTurnOff needs the partition table read above and updates the flags itself, so only the
    // other branch calls BlockFlagsUpdate.
    if (m_bch4.dataOnly) {
        GapsTurnOff();
        UnprogrammedDataName();
    } else {
        api->BlockFlagsUpdate();
    }

    // A new map starts as the identity, block b on block b; a map that already exists is kept.
    for (auto& map : m_dwBlockMap) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(HostTake(4 * m_dev_blocks, m_t->mallocFail));
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b;
    }
}

// Walks the partition indexes from the last to the first and clears the blocks in front of each.
// With 1024 blocks, partition 0 at 8 with length 100 and partition 1 at 200 with length 300, index
// 2 clears 500..1023 (gap 524), index 1 clears 108..199 (gap 92) and index 0 clears 0..7 (gap 8).
void BBMgr_Imx6Bch4Dbbt::GapsTurnOff() {
    FlashProgAPI* api = m_flashprogapi_p;
    // Blocks [lo, hi) turned off from the top down; what lies outside the
    // device, or a range that a partition without an End turns upside down,
    // turns nothing off.
    auto off = [&](uint64_t lo, uint64_t hi) {
        if (hi > m_dev_blocks) hi = m_dev_blocks;
        // Counting b down and clearing b - 1 lets the loop end at lo = 0 without an unsigned wrap.
        for (uint64_t b = hi; b > lo; --b) api->BlockFlagSet(1, uint32_t(b - 1), 0);
    };
    auto dataEnd = [&](uint32_t i) { return uint64_t(m_dwPartStart[i]) + m_dwPartLength[i]; };
    // A partition that starts before the previous data ends gives 0 instead of a wrapped
    // difference, and off() then gets an empty range.
    auto gap = [](uint64_t from, uint64_t to) { return uint32_t(to > from ? to - from : 0); };
    for (int i = int(PARTITIONS) - 1; i >= 0; --i) {
        const uint32_t u = uint32_t(i);
        if (!IsPartitionUsed(u)) {
            m_dwPartGap[u] = 0;
            // Only the first unused index after a used partition covers the tail of the device;
            // further unused ones record 0.
            if (u > 0 && IsPartitionUsed(u - 1)) {
                m_dwPartGap[u] = gap(dataEnd(u - 1), m_dev_blocks);
                off(dataEnd(u - 1), m_dev_blocks);
            }
        } else {
            // No index follows the last one to cover its tail, so it is cleared here; m_dwPartGap
            // does not record it.
            if (u == PARTITIONS - 1) off(dataEnd(u), m_dev_blocks);
            if (u > 0) {
                m_dwPartGap[u] = gap(dataEnd(u - 1), m_dwPartStart[u]);
                off(uint64_t(m_dwPartStart[u]) - m_dwPartGap[u], m_dwPartStart[u]);
            } else {
                m_dwPartGap[0] = m_dwPartStart[0];
                off(0, m_dwPartStart[0]);
            }
        }
        api->BlockFlagsUpdate();
    }
}

// Counts the whole device even for the data-only variant, where the block flags leave blocks out,
// not this count.
uint32_t BBMgr_Imx6Bch4Dbbt::NumBlocksProgGet() { return m_dev_blocks; }
bool BBMgr_Imx6Bch4Dbbt::HasSpecialBBmark() { return false; }
SPECIAL_BBMARK_TABLE* BBMgr_Imx6Bch4Dbbt::GetSpecialBBmark() { return nullptr; }

// A nonzero result of the base class ends the call before any DBBT page is composed.
int BBMgr_Imx6Bch4Dbbt::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    MapBlocks();
    PlacementSettle(m_dwFWStartBlock);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t count = DbbtCount(s);
        if (count > ListCapacity()) {
            // The list is not split over further pages.
            Post("DBBT list of %d bad blocks does not fit the list page on DUT%d", int(count),
                 SocketShown(s));
            m_flashprogapi_p->DUTFailReport(kFailOp, uint8_t(1u << s), 0, 1);
            // The cut keeps the entries inside the main area and the header in step with the list.
            // With 2048 main bytes the capacity is 510; an uncut count of 513 would make the
            // header announce 2 list pages.
            count = ListCapacity();
        }
        DbbtHeaderBuild(s, count);
        DbbtListBuild(s, count);
    }
    return r;
}

bool BBMgr_Imx6Bch4Dbbt::PageLayoutFits() const {
    return imx6bch4::GeometryFits(m_mainarea_sz_bytes, m_page_sz_bytes);
}

void BBMgr_Imx6Bch4Dbbt::DbbtHeaderBuild(int s, uint32_t count) {
    uint8_t* h = m_pDBBTHeaderBuf[s];
    const uint32_t d = m_mainarea_sz_bytes;
    std::memset(h, 0xFF, 10);
    std::memset(h + 10, 0x00, d);
    std::memcpy(h + 14, "DBBT", 4);
    h[21] = 0x01;
    // Number of list pages, rounded up: with d = 2048, no bad blocks give 0 and 1 to 510 give 1.
    PutLE32(h + 26, (4 * count + d - 1) / d);
    Gen_Ecc_Page(h);
    // The swap for 16-bit devices has to follow the encoding, because parity and nibble order are
    // worked out on unswapped bytes.
    if (m_dev_word_size == 2) SwapEndianBuff(h, m_page_sz_bytes);
}

void BBMgr_Imx6Bch4Dbbt::DbbtListBuild(int s, uint32_t count) {
    uint8_t* l = m_pDBBTListBuf[s];
    std::memset(l, 0xFF, m_page_sz_bytes);
    if (count == 0) return;  // erased, not encoded
    const BadBlkTable* list = m_bad_blk_list[s];
    PutLE32(l + 10, 0);
    PutLE32(l + 14, count);
    // Relies on the caller having limited count: with 2048 main bytes, entry 509 fills bytes
    // 2054..2057, the last of the main area.
    for (uint32_t i = 0; i < count; ++i) PutLE32(l + 18 + 4 * i, list[i].dwBlock);
    Gen_Ecc_Page(l);
    if (m_dev_word_size == 2) SwapEndianBuff(l, m_page_sz_bytes);
}

// The leading :: selects the free function; without it the method would call itself.
void BBMgr_Imx6Bch4Dbbt::CalcBCH4ECC7(int nbits, const uint8_t* data, uint8_t* ecc) {
    ::CalcBCH4ECC7(nbits, data, ecc);
}

// Works on a copy because RawPageBuild must not read and write the same buffer. The result
// replaces the whole page, spare bytes included, so the caller need not set anything behind the
// main area.
void BBMgr_Imx6Bch4Dbbt::Gen_Ecc_Page(uint8_t* page) {
    void* src = m_flashprogapi_p->MemAlloc(imx6bch4::kWorkBytes);
    void* raw = m_flashprogapi_p->MemAlloc(imx6bch4::kWorkBytes);
    if (src == nullptr || raw == nullptr) {
        HostGive(src);
        HostGive(raw);
        Error553(__LINE__, "malloc rawBuffer failed.\n");
    }
    std::memcpy(src, page, m_mainarea_sz_bytes + 10);
    imx6bch4::RawPageBuild(static_cast<const uint8_t*>(src), static_cast<uint8_t*>(raw),
                           m_mainarea_sz_bytes, m_page_sz_bytes, m_dwMarkerOffset);
    std::memcpy(page, raw, m_page_sz_bytes);
    HostGive(src);
    HostGive(raw);
}
