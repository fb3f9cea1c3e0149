// "Skip HCC EFFS": the skip placement with the HCC EFFS bad-block page in
// the last page of logical block 0, one page per socket.
#include "bbm/schemes/ftl/BBMgr_Skip_HCC_EFFS.h"

#include <cstring>

#include "alg/include/BigEndian.h"
#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Skip_HCC_EFFS";
const uint8_t kHeadSignature[4] = {0x42, 0x23, 0x1A, 0xBB};
const uint8_t kTailSignature[4] = {0x53, 0x74, 0x98, 0x78};
}  // namespace

BB_SCHEME_REGISTER("Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS", 166, BBMgr_Skip_HCC_EFFS::Construct);

BBMgr_Skip_HCC_EFFS::BBMgr_Skip_HCC_EFFS(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
      m_dwPageBytes(m_dev_word_size * m_page_size + m_dev_word_size * m_spare_size),
      m_pPageBuf{} {}

BadBlockMgr* BBMgr_Skip_HCC_EFFS::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_HCC_EFFS>(params, 0);
}

BBMgr_Skip_HCC_EFFS::~BBMgr_Skip_HCC_EFFS() {
    dbgprintf("BBMgr_Skip_HCC_EFFS: dtor\n");
    for (auto& buf : m_pPageBuf) {
        if (buf != nullptr) m_flashprogapi_p->MemFree(buf);
        buf = nullptr;
    }
}

void BBMgr_Skip_HCC_EFFS::Initialize() {
    BadBlockMgr::Initialize();
    // The page's offsets are fixed: a shorter page cannot hold it, and a
    // list longer than the main area would run into the spare-area fields.
    if (m_dwPageBytes < kMinPageBytes)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected geometry for BB: page of %u bytes (the HCC EFFS "
                              "bad-block page needs %u)",
                              unsigned(m_dwPageBytes), unsigned(kMinPageBytes))
                       .c_str());
    if (m_blk_bad_max > kListMax)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected geometry for BB: %u bad blocks allowed (the HCC EFFS "
                              "bad-block page lists at most %u)",
                              unsigned(m_blk_bad_max), unsigned(kListMax))
                       .c_str());
    for (auto& buf : m_pPageBuf) {
        if (buf != nullptr) continue;
        buf = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_dwPageBytes));
        if (buf == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "No enough memory for the bad block page");
    }
}

void BBMgr_Skip_HCC_EFFS::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (block != 0 || page != m_pages_per_blk - 1) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    mode = DATA_MODE_PER_SKT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPageBuf[s];
}

int BBMgr_Skip_HCC_EFFS::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) BadBlockPageCompose(s);
    return result;
}

void BBMgr_Skip_HCC_EFFS::BadBlockPageCompose(int s) {
    uint8_t* p = m_pPageBuf[s];
    if (p == nullptr) return;
    std::memset(p, 0xFF, m_dwPageBytes);
    std::memcpy(p, kHeadSignature, sizeof kHeadSignature);
    std::memcpy(p + kTailSignatureAt, kTailSignature, sizeof kTailSignature);
    const uint32_t n = m_bad_blk_cnt[s];
    PutLE16(p + kCountAt, uint16_t(n));
    for (uint32_t i = 0; i < n; ++i)
        PutLE16(p + kListAt + 2 * i, uint16_t(m_bad_blk_list[s][i].dwBlock));
    PutLE32(p + kCrcAt, ecc::CrcHcc(p + kCountAt, kMainBytes - kCountAt));
    PutLE32(p + kXorAt, ecc::XorPositionWord(p, kMainBytes));
}
