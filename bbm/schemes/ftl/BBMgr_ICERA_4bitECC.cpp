#include "bbm/schemes/ftl/BBMgr_ICERA_4bitECC.h"

#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"

BB_SCHEME_REGISTER("BBM ICERA 4bit ECC", "..\\BBMgr_ICERA_4bitECC.cpp", 240,
                   BBMgr_ICERA_4bitECC::Construct);

namespace {
constexpr uint32_t kCheckBytes = 8;
// The last fragment leaves its own check bytes out.
constexpr int kLastFragmentFed = 520;
}  // namespace

BBMgr_ICERA_4bitECC::BBMgr_ICERA_4bitECC(BBM_SCHEME_CTOR_PARAMS)
    : IceraSystemArea(BBM_SCHEME_CTOR_ARGS, /*className=*/"BBMgr_ICERA_4bitECC",
                      /*file=*/"BBMgr_ICERA_4bitECC", /*lastBootBlockField=*/true, /*checkBytes=*/
                      kCheckBytes) {}

BadBlockMgr* BBMgr_ICERA_4bitECC::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_ICERA_4bitECC>(params);
}

void BBMgr_ICERA_4bitECC::CalculateParity(const uint8_t* data, int len, uint8_t* check) const {
    ICERA_CalculateParity(data, len, check);
}

int BBMgr_ICERA_4bitECC::Calculate4bitECC(uint8_t* page) {
    if (WideBus()) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
    const uint32_t n = Fragments();
    for (uint32_t i = 0; i < n; ++i) {
        const int fed = i + 1 < n ? int(kFragmentBytes) : kLastFragmentFed;
        CalculateParity(page + kFragmentBytes * i, fed, page + CheckOffset(i));
    }
    if (WideBus()) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
    return 0;
}

void BBMgr_ICERA_4bitECC::PageCheckBytesWrite(uint8_t* page) { Calculate4bitECC(page); }

bool BBMgr_ICERA_4bitECC::PageCheckBytesPass(int, uint32_t, uint8_t* page) {
    FlashProgAPI* host = m_flashprogapi_p;
    uint8_t* saved = static_cast<uint8_t*>(host->MemAlloc(m_spare_sz_bytes));
    if (saved == nullptr) Refuse(__LINE__, "No enough memory for the bitmap check");
    std::memcpy(saved, page + m_mainarea_sz_bytes, m_spare_sz_bytes);
    Calculate4bitECC(page);
    const bool same = std::memcmp(saved, page + m_mainarea_sz_bytes, m_spare_sz_bytes) == 0;
    host->MemFree(saved);
    if (!same) host->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
    return same;
}
