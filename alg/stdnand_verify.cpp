// StdNand verify and read: the devices are compared with the pages the
// scheme composes, along the same translation as programming, on the
// standard path (the processor sends each read and the FPGA compares every
// word in all sockets at once) or on the state machine (which compares page
// n while page n + 1 is prepared); read copies the read socket's device into
// the host's buffer.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "alg/stdnand.h"
#include "lm/BusAccess.h"
#include "lm/LM_Phapi.h"

using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

namespace {
// The host operation of a separate verify after a program that verified
// as it went, and of a verify bounded by the scheme's read count.
constexpr uint32_t kCurOpVerifyAfterInterleaved = 10;
constexpr uint32_t kCurOpVerifyToReadCount = 13;

uint32_t WalkEnd(const ImagePageInfo& info, uint32_t bound) {
    const uint64_t end = uint64_t(info.start_sector) + info.num_sectors;
    return static_cast<uint32_t>(std::min<uint64_t>(end, bound));
}

int BitCount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}

uint32_t CurOp(FlashProgAPI* api) {
    const uint32_t* op = api->CurOpGet();
    return op ? op[0] : 0;
}
}  // namespace

uint32_t StdNand::VerifyEndBlock(const ImagePageInfo& info) {
    const uint32_t bound = CurOp(m_flashapi_p) == kCurOpVerifyToReadCount
                               ? m_bb_mgr_p->NumBlocksReadGet()
                               : m_bb_mgr_p->NumBlocksProgGet();
    return WalkEnd(info, bound);
}

uint32_t StdNand::VerifyWords(uint32_t blk, uint32_t words) {
    // With the device's on-chip ECC the spare area is not compared. A scheme
    // that hands over the main area only keeps its count.
    if (QueryExpOnChipECCState(blk) != 0) return std::min(words, m_PageSize);
    return words;
}

void StdNand::GenerateDevAddr(const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page,
                              uint32_t addr[5]) {
    uint32_t row[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        row[s] = devBlk[s] == kNoBlock ? page : page + devBlk[s] * m_PagesPerBlk;
    uint32_t w[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k)
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) w[k] |= ((row[s] >> (8 * k)) & 0xFFu) << (8 * s);
    if (m_AleStyle <= 1) {
        addr[0] = 0, addr[1] = w[0], addr[2] = w[1], addr[3] = w[2], addr[4] = 0;
    } else if (m_AleStyle <= 7) {
        addr[0] = 0, addr[1] = 0, addr[2] = w[0], addr[3] = w[1], addr[4] = w[2];
    }
}

int StdNand::PageReadCommand(uint32_t blk, const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page,
                             bool confirmAgain, bool maskIrq) {
    const uint32_t r2 = uint32_t(m_devparms_p->reserved2);
    const int32_t polls = static_cast<int32_t>(m_read_timeout);
    if (r2 & nand_opt::R2_LARGE_PAGE_READ) {
        const uint32_t irq = maskIrq ? bus::ExternalInterruptsMask() : 0;
        const int a = BlkAddSet(0x00, false, blk, devBlk, page, polls, false);
        if (a == 0) CmdWrite(0x30);
        if (maskIrq) bus::ExternalInterruptsRestore(irq);
        if (a != 0) return op_result::kDeviceBusy;
        if (BusyWait(polls, AlgorithmTypes::READ, (blk << 12) | page, true))
            return op_result::kDeviceBusy;
        CmdWrite(0x00);  // back to data output after the status polls
        if (confirmAgain && (r2 & nand_opt::R2_MASK_IRQ_DATA)) CmdWrite(0x30);
        Spin(10);
        return 0;
    }
    return BlkAddSet(0x00, true, blk, devBlk, page, polls, false) != 0 ? op_result::kDeviceBusy : 0;
}

// ---- Page compares ------------------------------------------------------------------------------

int StdNand::PageVerifyGang(uint32_t blk, uint32_t page, uint8_t* data, uint32_t words) {
    CompMaskSet(m_DefaultBBMarkCompMask);
    const uint32_t budget = m_BlkPageErrorBitsAllowed;
    std::vector<unsigned short> w16;
    if (m_DataWidth != 8) {
        // Image words are stored high-order byte first.
        w16.resize(words);
        for (uint32_t i = 0; i < words; ++i) w16[i] = GetBE16(data + 2 * size_t(i));
    }
    uint16_t mask;
    uint32_t pos[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    int counts[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    if (budget == 0) {
        mask = m_DataWidth == 8 ? m_nand_api_p->DataCompareBuff8(data, words)
                                : m_nand_api_p->DataCompareBuff16(w16.data(), words);
    } else {
        const int allowed = static_cast<int>(std::min<uint32_t>(budget, 0x7FFFFFFF));
        mask = m_DataWidth == 8
                   ? m_nand_api_p->DataCompareBuff8(data, words, allowed, pos, counts)
                   : m_nand_api_p->DataCompareBuff16(w16.data(), words, allowed, pos, counts);
        // Every socket's count is booked, also the ones within the budget.
        (void)ProcessVerifyBitFail(blk, page, 0, counts);
    }
    mask &= 0xF;
    if (mask == 0) return 0;
    const int answer = MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(mask),
                                  (blk << 12) | page, CompDataGet());
    if (budget != 0) {
        char text[200];
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(mask & (1u << s))) continue;
            std::snprintf(text, sizeof text,
                          "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, "
                          "page=#%d\n",
                          s, counts[s], (int)(pos[s] & 0xFFFFFF), (int)blk, (int)page);
            m_flashapi_p->EvtLogPost(text);
        }
    }
    return answer == 0 ? op_result::kVerifyFailed : 0;
}

int StdNand::PageVerifySet(uint32_t blk, uint32_t page, uint8_t* const data[MAX_SOCKET_NUM],
                           uint32_t words) {
    CompMaskSet(m_DefaultBBMarkCompMask);
    const uint32_t budget = m_BlkPageErrorBitsAllowed;
    const uint32_t lineMask = m_DataWidth == 8 ? 0xFFu : 0xFFFFu;
    int counts[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    uint16_t reported = 0;  // sockets already failed on this page
    int r = 0;
    unsigned short v[MAX_SOCKET_NUM];
    char text[200];
    for (uint32_t w = 0; w < words && r == 0; ++w) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!data[s])
                v[s] = 0xFF;  // the socket is switched off for this page
            else
                v[s] = m_DataWidth == 8 ? data[s][w] : GetBE16(data[s] + 2 * size_t(w));
        }
        const uint16_t diff = m_nand_api_p->SocketDataCompare(v) & 0xF;
        if (diff == 0) continue;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
            if (!(diff & (1u << s)) || uint32_t(counts[s]) > budget) continue;
            counts[s] += BitCount((v[s] ^ bus::Read16(m_ReadPort[s])) & lineMask);
        }
        // Decided at every differing word, booked once with the page's
        // counts; each socket is reported at most once per page.
        const uint16_t f = static_cast<uint16_t>(BitErrorsOverBudget(counts) & ~reported);
        if (f == 0) continue;
        reported = static_cast<uint16_t>(reported | f);
        if (budget != 0) {
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                if (!(f & (1u << s))) continue;
                std::snprintf(text, sizeof text,
                              "Dut#%d found ErrorBits#%d till byte#%d (in one page), block=#%d, "
                              "page =#%d\n",
                              s, counts[s], (int)w, (int)blk, (int)page);
                m_flashapi_p->EvtLogPost(text);
            }
        }
        if (MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(f & 0xFF),
                       ((blk << 12) | page) + w, 0) == 0)
            r = op_result::kVerifyFailed;
    }
    (void)ProcessVerifyBitFail(blk, page, 0, counts);
    return r;
}

// ---- The host's operation ---------------------------------------------------------------------

int StdNand::Verify(ImagePageInfo& info) {
    if (!m_bb_mgr_p || !m_nand_api_p) {
        // Without a host the error only goes to the debug output.
        Raise(host_error::kInternalCheck, __LINE__, "not intialized");
        return op_result::kVerifyFailed;
    }
    m_bb_mgr_p->ImageBeyondCountCheck();
    SwitchToDie(0, nullptr);
    m_HostImageBytes = HostImageBytes();
    int r;
    if ((uint32_t(m_devparms_p->reserved4) & nand_opt::R4_FORCE_STD_PATH) ||
        !m_nand_api_p->SpeedUpInstalled()) {
        r = Verify_Std(info);
    } else if (IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr) &&
               info.image_mode == ImagePageInfo::IMAGE_MODE_QUICKLINE) {
        r = PV_QL(info, AlgorithmTypes::VERIFY);
    } else {
        r = Verify_SM(info);
    }
    if (r == 0 && m_otp_info_p) r = VerifyOTP(info);
    if (r == 0 && ResetDevice()) r = op_result::kVerifyFailed;
    m_FirstOpFlags &= static_cast<uint8_t>(~0x2u);
    return r;
}

// ---- Standard path ------------------------------------------------------------------------------

int StdNand::Verify_Std(ImagePageInfo& info) {
    dbgprintf("StdNand::Verify() blk %d to %d (same as paging end block)\n", (int)info.start_sector,
              (int)(info.start_sector + info.num_sectors - 1));
    const uint32_t end = VerifyEndBlock(info);
    CELow();
    const int32_t perChip = static_cast<int32_t>(m_ErrorBitsAllowedPerChip);
    if (perChip > 0 && perChip < 0x0FFFFFFF) {
        dbgprintf("Error bits allowed per chip needs to run with FPGA.\n");
        Raise(host_error::kAlgInternal, __LINE__,
              "Error bits allowed per chip not supported on VELT");
    }
    BlockWalkSteps walk;
    walk.ask = WalkAsk::FlagThenEvent;
    walk.perDie = [&](uint32_t b, uint32_t* devBlk, uint32_t*) {
        return VerifyBlock_Std(info, b, devBlk) != 0 ? op_result::kVerifyFailed : op_result::kOk;
    };
    int r = BlockWalk(info.start_sector, end, walk);
    if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    if (ResetDevice()) r = op_result::kVerifyFailed;
    return r;
}

int StdNand::VerifyBlock_Std(ImagePageInfo& info, uint32_t blk, uint32_t* devBlk) {
    SetPageErrorBudget(blk);
    if (static_cast<uint32_t>(m_bb_mgr_p->TotallyErrorBitsAllowedInBlock(int(blk))) < 0x0FFFFFFF) {
        dbgprintf("TotallyErrorBitsAllowedInBlock needs to run with FPGA.\n");
        Raise(host_error::kAlgInternal, __LINE__,
              "TotallyErrorBitsAllowedInBlock not supported on VELT");
    }
    const bool maskIrq =
        (uint32_t(m_devparms_p->reserved4) & nand_opt::R4_MASK_IRQ_VERIFY_READ) != 0;
    const uint32_t blockSet = ActiveDUTMaskGet() & 0xF;
    int r = 0;
    for (uint32_t p = 0; p < m_PagesPerBlk && r == 0; ++p) {
        const uint32_t words = PageWordsGet(blk, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        PageDataOfJob(blk, p, mode, data, info);
        const uint8_t mask = CheckDutlife(mode, data) & 0xF;
        if (mask == 0) continue;
        const bool partial = mask != 0xF;
        if (partial) SetDutsState(mask);
        const uint32_t n = VerifyWords(blk, words);
        if (PageReadCommand(blk, devBlk, p, true, maskIrq) != 0)
            r = op_result::kDeviceBusy;
        else if (mode == BadBlockMgr::DATA_MODE_SHARED)
            r = PageVerifyGang(blk, p, data[0], n);
        else if (mode == BadBlockMgr::DATA_MODE_PER_SKT)
            r = PageVerifySet(blk, p, data, n);
        if (partial) SetDutsState(blockSet);
    }
    if ((uint32_t(m_devparms_p->reserved3) & nand_opt::R3_RESET_AFTER_VERIFY) && ResetDie())
        r = op_result::kVerifyFailed;
    return r;
}

// ---- State-machine path -------------------------------------------------------------------------

int StdNand::Verify_SM(ImagePageInfo& info) {
    const uint32_t pages = m_PagesPerBlk / std::max<uint32_t>(1, m_VerifyDivisor);
    const uint32_t end = VerifyEndBlock(info);
    dbgprintf("StdNand::Verify_SM() blk %d to %d (paging end block is %d)\n",
              (int)info.start_sector, (int)(end - 1),
              (int)(info.start_sector + info.num_sectors - 1));
    if (pages != m_PagesPerBlk)
        dbgprintf("StdNand::Verify_SM() - Verifying %d device pages per device block\n",
                  (int)pages);
    if (end <= info.start_sector) return 0;
    if (m_bVerifyAfterProg && CurOp(m_flashapi_p) == kCurOpVerifyAfterInterleaved) {
        dbgprintf("%s - Skip separate Verify\n", "Verify After Programming");
        return 0;
    }
    int r = ResetDevice() ? op_result::kProgramFailed : 0;
    if (m_flashapi_p->SysEvtPendingGet() != 0) r = op_result::kHostStop;
    (void)GangRead();
    CELow();
    m_nand_api_p->SM_Clear();
    m_nand_api_p->SM_SetSwitchMask(2, 1);
    CompMaskSet(m_DefaultBBMarkCompMask);

    if (r == 0) {
        BlockWalkSteps walk;
        walk.ask = WalkAsk::FlagThenEvent;
        walk.translated = [this] {
            m_nand_api_p->SM_ResetSwitchMask();
            m_nand_api_p->SM_SetSwitchMask(2, 1);
        };
        walk.perDie = [&](uint32_t b, uint32_t* devBlk, uint32_t*) {
            return VerifyBlock_SM(info, b, devBlk) != 0 ? op_result::kVerifyFailed : op_result::kOk;
        };
        r = BlockWalk(info.start_sector, end, walk);
    }
    m_nand_api_p->SM_ResetSwitchMask();
    if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    if (ResetDevice()) r = op_result::kVerifyFailed;
    return r;
}

int StdNand::VerifyBlock_SM(ImagePageInfo& info, uint32_t blk, uint32_t* devBlk) {
    SetPageErrorBudget(blk);
    SetBlockErrorBudgets(blk);
    const uint32_t pages = m_PagesPerBlk / std::max<uint32_t>(1, m_VerifyDivisor);
    const uint32_t bytesPerWord = m_DataWidth / 8u;
    const uint32_t blockSet = ActiveDUTMaskGet() & 0xF;
    bool bank = false;
    int r = 0;
    // The page whose compare runs on the machine and has not been collected
    // (none at the start of a block: the last one was collected at the end
    // of the previous block).
    int64_t running = -1;
    // `at` is the page being prepared when the result is taken (the debug
    // line names it; the report names the page compared).
    auto collect = [&](uint32_t at) {
        const uint32_t pp = static_cast<uint32_t>(running);
        running = -1;
        const uint8_t m = m_nand_api_p->SM_VerData_GetResult();
        if (m == 0) return;
        const uint16_t f = ProcessVerifyBitFail(blk, pp, m, nullptr);
        if (f == 0) return;
        dbgprintf("Verify fail, blk %d, page %d\n", (int)blk, (int)at);
        if (MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(f & 0xFF), (blk << 12) | pp,
                       CompDataGet()) == 0)
            r = op_result::kVerifyFailed;
    };
    for (uint32_t p = 0; p < pages && r == 0; ++p) {
        const uint32_t words = PageWordsGet(blk, p);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        PageDataOfJob(blk, p, mode, data, info);
        const uint8_t mask = CheckDutlife(mode, data) & 0xF;
        if (mask == 0) continue;
        const uint32_t n = VerifyWords(blk, words);

        uint32_t addr[5] = {0, 0, 0, 0, 0};
        GenerateDevAddr(devBlk, p, addr);
        m_nand_api_p->SM_SetNandAddr(addr, bank);
        if (mode == BadBlockMgr::DATA_MODE_SHARED)
            m_nand_api_p->CopyData2BRAM(data[0], bank, words * bytesPerWord);

        // The previous page's compare; a failure answered with stop still
        // lets this page run, and the block ends after it.
        if (running >= 0) collect(p);
        const bool partial = mask != 0xF;
        // Sockets are switched only while the machine is idle.
        if (partial) SetDutsState(mask);

        if (mode == BadBlockMgr::DATA_MODE_SHARED) {
            m_nand_api_p->SM_DataCompareBuff8(n, bank, true);
            running = p;
            if (partial) collect(p + 1);
        } else if (mode == BadBlockMgr::DATA_MODE_PER_SKT) {
            m_nand_api_p->SM_ResetSwitchMask();
            if (PageReadCommand(blk, devBlk, p, true) != 0) {
                if (r == 0) r = op_result::kDeviceBusy;
            } else {
                const int rv = PageVerifySet(blk, p, data, n);
                if (r == 0) r = rv;
                m_nand_api_p->SM_SetSwitchMask(2, 1);
            }
        }
        bank = !bank;
        if (partial) SetDutsState(blockSet);
    }
    if (running >= 0) {
        if (r == 0) {
            collect(pages);
        } else {
            // The walk stops: the compare still running is waited for.
            (void)m_nand_api_p->SM_VerData_GetResult();
        }
    }
    return r;
}

// ---- Read ---------------------------------------------------------------------------------------

int StdNand::Read(ImagePageInfo& info) {
    if (!m_bb_mgr_p || !m_nand_api_p) {
        // Without a host the error only goes to the debug output.
        Raise(host_error::kInternalCheck, __LINE__, "not intialized");
        return op_result::kReadFailed;
    }
    const uint32_t end = WalkEnd(info, m_bb_mgr_p->NumBlocksReadGet());
    dbgprintf("StdNand::Read()  blk %d to %d (paging end block is %d)\n", (int)info.start_sector,
              (int)(end - 1), (int)(info.start_sector + info.num_sectors - 1));
    m_bReadDone = true;
    // Sockets and dies are switched with the controller on all sockets: in
    // single-socket mode the active mask shows the read socket alone, and
    // switching would then lose track of the others.
    m_flashapi_p->SktModeSet(1);
    SwitchToDie(0, nullptr);
    CELow();
    const uint32_t port = m_nand_api_p->m_SingleSktPort;
    BlockWalkSteps walk;
    walk.ask = WalkAsk::EventOnly;
    walk.perDie = [&](uint32_t b, uint32_t* devBlk, uint32_t*) {
        int r = op_result::kOk;
        bool single = false;
        for (uint32_t p = 0; p < m_PagesPerBlk && r == op_result::kOk; ++p) {
            const uint32_t words =
                std::min(m_bb_mgr_p->NumWordsReadPerPageGet(b, p), m_FullPageSize);
            uint8_t* dest = nullptr;
            m_bb_mgr_p->PageDataGetRead(b, p, dest, info);
            if (!dest) continue;
            m_flashapi_p->SktModeSet(1);
            const int c = PageReadCommand(b, devBlk, p, true);
            m_flashapi_p->SktModeSet(2);
            single = true;
            // Nothing is read after a failed read command.
            if (c != 0) {
                r = op_result::kReadFailed;
                break;
            }
            // A read socket that takes no part in this block (or die) got
            // no command: nothing of its device belongs here.
            unsigned short dut = 0;
            LM_PhapiEnsureInit();
            if (theLM_Phapi.ActiveReadDUTGet(&dut) && dut >= 1 && dut <= MAX_SOCKET_NUM &&
                (m_DisabledDutMask & (1u << (dut - 1))))
                continue;
            if (m_DataWidth == 8) {
                for (uint32_t i = 0; i < words; ++i)
                    dest[i] = static_cast<uint8_t>(bus::Read16(port) & 0xFF);
            } else {
                for (uint32_t i = 0; i < words; ++i)
                    PutBE16(dest + 2 * size_t(i), bus::Read16(port));
            }
        }
        // Back on all sockets for the next die or block.
        if (single) m_flashapi_p->SktModeSet(1);
        return r;
    };
    int r = BlockWalk(info.start_sector, end, walk);
    if (r == 0 && m_otp_info_p) {
        // The OTP pages come from the read socket too.
        m_flashapi_p->SktModeSet(2);
        r = ReadOTP(info);
    }
    m_flashapi_p->SktModeSet(1);
    if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    if (ResetDevice()) r = op_result::kReadFailed;
    // The controller stays on all sockets: the operations after a read
    // compare, program and erase every active socket.
    if (r == 0) m_bb_mgr_p->NewImageDataNotify();
    return r;
}
