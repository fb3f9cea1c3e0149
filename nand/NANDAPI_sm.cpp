// NANDHardwareAPI: the NAND state machine, block RAM, bit-error records,
// the Quickline page RAM and mass-storage stream, and the self tests.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alg/include/BigEndian.h"
#include "lm/BusAccess.h"
#include "lm/LM_Phapi.h"
#include "lm/ModuleStatics.h"
#include "nand/NANDAPI.h"

namespace {
const char kFile[] = "NANDAPI";

constexpr uint32_t kSmStartProgram = 0x100;
constexpr uint32_t kSmStartCompare = 0x200;
constexpr uint32_t kSmStartCompareAlt = 0x400;
constexpr uint32_t kSmReset = 0x10000;
constexpr uint32_t kSmInputStream = 0x20000;
constexpr uint32_t kSmSecondPage = 0x20000000;

constexpr uint32_t kMsBusy = 0x400;
constexpr uint32_t kMsBuffer = 0x4000;
constexpr uint32_t kMsStrobe = 0x20000;
constexpr uint32_t kMsWrap = 0x800000;
constexpr uint32_t kMsPagesShift = 24;
constexpr uint32_t kMsPagesMask = 0x3Fu << 24;

// The register-test pattern: it keeps its changes for the module's life.
const uint16_t kPatternInit[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                                   0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};
uint16_t g_pattern[11] = {0x1234, 0x0000, 0xFFFF, 0x5555, 0xAA55, 0x55AA,
                          0x00FF, 0xFF00, 0xABCD, 0xDEAD, 0xBEEF};
const ModuleStaticReset g_patternReset([] {
    std::memcpy(g_pattern, kPatternInit, sizeof g_pattern);
});

const uint32_t kBramPattern[8] = {0x12345678, 0x00000000, 0xFFFFFFFF, 0x55555555,
                                  0xAAAAAAAA, 0x55AA55AA, 0x00FF00FF, 0xFF00FF00};
}  // namespace

// ---- set-up ------------------------------------------------------------------------------------

void NANDHardwareAPI::SM_InitNandParameters(NAND_API_PARMS* p) {
    uint32_t config = (p->NumAddrBytes & 7) + (p->TwoByteReadCmd ? 0x10 : 0);
    if (p->DataWidth == 8) {
        m_DataMask = 0xFF;
        m_SMPage2Offset = m_FPGARevision > 3 ? 0x4000 : 0x1000;
        m_QLHalfPage = 9216;
        config |= 0x300;
    } else if (p->DataWidth == 16) {
        m_DataMask = 0xFFFF;
        m_SMPage2Offset = m_FPGARevision > 3 ? 0x1000 : 0x800;
        m_QLHalfPage = 4608;
        config |= 0x400;
    } else {
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "unsupported data width");
    }
    m_BusWidth = uint8_t(p->DataWidth);
    config |= (p->WaitStates << 12) & 0x7000;
    bus::Write32(m_SM_COUNT_REG, config);
    bus::Write32(m_FPGA_BRAM_p, 0);
    if (bus::Read32(m_SM_COUNT_REG) != config)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "SM_COUNT_REG verify fail");
    const uint32_t size = p->PageSize & 0xFFFF;
    bus::Write32(m_SM_START_ADDR_REG, size);
    bus::Write32(m_FPGA_BRAM_p, 0);
    if (bus::Read32(m_SM_START_ADDR_REG) != size)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "m_SM_START_ADDR_REG verify fail");
    const uint32_t cnt = bus::Read32(m_SM_COUNT_REG);
    dbgprintf("NandAPI params: PageSize=%d\tNumAddrBytes=%d\tTwoByteReadCmd=%d\tWaitStates=%d\n",
              int(bus::Read32(m_SM_START_ADDR_REG) & 0xFFFF), int(cnt & 7), int((cnt >> 4) & 1),
              int((cnt >> 12) & 7));
    const uint16_t v = m_FPGAVersion;
    if (m_bAccelerated && (((v == 0xF110 || v == 0xF111) && m_FPGARevision >= 6) || v == 0xF116)) {
        bus::Write32(m_SM_BUSYWAIT_REG, p->uSdelayBusyPoll * 48);
        dbgprintf("*m_SM_BUSYWAIT_REG = #%d(clks at 48Mhz)\n", int(p->uSdelayBusyPoll * 48));
    } else if (p->uSdelayBusyPoll) {
        dbgprintf(
            "*WARNNING, Delay before busy poll NOT supportted while uSdelayBusyPoll = #%d!!!!!\n",
            int(p->uSdelayBusyPoll));
    }
}

void NANDHardwareAPI::SM_SetNandAddr(uint32_t* addr, bool secondPage) {
    const uint32_t base = m_FPGA_ADDR_RAM_p + (secondPage ? 8u : 0u) * 4u;
    for (uint32_t i = 0; i < 5; ++i) bus::Write32(base + 4 * i, addr[i]);
}

void NANDHardwareAPI::SM_SetInterleavedVerify(bool on) {
    if (on)
        RegSet32(m_SM_COUNT_REG, 0x20);
    else
        RegClr32(m_SM_COUNT_REG, 0x20);
}

void NANDHardwareAPI::SM_SetSwitchMask(int mux, int input) {
    bus::Write32(m_SM_SWITCH_MASK_REG[0], m_DataMask);
    bus::Write32(m_SM_SWITCH_MASK_REG[1], m_SwitchMask1);
    bus::Write32(m_SM_SWITCH_MASK_REG[2], m_SwitchMask2);
    QL_DataInputSel(input);
    QL_SetBRAM_Mux(mux);
}

void NANDHardwareAPI::SM_ResetSwitchMask() {
    for (uint32_t r : m_SM_SWITCH_MASK_REG) bus::Write32(r, 0);
    QL_DataInputSel(0);
    QL_SetBRAM_Mux(0);
}

void NANDHardwareAPI::SM_Clear() {
    RegSet32(m_SM_CTRL_REG, kSmReset);
    // At least one tick of the free-running counter, also across its wrap.
    const uint16_t start = bus::Read16(m_FreeRunCounter);
    for (uint32_t i = 0; i < 1000000 && bus::Read16(m_FreeRunCounter) == start; ++i) {
    }
    bus::Write32(m_SM_CTRL_REG, 0);
    bus::Write32(m_SM_START_ADDR_REG, 0);
    const uint32_t ctrl = bus::Read32(m_SM_CTRL_REG);
    if (ctrl & 1) ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "Clear: SM busy fail");
    if (ctrl != 0)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "Clear: SM reset failed");
    if (bus::Read32(m_SM_COMP_Q_REG) != 0)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                    "Clear: Compare result reset failed");
    if (bus::Read32(m_SM_BITERR_REG) != 0)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                    "Clear: BitError result reset failed");
}

// ---- page passes -------------------------------------------------------------------------------

void NANDHardwareAPI::CopyData2BRAM(unsigned char* src, bool secondPage, uint32_t nBytes) {
    uint32_t dst = m_FPGA_BRAM_p;
    if (secondPage)
        dst = (m_FPGARevision >= 4 || IsQuickline()) ? m_FPGA_BRAM3_p : m_FPGA_BRAM_p + 0x1000;
    const uint32_t whole = nBytes / 4;
    uint32_t i = 0;
    for (; i + 1 < whole; i += 2) {  // two words per step
        bus::Write32(dst + 4 * i, GetBE32(src + 4 * i));
        bus::Write32(dst + 4 * i + 4, GetBE32(src + 4 * i + 4));
    }
    if (i < whole) {
        bus::Write32(dst + 4 * i, GetBE32(src + 4 * i));
        ++i;
    }
    const uint32_t tail = nBytes & 3;
    if (tail) {
        // The last word takes the remaining bytes, zero-padded: nothing is
        // read past the end of the source.
        uint8_t w[4] = {0, 0, 0, 0};
        std::memcpy(w, src + 4 * whole, tail);
        bus::Write32(dst + 4 * whole, GetBE32(w));
    }
}

void NANDHardwareAPI::SM_DataWriteBuff8(uint32_t words, bool secondPage) {
    uint32_t start = words & 0xFFFF;
    if (secondPage) start += kSmSecondPage + (m_SMPage2Offset << 16);
    bus::Write32(m_SM_START_ADDR_REG, start);
    if (IsQuickline()) bus::Write32(m_QL_PAGE_OFFSET_REG, secondPage ? m_QLHalfPage : 0);
    RegSet32(m_SM_CTRL_REG, kSmStartProgram);
}

int NANDHardwareAPI::SM_DataCompareBuff8(uint32_t words, bool secondPage, bool compareVariant) {
    uint32_t start = words & 0xFFFF;
    if (secondPage) start += kSmSecondPage + (m_SMPage2Offset << 16);
    bus::Write32(m_SM_START_ADDR_REG, start);
    if (IsQuickline()) bus::Write32(m_QL_PAGE_OFFSET_REG, secondPage ? m_QLHalfPage : 0);
    RegSet32(m_SM_CTRL_REG, compareVariant ? kSmStartCompare : kSmStartCompareAlt);
    return 0;
}

void NANDHardwareAPI::SM_ResetPulse() {
    RegSet32(m_SM_CTRL_REG, kSmReset);
    RegClr32(m_SM_CTRL_REG, kSmReset);
}

namespace {
// A failure byte that names every DUT names only the active ones.
unsigned char LimitToActive(unsigned char r) {
    LM_PhapiEnsureInit();
    const unsigned act = theLM_Phapi.ActiveDUTMaskGet() & 0xFu;
    return (unsigned char)(r & (act | (act << 4)));
}
}  // namespace

unsigned char NANDHardwareAPI::SM_ProgData_GetResult() {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 1000001; ++i) {
        v = bus::Read32(m_SM_CTRL_REG) & 0xFF;
        if (v == 0) return 0;
    }
    unsigned char r;
    if (v & 1) {
        dbgprintf("ProgData_GetResult: SM timeout\n");
        r = LimitToActive(0xFF);
    } else if (v & 0xF0) {
        const unsigned mask = (v >> 4) & 0xF;
        dbgprintf("ProgData_GetResult: DUT timeout, mask 0x%X\n", mask);
        r = (unsigned char)(mask | (mask << 4));
    } else {
        dbgprintf("ProgData_GetResult: unexpected failure \n");
        r = LimitToActive(0xFF);
    }
    SM_ResetPulse();
    return r;
}

unsigned char NANDHardwareAPI::SM_VerData_GetResult() {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 100001; ++i) {
        v = bus::Read32(m_SM_CTRL_REG) & 0xFF;
        if (v == 0) break;
    }
    uint32_t r = 0;
    if (v != 0) {
        if (v & 1) {
            dbgprintf("VerData_GetResult: SM timeout\n");
            r = LimitToActive(0xFF);
        } else if (v & 0xF0) {
            const unsigned mask = (v >> 4) & 0xF;
            dbgprintf("VerData_GetResult: DUT timeout, mask 0x%X\n", mask);
            r = mask | (mask << 4);
        } else {
            dbgprintf("VerData_GetResult: unexpected failure \n");
            r = LimitToActive(0xFF);
        }
        r |= bus::Read32(m_SM_COMP_Q_REG);
        SM_ResetPulse();
    }
    r |= bus::Read32(m_SM_COMP_Q_REG);
    if (r > 0xFF) {
        dbgprintf("VerData_GetResult: SM_COMP_Q_REG return 0x%X\n", r);
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                    "VerData_GetResult: invalid SM_COMP_Q_REG");
    }
    return (unsigned char)(r & 0xFF);
}

uint32_t NANDHardwareAPI::GetBitErrStatus(unsigned char (*perSector)[4], unsigned short mainBytes,
                                          unsigned short spareBytes) {
    const uint32_t r = bus::Read32(m_SM_BITERR_REG);
    if (!HasBitErrRecordRAM() || r == 0 || m_ErrBitsPerSector == 0 || !perSector) return r;
    LM_PhapiEnsureInit();
    const unsigned act = theLM_Phapi.ActiveDUTMaskGet() & 0xFu;
    uint32_t sum = 0;
    for (int k = 0; k < 4; ++k)
        if (act & (1u << k)) sum += (r >> (8 * k)) & 0xFF;
    if (sum == 0) return r;
    dbgprintf("dwErrBRegValue = 0x%X\n", r);

    // Sector size of the automatic structures; a page below 512 main bytes
    // is one sector.
    const uint32_t pageBytes = uint32_t(mainBytes) + spareBytes;
    const uint32_t s = mainBytes / 512u;
    uint32_t size = 528;
    if (s == 0)
        size = pageBytes ? pageBytes : 1;
    else if (s < spareBytes)
        size = pageBytes / s;
    const uint32_t bpw = m_BusWidth == 16 ? 2 : 1;

    uint32_t assigned = 0;
    for (uint32_t i = 0; i < ERR_RECORDS_MAX && assigned < sum; ++i) {
        const uint32_t rec = bus::Read32(m_FPGA_ERRREC_p + 4 * i);
        dbgprintf("ErrBRecord = 0x%X\n", rec);
        const uint32_t o = (rec >> 16) * bpw;
        for (int k = 0; k < 4; ++k) {
            const uint32_t nib = (rec >> (4 * k)) & 0xF;
            if (!(act & (1u << k)) || nib == 0) continue;
            assigned += nib;
            uint32_t sector = 0;
            switch (m_SectorStructure) {
                case 0: sector = o / 528; break;
                case 1: sector = o < mainBytes ? o / 512 : (o - mainBytes) / 16; break;
                case 2: sector = o / size; break;
                case 3:
                    if (o < mainBytes)
                        sector = o / 512;
                    else
                        sector = size > 512 ? (o - mainBytes) / (size - 512) : 0;
                    break;
                default:
                    m_api_p->ErrorRaise(
                        host_error::kSetting, __LINE__, kFile,
                        "!Not supported option of 'sector structure for error bits' !\n");
            }
            // Records outside the page, or beyond the table's sectors, are not booked.
            if (o >= pageBytes || sector >= uint32_t(MAX_BITERR_SECTORS)) continue;
            const uint32_t sum8 = perSector[sector][k] + nib;
            perSector[sector][k] = (unsigned char)(sum8 > 255 ? 255 : sum8);
        }
    }
    return r;
}

// ---- Quickline and the mass-storage stream ----------------------------------------------------

void NANDHardwareAPI::QL_StartOp(AlgorithmTypes::DEV_OP_E op, uint32_t words, uint32_t byteAddr,
                                 bool compareVariant, bool setLength, bool secondPage) {
    if (bus::Read32(m_SM_CTRL_REG) & 1)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "QL_StartOp: SM is busy!");
    const bool wide = m_BusWidth == 16;
    if (setLength) {
        const uint32_t len = wide ? words * 2 : words;
        bus::Write32(m_MS_LEN_REG1, len);
        bus::Write32(m_MS_LEN_REG2, len);
    }
    bus::Write32(m_SM_START_ADDR_REG, (words & 0xFFFF) + (secondPage ? kSmSecondPage : 0));
    const uint32_t off = byteAddr % QL_PAGE_RAM_SIZE;
    bus::Write32(m_QL_PAGE_OFFSET_REG, wide ? off / 2 : off);
    switch (op) {
        case AlgorithmTypes::BLANKCHECK:
        case AlgorithmTypes::VERIFY:
            RegSet32(m_SM_CTRL_REG, compareVariant ? kSmStartCompare : kSmStartCompareAlt);
            break;
        case AlgorithmTypes::PROGRAM: RegSet32(m_SM_CTRL_REG, kSmStartProgram); break;
        default: break;
    }
}

void NANDHardwareAPI::QL_CopyBRAMBuffer(unsigned char* dest, uint32_t nBytes, uint32_t byteAddr,
                                        bool setLength) {
    if (nBytes % 4)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "assert failed: (nBytes%4)==0");
    if (byteAddr % 4)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "assert failed: (byte_addr%4)==0");
    if (setLength) {
        bus::Write32(m_MS_LEN_REG1, nBytes);
        bus::Write32(m_MS_LEN_REG2, nBytes);
    }
    uint32_t pos = byteAddr % QL_PAGE_RAM_SIZE;
    const uint32_t words = nBytes / 4;
    for (uint32_t i = 0; i < words; ++i) {
        PutBE32(dest + 4 * i, bus::Read32(m_QL_PAGE_RAM_WIN_p + pos));
        pos += 4;
        if (pos >= QL_PAGE_RAM_SIZE) pos = 0;
    }
}

void NANDHardwareAPI::QL_SetBRAM_Mux(int m) {
    uint32_t v = bus::Read32(m_MS_CTRL_REG) & ~0xC0000000u;
    if (m == 2)
        v |= 0x80000000u;
    else if (m != 0)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "assert failed: false");
    bus::Write32(m_MS_CTRL_REG, v);
}

void NANDHardwareAPI::QL_DataInputSel(int s) {
    if (s == 0)
        RegClr32(m_SM_CTRL_REG, kSmInputStream);
    else if (s == 1)
        RegSet32(m_SM_CTRL_REG, kSmInputStream);
    else
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, "assert failed: false");
}

void NANDHardwareAPI::QL_MassStorageSetAddrWrapMode(bool on) {
    if (on)
        RegSet32(m_MS_CTRL_REG, kMsWrap);
    else
        RegClr32(m_MS_CTRL_REG, kMsWrap);
}

int NANDHardwareAPI::QL_MassStorageGetCurrentBRAMBuffer() {
    return (bus::Read32(m_MS_CTRL_REG) & kMsBuffer) ? 1 : 0;
}

void NANDHardwareAPI::QL_Reset() {
    QL_MassStorageSetAddrWrapMode(false);
    SM_ResetSwitchMask();
    SD_MassStorageSetNumPages(16);
}

void NANDHardwareAPI::QL_MassStorageSetBRAMAddr(uint32_t addr) {
    if (bus::Read32(m_MS_CTRL_REG) & kMsBusy)
        m_api_p->ErrorRaise(host_error::kSetting, __LINE__, kFile, "SM_BUSY\n");
    bus::Write32(m_MS_BRAM_ADDR_REG, addr * 2);
    char text[32];
    for (int i = 0; i < 10; ++i) {
        if (bus::Read32(m_MS_CTRL_REG) & kMsBusy) {
            std::snprintf(text, sizeof text, "SM_BUSY: i=%03d\n", i);
            m_api_p->ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
        }
    }
    for (int i = 0; i < 10000; ++i) {
        if ((bus::Read32(m_MS_BRAM_ADDR_REG) & ~7u) != addr * 2) {
            std::snprintf(text, sizeof text, "i=%03d\n", i);
            m_api_p->ErrorRaise(host_error::kSetting, __LINE__, kFile, text);
        }
    }
}

void NANDHardwareAPI::SD_MassStorageSetNumPages(int n) {
    const uint32_t v = bus::Read32(m_MS_CTRL_REG) & ~kMsPagesMask;
    bus::Write32(m_MS_CTRL_REG, v | ((uint32_t(n - 1) << kMsPagesShift) & kMsPagesMask));
}

void NANDHardwareAPI::SD_MassStorageLoad(int nPages) {
    uint32_t v = bus::Read32(m_MS_CTRL_REG);
    if (v & kMsBusy) m_api_p->ErrorRaise(host_error::kSetting, __LINE__, kFile, nullptr);
    v = (v & ~kMsPagesMask) | ((uint32_t(nPages - 1) << kMsPagesShift) & kMsPagesMask);
    bus::Write32(m_MS_CTRL_REG, v | kMsStrobe);
}

void NANDHardwareAPI::SD_MassStorageLoad(bool buffer) {
    uint32_t v = bus::Read32(m_MS_CTRL_REG);
    v = buffer ? (v | kMsBuffer) : (v & ~kMsBuffer);
    bus::Write32(m_MS_CTRL_REG, v | kMsStrobe);
}

void NANDHardwareAPI::SD_MassStorageWaitDone() {
    uint32_t v = bus::Read32(m_MS_CTRL_REG);
    for (uint32_t i = 0; i < 750000 && (v & kMsBusy); ++i) v = bus::Read32(m_MS_CTRL_REG);
    if (v & kMsBusy) m_api_p->ErrorRaise(host_error::kSetting, __LINE__, kFile, nullptr);
    if (v & 0x800) m_api_p->ErrorRaise(host_error::kSetting, __LINE__, kFile, nullptr);
    if (v & 0x1000) m_api_p->ErrorRaise(host_error::kSetting, __LINE__, kFile, nullptr);
    if (v & 0x2000) m_api_p->ErrorRaise(host_error::kSetting, __LINE__, kFile, nullptr);
}

// ---- self tests -----------------------------------------------------------------------------------

void NANDHardwareAPI::FPGARegisterTest() {
    dbgprintf("FPGARegisterTest\n");
    const uint32_t regs[7] = {m_CompDataReg,     m_DutWritePort[0], m_DutWritePort[1],
                              m_DutWritePort[2], m_DutWritePort[3], m_DataSelectReg,
                              m_PinConfigReg};
    uint16_t saved[7];
    for (int i = 0; i < 7; ++i) saved[i] = bus::Read16(regs[i]);
    int code = 0;
    for (int round = 0; round < 1000; ++round) {
        for (int row = 0; row < 4; ++row) {
            for (int i = 0; i < 7; ++i) bus::Write16(regs[i], g_pattern[row + i]);
            for (int i = 0; i < 7; ++i) {
                uint16_t got = bus::Read16(regs[i]);
                uint16_t want = g_pattern[row + i];
                if (i == 6) {
                    got &= 0xFF;
                    want &= 0xFF;
                }
                if (got != want) code = i + 1;
            }
        }
        for (auto& p : g_pattern) p = uint16_t(p + 1);
    }
    for (int i = 0; i < 7; ++i) bus::Write16(regs[i], saved[i]);
    if (code) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGARegisterTest failed - code %d", code);
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, text);
    }
    FPGATest_BRAM();
}

void NANDHardwareAPI::FPGATest_BRAM() {
    dbgprintf("FPGATest_BRAM\n");
    const bool ql = IsQuickline();
    const uint32_t bufBytes = ql ? 18432 : 16384;
    uint32_t* buf = static_cast<uint32_t*>(m_api_p->MemAlloc(bufBytes));
    if (!buf)
        m_api_p->ErrorRaise(host_error::kSetting, __LINE__, kFile, "No enough memory allocated\n");
    const uint32_t bufWords = bufBytes / 4;
    for (uint32_t j = 0; j < bufWords; ++j) buf[j] = j < 4096 ? kBramPattern[j % 8] : 0;

    const bool page2 = !ql && m_FPGARevision >= 4;
    const uint32_t bram = m_FPGA_BRAM_p, bram3 = m_FPGA_BRAM3_p, addrRam = m_FPGA_ADDR_RAM_p;
    int code = 0;
    for (uint32_t i = 0; i < 1000 && !code; ++i) {
        if (ql) {
            for (uint32_t j = 0; j < 4608; ++j) bus::Write32(bram + 4 * j, j * i);
            for (uint32_t j = 0; j < 4608 && !code; ++j)
                if (bus::Read32(bram + 4 * j) != j * i) code = 2;
        } else {
            for (uint32_t j = 0; j < 2048; ++j) bus::Write32(bram + 4 * j, j * i);
            if (page2)
                for (uint32_t j = 0; j < 2048; ++j) bus::Write32(bram3 + 4 * j, j * (i + 1));
            for (uint32_t j = 0; j < 2048 && !code; ++j)
                if (bus::Read32(bram + 4 * j) != j * i) code = 1;
            if (page2)
                for (uint32_t j = 0; j < 2048 && !code; ++j)
                    if (bus::Read32(bram3 + 4 * j) != j * (i + 1)) code = 2;
        }
    }
    for (uint32_t round = 0; round < 100 && !code; ++round) {
        if (ql) {
            for (uint32_t j = 0; j < 4608; ++j) bus::Write32(bram + 4 * j, buf[j]);
            for (uint32_t j = 0; j < 4608 && !code; ++j)
                if (bus::Read32(bram + 4 * j) != buf[j]) code = 3;
        } else {
            for (uint32_t j = 0; j < 2048; ++j) bus::Write32(bram + 4 * j, buf[j]);
            for (uint32_t j = 0; j < ADDR_RAM_WORDS; ++j) bus::Write32(addrRam + 4 * j, buf[j]);
            if (page2)
                for (uint32_t j = 0; j < 2048; ++j) bus::Write32(bram3 + 4 * j, buf[2048 + j]);
            for (uint32_t j = 0; j < 2048 && !code; ++j)
                if (bus::Read32(bram + 4 * j) != buf[j]) code = 50;
            for (uint32_t j = 0; j < ADDR_RAM_WORDS && !code; ++j)
                if (bus::Read32(addrRam + 4 * j) != buf[j]) code = 51;
            if (page2)
                for (uint32_t j = 0; j < 2048 && !code; ++j)
                    if (bus::Read32(bram3 + 4 * j) != buf[2048 + j]) code = 52;
        }
        for (uint32_t j = 0; j < 4096; ++j) buf[j] += uint32_t(std::rand());
    }
    // Leave every area used cleared.
    if (ql) {
        for (uint32_t j = 0; j < 4608; ++j) bus::Write32(bram + 4 * j, 0);
    } else {
        for (uint32_t j = 0; j < 2048; ++j) bus::Write32(bram + 4 * j, 0);
        for (uint32_t j = 0; j < ADDR_RAM_WORDS; ++j) bus::Write32(addrRam + 4 * j, 0);
        if (page2)
            for (uint32_t j = 0; j < 2048; ++j) bus::Write32(bram3 + 4 * j, 0);
    }
    m_api_p->MemFree(buf);
    if (code) {
        char text[64];
        std::snprintf(text, sizeof text, "Reset to solve: BRAM failed - code %d", code);
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile, text);
    }
}
