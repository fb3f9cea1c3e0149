// Skip schemes that add one rule to the skip placement or compose bytes of
// their own into the image pages: the end-block record scheme, the zoned
// 1000-logical-block schemes, the skip variants with ECC names and the
// storage-layer schemes with their software ECC.
//
// Shared engines:
// - BBMgr_SkipCore (bbm/BBMgr_SkipCore.h): the skip placement for schemes that
//   derive from BadBlockMgr directly.
// - BBMgr_SkipVariant: the skip walk of BBMgr_Skip for its subclasses whose
//   walk errors name their own source file, optionally with logical block 0
//   held on physical block 0.
// - BBMgr_ZoneSkip1000: zones of 1024 physical blocks holding 1000 logical
//   blocks each, bad blocks skipped only within the zone.
// - BBMgr_OnDieEccSkip: skip placement with the device's on-die ECC off for
//   logical block 0 and on for every other block.
#pragma once
#include <cstdint>

#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"
#include "bbm/BadBlockMgr.h"

// ---- Shared engines ---------------------------------------------------------

class BBMgr_SkipVariant : public BBMgr_Skip {
public:
    // Where logical block 0 goes: walked like every other block, or to
    // physical block 0 in every socket, unwalked.
    enum class Block0 : uint8_t { Walked, OnBlock0 };

    // walkFile: the source file named by the walk's error 40.
    BBMgr_SkipVariant(BBM_SCHEME_CTOR_PARAMS, const char* walkFile, Block0 block0)
        : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
          m_walk_file(walkFile),
          m_block0_fixed(block0 == Block0::OnBlock0) {}

    using BBMgr_Skip::BlockNumTranslate;
    // The skip walk of every socket entry (active or not) from the start
    // block; error 40 without a message past the device.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                           uint32_t startBlk) override;

protected:
    const char* m_walk_file;
    bool m_block0_fixed;
};

class BBMgr_ZoneSkip1000 : public BadBlockMgr {
public:
    static constexpr uint32_t kZoneBlocks = 1024;
    static constexpr uint32_t kZoneLogical = 1000;

    BBMgr_ZoneSkip1000(BBM_SCHEME_CTOR_PARAMS, const char* file)
        : BadBlockMgr(BBM_SCHEME_CTOR_ARGS), m_usZoneCount(0), m_zone_file(file) {}

    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }

    // Whole zones of the device.
    uint16_t m_usZoneCount;

protected:
    // m_dev_blocks / 1024, kept in 16 bits.
    void ZoneCountSet() { m_usZoneCount = uint16_t(m_dev_blocks / kZoneBlocks); }
    // Error 553 on a device without a whole zone.
    void ZoneCountCheck();
    // The smaller of m_img_blocks and m_dev_blocks - 24 x zones + extra.
    uint32_t ZoneBlocksProg(uint32_t extra) const;
    // The walk in every socket entry from the candidate block with the zone's
    // first block as lower bound, so that bad blocks of earlier zones do not
    // count; error 40 past the device.
    void ZoneWalk(uint64_t zone, uint64_t candidate, uint32_t physical[MAX_SOCKET_NUM]);
    // Listed bad blocks of socket entry s inside the zone.
    uint32_t ZoneBadCount(int s, uint32_t zone) const;
    // Fails each socket whose first whole zone with more than limit listed
    // bad blocks it finds: "Too many bad blocks in DUT%d (Zone %d: %d blks)"
    // and a failure report. 1 when the host asked to end.
    int ZoneLimitCheck(uint32_t limit);

    const char* m_zone_file;
};

class BBMgr_OnDieEccSkip : public BBMgr_Skip {
public:
    BBMgr_OnDieEccSkip(BBM_SCHEME_CTOR_PARAMS) : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS) {}

    using BBMgr_Skip::BlockNumTranslate;
    // The base class's skip walk from block 0 (error 40 only on active sockets).
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        BlockNumTranslate_Skip(logical, physical, 0);
    }
    // 0 (on-die ECC off) for logical block 0, 15 (on) for every other block.
    int QueryExpOnChipECCState(int block) override { return block == 0 ? 0 : 15; }
};

// ---- "Skip with DPS" (84) ------------------------------------------------------
//
// The last four logical blocks go to the last four good blocks of each
// device; page 0 of each carries a record whose block numbers the scheme
// translates per socket, with the socket's bad-block count and a 3-byte code
// per 512-byte section. 8-bit devices only.

class BBMgr_Skip_DPS : public BBMgr_SkipCore {
public:
    // Record fields (byte offsets in page 0, little-endian 32-bit numbers).
    static constexpr uint32_t kRecBlock = 52;
    static constexpr uint32_t kRecBadCount = 68;
    static constexpr int kRecEntries = 16;
    // Four sections of 528 bytes: 512 data bytes, the code at 518..520.
    static constexpr uint32_t kSection = 528;
    static constexpr uint32_t kSectionCode = 518;
    static constexpr uint32_t kMinPageBytes = 4 * kSection;
    static constexpr uint32_t kEndBlocks = 4;
    static constexpr int kMarkEntries = 56;

    BBMgr_Skip_DPS(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    using BBMgr_SkipCore::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                           uint32_t startBlk) override;
    // Read and verify leave the four end blocks out.
    uint32_t NumBlocksReadGet() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    bool HasSpecialBBmark() override { return true; }
    SPECIAL_BBMARK_TABLE* GetSpecialBBmark() override { return m_pSpecialBBmark; }
    ~BBMgr_Skip_DPS() override;

    // The 24-bit Hamming code of 256 16-bit words (low 24 bits).
    uint32_t make_ecc_256word(unsigned short* words);

    // Byte offset of record table entry k (0..15) in the page.
    static uint32_t RecEntryOffset(int k) { return k < 9 ? 104 + 48 * k : 120 + 48 * k; }

    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    SPECIAL_BBMARK_TABLE* m_pSpecialBBmark;

private:
    uint32_t ForwardBlock(int s, uint32_t v) const;
    uint32_t BackwardBlock(int s, uint32_t v) const;
    void RecordCompose(int s, uint8_t* page);
};

// ---- Zoned 1000-logical-block schemes (21, 54) --------------------------------

class BBMgr_1000_Logical_Block_Skip : public BBMgr_ZoneSkip1000 {
public:
    // Zone 0 holds logical blocks 0..1000, zone z >= 1 logical blocks
    // 1000 z + 1 .. 1000 z + 1000; at most 22 bad blocks per zone.
    BBMgr_1000_Logical_Block_Skip(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return ZoneBlocksProg(1); }
    int BadBlocksReadNotify() override;
    ~BBMgr_1000_Logical_Block_Skip() override;
};

class BBMgr_2_1000_LogBlock_Skip : public BBMgr_ZoneSkip1000 {
public:
    // Zone z holds logical blocks 1000 z .. 1000 z + 999.
    BBMgr_2_1000_LogBlock_Skip(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return ZoneBlocksProg(0); }
    // The standard checks, then a socket fails when a whole zone holds more
    // bad blocks than the 24 spare blocks it has: its last logical blocks
    // would land on blocks of the next zone.
    int BadBlocksReadNotify() override;
    ~BBMgr_2_1000_LogBlock_Skip() override;
};

// ---- Skip variants with ECC names (192, 242, 254, 228) ------------------------

class BBMgr_Skip_Monahans_ECC : public BBMgr_SkipCore {
public:
    BBMgr_Skip_Monahans_ECC(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipCore(BBM_SCHEME_CTOR_ARGS, "BBMgr_Skip_Monahans_ECC") {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Skip_Monahans_ECC() override;
};

class BBMgr_Skip_With_ReedSolomonECC : public BBMgr_SkipVariant {
public:
    BBMgr_Skip_With_ReedSolomonECC(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipVariant(BBM_SCHEME_CTOR_ARGS, "BBMgr_Skip_With_ReedSolomonECC",
                            Block0::Walked) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // One logical block more than the skip placement.
    uint32_t NumBlocksProgGet() override { return BBMgr_Skip::NumBlocksProgGet() + 1; }
    int BadBlocksReadNotify() override;
    ~BBMgr_Skip_With_ReedSolomonECC() override;

    // Exchanges the two bytes of every 16-bit pair in place (a last odd byte
    // stays).
    void SwapBuff(uint8_t* buffer, uint32_t length);
};

class BBMgr_Skip_with_Check_image_ECC : public BBMgr_SkipVariant {
public:
    BBMgr_Skip_with_Check_image_ECC(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipVariant(BBM_SCHEME_CTOR_ARGS, "BBMgr_Skip_with_Check_image_ECC",
                            Block0::OnBlock0) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    // The standard checks without the block-0 test: a bad block 0 is
    // tolerated (logical block 0 is programmed there regardless).
    int BadBlocksReadNotify() override;
    // Block 0 is used in every socket, so the algorithm treats it as good
    // (it is erased and its mark is not looked for again at power-down); the
    // lists keep it, and the skip walk of the other blocks steps over it.
    int ReportBackBadBlock(uint8_t* badBlockMap) override {
        if (badBlockMap != nullptr) badBlockMap[0] = 0;
        return 0;
    }
    // Erase only the translated blocks the host flags.
    bool NeedBBMStyleErase() override { return true; }
    ~BBMgr_Skip_with_Check_image_ECC() override;
};

class BBMgr_SKIP_OMAP4FX7500 : public BBMgr_SkipVariant {
public:
    BBMgr_SKIP_OMAP4FX7500(BBM_SCHEME_CTOR_PARAMS)
        : BBMgr_SkipVariant(BBM_SCHEME_CTOR_ARGS, "BBMgr_SKIP_OMAP4FX7500", Block0::OnBlock0) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_SKIP_OMAP4FX7500() override;
};

// ---- Storage-layer schemes (310, 317) -----------------------------------------

// ECC256 of a 256-byte chunk read as 64 big-endian 32-bit words (bits 0..23
// used; bits 16 and 17 are always 0).
uint32_t FS__ECC256_Calc(const uint8_t* data);
// The ECC256 value from the XOR of all words and the 6-bit word-position
// parity value.
uint32_t _ParityToECC(uint32_t wordXor, uint32_t positionParity);
// Stores a code: p[0] = E1, p[1] = E0, p[2] = E2 | 0x03.
void FS__ECC256_Store(uint8_t* p, uint32_t ecc);

class BBMgr_Segger_StorageLayer : public BBMgr_OnDieEccSkip {
public:
    // Spare offsets of the codes of the eight 256-byte chunks of a page.
    static constexpr uint8_t kCodeOffset[8] = {13, 8, 29, 24, 45, 40, 61, 56};

    BBMgr_Segger_StorageLayer(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);

    void Initialize() override;
    // Pages of logical block 0 get the storage layer's codes in their spare
    // area; all others are the image's.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    ~BBMgr_Segger_StorageLayer() override;

    // Composes the page of data[0] with its codes into the first buffer and
    // points all four entries at it; always 0.
    int CaculateEccAndStore(uint8_t* data[MAX_SOCKET_NUM]);

    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
};

class BBMgr_Ship_With_Segger_Emfile : public BBMgr_OnDieEccSkip {
public:
    BBMgr_Ship_With_Segger_Emfile(BBM_SCHEME_CTOR_PARAMS);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_Ship_With_Segger_Emfile() override;
};
