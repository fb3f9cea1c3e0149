// BBMgr_SAMSUNG_Pocketmory ("Samsung PocketMory Filesystem"): the layout of a
// flash translation layer that divides each bank of the device into seven
// areas ("PocketMory <i> Start", "... End", "... Length", "... Option", i = 1
// to 7, in blocks, End inclusive). Per socket a logical-to-physical map
// replaces the bad blocks of areas 4 and 7 by blocks of the reserved area 6,
// starts area 2 on a good block and packs area 3 with pairs of good blocks;
// per socket and bank a 2012-byte VFL context goes into page 0 of the first
// block of area 5 and a 4-byte status page into page 126 of the bank's first
// block, both with spare bytes that carry a 53-bit BCH parity (the t = 4
// code over GF(2^13) times x + 1) of every 512 bytes. Every other page is
// the image's, and an image page of all 0xFF is not programmed.
//
// Option 1 gives the banks and the pair step: d = 2 when it is 0x10000000 or
// above, else 1; N = (2 when a bit of 0x0F000000 is set, else 1) x d banks;
// a = 2 when a bit of 0x000F0000 is set, else 1. Bank b starts at physical
// block b x (D / N) and at logical block b x (End 7 + 1).
//
// The layout needs pages of at least 2012 main bytes and 127 pages a block;
// other devices are refused, as are areas out of order or larger than the
// context's tables.
#pragma once
#include <cstdint>

#include "bbm/BadBlockMgr.h"

class BBMgr_SAMSUNG_Pocketmory : public BadBlockMgr {
public:
    static constexpr uint32_t kAreas = 7;
    static constexpr uint32_t kMaxBanks = 4;
    static constexpr uint32_t kCxtBytes = 2012;
    static constexpr uint32_t kStatusPage = 126;
    static constexpr uint32_t kReserveEntries = 800;

    BBMgr_SAMSUNG_Pocketmory(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                             uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                             FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                             uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                             uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_SAMSUNG_Pocketmory() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return m_img_blocks; }
    uint32_t NumBlocksReadGet() override { return m_img_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;

    // The contexts of every socket and bank from the bad-block lists.
    void MakeVFLCxtLs();
    // The contexts, then every socket's map.
    void MapBlocks();
    // 0 when the socket's list holds the block, else 1.
    int CheckInitialBad(uint32_t block, uint32_t socket) const;
    // The spare bytes of a status (kind 0) or context (kind 1) page.
    void MakeSpareData(uint8_t* main, uint8_t* spare, uint8_t kind);
    // The 7 parity bytes of len bytes and one row of the code's byte table.
    static void enc_reg(int len, const uint8_t* data, uint8_t* parity);
    static void enc_mult(uint8_t f, uint8_t* t0, uint8_t* t1, uint8_t* t2, uint8_t* t3, uint8_t* t4,
                         uint8_t* t5, uint8_t* t6);

    // ---- Members, in declaration order ----------------------------------------
    uint32_t m_dwPad[kAreas];
    uint32_t* m_dwBlockMap[MAX_SOCKET_NUM];  // host memory, one entry per block
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    uint8_t* m_pBlankPage;
    uint32_t m_dwAreaStart[kAreas];
    uint32_t m_dwAreaEnd[kAreas];
    uint32_t m_dwAreaLength[kAreas];
    uint32_t m_dwAreaOption[kAreas];
    // Per socket and bank: the context in its device byte order (every
    // multi-byte field least significant byte first), host memory.
    uint8_t* m_pVFLCxt[MAX_SOCKET_NUM][kMaxBanks];
    uint32_t m_dwBankPhyStart[kMaxBanks];
    uint32_t m_dwBankLogStart[kMaxBanks];
    uint32_t m_dwTotBankNum;

private:
    uint32_t S(uint32_t i) const { return m_dwAreaStart[i - 1]; }
    uint32_t E(uint32_t i) const { return m_dwAreaEnd[i - 1]; }
    uint32_t L(uint32_t i) const { return m_dwAreaLength[i - 1]; }
    uint32_t PairStep() const;
    uint32_t FieldFactor() const;  // d
    // The layout rules the settings must keep (error 553).
    void LayoutCheck();
    void FlagsSet();
    void BuffersAllocate();
    void ContextBuild(uint32_t s, uint32_t b);
    // Steps 6 and 8 of the map: the bad blocks of area i replaced from the
    // bank's reserved-block table.
    void ReservedMap(uint32_t s, uint32_t area);
    void SocketFail(uint32_t s, const char* fmt, int* result);
    uint32_t m_dwPageBytes;
};
