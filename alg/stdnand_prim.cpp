// StdNand device access primitives: block translation and die selection,
// socket switching, commands with their address cycles, resets, status
// polling, page programs and the failure reports.
#include <cstring>
#include <vector>

#include "alg/stdnand.h"
#include "lm/BusAccess.h"
#include "lm/LM_Phapi.h"
#include "lm/OsApi.h"

using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

namespace {
// Drives the NAND bus for four sockets in parallel and keeps track of which of them take part. An
// access translates a block to a die and a device block per socket, selects the die with
// SwitchToDie, sends command and address through BlkAddSet and polls with BusyWait.
// m_DisabledDutMask ties these together: SetDutsState records the sockets it switched off, and
// MisCompare lets that record decide its answer. BusyWait overwrites the compare registers and
// leaves the devices in status mode, so callers load their own compare values and repeat the read
// command after it.
int BitCount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) ++n;
    return n;
}
}  // namespace

// ---- Bus helpers ----------------------------------------------------------------------

void StdNand::CmdWrite(uint8_t cmd) {
    // CLE is high for this one write. If it stayed high, the devices would take the following
    // bytes as commands too.
    m_nand_api_p->SetCLE(true);
    GangWrite(cmd);
    m_nand_api_p->SetCLE(false);
}

uint16_t StdNand::GangRead() { return bus::Read16(m_nand_api_p->m_GangPort); }
void StdNand::GangWrite(uint16_t value) { bus::Write16(m_nand_api_p->m_GangPort, value); }
void StdNand::CompDataSet(uint16_t value) { bus::Write16(m_comp_data_addr, value); }
uint16_t StdNand::CompDataGet() { return bus::Read16(m_comp_data_addr); }
// A set bit takes that data line out of the comparison, so 0x0000 compares the whole word.
void StdNand::CompMaskSet(uint16_t value) { bus::Write16(m_comp_mask_addr, value); }
uint16_t StdNand::CompMaskGet() { return bus::Read16(m_comp_mask_addr); }

void StdNand::CEHigh() { m_nand_api_p->PinSet(m_pinCE, static_cast<PIN_LEVEL_E>(1)); }
void StdNand::CELow() { m_nand_api_p->PinSet(m_pinCE, static_cast<PIN_LEVEL_E>(0)); }
// Ends with CE low, so the devices are selected when it returns.
void StdNand::CEPulse() {
    CEHigh();
    CELow();
}

// The processor's delay loop: iterations rounds of counting.
void StdNand::Spin(uint32_t iterations) { cpu_spin(iterations); }

// ---- Translation and dies -----------------------------------------------------------------

int StdNand::BlockNumTranslate(uint32_t blk, uint32_t phys[MAX_SOCKET_NUM],
                               uint32_t devBlk[MAX_SOCKET_NUM], uint32_t dies[MAX_SOCKET_NUM]) {
    // A block within the scheme's program or read range starts from blk and may be moved by the
    // scheme. Outside both ranges the caller's phys entries are used as given, and with phys null
    // it is blk itself for each socket.
    const bool inRange = m_bb_mgr_p && (blk < m_bb_mgr_p->NumBlocksProgGet() ||
                                        blk < m_bb_mgr_p->NumBlocksReadGet());
    uint32_t work[MAX_SOCKET_NUM];
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        work[s] = (phys && !inRange) ? phys[s] : blk;
        devBlk[s] = work[s];
        if (phys) phys[s] = work[s];
        if (dies) dies[s] = 0;
    }
    // Without a phys array the scheme is not asked; the scans rely on this to reach a block at its
    // real position.
    if (phys && inRange) m_bb_mgr_p->BlockNumTranslate(blk, work);

    const uint32_t numDies = NumDies();
    const bool relative =
        (uint32_t(m_devparms_p->reserved4) & nand_opt::R4_DIE_RELATIVE_BLOCKS) != 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (phys) phys[s] = work[s];
        bool found = false;
        if (m_die_info_p) {
            for (uint32_t d = 0; d < numDies && !found; ++d) {
                const uint32_t first = m_die_info_p[d].first_block;
                const uint32_t last = m_die_info_p[d].last_block;
                if (first <= work[s] && work[s] <= last) {
                    found = true;
                    if (dies) dies[s] = d;
                    // With the option set, the device counts blocks from the start of its die:
                    // block 5000 on a die that begins at 4096 becomes 904. Otherwise the number
                    // stays 5000.
                    devBlk[s] = relative ? work[s] - first : work[s];
                }
            }
        } else if (work[s] < m_DevBlocks) {
            found = true;
        }
        if (!found) {
            // The block is on no die of the device: the socket takes no
            // part in it (never fall back to another block).
            devBlk[s] = kNoBlock;
            if (dies) dies[s] = kNoDie;
        }
    }
    return 1;
}

namespace {
bool AnyNoDie(const uint32_t dies[MAX_SOCKET_NUM]) {
    if (!dies) return false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (dies[s] == StdNand::kNoDie) return true;
    return false;
}
}  // namespace

// Selects a die and limits the access to the sockets whose block lies on it; null for dies means
// all sockets. It returns 0 if the die does not exist or no socket is left.
int StdNand::SwitchToDie(uint32_t die, const uint32_t dies[MAX_SOCKET_NUM]) {
    const uint32_t numDies = NumDies();
    if (numDies == 1) {
        // One die: only sockets whose block lies on no die are left out
        // (and switched back on for the next block).
        if (!dies || (!AnyNoDie(dies) && m_DisabledDutMask == 0)) return 1;
        uint32_t wanted = 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (dies[s] == die) wanted |= 1u << s;
        return SetDutsState(wanted);
    }
    if (die >= numDies || !m_die_info_p) return 0;
    // The old die is deselected while m_pinCE still names its pin. Changed the other way round,
    // that die would stay selected next to the new one.
    CEHigh();
    uint32_t wanted = 0xFF;
    if (dies) {
        wanted = 0;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (dies[s] == die) wanted |= 1u << s;
    }
    if (!SetDutsState(wanted)) return 0;
    m_pinCE = static_cast<PIN_NAME_E>(uint32_t(m_die_info_p[die].die_pin_ce));
    CELow();
    // The expected identifier follows the selected die, as each die has its own entry.
    m_devparms_p->device_id = static_cast<uint16_t>(uint32_t(m_die_info_p[die].die_device_id));
    return 1;
}

int StdNand::CheckDieExist(uint32_t die, const uint32_t dies[MAX_SOCKET_NUM]) {
    if (!dies) return 1;
    if (NumDies() == 1 && !AnyNoDie(dies)) return 1;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (dies[s] == die) return 1;
    return 0;
}

// ---- Socket switching ----------------------------------------------------------------------

uint16_t StdNand::GetSocketEnumFromWord(uint16_t socket) { return socket <= 4 ? socket : 0; }

// Switches off active sockets missing from the mask and switches on those it had switched off
// before. A socket that is inactive for another reason has no bit in m_DisabledDutMask and stays
// off. With active 0x0F and wanted 0x05, indexes 1 and 3 go off, the record becomes 0x0A and two
// sockets remain. The result is 0 when none is left.
int StdNand::SetDutsState(uint32_t wantedMask) {
    if (uint32_t(m_devparms_p->reserved3) & nand_opt::R3_FF_BEFORE_DUT_STATE) GangWrite(0xFF);
    const uint32_t active = ActiveDUTMaskGet() & 0xFF;
    int count = BitCount(active & 0xF);
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        const uint16_t code =
            GetSocketEnumFromWord(static_cast<uint16_t>(BadBlockMgr::SocketNumChange(i + 1)));
        const uint32_t bit = 1u << i;
        if (!(wantedMask & bit) && (active & bit)) {
            m_flashapi_p->DUTStateSet(4, code);
            m_DisabledDutMask |= bit;
            --count;
            if (m_bKnownNandAdapter) CEPulse();
        } else if ((wantedMask & bit) && !(active & bit) && (m_DisabledDutMask & bit)) {
            m_flashapi_p->DUTStateSet(1, code);
            m_DisabledDutMask &= ~bit;
            ++count;
            if (m_bKnownNandAdapter) CELow();
        }
    }
    return count > 0 ? 1 : 0;
}

// Leaves m_DisabledDutMask alone, so wasOn is the only record of what has to be switched on again
// and must be kept by the caller.
void StdNand::DisableAllDutsExcept(int dut, bool wasOn[MAX_SOCKET_NUM]) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        wasOn[i] = false;
        const uint16_t socket = static_cast<uint16_t>(BadBlockMgr::SocketNumChange(i + 1));
        if (i != dut && m_flashapi_p->DUTStateGet(socket) == 1) {
            m_flashapi_p->DUTStateSet(4, socket);
            wasOn[i] = true;
        }
    }
}

void StdNand::EnableDutsExcept(int dut, const bool wasOn[MAX_SOCKET_NUM]) {
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (i != dut && wasOn[i])
            m_flashapi_p->DUTStateSet(1,
                                      static_cast<uint16_t>(BadBlockMgr::SocketNumChange(i + 1)));
    }
}

// ---- Commands and addresses -----------------------------------------------------------------

int StdNand::AddrCyclesBuild(const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page, uint32_t column,
                             bool noColumn, uint8_t bytes[6][MAX_SOCKET_NUM]) {
    // Total address cycles by style. Styles 0 and 1 send one column byte, the others two, and the
    // rest are row bytes, lowest first.
    static const int kCycles[8] = {3, 4, 4, 5, 4, 5, 5, 5};
    if (m_AleStyle > 7) return 0;
    const bool oneColumnByte = m_AleStyle <= 1;
    const int columnBytes = oneColumnByte ? 1 : 2;
    const int total = kCycles[m_AleStyle];
    const int first = noColumn ? columnBytes : 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // With 64 pages per block, block 10 and page 3 give row 643, or 0x0283, sent as 0x83, 0x02
        // and then zeros. A socket without a block gets row 0 to fill its place in the cycle.
        const uint32_t row =
            devBlk[s] == kNoBlock ? 0 : devBlk[s] * m_PagesPerBlk + (page & 0xFFFF);
        uint8_t all[6];
        all[0] = static_cast<uint8_t>(column);
        int k = 1;
        if (!oneColumnByte) all[k++] = static_cast<uint8_t>(column >> 8);
        // The row has four bytes; the cycles sent never need more.
        for (int r = 0; k < 6; ++r) all[k++] = r < 4 ? static_cast<uint8_t>(row >> (8 * r)) : 0;
        // When the column is left out, the row bytes move to the front, so the caller can send the
        // array from index 0 in either case.
        for (int c = first; c < total; ++c) bytes[c - first][s] = all[c];
    }
    return total - first;
}

void StdNand::AddrCyclesSend(const uint8_t bytes[6][MAX_SOCKET_NUM], int count) {
    const bool maskIrq = (uint32_t(m_devparms_p->reserved2) & nand_opt::R2_MASK_IRQ_ADDR) != 0;
    // For parts with this option, interrupts are held off for the whole sequence so that no gap
    // opens between address cycles.
    const uint32_t irq = maskIrq ? bus::ExternalInterruptsMask() : 0;
    for (int c = 0; c < count; ++c) {
        unsigned short v[MAX_SOCKET_NUM];
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) v[s] = bytes[c][s];
        m_nand_api_p->AddrWriteSet(v);
    }
    if (maskIrq) bus::ExternalInterruptsRestore(irq);
}

int StdNand::BlkAddSet(uint8_t cmd, bool waitRepeat, uint32_t blk,
                       const uint32_t devBlk[MAX_SOCKET_NUM], uint32_t page, int32_t polls,
                       bool noColumn) {
    const uint32_t addr = DeviceAddrCompute(blk, page);
    // The devices have to be ready before a new command, so a timeout here returns 1 with nothing
    // sent.
    if (BusyWait(polls, AlgorithmTypes::READ, addr, true)) return 1;
    if ((m_bResetBeforeProgram && cmd == 0x80) ||
        (m_bResetBeforeRead && (cmd == 0x00 || cmd == 0x30))) {
        CEPulse();
        CmdWrite(0xFF);
        if (BusyWait(static_cast<int32_t>(m_reset_timeout), AlgorithmTypes::READ, 0, true))
            return 1;
    }
    uint8_t bytes[6][MAX_SOCKET_NUM];
    const int cycles = AddrCyclesBuild(devBlk, page, 0, noColumn, bytes);
    if (m_AleStyle > 7) return 0;
    CmdWrite(cmd);
    if (uint32_t(m_devparms_p->reserved2) & nand_opt::R2_CE_PULSE_AFTER_CMD) CEPulse();
    AddrCyclesSend(bytes, cycles);
    // The wait leaves status output on, and repeating the command returns the devices to data
    // output. This suits read commands, and the program path passes false.
    if (waitRepeat) {
        if (BusyWait(polls, AlgorithmTypes::READ, addr, true)) return 1;
        CmdWrite(cmd);
    }
    return 0;
}

int StdNand::BlkAddSet(uint8_t cmd, bool waitRepeat, uint32_t blk, uint32_t page, int32_t polls,
                       bool noColumn) {
    uint32_t devBlk[MAX_SOCKET_NUM];
    BlockNumTranslate(blk, nullptr, devBlk, nullptr);
    return BlkAddSet(cmd, waitRepeat, blk, devBlk, page, polls, noColumn);
}

// ---- Resets and status polling ---------------------------------------------------------------

int StdNand::ResetDevice() {
    // Stops at the first die that fails. On the way out die 0 is selected and CE is high, so code
    // that goes on to the bus has to lower CE itself.
    int fail = 0;
    const uint32_t dies = NumDies();
    for (uint32_t d = 0; d < dies && !fail; ++d) {
        SwitchToDie(d, nullptr);
        fail |= ResetDie();
    }
    SwitchToDie(0, nullptr);
    CEHigh();
    return fail;
}

int StdNand::ResetDie() {
    CEPulse();
    CmdWrite(0xFF);
    if (BusyWait(static_cast<int32_t>(m_reset_timeout), AlgorithmTypes::READ, 0, true)) return 1;
    const uint32_t zero[MAX_SOCKET_NUM] = {0, 0, 0, 0};
    // Reading page 0 of block 0 takes the devices out of status mode and shows that they answer
    // after the reset.
    const int r = BlkAddSet(0x00, true, 0, zero, 0, static_cast<int32_t>(m_read_timeout), false);
    CEHigh();
    return r ? 1 : 0;
}

// Polls until the ready bit is set on all sockets. If that bit were 0x40, the compare data would
// be 0x40 with the other bits masked, and a set bit in the gang read would name a socket still
// busy. A polls value of 0 or less sends the status command and returns 0 at once.
int StdNand::BusyWait(int32_t polls, DEV_OP_E op, uint32_t address, bool report) {
    CompDataSet(m_ReadyBitMask);
    CompMaskSet(static_cast<uint16_t>(~m_ReadyBitMask));
    CmdWrite(0x70);
    if (polls <= 0) return 0;
    const bool repeat = (uint32_t(m_devparms_p->reserved4) & nand_opt::R4_REPEAT_STATUS_CMD) != 0;
    uint16_t busy = 0;
    for (int32_t i = 0; i < polls; ++i) {
        busy = GangRead();
        if (busy == 0) return 0;
        if (repeat) CmdWrite(0x70);
        Spin(10);
    }
    // A timeout gives 1 only when it is reported and MisCompare answers 0. With report false the
    // result is 0 in both cases, so it does not tell a caller whether the devices became ready.
    if (report && MisCompare(op, static_cast<uint8_t>(busy & 0xFF), address, 0) == 0) return 1;
    return 0;
}

// ---- Failure reports -----------------------------------------------------------------------

int StdNand::MisCompare(DEV_OP_E op, uint8_t dutMask, uint32_t address, uint16_t data) {
    // An empty mask produces no report. The failing sockets of other masks are folded into the low
    // nibble for the fail record, so 0x20 is recorded as 0x02, while DUTFailReport gets the mask
    // unchanged.
    if (dutMask == 0) return m_DisabledDutMask != 0 ? 1 : 0;
    // The state machine names DUTs in both nibbles; the fail records are
    // kept per DUT.
    const uint8_t duts = static_cast<uint8_t>((dutMask | (dutMask >> 4)) & 0x0F);
    theLM_Phapi.SocketFailStatusSet(op, duts, address);
    const uint8_t answer = m_flashapi_p->DUTFailReport(op, dutMask, address, data);
    // While sockets are switched off for the current block, the answer is 1 whatever the report
    // returned, so BusyWait does not turn the timeout into an error.
    if (m_DisabledDutMask != 0) return 1;
    return answer;
}

// ---- Page programs ---------------------------------------------------------------------------

void StdNand::PageProgramGang(const uint8_t* data, uint32_t words) {
    // The length counts bus transfers: bytes on an 8-bit part, 16-bit words otherwise, where data
    // must hold twice as many bytes. The bytes 0x12 0x34 go out as 0x1234.
    if (m_DataWidth == 8) {
        const bool maskIrq = (uint32_t(m_devparms_p->reserved2) & nand_opt::R2_MASK_IRQ_DATA) != 0;
        const uint32_t irq = maskIrq ? bus::ExternalInterruptsMask() : 0;
        m_nand_api_p->DataWriteBuff8(const_cast<uint8_t*>(data), words);
        if (maskIrq) bus::ExternalInterruptsRestore(irq);
    } else {
        // Image words are stored high-order byte first.
        std::vector<unsigned short> w(words);
        for (uint32_t i = 0; i < words; ++i) w[i] = GetBE16(data + 2 * i);
        m_nand_api_p->DataWriteBuff16(w.data(), words);
    }
}

// Programs one page on a single socket by switching the others off for the duration. It returns 2
// if the address step fails, 1 if a system event is pending and 0 once the program command has
// been sent and the wait is over.
int StdNand::PageProgramDut(int dut, uint32_t blk, const uint32_t devBlk[MAX_SOCKET_NUM],
                            uint32_t page, const uint8_t* data, uint32_t words) {
    bool wasOn[MAX_SOCKET_NUM];
    CEHigh();
    DisableAllDutsExcept(dut, wasOn);
    CEPulse();
    int result;
    const int32_t timeout = static_cast<int32_t>(ProgramTimeout());
    if (BlkAddSet(0x80, false, blk, devBlk, page, timeout, false) != 0) {
        result = 2;
    } else if (m_flashapi_p->SysEvtPendingGet() != 0) {
        // The 0x80 command and the address are out, but with no data and no 0x10 the page is not
        // programmed. The closing CEPulse and the switching back of the sockets still run.
        result = 1;
    } else {
        PageProgramGang(data, words);
        CmdWrite(0x10);
        Spin(10);
        BusyWait(timeout, AlgorithmTypes::PROGRAM, (blk << 12) | page, false);
        result = 0;
    }
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (i != dut && wasOn[i]) m_flashapi_p->DUTStateSet(1, static_cast<uint16_t>(4 - i));
    }
    CEPulse();
    return result;
}
