#include "bbm/schemes/gbbm/BBMgr_SAM_PocketMory.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Samsung PocketMory Filesystem", "..\\BBMgr_SAM_PocketMory.cpp", 111,
                   BBMgr_SAMSUNG_Pocketmory::Construct);

namespace {

const char kFile[] = "BBMgr_SAM_PocketMory";

// Context field offsets.
constexpr uint32_t kCxtBank = 0;
constexpr uint32_t kCxtArea7Starts = 4;    // 65 16-bit entries
constexpr uint32_t kCxtStatusIndex = 140;  // (j + 3) mod 4
constexpr uint32_t kCxtBadCount = 144;
constexpr uint32_t kCxtPairCount = 150;
constexpr uint32_t kCxtReserve = 152;  // 800 16-bit entries
constexpr uint32_t kCxtGroups = 1752;  // 256 bytes
constexpr uint32_t kCxtGroupBytes = 256;
constexpr uint32_t kCxtStatus = 2008;  // 4 bytes

void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// The first of status bytes 0..3 that is 0, or 4.
uint32_t FirstGoodStatus(const uint8_t* cxt) {
    uint32_t j = 0;
    while (j < 4 && cxt[kCxtStatus + j] != 0) ++j;
    return j;
}

}  // namespace

BBMgr_SAMSUNG_Pocketmory::BBMgr_SAMSUNG_Pocketmory(
    uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk, uint32_t blk_bad_max,
    uint32_t page_size, uint32_t spare_size, FlashProgAPI* flashapi_p, uint8_t data_width,
    uint32_t die_avail_start, uint32_t die_data_start, uint32_t die_avail_end,
    uint32_t die_data_end, uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset),
      m_dwPad{},
      m_dwBlockMap{},
      m_pPageBuf{},
      m_pBlankPage(nullptr),
      m_dwAreaStart{},
      m_dwAreaEnd{},
      m_dwAreaLength{},
      m_dwAreaOption{},
      m_pVFLCxt{},
      m_dwBankPhyStart{},
      m_dwBankLogStart{},
      m_dwTotBankNum(0),
      m_dwPageBytes(0) {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: ctor\n");
}

BadBlockMgr* BBMgr_SAMSUNG_Pocketmory::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_SAMSUNG_Pocketmory>(params, 0);
}

BBMgr_SAMSUNG_Pocketmory::~BBMgr_SAMSUNG_Pocketmory() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: dtor\n");
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] != nullptr) m_flashprogapi_p->MemFree(m_dwBlockMap[s]);
        for (uint8_t* c : m_pVFLCxt[s])
            if (c != nullptr) m_flashprogapi_p->MemFree(c);
        delete[] m_pPageBuf[s];
    }
    delete[] m_pBlankPage;
}

void BBMgr_SAMSUNG_Pocketmory::enc_reg(int len, const uint8_t* data, uint8_t* parity) {
    ::enc_reg(len, data, parity);
}

void BBMgr_SAMSUNG_Pocketmory::enc_mult(uint8_t f, uint8_t* t0, uint8_t* t1, uint8_t* t2,
                                        uint8_t* t3, uint8_t* t4, uint8_t* t5, uint8_t* t6) {
    ::enc_mult(f, t0, t1, t2, t3, t4, t5, t6);
}

uint32_t BBMgr_SAMSUNG_Pocketmory::FieldFactor() const {
    return m_dwAreaOption[0] >= 0x10000000u ? 2 : 1;
}

uint32_t BBMgr_SAMSUNG_Pocketmory::PairStep() const {
    return (m_dwAreaOption[0] & 0x000F0000u) ? 2 : 1;
}

int BBMgr_SAMSUNG_Pocketmory::CheckInitialBad(uint32_t block, uint32_t socket) const {
    return IsListedBad(socket, block) ? 0 : 1;
}

// ---- Initialize --------------------------------------------------------------------

void BBMgr_SAMSUNG_Pocketmory::Initialize() {
    dbgprintf("BBMgr_SAMSUNG_Pocketmory: Initialize\n");
    // The context page holds 2012 bytes and the status page is page 126.
    const uint32_t mainBytes = m_page_size * m_dev_word_size;
    if (mainBytes < kCxtBytes || m_pages_per_blk <= kStatusPage) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "The PocketMory layout needs pages of at least %u main bytes and %u pages "
                      "a block, the device has %u and %u",
                      unsigned(kCxtBytes), unsigned(kStatusPage + 1), unsigned(mainBytes),
                      unsigned(m_pages_per_blk));
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
    }
    BadBlockMgr::Initialize();
    for (uint32_t i = 0; i < kAreas; ++i) {
        const std::string base = "PocketMory " + std::to_string(i + 1) + " ";
        SFValueGetPrivate((base + "Start").c_str(), &m_dwAreaStart[i], __LINE__, kFile);
        SFValueGetPrivate((base + "End").c_str(), &m_dwAreaEnd[i], __LINE__, kFile);
        SFValueGetPrivate((base + "Length").c_str(), &m_dwAreaLength[i], __LINE__, kFile);
        SFValueGetPrivate((base + "Option").c_str(), &m_dwAreaOption[i], __LINE__, kFile);
        if (m_dwAreaEnd[i] > m_dev_blocks && m_dwAreaEnd[i] != 0xFFFFFFFFu)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Partition End Address exceeds device size.");
    }
    const uint32_t opt = m_dwAreaOption[0];
    m_dwTotBankNum = ((opt & 0x0F000000u) ? 2 : 1) * FieldFactor();
    dbgprintf("m_dwTotBankNum = %d\n", int(m_dwTotBankNum));
    LayoutCheck();
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
        m_dwBankLogStart[b] = b * (E(7) + 1);
        m_dwBankPhyStart[b] = b * (m_dev_blocks / m_dwTotBankNum);
    }
    FlagsSet();
    BuffersAllocate();
}

void BBMgr_SAMSUNG_Pocketmory::LayoutCheck() {
    auto refuse = [this](const char* what) {
        char text[128];
        std::snprintf(text, sizeof text, "Unexpected setting for BB: PocketMory areas: %s", what);
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
    };
    for (uint32_t i = 2; i <= kAreas; ++i)
        if (uint64_t(S(i - 1)) + L(i - 1) > S(i))
            refuse("an area starts before the one below it ends");
    if (uint64_t(S(7)) + L(7) > uint64_t(E(7)) + 1) refuse("area 7 is longer than its blocks");
    if (uint64_t(E(7)) + 1 > m_dev_blocks / m_dwTotBankNum) refuse("area 7 ends beyond its bank");
    if (S(6) - S(5) > 8) refuse("area 5 spans more than 8 blocks");
    if (S(7) - S(6) > kReserveEntries) refuse("area 6 spans more than 800 blocks");
    if (m_img_blocks > m_dev_blocks) refuse("the image has more blocks than the device");
    // The parity groups of a page's spare area.
    const uint32_t mainBytes = m_page_size * m_dev_word_size;
    const uint32_t spareBytes = m_spare_size * m_dev_word_size;
    if ((mainBytes == 2048 && spareBytes < 64) || (mainBytes == 4096 && spareBytes < 104))
        refuse("the spare area cannot hold the parity");
}

void BBMgr_SAMSUNG_Pocketmory::FlagsSet() {
    FlashProgAPI* h = m_flashprogapi_p;
    for (uint32_t i = kAreas; i >= 1; --i) {
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            const uint32_t g = m_dwBankLogStart[b];
            uint32_t pad;
            if (i == 7)
                pad = E(7) - S(7) - L(7) + 1;
            else if (i == 1)
                pad = S(1);
            else
                pad = S(i) - (S(i - 1) + L(i - 1));
            m_dwPad[i - 1] = pad;
            dbgprintf("dwBankCnt = %d, dwStart = %d, m_dwPad[%d] = %d\n", int(b), int(g),
                      int(i - 1), int(pad));
            const uint32_t first = i == 7 ? g + S(7) + L(7) : g + S(i) - pad;
            for (uint32_t k = 0; k < pad; ++k) h->BlockFlagSet(1, first + k, 0);
            h->BlockFlagSet(1, g + S(5), 1);
        }
        h->BlockFlagSet(1, 0, 1);
    }
    h->BlockFlagsUpdate();
}

void BBMgr_SAMSUNG_Pocketmory::BuffersAllocate() {
    FlashProgAPI* h = m_flashprogapi_p;
    m_dwPageBytes = m_dev_word_size * (m_page_size + m_spare_size);
    auto host = [this, h](uint32_t bytes) {
        void* p = h->MemAlloc(bytes);
        if (p == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "No enough memory for the PocketMory maps");
        std::memset(p, 0xFF, bytes);
        return p;
    };
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] == nullptr)
            m_dwBlockMap[s] = static_cast<uint32_t*>(host(m_dev_blocks * 4));
        if (m_pPageBuf[s] == nullptr) m_pPageBuf[s] = new uint8_t[m_dwPageBytes];
        std::memset(m_pPageBuf[s], 0xFF, m_dwPageBytes);
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
            if (m_pVFLCxt[s][b] == nullptr)
                m_pVFLCxt[s][b] = static_cast<uint8_t*>(host(kCxtBytes));
    }
    if (m_pBlankPage == nullptr) m_pBlankPage = new uint8_t[m_dwPageBytes];
    std::memset(m_pBlankPage, 0xFF, m_dwPageBytes);
}

// ---- After the scan --------------------------------------------------------------------

void BBMgr_SAMSUNG_Pocketmory::SocketFail(uint32_t s, const char* fmt, int* result) {
    char text[96];
    std::snprintf(text, sizeof text, fmt, int(SocketNumChange(s + 1)));
    m_flashprogapi_p->EvtLogPost(text);
    const uint8_t go =
        m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1);
    if (result != nullptr && go == 0) *result = 1;
}

int BBMgr_SAMSUNG_Pocketmory::BadBlocksReadNotify() {
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            const uint32_t p = m_dwBankPhyStart[b];
            if (CheckInitialBad(p, s) != 0) continue;
            char text[96];
            std::snprintf(text, sizeof text, "System block is bad, %d bad block in socket %d \n",
                          int(p), int(SocketNumChange(s + 1)));
            m_flashprogapi_p->EvtLogPost(text);
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) ==
                0) {
                result = 1;
            }
        }
    }
    if (result == 0) MapBlocks();
    return result;
}

void BBMgr_SAMSUNG_Pocketmory::ContextBuild(uint32_t s, uint32_t b) {
    uint8_t* c = m_pVFLCxt[s][b];
    const uint32_t P = m_dwBankPhyStart[b];
    const uint32_t a = PairStep();
    auto bad = [&](uint32_t x) { return CheckInitialBad(P + x, s) == 0; };
    std::memset(c, 0xFF, kCxtBytes);
    Put32(c + kCxtBank, b);
    for (uint32_t k = 0; k < 10; ++k) Put16(c + kCxtArea7Starts + 2 * k, S(7) / a + k);
    Put16(c + 134, 0);
    Put32(c + 136, 0xFFFFFFFFu);
    uint32_t count = 0;
    // Area 6: the state of every reserved block.
    for (uint32_t x = S(6); x < S(7); ++x) {
        const bool isBad = bad(x);
        Put16(c + kCxtReserve + 2 * (x - S(6)), isBad ? 0xFFFF : 0);
        if (isBad) ++count;
    }
    // Areas 4 and 7: their bad blocks, in order, over the reserve entries;
    // each clears its group bit.
    uint32_t k = 0;
    auto reserved = [&](uint32_t x) {
        ++count;
        if (k < kReserveEntries) Put16(c + kCxtReserve + 2 * k++, x);
        if (x / 64 < kCxtGroupBytes)
            c[kCxtGroups + x / 64] = uint8_t(c[kCxtGroups + x / 64] & ~(1u << (7 - (x / 8) % 8)));
    };
    for (uint32_t x = S(4); x < S(5); ++x)
        if (bad(x)) reserved(x);
    // Area 5: one status byte per pair of blocks.
    for (uint32_t x = S(5); x < S(6); x += a) {
        const bool isBad = bad(x);
        c[kCxtStatus + (x - S(5)) / 2] = isBad ? 1 : 0;
        if (isBad) ++count;
    }
    for (uint32_t x = S(7); x < m_dev_blocks; ++x)
        if (bad(x)) reserved(x);
    Put32(c + kCxtStatusIndex, (FirstGoodStatus(c) + 3) % 4);
    Put16(c + kCxtBadCount, count);
    Put16(c + 146, 0);
    Put16(c + 148, 0);
    Put16(c + kCxtPairCount, a == 2 ? (count + 1) / 2 : count);
}

void BBMgr_SAMSUNG_Pocketmory::MakeVFLCxtLs() {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) ContextBuild(s, b);
}

void BBMgr_SAMSUNG_Pocketmory::ReservedMap(uint32_t s, uint32_t area) {
    uint32_t* M = m_dwBlockMap[s];
    const uint32_t B = (m_dev_blocks / FieldFactor()) / 2;
    for (uint64_t x = S(area); x <= uint64_t(S(area)) + L(area); x += 2) {
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            const uint8_t* c = m_pVFLCxt[s][b];
            for (uint64_t y = x; y <= x + 1; ++y) {
                const uint64_t at = uint64_t(m_dwBankLogStart[b]) + y;
                uint64_t p = uint64_t(m_dwBankPhyStart[b]) + y;
                if (at >= m_dev_blocks || p >= m_dev_blocks) continue;
                if (CheckInitialBad(uint32_t(p), s) == 0) {
                    const uint32_t v = uint32_t(p % B);
                    for (uint32_t k = 0; k < kReserveEntries; ++k) {
                        if (Get16(c + kCxtReserve + 2 * k) == v) {
                            p = uint64_t(m_dwBankPhyStart[b]) + S(6) + k;
                            break;
                        }
                    }
                }
                M[at] = uint32_t(p);
            }
        }
    }
}

void BBMgr_SAMSUNG_Pocketmory::MapBlocks() {
    MakeVFLCxtLs();
    const uint32_t perBank = m_dev_blocks / m_dwTotBankNum;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t* M = m_dwBlockMap[s];
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
            for (uint32_t k = 0; k < perBank; ++k)
                M[m_dwBankLogStart[b] + k] = m_dwBankPhyStart[b] + k;
        // The bad blocks each check counts are the socket's listed blocks.
        auto listed = [&](uint32_t lo, uint32_t hi) {
            int64_t n = 0;
            for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
                const uint32_t x = m_bad_blk_list[s][i].dwBlock;
                if (x >= lo && x <= hi) ++n;
            }
            return n;
        };
        if (int64_t(E(2)) - S(2) - L(2) + 1 < listed(S(2), E(2)))
            SocketFail(s, "Not enough blocks in TOC on DUT%d \n", nullptr);
        const int64_t reserveNeed = listed(S(4), E(4)) + listed(S(7), E(7));
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b)
            if (int64_t(E(6)) - S(6) < reserveNeed)
                SocketFail(s, "Not enough blocks in VFS reserved area on DUT%d \n", nullptr);
        auto good = [&](uint64_t x) {
            return x < m_dev_blocks && CheckInitialBad(uint32_t(x), s) != 0;
        };
        // Area 2 starts on a good block.
        uint32_t first = E(2);
        for (uint32_t x = S(2); x < E(2); ++x) {
            if (good(x)) {
                first = x;
                break;
            }
        }
        if (S(2) < m_dev_blocks) M[S(2)] = first;
        // Area 3: pairs of good blocks, packed.
        uint64_t l = S(3);
        for (uint64_t x = S(3); x <= uint64_t(S(3)) + L(3); x += 2) {
            if (good(x) && good(x + 1) && l + 1 < m_dev_blocks) {
                M[l] = uint32_t(x);
                M[l + 1] = uint32_t(x + 1);
                l += 2;
            }
        }
        ReservedMap(s, 4);
        for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
            uint8_t* c = m_pVFLCxt[s][b];
            const uint32_t j = FirstGoodStatus(c);
            if (j == 4) continue;
            Put32(c + kCxtStatusIndex, (j + 3) % 4);
            if (b == 0 && S(5) < m_dev_blocks) M[S(5)] = S(5) + j;
        }
        ReservedMap(s, 7);
    }
}

// ---- Translation and pages ------------------------------------------------------------

void BBMgr_SAMSUNG_Pocketmory::BlockNumTranslate(uint32_t logical,
                                                 uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        physical[s] = (m_dwBlockMap[s] != nullptr && logical < m_dev_blocks)
                          ? m_dwBlockMap[s][logical]
                          : 0xFFFFFFFFu;
    }
}

void BBMgr_SAMSUNG_Pocketmory::MakeSpareData(uint8_t* main, uint8_t* spare, uint8_t kind) {
    spare[0] = 0xFF;
    spare[1] = 0x00;
    spare[2] = 0xFF;
    spare[3] = 0xFF;
    uint8_t w[512];
    std::memset(w, 0xFF, sizeof w);
    w[4] = kind == 0 ? 0xFF : 0x00;
    const uint32_t mainBytes = m_page_size * m_dev_word_size;
    uint32_t sectors, first;
    if (mainBytes == 2048) {
        sectors = 4, first = 12;
    } else if (mainBytes == 4096) {
        sectors = 8, first = 20;
    } else {
        return;
    }
    for (uint32_t i = 0; i < sectors; ++i) {
        enc_reg(512, main + 512 * i, w + first + 8 * i);
        w[first + 8 * i + 7] = 0;
    }
    const uint32_t copied = first + 8 * sectors;  // W[0 .. copied) to spare 4 on
    std::memcpy(spare + 4, w, copied);
    uint8_t* tail = spare + 4 + copied;
    enc_reg(512, w, tail);
    tail[7] = 0;
    std::memcpy(tail + 8, tail, 8);
}

void BBMgr_SAMSUNG_Pocketmory::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                           uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const uint32_t mainBytes = m_page_size * m_dev_word_size;
    for (uint32_t b = 0; b < m_dwTotBankNum; ++b) {
        const bool status = block == m_dwBankLogStart[b] && page == kStatusPage;
        const bool context = block == m_dwBankLogStart[b] + S(5) && page == 0;
        if (!status && !context) continue;
        mode = DATA_MODE_PER_SKT;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* p = m_pPageBuf[s];
            const uint8_t* c = m_pVFLCxt[s][b];
            std::memset(p, 0xFF, m_dwPageBytes);
            if (status) {
                std::memcpy(p, c + kCxtStatus, 4);
            } else {
                std::memset(p, 0x00, mainBytes);
                std::memcpy(p, c, kCxtBytes);
            }
            MakeSpareData(p, p + mainBytes, status ? 0 : 1);
            data[s] = p;
        }
    }
    if (mode == DATA_MODE_SHARED && data[0] != nullptr &&
        std::memcmp(data[0], m_pBlankPage, m_dwPageBytes) == 0) {
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    }
}
