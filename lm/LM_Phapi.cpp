// LM_Phapi: the FPGA control registers, board type and wait states, socket
// modes, the per-socket failure record and the millisecond clock.
#include "lm/LM_Phapi.h"

#include "lm/BusAccess.h"
#include "lm/LM_Phapi_internal.h"
#include "lm/ModuleStatics.h"
#include "lm/OsApi.h"

using lm_phapi_detail::kFile;

// Drives the FPGA's control registers with read-modify-write bus cycles on addresses that a host
// object hands out. Registering a host runs the initialisation once: it caches the addresses,
// finds the board type from the memory controller and only then raises the initialised flag. The
// register methods test that flag first and do nothing, or return zero or false, while it is down.
// Several setters share one register, so they preserve the bits they don't own. The failure record
// and the millisecond clock live in plain memory and need no host. The free functions at the end
// forward to the one global object.
LM_Phapi theLM_Phapi;

bool LM_Phapi::m_initialized = false;
FlashProgAPI* LM_Phapi::m_flashapi_p = nullptr;
BadBlockMgr* LM_Phapi::m_BBMgr_p = nullptr;

namespace {

// The memory controller of the MPC8xx, relative to the internal memory map.
constexpr uint32_t kImmrBaseMask = 0xFFFF0000u;
constexpr uint32_t kBR0 = 0x100;
constexpr uint32_t kOR0 = 0x104;
constexpr uint32_t kBR3 = 0x118;
constexpr uint32_t kOR3 = 0x11C;
// The FPGA's chip select names this base.
constexpr uint32_t kFpgaBaseMask = 0xFFF00000u;
constexpr uint32_t kFpgaBase = 0xFA400000u;
constexpr uint32_t kORWaitStateMask = 0xF0u;
constexpr uint32_t kOR3PatchBit = 0x8000u;

// Register 5 (mode).
constexpr uint16_t kReg5GngWs = 0x80;
constexpr uint16_t kReg5SingleSkt = 0x200;
constexpr uint16_t kReg5OscOn = 0x1000;
// Register 6 (DUT select).
constexpr uint16_t kReg6ReadDutMask = 0x0300;
constexpr uint16_t kReg6ByteSwap = 0x800;
constexpr uint16_t kReg6DutMask = 0xF000;
// Register 8.
constexpr uint32_t kReg8OscOff = 0x80000000u;
// Register 21.
constexpr uint32_t kReg21OscCode = 0x00FF0000u;
// Register 26.
constexpr uint16_t kReg26AddrShift = 0x2;
constexpr uint16_t kReg26LegacyMode = 0x10;
constexpr uint16_t kReg26AddrShift32 = 0x400;
// The scope register sits at this offset of register 6's 64 KiB page.
constexpr uint32_t kScopeOffset = 0xC;
constexpr uint16_t kScopePin = 0x80;

// ClockMS: the previous microsecond reading and the milliseconds added by
// the wraps seen so far.
uint32_t g_clock_prev_us = 0;
uint32_t g_clock_offset_ms = 0;

// The read comes first so that the register's other bits survive: with 0x1200 in the register,
// clearing 0x200 writes back 0x1000. The casts narrow the result, since ~bits is computed as an
// int.
void Set16(uint32_t addr, uint16_t bits, bool on) {
    uint16_t v = bus::Read16(addr);
    bus::Write16(addr, on ? uint16_t(v | bits) : uint16_t(v & ~bits));
}

void Set32(uint32_t addr, uint32_t bits, bool on) {
    uint32_t v = bus::Read32(addr);
    bus::Write32(addr, on ? (v | bits) : (v & ~bits));
}

// Assigning a fresh object resets only its instance members; the class statics and the two clock
// variables have to be reset one by one, as would any new static of this module.
void ResetModuleState() {
    theLM_Phapi = LM_Phapi();
    LM_Phapi::m_initialized = false;
    LM_Phapi::m_flashapi_p = nullptr;
    LM_Phapi::m_BBMgr_p = nullptr;
    g_clock_prev_us = 0;
    g_clock_offset_ms = 0;
}

ModuleStaticReset g_reset(&ResetModuleState);

}  // namespace

// Board type 0 makes SetFPGAAccessWS refuse to work, and the 8 wait states hold only until
// Initialize reads the real count from the memory controller.
LM_Phapi::LM_Phapi()
    : m_FPGAWaitStates(8),
      m_BoardType(0),
      m_Reg6Addr(0),
      m_Reg5Addr(0),
      m_Reg8Addr(0),
      m_Reg21Addr(0),
      m_Reg26Addr(0),
      m_Reg12Addr(0),
      m_ScopeRegAddr(0),
      m_SingleSktBase(0),
      m_GangSktBase(0),
      m_CompDataAddr(0),
      m_CompMaskAddr(0),
      m_bDebugToEvtLog(false),
      m_SktFailStatus{} {}

// A null host is ignored and leaves the earlier one registered. Once initialised, a further call
// only replaces the pointer; the cached register addresses stay as they are.
void LM_Phapi::LMRegisterAPI(FlashProgAPI* api) {
    if (!api) return;
    m_flashapi_p = api;
    if (!m_initialized) theLM_Phapi.Initialize();
}

void LM_Phapi::RegisterAPI(BadBlockMgr* bbm) { m_BBMgr_p = bbm; }

// Every register operation starts here: the lazy initialisation, and no
// register access at all while no host has handed out the addresses.
static bool Ready() {
    LM_PhapiEnsureInit();
    return LM_Phapi::m_initialized;
}

void LM_Phapi::Initialize() {
    FlashProgAPI* api = m_flashapi_p;
    if (!api) {
        // The addresses come from the host: without one nothing can be set up.
        ExceptionThrow(host_error::kInternalCheck, __LINE__, kFile, "assert failed: m_flashapi_p");
        return;
    }
    m_Reg6Addr = api->RegAddrGet(REG_ID_DUT_SELECT);
    m_Reg5Addr = api->RegAddrGet(REG_ID_MODE);
    m_Reg26Addr = api->RegAddrGet(REG_ID_NAND_MODE);
    m_Reg12Addr = api->RegAddrGet(REG_ID_VERSION);
    // Derived from register 6's address, so that one must be fetched first.
    m_ScopeRegAddr = (m_Reg6Addr & 0xFFFF0000u) | kScopeOffset;
    m_SingleSktBase = api->SingleBaseAddrGet();
    m_GangSktBase = api->GangBaseAddrGet();
    m_CompDataAddr = api->CompDataAddrGet();
    m_CompMaskAddr = api->CompMaskAddrGet();
    m_Reg8Addr = api->RegAddrGet(REG_ID_PIN_CTRL);
    m_Reg21Addr = api->RegAddrGet(REG_ID_OSC_FREQ);

    const uint32_t immr = bus::ImmrGet() & kImmrBaseMask;
    const uint32_t br3 = bus::Read32(immr + kBR3);
    // Only the top 12 bits of the base register are compared, so its low control bits don't
    // matter. Chip select 3 is tried first; chip select 0 counts only if 3 doesn't match.
    if ((br3 & kFpgaBaseMask) == kFpgaBase) {
        m_BoardType = 1;
        // The wait states are bits 4-7 of the option register: a low byte of 0x84 gives 8. This
        // value is what SetFPGAAccessWS(-1) later restores.
        m_FPGAWaitStates = int32_t((bus::Read32(immr + kOR3) >> 4) & 0xF);
    } else if ((bus::Read32(immr + kBR0) & kFpgaBaseMask) == kFpgaBase) {
        m_BoardType = 2;
        m_FPGAWaitStates = int32_t((bus::Read32(immr + kOR0) >> 4) & 0xF);
    } else {
        m_BoardType = 0;
        ExceptionThrow(host_error::kBoardUnknown, __LINE__, kFile,
                       "unable to determine Controller Board type");
    }

    uint32_t debugToEvtLog = 0;
    // The flag changes only if the host knows the setting; otherwise it keeps its earlier value.
    if (api->SFValueGet("Debug Messages in Eventlog", &debugToEvtLog))
        m_bDebugToEvtLog = debugToEvtLog != 0;

    SocketFailStatusClear();
    // Must be set before the callbacks run: a callback that uses a register method would otherwise
    // find the module not ready.
    m_initialized = true;
    lm_phapi_detail::RunInitCallbacks();
}

void LM_Phapi::SetFPGAAccessWS(int ws) {
    if (!Ready()) return;
    if (m_BoardType != 1 && m_BoardType != 2) {
        ExceptionThrow(host_error::kBoardUnknown, __LINE__, kFile, "unknown Controller Board type");
        return;
    }
    // -1 stands for the count found at initialisation, so it is replaced before the range check,
    // which would reject it.
    if (ws == -1) ws = m_FPGAWaitStates;
    if (ws < 0 || ws > 15) {
        ExceptionThrow(host_error::kOutOfRange, __LINE__, kFile, nullptr);
        return;
    }
    const uint32_t immr = bus::ImmrGet() & kImmrBaseMask;
    const uint32_t orAddr = immr + (m_BoardType == 1 ? kOR3 : kOR0);
    uint32_t v = bus::Read32(orAddr);
    // Only bits 4-7 are replaced: for ws 5, a low byte of 0x84 becomes 0x54.
    v = (v & ~kORWaitStateMask) | (uint32_t(ws) << 4);
    bus::Write32(orAddr, v);
    if (m_BoardType == 1 && (bus::Read32(orAddr) & kOR3PatchBit)) {
        dbgprintf("LM_Phapi::SetFPGAAccessWS: patching mem controller setup\n");
        bus::Write32(orAddr, bus::Read32(orAddr) & ~kOR3PatchBit);
    }
}

void LM_Phapi::SetNandLegacyMode(bool on) {
    if (!Ready()) return;
    Set16(m_Reg26Addr, kReg26LegacyMode, on);
}

uint16_t LM_Phapi::FPGAVerGet() {
    if (!Ready()) return 0;
    return uint16_t(bus::Read32(m_Reg12Addr) & 0xFFFF);
}

void LM_Phapi::EnableHWByteSwap(bool on) {
    if (!Ready()) return;
    Set16(m_Reg6Addr, kReg6ByteSwap, on);
}

void LM_Phapi::EnableAddressShift(bool on) {
    if (!Ready()) return;
    // With the hardware byte swap off the bit has the opposite sense.
    const bool swap = (bus::Read16(m_Reg6Addr) & kReg6ByteSwap) != 0;
    // The bit is worked out from the swap setting at the time of the call. Change the byte swap
    // first and then call this, because EnableHWByteSwap doesn't adjust the bit afterwards.
    Set16(m_Reg26Addr, kReg26AddrShift, swap ? on : !on);
}

void LM_Phapi::Set32BitAddressShift(int mode) {
    if (!Ready()) return;
    // Both shift bits are cleared first, so at most one is set afterwards; a mode other than 0 or
    // 1 leaves both off.
    uint16_t v = uint16_t(bus::Read16(m_Reg26Addr) & ~(kReg26AddrShift32 | kReg26AddrShift));
    if (mode == 1)
        v |= kReg26AddrShift32;
    else if (mode == 0)
        v |= kReg26AddrShift;
    bus::Write16(m_Reg26Addr, v);
}

unsigned short LM_Phapi::ActiveDUTMaskGet() {
    if (!Ready()) return 0;
    return (unsigned short)(bus::Read16(m_Reg6Addr) >> 12);
}

unsigned short LM_Phapi::ActiveSocketMaskGet() {
    // The four bits are mirrored: DUT mask 0x3 (DUTs 1 and 2) becomes socket mask 0xC (sockets 4
    // and 3).
    const unsigned short dut = ActiveDUTMaskGet();
    // DUT 1 is socket 4, DUT 4 socket 1.
    return (unsigned short)(((dut & 1) << 3) | ((dut & 2) << 1) | ((dut & 4) >> 1) |
                            ((dut & 8) >> 3));
}

bool LM_Phapi::ActiveReadDUTGet(unsigned short* dut) {
    if (!Ready()) return false;
    // The two-bit field holds the DUT number less one: 0x0200 in the register reads as DUT 3. The
    // number is delivered in gang mode too; the return value tells whether single-socket mode is
    // on.
    const unsigned short d = (unsigned short)(((bus::Read16(m_Reg6Addr) >> 8) & 3) + 1);
    if (dut) *dut = d;
    return (bus::Read16(m_Reg5Addr) & kReg5SingleSkt) != 0;
}

bool LM_Phapi::ActiveReadSocketGet(unsigned short* socket) {
    unsigned short dut = 0;
    const bool single = ActiveReadDUTGet(&dut);
    // The DUT number stays 0 if the module isn't ready, and the caller's socket is then left
    // untouched. Otherwise DUT 1 gives socket 4 and DUT 4 socket 1.
    if (socket && dut) *socket = (unsigned short)(5 - dut);
    return single;
}

void LM_Phapi::SetGangSktMode(unsigned short dutMask) {
    if (!Ready()) return;
    if (dutMask > 15) {
        ExceptionThrow(host_error::kOutOfRange, __LINE__, kFile, nullptr);
        return;
    }
    Set16(m_Reg5Addr, kReg5SingleSkt, false);
    const uint16_t v = bus::Read16(m_Reg6Addr);
    // The read DUT in bits 8-9 is kept; only the mask in bits 12-15 changes.
    bus::Write16(m_Reg6Addr, uint16_t((v & ~kReg6DutMask) | (dutMask << 12)));
}

void LM_Phapi::SetSingleSktMode(unsigned short dut) {
    if (!Ready()) return;
    // 0 is accepted: it leaves the DUT mask empty and the read field at 0.
    if (dut > 4) {
        ExceptionThrow(host_error::kOutOfRange, __LINE__, kFile, nullptr);
        return;
    }
    Set16(m_Reg5Addr, kReg5SingleSkt, true);
    // Keeps bits 0-7, 10 and 11; the read DUT and only its mask bit for 1-4.
    uint16_t v = uint16_t(bus::Read16(m_Reg6Addr) & ~(kReg6ReadDutMask | kReg6DutMask));
    // For DUT 3 this sets 2 << 8 and 1 << 14, together 0x4200.
    if (dut >= 1) v = uint16_t(v | ((dut - 1) << 8) | (1u << (12 + dut - 1)));
    bus::Write16(m_Reg6Addr, v);
}

void LM_Phapi::SetGNGWSBit(bool on) {
    if (!Ready()) return;
    Set16(m_Reg5Addr, kReg5GngWs, on);
}

void LM_Phapi::OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq) {
    if (!Ready()) return;
    if (on) {
        // The off bit is cleared and the frequency code written before the mode register's enable
        // bit is set; switching off goes in the reverse order and leaves the code in place.
        Set32(m_Reg8Addr, kReg8OscOff, false);
        const uint32_t v = bus::Read32(m_Reg21Addr);
        bus::Write32(m_Reg21Addr, (v & ~kReg21OscCode) | ((uint32_t(freq) & 0xFF) << 16));
        Set16(m_Reg5Addr, kReg5OscOn, true);
    } else {
        Set16(m_Reg5Addr, kReg5OscOn, false);
        Set32(m_Reg8Addr, kReg8OscOff, true);
    }
}

void LM_Phapi::ScopePinSet(bool on) {
    if (!Ready()) return;
    Set16(m_ScopeRegAddr, kScopePin, on);
}

void LM_Phapi::SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, unsigned char dutMask,
                                   unsigned long long value) {
    // Masks from the state machine carry the timed-out DUTs in bits 4-7 as
    // well: they name the same four DUTs.
    const unsigned duts = (dutMask | (dutMask >> 4)) & 0xF;
    // A mask of 0x21 folds to 0x3 and so marks entries 0 and 1. A later failure overwrites an
    // entry's earlier one; entries not named keep theirs.
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (duts & (1u << i)) {
            m_SktFailStatus[i].op = op;
            m_SktFailStatus[i].value = value;
        }
    }
}

// The index is zero-based, unlike the DUT numbers 1-4 of the socket modes. If it is out of range,
// op and value are not written.
void LM_Phapi::SocketFailStatusGet(int nDUT, AlgorithmTypes::DEV_OP_E& op,
                                   unsigned long long& value) {
    if (nDUT < 0) {
        ExceptionThrow(host_error::kInternalCheck, __LINE__, kFile, "assert failed: nDUT>=0");
        return;
    }
    if (nDUT >= MAX_SOCKET_NUM) {
        ExceptionThrow(host_error::kInternalCheck, __LINE__, kFile,
                       "assert failed: nDUT<MAX_SOCKET_NUM");
        return;
    }
    op = m_SktFailStatus[nDUT].op;
    value = m_SktFailStatus[nDUT].value;
}

void LM_Phapi::SocketFailStatusClear() {
    for (auto& s : m_SktFailStatus) {
        s.op = AlgorithmTypes::NO_DEV_OP;
        s.value = 0;
    }
}

uint32_t LM_Phapi::ClockMS() {
    // A wrap shows only as a reading below the previous one, so the clock must be called at least
    // once per wrap, about every 71 minutes.
    const uint32_t now = system_clock_us();
    // One wrap of the 32-bit microsecond count adds 4294967 ms.
    if (now < g_clock_prev_us) g_clock_offset_ms += 4294967u;
    g_clock_prev_us = now;
    // With a previous reading of 4294967000 and a new one of 2000, the offset grows by 4294967 and
    // the result is 4294969.
    return now / 1000u + g_clock_offset_ms;
}

unsigned short ActiveSocketMaskGet() {
    LM_PhapiEnsureInit();
    return theLM_Phapi.ActiveSocketMaskGet();
}

unsigned short ActiveDUTMaskGet() {
    LM_PhapiEnsureInit();
    return theLM_Phapi.ActiveDUTMaskGet();
}

void ScopePinSet(bool on) {
    LM_PhapiEnsureInit();
    theLM_Phapi.ScopePinSet(on);
}

uint32_t SingleSktBaseAddrGet() {
    LM_PhapiEnsureInit();
    return theLM_Phapi.SingleSktBaseAddrGet();
}

uint32_t GangSktBaseAddrGet() {
    LM_PhapiEnsureInit();
    return theLM_Phapi.GangSktBaseAddrGet();
}
