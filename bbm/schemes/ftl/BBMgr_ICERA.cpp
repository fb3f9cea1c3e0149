#include "bbm/schemes/ftl/BBMgr_ICERA.h"

#include "alg/include/BigEndian.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/Hamming.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("BBM ICERA", "..\\BBMgr_ICERA.cpp", 152, BBMgr_ICERA::Construct);

namespace {
constexpr uint32_t kCodeBytes = 2;
}

BBMgr_ICERA::BBMgr_ICERA(BBM_SCHEME_CTOR_PARAMS)
    : IceraSystemArea(BBM_SCHEME_CTOR_ARGS, /*className=*/"BBMgr_ICERA", /*file=*/"BBMgr_ICERA",
                      /*lastBootBlockField=*/false, /*checkBytes=*/kCodeBytes) {}

BadBlockMgr* BBMgr_ICERA::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_ICERA>(params);
}

uint32_t BBMgr_ICERA::mphalnand_ECCCalculate(const uint8_t* data, uint32_t len) const {
    return ecc::mphalnand_ECCCalculate(data, len);
}

void BBMgr_ICERA::PageCheckBytesWrite(uint8_t* page) {
    if (WideBus()) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
    for (uint32_t i = 0; i < Fragments(); ++i) {
        uint8_t* code = page + CheckOffset(i);
        code[0] = code[1] = 0;
        PutLE16(code, uint16_t(mphalnand_ECCCalculate(page + kFragmentBytes * i, kFragmentBytes)));
    }
    if (WideBus()) BBMgr_SwapEndian(page, m_page_sz_bytes, nullptr, 16);
}

bool BBMgr_ICERA::PageCheckBytesPass(int index, uint32_t socket, uint8_t* page) {
    BBMgr_SwapEndian(page, 0, nullptr, 0);
    for (uint32_t i = 0; i < Fragments(); ++i) {
        uint8_t* code = page + CheckOffset(i);
        const uint32_t stored = GetLE16(code);
        code[0] = code[1] = 0;
        const uint32_t ecc = mphalnand_ECCCalculate(page + kFragmentBytes * i, kFragmentBytes);
        if (ecc != stored) {
            dbgprintf("BBMgr_ICERA::BB_TableAnalyzeResult pageindex = #%d\n", index);
            dbgprintf(
                "dut#%d ecc mismatch while  fragment = 0x%X, ecclocation = #%d offset = #%d\n",
                int(socket), unsigned(i), int(CheckOffset(i)), int(kFragmentBytes * i));
            dbgprintf("ecc = 0x%X, realecc = 0x%X\n", unsigned(ecc), unsigned(stored));
            m_flashprogapi_p->EvtLogPost("BB_TableAnalyzeResult ECC mismatch!\n");
            return false;
        }
        PutLE16(code, uint16_t(stored));
    }
    return true;
}
