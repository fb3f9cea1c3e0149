// "Skip with DPS": the image goes on with the skip walk, except that the last
// four logical blocks go to the last four good blocks of each device. Page 0
// of these blocks carries a record whose block numbers refer to the image's
// own layout; each socket gets its own copy with its physical block numbers,
// its bad-block count and a fresh code for every 512-byte section.
#include <cstring>

#include "alg/include/BigEndian.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Skip_DPS";
}

BB_SCHEME_REGISTER("Skip with DPS", "BBMgr_Skip_DPS", 84, BBMgr_Skip_DPS::Construct);

BBMgr_Skip_DPS::BBMgr_Skip_DPS(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, kFile), m_pPageBuf{}, m_pSpecialBBmark(nullptr) {}

BadBlockMgr* BBMgr_Skip_DPS::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_DPS>(params, 0);
}

BBMgr_Skip_DPS::~BBMgr_Skip_DPS() {
    dbgprintf("BBMgr_Skip_DPS: dtor\n");
    for (auto& buf : m_pPageBuf) {
        if (buf != nullptr) m_flashprogapi_p->MemFree(buf);
        buf = nullptr;
    }
    if (m_pSpecialBBmark != nullptr) m_flashprogapi_p->MemFree(m_pSpecialBBmark);
    m_pSpecialBBmark = nullptr;
}

void BBMgr_Skip_DPS::Initialize() {
    BadBlockMgr::Initialize();

    // The record and its codes sit at fixed byte places of an 8-bit page of
    // at least four 528-byte sections, and the layout needs its four end
    // blocks: anything else cannot take it.
    if (m_data_width != 8)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "device data width specified niether 16 nor 8!?");
    if (m_page_sz_bytes < kMinPageBytes)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "Page too small for the DPS record.");
    if (NumBlocksProgGet() < kEndBlocks)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "Image too small for the DPS end blocks.");

    if (m_pSpecialBBmark == nullptr) {
        void* p = m_flashprogapi_p->MemAlloc(kMarkEntries * sizeof(SPECIAL_BBMARK_TABLE));
        if (p != nullptr) {
            m_pSpecialBBmark = static_cast<SPECIAL_BBMARK_TABLE*>(p);
            for (int i = 0; i < kMarkEntries; ++i) m_pSpecialBBmark[i] = SPBBMARK_IGNORE;
            // An image page passes the mark check when spare byte 0 or 53 is 0xFF.
            m_pSpecialBBmark[0] = SPBBMARK_LOWBYTE;
            m_pSpecialBBmark[53] = SPBBMARK_LOWBYTE;
            m_pSpecialBBmark[54] = SPBBMARK_END;
        }
    }
    for (auto& buf : m_pPageBuf) {
        if (buf != nullptr) continue;
        buf = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes));
        if (buf == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "Allocation of DPS Failed.");
    }
}

uint32_t BBMgr_Skip_DPS::NumBlocksReadGet() {
    const uint32_t p = NumBlocksProgGet();
    return p < kEndBlocks ? 0 : p - kEndBlocks;
}

void BBMgr_Skip_DPS::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                       uint32_t startBlk) {
    const uint32_t p = NumBlocksProgGet();
    if (p < kEndBlocks || logical < p - kEndBlocks) {
        BBMgr_SkipCore::BlockNumTranslate(logical, physical, startBlk);
        return;
    }
    // Logical p - 1 goes to the last good block, p - 2 to the one before...
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        physical[s] = BackwardBlock(s, m_dev_blocks - (p - logical));
}

uint32_t BBMgr_Skip_DPS::ForwardBlock(int s, uint32_t v) const {
    // The block the skip walk from block 0 gives to logical block v.
    return uint32_t(SkipWalk(uint32_t(s), v, 0));
}

uint32_t BBMgr_Skip_DPS::BackwardBlock(int s, uint32_t v) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    if (list == nullptr) return v;
    for (uint32_t i = m_bad_blk_cnt[s]; i-- > 0;) {
        if (list[i].dwBlock < v) break;
        --v;
    }
    return v;
}

uint32_t BBMgr_Skip_DPS::make_ecc_256word(unsigned short* words) {
    // Word m bit q is bit 16m + q of the section: the same bits, at the same
    // addresses, as the section's 512 bytes with each word low byte first,
    // and the code is the inverted parity code of those bytes (bits 2j, 2j+1
    // even/odd(4 + j), 16 + 2j, 17 + 2j even/odd(j)).
    uint8_t bytes[512];
    for (uint32_t m = 0; m < 256; ++m) {
        bytes[2 * m] = uint8_t(words[m]);
        bytes[2 * m + 1] = uint8_t(words[m] >> 8);
    }
    return ecc::make_ecc_512byte(bytes);
}

void BBMgr_Skip_DPS::RecordCompose(int s, uint8_t* page) {
    PutLE32(page + kRecBlock, ForwardBlock(s, GetLE32(page + kRecBlock)));
    PutLE32(page + kRecBadCount, m_bad_blk_cnt[s]);

    uint32_t entry[kRecEntries];
    for (int k = 0; k < kRecEntries; ++k) entry[k] = GetLE32(page + RecEntryOffset(k));
    // Entries 0 .. n-1 form the ascending part of the table.
    int n = 14;
    for (int r = 1; r <= 14; ++r) {
        if (entry[r] <= entry[r - 1]) {
            n = r;
            break;
        }
    }
    for (int k = 0; k < n; ++k) PutLE32(page + RecEntryOffset(k), ForwardBlock(s, entry[k]));
    PutLE32(page + RecEntryOffset(15), BackwardBlock(s, entry[15]));

    // The codes last, over the record as written.
    for (uint32_t c = 0; c < 4; ++c) {
        uint8_t* section = page + kSection * c;
        unsigned short w[256];
        for (int m = 0; m < 256; ++m) w[m] = uint16_t(section[2 * m] | (section[2 * m + 1] << 8));
        const uint32_t code = make_ecc_256word(w);
        section[kSectionCode] = uint8_t(code);
        section[kSectionCode + 1] = uint8_t(code >> 8);
        section[kSectionCode + 2] = uint8_t(code >> 16);
    }
}

void BBMgr_Skip_DPS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                 uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t p = NumBlocksProgGet();
    if (p < kEndBlocks || block < p - kEndBlocks || page != 0) {
        mode = DATA_MODE_SHARED;
        return;
    }
    mode = DATA_MODE_PER_SKT;
    const uint8_t* image = data[0];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Initialize refuses pages shorter than the record, and gives every
        // socket its buffer.
        if (m_pPageBuf[s] == nullptr)
            ErrorRaise(host_error::kInternalCheck, __LINE__, kFile, "not intialized");
        std::memcpy(m_pPageBuf[s], image, m_page_sz_bytes);
        RecordCompose(s, m_pPageBuf[s]);
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPageBuf[s];
}
