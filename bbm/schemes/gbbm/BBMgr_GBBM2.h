// BBMgr_GBBM2 ("Samsung GBBM2"): the layout of the GBBM 2 block manager, and
// the core its sister schemes configure.
//
// The device is split into three areas: the locked area (every block below
// "Unlocked area: Start block"), the unlocked area (from there up to the
// reserved block area) and the reserved block area (RBA), the last "RBA area:
// Number of blocks" blocks from "RBA area: Start block" to the device's end.
// Per socket the RBA gives the page-control blocks and the replacements of
// the bad blocks of the two other areas:
//   - the LPCB is the highest good block of the device; the bad blocks of the
//     locked area, lowest first, take the good blocks below it counting down;
//   - UPCB #1 and UPCB #2 are the first two good blocks from the RBA start;
//     the bad blocks of the unlocked area take the good blocks above UPCB #2
//     counting up;
//   - a bad block inside the RBA keeps itself as its replacement.
// The image's logical blocks 0 to L - 1 go one to one to the blocks from
// "UBA area: Start block" on, a bad one to its replacement. Logical blocks
// L, L + 1 and L + 2 name UPCB #1, UPCB #2 and the LPCB of each socket; their
// pages (page-control pages and the two block maps, gbbm/GbbmPages.h) are
// built per socket after every bad-block scan and placed by page size:
//   512-word pages: UPCB #1 pages 0-1 the UPCB page, 4 on the unlocked map;
//     UPCB #2 blank; LPCB pages 0-1 the LPCB page, 2-3 the image's own, 4
//     on the locked map;
//   1024-word pages (2048 main bytes on a 16-bit bus): page 0 and 1 of UPCB
//     #1 and the LPCB assembled from 512-byte sectors and 16-byte spare
//     chunks; every other page blank;
//   2048-word pages (the device this system programs), 256-word pages and
//     1024-word pages of 1024 main bytes: the pages are built, a request for
//     a page of a special block is error 552 "Under development.".
//
// Sister schemes derive from the class: the constructor takes their texts and
// the number of special blocks, and the protected hooks carry their
// differences (settings after the areas, the spare bytes, the special pages).
#pragma once
#include <cstdint>
#include <string>

#include "bbm/BadBlockMgr.h"
#include "bbm/schemes/gbbm/GbbmPages.h"

class BBMgr_GBBM2 : public BadBlockMgr {
public:
    BBMgr_GBBM2(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                uint32_t dev_avail_size, uint32_t bbmark_offset);
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params);
    ~BBMgr_GBBM2() override;

    void Initialize() override;
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override { return m_dwLogicalBlocks + m_specialBlocks; }
    uint32_t NumBlocksReadGet() override { return m_dwLogicalBlocks; }
    uint32_t NumWordsProgPerPageGet(uint32_t block, uint32_t page) override;
    uint32_t NumWordsReadPerPageGet(uint32_t block, uint32_t page) override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    int BadBlocksReadNotify() override;
    void NewImageDataNotify() override {}

    // Special blocks and replacements, then every socket's pages; 0, or 1
    // when the host answered a socket failure with "end".
    virtual int PCBBufferGenerate();
    // The special blocks and the replacement of every listed block, per
    // socket; 0 (an overflow of the RBA is error 552).
    virtual int CalculateReplacementBlks();

    // The spare bytes of one page of the given kind, by page size and bus.
    void SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t special_block);
    void SetSpareAreaValuesLargeDW(uint8_t* main, uint8_t* spare, uint8_t special_block);

    // The page buffer of a kind for socket entry s.
    uint8_t* PcbBuf(uint8_t kind, uint32_t s) const;

    // ---- Members, in declaration order ----------------------------------------
    uint8_t m_ucBusWidth;
    uint32_t m_usRBAStartNo;
    uint32_t m_usRBABlkAmount;
    uint32_t m_usUBAStartNo;
    uint32_t m_dwLogicalBlocks;  // L
    uint32_t m_UnlockedAreaStartBlk;
    uint32_t m_dwLPCBBlock[MAX_SOCKET_NUM];
    uint32_t m_dwUPCB1Block[MAX_SOCKET_NUM];
    uint32_t m_dwUPCB2Block[MAX_SOCKET_NUM];
    uint32_t m_dwPageBytes;  // main and spare bytes of one page buffer
    uint8_t* m_pUPCBBuf[MAX_SOCKET_NUM];
    uint8_t* m_pPartInfoBuf[MAX_SOCKET_NUM];
    uint8_t* m_pLPCBBuf[MAX_SOCKET_NUM];
    uint8_t* m_pUBMPBuf[MAX_SOCKET_NUM];
    uint8_t* m_pLBMPBuf[MAX_SOCKET_NUM];
    uint8_t* m_pBlankPage;
    uint8_t* m_pComposeBuf[MAX_SOCKET_NUM];
    const char* m_unlocked_startblk_str;

    static constexpr const char* m_OS_startblk_str = "OS: Start block";
    static constexpr const char* m_OS_numblks_str = "OS: Number of blocks";

protected:
    // The texts and the special-block count of a scheme built on the core.
    struct Texts {
        const char* fileName;  // names the source in raised errors
        const char* dtorText;  // the destructor's debug line
    };
    BBMgr_GBBM2(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                uint32_t dev_avail_size, uint32_t bbmark_offset, const Texts& texts,
                uint32_t specialBlocks);

    // ---- Steps of Initialize ------------------------------------------------------
    // "RBA area: Number of blocks" as the bad-block maximum: the value less
    // the special blocks. A value below the special blocks or above the
    // device is refused before anything is sized from it.
    void BadBlockMaxFromRba(uint32_t rbaBlocks);
    // The page buffers, each one page of 0xFF. With kindBuffersOwned false
    // the five kind buffers of every socket are the scheme's own (set before
    // the call, in host memory such as the work space): they are filled but
    // neither allocated nor released here.
    void BuffersAllocate(bool kindBuffersOwned = true);
    // RBA, UBA and unlocked start read and posted (the unlocked start was
    // read first, into unlockedStart); the "OS:" settings, which must be
    // present, between the UBA and the unlocked start when osSettings.
    void AreaSettingsRead(uint32_t unlockedStart, bool osSettings = true);
    // Settings a sister scheme reads before the area settings (its partition
    // list), its page buffers (by default BuffersAllocate()), whether the
    // "OS:" settings are read, and the settings it reads between the areas
    // and the layout check: the steps of Initialize a sister scheme changes.
    virtual void SettingsBeforeAreas() {}
    virtual void PageBuffersSet() { BuffersAllocate(); }
    virtual bool OsSettingsRead() const { return true; }
    virtual void SettingsAfterAreas() {}
    // The layout checks (error 553) and L.
    void LayoutCheck();
    // Program and erase flags on for the special blocks (logical L to
    // NumBlocksProgGet - 1), then one update: the scheme composes their pages
    // whatever the image's length, also where verify and read cover them.
    void SpecialBlocksFlag();

    // The physical block of special block k (0 .. special blocks - 1) of
    // socket entry s: UPCB #1, UPCB #2, LPCB.
    virtual uint32_t SpecialBlockGet(uint32_t s, uint32_t k) const;
    // The replacement of a block listed bad in socket entry s (its first
    // entry), else the block itself.
    uint32_t ReplacedBlock(uint32_t s, uint32_t block) const;

    // ---- Replacement ----------------------------------------------------------------
    // Picks up[0..upCount) from the RBA start upwards and down[0..downCount)
    // from the last block downwards, each the next good block, then gives
    // every listed block of socket s its replacement; error 552 "RBA table
    // overflow" when the two ranges meet.
    // Listed blocks below lockedFirst (a boot area of the scheme's own) keep
    // the replacement they have.
    void ReplacementsAssign(uint32_t s, uint32_t* up, uint32_t upCount, uint32_t* down,
                            uint32_t downCount, uint32_t lockedFirst = 0);

    // ---- Steps of PCBBufferGenerate ----------------------------------------------------
    // Records every socket's pages take from the settings, built before the
    // special blocks are chosen (the partition records of the XSR schemes).
    virtual void RecordsBuild() {}
    // The pages of socket s set back before they are composed: both maps
    // filled with 0xFF.
    virtual void PagesClear(uint32_t s);
    // Listed bad blocks a socket may have before its maps are too small.
    virtual uint32_t MapEntriesMax() const { return gbbm::kMapEntriesPerSector; }
    // Kinds composed per socket (0 .. PageKinds() - 1) and their buffers.
    virtual uint8_t PageKinds() const { return gbbm::kPcbKinds; }
    virtual uint8_t* KindBufGet(uint8_t kind, uint32_t s) const { return PcbBuf(kind, s); }

    // ---- Pages ------------------------------------------------------------------------
    // The main area of one kind into its page buffer (bytes 0-19 of the
    // page-control pages, the whole map pages; the partition page none).
    virtual void MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page);
    // The spare bytes of one kind: SetSpareAreaValues on 512-word pages of an
    // 8-bit bus, 0xFF on a 16-bit bus, SetSpareAreaValuesLargeDW on 1024- and
    // 2048-word pages; other sizes are error 552.
    virtual void SpareAreaCompose(uint8_t kind, uint8_t* page);
    // The data of page `page` of special block k (0 = UPCB #1, 1 = UPCB #2,
    // 2 = LPCB) by page size; block is the logical block L + k.
    virtual void SpecialPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info);
    // The 512-word table.
    void SmallSpecialPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                             uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info);
    // Every socket gets the blank page.
    void BlankPagesGive(DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM]);
    // A 2048-byte main area from 512-byte sectors and 16-byte spare chunks:
    // sectors 0 and 1 the first sector of pcb, chunks 0 and 1 its first chunk.
    // A map page (mapPage) then has sectors 2 and 3 of 0xFF with pcb's bytes
    // 0-3 at their start and chunks 2 and 3 pcb's first chunk; otherwise
    // sectors and chunks 2 and 3 come from image (0xFF when null).
    void PageAssemble(uint8_t* out, const uint8_t* pcb, bool mapPage, const uint8_t* image) const;
    // Whether pages of 2048 main bytes with at least 64 spare bytes can be
    // assembled (the fixed sector and chunk offsets of PageAssemble).
    bool AssemblyFits() const;
    // Error 552 for page sizes without a placement: "Under development." for
    // 256 and 2048 words, "Not defined spare area." (after a debug line) for
    // sizes the spare routines know nothing of.
    [[noreturn]] void PageSizeRefuse(uint32_t line);

    [[noreturn]] void Error(uint32_t code, uint32_t line, const char* text) const;
    static std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
    void LogPost(const std::string& text) const;

    const Texts m_texts;
    const uint32_t m_specialBlocks;  // special logical blocks after the image
    bool m_kindBuffersOwned;         // the five kind buffers came from the heap
};
