// BBMgr_Skip_HCC_EFFS ("Skip HCC EFFS"): the image on the skip placement of
// BBMgr_Skip, with the last page of logical block 0 replaced in every socket
// by the HCC EFFS bad-block page: the socket's listed bad blocks between two
// signatures, a CRC over the list area and an XOR check word over the main
// area. The page sits on the socket's first good block, where the file
// system looks for it.
//
// Page layout (byte offsets, numbers little-endian; 0xFF elsewhere):
//   0     signature 42 23 1A BB
//   4     CRC (ecc::CrcHcc) over bytes 8 .. 2047
//   8     n, the socket's listed bad blocks, low 16 bits
//   10    n block numbers, ascending, low 16 bits each
//   2052  XOR check word (ecc::XorPositionWord) over bytes 0 .. 2047
//   2056  signature 53 74 98 78
#pragma once
#include <cstdint>

#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

class BBMgr_Skip_HCC_EFFS : public BBMgr_Skip {
public:
    static constexpr uint32_t kCrcAt = 4;
    static constexpr uint32_t kCountAt = 8;
    static constexpr uint32_t kListAt = 10;
    static constexpr uint32_t kMainBytes = 2048;
    static constexpr uint32_t kXorAt = 2052;
    static constexpr uint32_t kTailSignatureAt = 2056;
    // The page must reach past the second signature.
    static constexpr uint32_t kMinPageBytes = 2060;
    // Block numbers that fit between offset 10 and the end of the main area.
    static constexpr uint32_t kListMax = (kMainBytes - kListAt) / 2;

    explicit BBMgr_Skip_HCC_EFFS(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_HCC_EFFS() override;

    void Initialize() override;
    // Logical block 0's last page: each socket's bad-block page; every other
    // page is the image's.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    // The standard checks, then the page of every socket, whatever they
    // found.
    int BadBlocksReadNotify() override;

    // Composes socket entry s's page into m_pPageBuf[s].
    void BadBlockPageCompose(int s);

    // ---- Members, in declaration order ----------------------------------
    uint32_t m_dwPageBytes;               // main and spare bytes of a page
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];  // host memory, m_dwPageBytes each
};
