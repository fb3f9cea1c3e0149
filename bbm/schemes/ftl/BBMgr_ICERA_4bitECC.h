// BBMgr_ICERA_4bitECC ("BBM ICERA 4bit ECC"): the ICERA system area
// (IceraSystemArea.h) with a 4-bit-correcting BCH code per 528-byte fragment
// of the header and bitmap pages, and the header's fifth boot-copy field
// (bytes 56 to 59: the last block of the fourth boot-code copy).
//
// The code: GF(2^13) 0x25AF, t = 4, the 52-bit register shifted toward bit 0
// and fed bit 0 of each byte first; its bits 0-31 and 32-51 stored as two
// little-endian words at spare byte 8 + 16 i. Every fragment but the last
// feeds its 528 bytes; the last feeds its first 520, so that its own check
// bytes (the last eight of the page) stay outside while the other fragments'
// check bytes are covered.
#pragma once
#include <cstdint>

#include "bbm/schemes/ftl/IceraSystemArea.h"

class BBMgr_ICERA_4bitECC : public IceraSystemArea {
public:
    explicit BBMgr_ICERA_4bitECC(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // Writes the check bytes of every fragment of the page in place (on a
    // 16-bit bus computed on the bytes of every word exchanged, and stored
    // so); returns 0.
    int Calculate4bitECC(uint8_t* page);
    // The eight check bytes of len fragment bytes (rounded up to whole
    // 4-byte words, at most 8139 bits).
    void CalculateParity(const uint8_t* data, int len, uint8_t* check) const;

protected:
    void PageCheckBytesWrite(uint8_t* page) override;
    bool PageCheckBytesPass(int index, uint32_t socket, uint8_t* page) override;
};
