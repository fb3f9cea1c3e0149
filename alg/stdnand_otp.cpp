// StdNand one-time-programmable area: a device that has one describes it in
// a compiled-in record (the entry commands that open it, the confirm
// commands, and a table of OTP pages with the image sector each takes its
// data from). Program, verify, read and blank check use one command
// sequence on the bit-driven path and differ in the data phase.
#include <algorithm>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "alg/stdnand.h"
#include "lm/BusAccess.h"
#include "lm/LM_Phapi.h"

using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

int StdNand::ProgramOTP(ImagePageInfo& info) { return OTPAccess(AlgorithmTypes::PROGRAM, &info); }
int StdNand::VerifyOTP(ImagePageInfo& info) { return OTPAccess(AlgorithmTypes::VERIFY, &info); }
int StdNand::ReadOTP(ImagePageInfo& info) { return OTPAccess(AlgorithmTypes::READ, &info); }
int StdNand::BlankCheckOTP() { return OTPAccess(AlgorithmTypes::BLANKCHECK, nullptr); }

int StdNand::OTPAccess(DEV_OP_E op, ImagePageInfo* info) {
    const NAND_OTP_Info* otp = m_otp_info_p;
    if (!otp || !m_nand_api_p) return 0;
    const bool blank = op == AlgorithmTypes::BLANKCHECK;
    const bool program = op == AlgorithmTypes::PROGRAM;
    if (blank) dbgprintf("StdNand::BlankCheckOTP()\n");
    if (!blank && !info) return 0;

    const uint32_t entries = otp->sectors ? uint32_t(otp->num_sectors) : 0;
    const uint32_t cmds = std::min<uint32_t>(otp->entry_len, sizeof otp->entry_cmds);
    const uint32_t bytesPerWord = m_DataWidth / 8;
    const uint32_t sectorCount =
        m_devsectors_p ? std::min<uint32_t>(GetNumSectors(), DEVSECTORS_NUM_ENTRIES) : 0;
    const uint32_t dies = NumDies();
    const int32_t readTimeout = static_cast<int32_t>(m_read_timeout);
    int r = 0;
    for (uint32_t i = 0; i < entries && r == 0; ++i) {
        const NAND_OTP_Sector& e = otp->sectors[i];
        const uint32_t s = e.sector;
        const uint32_t page = e.page;
        const uint32_t column = e.column;
        const bool flag = m_flashapi_p->BlockFlagGet(1, s) != 0;
        if (blank) {
            if (!flag && !m_bForceOTPBlankCheck) continue;
        } else {
            if (s < info->start_sector ||
                uint64_t(s) >= uint64_t(info->start_sector) + info->num_sectors)
                continue;
            if (!flag) continue;
        }
        if (program)
            dbgprintf("StdNand::ProgramOTP() sector #%d\n", (int)i);
        else if (op == AlgorithmTypes::VERIFY)
            dbgprintf("StdNand_MT29FOTP::VerifyOTP() sector #%d\n", (int)i);
        else if (op == AlgorithmTypes::READ)
            dbgprintf("StdNand::ReadOTP() sector #%d\n", (int)i);

        // The sector's length and, for the data operations, where its bytes
        // lie in the request's window (never outside it).
        if (s >= sectorCount) Raise(host_error::kOutsideImage, __LINE__, nullptr);
        const uint32_t first = m_devsectors_p->sectors[s].first_byte;
        const uint32_t last = m_devsectors_p->sectors[s].last_byte;
        if (last < first) Raise(host_error::kOutsideImage, __LINE__, nullptr);
        const uint32_t count = last - first + 1;
        uint8_t* data = nullptr;
        if (!blank) {
            const uint64_t at = uint64_t(first) * m_DataWidth / 8;
            const uint64_t windowStart = info->ImageOffset();
            const uint64_t windowBytes = info->beg_data_p && info->end_data_p >= info->beg_data_p
                                             ? uint64_t(info->end_data_p - info->beg_data_p) + 1
                                             : 0;
            if (at < windowStart || at - windowStart + uint64_t(count) * bytesPerWord > windowBytes)
                Raise(host_error::kOutsideImage, __LINE__, nullptr);
            data = info->beg_data_p + (at - windowStart);
        }

        uint32_t devBlk[MAX_SOCKET_NUM], dieOf[MAX_SOCKET_NUM];
        BlockNumTranslate(e.block, nullptr, devBlk, dieOf);
        const uint32_t a = ((devBlk[0] << 12) | page) + column;
        for (uint32_t d = 0; d < dies && r == 0; ++d) {
            if (!CheckDieExist(d, dieOf) || !SwitchToDie(d, dieOf)) continue;
            CELow();
            if (ResetDie() != 0) {
                r = program ? 6 : 12;
                break;
            }
            if (op == AlgorithmTypes::READ && i == 0) m_flashapi_p->LongWait(50000);
            CELow();
            for (uint32_t k = 0; k < cmds; ++k) CmdWrite(otp->entry_cmds[k]);
            CmdWrite(program ? 0x80 : 0x00);
            if (uint32_t(m_devparms_p->reserved2) & nand_opt::R2_CE_PULSE_AFTER_CMD) CEPulse();
            uint8_t bytes[6][MAX_SOCKET_NUM];
            const int cycles = AddrCyclesBuild(devBlk, page, column, false, bytes);
            AddrCyclesSend(bytes, cycles);
            bool confirmed = false;
            if (program) {
                if (m_DataWidth == 8 || m_DataWidth == 16) PageProgramGang(data, count);
                if (otp->flags & NAND_OTP_Info::OTP_FLAG_PROGRAM_CONFIRM)
                    CmdWrite(otp->program_confirm);
            } else if (otp->flags & NAND_OTP_Info::OTP_FLAG_READ_CONFIRM) {
                CmdWrite(otp->read_confirm);
                confirmed = true;
            }
            CELow();
            m_flashapi_p->ShortWait(5);
            if (program) continue;  // no status check: the next access's reset waits
            // The data are there once the device is ready again (the host's
            // short wait is not as long as a page read takes).
            if (confirmed) {
                if (BusyWait(readTimeout, AlgorithmTypes::READ, a, true) != 0) {
                    r = blank ? 3 : (op == AlgorithmTypes::VERIFY ? 11 : 12);
                    break;
                }
                CmdWrite(0x00);
            }
            if (op == AlgorithmTypes::READ) {
                const uint32_t port = m_nand_api_p->m_SingleSktPort;
                for (uint32_t k = 0; k < count; ++k) {
                    const uint16_t v = bus::Read16(port);
                    if (m_DataWidth == 8) {
                        data[k] = static_cast<uint8_t>(v);
                    } else if (m_DataWidth == 16) {
                        PutBE16(data + 2 * k, v);
                    }
                }
                continue;
            }
            CompMaskSet(m_DefaultBBMarkCompMask);
            if (blank) CompDataSet(0xFFFF);
            for (uint32_t k = 0; k < count; ++k) {
                if (!blank) CompDataSet(m_DataWidth == 8 ? data[k] : GetBE16(data + 2 * k));
                const uint16_t mm = GangRead();
                if (mm == 0) continue;
                if (blank) {
                    if (MisCompare(AlgorithmTypes::BLANKCHECK, static_cast<uint8_t>(mm & 0xFF),
                                   a + k, 0xFFFF) == 0) {
                        r = op_result::kBlankCheckFailed;
                        break;
                    }
                } else if (MisCompare(AlgorithmTypes::VERIFY, static_cast<uint8_t>(mm & 0xFF),
                                      a + k, CompDataGet()) == 0) {
                    r = op_result::kVerifyFailed;
                    break;
                }
            }
        }
        if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    }
    if (blank && r == 0) dbgprintf("StdNand::BlankCheck()  BlankCheck OTP pages finished\n");
    return r;
}
