// LM_Phapi: what the algorithm needs of the programmer's hardware and host,
// around one global object, theLM_Phapi. Every entry point first makes sure
// it is initialised (LM_Phapi::m_initialized).
#pragma once
#include <cstddef>
#include <cstdint>

#include "alg/include/AlgorithmTypes.h"
#include "alg/include/ProgAPI.h"

class BadBlockMgr;

// Host register ids handed to FlashProgAPI::RegAddrGet.
enum LM_REG_ID_E : uint32_t {
    REG_ID_DUT1_WRITE = 0,  // per-socket write ports, DUT 1..4 = ids 0..3
    REG_ID_NAND_CTRL = 4,
    REG_ID_MODE = 5,
    REG_ID_DUT_SELECT = 6,
    REG_ID_DATA_SELECT = 7,
    REG_ID_PIN_CTRL = 8,
    REG_ID_PIN_CONFIG = 9,
    REG_ID_VERSION = 12,
    REG_ID_DUT1_READ = 13,  // per-socket read ports, DUT 1..4 = ids 13..16
    REG_ID_OSC_FREQ = 21,
    REG_ID_NAND_MODE = 26,
};

class LM_Phapi {
public:
    // The aligned buffer: 14,336 bytes on the 32-bit board; the objects that
    // live there carry pointers, so it scales with the pointer size here.
    static constexpr unsigned PS_HEAP_SIZE = 14336u * (sizeof(void*) / 4);
    static constexpr int PS_MAX_ELEMENTS = 14;
    static constexpr int MAX_INIT_CALLBACKS = 10;

    struct SKT_FAIL_STATUS {
        AlgorithmTypes::DEV_OP_E op;
        unsigned long long value;
    };

    LM_Phapi();

    static void LMRegisterAPI(FlashProgAPI* api);
    static void RegisterAPI(BadBlockMgr* bbm);
    void Initialize();

    void SetFPGAAccessWS(int ws);
    void SetNandLegacyMode(bool on);
    uint16_t FPGAVerGet();
    void EnableHWByteSwap(bool on);
    void EnableAddressShift(bool on);
    void Set32BitAddressShift(int mode);
    unsigned short ActiveDUTMaskGet();
    unsigned short ActiveSocketMaskGet();
    bool ActiveReadDUTGet(unsigned short* dut);
    bool ActiveReadSocketGet(unsigned short* socket);
    void SetGangSktMode(unsigned short dutMask);
    void SetSingleSktMode(unsigned short dut);
    void SetGNGWSBit(bool on);
    void OSC_Control_A31(bool on, AlgorithmTypes::OSC_FREQ_E freq);
    void ScopePinSet(bool on);
    uint32_t SingleSktBaseAddrGet() const { return m_SingleSktBase; }
    uint32_t GangSktBaseAddrGet() const { return m_GangSktBase; }
    void SocketFailStatusSet(AlgorithmTypes::DEV_OP_E op, unsigned char dutMask,
                             unsigned long long value);
    void SocketFailStatusGet(int nDUT, AlgorithmTypes::DEV_OP_E& op, unsigned long long& value);
    void SocketFailStatusClear();
    static uint32_t ClockMS();

    // Services.
    static void ExceptionThrow(unsigned int code, unsigned short line, const char* file,
                               const char* msg);
    static void* AlignedBufGet(unsigned int size);
    static void AlignedBufFree(void* p);
    static void InitCallbackSet(void (*cb)());

    // Members, in declaration order.
    int32_t m_FPGAWaitStates;
    int32_t m_BoardType;
    uint32_t m_Reg6Addr;
    uint32_t m_Reg5Addr;
    uint32_t m_Reg8Addr;
    uint32_t m_Reg21Addr;
    uint32_t m_Reg26Addr;
    uint32_t m_Reg12Addr;
    uint32_t m_ScopeRegAddr;
    uint32_t m_SingleSktBase;
    uint32_t m_GangSktBase;
    uint32_t m_CompDataAddr;
    uint32_t m_CompMaskAddr;
    bool m_bDebugToEvtLog;
    SKT_FAIL_STATUS m_SktFailStatus[MAX_SOCKET_NUM];

    static bool m_initialized;
    static FlashProgAPI* m_flashapi_p;
    static BadBlockMgr* m_BBMgr_p;
};

extern LM_Phapi theLM_Phapi;

// Makes sure theLM_Phapi is initialised (the inline test every caller makes).
inline void LM_PhapiEnsureInit() {
    if (!LM_Phapi::m_initialized) theLM_Phapi.Initialize();
}

// The assertion and error path of the whole system: raises through the host.
[[noreturn]] void ExcErrorMsg(unsigned long code, unsigned short line, const char* file,
                              const char* msg);
// Posts a text to the event log, line by line, in pieces of at most 85 characters.
void Post2EvtLog(const char* text);
// Diagnostics: to the event log when "Debug Messages in Eventlog" is on,
// else to the debug output.
int fc_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Always to the debug output.
int dbgprintf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Nonzero: the host asks the running operation to stop.
int SysEvtChk();

unsigned short ActiveSocketMaskGet();
unsigned short ActiveDUTMaskGet();
void ScopePinSet(bool on);
uint32_t SingleSktBaseAddrGet();
uint32_t GangSktBaseAddrGet();

// Heap-block list, a diagnostic aid.
void AddMallocInfo(void* p, int line, const char* file);
void RemoveMallocInfo(void* p);
void DumpMallocInfo();

// "assert failed: <expr>" with code 32, through the host.
#define LM_ASSERT(expr, file)                                                                 \
    do {                                                                                      \
        if (!(expr))                                                                          \
            ExcErrorMsg(host_error::kInternalCheck, __LINE__, file, "assert failed: " #expr); \
    } while (0)
