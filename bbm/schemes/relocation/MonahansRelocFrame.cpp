#include "bbm/schemes/relocation/MonahansRelocFrame.h"

#include <algorithm>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/relocation/ImageBlockProbe.h"
#include "bbm/schemes/relocation/ImageLeftOutNote.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr uint32_t kPageCodeAt = 40;     // first spare byte of the 6-byte codes
constexpr uint32_t kBootRomCodeAt = 32;  // first spare byte of the boot-ROM code
constexpr uint32_t kBootRomCodeBytes = 30;
// The pages before the table page that m_bForceFillFF leaves erased.
constexpr uint32_t kForceFillPages = 23;

}  // namespace

MonahansRelocFrame::MonahansRelocFrame(BBM_SCHEME_CTOR_PARAMS, const char* file,
                                       const char* className)
    : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
      m_dwReservedBlocks(16),
      m_dwNextReservedBlock(dev_blocks),
      m_bUpdateECC(0),
      m_bForceFillFF(0),
      m_pRelocTable{},
      m_pPageBuf{},
      m_file(file),
      m_class(className),
      m_validEntries{},
      m_pLeftOut{},
      m_leftOutCnt{} {}

MonahansRelocFrame::~MonahansRelocFrame() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        Give(m_pRelocTable[s]);
        m_pRelocTable[s] = nullptr;
        Give(m_pPageBuf[s]);
        m_pPageBuf[s] = nullptr;
        Give(m_pLeftOut[s]);
        m_pLeftOut[s] = nullptr;
    }
    dbgprintf("%s: dtor\n", m_class);
}

uint8_t* MonahansRelocFrame::Take(uint32_t bytes) {
    void* p = m_flashprogapi_p->MemAlloc(std::max<uint32_t>(bytes, 4));
    if (p == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, m_file, "No Enough memory allocated\n");
    return static_cast<uint8_t*>(p);
}

void MonahansRelocFrame::Give(void* p) {
    if (p != nullptr) m_flashprogapi_p->MemFree(p);
}

void MonahansRelocFrame::RoomRequire(bool ok, const char* what) const {
    if (!ok)
        ErrorRaise(host_error::kSetting, __LINE__, m_file,
                   TextFormat("Unexpected setting for BB: %s", what).c_str());
}

void MonahansRelocFrame::Initialize() {
    dbgprintf("%s::Initialize () m_dev_word_size = #%dByte\n", m_class, int(m_dev_word_size));
    BadBlockMgr::Initialize();
    SettingsAfterBaseRead();
    if (m_spare_size * m_dev_word_size != 64)
        ErrorRaise(host_error::kSetting, __LINE__, m_file,
                   "Only Large page devices supportted by this BBM now");
    PoolSettingsRead();
    CodeRoomCheck();

    // The pool is the device's last R blocks whatever the targets' range is.
    for (uint32_t b = m_dev_blocks - m_dwReservedBlocks; b < m_dev_blocks; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagsUpdate();

    const uint32_t pageBytes = m_dev_word_size * (m_page_size + m_spare_size);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        Give(m_pRelocTable[s]);
        m_pRelocTable[s] = nullptr;
        Give(m_pPageBuf[s]);
        m_pPageBuf[s] = nullptr;
        Give(m_pLeftOut[s]);
        m_pLeftOut[s] = nullptr;
        m_validEntries[s] = 0;
        m_leftOutCnt[s] = 0;
        m_pRelocTable[s] = reinterpret_cast<uint32_t*>(Take(4 * m_dwReservedBlocks));
        m_pPageBuf[s] = Take(pageBytes);
        m_pLeftOut[s] = reinterpret_cast<uint32_t*>(Take(4 * m_dwReservedBlocks));
        // Until a scan builds the table the page holds no entries.
        std::memset(m_pPageBuf[s], 0xFF, pageBytes);
    }
    if (m_bForceFillFF == 1 && m_pages_per_blk > kForceFillPages + 1)
        ImageLeftOutNote(*this, 0, 0, m_pages_per_blk - kForceFillPages - 1, m_pages_per_blk - 2,
                         "the pages before block 0's table page stay erased");
}

void MonahansRelocFrame::ReservedCountRead(const char* name) {
    m_dwReservedBlocks = 16;
    if (m_flashprogapi_p->SFValueGet(name, &m_dwReservedBlocks) == 0)
        ErrorRaise(host_error::kSetting, __LINE__, m_file,
                   TextFormat("Missed Special Feature '%s'", name).c_str());
    if (m_dwReservedBlocks > m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, m_file,
                   TextFormat("the value of '%s' is over range!", name).c_str());
    if (4ull * m_dwReservedBlocks + 4 >= uint64_t(m_page_size) * m_dev_word_size)
        ErrorRaise(host_error::kSetting, __LINE__, m_file, "No Enough space for the BB table\n");
    dbgprintf("Number of Reserved blocks=#%d\n", int(m_dwReservedBlocks));
}

void MonahansRelocFrame::PoolSettingsRead() {
    ReservedCountRead("MON: Number of Reserved blocks");
    uint32_t v = 0;
    m_bUpdateECC = 0;
    if (Optional(m_spec_func_spare_area_type, &v) && v != 0) {
        m_bUpdateECC = 1;
        dbgprintf("Need to Update ECC field\n");
    }
    SettingsAfterSpareAreaRead();
    v = 0;
    if (Optional("MON: Force filling FF to reserved bad block tables", &v) && v == 1)
        m_bForceFillFF = 1;
    Optional("MON: Next Block of Reserved Area", &m_dwNextReservedBlock);
}

void MonahansRelocFrame::CodeRoomCheck() {
    if (m_bUpdateECC)
        RoomRequire(kPageCodeAt + 6 * Pieces() <= m_spare_sz_bytes,
                    "the table page's 6-byte codes do not fit its spare area");
}

uint32_t MonahansRelocFrame::TargetDown(int s, uint32_t c, uint32_t next) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t n = m_bad_blk_cnt[s];
    // t only ever moves down; when the walk would pass block 0 there are
    // fewer than c unlisted blocks below next.
    if (c > next) return kNoTarget;
    uint32_t t = next - c;
    for (;;) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (list[i].dwBlock >= t && list[i].dwBlock < next) ++k;
        if (uint64_t(c) + k > next) return kNoTarget;
        const uint32_t t2 = next - c - k;
        if (t2 == t) return t;
        t = t2;
    }
}

uint32_t MonahansRelocFrame::TargetUp(int s, uint32_t c, uint32_t start) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t n = m_bad_blk_cnt[s];
    uint64_t t = uint64_t(start) + c - 1;
    for (;;) {
        uint64_t k = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (list[i].dwBlock >= start && list[i].dwBlock <= t) ++k;
        const uint64_t t2 = uint64_t(start) + c - 1 + k;
        if (t2 == t) break;
        t = t2;
    }
    return t >= kNoTarget ? kNoTarget : uint32_t(t);
}

uint32_t MonahansRelocFrame::TargetOf(int s, uint32_t c) const {
    return TargetDown(s, c, m_dwNextReservedBlock);
}

int MonahansRelocFrame::BadBlocksReadNotify() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_validEntries[s] = m_leftOutCnt[s] = 0;
    int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    result = SocketsCheck();

    const uint32_t r = m_dwReservedBlocks;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t n = m_bad_blk_cnt[s];
        if (n > r) {
            const std::string text =
                TextFormat("Found too many bad blocks: %d, on DUT%d, max allowed is %d \n", int(n),
                           int(SocketNumChange(uint32_t(s) + 1)), int(r));
            m_flashprogapi_p->EvtLogPost(text.c_str());
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0)
                result = 1;
            // No table for the socket: its page holds none.
            std::memset(m_pPageBuf[s], 0xFF, m_page_sz_bytes);
            continue;
        }
        const BadBlkTable* list = m_bad_blk_list[s];
        for (uint32_t j = 0; j < n; ++j) {
            uint32_t c = 0;
            for (uint32_t i = 0; i < n; ++i)
                if (list[i].dwBlock <= list[j].dwBlock) ++c;
            m_pRelocTable[s][j] = TargetOf(s, c);
        }
        m_validEntries[s] = n;
        TablePageCompose(s);
        if (TargetOverImageCheck(s)) result = 1;
        if (NoTargetCheck(s)) result = 1;
    }
    return result;
}

bool MonahansRelocFrame::NoTargetCheck(int s) {
    if (!(ActiveDUTMaskGet() & (1u << s))) return false;
    const uint32_t end = NumBlocksProgGet();
    for (uint32_t j = 0; j < m_validEntries[s]; ++j) {
        const uint32_t bad = m_bad_blk_list[s][j].dwBlock;
        if (m_pRelocTable[s][j] < m_dev_blocks) continue;
        if (bad >= end || m_flashprogapi_p->BlockFlagGet(1, bad) == 0) continue;
        if (bad != 0 && !ImageBlockHasData(bad)) continue;
        return SocketFail(uint32_t(s), TextFormat(kNoTargetText, int(bad),
                                                  int(SocketNumChange(uint32_t(s) + 1)))
                                           .c_str());
    }
    return false;
}

bool MonahansRelocFrame::TargetOverImageCheck(int s) {
    const uint32_t end = NumBlocksProgGet();
    auto programmed = [&](uint32_t b) {
        return b < end && m_flashprogapi_p->BlockFlagGet(1, b) != 0;
    };
    ImageBlockProbe probe(m_flashprogapi_p, m_page_sz_bytes * m_pages_per_blk);
    // Block 0 always carries the table page.
    auto data = [&](uint32_t b) { return b == 0 || probe.HoldsData(b); };
    for (uint32_t j = 0; j < m_validEntries[s]; ++j) {
        const uint32_t bad = m_bad_blk_list[s][j].dwBlock;
        const uint32_t to = m_pRelocTable[s][j];
        if (to == kNoTarget || to == bad || !programmed(bad) || !programmed(to)) continue;
        const bool badData = data(bad), toData = data(to);
        if (badData && toData)
            return SocketFail(uint32_t(s),
                              TextFormat("Logical blocks %u and %u would both be programmed into "
                                         "physical block %u on DUT%u: the relocation target of "
                                         "bad block %u is a block of the image \n",
                                         bad, to, to, SocketNumChange(uint32_t(s) + 1), bad)
                                  .c_str());
        // One of the two is erased: it is left out on this socket, so that
        // neither its programming nor its verify meets the other's data.
        if (badData != toData) m_pLeftOut[s][m_leftOutCnt[s]++] = badData ? to : bad;
    }
    return false;
}

void MonahansRelocFrame::Put16(uint8_t* at, uint32_t value) const {
    if (m_data_width == 16) {
        at[0] = uint8_t(value >> 8);
        at[1] = uint8_t(value);
    } else {
        at[0] = uint8_t(value);
        at[1] = uint8_t(value >> 8);
    }
}

void MonahansRelocFrame::TablePageCompose(int s) {
    uint8_t* page = m_pPageBuf[s];
    std::memset(page, 0xFF, m_page_sz_bytes);
    if (m_data_width != 8 && m_data_width != 16) {
        if (OtherBusWidthRaises())
            ErrorRaise(host_error::kSetting, __LINE__, m_file, "Not Supportted A\n");
        dbgprintf("Not Supportted A\n");
        return;
    }
    const uint32_t n = m_validEntries[s];
    const uint32_t noTargetFrom = NoTargetFrom();
    Put16(page, 0x524E);
    Put16(page + 2, n);
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t bad = m_bad_blk_list[s][j].dwBlock;
        const uint32_t to = m_pRelocTable[s][j];
        Put16(page + 4 + 4 * j, bad);
        Put16(page + 6 + 4 * j, bad >= noTargetFrom || to == kNoTarget ? 0xFFFF : to);
    }
}

void MonahansRelocFrame::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    BlockNumTranslate(logical, physical, 0);
}

void MonahansRelocFrame::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                           uint32_t /*startBlk*/) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* leftOut = m_pLeftOut[s];
        if (leftOut != nullptr &&
            std::find(leftOut, leftOut + m_leftOutCnt[s], logical) != leftOut + m_leftOutCnt[s]) {
            physical[s] = kNoTarget;
            continue;
        }
        uint32_t p = logical;
        const uint32_t n = std::min(m_validEntries[s], m_bad_blk_cnt[s]);
        for (uint32_t j = 0; j < n; ++j) {
            if (m_bad_blk_list[s][j].dwBlock == logical) {
                p = m_pRelocTable[s][j];
                break;
            }
        }
        // No target on the device: no block on this socket (the scan failed
        // the socket where the block's data needed one).
        physical[s] = p < m_dev_blocks ? p : kNoTarget;
    }
}

uint32_t MonahansRelocFrame::NumBlocksProgGet() {
    return std::min(m_img_blocks, m_dev_blocks - m_dwReservedBlocks);
}

uint32_t MonahansRelocFrame::NumBlocksReadGet() { return NumBlocksProgGet(); }

void MonahansRelocFrame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
        ErrorRaise(host_error::kOutsideImage, __LINE__, m_file, "");
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (block != 0) return;

    if (page == m_pages_per_blk - 1) {
        const uint8_t* image = data[0];
        const uint32_t tableBytes = 4 + 4 * m_dwReservedBlocks;
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            uint8_t* buf = m_pPageBuf[s];
            std::memcpy(buf + tableBytes, image + tableBytes, m_page_sz_bytes - tableBytes);
            if (m_bUpdateECC) TableCodeWrite(buf);
            data[s] = buf;
        }
        return;
    }
    if (m_bForceFillFF == 1 && page + kForceFillPages + 1 >= m_pages_per_blk)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
}

void MonahansRelocFrame::Code6Store(uint8_t* page, uint32_t k, const uint8_t code[6],
                                    bool inOrder) const {
    uint8_t* at = page + m_mainarea_sz_bytes + kPageCodeAt + 6 * k;
    for (int i = 0; i < 6; ++i) at[i] = code[m_data_width == 16 && !inOrder ? i ^ 1 : i];
}

void MonahansRelocFrame::TableCodeWrite(uint8_t* page) {
    for (uint32_t k = 0; k < Pieces(); ++k) {
        uint8_t code[6];
        ecc::ECC_Monahans_6BYTE(page + 512 * k, code, int(m_dev_word_size));
        Code6Store(page, k, code, false);
    }
}

void MonahansRelocFrame::InternalEccBytesClear(uint8_t* page) const {
    for (uint32_t k = 0; k < Pieces(); ++k)
        std::memset(page + m_mainarea_sz_bytes + 16 * k + 8, 0xFF, 8);
}

void MonahansRelocFrame::BootRomCodeStore(uint8_t* page, const uint8_t* covered) const {
    uint8_t code[kBootRomCodeBytes];
    CalBootRomEcc(covered, code);
    uint8_t* at = page + m_mainarea_sz_bytes + kBootRomCodeAt;
    for (uint32_t i = 0; i < kBootRomCodeBytes; ++i)
        at[i] = m_data_width == 16 ? code[(kBootRomCodeBytes - 1 - i) ^ 1]
                                   : code[kBootRomCodeBytes - 1 - i];
}
