// StdNand identifier check: the host's IDCheck, the per-die check used by the
// bad-block scan and the repeated safety check of the power-up.
#include <string>

#include "alg/include/ResultCodes.h"
#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"

int StdNand::IDCheckNoDieSwitch(const char* failText) {
    const uint32_t r2 = m_devparms_p->reserved2;
    CELow();
    const int sends = (uint32_t(m_devparms_p->reserved4) & nand_opt::R4_REPEAT_STATUS_CMD) ? 2 : 1;
    for (int i = 0; i < sends; ++i) {
        CmdWrite(0x90);
        m_nand_api_p->SetALE(true);
        GangWrite(0x00);
        m_nand_api_p->SetALE(false);
    }
    const uint16_t manuf = m_devparms_p->manufacturer_id;
    const uint16_t device = m_devparms_p->device_id;
    CompDataSet(manuf);
    CompMaskSet((r2 & nand_opt::R2_ID_MANUF_MASK) ? 0xFF00 : m_DefaultBBMarkCompMask);

    int result = id_check_result::kPassed;
    uint32_t seen = 0;
    uint16_t mm = GangRead();
    seen |= mm & 0xFF;
    if (mm && MisCompare(AlgorithmTypes::IDCHECK, mm & 0xFF, 0, manuf) == 0)
        result = id_check_result::kFailed;
    if (result) {
        CompDataSet(device);
        mm = GangRead();
        seen |= mm & 0xFF;
        if (mm && MisCompare(AlgorithmTypes::IDCHECK, mm & 0xFF, 1, device) == 0)
            result = id_check_result::kFailed;
    }
    if (!failText && result) {
        for (int n = 0; n < m_NumExtraIDs && n < 10 && result; ++n) {
            CompDataSet(m_ExtraID[n]);
            mm = GangRead();
            seen |= mm & 0xFF;
            if (mm &&
                MisCompare(AlgorithmTypes::IDCHECK, mm & 0xFF, 0xED00u + n, m_ExtraID[n]) == 0)
                result = id_check_result::kFailed;
        }
    }
    if (failText && seen) {
        // Socket numbers as the user sees them: DUT 4 is socket 1.
        std::string text = failText;
        if (seen & 0x8) text += "1, ";
        if (seen & 0x4) text += "2, ";
        if (seen & 0x2) text += "3, ";
        if (seen & 0x1) text += "4, ";
        Post2EvtLog(text.c_str());
    }
    if (r2 & nand_opt::R2_ID_MANUF_MASK) CompMaskSet(m_DefaultBBMarkCompMask);
    return result;
}

int StdNand::IDCheck() {
    dbgprintf("StdNand::IDCheck()\n");
    SwitchToDie(0, nullptr);
    int result = id_check_result::kPassed;
    const uint32_t dies = NumDies();
    for (uint32_t d = 0; d < dies && result; ++d) {
        SwitchToDie(d, nullptr);
        if (IDCheckNoDieSwitch(nullptr) == 0) result = id_check_result::kFailed;
    }
    // The devices are reset whatever the check found.
    if (ResetDevice() != 0) result = id_check_result::kFailed;
    return result;
}

int StdNand::IDCheckLoop(int passes) {
    SwitchToDie(0, nullptr);
    CompMaskSet(m_DefaultBBMarkCompMask);
    int result = id_check_result::kPassed;
    const uint32_t dies = NumDies();
    const bool resetEachRound =
        (uint32_t(m_devparms_p->reserved3) & nand_opt::R3_RESET_SAFETY_ID) != 0;
    for (uint32_t d = 0; d < dies && result == id_check_result::kPassed; ++d) {
        SwitchToDie(d, nullptr);
        for (int i = 0; i < passes && result == id_check_result::kPassed; ++i) {
            if (IDCheckNoDieSwitch("StdNand::IDCheckLoop(): failed on socket(s): ") == 0)
                result = id_check_result::kFailed;
            if (result == id_check_result::kPassed && resetEachRound && ResetDie() != 0)
                result = id_check_result::kFailed;
        }
        CEHigh();
    }
    CEHigh();
    if (ResetDevice() != 0) result = id_check_result::kFailed;
    return result;
}
