// StdNand program: the first-program steps of a power cycle, the block walks
// of the standard (processor-driven) path and of the FPGA state machine, the
// page programs with their data in one buffer for all sockets or one buffer
// per socket, and the program status checks that report failing sockets.
//
// The status of page p is checked when page p + 1 is about to start (or at
// the end of the walk), so the device programs one page while the next is
// composed. Only the sockets that programmed a page are judged by its status.
#include <algorithm>

#include "alg/include/ResultCodes.h"
#include "alg/stdnand.h"
#include "lm/BusAccess.h"
#include "lm/LM_Phapi.h"

using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

namespace {
constexpr uint32_t kBadBlockTypeMarkSpare = 88;

uint32_t WalkEnd(const ImagePageInfo& info, uint32_t bound) {
    const uint64_t end = uint64_t(info.start_sector) + info.num_sectors;
    return static_cast<uint32_t>(std::min<uint64_t>(end, bound));
}
}  // namespace

// ---- Shared pieces ---------------------------------------------------------------------------

bool StdNand::ProgramFlagGet(uint32_t blk) {
    return m_flashapi_p->BlockFlagGet(1, static_cast<uint32_t>(blk + m_HostBlockOffset)) != 0;
}

uint32_t StdNand::PageWordsGet(uint32_t blk, uint32_t page) {
    // The scheme's count never takes a transfer or compare past one device
    // page (the page data it hands over are one page long).
    return std::min(m_bb_mgr_p->NumWordsProgPerPageGet(blk, page), m_FullPageSize);
}

uint8_t StdNand::CheckDutlife(BadBlockMgr::DATA_MODE_E mode, uint8_t* const data[MAX_SOCKET_NUM]) {
    if (mode == BadBlockMgr::DATA_MODE_SHARED) return data[0] ? 0xFF : 0;
    int present = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (data[s]) ++present;
    if (present == MAX_SOCKET_NUM) return 0xFF;
    if (present == 0) return 0;
    const uint32_t active = ActiveDUTMaskGet() & 0xFF;
    uint32_t m = active;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (!data[s]) m &= ~(1u << s);
    return m == active ? 0xFF : static_cast<uint8_t>(m);
}

void StdNand::PageProgramSet(uint8_t* const data[MAX_SOCKET_NUM], uint32_t words) {
    unsigned short v[MAX_SOCKET_NUM];
    for (uint32_t w = 0; w < words; ++w) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!data[s]) {
                v[s] = 0xFF;  // the socket is switched off for this page
            } else if (m_DataWidth == 8) {
                v[s] = data[s][w];
            } else {
                v[s] = GetBE16(data[s] + 2 * size_t(w));
            }
        }
        m_nand_api_p->SocketDataWrite(v);
    }
}

// ---- Program status ----------------------------------------------------------------------------

uint8_t StdNand::ProgStatusPoll(bool busyDelay) {
    CompDataSet(static_cast<uint16_t>(m_ReadyBitMask | 0x80));
    CompMaskSet(static_cast<uint16_t>(~(m_ReadyBitMask | 0x81)));
    const uint32_t pending = m_ProgPendingMask & 0xF;
    m_ProgPendingMask = 0;
    if (busyDelay && m_uSdelayBusyPoll != 0) Spin(m_uSdelayBusyPoll * 10);
    CmdWrite(0x70);
    // No socket programmed a page since the last check: nothing to judge
    // (a socket's status shows its own last program only).
    if (pending == 0) return 0;
    const int32_t polls = static_cast<int32_t>(ProgramTimeout());
    if (polls <= 0) return 0;
    const bool repeat = (uint32_t(m_devparms_p->reserved4) & nand_opt::R4_REPEAT_STATUS_CMD) != 0;
    uint16_t last = 0;
    for (int32_t i = 0; i < polls; ++i) {
        last = static_cast<uint16_t>(GangRead() & pending);
        if (last == 0) return 0;
        if (repeat) CmdWrite(0x70);
        Spin(10);
    }
    return static_cast<uint8_t>(last & 0xFF);
}

int StdNand::ProgFailReport(uint8_t mask, uint32_t blk, uint32_t page, uint32_t address) {
    dbgprintf("Program fail, log_blk %d, page %d\n", (int)blk, (int)page);
    return MisCompare(AlgorithmTypes::PROGRAM, mask, address, CompDataGet()) != 0
               ? 0
               : op_result::kProgramFailed;
}

int StdNand::GetProgResult(uint32_t blk, uint32_t* devBlk, uint32_t page) {
    (void)devBlk;
    const bool stdPath = (uint32_t(m_devparms_p->reserved4) & nand_opt::R4_FORCE_STD_PATH) ||
                         !m_nand_api_p->SpeedUpInstalled();
    uint8_t mask;
    if (stdPath) {
        mask = ProgStatusPoll(true);
    } else {
        CompDataSet(static_cast<uint16_t>(m_ReadyBitMask | 0x80));
        CompMaskSet(static_cast<uint16_t>(~(m_ReadyBitMask | 0x81)));
        mask = m_nand_api_p->SM_ProgData_GetResult();
    }
    if (mask == 0) return 0;
    return ProgFailReport(mask, blk, page, (blk << 12) | page);
}

int StdNand::ProgStatusCheck() {
    const uint8_t mask = ProgStatusPoll(false);
    if (mask == 0) return 0;
    return MisCompare(AlgorithmTypes::PROGRAM, mask, 0, CompDataGet()) != 0
               ? 0
               : op_result::kProgramFailed;
}

// ---- The host's operation ---------------------------------------------------------------------

int StdNand::Program(ImagePageInfo& info) {
    if (!m_bb_mgr_p || !m_nand_api_p) {
        // Without a host the error only goes to the debug output.
        Raise(host_error::kInternalCheck, __LINE__, "not intialized");
        return op_result::kProgramFailed;
    }
    m_bb_mgr_p->ImageBeyondCountCheck();
    SwitchToDie(0, nullptr);
    m_HostImageBytes = HostImageBytes();
    const bool first = (m_FirstOpFlags & 0x1) != 0;
    if (first && m_MarkBadResult == mark_bad_result::kWriteMarks) WriteNewBadBlocks();
    if (ResetDevice()) return op_result::kProgramFailed;
    CELow();
    if (first) {
        m_bb_mgr_p->PlacementReset();
        uint32_t fill = 0;
        if (!SettingGet("Fill bad block with zero", fill)) fill = 0;
        if (m_bb_mgr_p->FillBadBlocksWithZeros()) fill = 1;
        if (fill == 1) FillBadBlock();
        uint32_t type = 0;
        if (SettingGet("Bad block handling type", type) && type == kBadBlockTypeMarkSpare)
            MarkBadBlock();
        const int pre = PreProgVeriBlocks();
        if (pre != 0) return pre;
    }

    int r;
    if ((uint32_t(m_devparms_p->reserved4) & nand_opt::R4_FORCE_STD_PATH) ||
        !m_nand_api_p->SpeedUpInstalled()) {
        r = Program_Std(info);
    } else if (IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr) &&
               info.image_mode == ImagePageInfo::IMAGE_MODE_QUICKLINE) {
        r = PV_QL(info, AlgorithmTypes::PROGRAM);
    } else {
        r = Program_SM(info);
    }
    if (r == 0) {
        if (m_otp_info_p) r = ProgramOTP(info);
        if (r == 0 && ResetDevice()) r = op_result::kProgramFailed;
    }
    m_FirstOpFlags &= static_cast<uint8_t>(~0x1u);
    return r;
}

// ---- Standard path ------------------------------------------------------------------------------

int StdNand::Program_Std(ImagePageInfo& info) {
    dbgprintf("StdNand::Program() blk %d to %d (same as paging end block)\n",
              (int)info.start_sector, (int)(info.start_sector + info.num_sectors - 1));
    const uint32_t end = WalkEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    int r = ResetDevice() ? op_result::kProgramFailed : 0;
    CELow();
    m_bProgramPassed = false;
    m_ProgPendingMask = 0;
    if (r == 0) {
        BlockWalkSteps walk;
        walk.ask = WalkAsk::EventThenFlag;
        walk.perDie = [&](uint32_t b, uint32_t* devBlk, uint32_t*) {
            return ProgramBlock_Std(info, b, devBlk) != 0 ? op_result::kProgramFailed
                                                          : op_result::kOk;
        };
        r = BlockWalk(info.start_sector, end, walk);
    }
    // Sockets left out of the last block take part again.
    if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    if (r == 0) r = ProgStatusCheck();
    if (ResetDevice()) r = op_result::kProgramFailed;
    if (r == 0) m_bProgramPassed = true;
    return r;
}

namespace {
// The mark list the image mark check uses for a page of words words.
const SPECIAL_BBMARK_TABLE* ImageMarkTable(BadBlockMgr* bbm, uint8_t dataWidth, uint32_t words) {
    if (bbm->HasSpecialBBmark()) {
        // A scheme that says it has a list but gives none has none.
        if (const SPECIAL_BBMARK_TABLE* t = bbm->GetSpecialBBmark()) return t;
    }
    if (dataWidth == 16 && words < 1024) return StdNand::default_BBmark_16bitsmallpage;
    return nullptr;
}
}  // namespace

// The image mark check of a page of block blk (the block's mark pages only).
// It reads the data file's own bytes: a page the scheme composes in a buffer
// of its own (a table, a header, a page with the code it computed) is not
// data-file content, so only pointers into the host's window are judged.
static void ImageMarkCheck(StdNand& n, const ImagePageInfo& info, uint32_t words,
                           uint8_t* const data[MAX_SOCKET_NUM], BadBlockMgr::DATA_MODE_E mode,
                           uint32_t blk, uint32_t page) {
    if (!n.m_bCheckBBMarkInDataFile || n.m_bProgramPassed) return;
    const uint32_t count = n.GetBBMarkPages(blk);
    bool markPage = false;
    for (uint32_t j = 0; j < count && !markPage; ++j)
        markPage = n.GetRealBBMarkPage(blk, j) == page;
    if (!markPage) return;
    uint8_t* fromFile[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    bool any = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint8_t* p = data[s];
        if (p != nullptr && info.beg_data_p != nullptr && p >= info.beg_data_p &&
            p <= info.end_data_p) {
            fromFile[s] = data[s];
            any = true;
        }
    }
    if (!any) return;
    n.CheckImageBadBlkmark(words, fromFile, mode, blk, page,
                           ImageMarkTable(n.m_bb_mgr_p, n.m_DataWidth, words));
}

namespace {
bool PageErased(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}
}  // namespace

void StdNand::SchemePagesNote(const ImagePageInfo& info, const uint32_t* devBlk,
                              BadBlockMgr::DATA_MODE_E mode, uint8_t* const data[MAX_SOCKET_NUM]) {
    auto fromFile = [&info](const uint8_t* p) {
        return info.beg_data_p != nullptr && p >= info.beg_data_p && p <= info.end_data_p;
    };
    const uint32_t active = ActiveDUTMaskGet() & 0xF;
    const bool shared = mode == BadBlockMgr::DATA_MODE_SHARED;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint8_t* p = shared ? data[0] : data[s];
        if (!(active & (1u << s)) || p == nullptr || fromFile(p)) continue;
        if (devBlk[s] >= m_DevBlocks) continue;
        if (m_SchemePagesBlocks.size() != m_DevBlocks) m_SchemePagesBlocks.assign(m_DevBlocks, 0);
        m_SchemePagesBlocks[devBlk[s]] = static_cast<uint8_t>(m_SchemePagesBlocks[devBlk[s]] | (1u << s));
    }
}

int StdNand::PlacementClaimPage(uint32_t blk, const uint32_t* devBlk,
                                BadBlockMgr::DATA_MODE_E mode, uint8_t* const data[MAX_SOCKET_NUM],
                                uint32_t words, uint8_t& claimed) {
    const uint32_t active = ActiveDUTMaskGet() & 0xF;
    const size_t bytes = size_t(words) * (m_DataWidth / 8u);
    const bool shared = mode == BadBlockMgr::DATA_MODE_SHARED;
    if (shared && (data[0] == nullptr || PageErased(data[0], bytes))) return 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint8_t bit = static_cast<uint8_t>(1u << s);
        if (!(active & bit) || (claimed & bit)) continue;
        if (!shared && (data[s] == nullptr || PageErased(data[s], bytes))) continue;
        claimed |= bit;
        if (m_bb_mgr_p->PlacementClaim(s, blk, devBlk[s]) == BadBlockMgr::kHostEnd)
            return op_result::kProgramFailed;
    }
    return 0;
}

int StdNand::ProgramBlock_Std(ImagePageInfo& info, uint32_t blk, uint32_t* devBlk) {
    CheckBlockFreePages(info, blk);
    // The sockets that take part in this block; a page without data for
    // some of them switches those off and back to this set afterwards.
    const uint32_t blockSet = ActiveDUTMaskGet() & 0xF;
    const int32_t timeout = static_cast<int32_t>(ProgramTimeout());
    const bool recheck = (uint32_t(m_devparms_p->reserved2) & nand_opt::R2_RECHECK_PROG) != 0;
    uint8_t claimed = 0;  // the sockets whose physical block this block has claimed
    int r = 0;
    for (uint32_t p = 0; p < m_PagesPerBlk && r == 0; ++p) {
        if (PageSkippedAsFree(blk, p)) continue;
        const uint32_t words = PageWordsGet(blk, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        PageDataOfJob(blk, p, mode, data, info);
        const uint8_t mask = CheckDutlife(mode, data) & 0xF;
        if (mask == 0) continue;
        ImageMarkCheck(*this, info, words, data, mode, blk, p);

        // The page before this one, judged while every socket that
        // programmed it is still switched on.
        r = GetProgResult(blk, devBlk, p);
        if (r != 0) break;
        r = PlacementClaimPage(blk, devBlk, mode, data, words, claimed);
        if (r != 0) break;
        SchemePagesNote(info, devBlk, mode, data);
        const bool partial = mask != 0xF;
        if (partial) SetDutsState(mask);
        if (BlkAddSet(0x80, false, blk, devBlk, p, timeout, false) != 0) {
            if (partial) SetDutsState(blockSet);
            return op_result::kDeviceBusy;
        }
        if (mode == BadBlockMgr::DATA_MODE_SHARED)
            PageProgramGang(data[0], words);
        else if (mode == BadBlockMgr::DATA_MODE_PER_SKT)
            PageProgramSet(data, words);
        CmdWrite(0x10);
        Spin(10);
        m_ProgPendingMask = ActiveDUTMaskGet() & 0xF;
        if (recheck) r = GetProgResult(blk, devBlk, p);
        if (partial) SetDutsState(blockSet);
    }
    return r;
}

// ---- State-machine path -------------------------------------------------------------------------

int StdNand::Program_SM(ImagePageInfo& info) {
    const uint32_t end = WalkEnd(info, m_bb_mgr_p->NumBlocksProgGet());
    dbgprintf("StdNand::Program_SM() blk %d to %d (paging end block is %d)\n",
              (int)info.start_sector, (int)(end - 1),
              (int)(info.start_sector + info.num_sectors - 1));
    if (end <= info.start_sector) return 0;
    int r = ResetDevice() ? op_result::kProgramFailed : 0;
    CELow();
    if (m_flashapi_p->SysEvtPendingGet() != 0) r = op_result::kHostStop;
    (void)GangRead();
    m_nand_api_p->SM_Clear();
    m_nand_api_p->SM_SetInterleavedVerify(m_bVerifyAfterProg);
    CompMaskSet(m_DefaultBBMarkCompMask);
    m_ProgPendingMask = 0;

    if (r == 0) {
        BlockWalkSteps walk;
        walk.ask = WalkAsk::EventThenFlag;
        walk.translated = [this] { m_nand_api_p->SM_ResetSwitchMask(); };
        walk.perDie = [&](uint32_t b, uint32_t* devBlk, uint32_t*) {
            return ProgramBlock_SM(info, b, devBlk) != 0 ? op_result::kProgramFailed
                                                         : op_result::kOk;
        };
        r = BlockWalk(info.start_sector, end, walk);
    }
    m_nand_api_p->SM_ResetSwitchMask();
    if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    if (r == 0) r = ProgStatusCheck();
    if (ResetDevice()) r = op_result::kProgramFailed;
    return r;
}

int StdNand::ProgramBlock_SM(ImagePageInfo& info, uint32_t blk, uint32_t* devBlk) {
    CheckBlockFreePages(info, blk);
    m_nand_api_p->SM_SetSwitchMask(2, 1);
    const uint32_t blockSet = ActiveDUTMaskGet() & 0xF;
    const int32_t timeout = static_cast<int32_t>(ProgramTimeout());
    const uint32_t bytesPerWord = m_DataWidth / 8u;
    bool bank = false;
    bool smRunning = false;   // a page started on the state machine, not yet collected
    bool budgetsSet = false;  // the bit-error budgets of a read-back compare
    uint8_t claimed = 0;      // the sockets whose physical block this block has claimed
    int r = 0;
    for (uint32_t p = 0; p < m_PagesPerBlk && r == 0; ++p) {
        if (PageSkippedAsFree(blk, p)) continue;
        const uint32_t words = PageWordsGet(blk, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        PageDataOfJob(blk, p, mode, data, info);
        const uint8_t mask = CheckDutlife(mode, data) & 0xF;
        if (mask == 0) continue;
        ImageMarkCheck(*this, info, words, data, mode, blk, p);

        // This page's address and data go into the idle bank while the
        // machine may still program the previous page from the other.
        uint32_t addr[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(devBlk, p, addr);
        m_nand_api_p->SM_SetNandAddr(addr, bank);
        if (mode == BadBlockMgr::DATA_MODE_SHARED)
            m_nand_api_p->CopyData2BRAM(data[0], bank, words * bytesPerWord);

        // The previous page; a failure answered with stop still lets this
        // page start, and the block ends after it.
        r = GetProgResult(blk, devBlk, p);
        smRunning = false;
        if (r == 0) {
            r = PlacementClaimPage(blk, devBlk, mode, data, words, claimed);
            if (r != 0) break;
            SchemePagesNote(info, devBlk, mode, data);
        }
        const bool partial = mask != 0xF;
        // Sockets are switched only while the machine is idle.
        if (partial) SetDutsState(mask);

        if (mode == BadBlockMgr::DATA_MODE_SHARED) {
            m_nand_api_p->SM_DataWriteBuff8(words, bank);
            smRunning = true;
            if (partial) {
                // The sockets switched off go back on only once the machine
                // has finished with the others.
                const int rp = GetProgResult(blk, devBlk, p + 1);
                smRunning = false;
                if (r == 0) r = rp;
            }
        } else if (mode == BadBlockMgr::DATA_MODE_PER_SKT) {
            m_nand_api_p->SM_ResetSwitchMask();
            if (BlkAddSet(0x80, false, blk, devBlk, p, timeout, false) == 0) {
                PageProgramSet(data, words);
                CmdWrite(0x10);
                Spin(10);
                // The machine did not program this page: its status is read
                // here, as on the standard path.
                m_ProgPendingMask = ActiveDUTMaskGet() & 0xF;
                const uint8_t failed = ProgStatusPoll(true);
                if (failed != 0) {
                    const int rp = ProgFailReport(failed, blk, p, (blk << 12) | p);
                    if (r == 0) r = rp;
                }
                // Nor does the machine's interleaved compare see it: with
                // verify after programming the page is read back and
                // compared here, as the standard verify compares it.
                if (m_bVerifyAfterProg) {
                    if (!budgetsSet) {
                        SetPageErrorBudget(blk);
                        SetBlockErrorBudgets(blk);
                        budgetsSet = true;
                    }
                    int rv = op_result::kDeviceBusy;
                    if (PageReadCommand(blk, devBlk, p, true) == 0)
                        rv = PageVerifySet(blk, p, data, VerifyWords(blk, words));
                    if (r == 0) r = rv;
                }
            } else if (r == 0) {
                r = op_result::kDeviceBusy;  // the host stopped the operation in the busy wait
            }
            m_nand_api_p->SM_SetSwitchMask(2, 1);
        }
        bank = !bank;
        if (partial) SetDutsState(blockSet);
    }
    if (r == 0) {
        r = GetProgResult(blk, devBlk, m_PagesPerBlk);
    } else if (smRunning) {
        // The walk stops here: the page still running is waited for, so that
        // nothing else drives the sockets while the machine does.
        (void)m_nand_api_p->SM_ProgData_GetResult();
    }
    m_nand_api_p->SM_ResetSwitchMask();
    return r;
}
