/*
 * Places user blocks from block 0 upward and reserves the top m_blk_bad_max blocks, the RBA, for
 * replacements and for two copies of a block map. AreaSetUp fixes this layout and the two logical
 * numbers of the map copies, starting at m_dwBMPLogBlock. Once the bad blocks are read,
 * BadBlocksReadNotify calls BMPBufferGenerate. TopPairWalk finds a place for the copies and
 * ReplacementWalk gives bad blocks their substitutes, leaving the results in m_dwBMPPhyBlock and
 * the bad block lists. BlockNumTranslate reads both, and PageDataGet hands out the composed map
 * pages.
 */
#include "bbm/schemes/ftl/FlashFxBmp.h"

#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/Hamming.h"
#include "lm/LM_Phapi.h"

namespace flashfx {

namespace {

const uint8_t kSignature[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};

void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

// Gives the exponent for powers of two from 32 KiB to 2 MiB, so 131072 bytes become 17. Other
// sizes come back unchanged.
uint32_t BlockSizeCode(uint32_t blockMainBytes) {
    for (uint32_t code = 15; code <= 21; ++code)
        if (blockMainBytes == (1u << code)) return code;
    return blockMainBytes;
}

// Writes a 32-byte header, then fills the rest of the main area with map entries, all
// little-endian. The spare bytes stay 0xFF. mainBytes must be at least 32, as the entry count
// would wrap otherwise, and map must hold that many entries: 504 for 2048 bytes.
void BmpPageCompose(uint8_t* page, uint32_t mainBytes, uint32_t spareBytes, const BmpHeader& h,
                    const uint32_t* map, uint32_t copy) {
    std::memset(page, 0xFF, size_t(mainBytes) + spareBytes);
    std::memcpy(page, kSignature, 8);
    PutLE32(page + 8, h.rbaStartWord);
    PutLE16(page + 12, h.blockSizeWord);
    // This word is the one difference between the two copies.
    PutLE16(page + 14, copy == 0 ? 0x0000 : 0xFFFF);
    PutLE32(page + 16, h.rbaStartWord);
    PutLE16(page + 20, h.blockSizeWord);
    PutLE16(page + 22, h.pageSize);
    PutLE16(page + 24, 0xFFFF);
    PutLE16(page + 26, h.rbaSizeWord);
    PutLE16(page + 28, h.rbaSizeWord);
    PutLE16(page + 30, 0xFFFF);
    const uint32_t n = (mainBytes - 32) / 4;
    for (uint32_t k = 0; k < n; ++k) PutLE32(page + 32 + 4 * k, map[k]);
}

}  // namespace flashfx

using namespace flashfx;

FlashFxBmpFrame::FlashFxBmpFrame(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                                 uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                                 FlashProgAPI* flashapi_p, uint8_t data_width,
                                 uint32_t die_avail_start, uint32_t die_data_start,
                                 uint32_t die_avail_end, uint32_t die_data_end,
                                 uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset),
      m_usRBAStartNo(0),
      m_usRBABlkAmount(0),
      m_usUBAStartNo(0),
      m_dwBMPLogBlock(0),
      m_dwBMPPageBytes(0),
      m_pBMPBuf{},
      m_pBlankPage(nullptr),
      m_pSpecialBBmark(nullptr),
      m_dwTopBlock(dev_blocks - 1),
      m_dwBMPPhyBlock{} {}

// The page buffers come from new[] and the mark list from MemAlloc, so each needs its own way of
// being freed.
FlashFxBmpFrame::~FlashFxBmpFrame() {
    for (auto& socket : m_pBMPBuf)
        for (uint8_t*& p : socket) {
            delete[] p;
            p = nullptr;
        }
    delete[] m_pBlankPage;
    m_pBlankPage = nullptr;
    if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
    m_pSpecialBBmark = nullptr;
}

// Expects m_blk_bad_max to be final, because the RBA, the map position and the checks all derive
// from it. With 1024 blocks and a reserve of 24 the RBA is 1000 to 1023. The block flags are
// changed only after the settings have passed.
void FlashFxBmpFrame::AreaSetUp(const char* file) {
    for (uint32_t& c : m_bad_blk_cnt) c = 0;
    m_dwBMPPageBytes = (m_page_size + m_spare_size) * m_dev_word_size;
    // A second Initialize keeps the buffers of the first.
    for (auto& socket : m_pBMPBuf)
        for (uint8_t*& p : socket)
            if (p == nullptr) p = new uint8_t[m_dwBMPPageBytes];
    if (m_pBlankPage == nullptr) m_pBlankPage = new uint8_t[m_dwBMPPageBytes];
    std::memset(m_pBlankPage, 0xFF, m_dwBMPPageBytes);
    for (auto& socket : m_pBMPBuf)
        for (uint8_t* p : socket) std::memset(p, 0xFF, m_dwBMPPageBytes);

    m_usRBAStartNo = m_dev_blocks - m_blk_bad_max;
    m_usRBABlkAmount = m_blk_bad_max;
    m_usUBAStartNo = 0;
    // The 64-bit sum exposes a reserve larger than the device: the start wraps to a huge number,
    // and the end then lies far past the last block.
    const uint64_t rbaEnd = uint64_t(m_usRBAStartNo) + m_usRBABlkAmount;
    if (m_img_blocks > m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, file, "Image blks exceed device blks");
    if (m_usUBAStartNo >= m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, file, "UBA area exceeds device size.");
    if (rbaEnd > m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, file, "RBA area exceeds device size.");
    // With the user area starting at 0, this catches a reserve that takes up the whole device.
    if (m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= rbaEnd)
        ErrorRaise(host_error::kSetting, __LINE__, file, "UBA start block is in RBA area.");
    // The map describes every RBA block, and the block-map blocks follow
    // the user blocks of the image.
    if (m_mainarea_sz_bytes < 32 + 4 * 2 || m_usRBABlkAmount > MapEntries()) {
        char text[96];
        std::snprintf(text, sizeof text, "RBA of %u blocks exceeds the block map of %u entries",
                      unsigned(m_usRBABlkAmount),
                      unsigned(m_mainarea_sz_bytes < 32 ? 0 : MapEntries()));
        ErrorRaise(host_error::kSetting, __LINE__, file, text);
    }
    // The image is counted with the reserve included: 1024 image blocks less 24 put the map copies
    // at logical 1000 and 1001. An image smaller than the reserve wraps e, which the signed test
    // below detects.
    uint64_t e = m_img_blocks - uint64_t(m_usUBAStartNo);
    if (m_usUBAStartNo < m_usRBAStartNo) e -= m_usRBABlkAmount;
    if (int64_t(e) < 0 || m_img_blocks < m_usUBAStartNo)
        ErrorRaise(host_error::kSetting, __LINE__, file,
                   "Image blks do not reach beyond the RBA size");
    m_dwBMPLogBlock = uint32_t(e);

    m_flashprogapi_p->BlockFlagSet(1, m_dwBMPLogBlock, 1);
    m_flashprogapi_p->BlockFlagSet(1, m_dwBMPLogBlock + 1, 1);
    m_flashprogapi_p->BlockFlagsUpdate();
    // Padding the layout does not program, and image data where the two
    // block-map blocks go, are named.
    ImageLeftOutPost({m_dwBMPLogBlock, m_dwBMPLogBlock + 1});
}

void FlashFxBmpFrame::Datalight30Initialize(const char* file) {
    // Replaces the limit given to the constructor with 24 blocks in every 1024, rounded down, so
    // 4096 blocks reserve 96. It must precede AreaSetUp, which reads it.
    m_blk_bad_max = uint32_t((uint64_t(m_dev_blocks) * 24) >> 10);
    BadBlockMgr::Initialize();
    AreaSetUp(file);
    MarkListBuild();
    const uint64_t bytes = uint64_t(m_page_size + (m_prog_spare == 1 ? m_spare_size : 0)) *
                           m_dev_word_size * m_dwBMPLogBlock * m_pages_per_blk;
    char text[64];
    std::snprintf(text, sizeof text, "Max user data size = %d bytes", int(uint32_t(bytes)));
    m_flashprogapi_p->EvtLogPost(text);
}

// The map copies are tried first; otherwise their logical numbers would be treated as user blocks.
void FlashFxBmpFrame::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    if (BmpBlockTranslate(logical, physical)) return;
    UserAreaTranslate(logical, physical);
}

// Leaves the list null if the allocation fails. The 18 bytes are nine 16-bit entries.
void FlashFxBmpFrame::MarkListBuild() {
    if (m_pSpecialBBmark != nullptr || !HasSpecialBBmark()) return;
    m_pSpecialBBmark = static_cast<SPECIAL_BBMARK_TABLE*>(m_flashprogapi_p->MemAlloc(18));
    if (m_pSpecialBBmark == nullptr) return;
    const SPECIAL_BBMARK_TABLE list[9] = {SPBBMARK_LOWBYTE, SPBBMARK_IGNORE, SPBBMARK_LOWBYTE,
                                          SPBBMARK_IGNORE,  SPBBMARK_IGNORE, SPBBMARK_IGNORE,
                                          SPBBMARK_END,     SPBBMARK_END,    SPBBMARK_END};
    std::memcpy(m_pSpecialBBmark, list, sizeof list);
}

// The map blocks are programmed with their spare area even when the job leaves it out, because
// BmpPagesCompose fills that area as well.
uint32_t FlashFxBmpFrame::NumWordsProgPerPageGet(uint32_t blk, uint32_t page) {
    if (m_prog_spare != 0 || blk >= m_dwBMPLogBlock) return m_page_size + m_spare_size;
    return m_page_size;
}

uint32_t FlashFxBmpFrame::NumWordsReadPerPageGet(uint32_t blk, uint32_t page) {
    return m_prog_spare != 0 ? m_page_size + m_spare_size : m_page_size;
}

// Only page 0 of a map block carries data, which differs by socket as each has its own bad blocks.
// The remaining pages share one blank buffer.
void FlashFxBmpFrame::PageDataGet(uint32_t blk, uint32_t page, DATA_MODE_E& mode,
                                  uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (blk < m_dwBMPLogBlock) {
        BadBlockMgr::PageDataGet(blk, page, mode, data, info);
        return;
    }
    if (page != 0) {
        mode = DATA_MODE_SHARED;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBlankPage;
        return;
    }
    const uint64_t bmp_copy = uint64_t(blk) - m_dwBMPLogBlock;
    if (!(bmp_copy < 2))
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, "BBMgr_Datalight_v3",
                    "assert failed: bmp_copy<2 && bmp_copy>=0");
    mode = DATA_MODE_PER_SKT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBMPBuf[s][bmp_copy];
}

// The map is derived from the bad block lists, so the base class must have completed without a
// result to pass on.
int FlashFxBmpFrame::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    return BMPBufferGenerate();
}

// Numbers that reach the RBA jump over it; then each socket looks for the block in its own list.
// If 37 is bad on one socket with 1018 as replacement, that socket gets 1018 and the others keep
// 37.
void FlashFxBmpFrame::UserAreaTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    uint64_t p = uint64_t(logical) + m_usUBAStartNo;
    if (m_usUBAStartNo <= m_usRBAStartNo && m_usRBAStartNo <= p) p += m_usRBABlkAmount;
    const uint32_t block = p > 0xFFFFFFFFu ? kNoBlock : uint32_t(p);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        physical[s] = block;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
            if (m_bad_blk_list[s][i].dwBlock == block) {
                physical[s] = m_bad_blk_list[s][i].dwReplacement;
                break;
            }
        }
    }
}

bool FlashFxBmpFrame::BmpBlockTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    const uint32_t e = m_dwBMPLogBlock;
    if (logical != e && logical != e + 1) return false;
    // The copies sit in two neighbouring blocks, the first in the lower one. kNoBlock is tested
    // beforehand so that the second copy does not turn it into kNoBlock + 1.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        physical[s] =
            m_dwBMPPhyBlock[s] == kNoBlock ? kNoBlock : m_dwBMPPhyBlock[s] + (logical - e);
    return true;
}

// Returns true when the host's answer is nonzero, which CountChecks takes as leave to go on.
bool FlashFxBmpFrame::SocketFail(uint32_t s, const char* text) {
    m_flashprogapi_p->EvtLogPost(text);
    return m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) != 0;
}

bool FlashFxBmpFrame::RbaTooSmall(uint32_t s, uint32_t need) {
    char text[96];
    std::snprintf(text, sizeof text, "Reserved block array too small, need:%d blocks on DUT%d \n",
                  int(need), int(SocketNumChange(s + 1)));
    return SocketFail(s, text);
}

// Two blocks are added for the map copies: a reserve of 24 accepts 22 bad blocks and refuses 23.
// failed is only ever set, so the caller has to clear it.
bool FlashFxBmpFrame::CountChecks(uint32_t s, bool* failed) {
    const uint32_t cnt = m_bad_blk_cnt[s];
    bool goOn = true;
    if (cnt > m_blk_bad_max || uint64_t(cnt) + 2 > m_usRBABlkAmount) {
        *failed = true;
        // The report stands left of && so that it is made even when goOn is already false.
        goOn = RbaTooSmall(s, cnt) && goOn;
    }
    if (uint64_t(cnt) + 2 > MapEntries()) {
        *failed = true;
        char text[96];
        std::snprintf(text, sizeof text, "Map table is too small for %d blocks on DUT%d \n",
                      int(cnt), int(SocketNumChange(s + 1)));
        goOn = SocketFail(s, text) && goOn;
    }
    return goOn;
}

// Turns the socket's map position and all its replacements into kNoBlock, which also undoes those
// given out before a walk failed.
void FlashFxBmpFrame::SocketLeftOut(uint32_t s) {
    m_dwBMPPhyBlock[s] = kNoBlock;
    for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) m_bad_blk_list[s][i].dwReplacement = kNoBlock;
    for (uint8_t* p : m_pBMPBuf[s]) std::memset(p, 0xFF, m_dwBMPPageBytes);
}

// InsertParityBit changes the value in place, so each number must be complete before the call and
// stored after it.
BmpHeader FlashFxBmpFrame::DeviceHeader() const {
    BmpHeader h{};
    uint32_t start = m_dev_blocks - m_blk_bad_max;
    ecc::InsertParityBit(start, 1, 31);
    h.rbaStartWord = start;
    uint32_t code = BlockSizeCode(m_page_size * m_pages_per_blk * m_dev_word_size);
    ecc::InsertParityBit(code, 1, 15);
    h.blockSizeWord = uint16_t(code);
    h.pageSize = m_mainarea_sz_bytes <= 512 ? 512 : 2048;
    uint16_t size = uint16_t(m_blk_bad_max);
    ecc::InsertParityBit(size, 1, 15);
    h.rbaSizeWord = size;
    return h;
}

void FlashFxBmpFrame::BmpPagesCompose(uint32_t s, const BmpHeader& h, const uint32_t* map) {
    for (uint32_t copy = 0; copy < 2; ++copy) {
        uint8_t* page = m_pBMPBuf[s][copy];
        BmpPageCompose(page, m_mainarea_sz_bytes, m_spare_sz_bytes, h, map, copy);
        BmpSpareCompose(page);
        // The swap comes last because it covers the whole page, including the spare bytes just
        // composed.
        BBMgr_SwapEndian(page, m_dwBMPPageBytes, nullptr, 0);
    }
}

// k advances even when the table is full, so it keeps matching the block position while surplus
// entries are dropped.
void FlashFxBmpFrame::MapPut(uint32_t* map, uint32_t n, uint32_t* k, uint32_t value) {
    if (*k < n) map[*k] = value;
    ++*k;
}

// Looks down from the top block for two adjacent good blocks; the bad block list must be in
// ascending order. Map entry 0 stands for the top block, entry 1 for the one below. With top 1023
// and 1021 and 1023 bad, 1023 to 1021 are marked bad, the pair is 1019 and 1020, and b ends at 5.
// Returns false if the pair would leave the RBA.
bool FlashFxBmpFrame::TopPairWalk(uint32_t s, uint32_t* map, uint32_t n, uint32_t* k, uint32_t* b) {
    const BadBlkTable* list = m_bad_blk_list[s];
    uint32_t c = m_dwTopBlock;
    *b = 2;
    uint32_t i = m_bad_blk_cnt[s];
    bool stoppedAtEntry = i != 0;
    bool listEmpty = i == 0;
    while (i > 0) {
        const uint32_t entry = list[i - 1].dwBlock;
        if (entry == c) {
            MapPut(map, n, k, kMapBad);
            --c;
            *b += 1;
        } else if (c > 0 && entry == c - 1) {
            // c is good but has no good neighbour below: left unused.
            MapPut(map, n, k, kMapBad);
            MapPut(map, n, k, kMapBad);
            c -= 2;
            *b += 2;
        } else {
            break;
        }
        --i;
        if (i == 0) stoppedAtEntry = false;
        // The pair must stay inside the RBA.
        if (c < uint64_t(m_usRBAStartNo) + 1) return false;
    }
    if (c < uint64_t(m_usRBAStartNo) + 1) return false;
    if (*k < n) map[*k] = kMapBmpBlock;
    if (*k + 1 < n) map[*k + 1] = kMapBmpBlock;
    // If the walk used up the whole list, k stays on the pair. ReplacementWalk then adds no
    // entries, since every bad block lies above the RBA start.
    if (listEmpty || stoppedAtEntry) *k += 2;
    m_dwBMPPhyBlock[s] = c - 1;
    return true;
}

// Hands out good RBA blocks downward from just below the map pair, one for each bad block from
// fsStart up to the RBA start. In the example of b = 5 the first candidate is 1018.
bool FlashFxBmpFrame::ReplacementWalk(uint32_t s, uint32_t* map, uint32_t n, uint32_t* k,
                                      uint32_t b, uint32_t fsStart, bool fsEntries,
                                      uint32_t* need) {
    BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t cnt = m_bad_blk_cnt[s];
    const int64_t start = m_usRBAStartNo;
    // Signed, so that a candidate running below block 0 still compares as less than start.
    int64_t cand = int64_t(m_dwTopBlock) - b;
    for (uint32_t i = 0; i < cnt; ++i) {
        const uint32_t blk = list[i].dwBlock;
        if (blk > m_usRBAStartNo) break;
        if (blk < fsStart) continue;
        // One pass down the list: every bad block at the candidate moves it
        // one block down.
        for (uint32_t j = cnt; j > 0; --j) {
            if (int64_t(list[j - 1].dwBlock) == cand) {
                MapPut(map, n, k, kMapBad);
                --cand;
            }
        }
        // With top 1023 and start 1000, a candidate of 999 reports a need of 25 blocks, one more
        // than the 24 reserved.
        if (cand < start) {
            *need = uint32_t(int64_t(m_dwTopBlock) - cand + 1);
            return false;
        }
        list[i].dwReplacement = uint32_t(cand);
        // The first RBA block gets a replacement when bad but no map entry, as it is not a user
        // block.
        if (blk < m_usRBAStartNo) {
            uint32_t entry = kMapReplacement + blk;
            if (fsEntries) {
                entry = blk - fsStart;
                ecc::InsertParityBit(entry, 1, 31);
            }
            MapPut(map, n, k, entry);
        }
        --cand;
    }
    return true;
}
