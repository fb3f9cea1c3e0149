// StdNand power cycle: power-up with the safety identifier check and the
// bad-block scan in its three mark styles, the scheme notifications, and the
// power-down with its re-scan.
#include <cstdio>
#include <cstring>

#include <vector>

#include "alg/stdnand.h"
#include "lm/BusAccess.h"
#include "lm/LM_Phapi.h"
#include "lm/OsApi.h"

using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

namespace {
// Takes the sockets' NAND devices through one job's power cycle and works out which blocks are
// bad. PowerUp raises the supplies between two setup steps; the second resets the devices, checks
// their identifiers, fills the primary table through BadBlockMemUpdate and passes the result to
// the bad-block scheme. PowerDown can scan again into the secondary table, reports differences and
// then removes the supplies. BadBlockMemUpdate chooses among three scans and may run the default
// one after another. A table has one byte per block with one bit per socket, and the primary one
// must last until PowerDown compares it.
constexpr uint32_t kPin12 = 12;
constexpr uint32_t kPin179 = 179;
}  // namespace

// ---- Power-up ------------------------------------------------------------------------------------

void StdNand::PowerUp() {
    dbgprintf("StdNand::PowerUp()\n");
    // The setup steps clear and fill both tables without testing the pointers again, so a missing
    // table or bus object has to end the call here, before a pin or supply is touched.
    if (!m_bInitialized || !m_nand_api_p || !m_PrimaryBadBlockInfo_p ||
        !m_SecondaryBadBlockInfo_p) {
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kStdNandFile,
                    "assert failed: m_bInitialized");
        return;
    }
    // What the scheme noted of the image belongs to one job.
    m_bb_mgr_p->ImageNotesReset();
    SetUpPrePowerUp();
    // The option swaps the first two supply calls for parts that need the input level ahead of
    // VCC. VPP comes last in both orders, and it is the call that passes true.
    const bool vihFirst = (uint32_t(m_devparms_p->reserved4) & nand_opt::R4_VIH_BEFORE_VCC) != 0;
    if (vihFirst) {
        m_flashapi_p->VihSet(m_devparms_p->voltage_vih, false);
        m_flashapi_p->VccSet(m_devparms_p->voltage_vcc, false);
    } else {
        m_flashapi_p->VccSet(m_devparms_p->voltage_vcc, false);
        m_flashapi_p->VihSet(m_devparms_p->voltage_vih, false);
    }
    m_flashapi_p->VppSet(m_devparms_p->voltage_vpp, true);
    SetUpPostPowerUp();
    m_QLImageOffset = ~uint64_t(0);
}

// Runs while the supplies are still to be raised and resets what belongs to one job.
// m_DisabledDutMask has to be 0 before the first die selection, because SetDutsState switches back
// on just those sockets whose bit is set in it.
void StdNand::SetUpPrePowerUp() {
    dbgprintf("StdNand::SetUpPrePowerUp\n");
    m_FirstOpFlags = 0xFF;
    m_DisabledDutMask = 0;
    m_SchemePagesBlocks.clear();
    // Nothing is to be marked bad until this power-up's scan says so.
    m_MarkBadResult = mark_bad_result::kNothing;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_pdwErrorBitsAllowLeftInBlock[s] = -1;
        m_pErrorBitsAllowLeftPerChip[s] = static_cast<int32_t>(m_ErrorBitsAllowedPerChip);
        for (int e = 0; e < 4; ++e) m_BitErrorCount[e][s] = 0;
    }
    // The tables hold one byte per block, so m_DevBlocks serves as block count and as size in
    // bytes.
    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    ControllerSetUp();
    if (m_flashapi_p->PinAvailGet(m_pinSE) != 0) m_flashapi_p->PinLevelSet(m_pinSE, 0, 0, 0);
    // Pin 12 is held at 0 until SetUpPostPowerUp sets it to 1 with the supplies up, and PowerDown
    // returns it to 0 before they go. Keep the three places in step.
    m_flashapi_p->PinLevelSet(kPin12, 0, 0, 0);
    const uint32_t adapter = m_devparms_p->adapter_code;
    // Two adapter codes leave pin 179 untouched. SetUpPostPowerUp repeats the same test, so a
    // change to the condition belongs in both.
    const bool keep179 =
        adapter == kAdaptersWithoutPin179[0] || adapter == kAdaptersWithoutPin179[1];
    if (!keep179) m_flashapi_p->PinLevelSet(kPin179, 0, 0, 0);
    CEHigh();
}

// The order counts: reset, identifier check, scan, the scheme's own additions, then the reports,
// so that the scheme is told about the finished table. A failed reset or scan is logged and ends
// the method, which leaves out the notifications and the restoring of the pre-program flags.
void StdNand::SetUpPostPowerUp() {
    char text[160];
    dbgprintf("StdNand::SetUpPostPowerUp\n");
    Spin(10000);
    SwitchToDie(0, nullptr);
    m_flashapi_p->PinLevelSet(kPin12, 1, 0, 0);
    const uint32_t adapter = m_devparms_p->adapter_code;
    const bool keep179 =
        adapter == kAdaptersWithoutPin179[0] || adapter == kAdaptersWithoutPin179[1];
    if (!keep179) m_flashapi_p->PinLevelSet(kPin179, 0, 0, 0);
    CEHigh();
    m_flashapi_p->PowerStateSet(true);
    delay(10);

    if (ResetDevice() != 0) {
        std::snprintf(text, sizeof text, "Unknown error calling ResetDie, line %d, File %s\n",
                      __LINE__, kStdNandFile);
        Post2EvtLog(text);
        return;
    }
    if (!m_bNoSafetyIDCheck) IDCheckLoop(256);
    m_bb_mgr_p->ResetVariantBeforeBBScan();
    if (BadBlockMemUpdate(m_PrimaryBadBlockInfo_p) != 0) {
        std::snprintf(text, sizeof text,
                      "Unknown error calling BadBlockMemUpdate, line %d, File %s\n", __LINE__,
                      kStdNandFile);
        Post2EvtLog(text);
        return;
    }
    // Besides what the scan found, the scheme can name blocks to be treated as bad. The answer
    // stays in m_MarkBadResult because PowerDown needs it to treat its second table in the same
    // way.
    m_MarkBadResult = m_bb_mgr_p->GetBlocksToMarkBad(m_pMarkBadCount, m_pMarkBadList,
                                                     m_pMarkBadPageData, &m_MarkBadPages);
    if (m_MarkBadResult != mark_bad_result::kNothing) {
        if (!m_pInitialBadBlockInfo) {
            // The copy is taken before the scheme's blocks are added, so it holds the scan's
            // findings alone. PowerDown deletes it and sets the pointer to null, which is why a
            // pointer still set at this point counts as an error.
            m_pInitialBadBlockInfo = new uint8_t[m_DevBlocks];
            std::memcpy(m_pInitialBadBlockInfo, m_PrimaryBadBlockInfo_p, m_DevBlocks);
        } else {
            Raise(host_error::kSetting, __LINE__, "Memory Leak Detected");
        }
        AddNewBadBlocksToTable(m_PrimaryBadBlockInfo_p);
    }
    m_bb_mgr_p->NewDevicesNotify();
    // Blocks are reported in ascending order with their socket mask: 0x05 means bad on the sockets
    // with index 0 and 2. A byte of 0 is skipped, and the first non-zero answer ends the loop.
    for (uint32_t b = 0; b < m_DevBlocks; ++b) {
        if (m_PrimaryBadBlockInfo_p[b] != 0 &&
            m_bb_mgr_p->ReportBadBlock(m_PrimaryBadBlockInfo_p[b], b) != 0) {
            Raise(host_error::kSetting, __LINE__, "Unknown error calling ReportBadBlock");
            break;
        }
    }
    m_bb_mgr_p->ReportBackBadBlock(m_PrimaryBadBlockInfo_p);
    m_bb_mgr_p->PostBadBlockInfo();
    if (m_bb_mgr_p->BadBlocksReadNotify() != 0) {
        std::snprintf(
            text, sizeof text,
            "unexpected number or position of bad blocks see eventlog, line %d, File %s\n",
            __LINE__, kStdNandFile);
        Post2EvtLog(text);
        return;
    }
    // The scan and the scheme may leave another die or mode selected; this reset brings the
    // devices back to die 0 with CE high before the job's first operation.
    if (ResetDevice() != 0) {
        std::snprintf(text, sizeof text, "Unknown error calling ResetDie, line %d, File %s\n",
                      __LINE__, kStdNandFile);
        Post2EvtLog(text);
        return;
    }
    PreProgVeriBlocksFlagRestore();
}

int StdNand::PreProgVeriBlocksFlagRestore() {
    const uint32_t n = m_bb_mgr_p->GetNumBlocksPreProg();
    for (uint32_t i = 0; i < n && m_pPreProgBlocks; ++i) {
        uint32_t tmp[MAX_SOCKET_NUM] = {0, 0, 0, 0};
        const int b = m_bb_mgr_p->GetPreProgBlock(i, tmp);
        // A negative block number or one beyond the image is passed over. The host counts from
        // m_HostBlockOffset, so block 5 with an offset of 100 flags host block 105. Clearing the
        // entry afterwards keeps a second call from setting the same flag again.
        if (b >= 0 && static_cast<uint32_t>(b) < m_ImgBlocks && m_pPreProgBlocks[i] != 0) {
            m_flashapi_p->BlockFlagSet(1, static_cast<uint32_t>(b + m_HostBlockOffset), 1);
            m_pPreProgBlocks[i] = 0;
        }
    }
    return 0;
}

// ---- The bad-block scan -----------------------------------------------------------------------------

int StdNand::ScanPageRead(uint32_t blk, const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page,
                          bool tableStyle) {
    // Brings one page to the devices' outputs. After 0 the caller can clock out words from column
    // 0; 1 means that the address step or the wait failed and there is no data to read. tableStyle
    // affects the debug text alone.
    const int32_t timeout = static_cast<int32_t>(m_read_timeout);
    // Large-page parts start the array read on the 0x30 confirm, so the address is sent without
    // waiting and the wait follows the confirm.
    if (uint32_t(m_devparms_p->reserved2) & nand_opt::R2_LARGE_PAGE_READ) {
        if (BlkAddSet(0x00, false, blk, devBlk, page, timeout, false) != 0) {
            dbgprintf(tableStyle
                          ? "BBMARK_TABLE BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, "
                            "checkpageindex, m_read_timeout) != 0\n"
                          : "BlkAddSet(READ_MAIN_ARRAY, false, usBlkCnt, dieblocks, "
                            "checkpageindex, m_read_timeout) != 0\n");
            return 1;
        }
        CmdWrite(0x30);
        if (BusyWait(timeout, AlgorithmTypes::READ, DeviceAddrCompute(blk, page), true) != 0) {
            dbgprintf("BusyWait(m_read_timeout, READ, addr) != 0\n");
            return 1;
        }
        // BusyWait has put the devices into status output. A bare 0x00 switches them back to page
        // data; without it the caller would read status bytes as page content.
        CmdWrite(0x00);
        Spin(10);
        return 0;
    }
    // Here no confirm is sent and the address itself starts the read. Passing true makes BlkAddSet
    // wait and repeat 0x00, which does the work of the separate steps in the large-page branch.
    if (BlkAddSet(0x00, true, blk, devBlk, page, timeout, false) != 0) {
        dbgprintf(tableStyle ? "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, checkpage, "
                               "m_read_timeout) != 0\n"
                             : "BlkAddSet(READ_MAIN_ARRAY, true, usBlkCnt, dieblocks, "
                               "checkpageindex, m_read_timeout) != 0\n");
        return 1;
    }
    return 0;
}

// Reads the pages the scheme asks for and hands it their full content, one buffer per socket.
// Nothing is returned on an early end; BadBlockMemUpdate finds out whether the table was usable by
// calling BB_GetBadBlockInfo afterwards.
void StdNand::ScanTableStyle() {
    uint16_t* bufs[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // m_FullPageSize counts 16-bit entries here, hence the factor 2 for bytes. If one
        // allocation fails, the buffers obtained before it are released.
        bufs[s] = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(2 * m_FullPageSize));
        if (!bufs[s]) {
            for (int t = 0; t < s; ++t) m_flashapi_p->MemFree(bufs[t]);
            Raise(host_error::kSetting, __LINE__, "No enough memory allocated\n");
            return;
        }
    }
    uint32_t ports[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        ports[s] = m_flashapi_p->RegAddrGet(REG_ID_DUT1_READ + s);
    const uint64_t limit = uint64_t(m_PagesPerBlk) * m_DevBlocks;
    char text[160];
    // The scheme is asked for its page count on each round, so the number may change while the
    // table is being analysed. The device's total page count caps the loop: 64 pages by 1024
    // blocks gives at most 65536 rounds.
    for (int n = 0; uint64_t(n) < limit && n < m_bb_mgr_p->BB_TableGetNumPages(); ++n) {
        int block = 0, page = 0;
        m_bb_mgr_p->BB_TableQueryPage(n, block, page);
        // Both numbers come from the scheme and go into address arithmetic, so they are checked
        // against the device first. The signed test comes before the cast, since -1 would turn
        // into a huge unsigned value.
        if (block < 0 || static_cast<uint32_t>(block) >= m_DevBlocks || page < 0 ||
            static_cast<uint32_t>(page) >= m_PagesPerBlk) {
            dbgprintf("BBMARK_TABLE: table page %d names block %d page %d outside the device\n", n,
                      block, page);
            break;
        }
        uint32_t devBlk[MAX_SOCKET_NUM], dies[MAX_SOCKET_NUM];
        // With null for the physical blocks, the scheme's block translation is not applied. All
        // sockets then get the same block and the same die, which is why dies[0] can stand for the
        // four of them.
        BlockNumTranslate(static_cast<uint32_t>(block), nullptr, devBlk, dies);
        SwitchToDie(dies[0], nullptr);
        if (!m_bNoSafetyIDCheck) {
            std::snprintf(text, sizeof text,
                          "StdNand::BadBlockMemUpdate() BBMARK_TABLE : ID read failed at "
                          "pageindex=%d on socket(s): ",
                          n);
            if (IDCheckNoDieSwitch(text) == 0) break;
        }
        SwitchToDie(dies[0], nullptr);
        if (ScanPageRead(static_cast<uint32_t>(block), devBlk, static_cast<uint32_t>(page), true) !=
            0)
            break;
        for (uint32_t w = 0; w < m_FullPageSize; ++w) {
            // The gang read has to come before the port reads: it clocks the next word out of the
            // devices together, and the four ports then give each socket's own value for that
            // word.
            m_nand_api_p->SetDataPins(0xFFFF, true);
            GangRead();
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) bufs[s][w] = bus::Read16(ports[s]);
        }
        // An answer of 0 from the scheme ends the reading, and the buffers are still freed below.
        if (m_bb_mgr_p->BB_TableAnalyzeResult(n, bufs) == 0) break;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_flashapi_p->MemFree(bufs[s]);
}

// Compares pages in the bus hardware instead of copying out each socket's data. The scheme
// supplies the expected words and masks for a page and gets back one compare result per word,
// while hits is carried on by the caller into a default scan.
void StdNand::ScanPageCheckStyle(uint32_t& hits) {
    const uint32_t bytes = 2 * m_FullPageSize;
    uint16_t* cd = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(bytes));
    if (!cd) Raise(host_error::kSetting, __LINE__, "NO enough memory for pcompdata\n");
    uint16_t* cm = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(bytes));
    if (!cm) {
        m_flashapi_p->MemFree(cd);
        Raise(host_error::kSetting, __LINE__, "NO enough memory for pcompmask\n");
    }
    uint16_t* res = static_cast<uint16_t*>(m_flashapi_p->MemAlloc(bytes));
    if (!res) {
        m_flashapi_p->MemFree(cd);
        m_flashapi_p->MemFree(cm);
        Raise(host_error::kSetting, __LINE__, "NO enough memory for pcompresult\n");
    }
    if (!cd || !cm || !res) return;
    // The starting pattern expects 0xFF in each byte with no bit masked out. It is set once ahead
    // of the walk, not per page, so whatever the scheme writes into these buffers for one page is
    // still there for the next query.
    std::memset(cd, 0xFF, bytes);
    std::memset(cm, 0x00, bytes);
    char text[160];
    const uint32_t r2 = m_devparms_p->reserved2;
    const uint32_t r4 = m_devparms_p->reserved4;
    bool walk = true;
    const uint32_t numDies = NumDies();
    for (uint32_t d = 0; d < numDies && walk; ++d) {
        SwitchToDie(d, nullptr);
        for (uint32_t block = m_die_info_p[d].first_block;
             block <= m_die_info_p[d].last_block && block < m_DevBlocks && walk; ++block) {
            // With this option a hit on an earlier page makes the next block skip its identifier
            // check once; clearing hits brings the check back for the block after that.
            if ((r4 & nand_opt::R4_REPEAT_STATUS_CMD) && hits) {
                hits = 0;
            } else if (!m_bNoSafetyIDCheck) {
                if (r2 & nand_opt::R2_CE_PULSE_PAGECHECK) CEPulse();
                std::snprintf(text, sizeof text,
                              "StdNand::BadBlockMemUpdate() BBMARK_PAGECHECK: ID read failed at "
                              "blk=%d on socket(s): ",
                              (int)block);
                if (IDCheckNoDieSwitch(text) == 0) {
                    walk = false;
                    break;
                }
            }
            uint32_t devBlk[MAX_SOCKET_NUM];
            BlockNumTranslate(block, nullptr, devBlk, nullptr);
            const uint32_t active = ActiveDUTMaskGet();
            // The number of mark pages can depend on the block and is asked for again on each
            // round, with the pages per block as the upper limit.
            for (int j = 0; static_cast<uint32_t>(j) < m_PagesPerBlk &&
                            j < m_bb_mgr_p->BB_MarkGetNumPages(static_cast<int>(block));
                 ++j) {
                int page = 0;
                m_bb_mgr_p->BB_MarkQueryPage(j, static_cast<int>(block), page, cd, cm);
                if (page < 0 || static_cast<uint32_t>(page) >= m_PagesPerBlk) break;
                if (ScanPageRead(block, devBlk, static_cast<uint32_t>(page), false) != 0) break;
                for (uint32_t w = 0; w < m_FullPageSize; ++w) {
                    // Data and mask may differ from word to word, so both are loaded before the
                    // read that uses them.
                    CompMaskSet(cm[w]);
                    CompDataSet(cd[w]);
                    m_nand_api_p->SetDataPins(0xFFFF, true);
                    res[w] = GangRead();
                }
                // The answer has two parts. A non-zero low byte counts as a hit; the bits above it
                // name sockets that need no further page of this block. For example 0x0201 counts
                // one hit and, if the socket with index 1 is active, moves on to the next block.
                const int r = m_bb_mgr_p->BB_MarkAnalyzePageResult(j, static_cast<int>(block), res);
                if (r & 0xFF) ++hits;
                if ((static_cast<uint32_t>(r) >> 8) & active) break;
            }
        }
    }
    m_flashapi_p->MemFree(cd);
    m_flashapi_p->MemFree(cm);
    m_flashapi_p->MemFree(res);
}

// Fills map with one socket mask per block from the mark pages. It returns 0 when all reads
// worked, 1 when a page timed out but the walk went on, and -1 when the identifier or a reset
// failed, in which case the later entries of map were not written.
int StdNand::ScanDefaultStyle(uint8_t* map, uint32_t& hits, uint32_t dataFlag, bool fill) {
    const uint32_t r2 = m_devparms_p->reserved2;
    const uint32_t r3 = m_devparms_p->reserved3;
    const uint32_t r4 = m_devparms_p->reserved4;
    const bool largePage = (r2 & nand_opt::R2_LARGE_PAGE_READ) != 0;
    const int32_t readTimeout = static_cast<int32_t>(m_read_timeout);
    int result = 0;
    char text[160];
    // ResetDevice leaves CE high, and with a single die SwitchToDie does not touch the pin, so CE
    // has to be lowered here.
    CELow();
    const uint32_t numDies = NumDies();
    for (uint32_t d = 0; d < numDies; ++d) {
        SwitchToDie(d, nullptr);
        // The second bound matters as much as the first: map has m_DevBlocks entries, so a die
        // range reaching beyond that must not be followed.
        for (uint32_t block = m_die_info_p[d].first_block;
             block <= m_die_info_p[d].last_block && block < m_DevBlocks; ++block) {
            // a. The device must still answer with its identifier.
            if ((r4 & nand_opt::R4_REPEAT_STATUS_CMD) && hits) {
                hits = 0;
            } else if (!m_bNoSafetyIDCheck) {
                std::snprintf(
                    text, sizeof text,
                    "StdNand::BadBlockMemUpdate(): ID read failed at blk=%d on socket(s): ",
                    (int)block);
                if (IDCheckNoDieSwitch(text) == 0) return -1;
            }
            // b.
            const uint32_t active = ActiveDUTMaskGet() & 0x0F;
            uint32_t devBlk[MAX_SOCKET_NUM];
            // Null for the physical blocks again: the scan has to look at the block's real
            // position, not at where the scheme would move it.
            BlockNumTranslate(block, nullptr, devBlk, nullptr);
            uint8_t bad = 0;
            // c. Every mark page.
            const uint32_t markPages = GetBBMarkPages(block);
            for (uint32_t j = 0; j < markPages; ++j) {
                const uint32_t page = GetRealBBMarkPage(block, j);
                const bool special =
                    m_bb_mgr_p->HasSpecialBBmark() && m_bb_mgr_p->GetSpecialBBmark();
                // A special mark table is compared from the start of the spare area, otherwise the
                // configured offset applies. Large-page parts count the column from the start of
                // the page, so offset 5 on a 2048-byte page gives 2053; small-page parts reach the
                // spare area with command 0x50 and use 5 as it is.
                uint32_t column = special ? 0 : m_BadBlkmarkOffset;
                if (largePage) column += m_PageSize;
                const uint32_t addr = DeviceAddrCompute(devBlk[0], page) + column;
                if (r3 & nand_opt::R3_RESET_BEFORE_MARK) {
                    CEPulse();
                    CmdWrite(0xFF);
                    if (BusyWait(static_cast<int32_t>(m_reset_timeout), AlgorithmTypes::READ, 0,
                                 true))
                        return -1;
                }
                uint8_t bytes[6][MAX_SOCKET_NUM];
                const int cycles = AddrCyclesBuild(devBlk, page, column, false, bytes);
                CmdWrite(largePage ? 0x00 : 0x50);
                if (r2 & nand_opt::R2_CE_PULSE_AFTER_CMD) CEPulse();
                AddrCyclesSend(bytes, cycles);
                if (largePage) CmdWrite(0x30);
                if (BusyWait(readTimeout, AlgorithmTypes::READ, addr, true) != 0) {
                    // A timeout gives up the remaining mark pages of this block, keeps the bits
                    // already found and lets the walk continue with the next block.
                    result = 1;
                    break;
                }
                // The wait ended in status mode, so the read command is repeated before the mark
                // is read.
                Spin(10);
                if (largePage) {
                    CmdWrite(0x00);
                    if (r2 & nand_opt::R2_MASK_IRQ_DATA) CmdWrite(0x30);
                } else {
                    CmdWrite(0x50);
                }
                uint16_t mask = m_BBMarkCompMask;
                // With 8-bit marks on a 16-bit bus one byte of the word decides. Set mask bits are
                // ignored, so a non-zero data flag gives 0xFF00 and compares the low byte, and
                // zero gives 0x00FF and compares the high byte.
                if (m_DataWidth == 16 && m_bUse8BitBadBlockMarking)
                    mask = (dataFlag & 0xFF) ? 0xFF00 : 0x00FF;
                // The compare registers are loaded after the wait because BusyWait overwrites both
                // with its ready pattern.
                CompMaskSet(mask);
                CompDataSet((r4 & nand_opt::R4_MARK_ZERO_IS_BAD) ? 0x0000 : 0xFFFF);
                m_nand_api_p->SetDataPins(0xFFFF, true);
                // The verdict: the sockets whose mark says "bad".
                const SPECIAL_BBMARK_TABLE* table = m_bb_mgr_p->GetSpecialBBmark();
                // A special table goes first, then the built-in table for 16-bit parts with small
                // pages, and for the rest a single gang read whose set bits name the sockets that
                // differ from the expected value.
                uint16_t verdict;
                if (m_bb_mgr_p->HasSpecialBBmark() && table)
                    verdict = SpecialBBmarkCompare(table);
                else if (m_DataWidth == 16 && m_PageSize < 1024)
                    verdict = SpecialBBmarkCompare(default_BBmark_16bitsmallpage);
                else
                    verdict = GangRead();
                verdict &= 0x0F;
                // With this option the expected value is 0, so a difference means good and the
                // result is turned round. With active 0x0F and a compare result of 0x0D, the
                // socket with index 1 matched zero and the verdict becomes 0x02.
                if (r4 & nand_opt::R4_MARK_ZERO_IS_BAD)
                    verdict = static_cast<uint16_t>(active & ~verdict);
                CompMaskSet(m_DefaultBBMarkCompMask);
                bad |= static_cast<uint8_t>(verdict);
                if (verdict) {
                    ++hits;
                    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                        if (!(verdict & (1u << s))) continue;
                        uint16_t v = bus::Read16(m_ReadPort[s]);
                        if (m_DataWidth == 8) v &= 0xFF;
                        if (v)
                            dbgprintf(
                                "StdNand::BadBlockMemUpdate(): read 0x%X on blk %d, page %d on "
                                "DUT%d\n",
                                (unsigned)v, (int)block, (int)page, s + 1);
                    }
                }
            }
            // d. Zeros into the mark pages of a block found bad.
            if (m_bFill00ToInitialBB && fill) {
                // The buffer is sized in bytes, while PageProgramDut takes the length in
                // m_FullPageSize units. Each socket is programmed by itself, since a block bad on
                // one socket may be good on its neighbour.
                uint8_t* zeros = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_FullPageBytes));
                if (!zeros)
                    Raise(host_error::kSetting, __LINE__,
                          "No enough memory for Fill00 to Initial BB");
                if (zeros) {
                    std::memset(zeros, 0x00, m_FullPageBytes);
                    for (uint32_t j = 0; bad && j < markPages; ++j) {
                        const uint32_t page = GetRealBBMarkPage(block, j);
                        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                            if (bad & (1u << s))
                                PageProgramDut(s, block, devBlk, page, zeros, m_FullPageSize);
                    }
                    m_flashapi_p->MemFree(zeros);
                }
            }
            // e.
            map[block] = bad;
        }
        // f.
        SetDutsState(0xFF);
    }
    return result;
}

// Runs one complete scan into map, for PowerUp into the primary and for PowerDown into the
// secondary table. It returns 0 on success and 1 on failure. The exits go through the done label,
// which restores the default compare mask and sets the scan-done flag again.
int StdNand::BadBlockMemUpdate(uint8_t* map) {
    const uint32_t dataFlag = static_cast<uint32_t>(m_flashapi_p->DataFlagGet(8));
    m_flashapi_p->BBScanDoneSet(false);
    Spin(5000);
    int result = 0;
    uint32_t hits = 0;
    bool defaultScan = true;
    if (ResetDevice() != 0) {
        result = 1;
        defaultScan = false;
        goto done;
    }
    SetChipECC(0);
    m_bb_mgr_p->BB_InitialHandleBBMark();
    if (m_BadBlockDetection != 0) {
        // The reset above ended with CE high, and the two scheme scans read straight after
        // selecting a die, so CE is lowered first.
        CELow();
        if (m_BBMarkStyle == BBMARK_TABLE)
            ScanTableStyle();
        else if (m_BBMarkStyle == BBMARK_PAGECHECK)
            ScanPageCheckStyle(hits);
    }
    // The scheme's findings are collected here. If it has none, a detection setting above 1 falls
    // back to the default scan, while 1 reports the active sockets as failed. With detection 0
    // this block is skipped and the default scan runs alone.
    if (m_BadBlockDetection != 0 && m_BBMarkStyle != BBMARK_DEFAULT) {
        const uint32_t active = ActiveDUTMaskGet() & 0x0F;
        if (active == 0) {
            dbgprintf("No active sockets left!\n");
            result = 1;
            goto done;
        }
        if (m_bb_mgr_p->BB_GetBadBlockInfo(map)) {
            dbgprintf("m_bb_mgr_p->BB_GetBadBlockInfo(BadBlockInfo_p) return TRUE\n");
            defaultScan = false;
            // The devices' own factory marks keep their blocks out as well,
            // whatever the scheme's table says (a mark can appear after the
            // table was written); the scheme's own pages are its to judge.
            std::vector<uint8_t> marks(m_DevBlocks, 0);
            // This pass fills its own vector and not map, because the default scan overwrites
            // entries instead of adding to them. Passing false for fill keeps it from programming
            // zeros into the devices.
            const int r = ScanDefaultStyle(marks.data(), hits, dataFlag, false);
            if (r < 0) {
                result = 1;
                goto done;
            }
            for (uint32_t b = 0; b < m_DevBlocks; ++b) {
                // Bits on the scheme's own pages are dropped before merging. With marks 0x06, own
                // pages 0x02 and a map entry of 0x01, marked is 0x04 and the entry becomes 0x05.
                const uint8_t marked = static_cast<uint8_t>(
                    marks[b] & ~m_bb_mgr_p->BB_OwnPagesMask(b) & 0x0F);
                if (marked & ~map[b])
                    dbgprintf("StdNand::BadBlockMemUpdate(): block %d carries a factory mark "
                              "the table does not list (0x%X)\n",
                              (int)b, (unsigned)(marked & ~map[b]));
                map[b] = static_cast<uint8_t>(map[b] | marked);
            }
        } else if (m_BadBlockDetection > 1) {
            Post2EvtLog("Use BBMARK_DEFAULT BB mark style As error met\n");
            // The failed scheme scan may have stopped in the middle of a page read, so the devices
            // are reset before the default scan starts.
            if (ResetDevice() != 0) {
                result = 1;
                goto done;
            }
        } else {
            Post2EvtLog("BB mark style As error met\n");
            MisCompare(AlgorithmTypes::BBSCAN, static_cast<uint8_t>(active), 0, 0);
            result = 1;
            goto done;
        }
    }
    if (defaultScan) {
        const int r = ScanDefaultStyle(map, hits, dataFlag);
        if (r < 0) {
            result = 1;
            goto done;
        }
        result = r;
    }
    if (ResetDevice() != 0) result = 1;
done:
    CompMaskSet(m_DefaultBBMarkCompMask);
    m_flashapi_p->BBScanDoneSet(true);
    return result;
}

// ---- Power-down -----------------------------------------------------------------------------------

void StdNand::PowerDown() {
    char text[160];
    dbgprintf("StdNand::PowerDown()\n");
    if (!m_bInitialized || !m_nand_api_p || !m_PrimaryBadBlockInfo_p ||
        !m_SecondaryBadBlockInfo_p) {
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kStdNandFile,
                    "assert failed: m_bInitialized");
        return;
    }
    uint32_t debugToLog = 0;
    if (SettingGet("Debug Messages in Eventlog", debugToLog) && debugToLog != 0) {
        for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
            std::snprintf(text, sizeof text, "BitErrors Skt%d-> 1:%03d 2:%03d 3:%03d 4:%03d\n",
                          4 - i, (int)m_BitErrorCount[0][i], (int)m_BitErrorCount[1][i],
                          (int)m_BitErrorCount[2][i], (int)m_BitErrorCount[3][i]);
            Post2EvtLog(text);
        }
    }
    SwitchToDie(0, nullptr);
    ResetDevice();

    uint32_t changed = 0;
    // The re-check reads the devices this job has written: the scheme's rules
    // on the devices as they were at power-up do not run again.
    m_bb_mgr_p->m_recheck_scan = true;
    // The order of the conditions saves work and time: the scan runs only if the check is wanted
    // and no system event is pending. If the scan fails, no comparison takes place, as the
    // secondary table would be incomplete.
    const bool rechecked = m_bCheckBBMarkInDataFile && m_flashapi_p->SysEvtPendingGet() == 0 &&
                           BadBlockMemUpdate(m_SecondaryBadBlockInfo_p) == 0;
    m_bb_mgr_p->m_recheck_scan = false;
    if (rechecked) {
        // PowerUp added the scheme's blocks to the primary table. Adding them here too keeps those
        // that carry no mark on the device from showing up as changes.
        if (m_MarkBadResult != mark_bad_result::kNothing &&
            (m_MarkBadResult == mark_bad_result::kRecheckAtEnd || m_bReadDone))
            AddNewBadBlocksToTable(m_SecondaryBadBlockInfo_p);
        m_bReadDone = false;
        const uint32_t active = ActiveDUTMaskGet() & 0x0F;
        for (uint32_t b = 0; b < m_DevBlocks; ++b) {
            // A block holding pages the scheme composed is the scheme's to
            // judge: its marks are what the scheme wrote there.
            const uint32_t own = b < m_SchemePagesBlocks.size() ? m_SchemePagesBlocks[b] : 0;
            // The exclusive or leaves the sockets whose state changed; inactive sockets and those
            // with scheme pages in the block are then removed. Going from 0x03 to 0x01 with active
            // 0x0F and own 0 gives 0x02.
            const uint32_t diff =
                active & ~own & (m_PrimaryBadBlockInfo_p[b] ^ m_SecondaryBadBlockInfo_p[b]);
            if (diff) {
                std::snprintf(text, sizeof text,
                              "Inconsistent Bad Block Info: Block %d was 0x%X, now it's 0x%X\n",
                              (int)b, (unsigned)m_PrimaryBadBlockInfo_p[b],
                              (unsigned)m_SecondaryBadBlockInfo_p[b]);
                Post2EvtLog(text);
                changed |= diff;
            }
        }
    }
    // Each changed block has its own log line, but the sockets are failed once, with the collected
    // mask.
    if (changed) MisCompare(AlgorithmTypes::READ, static_cast<uint8_t>(changed), 0, 0);

    std::memset(m_PrimaryBadBlockInfo_p, 0, m_DevBlocks);
    std::memset(m_SecondaryBadBlockInfo_p, 0, m_DevBlocks);
    m_SchemePagesBlocks.clear();
    // Setting the pointer to null is what allows the next PowerUp to take a new copy; delete[] on
    // null does nothing if no copy was made.
    delete[] m_pInitialBadBlockInfo;
    m_pInitialBadBlockInfo = nullptr;
    if (m_pMarkBadPageData) std::memset(m_pMarkBadPageData, 0xFF, m_FullPageBytes);
    m_bb_mgr_p->CleanUpGetBlocksToMarkBad(m_pMarkBadCount, m_pMarkBadList);

    // The control pins go to their resting levels while the devices still have power, and the
    // supplies are switched off after that.
    CEHigh();
    m_flashapi_p->PinLevelSet(kPin12, 0, 0, 0);
    Spin(1000);
    m_flashapi_p->PowerStateSet(false);
    m_flashapi_p->VccSet(0, false);
    m_flashapi_p->VppSet(0, false);
    m_flashapi_p->VihSet(0, true);
    if (m_nand_api_p->SpeedUpInstalled()) m_nand_api_p->QL_Reset();
}
