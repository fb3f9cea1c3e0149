// StdNand Quickline path: program and verify requests whose image the FPGA
// streams from the host's mass storage straight into its page RAM, where the
// state machine programs or compares each page.
//
// The page RAM works as a ring. The host's stream keeps one 8 KiB half
// loaded ahead (the half the channel names as current); the walk asks the
// channel for whole 512-byte sectors one page ahead of the page the state
// machine works on, and keeps three byte counters from the current half:
// what the stream has been asked to load (fill), what the walk needs loaded
// (required) and the ring position of the next page. Every page of the
// request's window passes through the ring in image order, also the pages of
// blocks the walk does not program, so each page finds its own bytes.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"

using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

namespace {
constexpr int kHalfBytes = 8192;
constexpr int kSectorBytes = 512;
constexpr uint32_t kCurOpVerifyToReadCount = 13;
constexpr uint8_t kFiller = 0xDE;
}  // namespace

int StdNand::QL_Seek(uint64_t offset, int& fillLevel, int& requiredLevel, int& notUsed,
                     uint32_t& bramPos) {
    (void)notUsed;
    m_nand_api_p->SD_MassStorageWaitDone();
    uint32_t state[2] = {0, 0}, position[2] = {0, 0}, extra[2] = {0, 0};
    m_flashapi_p->MassStorageCtl(1, state, position, extra);
    if (state[0] != 0 || state[1] != 1) Raise(host_error::kAlgInternal, __LINE__, nullptr);
    const uint64_t at = (uint64_t(position[0]) << 32) | position[1];
    if (at != offset) {
        dbgprintf("StdNand::PV_QL: runnning Seek\n");
        state[0] = 0;
        state[1] = 1;
        position[0] = static_cast<uint32_t>(offset >> 32);
        position[1] = static_cast<uint32_t>(offset);
        extra[0] = extra[1] = 0;
        if (m_flashapi_p->MassStorageCtl(3, state, position, extra) == 0)
            Raise(host_error::kQuicklineSeek, __LINE__, nullptr);
    }
    fillLevel = kHalfBytes;
    requiredLevel = 0;
    bramPos = 0;
    if (m_nand_api_p->QL_MassStorageGetCurrentBRAMBuffer() == 1) {
        fillLevel += kHalfBytes;
        requiredLevel += kHalfBytes;
        bramPos += kHalfBytes;
    }
    m_nand_api_p->SD_MassStorageWaitDone();
    m_nand_api_p->QL_MassStorageSetAddrWrapMode(true);
    m_nand_api_p->QL_MassStorageSetBRAMAddr(static_cast<uint32_t>(fillLevel));
    return 1;
}

int StdNand::CreatePseudoImagePageInfo(ImagePageInfo& info, int blk, int page) {
    const uint64_t offset = uint64_t(m_FullPageBytes) *
                            (uint64_t(uint32_t(page)) + uint64_t(uint32_t(blk)) * m_PagesPerBlk);
    info.beg_data_p = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_FullPageBytes));
    if (!info.beg_data_p)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kStdNandFile,
                    "assert failed: impi.beg_data_p != NULL");
    std::memset(info.beg_data_p, kFiller, m_FullPageBytes);
    dbgprintf("blk_idx = #%d page_idx = #%d i = 0x%X\n", blk, page,
              (unsigned)static_cast<uint32_t>(offset));
    info.end_data_p = info.beg_data_p + m_FullPageBytes - 1;
    info.offset_lo = static_cast<uint32_t>(offset);
    info.offset_hi = static_cast<uint32_t>(offset >> 32);
    info.offset64 = offset;
    info.start_sector = static_cast<uint32_t>(blk);
    info.num_sectors = 1;
    info.host_rsvd1 = 0;
    info.host_rsvd2 = 1;
    info.host_rsvd3 = 1;
    info.host_rsvd4 = 1;
    info.host_rsvd5 = 0;
    info.image_mode = 1;
    return 1;
}

void StdNand::DestroyPseudoImagePageInfo(ImagePageInfo& info) {
    const uint32_t n = m_FullPageBytes;
    uint8_t* buf = info.beg_data_p;
    uint32_t lead = 0, trail = 0;
    if (buf && n > 0) {
        while (lead < n && buf[lead] == kFiller) ++lead;
        while (trail < n && buf[n - 1 - trail] == kFiller) ++trail;
    }
    // The buffer goes back before an incompatible scheme is reported.
    if (buf) m_flashapi_p->MemFree(buf);
    info.beg_data_p = nullptr;
    info.end_data_p = nullptr;
    if (lead >= 8 || trail >= 8)
        Raise(host_error::kAlgInternal, __LINE__, "QL not compatible with this BBM\n");
}

int StdNand::PV_QL(ImagePageInfo& info, DEV_OP_E op) {
    int failResult;
    const char* name;
    switch (op) {
        case AlgorithmTypes::PROGRAM:
            failResult = 6;
            name = "Program";
            break;
        case AlgorithmTypes::VERIFY:
            failResult = 11;
            name = "Verify ";
            break;
        case AlgorithmTypes::BLANKCHECK:
            failResult = 11;
            name = "Blank  ";
            break;
        default: Raise(host_error::kInternalCheck, __LINE__, nullptr); return 32;
    }
    const uint32_t* curOp = m_flashapi_p->CurOpGet();
    const uint32_t bound = (curOp && curOp[0] == kCurOpVerifyToReadCount)
                               ? m_bb_mgr_p->NumBlocksReadGet()
                               : m_bb_mgr_p->NumBlocksProgGet();
    const uint64_t requestEnd = uint64_t(info.start_sector) + info.num_sectors;
    const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(requestEnd, bound));
    dbgprintf("StdNand::PV_QL runs blk %d to %d (paging end block is %d)\n", (int)info.start_sector,
              (int)end - 1, (int)(requestEnd - 1));

    const uint64_t offset = info.ImageOffset();
    const bool newStream = offset != m_QLImageOffset;
    int fill = 0, required = 0, notUsed = 0;
    uint32_t pos = 0;
    QL_Seek(offset, fill, required, notUsed, pos);
    int numPages = 0;
    auto topUp = [&](const char* assertText) {
        if (fill >= required) return;
        const int n = (required - fill + kSectorBytes - 1) / kSectorBytes;
        if (n < 1) ExcErrorMsg(host_error::kInternalCheck, __LINE__, kStdNandFile, assertText);
        m_nand_api_p->SD_MassStorageWaitDone();
        m_nand_api_p->SD_MassStorageLoad(n);
        fill += kSectorBytes * n;
        numPages += n;
    };
    const int fpb = static_cast<int>(m_FullPageBytes);
    // A block whose pages the walk does not use still passes through the ring.
    auto drainBlock = [&]() {
        required += fpb;
        topUp("assert failed: nNumPages_MS > 0");
        for (uint32_t p = 0; p < m_PagesPerBlk; ++p) {
            if (p < m_PagesPerBlk - 1) {
                required += fpb;
                topUp("assert failed: nNumPages_MS > 0");
            }
            pos += m_FullPageBytes;
        }
    };
    auto checkLevels = [&]() {
        if (fill != required)
            ExcErrorMsg(host_error::kInternalCheck, __LINE__, kStdNandFile,
                        "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
    };

    int r = 0;
    if (ResetDevice() != 0) r = op_result::kProgramFailed;
    CELow();
    if (m_flashapi_p->SysEvtPendingGet() != 0) r = op_result::kProgramFailed;
    if (info.start_sector < end)
        dbgprintf("StdNand::%s_QL() blk %d to %d\n", name, (int)info.start_sector, (int)end - 1);
    m_nand_api_p->SM_Clear();
    bool bank = false;
    const uint32_t dies = NumDies();
    const int32_t timeout = static_cast<int32_t>(ProgramTimeout());

    // A failure of a page the state machine ran; on a new stream the walk
    // goes on whatever the host answers.
    auto report = [&](uint32_t b, uint32_t page, uint8_t m, const char* text) {
        if (op == AlgorithmTypes::VERIFY)
            m = static_cast<uint8_t>(ProcessVerifyBitFail(b, page, m, nullptr));
        if (m == 0) return;
        dbgprintf(text, (int)b, (int)page);
        const uint8_t a = m_flashapi_p->DUTFailReport(op, m, (b << 12) | page, 0);
        if (a == 0 && !newStream && r == 0) r = failResult;
    };

    uint32_t b = info.start_sector;
    for (; b < end && r == 0; ++b) {
        if (m_flashapi_p->SysEvtPendingGet() != 0) {
            r = op_result::kHostStop;
            break;
        }
        if (!ProgramFlagGet(b)) {
            drainBlock();
            checkLevels();
            continue;
        }
        uint32_t spare = 0;
        if (op == AlgorithmTypes::VERIFY) {
            SetPageErrorBudget(b);
            SetBlockErrorBudgets(b);
            if (QueryExpOnChipECCState(b) != 0) spare = m_SpareSize;
        }
        uint32_t phys[MAX_SOCKET_NUM] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        uint32_t devBlk[MAX_SOCKET_NUM], dieOf[MAX_SOCKET_NUM];
        BlockNumTranslate(b, phys, devBlk, dieOf);
        bool walked = false;
        for (uint32_t d = 0; d < dies && r == 0; ++d) {
            if (!CheckDieExist(d, dieOf) || !SwitchToDie(d, dieOf)) continue;
            walked = true;
            GangRead();
            m_nand_api_p->SM_SetSwitchMask(2, 0);
            CompMaskSet(m_DefaultBBMarkCompMask);
            required += fpb;
            topUp("assert failed: nNumPages_MS > 0");
            uint32_t p = 0;
            for (; p < m_PagesPerBlk && r == 0; ++p) {
                const uint32_t words = m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
                if (words != m_FullPageSize)
                    Raise(host_error::kSetting, __LINE__, "QL des not support  partial page yet\n");
                BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
                uint8_t* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
                m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
                if (mode == BadBlockMgr::DATA_MODE_SHARED) {
                    // The scheme must hand out the image bytes themselves:
                    // those are what the stream brings.
                    const uint64_t at =
                        uint64_t(m_FullPageBytes) * (p + uint64_t(b) * m_PagesPerBlk) - offset;
                    if (reinterpret_cast<uintptr_t>(data[0]) !=
                        reinterpret_cast<uintptr_t>(info.beg_data_p) + at) {
                        dbgprintf("This special BBM might can't run with QL\n");
                        Raise(host_error::kSetting, __LINE__, "buf_p != data_pp[0]");
                    }
                } else if (mode == BadBlockMgr::DATA_MODE_PER_SKT) {
                    ImagePageInfo pseudo;
                    std::memset(&pseudo, 0, sizeof pseudo);
                    CreatePseudoImagePageInfo(pseudo, static_cast<int>(b), static_cast<int>(p));
                    BadBlockMgr::DATA_MODE_E mode2 = BadBlockMgr::DATA_MODE_SHARED;
                    uint8_t* data2[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
                    m_bb_mgr_p->PageDataGet(b, p, mode2, data2, pseudo);
                    DestroyPseudoImagePageInfo(pseudo);
                    // A scheme that composes its pages in buffers of its own
                    // has just filled them for the test page: the page's
                    // own data are taken again.
                    m_bb_mgr_p->PageDataGet(b, p, mode, data, info);
                } else {
                    Raise(host_error::kSetting, __LINE__, nullptr);
                }
                uint32_t addr[5] = {0, 0, 0, 0, 0};
                GenerateDevAddr(devBlk, p, addr);
                m_nand_api_p->SM_SetNandAddr(addr, bank);
                // The previous page's result (page 0's predecessor was
                // collected at the end of the previous block).
                if (p > 0) {
                    const uint8_t m = m_nand_api_p->SM_VerData_GetResult();
                    if (m != 0) report(b, p - 1, m, "Prog/Verify fail @ blk %d, page %d\n");
                }
                m_nand_api_p->SD_MassStorageWaitDone();
                if (mode == BadBlockMgr::DATA_MODE_SHARED) {
                    m_nand_api_p->QL_StartOp(op, words - spare, pos, true, newStream, bank);
                } else {
                    m_nand_api_p->SM_ResetSwitchMask();
                    if (op == AlgorithmTypes::PROGRAM) {
                        if (BlkAddSet(0x80, false, b, devBlk, p, timeout, false) == 0) {
                            PageProgramSet(data, words);
                            CmdWrite(0x10);
                            Spin(10);
                            // The machine did not program this page: its
                            // status is read here.
                            m_ProgPendingMask = ActiveDUTMaskGet() & 0xF;
                            const uint8_t failed = ProgStatusPoll(true);
                            if (failed != 0) {
                                const int rp = ProgFailReport(failed, b, p, (b << 12) | p);
                                if (r == 0) r = rp;
                            }
                        } else if (r == 0) {
                            r = op_result::kDeviceBusy;
                        }
                        m_nand_api_p->SM_SetSwitchMask(2, 0);
                    } else if (PageReadCommand(b, devBlk, p, true) != 0) {
                        r = op_result::kDeviceBusy;  // the state machine stays switched off
                    } else {
                        const int rv = PageVerifySet(b, p, data, words - spare);
                        if (r == 0) r = rv;
                        m_nand_api_p->SM_SetSwitchMask(2, 0);
                    }
                }
                if (p < m_PagesPerBlk - 1) {
                    required += fpb;
                    topUp("assert failed: nNumPages_MS > 0");
                }
                pos += m_FullPageBytes;
                bank = !bank;
            }
            // Waits for the page still running, whatever ended the walk.
            const uint8_t m = m_nand_api_p->SM_VerData_GetResult();
            if (r == 0 && m != 0)
                report(b, m_PagesPerBlk - 1, m, "Final Prog/Verify fail @ blk %d, page %d\n");
            // The levels meet at the end of every whole block.
            if (p == m_PagesPerBlk) checkLevels();
            m_nand_api_p->SM_ResetSwitchMask();
        }
        if (!walked && r == 0) {
            drainBlock();
            checkLevels();
        }
        if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    }

    // A first request that ended before the end of its window still streams
    // the rest of it, into a page buffer of the algorithm's own.
    if (newStream && b < requestEnd) {
        dbgprintf("StdNand::%s_QL() blk %d to %d - Calc CRC\n", name, (int)b,
                  (int)(requestEnd - 1));
        uint8_t* scratch = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_FullPageBytes));
        if (!scratch)
            Raise(host_error::kSetting, __LINE__, "No enough memory for the Quickline copy-out");
        for (uint64_t bb = b; bb < requestEnd; ++bb) {
            required += fpb;
            topUp("assert failed: nNumPages_MS>0");
            for (uint32_t p = 0; p < m_PagesPerBlk; ++p) {
                if (p < m_PagesPerBlk - 1) {
                    required += fpb;
                    topUp("assert failed: nNumPages_MS>0");
                }
                m_nand_api_p->QL_CopyBRAMBuffer(scratch, m_FullPageBytes,
                                                pos % NANDHardwareAPI::QL_PAGE_RAM_SIZE, true);
                pos += m_FullPageBytes;
            }
            if (fill != required) {
                m_flashapi_p->MemFree(scratch);
                checkLevels();
            }
        }
        m_flashapi_p->MemFree(scratch);
    }

    m_nand_api_p->SD_MassStorageWaitDone();
    m_nand_api_p->QL_MassStorageSetAddrWrapMode(false);
    m_nand_api_p->SD_MassStorageSetNumPages(16);
    m_nand_api_p->SM_ResetSwitchMask();
    m_QLImageOffset = offset;
    if (numPages != 0) {
        uint32_t state[2] = {0, 1}, extra[2] = {0, 0};
        const uint64_t at = offset + uint64_t(kSectorBytes) * uint32_t(numPages);
        uint32_t position[2] = {static_cast<uint32_t>(at >> 32), static_cast<uint32_t>(at)};
        m_flashapi_p->MassStorageCtl(2, state, position, extra);
    }
    if (r == 0) r = ProgStatusCheck();
    if (ResetDevice() != 0) r = op_result::kProgramFailed;
    return r;
}
