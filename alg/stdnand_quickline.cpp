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

// The walk of one streamed request: the stream's three levels, the state
// machine's bank and the request's result as the walk goes.
class StdNand::QlWalk {
public:
    QlWalk(StdNand& nand, ImagePageInfo& info, DEV_OP_E op) : n_(nand), info_(info), op_(op) {}
    int Run();

private:
    // False for an operation the stream does not run.
    bool NameTheOperation();
    void FindTheBlockRange();
    void StartTheStream();
    void PrepareTheDevices();
    // Asks the stream for the sectors up to the required level.
    void TopUp(const char* assertText);
    // One more page the walk needs in the ring.
    void RequirePage(const char* assertText = "assert failed: nNumPages_MS > 0") {
        required_ += fpb_;
        TopUp(assertText);
    }
    // A block whose pages the walk does not use still passes through the ring.
    void DrainBlock();
    void CheckLevels();
    // A failure of a page the state machine ran; on a new stream the walk
    // goes on whatever the host answers.
    void Report(uint32_t b, uint32_t page, uint8_t m, const char* text);
    void WalkBlock(uint32_t b);
    void WalkDie(uint32_t b, uint32_t devBlk[MAX_SOCKET_NUM], uint32_t spare);
    void WalkPage(uint32_t b, uint32_t p, uint32_t devBlk[MAX_SOCKET_NUM], uint32_t spare);
    // The scheme's data of a page: the image bytes themselves (shared) or
    // buffers per socket.
    BadBlockMgr::DATA_MODE_E TakePageData(uint32_t b, uint32_t p, uint8_t* data[MAX_SOCKET_NUM]);
    // A page with per-socket data, written or compared by the processor.
    void PageBySocket(uint32_t b, uint32_t p, uint32_t devBlk[MAX_SOCKET_NUM],
                      uint8_t* const data[MAX_SOCKET_NUM], uint32_t words, uint32_t spare);
    // A first request that ended before the end of its window still streams
    // the rest of it, into a page buffer of the algorithm's own.
    void StreamTheRest(uint32_t from);
    void EndTheStream();

    StdNand& n_;
    ImagePageInfo& info_;
    const DEV_OP_E op_;
    int failResult_ = 0;
    const char* name_ = "";
    uint64_t requestEnd_ = 0;
    uint32_t end_ = 0;
    uint64_t offset_ = 0;
    bool newStream_ = false;
    int fill_ = 0, required_ = 0, notUsed_ = 0;
    uint32_t pos_ = 0;
    int numPages_ = 0;
    int fpb_ = 0;
    int r_ = 0;
    bool bank_ = false;
    uint32_t dies_ = 0;
    int32_t timeout_ = 0;
};

bool StdNand::QlWalk::NameTheOperation() {
    switch (op_) {
        case AlgorithmTypes::PROGRAM:
            failResult_ = 6;
            name_ = "Program";
            break;
        case AlgorithmTypes::VERIFY:
            failResult_ = 11;
            name_ = "Verify ";
            break;
        case AlgorithmTypes::BLANKCHECK:
            failResult_ = 11;
            name_ = "Blank  ";
            break;
        default: n_.Raise(host_error::kInternalCheck, __LINE__, nullptr); return false;
    }
    return true;
}

void StdNand::QlWalk::FindTheBlockRange() {
    const uint32_t* curOp = n_.m_flashapi_p->CurOpGet();
    const uint32_t bound = (curOp && curOp[0] == kCurOpVerifyToReadCount)
                               ? n_.m_bb_mgr_p->NumBlocksReadGet()
                               : n_.m_bb_mgr_p->NumBlocksProgGet();
    requestEnd_ = uint64_t(info_.start_sector) + info_.num_sectors;
    end_ = static_cast<uint32_t>(std::min<uint64_t>(requestEnd_, bound));
    dbgprintf("StdNand::PV_QL runs blk %d to %d (paging end block is %d)\n",
              (int)info_.start_sector, (int)end_ - 1, (int)(requestEnd_ - 1));
}

void StdNand::QlWalk::StartTheStream() {
    offset_ = info_.ImageOffset();
    newStream_ = offset_ != n_.m_QLImageOffset;
    n_.QL_Seek(offset_, fill_, required_, notUsed_, pos_);
    fpb_ = static_cast<int>(n_.m_FullPageBytes);
}

void StdNand::QlWalk::PrepareTheDevices() {
    if (n_.ResetDevice() != 0) r_ = op_result::kProgramFailed;
    n_.CELow();
    if (n_.m_flashapi_p->SysEvtPendingGet() != 0) r_ = op_result::kProgramFailed;
    if (info_.start_sector < end_)
        dbgprintf("StdNand::%s_QL() blk %d to %d\n", name_, (int)info_.start_sector, (int)end_ - 1);
    n_.m_nand_api_p->SM_Clear();
    bank_ = false;
    dies_ = n_.NumDies();
    timeout_ = static_cast<int32_t>(n_.ProgramTimeout());
}

void StdNand::QlWalk::TopUp(const char* assertText) {
    if (fill_ >= required_) return;
    const int n = (required_ - fill_ + kSectorBytes - 1) / kSectorBytes;
    if (n < 1) ExcErrorMsg(host_error::kInternalCheck, __LINE__, kStdNandFile, assertText);
    n_.m_nand_api_p->SD_MassStorageWaitDone();
    n_.m_nand_api_p->SD_MassStorageLoad(n);
    fill_ += kSectorBytes * n;
    numPages_ += n;
}

void StdNand::QlWalk::DrainBlock() {
    RequirePage();
    for (uint32_t p = 0; p < n_.m_PagesPerBlk; ++p) {
        if (p < n_.m_PagesPerBlk - 1) RequirePage();
        pos_ += n_.m_FullPageBytes;
    }
}

void StdNand::QlWalk::CheckLevels() {
    if (fill_ != required_)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kStdNandFile,
                    "assert failed: nFillLevel_MassStorage == nRequiredFillLevel_MS");
}

void StdNand::QlWalk::Report(uint32_t b, uint32_t page, uint8_t m, const char* text) {
    if (op_ == AlgorithmTypes::VERIFY)
        m = static_cast<uint8_t>(n_.ProcessVerifyBitFail(b, page, m, nullptr));
    if (m == 0) return;
    dbgprintf(text, (int)b, (int)page);
    const uint8_t a = n_.m_flashapi_p->DUTFailReport(op_, m, (b << 12) | page, 0);
    if (a == 0 && !newStream_ && r_ == 0) r_ = failResult_;
}

void StdNand::QlWalk::WalkBlock(uint32_t b) {
    if (!n_.ProgramFlagGet(b)) {
        DrainBlock();
        CheckLevels();
        return;
    }
    uint32_t spare = 0;
    if (op_ == AlgorithmTypes::VERIFY) {
        n_.SetPageErrorBudget(b);
        n_.SetBlockErrorBudgets(b);
        if (n_.QueryExpOnChipECCState(b) != 0) spare = n_.m_SpareSize;
    }
    uint32_t phys[MAX_SOCKET_NUM] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
    uint32_t devBlk[MAX_SOCKET_NUM], dieOf[MAX_SOCKET_NUM];
    n_.BlockNumTranslate(b, phys, devBlk, dieOf);
    bool walked = false;
    for (uint32_t d = 0; d < dies_ && r_ == 0; ++d) {
        if (!n_.CheckDieExist(d, dieOf) || !n_.SwitchToDie(d, dieOf)) continue;
        walked = true;
        WalkDie(b, devBlk, spare);
    }
    if (!walked && r_ == 0) {
        DrainBlock();
        CheckLevels();
    }
    if (n_.m_DisabledDutMask != 0) n_.SetDutsState(0xFF);
}

void StdNand::QlWalk::WalkDie(uint32_t b, uint32_t devBlk[MAX_SOCKET_NUM], uint32_t spare) {
    n_.GangRead();
    n_.m_nand_api_p->SM_SetSwitchMask(2, 0);
    n_.CompMaskSet(n_.m_DefaultBBMarkCompMask);
    RequirePage();
    uint32_t p = 0;
    for (; p < n_.m_PagesPerBlk && r_ == 0; ++p) WalkPage(b, p, devBlk, spare);
    // Waits for the page still running, whatever ended the walk.
    const uint8_t m = n_.m_nand_api_p->SM_VerData_GetResult();
    if (r_ == 0 && m != 0)
        Report(b, n_.m_PagesPerBlk - 1, m, "Final Prog/Verify fail @ blk %d, page %d\n");
    // The levels meet at the end of every whole block.
    if (p == n_.m_PagesPerBlk) CheckLevels();
    n_.m_nand_api_p->SM_ResetSwitchMask();
}

BadBlockMgr::DATA_MODE_E StdNand::QlWalk::TakePageData(uint32_t b, uint32_t p,
                                                       uint8_t* data[MAX_SOCKET_NUM]) {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    n_.m_bb_mgr_p->PageDataGet(b, p, mode, data, info_);
    if (mode == BadBlockMgr::DATA_MODE_SHARED) {
        // The scheme must hand out the image bytes themselves: those are
        // what the stream brings.
        const uint64_t at =
            uint64_t(n_.m_FullPageBytes) * (p + uint64_t(b) * n_.m_PagesPerBlk) - offset_;
        if (reinterpret_cast<uintptr_t>(data[0]) !=
            reinterpret_cast<uintptr_t>(info_.beg_data_p) + at) {
            dbgprintf("This special BBM might can't run with QL\n");
            n_.Raise(host_error::kSetting, __LINE__, "buf_p != data_pp[0]");
        }
    } else if (mode == BadBlockMgr::DATA_MODE_PER_SKT) {
        ImagePageInfo pseudo;
        std::memset(&pseudo, 0, sizeof pseudo);
        n_.CreatePseudoImagePageInfo(pseudo, static_cast<int>(b), static_cast<int>(p));
        BadBlockMgr::DATA_MODE_E mode2 = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data2[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        n_.m_bb_mgr_p->PageDataGet(b, p, mode2, data2, pseudo);
        n_.DestroyPseudoImagePageInfo(pseudo);
        // A scheme that composes its pages in buffers of its own has just
        // filled them for the test page: the page's own data are taken again.
        n_.m_bb_mgr_p->PageDataGet(b, p, mode, data, info_);
    } else {
        n_.Raise(host_error::kSetting, __LINE__, nullptr);
    }
    return mode;
}

void StdNand::QlWalk::WalkPage(uint32_t b, uint32_t p, uint32_t devBlk[MAX_SOCKET_NUM],
                               uint32_t spare) {
    const uint32_t words = n_.m_bb_mgr_p->NumWordsProgPerPageGet(b, p);
    if (words != n_.m_FullPageSize)
        n_.Raise(host_error::kSetting, __LINE__, "QL des not support  partial page yet\n");
    uint8_t* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
    const BadBlockMgr::DATA_MODE_E mode = TakePageData(b, p, data);
    uint32_t addr[5] = {0, 0, 0, 0, 0};
    n_.GenerateDevAddr(devBlk, p, addr);
    n_.m_nand_api_p->SM_SetNandAddr(addr, bank_);
    // The previous page's result (page 0's predecessor was collected at the
    // end of the previous block).
    if (p > 0) {
        const uint8_t m = n_.m_nand_api_p->SM_VerData_GetResult();
        if (m != 0) Report(b, p - 1, m, "Prog/Verify fail @ blk %d, page %d\n");
    }
    n_.m_nand_api_p->SD_MassStorageWaitDone();
    if (mode == BadBlockMgr::DATA_MODE_SHARED)
        n_.m_nand_api_p->QL_StartOp(op_, words - spare, pos_, true, newStream_, bank_);
    else
        PageBySocket(b, p, devBlk, data, words, spare);
    if (p < n_.m_PagesPerBlk - 1) RequirePage();
    pos_ += n_.m_FullPageBytes;
    bank_ = !bank_;
}

void StdNand::QlWalk::PageBySocket(uint32_t b, uint32_t p, uint32_t devBlk[MAX_SOCKET_NUM],
                                   uint8_t* const data[MAX_SOCKET_NUM], uint32_t words,
                                   uint32_t spare) {
    n_.m_nand_api_p->SM_ResetSwitchMask();
    if (op_ == AlgorithmTypes::PROGRAM) {
        if (n_.BlkAddSet(0x80, false, b, devBlk, p, timeout_, false) == 0) {
            n_.PageProgramSet(data, words);
            n_.CmdWrite(0x10);
            Spin(10);
            // The machine did not program this page: its status is read here.
            n_.m_ProgPendingMask = ActiveDUTMaskGet() & 0xF;
            const uint8_t failed = n_.ProgStatusPoll(true);
            if (failed != 0) {
                const int rp = n_.ProgFailReport(failed, b, p, (b << 12) | p);
                if (r_ == 0) r_ = rp;
            }
        } else if (r_ == 0) {
            r_ = op_result::kDeviceBusy;
        }
        n_.m_nand_api_p->SM_SetSwitchMask(2, 0);
    } else if (n_.PageReadCommand(b, devBlk, p, true) != 0) {
        r_ = op_result::kDeviceBusy;  // the state machine stays switched off
    } else {
        const int rv = n_.PageVerifySet(b, p, data, words - spare);
        if (r_ == 0) r_ = rv;
        n_.m_nand_api_p->SM_SetSwitchMask(2, 0);
    }
}

void StdNand::QlWalk::StreamTheRest(uint32_t from) {
    dbgprintf("StdNand::%s_QL() blk %d to %d - Calc CRC\n", name_, (int)from,
              (int)(requestEnd_ - 1));
    uint8_t* scratch = static_cast<uint8_t*>(n_.m_flashapi_p->MemAlloc(n_.m_FullPageBytes));
    if (!scratch)
        n_.Raise(host_error::kSetting, __LINE__, "No enough memory for the Quickline copy-out");
    for (uint64_t bb = from; bb < requestEnd_; ++bb) {
        RequirePage("assert failed: nNumPages_MS>0");
        for (uint32_t p = 0; p < n_.m_PagesPerBlk; ++p) {
            if (p < n_.m_PagesPerBlk - 1) RequirePage("assert failed: nNumPages_MS>0");
            n_.m_nand_api_p->QL_CopyBRAMBuffer(scratch, n_.m_FullPageBytes,
                                               pos_ % NANDHardwareAPI::QL_PAGE_RAM_SIZE, true);
            pos_ += n_.m_FullPageBytes;
        }
        if (fill_ != required_) {
            n_.m_flashapi_p->MemFree(scratch);
            CheckLevels();
        }
    }
    n_.m_flashapi_p->MemFree(scratch);
}

void StdNand::QlWalk::EndTheStream() {
    n_.m_nand_api_p->SD_MassStorageWaitDone();
    n_.m_nand_api_p->QL_MassStorageSetAddrWrapMode(false);
    n_.m_nand_api_p->SD_MassStorageSetNumPages(16);
    n_.m_nand_api_p->SM_ResetSwitchMask();
    n_.m_QLImageOffset = offset_;
    if (numPages_ != 0) {
        uint32_t state[2] = {0, 1}, extra[2] = {0, 0};
        const uint64_t at = offset_ + uint64_t(kSectorBytes) * uint32_t(numPages_);
        uint32_t position[2] = {static_cast<uint32_t>(at >> 32), static_cast<uint32_t>(at)};
        n_.m_flashapi_p->MassStorageCtl(2, state, position, extra);
    }
}

int StdNand::QlWalk::Run() {
    if (!NameTheOperation()) return 32;
    FindTheBlockRange();
    StartTheStream();
    PrepareTheDevices();
    uint32_t b = info_.start_sector;
    for (; b < end_ && r_ == 0; ++b) {
        if (n_.m_flashapi_p->SysEvtPendingGet() != 0) {
            r_ = op_result::kHostStop;
            break;
        }
        WalkBlock(b);
    }
    if (newStream_ && b < requestEnd_) StreamTheRest(b);
    EndTheStream();
    if (r_ == 0) r_ = n_.ProgStatusCheck();
    if (n_.ResetDevice() != 0) r_ = op_result::kProgramFailed;
    return r_;
}

int StdNand::PV_QL(ImagePageInfo& info, DEV_OP_E op) {
    QlWalk walk(*this, info, op);
    return walk.Run();
}
