// The i.MX31 boot-block skip scheme.
#include "bbm/schemes/imxnfc/BBMgr_Skip_MX31.h"

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "lm/LM_Phapi.h"

namespace {

constexpr const char* kFile = "BBMgr_Skip_MX31";
// Sectors of the boot block whose codes are written per socket.
constexpr uint32_t kCodedSectors = 12;

}  // namespace

BBMgr_Skip_MX31::BBMgr_Skip_MX31(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_ImxBootSkip(BBM_SCHEME_CTOR_ARGS, kFile) {
    uint32_t value = 0;
    if (m_flashprogapi_p->SFValueGet("Bad Block Marker Offset", &value) && value == 1) {
        if (m_page_size != 2048)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "Invalid setting for \"BB Marker Offset\"");
        m_bbmark_offset = 48;
    }
}

BBMgr_Skip_MX31::~BBMgr_Skip_MX31() { dbgprintf("BBMgr_Skip_MX31: dtor\n"); }

BadBlockMgr* BBMgr_Skip_MX31::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Skip_MX31>(params, 0);
}

void BBMgr_Skip_MX31::Initialize() {
    BadBlockMgr::Initialize();
    ReserveCheck();
    // Pages 0-7 of the boot blocks come from the boot block: larger pages
    // would be served past it.
    if (uint64_t(m_dwPageBytes) * 8 > BOOT_BYTES) {
        const std::string text =
            TextFormat("Unexpected setting for BB: pages of %u bytes do not fit the boot block",
                       m_dwPageBytes);
        ErrorRaise(host_error::kSetting, __LINE__, kFile, text.c_str());
    }
    MapsTake();
    const uint32_t reserve = m_dev_blocks - m_blk_bad_max - 4;
    for (uint32_t b = 0; b < m_dev_blocks; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, (b < reserve || b >= m_dev_blocks - 4) ? 1 : 0);
    m_flashprogapi_p->BlockFlagsUpdate();
    BootBlockLoad(BOOT_BYTES);
    if (!SignatureFound()) ErrorRaise(host_error::kOutsideImage, __LINE__, kFile, nullptr);
    EntriesRead();
}

void BBMgr_Skip_MX31::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    CopiesReset();
}

int BBMgr_Skip_MX31::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    MapForward();
    MapTopReverse(4);
    const uint32_t sector = m_dwPageBytes / 4;
    for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
        CopyPatch(k);
        uint8_t* copy = Copy(k);
        for (uint32_t n = 0; n < kCodedSectors; ++n) {
            uint8_t* s = copy + n * sector;
            const uint32_t e = make_ecc_512byte(s);
            s[518] = uint8_t(e);
            s[519] = uint8_t(e >> 8);
            s[520] = uint8_t(e >> 16);
            const uint32_t f = make_ecc_3byte(s + 512);
            s[521] = uint8_t(f);
            s[522] = uint8_t(f >> 8);
        }
    }
    return 0;
}

void BBMgr_Skip_MX31::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                  uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (block >= m_dev_blocks - 4 && block < m_dev_blocks && page < 8) {
        mode = DATA_MODE_PER_SKT;
        for (int k = 0; k < MAX_SOCKET_NUM; ++k) data[k] = Copy(k) + page * m_dwPageBytes;
        return;
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}

void BBMgr_Skip_MX31::parity_code(uint8_t c, uint32_t bits[9]) {
    bits[8] = 0;
    for (int k = 0; k < 8; ++k) {
        bits[k] = (c >> k) & 1u;
        bits[8] ^= bits[k];
    }
}

uint32_t BBMgr_Skip_MX31::make_ecc_512byte(const uint8_t* data) {
    return ecc::make_ecc_512byte(data);
}

uint32_t BBMgr_Skip_MX31::make_ecc_3byte(const uint8_t* data) { return ecc::make_ecc_3byte(data); }

BB_SCHEME_REGISTER("Skip_MX31", "BBMgr_Skip_MX31", 134, BBMgr_Skip_MX31::Construct);
