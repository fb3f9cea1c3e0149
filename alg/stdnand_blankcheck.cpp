// StdNand blank check: every page of the blocks the scheme programs must
// read back as all ones, main and spare area, in every active socket; on the
// bit-driven path or with the state machine comparing each page against an
// all-ones page in block RAM. A scheme may narrow a block to the sockets it
// will write there.
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"

namespace {
// Narrows the sockets the die selection left on to those the scheme writes;
// false when none of them is left (all are switched on again).
bool NarrowSockets(StdNand& nand, uint8_t sockets) {
    if (sockets == 0x0F) return true;
    const uint32_t on = ActiveDUTMaskGet() & 0x0F;
    if (nand.SetDutsState(on & sockets)) return true;
    nand.SetDutsState(0xFF);
    return false;
}

}  // namespace

// The throw-away request window a scheme that narrows the check is asked
// through: two full pages of host memory, given back when the check ends
// (also when an error ends it).
class StdNandBlankWindow {
public:
    StdNandBlankWindow(StdNand& nand) : nand_(nand) {
        std::memset(&info_, 0, sizeof info_);
        if (!nand.m_bb_mgr_p->BBMDisturbBlankCheck()) return;
        const uint32_t bytes = 2 * nand.m_FullPageBytes;
        buf_ = static_cast<uint8_t*>(nand.m_flashapi_p->MemAlloc(bytes));
        if (!buf_) ExcErrorMsg(host_error::kSetting, __LINE__, kStdNandFile, "No Enough Memory!");
        std::memset(buf_, 0xFF, bytes);
        info_.beg_data_p = buf_;
        info_.end_data_p = buf_ + bytes - 1;
        info_.offset64 = ImagePageInfo::OFFSET64_NOT_GIVEN;
        info_.num_sectors = 1;
    }
    ~StdNandBlankWindow() {
        if (buf_) nand_.m_flashapi_p->MemFree(buf_);
    }
    StdNandBlankWindow(const StdNandBlankWindow&) = delete;
    StdNandBlankWindow& operator=(const StdNandBlankWindow&) = delete;

    // The sockets the scheme writes in block b, as a DUT mask: 0 the block
    // is not checked, 0xF every socket.
    uint8_t Sockets(uint32_t b) {
        if (!buf_) return 0x0F;
        const uint64_t at = uint64_t(b) * nand_.m_PagesPerBlk * nand_.m_FullPageBytes;
        info_.start_sector = b;
        info_.offset_lo = static_cast<uint32_t>(at);
        info_.offset_hi = static_cast<uint32_t>(at >> 32);
        BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
        uint8_t* data[MAX_SOCKET_NUM] = {nullptr, nullptr, nullptr, nullptr};
        nand_.m_bb_mgr_p->PageDataGet(b, 0, mode, data, info_);
        return nand_.CheckDutlife(mode, data) & 0x0F;
    }

private:
    StdNand& nand_;
    ImagePageInfo info_;
    uint8_t* buf_ = nullptr;
};

// The walk of both blank checks: the host's flag before its event, the
// block's sockets from the scheme before the translation, every socket on
// again after each block.
void StdNand::BlankWalkSteps(BlockWalkSteps& walk, StdNandBlankWindow& window, uint8_t& sockets) {
    walk.ask = WalkAsk::FlagThenEvent;
    walk.select = [&window, &sockets](uint32_t b) {
        sockets = window.Sockets(b);
        return sockets != 0;
    };
    walk.blockDone = [this] {
        if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    };
}

int StdNand::BlankCheck() {
    if (!m_bb_mgr_p || !m_nand_api_p) {
        // Without a host the error only goes to the debug output.
        Raise(host_error::kInternalCheck, __LINE__, "not intialized");
        return op_result::kBlankCheckFailed;
    }
    SwitchToDie(0, nullptr);
    int r;
    if ((uint32_t(m_devparms_p->reserved4) & nand_opt::R4_FORCE_STD_PATH) ||
        !m_nand_api_p->SpeedUpInstalled())
        r = BlankCheck_Std();
    else
        r = BlankCheck_SM();
    if (r == 0 && m_otp_info_p) {
        r = BlankCheckOTP();
        if (r != 0) return r;
    }
    if (ResetDevice() != 0) return op_result::kBlankCheckFailed;
    return r;
}

int StdNand::BlankCheck_Std() {
    dbgprintf("StdNand::BlankCheck_Std()\n");
    StdNandBlankWindow window(*this);
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    SwitchToDie(0, nullptr);
    CELow();
    const uint32_t words = m_PageSize + m_SpareSize;
    uint8_t sockets = 0x0F;
    BlockWalkSteps walk;
    BlankWalkSteps(walk, window, sockets);
    walk.perDie = [&](uint32_t b, uint32_t* devBlk, uint32_t*) {
        if (!NarrowSockets(*this, sockets)) return op_result::kOk;
        for (uint32_t p = 0; p < m_PagesPerBlk; ++p) {
            const uint32_t addr = (b << 12) | p;
            if (PageReadCommand(b, devBlk, p, false) != 0) return op_result::kBlankCheckFailed;
            CompMaskSet(m_DefaultBBMarkCompMask);
            CompDataSet(0xFFFF);
            for (uint32_t w = 0; w < words; ++w) {
                const uint16_t mm = GangRead();
                if (mm != 0 && MisCompare(AlgorithmTypes::BLANKCHECK,
                                          static_cast<uint8_t>(mm & 0xFF), addr + w, 0xFFFF) == 0)
                    return op_result::kBlankCheckFailed;
            }
        }
        return op_result::kOk;
    };
    int r = BlockWalk(0, n, walk);
    if (ResetDevice() != 0) r = op_result::kReadFailed;
    return r;
}

int StdNand::BlankCheck_SM() {
    dbgprintf("StdNand::BlankCheck_SM()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    StdNandBlankWindow window(*this);
    const uint32_t pages = m_PagesPerBlk / (m_VerifyDivisor ? m_VerifyDivisor : 1);
    const uint32_t words = m_PageSize + m_SpareSize;
    if (pages != m_PagesPerBlk)
        dbgprintf("StdNand::BlankCheck_SM() - Checking %d device pages per device block\n",
                  (int)pages);
    int r = 0;
    if (ResetDevice() != 0) r = op_result::kBlankCheckFailed;
    if (m_flashapi_p->SysEvtPendingGet() != 0) r = op_result::kHostStop;
    if (r != 0) return r;

    auto setUp = [this]() {
        GangRead();
        CELow();
        m_nand_api_p->SM_Clear();
        m_nand_api_p->SM_SetSwitchMask(2, 1);
        CompMaskSet(m_DefaultBBMarkCompMask);
    };
    setUp();
    // The all-ones page every page is compared against.
    const uint32_t pageBytes = words * m_DataWidth / 8;
    uint8_t* expected = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(pageBytes + 10));
    if (!expected) Raise(host_error::kSetting, __LINE__, "No Enough Memory!");
    std::memset(expected, 0xFF, pageBytes + 10);
    m_nand_api_p->CopyData2BRAM(expected, false, pageBytes);
    m_flashapi_p->MemFree(expected);
    setUp();

    uint8_t sockets = 0x0F;
    BlockWalkSteps walk;
    BlankWalkSteps(walk, window, sockets);
    walk.perDie = [&](uint32_t b, uint32_t* devBlk, uint32_t*) {
        if (!NarrowSockets(*this, sockets)) return op_result::kOk;
        for (uint32_t p = 0; p < pages; ++p) {
            uint32_t addr[5];
            GenerateDevAddr(devBlk, p, addr);
            m_nand_api_p->SM_SetNandAddr(addr, false);
            m_nand_api_p->SM_DataCompareBuff8(words, false, true);
            const uint8_t m = m_nand_api_p->SM_VerData_GetResult();
            if (m == 0) continue;
            dbgprintf("BlankCheck fail, blk %d, page %d\n", (int)b, (int)p);
            if (MisCompare(AlgorithmTypes::BLANKCHECK, m, (b << 12) | p, 0xFFFF) == 0)
                return op_result::kBlankCheckFailed;
        }
        return op_result::kOk;
    };
    r = BlockWalk(0, n, walk);
    m_nand_api_p->SM_ResetSwitchMask();
    if (ResetDevice() != 0) r = op_result::kBlankCheckFailed;
    return r;
}
