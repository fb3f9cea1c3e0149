// "Skip with Segger StorageLayer": the skip placement, the device's on-die
// ECC off for logical block 0 and on for all others, and in every page of
// logical block 0 the storage layer's software ECC: one 3-byte ECC256 code
// per 256 bytes of main area at fixed spare offsets.
#include <cstring>
#include <utility>

#include "alg/include/BigEndian.h"
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Segger_StorageLayer";
constexpr uint32_t kMainBytes = 2048;
// The highest code offset is 61 (+3 bytes with the exchange of its pair).
constexpr uint32_t kSpareBytesMin = 64;

uint32_t Parity32(uint32_t v) { return uint32_t(__builtin_parity(v)); }
}  // namespace

BB_SCHEME_REGISTER("Skip with Segger StorageLayer", "BBMgr_Segger_StorageLayer", 310,
                   BBMgr_Segger_StorageLayer::Construct);

uint32_t _ParityToECC(uint32_t wordXor, uint32_t positionParity) {
    const uint32_t total = Parity32(wordXor);
    uint32_t p1[11];
    p1[0] = Parity32(wordXor & 0xAAAAAAAAu);
    p1[1] = Parity32(wordXor & 0xCCCCCCCCu);
    p1[2] = Parity32(wordXor & 0xF0F0F0F0u);
    p1[3] = Parity32(wordXor & 0xFF00FF00u);
    p1[4] = Parity32(wordXor & 0xFFFF0000u);
    for (int t = 5; t < 11; ++t) p1[t] = (positionParity >> (t - 5)) & 1u;
    // Each odd parity at bit 2i + 1, its even one (odd XOR total) below it:
    // bits 0..15 take n's bits 3..10, bits 18..23 bits 0..2.
    uint32_t v = 0;
    for (int t = 3; t < 11; ++t) {
        const int at = 2 * (t - 3);
        v |= (p1[t] << (at + 1)) | ((p1[t] ^ total) << at);
    }
    for (int t = 0; t < 3; ++t) {
        const int at = 18 + 2 * t;
        v |= (p1[t] << (at + 1)) | ((p1[t] ^ total) << at);
    }
    return v ^ 0xFCFFFFu;
}

uint32_t FS__ECC256_Calc(const uint8_t* data) {
    // One pass in eight rows of eight big-endian words: col[c] gathers the
    // words at place c of their row, rows the numbers of the rows of odd
    // parity.
    uint32_t col[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    uint32_t rows = 0;
    for (uint32_t r = 0; r < 8; ++r) {
        uint32_t x = 0;
        for (uint32_t c = 0; c < 8; ++c) {
            const uint32_t w = GetBE32(data + 4 * (8 * r + c));
            col[c] ^= w;
            x ^= w;
        }
        if (Parity32(x)) rows ^= r;
    }
    uint32_t all = 0;
    for (uint32_t w : col) all ^= w;
    uint32_t position = rows << 3;
    for (int k = 0; k < 3; ++k) {
        uint32_t x = 0;
        for (uint32_t c = 0; c < 8; ++c)
            if ((c >> k) & 1u) x ^= col[c];
        position |= Parity32(x) << k;
    }
    return _ParityToECC(all, position);
}

void FS__ECC256_Store(uint8_t* p, uint32_t ecc) {
    p[0] = uint8_t(ecc >> 8);
    p[1] = uint8_t(ecc);
    p[2] = uint8_t((ecc >> 16) | 0x03u);
}

constexpr uint8_t BBMgr_Segger_StorageLayer::kCodeOffset[8];

BBMgr_Segger_StorageLayer::BBMgr_Segger_StorageLayer(BBM_SCHEME_CTOR_PARAMS)
    : BBMgr_OnDieEccSkip(BBM_SCHEME_CTOR_ARGS), m_pPageBuf{} {
    dbgprintf("BBMgr_Segger_StorageLayer: Ctor\n");
}

BadBlockMgr* BBMgr_Segger_StorageLayer::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_Segger_StorageLayer>(params, 0);
}

BBMgr_Segger_StorageLayer::~BBMgr_Segger_StorageLayer() {
    dbgprintf("BBMgr_Segger_StorageLayer: dtor\n");
    for (auto& buf : m_pPageBuf) {
        if (buf != nullptr) m_flashprogapi_p->MemFree(buf);
        buf = nullptr;
    }
}

void BBMgr_Segger_StorageLayer::Initialize() {
    BadBlockMgr::Initialize();
    if (m_mainarea_sz_bytes != kMainBytes)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "Current only support 2048 bytes devices.");
    // The codes go up to spare offset 63.
    if (m_spare_sz_bytes < kSpareBytesMin)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   "Current only support devices with 64 spare bytes.");
    for (auto& buf : m_pPageBuf) {
        if (buf == nullptr) {
            buf = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_page_sz_bytes_2));
            if (buf == nullptr)
                ErrorRaise(host_error::kSetting, __LINE__, kFile, "Malloc is not successful.\n");
        }
        std::memset(buf, 0xFF, m_page_sz_bytes_2);
    }
}

void BBMgr_Segger_StorageLayer::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                            uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (block == 0) CaculateEccAndStore(data);
}

int BBMgr_Segger_StorageLayer::CaculateEccAndStore(uint8_t* data[MAX_SOCKET_NUM]) {
    uint8_t* buf = m_pPageBuf[0];
    if (buf == nullptr) ErrorRaise(host_error::kInternalCheck, __LINE__, kFile, "not intialized");
    const uint8_t* image = data[0];
    std::memcpy(buf, image, m_page_sz_bytes_2);
    uint8_t* spare = buf + m_mainarea_sz_bytes;
    for (uint32_t c = 0; c < m_mainarea_sz_bytes / 256; ++c) {
        const uint32_t ecc = FS__ECC256_Calc(image + 256 * c);
        const uint32_t o = kCodeOffset[c];
        FS__ECC256_Store(spare + o, ecc);
        const uint32_t q = (o % 2 == 0) ? o : o - 1;
        std::swap(spare[q], spare[q + 1]);
        std::swap(spare[q + 2], spare[q + 3]);
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = buf;
    return 0;
}
