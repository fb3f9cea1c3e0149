/*
 * Places image data on devices with a reserved area at their end, and writes the control blocks
 * that record which bad block was replaced by which. Initialize reads the area settings, checks
 * the layout and fixes the number of data blocks, m_dwLogicalBlocks; logical numbers from there on
 * stand for the control blocks. When the bad blocks have been read, BadBlocksReadNotify assigns
 * replacements per socket and composes the control pages from them. BlockNumTranslate and
 * PageDataGet then answer from those results, so neither is meaningful for a device before that
 * step has succeeded.
 */
#include "bbm/schemes/gbbm/BBMgr_GBBM2.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "lm/LM_Phapi.h"

BB_SCHEME_REGISTER("Samsung GBBM2", "BBMgr_GBBM2", 33, BBMgr_GBBM2::Construct);

namespace {

const char kFile[] = "BBMgr_GBBM2";
constexpr uint32_t kSpecialBlocks = 3;  // UPCB #1, UPCB #2, LPCB

}  // namespace

// Delegates to the constructor below with this scheme's own texts and its three control blocks.
BBMgr_GBBM2::BBMgr_GBBM2(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                         FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                         uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                         uint32_t dev_avail_size, uint32_t bbmark_offset)
    : BBMgr_GBBM2(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset,
                  Texts{.fileName = kFile, .dtorText = "BBMgr_GBBM2: dtor\n"}, kSpecialBlocks) {}

BBMgr_GBBM2::BBMgr_GBBM2(uint32_t dev_blocks, uint32_t img_blocks, uint32_t pages_per_blk,
                         uint32_t blk_bad_max, uint32_t page_size, uint32_t spare_size,
                         FlashProgAPI* flashapi_p, uint8_t data_width, uint32_t die_avail_start,
                         uint32_t die_data_start, uint32_t die_avail_end, uint32_t die_data_end,
                         uint32_t dev_avail_size, uint32_t bbmark_offset, const Texts& texts,
                         uint32_t specialBlocks)
    : BadBlockMgr(dev_blocks, img_blocks, pages_per_blk, blk_bad_max, page_size, spare_size,
                  flashapi_p, data_width, die_avail_start, die_data_start, die_avail_end,
                  die_data_end, dev_avail_size, bbmark_offset),
      m_ucBusWidth(data_width),
      m_usRBAStartNo(0),
      m_usRBABlkAmount(0),
      m_usUBAStartNo(0),
      m_dwLogicalBlocks(0),
      m_UnlockedAreaStartBlk(0),
      m_dwLPCBBlock{},
      m_dwUPCB1Block{},
      m_dwUPCB2Block{},
      m_dwPageBytes(0),
      m_pUPCBBuf{},
      m_pPartInfoBuf{},
      m_pLPCBBuf{},
      m_pUBMPBuf{},
      m_pLBMPBuf{},
      m_pBlankPage(nullptr),
      m_pComposeBuf{},
      m_unlocked_startblk_str("Unlocked area: Start block"),
      m_texts(texts),
      m_specialBlocks(specialBlocks),
      m_kindBuffersOwned(false) {}

BadBlockMgr* BBMgr_GBBM2::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_GBBM2>(params, 0);
}

// Buffers by kind are freed only if BuffersAllocate was told that the scheme owns them; otherwise
// they belong to someone else. Compose and blank pages are allocated here in either case, and
// delete[] accepts those still null.
BBMgr_GBBM2::~BBMgr_GBBM2() {
    dbgprintf("%s", m_texts.dtorText);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_kindBuffersOwned) {
            for (uint8_t kind = 0; kind < gbbm::kPcbKinds; ++kind) delete[] PcbBuf(kind, s);
        }
        delete[] m_pComposeBuf[s];
    }
    delete[] m_pBlankPage;
}

// ---- Helpers -------------------------------------------------------------------------

void BBMgr_GBBM2::Error(uint32_t code, uint32_t line, const char* text) const {
    ErrorRaise(code, uint16_t(line), m_texts.fileName, text);
}

std::string BBMgr_GBBM2::Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = TextFormatV(fmt, args);
    va_end(args);
    return text;
}

void BBMgr_GBBM2::LogPost(const std::string& text) const {
    m_flashprogapi_p->EvtLogPost(text.c_str());
}

uint8_t* BBMgr_GBBM2::PcbBuf(uint8_t kind, uint32_t s) const {
    switch (kind) {
        case gbbm::PCB_PAGE_UPCB: return m_pUPCBBuf[s];
        case gbbm::PCB_PAGE_PARTINFO: return m_pPartInfoBuf[s];
        case gbbm::PCB_PAGE_LPCB: return m_pLPCBBuf[s];
        case gbbm::PCB_PAGE_UBMP: return m_pUBMPBuf[s];
        case gbbm::PCB_PAGE_LBMP: return m_pLBMPBuf[s];
        default: return nullptr;
    }
}

// ---- Initialize ------------------------------------------------------------------------

void BBMgr_GBBM2::Initialize() {
    // The order matters: the reserved area's size has to be known before BadBlockMgr::Initialize,
    // because it sets the bad-block maximum the lists are sized from. LayoutCheck in turn computes
    // m_dwLogicalBlocks, which SpecialBlocksFlag needs.
    SettingsBeforeAreas();
    uint32_t unlocked = 0;
    SFValueGetPrivate(m_unlocked_startblk_str, &unlocked, __LINE__, m_texts.fileName);
    uint32_t rba = 0;
    SFValueGetPrivate(m_spec_func_RBA_size, &rba, __LINE__, m_texts.fileName);
    BadBlockMaxFromRba(rba);
    BadBlockMgr::Initialize();
    PageBuffersSet();
    AreaSettingsRead(unlocked, OsSettingsRead());
    SettingsAfterAreas();
    LayoutCheck();
    SpecialBlocksFlag();
}

void BBMgr_GBBM2::BadBlockMaxFromRba(uint32_t rbaBlocks) {
    // The lists are sized from the maximum: a count that would wrap below the
    // special blocks, or one the device cannot hold, is refused first.
    if (rbaBlocks < m_specialBlocks) {
        Error(host_error::kSetting, __LINE__,
              Format("Unexpected setting for BB: %s = %u, the page control blocks need %u",
                     m_spec_func_RBA_size, unsigned(rbaBlocks), unsigned(m_specialBlocks))
                  .c_str());
    }
    if (rbaBlocks > m_dev_blocks)
        Error(host_error::kSetting, __LINE__, "RBA area exceeds device size.");
    // Each reserved block can replace one bad block, except those holding control pages: 20
    // reserved blocks with 3 control blocks allow 17. A size of exactly 3 is accepted and allows
    // none.
    m_blk_bad_max = rbaBlocks - m_specialBlocks;
}

// Sizes are in words, so the byte count takes the bus width into account: 1024 + 32 words on a
// 16-bit bus make 2112 bytes. Buffers present already are kept and refilled with 0xFF.
void BBMgr_GBBM2::BuffersAllocate(bool kindBuffersOwned) {
    m_dwPageBytes = m_dev_word_size * (m_page_size + m_spare_size);
    m_kindBuffersOwned = kindBuffersOwned;
    auto page = [this](uint8_t*& p, bool owned) {
        if (p == nullptr && owned) p = new uint8_t[m_dwPageBytes];
        // Reached with null only for a buffer the scheme does not own, which has to be set before
        // this call.
        if (p == nullptr)
            Error(host_error::kAlgInternal, __LINE__, "A page buffer of the scheme is missing");
        std::memset(p, 0xFF, m_dwPageBytes);
    };
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        page(m_pUPCBBuf[s], kindBuffersOwned);
        page(m_pPartInfoBuf[s], kindBuffersOwned);
        page(m_pLPCBBuf[s], kindBuffersOwned);
        page(m_pUBMPBuf[s], kindBuffersOwned);
        page(m_pLBMPBuf[s], kindBuffersOwned);
        page(m_pComposeBuf[s], true);
    }
    page(m_pBlankPage, true);
}

void BBMgr_GBBM2::AreaSettingsRead(uint32_t unlockedStart, bool osSettings) {
    SFValueGetPrivate(m_spec_func_RBA_start, &m_usRBAStartNo, __LINE__, m_texts.fileName);
    SFValueGetPrivate(m_spec_func_RBA_size, &m_usRBABlkAmount, __LINE__, m_texts.fileName);
    LogPost(Format("m_usRBAStartNo=%d, m_usRBABlkAmount=%d", int(m_usRBAStartNo),
                   int(m_usRBABlkAmount)));
    SFValueGetPrivate(m_spec_func_UBA_start, &m_usUBAStartNo, __LINE__, m_texts.fileName);
    LogPost(Format("m_usUBAStartNo=%d", int(m_usUBAStartNo)));
    // Both values are read and then dropped; the layout here does not depend on them.
    if (osSettings) {
        uint32_t unused = 0;
        SFValueGetPrivate(m_OS_startblk_str, &unused, __LINE__, m_texts.fileName);
        SFValueGetPrivate(m_OS_numblks_str, &unused, __LINE__, m_texts.fileName);
    }
    m_UnlockedAreaStartBlk = unlockedStart;
    LogPost(Format("m_UnlockedAreaStartBlk=%d", int(m_UnlockedAreaStartBlk)));
}

// Leaves an order that the placement code relies on: UBA start <= unlocked start < RBA start, with
// the RBA running exactly to the device's last block. Sums are formed in 64 bits so that large
// settings cannot wrap past the tests.
void BBMgr_GBBM2::LayoutCheck() {
    const uint64_t rbaEnd = uint64_t(m_usRBAStartNo) + m_usRBABlkAmount;
    if (m_img_blocks > m_dev_blocks)
        Error(host_error::kSetting, __LINE__, "Image blks exceed device blks");
    if (m_usUBAStartNo >= m_dev_blocks)
        Error(host_error::kSetting, __LINE__, "UBA area exceeds device size.");
    if (rbaEnd > m_dev_blocks)
        Error(host_error::kSetting, __LINE__, "RBA area exceeds device size.");
    if (rbaEnd != m_dev_blocks)
        Error(host_error::kSetting, __LINE__, "RBA area is not at the end of the device");
    if (m_usRBAStartNo <= m_usUBAStartNo && m_usUBAStartNo <= rbaEnd)
        Error(host_error::kSetting, __LINE__, "UBA start block is in RBA area.");
    if (m_UnlockedAreaStartBlk < m_usUBAStartNo)
        Error(host_error::kSetting, __LINE__, "Start of second partition is below UBA start");
    if (m_UnlockedAreaStartBlk >= m_usRBAStartNo)
        Error(host_error::kSetting, __LINE__, "Start of second partition overlaps with RBA area");
    // The image's blocks below the RBA are placed from the UBA start on; an
    // image that ends inside the UBA start and the RBA leaves none.
    if (uint64_t(m_img_blocks) < uint64_t(m_usUBAStartNo) + m_usRBABlkAmount) {
        Error(host_error::kSetting, __LINE__,
              Format("Image blks %u do not reach past UBA start %u and RBA size %u",
                     unsigned(m_img_blocks), unsigned(m_usUBAStartNo), unsigned(m_usRBABlkAmount))
                  .c_str());
    }
    // The test above keeps this from wrapping; equality is allowed and gives zero data blocks.
    // With 1024 image blocks, UBA start 1 and an RBA of 20 from block 1004, 1003 remain. They go
    // to blocks 1 to 1003, so data never starts out inside the RBA.
    m_dwLogicalBlocks = m_img_blocks - m_usUBAStartNo - m_usRBABlkAmount;
}

// Covers the logical numbers behind the data, which stand for the control blocks.
void BBMgr_GBBM2::SpecialBlocksFlag() {
    for (uint32_t b = m_dwLogicalBlocks; b < NumBlocksProgGet(); ++b) {
        m_flashprogapi_p->BlockFlagSet(1, b, 1);
        m_flashprogapi_p->BlockFlagSet(0, b, 1);
    }
    m_flashprogapi_p->BlockFlagsUpdate();
}

// ---- Placement ------------------------------------------------------------------------

uint32_t BBMgr_GBBM2::NumWordsProgPerPageGet(uint32_t block, uint32_t page) {
    // Control blocks are programmed with their spare area even when the user left the spare out,
    // since their pages come with spare bytes composed here.
    if (m_prog_spare != 0 || block >= m_dwLogicalBlocks) return m_page_size + m_spare_size;
    return m_page_size;
}

uint32_t BBMgr_GBBM2::NumWordsReadPerPageGet(uint32_t block, uint32_t page) {
    return m_prog_spare == 1 ? m_page_size + m_spare_size : m_page_size;
}

// This order defines the logical numbers behind the data. PageDataGet passes on the same k, so
// address and contents agree only while both follow it.
uint32_t BBMgr_GBBM2::SpecialBlockGet(uint32_t s, uint32_t k) const {
    switch (k) {
        case 0: return m_dwUPCB1Block[s];
        case 1: return m_dwUPCB2Block[s];
        default: return m_dwLPCBBlock[s];
    }
}

// With 1003 data blocks and UBA start 1, logical 0 goes to block 1, 1003 to the first UPCB and
// 1005 to the LPCB. Numbers beyond the control blocks raise an error instead of reading past them.
void BBMgr_GBBM2::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    const uint32_t L = m_dwLogicalBlocks;
    if (logical >= L + m_specialBlocks) Error(host_error::kOutsideImage, __LINE__, nullptr);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (logical >= L) {
            physical[s] = SpecialBlockGet(s, logical - L);
            continue;
        }
        physical[s] = ReplacedBlock(s, m_usUBAStartNo + logical);
    }
}

// One lookup is enough: ReplacementsAssign picks replacements that are not listed as bad
// themselves, so there is no chain to follow. A block that is not listed, or a socket without a
// list, keeps its own number.
uint32_t BBMgr_GBBM2::ReplacedBlock(uint32_t s, uint32_t block) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i)
        if (list[i].dwBlock == block) return list[i].dwReplacement;
    return block;
}

// Replacements and control pages derive from the lists just read, so they are made anew for each
// set of devices, and not at all when the read failed.
int BBMgr_GBBM2::BadBlocksReadNotify() {
    const int r = BadBlockMgr::BadBlocksReadNotify();
    if (r != 0) return r;
    return PCBBufferGenerate();
}

// ---- Replacement ----------------------------------------------------------------------

void BBMgr_GBBM2::ReplacementsAssign(uint32_t s, uint32_t* up, uint32_t upCount, uint32_t* down,
                                     uint32_t downCount, uint32_t lockedFirst) {
    // Cursors are wide and bounded by the device: a list can never push them
    // off it, whatever it holds.
    const int64_t last = int64_t(m_dev_blocks) - 1;
    // The negative test comes first because dn may drop to -1, which would turn into a huge block
    // number when cast.
    auto bad = [this, s](int64_t b) { return b >= 0 && IsListedBad(s, uint32_t(b)); };
    // Two cursors share the reserved area: one falls from the device's last block, the other
    // climbs from the RBA start. Control blocks are served first, so they get the outermost good
    // blocks and the replacements follow inward.
    int64_t dn = last;
    for (uint32_t i = 0; i < downCount; ++i) {
        while (dn > 0 && bad(dn)) --dn;
        down[i] = uint32_t(dn--);
    }
    int64_t upc = m_usRBAStartNo;
    for (uint32_t i = 0; i < upCount; ++i) {
        while (upc < last && bad(upc)) ++upc;
        up[i] = uint32_t(upc++);
    }
    // If nothing was taken on a side, the start value lies just outside the area, so the overflow
    // test at the end holds for an empty list too.
    int64_t lastDown = downCount ? down[downCount - 1] : last + 1;
    int64_t lastUp = upCount ? up[upCount - 1] : int64_t(m_usRBAStartNo) - 1;
    BadBlkTable* list = m_bad_blk_list[s];
    // The side depends on where the bad block lies. Take the RBA from 1004 to 1023, unlocked start
    // 500 and bad blocks 5, 700 and 1023. The LPCB gets 1022 and the UPCBs 1004 and 1005; then 5
    // goes to 1021 and 700 to 1006. Block 1023 lies in the RBA itself and needs no replacement.
    for (uint32_t i = 0; list != nullptr && i < m_bad_blk_cnt[s]; ++i) {
        const uint32_t b = list[i].dwBlock;
        // Blocks below this limit are passed over; their entries keep the replacement they had.
        if (b < lockedFirst) continue;
        if (b < m_UnlockedAreaStartBlk) {
            while (dn > 0 && bad(dn)) --dn;
            list[i].dwReplacement = uint32_t(dn < 0 ? 0 : dn);
            lastDown = dn--;
        } else if (b < m_usRBAStartNo) {
            while (upc <= last && bad(upc)) ++upc;
            list[i].dwReplacement = uint32_t(upc);
            lastUp = upc++;
        } else {
            // Both cursors have stepped over this block, so nothing is placed there; pointing it
            // at itself marks it as not moved.
            list[i].dwReplacement = b;
        }
    }
    // When the last blocks taken from both ends meet or cross, the same block may have been given
    // out twice. This is tested once at the end, after the list has been filled, so the entries
    // must not be used after this error.
    if (lastUp >= lastDown) Error(host_error::kAlgInternal, __LINE__, "RBA table overflow");
}

// Asks for two blocks from the low end for the UPCBs and one from the high end for the LPCB. The
// replacements for listed bad blocks are assigned in the same call.
int BBMgr_GBBM2::CalculateReplacementBlks() {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t up[2];
        ReplacementsAssign(s, up, 2, &m_dwLPCBBlock[s], 1);
        m_dwUPCB1Block[s] = up[0];
        m_dwUPCB2Block[s] = up[1];
    }
    return 0;
}

// ---- Pages ------------------------------------------------------------------------------

void BBMgr_GBBM2::PagesClear(uint32_t s) {
    // Map pages vary in length with the number of bad blocks. Without this, entries from a device
    // with a longer list could stay behind the new ones.
    std::memset(m_pUBMPBuf[s], 0xFF, m_dwPageBytes);
    std::memset(m_pLBMPBuf[s], 0xFF, m_dwPageBytes);
}

// Replacements come before the pages, because both the control records and the maps contain the
// block numbers assigned there.
int BBMgr_GBBM2::PCBBufferGenerate() {
    RecordsBuild();
    int result = CalculateReplacementBlks();
    if (result != 0) return result;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        PagesClear(s);
        // A map that does not fit is not written in part: the socket is reported as failed and its
        // pages are left uncomposed, while the remaining sockets go on. The host's answer decides
        // whether the whole step returns 1.
        if (m_bad_blk_cnt[s] > MapEntriesMax()) {
            LogPost(Format("Map table is too small for %d blocks on DUT%d \n",
                           int(m_bad_blk_cnt[s]), int(SocketNumChange(s + 1))));
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) ==
                0) {
                result = 1;
            }
            continue;
        }
        for (uint8_t kind = 0; kind < PageKinds(); ++kind) {
            uint8_t* page = KindBufGet(kind, s);
            // Main area first, because the spare area is written with the main bytes at hand. The
            // byte order is applied last and once, over the whole page; anything written after it
            // would be in the wrong order for the bus.
            MainAreaCompose(kind, s, page);
            SpareAreaCompose(kind, page);
            gbbm::PageByteOrderApply(page, m_dwPageBytes, m_dev_word_size, m_flashprogapi_p);
        }
    }
    return result;
}

// Kinds without a case, such as PCB_PAGE_PARTINFO, leave the main area as it was.
void BBMgr_GBBM2::MainAreaCompose(uint8_t kind, uint32_t s, uint8_t* page) {
    switch (kind) {
        case gbbm::PCB_PAGE_UPCB:
            gbbm::ControlRecordWrite(page, gbbm::kUpcbSignature, m_dwUPCB2Block[s]);
            break;
        case gbbm::PCB_PAGE_LPCB:
            gbbm::ControlRecordWrite(page, gbbm::kLpcbSignature, m_dwLPCBBlock[s]);
            break;
        // The two maps split at the unlocked start, the same border ReplacementsAssign uses to
        // choose a side. With that start at 500, bad block 5 goes into the LBMP and 700 into the
        // UBMP. Bad blocks inside the RBA appear in neither.
        case gbbm::PCB_PAGE_UBMP:
            gbbm::BlockMapWrite(page, m_bad_blk_list[s], m_bad_blk_cnt[s],
                                {.first = m_UnlockedAreaStartBlk, .end = m_usRBAStartNo},
                                m_usRBAStartNo, 1);
            break;
        case gbbm::PCB_PAGE_LBMP:
            gbbm::BlockMapWrite(page, m_bad_blk_list[s], m_bad_blk_cnt[s],
                                {.first = 0, .end = m_UnlockedAreaStartBlk}, m_usRBAStartNo, 1);
            break;
        default: break;
    }
}

void BBMgr_GBBM2::SpareAreaCompose(uint8_t kind, uint8_t* page) {
    // Page size counts words while the buffer counts bytes: 1024 words on a 16-bit bus put the
    // spare area at byte 2048.
    uint8_t* spare = page + m_page_size * m_dev_word_size;
    switch (m_page_size) {
        case 512:
            if (m_dev_word_size == 1) SetSpareAreaValues(page, spare, kind);
            break;  // a 16-bit bus keeps an erased spare area
        case 1024:
        case 2048: SetSpareAreaValuesLargeDW(page, spare, kind); break;
        default: PageSizeRefuse(__LINE__);
    }
}

// Addresses are page numbers: block times pages per block, plus the page inside. With the RBA at
// 1004 and 32 pages a block, the UPCB address is 32128; the last block of a 1024-block device
// gives 32736. They follow from the layout settings, not from the blocks assigned on a socket.
void BBMgr_GBBM2::SetSpareAreaValues(uint8_t* main, uint8_t* spare, uint8_t special_block) {
    uint32_t address = 0;
    switch (special_block) {
        case gbbm::PCB_PAGE_UPCB: address = m_usRBAStartNo * m_pages_per_blk; break;
        case gbbm::PCB_PAGE_LPCB: address = (m_dev_blocks - 1) * m_pages_per_blk; break;
        case gbbm::PCB_PAGE_UBMP: address = m_usRBAStartNo * m_pages_per_blk + 2; break;
        default: break;
    }
    gbbm::SmallPageSpareWrite(main, spare, special_block, address);
}

void BBMgr_GBBM2::SetSpareAreaValuesLargeDW(uint8_t* main, uint8_t* spare, uint8_t special_block) {
    (void)main;
    (void)special_block;
    gbbm::LargePageSpareWrite(spare);
}

// Ends in an error on both paths. Callers rely on this and do not return after the call
// themselves.
void BBMgr_GBBM2::PageSizeRefuse(uint32_t line) {
    if (m_page_size == 256 || m_page_size == 2048)
        Error(host_error::kAlgInternal, line, "Under development.");
    dbgprintf("m_page_size = %d\n", int(m_page_size));
    Error(host_error::kAlgInternal, line, "Not defined spare area.");
}

// Below m_dwLogicalBlocks the image's page passes through the base class. The control blocks
// behind it are numbered from zero for SpecialPageGet, which supplies their contents per socket.
void BBMgr_GBBM2::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                              uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    const uint32_t L = m_dwLogicalBlocks;
    if (block >= L + m_specialBlocks || page >= m_pages_per_blk)
        Error(host_error::kOutsideImage, __LINE__, nullptr);
    if (block < L) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    SpecialPageGet(block - L, block, page, mode, data, info);
}

// Every socket receives the same erased page, so nothing may write into it through data.
void BBMgr_GBBM2::BlankPagesGive(DATA_MODE_E& mode, uint8_t* data[MAX_SOCKET_NUM]) {
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBlankPage;
}

// Pages come in groups. The first UPCB has its record on pages 0 and 1, erased pages at 2 and 3,
// and its map from page 4 on. The LPCB follows the same plan, but takes pages 2 and 3 from the
// image. The second UPCB is given erased pages throughout.
void BBMgr_GBBM2::SmallSpecialPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                      uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (k == 1 || (k == 0 && page >= 2 && page < 4)) {
        BlankPagesGive(mode, data);
        return;
    }
    if (k == 2 && page >= 2 && page < 4) {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        return;
    }
    uint8_t kind;
    if (page < 2) {
        kind = k == 0 ? gbbm::PCB_PAGE_UPCB : gbbm::PCB_PAGE_LPCB;
    } else {
        kind = k == 0 ? gbbm::PCB_PAGE_UBMP : gbbm::PCB_PAGE_LBMP;
    }
    mode = DATA_MODE_PER_SKT;
    // Points straight at the buffers PCBBufferGenerate composed, which stay valid until the next
    // device is read.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = PcbBuf(kind, s);
}

// The main area has to be exactly four sectors, as PageAssemble writes to fixed offsets. The spare
// area needs at least four chunks of 16 bytes; a larger one keeps 0xFF in the rest.
bool BBMgr_GBBM2::AssemblyFits() const {
    return m_page_size * m_dev_word_size == 4 * gbbm::kSectorBytes &&
           m_spare_size * m_dev_word_size >= 64;
}

// Builds a page of four sectors from a composed one. The control data of the first sector is
// doubled into sectors 0 and 1, each with its own 16 spare bytes. For 2048 main bytes, the spare
// chunks of the four sectors start at 2048, 2064, 2080 and 2096.
void BBMgr_GBBM2::PageAssemble(uint8_t* out, const uint8_t* pcb, bool mapPage,
                               const uint8_t* image) const {
    constexpr uint32_t kSec = gbbm::kSectorBytes;
    constexpr uint32_t kMain = 4 * kSec;
    constexpr uint32_t kChunk = 16;
    std::memset(out, 0xFF, m_dwPageBytes);
    std::memcpy(out, pcb, kSec);
    std::memcpy(out + kSec, pcb, kSec);
    std::memcpy(out + kMain, pcb + kMain, kChunk);
    std::memcpy(out + kMain + kChunk, pcb + kMain, kChunk);
    // Sectors 2 and 3 depend on the page. A map page repeats its first four bytes there, along
    // with the spare chunk. A record page takes both sectors and their spare bytes from the image
    // if one is given, and otherwise keeps them erased.
    if (mapPage) {
        std::memcpy(out + 2 * kSec, pcb, 4);
        std::memcpy(out + 3 * kSec, pcb, 4);
        std::memcpy(out + kMain + 2 * kChunk, pcb + kMain, kChunk);
        std::memcpy(out + kMain + 3 * kChunk, pcb + kMain, kChunk);
    } else if (image != nullptr) {
        std::memcpy(out + 2 * kSec, image + 2 * kSec, 2 * kSec);
        std::memcpy(out + kMain + 2 * kChunk, image + kMain + 2 * kChunk, 2 * kChunk);
    }
}

// Small pages have a plan of their own. Here a control block uses just two pages, the record on
// page 0 and the map on page 1; everything after them is erased, as is the whole second UPCB.
void BBMgr_GBBM2::SpecialPageGet(uint32_t k, uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                 uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (m_page_size == 512) {
        SmallSpecialPageGet(k, block, page, mode, data, info);
        return;
    }
    // The assembly's sector and chunk offsets hold for 2048 main bytes
    // only: 1024 words on an 8-bit bus get no placement.
    if (m_page_size != 1024 || !AssemblyFits()) {
        if (m_page_size == 1024) Error(host_error::kAlgInternal, __LINE__, "Under development.");
        PageSizeRefuse(__LINE__);
    }
    if (k == 1 || page >= 2) {
        BlankPagesGive(mode, data);
        return;
    }
    uint8_t* image = nullptr;
    // Only the LPCB's record page carries image data. The fetch goes through a local mode and
    // pointer array, so the caller's values are not disturbed, and the first socket's page serves
    // all sockets.
    if (k == 2 && page == 0) {
        DATA_MODE_E m = DATA_MODE_SHARED;
        uint8_t* d[MAX_SOCKET_NUM] = {};
        BadBlockMgr::PageDataGet(block, 0, m, d, info);
        image = d[0];
    }
    const bool map = page == 1;
    uint8_t kind;
    if (k == 0)
        kind = map ? gbbm::PCB_PAGE_UBMP : gbbm::PCB_PAGE_UPCB;
    else
        kind = map ? gbbm::PCB_PAGE_LBMP : gbbm::PCB_PAGE_LPCB;
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        // There is one compose buffer per socket, used again for each record or map page. The
        // pointers handed out here are therefore good only until the next such call.
        PageAssemble(m_pComposeBuf[s], PcbBuf(kind, s), map, image);
        data[s] = m_pComposeBuf[s];
    }
}
