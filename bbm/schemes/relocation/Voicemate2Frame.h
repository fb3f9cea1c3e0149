// The Voicemate2 fixed-region layouts: the frame both Voicemate2 schemes
// configure.
//
// The device is cut into fixed block regions in which bad blocks are
// skipped, a dynamic region filled with runs of one to four consecutive good
// blocks, and language areas of 398 blocks at the device end (two pairs, a
// first part of 64 blocks and a second part of 330). Per socket the scheme
// writes a management page (page 0 of block 0 and of logical block 65) that
// lists the byte address of every region and run, each half closed by a
// 3-byte parity code, and the socket's bad blocks; and it rewrites, per
// socket, the block-address tables the image carries in a few fixed blocks so
// that every address names the block chosen on that socket, each with a
// fresh parity code in the block beside it.
//
// The image blocks that carry addresses and codes are read once per job into
// the host work space (slots of one block image each: the image's block, then
// one copy per socket); every new set of devices starts again from the
// image's own bytes.
//
// A logical block that a region cannot place (the region has run out of good
// blocks, so the walk passes the region's last block) is clamped onto the
// region's last block, which is not reported. Where that would lose data (a
// block with data clamped onto a bad block, past the device, or onto a block
// that holds another one's data) the socket fails alone with an event-log
// text; an erased block there is left out on that socket instead.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipCore.h"

// The parity code of a management-page half (length 128) or of one address
// (length 4), as the value whose big-endian bytes are 00 COL HI LO.
uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t length);

class BBMgr_Voicemate2Frame : public BBMgr_Skip {
public:
    static constexpr uint32_t kAreaBlocks = 398;  // blocks of one language area
    static constexpr uint32_t kMaxSlots = 20 + 30 * 5;
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    // file: the source file named in errors; dtorText: the destructor's
    // debug line.
    BBMgr_Voicemate2Frame(BBM_SCHEME_CTOR_PARAMS, const char* file, const char* dtorText);
    ~BBMgr_Voicemate2Frame() override;

    void Initialize() override;
    using BBMgr_Skip::BlockNumTranslate;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return m_dev_blocks; }
    uint32_t NumBlocksReadGet() override { return m_dev_blocks; }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    void NewDevicesNotify() override;
    int BadBlocksReadNotify() override;

    // The first block at or after block that the socket does not list bad.
    uint32_t Search_Valid_Block(int socket, uint32_t block) const;
    // The first block b at or after block with b .. b + count - 1 all good.
    uint32_t Assign_Dynamic_Region(int socket, uint32_t block, uint32_t count) const;
    void Store_Address_Into_Managment_Block(int socket, uint32_t entry, uint32_t block);
    void Store_ECC_Into_Managment_Block(int socket, uint32_t half, uint32_t code);

    // Where logical goes in the socket entry, before the device-end check
    // (may lie at or beyond the device); *lost is set when a region had no
    // good block left for it and it was clamped onto the region's end.
    uint64_t Place(uint32_t socket, uint32_t logical, bool* lost) const;

    // What the variants configure ----------------------------------------------

    // A skip region: logical first..last walked from first, clamped onto
    // last (clamp false: no clamp, a walk past the device has no block).
    struct Region {
        uint32_t first;
        uint32_t last;
        bool clamp;
    };
    // A run of count good blocks for logical blocks logical ..; each run is
    // searched from the previous run's start plus its count (the first from
    // the dynamic region's start).
    struct Run {
        uint32_t logical;
        uint32_t count;
    };
    // A management-page entry: a fixed block, the first good block from a
    // block, or a run's start plus an offset.
    enum EntryKind : uint8_t { ENTRY_FIXED, ENTRY_FIRST_GOOD, ENTRY_RUN };
    struct Entry {
        uint32_t index;
        EntryKind kind;
        uint32_t arg;    // block, or run index
        uint32_t delta;  // added to a run's start
    };
    // Cached image blocks: blocks[k] in slot base + k, the copy of socket s
    // in slot base + n (s + 1) + k.
    struct Group {
        uint32_t base;
        uint32_t n;
        uint32_t blocks[6];
        int area;      // language area of the group, -1 for a rebased pair
        uint32_t run;  // rebased pair: the run whose start + 2 is the target
    };

protected:
    // The variant's language-area count (BBMgr_Voicemate2: 3; the other
    // reads its setting).
    virtual uint32_t LanguageCountGet() = 0;
    // Fills the tables below for the device and the language-area count;
    // the language areas start at m_dwLangBase.
    virtual void LayoutSet() = 0;
    // The smallest language-area start the fixed regions leave room for.
    virtual uint32_t LangBaseMin() const = 0;
    // Blocks after the language areas (the tail area).
    virtual uint32_t TailBlocks() const = 0;

    // The layout rows, each named for what it adds.
    // A skip region whose walk is clamped onto its last block.
    void ClampedRegion(uint32_t first, uint32_t last) { RegionAdd(first, last, true); }
    // A skip region without a clamp (a walk past the device has no block).
    void WalkedRegion(uint32_t first, uint32_t last) { RegionAdd(first, last, false); }
    // Dynamic runs of good blocks for the logical blocks from `logical` on.
    void SingleAt(uint32_t logical) { RunAdd(logical, 1); }
    void PairAt(uint32_t logical) { RunAdd(logical, 2); }
    void RunAt(uint32_t logical, uint32_t goodBlocks) { RunAdd(logical, goodBlocks); }
    // Management-page entries: a fixed block, the first good block from a
    // block, a run's start plus an offset.
    void FixedEntry(uint32_t index, uint32_t block) { EntryAdd(index, ENTRY_FIXED, block); }
    void FirstGoodEntry(uint32_t index, uint32_t from) { EntryAdd(index, ENTRY_FIRST_GOOD, from); }
    void RunEntry(uint32_t index, uint32_t run, uint32_t plus = 0) {
        EntryAdd(index, ENTRY_RUN, run, plus);
    }
    // A rebased address block, its code block, the run whose start + 2 its
    // addresses are moved into, and the first work-space slot of its copies:
    //   RebasedAdd(Rebased().Addresses(79).Codes(80).OntoRun(7).FirstSlot(90));
    struct Rebased {
        uint32_t addrBlock = 0, codeBlock = 0, run = 0, slot = 0;
        Rebased& Addresses(uint32_t block) { return addrBlock = block, *this; }
        Rebased& Codes(uint32_t block) { return codeBlock = block, *this; }
        Rebased& OntoRun(uint32_t r) { return run = r, *this; }
        Rebased& FirstSlot(uint32_t first) { return slot = first, *this; }
    };
    void RebasedAdd(const Rebased& r);
    // The language areas' cached blocks, from work-space slot `base` on.
    void AreasAdd(uint32_t base);

    void RegionAdd(uint32_t first, uint32_t last, bool clamp);
    void RunAdd(uint32_t logical, uint32_t count);
    void EntryAdd(uint32_t index, EntryKind kind, uint32_t arg, uint32_t delta = 0);

    const char* m_file;
    const char* m_dtorText;

public:
    uint8_t* m_pPageBuf[MAX_SOCKET_NUM];
    uint32_t m_dwDynBlock[MAX_SOCKET_NUM][10];
    uint32_t m_dwLangPair[MAX_SOCKET_NUM][6][2];
    uint32_t m_dwLanguageCnt;
    uint8_t* m_pWorkSpace;
    uint32_t m_dwMainBytes;
    uint32_t m_dwSpareBytes;
    uint32_t m_dwPageBytes;

    uint32_t m_dwLangBase;                 // R: first block of language area 0
    uint32_t m_dwFoldFirst, m_dwFoldLast;  // logical fold..last all go to last
    uint32_t m_dwDynStart;                 // first block of the dynamic region
    Region m_region[8];
    uint32_t m_regionCnt;
    Run m_run[10];
    uint32_t m_runCnt;
    Entry m_entry[32];
    uint32_t m_entryCnt;
    Group m_group[8];
    uint32_t m_groupCnt;
    uint64_t m_imageBytes;  // the image's size (host information 18)
    // Per socket, the erased logical blocks left out there (no place of
    // their own), as the last scan found them.
    std::vector<uint32_t> m_leftOut[MAX_SOCKET_NUM];

private:
    uint64_t BlockImageBytes() const { return uint64_t(m_dwPageBytes) * m_pages_per_blk; }
    uint32_t BlockMainBytes() const { return m_dwMainBytes * m_pages_per_blk; }
    uint8_t* Slot(uint32_t slot) const { return m_pWorkSpace + slot * BlockImageBytes(); }
    uint8_t* Cached(const Group& g, uint32_t k) const { return Slot(g.base + k); }
    uint8_t* Copy(const Group& g, uint32_t k, uint32_t s) const {
        return Slot(g.base + g.n * (s + 1) + k);
    }
    uint32_t SlotsNeeded() const;
    void GeometryCheck();
    void CacheImageBlocks();
    void AddressCheck();
    int LostBlocksCheck();
    void AddressesTranslate(const Group& g, uint32_t addrK, uint32_t codeK);
    void AddressesRebase(const Group& g);
    void EntryWrite(int socket, const Entry& e);
};
