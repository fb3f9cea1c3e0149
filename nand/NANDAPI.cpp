// NANDHardwareAPI: construction, FPGA recognition, pins, gang write and
// compare loops, defaults. The state machine, the block RAM, the Quickline
// stream and the self tests are in NANDAPI_sm.cpp.
#include "nand/NANDAPI.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "alg/include/BigEndian.h"
#include "lm/BusAccess.h"
#include "lm/LM_Phapi.h"

namespace {
const char kFile[] = "NANDAPI";

// Offsets in the FPGA's NAND block page D.
constexpr uint32_t kSmCtrl = 0x80;
constexpr uint32_t kSmCount = 0x84;
constexpr uint32_t kSmStart = 0x88;
constexpr uint32_t kSmCompQ = 0x8C;
constexpr uint32_t kSmSwitch0 = 0x90;
constexpr uint32_t kSmPinFlags = 0xA0;
constexpr uint32_t kSmBitErr = 0xA4;
constexpr uint32_t kExtPinLevel = 0xA8;
constexpr uint32_t kSmBusyWait = 0xAC;
constexpr uint32_t kQlPageOffset = 0xB0;
constexpr uint32_t kCompCtrl = 0xB4;
constexpr uint32_t kMsBramAddr = 0x250;
constexpr uint32_t kBram = 0x10000;
constexpr uint32_t kAddrRam = 0x12000;
constexpr uint32_t kBram3 = 0x14000;
constexpr uint32_t kErrRecords = 0x16000;
constexpr uint32_t kQlPageRam = 0x18000;
constexpr uint32_t kQlPageRam2 = 0x1A400;

// Fixed addresses.
constexpr uint32_t kMsCtrl = 0xFA800218u;
constexpr uint32_t kMsLen1 = 0xFA800228u;
constexpr uint32_t kMsLen2 = 0xFA800240u;
constexpr uint32_t kMsOther[6] = {0xFA800224u, 0xFA800230u, 0xFA800234u,
                                  0xFA80023Cu, 0xFA800248u, 0xFA80024Cu};
constexpr uint32_t kQlWindow = 0xFA824000u;
constexpr uint32_t kFreeRunCounter = 0xFA20099Cu;

constexpr uint16_t kNandAdapterModeBit = 0x100;  // register 26
constexpr uint32_t kDataDrive = 0x40;            // register 4 and register 8

int Popcount(uint32_t v) { return __builtin_popcount(v); }
}  // namespace

uint32_t GetAdxRegValue(PIN_NAME_E pin) {
    const uint32_t p = uint32_t(pin);
    return (p >= 160 && p <= 191) ? (1u << (p - 160)) : 0u;
}

// ---- construction ------------------------------------------------------------------

NANDHardwareAPI* NANDHardwareAPI::CreateObj() {
    void* p = LM_Phapi::AlignedBufGet(sizeof(NANDHardwareAPI));
    if (!p) return nullptr;
    return new (p) NANDHardwareAPI();
}

void NANDHardwareAPI::DeleteObj() {
    this->~NANDHardwareAPI();
    LM_Phapi::AlignedBufFree(this);
}

NANDHardwareAPI::NANDHardwareAPI()
    : m_SingleSktPort(0),
      m_GangPort(0),
      m_CompDataReg(0),
      m_NandCtrlReg(0),
      m_DutWritePort{0, 0, 0, 0},
      m_DutReadPort{0, 0, 0, 0},
      m_DataSelectReg(0),
      m_ModeReg(0),
      m_PinMuxReg(0),
      m_PinCtrlReg(0),
      m_PinConfigReg(0),
      m_ExtPinsReg(0),
      m_NandBase(0),
      m_SM_CTRL_REG(0),
      m_SM_COUNT_REG(0),
      m_SM_START_ADDR_REG(0),
      m_SM_COMP_Q_REG(0),
      m_SM_SWITCH_MASK_REG{0, 0, 0},
      m_SM_PIN_FLAGS_REG(0),
      m_SM_BITERR_REG(0),
      m_ExtPinLevelReg(0),
      m_SM_BUSYWAIT_REG(0),
      m_QL_PAGE_OFFSET_REG(0),
      m_CompCtrlReg(0),
      m_MS_BRAM_ADDR_REG(0),
      m_FPGA_BRAM_p(0),
      m_FPGA_ADDR_RAM_p(0),
      m_FPGA_BRAM3_p(0),
      m_FPGA_ERRREC_p(0),
      m_MS_CTRL_REG(0),
      m_MS_LEN_REG1(0),
      m_MS_LEN_REG2(0),
      m_MS_OTHER_REG{0, 0, 0, 0, 0, 0},
      m_QL_PAGE_RAM_WIN_p(0),
      m_FreeRunCounter(0),
      m_QLHalfPage(0),
      m_DataMask(0),
      m_SwitchMask1(0),
      m_SwitchMask2(0),
      m_AleMask(0),
      m_CleMask(0),
      m_SMPage2Offset(0),
      m_api_p(nullptr),
      m_pinCE(PIN_NAME_E(0)),
      m_pinWE(PIN_NAME_E(0)),
      m_pinOE(PIN_NAME_E(0)),
      m_pinALE(PIN_NAME_E(0)),
      m_pinCLE(PIN_NAME_E(0)),
      m_FPGAVersion(12),
      m_FPGARevision(0),
      m_QLRevision(0),
      m_BusWidth(8),
      m_bNandAdapter(false),
      m_bAccelerated(false),
      m_ErrBitsPerSector(0),
      m_SectorStructure(0) {}

NANDHardwareAPI::~NANDHardwareAPI() {
    // Nothing to restore on a driver that never found its registers; an
    // error while restoring cannot leave a destructor.
    if (!m_api_p || !m_NandCtrlReg) return;
    try {
        RestoreHWDefaults();
    } catch (...) {
        dbgprintf("NANDHardwareAPI: restoring the hardware defaults failed\n");
    }
}

void NANDHardwareAPI::ExceptionThrow(unsigned int code, unsigned short line, const char* file,
                                     const char* msg) {
    if (m_api_p) m_api_p->ErrorRaise(code, line, file, msg);
    ExcErrorMsg(code, line, file, msg);
}

void NANDHardwareAPI::Fail(unsigned int code, unsigned short line, const char* msg) {
    ExceptionThrow(code, line, kFile, msg);
    // ExceptionThrow does not come back while a host exists; without one the
    // caller must not go on with a failed check either.
    throw ProgAPIError(code, line, kFile, msg ? msg : "");
}

// ---- register helpers -------------------------------------------------------------------

void NANDHardwareAPI::RegSet32(uint32_t a, uint32_t bits) {
    bus::Write32(a, bus::Read32(a) | bits);
}
void NANDHardwareAPI::RegClr32(uint32_t a, uint32_t bits) {
    bus::Write32(a, bus::Read32(a) & ~bits);
}
void NANDHardwareAPI::RegSet16(uint32_t a, uint16_t bits) {
    bus::Write16(a, uint16_t(bus::Read16(a) | bits));
}
void NANDHardwareAPI::RegClr16(uint32_t a, uint16_t bits) {
    bus::Write16(a, uint16_t(bus::Read16(a) & ~bits));
}

// ---- Initialize ---------------------------------------------------------------------------

int NANDHardwareAPI::Initialize(FlashProgAPI* api, bool bNandAdapter) {
    if (!api) return 1;
    m_api_p = api;
    m_bNandAdapter = bNandAdapter;

    m_SingleSktPort = api->SingleBaseAddrGet();
    m_GangPort = api->GangBaseAddrGet();
    m_CompDataReg = api->CompDataAddrGet();
    m_NandCtrlReg = api->RegAddrGet(4);
    for (uint32_t k = 0; k < 4; ++k) m_DutWritePort[k] = api->RegAddrGet(k);
    for (uint32_t k = 0; k < 4; ++k) m_DutReadPort[k] = api->RegAddrGet(13 + k);
    m_DataSelectReg = api->RegAddrGet(7);
    m_ModeReg = api->RegAddrGet(26);
    m_PinMuxReg = api->RegAddrGet(21);
    m_PinCtrlReg = api->RegAddrGet(8);
    m_PinConfigReg = api->RegAddrGet(9);
    m_ExtPinsReg = api->RegAddrGet(5);

    const uint32_t D = m_NandCtrlReg & 0xFFFF0000u;
    m_NandBase = D;
    m_SM_CTRL_REG = D + kSmCtrl;
    m_SM_COUNT_REG = D + kSmCount;
    m_SM_START_ADDR_REG = D + kSmStart;
    m_SM_COMP_Q_REG = D + kSmCompQ;
    for (uint32_t i = 0; i < 3; ++i) m_SM_SWITCH_MASK_REG[i] = D + kSmSwitch0 + 4 * i;
    m_SM_PIN_FLAGS_REG = D + kSmPinFlags;
    m_SM_BITERR_REG = D + kSmBitErr;
    m_ExtPinLevelReg = D + kExtPinLevel;
    m_SM_BUSYWAIT_REG = D + kSmBusyWait;
    m_QL_PAGE_OFFSET_REG = D + kQlPageOffset;
    m_CompCtrlReg = D + kCompCtrl;
    m_MS_BRAM_ADDR_REG = D + kMsBramAddr;
    m_FPGA_BRAM_p = D + kBram;
    m_FPGA_ADDR_RAM_p = D + kAddrRam;
    m_FPGA_BRAM3_p = D + kBram3;
    m_FPGA_ERRREC_p = D + kErrRecords;
    m_MS_CTRL_REG = kMsCtrl;
    m_MS_LEN_REG1 = kMsLen1;
    m_MS_LEN_REG2 = kMsLen2;
    for (int i = 0; i < 6; ++i) m_MS_OTHER_REG[i] = kMsOther[i];
    m_QL_PAGE_RAM_WIN_p = kQlWindow;
    m_FreeRunCounter = kFreeRunCounter;

    const uint32_t ver = bus::Read32(api->RegAddrGet(12));
    m_FPGAVersion = uint16_t(ver & 0xFFFF);
    m_FPGARevision = uint8_t(ver >> 24);
    char text[128];
    std::snprintf(text, sizeof text, "FPGA version (0x%X; revision %d)\n", m_FPGAVersion,
                  m_FPGARevision);
    dbgprintf("%s", text);
    Post2EvtLog(text);

    const uint16_t v = m_FPGAVersion;
    if (v < 8) {
        std::snprintf(
            text, sizeof text,
            "I expect to see a standard FPGA version 8 or higher, but this is version 0x%X\n", v);
        Post2EvtLog(text);
        Fail(host_error::kSetting, __LINE__, "wrong FPGA version");
    } else if (v <= 0xFFF) {
        std::snprintf(text, sizeof text, "Using standard FPGA (0x%X)\n", v);
        Post2EvtLog(text);
    } else if (v == 0xF019) {
        std::snprintf(text, sizeof text, "Using Nandx16 TSOP FPGA (0x%X)\n", v);
        Post2EvtLog(text);
    } else if (v == 0xF110 || v == 0xF111 || v == 0xF116) {
        m_bAccelerated = true;
        std::snprintf(text, sizeof text, "Using Nand accelerated FPGA (0x%X; revision %d)\n", v,
                      m_FPGARevision);
        Post2EvtLog(text);
        if (m_FPGARevision < 3 && v != 0xF116) {
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", m_FPGARevision);
            dbgprintf("%s\n", text);
            m_bAccelerated = false;
            Fail(host_error::kInternalCheck, __LINE__, text);
        }
    } else if (v == 0xF112 || v == 0xF117) {
        m_QLRevision = m_FPGARevision;
        m_FPGARevision = 0;
        m_bAccelerated = true;
        std::snprintf(text, sizeof text, "Using Nand-QL FPGA (0x%X; revision %d)\n", v,
                      m_QLRevision);
        Post2EvtLog(text);
        if (m_QLRevision < 2 && v != 0xF117) {
            std::snprintf(text, sizeof text, "obsolete FPGA revision 0x%X", m_QLRevision);
            dbgprintf("%s\n", text);
            Fail(host_error::kInternalCheck, __LINE__, text);
        }
        m_FPGA_BRAM_p = D + kQlPageRam;
        m_FPGA_BRAM3_p = D + kQlPageRam2;
        if (m_FPGA_BRAM3_p - m_FPGA_BRAM_p != QL_PAGE_RAM_SIZE / 2)
            ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                        "assert failed: (DWORD)m_FPGA_BRAM3_p - (DWORD)m_FPGA_BRAM_p == "
                        "QL_PAGE_RAM_SIZE/2");
    }

    LM_PhapiEnsureInit();
    theLM_Phapi.SetFPGAAccessWS(-1);

    if (m_bAccelerated) FPGARegisterTest();

    uint32_t val = 0;
    if (!api->SFValueGet("Error bits allowed per sector", &val)) val = 0;
    m_ErrBitsPerSector = uint8_t(val);
    if (m_ErrBitsPerSector > 0 && !HasBitErrRecordRAM()) {
        m_ErrBitsPerSector = 0;
        Fail(host_error::kSetting, __LINE__,
             "!!!!!System or FPGA or 16bits can't support Error Bits for Sector, DISABLED "
             "IT!!!!!\n");
    }
    if (m_ErrBitsPerSector > 0)
        dbgprintf("ErrBitsAllowedPerSector = #%d \n", m_ErrBitsPerSector);
    else
        dbgprintf("Error Bits Checking for Sector Disabled\n");

    val = 0;
    if (!api->SFValueGet("sector structure for error bits", &val)) val = 0;
    m_SectorStructure = uint8_t(val);
    if (m_ErrBitsPerSector > 0) {
        switch (m_SectorStructure) {
            case 0:
                dbgprintf(
                    "Sector Structre for Error Bits: 528B (continuous from main area to spare "
                    "area)\n");
                break;
            case 1:
                dbgprintf(
                    "Sector Structre for Error Bits:  528B (512B of main area + 16 of spare "
                    "area)\n");
                break;
            case 2:
                dbgprintf(
                    "Sector Structre for Error Bits: AutoSize (continuous from main area to spare "
                    "area)\n");
                break;
            case 3:
                dbgprintf(
                    "Sector Structre for Error Bits:  AutoSize (512B of main area + num of spare "
                    "area)\n");
                break;
            default:
                Fail(host_error::kSetting, __LINE__,
                     "!Not supported option of 'sector structure for error bits' !\n");
        }
    }
    return 0;
}

// ---- pins -----------------------------------------------------------------------------------

void NANDHardwareAPI::InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale,
                               PIN_NAME_E cle) {
    m_pinCE = ce;
    m_pinWE = we;
    m_pinOE = oe;
    m_pinALE = ale;
    m_pinCLE = cle;
    m_SwitchMask1 = 0;
    m_SwitchMask2 = 0;
    bus::Write32(m_SM_PIN_FLAGS_REG, 0);
    m_api_p->PinGroupSet(16, we, oe, ale, cle);

    if (m_bNandAdapter) {
        LM_PhapiEnsureInit();
        theLM_Phapi.SetNandLegacyMode(true);
        RegSet32(m_PinCtrlReg, 0xF);
        RegSet32(m_PinCtrlReg, 0x30);
        RegClr32(m_PinCtrlReg, 0xC0);
        RegClr16(m_PinConfigReg, 3);
        m_CleMask = 0x10;
        m_AleMask = 0x20;
        RegSet16(m_ModeReg, kNandAdapterModeBit);
        m_SwitchMask1 = 0xF0;
        m_SwitchMask2 = 0;
        if (we != PIN_NAND_WE || oe != PIN_NAND_OE || ale != PIN_NAND_ALE || cle != PIN_NAND_CLE)
            Fail(host_error::kInternalCheck, __LINE__, nullptr);
    } else {
        const uint32_t o = oe, w = we, a = ale, c = cle;
        if (o == 5 || o == 9) {
            m_SwitchMask2 |= 1;
        } else if (o == 187) {
            bus::Write16(m_PinMuxReg, uint16_t((bus::Read16(m_PinMuxReg) & 0xF000) | 0x800));
            m_SwitchMask1 |= 0x08000000;
            RegSet32(m_SM_PIN_FLAGS_REG, 0x400000);
        } else {
            Fail(host_error::kNotSupported, __LINE__, "unsupported setting for OE pin");
        }
        if (w == 6 || w == 10) {
            m_SwitchMask2 |= 2;
        } else if (w == 186) {
            bus::Write16(m_PinMuxReg, uint16_t((bus::Read16(m_PinMuxReg) & 0xFC00) | 0x100));
            m_SwitchMask1 |= 0x04000000;
        } else {
            Fail(host_error::kNotSupported, __LINE__, "unsupported setting for WE pin");
        }
        if (m_bAccelerated) {
            if (a == 178) {
                m_AleMask = 0x40000;
            } else if (a == 188) {
                m_AleMask = 0x10000000;
                RegSet32(m_SM_PIN_FLAGS_REG, 0x2000000);
            } else if (a == 190) {
                m_AleMask = 0x40000000;
                RegSet32(m_SM_PIN_FLAGS_REG, 0x20000000);
            } else {
                Fail(host_error::kNotSupported, __LINE__, "unsupported setting for ALE pin");
            }
            m_SwitchMask1 |= m_AleMask;
            if (c == 177) {
                m_CleMask = 0x20000;
            } else if (c == 189) {
                m_CleMask = 0x20000000;
                RegSet32(m_SM_PIN_FLAGS_REG, 0xC000000);
            } else {
                Fail(host_error::kNotSupported, __LINE__, "unsupported setting for CLE pin");
            }
            m_SwitchMask1 |= m_CleMask;
        } else {
            m_AleMask = GetAdxRegValue(ale);
            if (!m_AleMask)
                Fail(host_error::kNotSupported, __LINE__, "unsupported setting for ALE pin");
            m_CleMask = GetAdxRegValue(cle);
            if (!m_CleMask)
                Fail(host_error::kNotSupported, __LINE__, "unsupported setting for CLE pin");
        }
        m_api_p->PinModeSet(ale, 1, 0);
        m_api_p->PinModeSet(cle, 1, 0);
        m_api_p->PinModeSet(ce, 1, 1);
        m_api_p->PinModeSet(we, 4, 1);
        m_api_p->PinModeSet(oe, 4, 1);
    }
    RegClr32(m_NandCtrlReg, m_CleMask | m_AleMask);
}

void NANDHardwareAPI::PinSet(PIN_NAME_E pin, PIN_LEVEL_E level) {
    if (m_bNandAdapter && pin == PIN_8_CE) {
        if (level == PIN_LEVEL_LOW) {
            LM_PhapiEnsureInit();
            RegClr32(m_NandCtrlReg, theLM_Phapi.ActiveDUTMaskGet() & 0xFu);
        } else if (level == PIN_LEVEL_HIGH) {
            RegSet32(m_NandCtrlReg, 0xF);
        } else {
            Fail(host_error::kSetting, __LINE__, nullptr);
        }
        return;
    }
    m_api_p->PinLevelSet(pin, level, 0, 0);
}

void NANDHardwareAPI::SetCLE(bool on) {
    if (on)
        RegSet32(m_NandCtrlReg, m_CleMask);
    else
        RegClr32(m_NandCtrlReg, m_CleMask);
}

void NANDHardwareAPI::SetALE(bool on) {
    if (on)
        RegSet32(m_NandCtrlReg, m_AleMask);
    else
        RegClr32(m_NandCtrlReg, m_AleMask);
}

void NANDHardwareAPI::AddrWriteSet(unsigned short* values) {
    for (int k = 0; k < 4; ++k) bus::Write16(m_DutWritePort[k], values[k]);
    const uint16_t saved = bus::Read16(m_DataSelectReg);
    bus::Write16(m_DataSelectReg, 0xFFFF);
    SetALE(true);
    bus::Write16(m_GangPort, 0);
    SetALE(false);
    bus::Write16(m_DataSelectReg, saved);
    for (int k = 0; k < 4; ++k) bus::Write16(m_DutWritePort[k], 0);
}

void NANDHardwareAPI::SetDataPins(unsigned short value, bool drive) {
    if (!m_bNandAdapter) return;
    RegSet32(m_NandCtrlReg, kDataDrive);
    RegSet32(m_PinCtrlReg, kDataDrive);
    if (drive)
        bus::Write16(m_GangPort, value);
    else
        (void)bus::Read16(m_GangPort);
    RegClr32(m_PinCtrlReg, kDataDrive);
}

void NANDHardwareAPI::ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char mask) {
    if (!IsDUTSpecificCESupported())
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                    "assert failed: IsDUTSpecificCESupported()==true");
    int shift;
    switch (uint32_t(pin)) {
        case 225: shift = 0; break;
        case 226: shift = 4; break;
        case 227: shift = 8; break;
        case 228: shift = 12; break;
        case 4:
        case 8: shift = 16; break;
        case 26: shift = 20; break;
        default: Fail(host_error::kOutOfRange, __LINE__, nullptr);
    }
    const uint32_t bits = uint32_t(mask) << shift;
    if (level == PIN_LEVEL_LOW)
        RegClr32(m_ExtPinLevelReg, bits);
    else if (level == PIN_LEVEL_HIGH)
        RegSet32(m_ExtPinLevelReg, bits);
    else
        Fail(host_error::kOutOfRange, __LINE__, nullptr);
}

void NANDHardwareAPI::ExtPinEnable(bool on) {
    if (!IsDUTSpecificCESupported())
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                    "assert failed: IsDUTSpecificCESupported()==true");
    if (!on) {
        RegClr16(m_ExtPinsReg, 0x4000);
        return;
    }
    const uint16_t groups = bus::Read16(m_ExtPinsReg);
    uint32_t levels = 0;
    if (groups & 0x4) levels |= 0xF0000;
    if (groups & 0x8) levels |= 0xF;
    if (groups & 0x10) levels |= 0xF0;
    if (groups & 0x20) levels |= 0xF00;
    if (groups & 0x40) levels |= 0xF000;
    if (groups & 0x8000) levels |= 0xF00000;
    bus::Write32(m_ExtPinLevelReg, levels);
    RegSet16(m_ExtPinsReg, 0x4000);
}

// ---- gang write and compare -------------------------------------------------------------------

void NANDHardwareAPI::DataWriteBuff8(unsigned char* buf, uint32_t n) {
    const uint32_t port = m_GangPort;
    if ((reinterpret_cast<uintptr_t>(buf) & 3) == 0 && (n & 3) == 0) {
        for (uint32_t i = 0; i < n; i += 4) {
            const uint32_t w = GetBE32(buf + i);  // buffer byte order, first byte high
            bus::Write16(port, uint16_t(w >> 24));
            bus::Write16(port, uint16_t((w >> 16) & 0xFF));
            bus::Write16(port, uint16_t((w >> 8) & 0xFF));
            bus::Write16(port, uint16_t(w & 0xFF));
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i) bus::Write16(port, buf[i]);
}

void NANDHardwareAPI::DataWriteBuff16(unsigned short* buf, uint32_t n) {
    const uint32_t port = m_GangPort;
    if ((reinterpret_cast<uintptr_t>(buf) & 3) == 0 && (n & 1) == 0) {
        for (uint32_t i = 0; i < n; i += 2) {  // two words per 32-bit step
            bus::Write16(port, buf[i]);
            bus::Write16(port, buf[i + 1]);
        }
        return;
    }
    for (uint32_t i = 0; i < n; ++i) bus::Write16(port, buf[i]);
}

unsigned short NANDHardwareAPI::DataCompareBuff8(unsigned char* buf, uint32_t n) {
    const uint32_t port = m_GangPort, cd = m_CompDataReg;
    uint16_t m = 0;
    if ((reinterpret_cast<uintptr_t>(buf) & 3) == 0 && (n & 3) == 0) {
        for (uint32_t i = 0; i < n; i += 4) {
            const uint32_t w = GetBE32(buf + i);
            for (int sh = 24; sh >= 0; sh -= 8) {
                bus::Write16(cd, uint16_t((w >> sh) & 0xFF));
                m = uint16_t(m | bus::Read16(port));
            }
        }
        return m;
    }
    for (uint32_t i = 0; i < n; ++i) {
        bus::Write16(cd, buf[i]);
        m = uint16_t(m | bus::Read16(port));
    }
    return m;
}

unsigned short NANDHardwareAPI::DataCompareBuff16(unsigned short* buf, uint32_t n) {
    const uint32_t port = m_GangPort, cd = m_CompDataReg;
    uint16_t m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        bus::Write16(cd, buf[i]);
        m = uint16_t(m | bus::Read16(port));
    }
    return m;
}

// The compare with a bit-error budget, for bytes or words: each differing
// element's bits (under the bus width's mask) are counted per DUT from its
// read port until the DUT is over its budget.
template <typename T>
unsigned short NANDHardwareAPI::BudgetCompare(const T* buf, uint32_t n, uint32_t widthMask,
                                              int allowedBits, uint32_t* failPos, int* counts) {
    int c[4] = {0, 0, 0, 0};
    if (failPos)
        for (int k = 0; k < 4; ++k) failPos[k] = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t exp = buf[i];
        bus::Write16(m_CompDataReg, exp);
        const uint16_t m = bus::Read16(m_GangPort);
        if (!(m & 0xF)) continue;
        for (int k = 0; k < 4; ++k) {
            if (!(m & (1 << k)) || c[k] > allowedBits) continue;
            c[k] += Popcount(uint32_t(bus::Read16(m_DutReadPort[k]) ^ exp) & widthMask);
            if (c[k] > allowedBits && failPos) failPos[k] = i | (uint32_t(c[k]) << 24);
        }
    }
    uint16_t over = 0;
    for (int k = 0; k < 4; ++k) {
        if (counts) counts[k] = c[k];
        if (c[k] > allowedBits) over = uint16_t(over | (1 << k));
    }
    return over;
}

unsigned short NANDHardwareAPI::DataCompareBuff8(unsigned char* buf, uint32_t n, int allowedBits,
                                                 uint32_t* failPos, int* counts) {
    return BudgetCompare(buf, n, 0xFF, allowedBits, failPos, counts);
}

unsigned short NANDHardwareAPI::DataCompareBuff16(unsigned short* buf, uint32_t n, int allowedBits,
                                                  uint32_t* failPos, int* counts) {
    return BudgetCompare(buf, n, 0xFFFF, allowedBits, failPos, counts);
}

void NANDHardwareAPI::SocketDataWrite(const unsigned short values[4]) {
    for (int k = 0; k < 4; ++k) bus::Write16(m_DutWritePort[k], values[k]);
    const uint16_t saved = bus::Read16(m_DataSelectReg);
    bus::Write16(m_DataSelectReg, 0xFFFF);
    bus::Write16(m_GangPort, 0);
    bus::Write16(m_DataSelectReg, saved);
    for (int k = 0; k < 4; ++k) bus::Write16(m_DutWritePort[k], 0);
}

unsigned short NANDHardwareAPI::SocketDataCompare(const unsigned short values[4]) {
    for (int k = 0; k < 4; ++k) bus::Write16(m_DutWritePort[k], values[k]);
    const uint32_t saved = bus::Read32(m_CompCtrlReg);
    bus::Write32(m_CompCtrlReg, saved | COMP_CTRL_PER_SOCKET);
    const uint16_t m = bus::Read16(m_GangPort);
    bus::Write32(m_CompCtrlReg, saved);
    for (int k = 0; k < 4; ++k) bus::Write16(m_DutWritePort[k], 0);
    return m;
}

// ---- defaults ---------------------------------------------------------------------------------

void NANDHardwareAPI::SetFPGADefaults() {
    bus::Write32(m_SM_COUNT_REG, 0);
    bus::Write32(m_SM_START_ADDR_REG, 0);
    for (uint32_t r : m_SM_SWITCH_MASK_REG) bus::Write32(r, 0);
    bus::Write32(m_SM_PIN_FLAGS_REG, 0);
    SM_Clear();
    if (IsDUTSpecificCESupported()) ExtPinEnable(false);
    bool ok = bus::Read32(m_SM_COUNT_REG) == 0 && bus::Read32(m_SM_START_ADDR_REG) == 0 &&
              bus::Read32(m_SM_PIN_FLAGS_REG) == 0;
    for (uint32_t r : m_SM_SWITCH_MASK_REG) ok = ok && bus::Read32(r) == 0;
    if (!ok)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kFile,
                    "SetFPGADefaults: Register reset fail");
}

void NANDHardwareAPI::RestoreHWDefaults() {
    LM_PhapiEnsureInit();
    theLM_Phapi.SetNandLegacyMode(false);
    theLM_Phapi.SetFPGAAccessWS(-1);
    m_api_p->BusTimingSet(0);
    RegClr16(m_ModeReg, kNandAdapterModeBit);
    if (m_bAccelerated) {
        SM_ResetSwitchMask();
        SM_Clear();
    }
}
