// BBMgr_ICERA ("BBM ICERA"): the ICERA system area (IceraSystemArea.h) with
// a 2-byte code per 528-byte fragment of the header and bitmap pages.
#pragma once
#include <cstdint>

#include "bbm/schemes/ftl/IceraSystemArea.h"

class BBMgr_ICERA : public IceraSystemArea {
public:
    explicit BBMgr_ICERA(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The fragment code: over len bytes rounded down to whole 4-byte groups.
    uint32_t mphalnand_ECCCalculate(const uint8_t* data, uint32_t len) const;

protected:
    // On a 16-bit bus over the page with the bytes of every word exchanged;
    // fragment by fragment its two code bytes are cleared, the code of the
    // fragment computed and stored there, least significant byte first.
    void PageCheckBytesWrite(uint8_t* page) override;
    bool PageCheckBytesPass(int index, uint32_t socket, uint8_t* page) override;
};
