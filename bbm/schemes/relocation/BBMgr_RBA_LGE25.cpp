/*
 * Lays out a device as user blocks from 0, a short gap for the remap table and its duplicate, and
 * a reserve up to the last block. LayoutCompute turns the two numbers fixed at construction into
 * the borders that the checks, program flags and table placement work from. TablePairPlace then
 * picks good blocks in the gap for each socket, so the pair may lie differently per socket.
 * SetSpareAreaValues writes the sector codes into a page's spare area, and Initialize uses it to
 * prepare an all-zero page.
 */
#include "bbm/schemes/relocation/BBMgr_RBA_LGE25.h"

#include <cstring>

#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "lm/LM_Phapi.h"

BBMgrRBALGE25::BBMgrRBALGE25(BBM_SCHEME_CTOR_PARAMS, const char* file)
    : BBMgrRBALGE25(BBM_SCHEME_CTOR_ARGS, file, {.userBlocks = 1976, .rbaStart = 1984}) {}

BBMgrRBALGE25::BBMgrRBALGE25(BBM_SCHEME_CTOR_PARAMS, const char* file, const FixedBlocks& fixed)
    : RbaRemapFrame(BBM_SCHEME_CTOR_ARGS,
                    RbaTableForm{.signature = 0x8192A5A7u, .valueBytes = 4, .bigEndian = true},
                    file),
      m_pSpareTemplate(nullptr),
      m_fixedUserBlocks(fixed.userBlocks),
      m_fixedRbaStart(fixed.rbaStart) {}

BBMgrRBALGE25::~BBMgrRBALGE25() {
    Give(m_pSpareTemplate);
    m_pSpareTemplate = nullptr;
}

void BBMgrRBALGE25::LayoutCompute() {
    m_usRBAStart = m_fixedRbaStart;
    // Unsigned subtraction would wrap on a device smaller than the reserve start, so the amount
    // becomes 0 there.
    m_usRBABlkAmount = m_dev_blocks > m_fixedRbaStart ? m_dev_blocks - m_fixedRbaStart : 0;
    m_usUBAStartNo = 0;
    m_dwUserBlocks = m_fixedUserBlocks;
    m_dwBBTBlock = m_fixedUserBlocks;
    m_dwBBTDupBlock = m_fixedUserBlocks + 1;
}

void BBMgrRBALGE25::LayoutPost() {
    m_flashprogapi_p->EvtLogPost(TextFormat("Device Total Blocks=%d, Reserved Area Blocks = %d",
                                            int(m_dev_blocks), int(m_usRBABlkAmount))
                                     .c_str());
    m_flashprogapi_p->EvtLogPost(TextFormat("User Block Start=%d", int(m_usUBAStartNo)).c_str());
}

void BBMgrRBALGE25::LayoutCheck() {
    if (m_usRBAStart >= m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, File(), "RBA area exceeds device size.");
}

void BBMgrRBALGE25::ProgramFlagsSet() {
    // Clearing must come first, as the range includes the pair. With the default layout 1976 and
    // up are cleared, then 1976 and 1977 are set again.
    for (uint32_t b = m_dwBBTBlock; b < m_dev_blocks; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagsUpdate();
    m_flashprogapi_p->BlockFlagSet(1, m_dwBBTBlock, 1);
    m_flashprogapi_p->BlockFlagSet(1, m_dwBBTDupBlock, 1);
    m_flashprogapi_p->BlockFlagsUpdate();
}

void BBMgrRBALGE25::Initialize() {
    RbaRemapFrame::Initialize();
    Give(m_pSpareTemplate);
    m_pSpareTemplate = nullptr;
    const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
    m_pSpareTemplate = Take(pageBytes);
    std::memset(m_pSpareTemplate, 0x00, m_mainarea_sz_bytes);
    // The fill must precede the code calculation, which also covers nine spare bytes per sector.
    std::memset(m_pSpareTemplate + m_mainarea_sz_bytes, 0xFF, m_spare_sz_bytes);
    SetSpareAreaValues(m_pSpareTemplate, m_pSpareTemplate + m_mainarea_sz_bytes);
}

int BBMgrRBALGE25::SocketCheck(int s) {
    if (!Listed(s, 0)) return 0;
    return SocketFail(
        s, TextFormat("0 block is bad block on DUT%d \n", int(SocketNumChange(uint32_t(s) + 1))));
}

int BBMgrRBALGE25::TablePairPlace(int s, uint32_t* map) {
    // The table takes the lowest good block of the gap and the duplicate the highest. With 1976
    // and 1983 bad in the default layout, they land on 1977 and 1982.
    uint32_t a = m_dwBBTBlock;
    while (a + 2 <= m_usRBAStart && Listed(s, a)) ++a;
    uint32_t b = m_usRBAStart - 1;
    while (b > a && Listed(s, b)) --b;
    if (a + 2 > m_usRBAStart || b <= a) {
        // The socket's own bad blocks leave no pair: it fails alone, its
        // table blocks keep their places.
        m_flashprogapi_p->EvtLogPost(".");
        return SocketFail(s, TextFormat("No two good blocks for the table pair in %d to %d on "
                                        "DUT%d \n",
                                        int(m_dwBBTBlock), int(m_usRBAStart - 1),
                                        int(SocketNumChange(uint32_t(s) + 1))));
    }
    map[m_dwBBTBlock] = a;
    map[m_dwBBTDupBlock] = b;
    return 0;
}

void BBMgrRBALGE25::SetSpareAreaValues(uint8_t* main, uint8_t* spare) {
    for (uint32_t i = 0; i < Sectors(); ++i) {
        // Only sectors with a full 512 data bytes and 16 spare bytes get a code; a 64-byte spare
        // serves four.
        if (16 * i + 16 > m_spare_sz_bytes || 512 * i + 512 > m_mainarea_sz_bytes) break;
        uint8_t msg[521];
        std::memcpy(msg, main + 512 * i, 512);
        std::memcpy(msg + 512, spare + 16 * i, 9);
        ::nand_calculate_ecc_BRCM_bch(msg, spare + 16 * i + 9, 4224, 4168, 521, 7, 4, 14);
    }
}

BB_SCHEME_REGISTER("RBALGE25", "BBMgr_RBA_LGE25", 275, BBMgrRBALGE25::Construct);
