// "Skip with Segger StorageLayer": the skip placement, the device's on-die
// ECC off for logical block 0 and on for all others, and in every page of
// logical block 0 the storage layer's software ECC: one 3-byte ECC256 code
// per 256 bytes of main area at fixed spare offsets.
#include <cstring>
#include <utility>

#include "bbm/ecc/Hamming.h"
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_Segger_StorageLayer";
constexpr uint32_t kMainBytes = 2048;
// The highest code offset is 61 (+3 bytes with the exchange of its pair).
constexpr uint32_t kSpareBytesMin = 64;

// The ECC256 value of a chunk's bit parities, bits numbered in the chunk's
// big-endian words: bits 2(t - 3), 2(t - 3) + 1 = even/odd(t) for t = 3..10,
// bits 16 and 17 zero, bits 18 + 2t, 19 + 2t = even/odd(t) for t = 0..2;
// every bit but 16 and 17 inverted.
constexpr ecc::HTerm NotOdd(int t) { return ecc::HNot(ecc::HOdd(t)); }
constexpr ecc::HTerm NotEven(int t) { return ecc::HNot(ecc::HEven(t)); }
constexpr ecc::HTerm kEcc256Terms[24] = {
    NotOdd(6),  NotEven(6),  NotOdd(5), NotEven(5), NotOdd(4), NotEven(4), NotOdd(3),  NotEven(3),
    NotOdd(10), NotEven(10), NotOdd(9), NotEven(9), NotOdd(8), NotEven(8), NotOdd(7),  NotEven(7),
    NotOdd(2),  NotEven(2),  NotOdd(1), NotEven(1), NotOdd(0), NotEven(0), ecc::HZero, ecc::HZero};
constexpr ecc::HammingCode kEcc256(kEcc256Terms, 3);

// Bit b of big-endian word i (n = 32 i + b) is bit b % 8 of byte
// 4 i + 3 - b / 8: the byte's bit address with bits 3 and 4 inverted.
constexpr uint32_t kWordOrderXor = 24;

uint32_t Parity32(uint32_t v) { return uint32_t(__builtin_parity(v)); }
}  // namespace

BB_SCHEME_REGISTER("Skip with Segger StorageLayer", "BBMgr_Segger_StorageLayer", 310,
                   BBMgr_Segger_StorageLayer::Construct);

uint32_t _ParityToECC(uint32_t wordXor, uint32_t positionParity) {
    // Bits 0..4 of n: the place in the word, from the XOR of all words;
    // bits 5..10: the word's index, from the position value.
    static const uint32_t kInWord[5] = {0xAAAAAAAAu, 0xCCCCCCCCu, 0xF0F0F0F0u, 0xFF00FF00u,
                                        0xFFFF0000u};
    ecc::BitParity p;
    for (int t = 0; t < 5; ++t) p.odd |= Parity32(wordXor & kInWord[t]) << t;
    p.odd |= (positionParity & 0x3Fu) << 5;
    p.all = Parity32(wordXor);
    return uint32_t(kEcc256.Value(p));
}

uint32_t FS__ECC256_Calc(const uint8_t* data) {
    return uint32_t(kEcc256.Value(ecc::BitAddressParity(data, 256).Renumbered(kWordOrderXor)));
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
