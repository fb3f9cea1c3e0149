// NANDHardwareAPI: the driver of the programmer FPGA's NAND controller.
//
// It finds the FPGA's registers through the host, recognises the FPGA kind,
// drives the NAND control lines (chip enable, command and address latch,
// write and read enable), writes to all sockets at once, compares device
// output against expected data in all sockets at once (optionally with a
// bit-error budget per socket), and runs the NAND state machine, the block
// RAM, the Quickline page RAM and the mass-storage stream of accelerated
// FPGAs. Every register member holds a 32-bit bus address; all accesses go
// through lm/BusAccess.h.
//
// Masks returned by the compares: bit k stands for DUT k + 1.
#pragma once
#include <cstdint>

#include "alg/include/AlgorithmTypes.h"
#include "alg/include/ProgAPI.h"

// A programmer pin code as the host and the device tables name it.
enum PIN_NAME_E : uint32_t {
    PIN_4 = 4,
    PIN_8_CE = 8,  // chip enable (known NAND adapter: the FPGA's CE lines)
    PIN_26 = 26,
    PIN_FPGA_FIRST = 160,  // 160..191: FPGA pins, control-register bit pin - 160
    PIN_NAND_CLE = 0xA4,
    PIN_NAND_ALE = 0xA5,
    PIN_NAND_WE = 0xA6,
    PIN_NAND_OE = 0xA7,
    PIN_FPGA_LAST = 191,
    PIN_EXT_1 = 225,  // external pin groups
    PIN_EXT_2 = 226,
    PIN_EXT_3 = 227,
    PIN_EXT_4 = 228,
};

enum PIN_LEVEL_E : uint32_t {
    PIN_LEVEL_LOW = 0,
    PIN_LEVEL_HIGH = 1,
};

// The control-register bit that drives an FPGA pin: 1 << (pin - 160) for
// pins 160 to 191, else 0.
uint32_t GetAdxRegValue(PIN_NAME_E pin);

// What the state machine needs to know of the device.
struct NAND_API_PARMS {
    uint32_t PageSize;         // words per page, main + spare
    uint32_t NumAddrBytes;     // address cycles
    uint32_t DataWidth;        // bits: 8 or 16
    uint32_t WaitStates;       // state-machine wait states
    uint8_t TwoByteReadCmd;    // nonzero: read is 0x00 ... 0x30
    uint32_t uSdelayBusyPoll;  // delay before the first busy poll, microseconds
};

class NANDHardwareAPI {
public:
    // Sizes and offsets of the FPGA's NAND block (D = register 4's 64 KiB page).
    static constexpr uint32_t QL_PAGE_RAM_SIZE = 0x4800;  // bytes
    static constexpr uint32_t BRAM_WORDS = 2048;
    static constexpr uint32_t ADDR_RAM_WORDS = 16;
    static constexpr uint32_t ERR_RECORDS_MAX = 255;
    // The per-sector table handed to GetBitErrStatus has this many rows.
    static constexpr int MAX_BITERR_SECTORS = 16;
    // Compare-control register (D + 0xB4): each socket compares its output
    // with its own write port instead of the compare-data register.
    static constexpr uint32_t COMP_CTRL_PER_SOCKET = 0x8;

    static NANDHardwareAPI* CreateObj();
    void DeleteObj();
    NANDHardwareAPI();
    virtual ~NANDHardwareAPI();

    int Initialize(FlashProgAPI* api, bool bNandAdapter);
    void InitPins(PIN_NAME_E ce, PIN_NAME_E we, PIN_NAME_E oe, PIN_NAME_E ale, PIN_NAME_E cle);
    void PinSet(PIN_NAME_E pin, PIN_LEVEL_E level);
    void SetCLE(bool on);
    void SetALE(bool on);
    // One address cycle with a different byte in each socket (entry k: DUT k + 1).
    void AddrWriteSet(unsigned short* values);
    void SetDataPins(unsigned short value, bool drive);
    void ExtPinSet(PIN_NAME_E pin, PIN_LEVEL_E level, unsigned char mask);
    void ExtPinEnable(bool on);

    void DataWriteBuff8(unsigned char* buf, uint32_t n);
    void DataWriteBuff16(unsigned short* buf, uint32_t n);
    unsigned short DataCompareBuff8(unsigned char* buf, uint32_t n);
    unsigned short DataCompareBuff16(unsigned short* buf, uint32_t n);
    // With a budget of allowed bits per DUT: failPos[k] (when given) =
    // index | (count << 24) of the element that took DUT k over budget;
    // counts[k] (when given) = the bits counted for DUT k. Returns the DUTs
    // over budget.
    unsigned short DataCompareBuff8(unsigned char* buf, uint32_t n, int allowedBits,
                                    uint32_t* failPos, int* counts);
    unsigned short DataCompareBuff16(unsigned short* buf, uint32_t n, int allowedBits,
                                     uint32_t* failPos, int* counts = nullptr);

    // Per-socket data: entry k goes to (or is expected from) DUT k + 1.
    // A write cycle in which each socket takes its own value.
    void SocketDataWrite(const unsigned short values[4]);
    // One read cycle compared per socket; returns the DUTs that differ.
    unsigned short SocketDataCompare(const unsigned short values[4]);

    void SetFPGADefaults();
    void RestoreHWDefaults();
    bool SpeedUpInstalled() const { return m_bAccelerated; }
    bool IsDUTSpecificCESupported() const { return m_bAccelerated && m_FPGARevision > 4; }
    bool IsQLSupported() const { return m_QLRevision > 1 || m_FPGAVersion == 0xF117; }
    bool IsQuickline() const { return m_FPGAVersion == 0xF112 || m_FPGAVersion == 0xF117; }
    bool HasBitErrRecordRAM() const { return m_FPGAVersion == 0xF116 || m_FPGAVersion == 0xF117; }
    void ExceptionThrow(unsigned int code, unsigned short line, const char* file, const char* msg);

    // State machine.
    void SM_InitNandParameters(NAND_API_PARMS* p);
    void SM_SetNandAddr(uint32_t* addr, bool secondPage);
    void SM_SetInterleavedVerify(bool on);
    void SM_SetSwitchMask(int mux, int input);
    void SM_ResetSwitchMask();
    void SM_Clear();
    void CopyData2BRAM(unsigned char* src, bool secondPage, uint32_t nBytes);
    void SM_DataWriteBuff8(uint32_t words, bool secondPage);
    int SM_DataCompareBuff8(uint32_t words, bool secondPage, bool compareVariant);
    unsigned char SM_ProgData_GetResult();
    unsigned char SM_VerData_GetResult();
    uint32_t GetBitErrStatus(unsigned char (*perSector)[4], unsigned short mainBytes,
                             unsigned short spareBytes);

    // Quickline and the mass-storage stream.
    void QL_StartOp(AlgorithmTypes::DEV_OP_E op, uint32_t words, uint32_t byteAddr,
                    bool compareVariant, bool setLength, bool secondPage);
    void QL_CopyBRAMBuffer(unsigned char* dest, uint32_t nBytes, uint32_t byteAddr, bool setLength);
    void QL_SetBRAM_Mux(int m);
    void QL_DataInputSel(int s);
    void QL_Reset();
    void QL_MassStorageSetAddrWrapMode(bool on);
    int QL_MassStorageGetCurrentBRAMBuffer();
    void QL_MassStorageSetBRAMAddr(uint32_t addr);
    void SD_MassStorageLoad(bool buffer);
    void SD_MassStorageLoad(int nPages);
    void SD_MassStorageSetNumPages(int n);
    void SD_MassStorageWaitDone();

    // Self tests (run from Initialize on accelerated FPGAs).
    void FPGARegisterTest();
    void FPGATest_BRAM();

    // Registers (bus addresses), host ids first.
    uint32_t m_SingleSktPort;          // single-socket data port
    uint32_t m_GangPort;               // all sockets: write data, read mismatch mask
    uint32_t m_CompDataReg;            // expected value of the gang compare
    uint32_t m_NandCtrlReg;            // id 4: CE per DUT, CLE/ALE strobes, 0x40 data drive
    uint32_t m_DutWritePort[4];        // ids 0-3
    uint32_t m_DutReadPort[4];         // ids 13-16
    uint32_t m_DataSelectReg;          // id 7
    uint32_t m_ModeReg;                // id 26
    uint32_t m_PinMuxReg;              // id 21
    uint32_t m_PinCtrlReg;             // id 8
    uint32_t m_PinConfigReg;           // id 9
    uint32_t m_ExtPinsReg;             // id 5
    uint32_t m_NandBase;               // D
    uint32_t m_SM_CTRL_REG;            // D + 0x80
    uint32_t m_SM_COUNT_REG;           // D + 0x84
    uint32_t m_SM_START_ADDR_REG;      // D + 0x88
    uint32_t m_SM_COMP_Q_REG;          // D + 0x8C
    uint32_t m_SM_SWITCH_MASK_REG[3];  // D + 0x90, 0x94, 0x98
    uint32_t m_SM_PIN_FLAGS_REG;       // D + 0xA0
    uint32_t m_SM_BITERR_REG;          // D + 0xA4
    uint32_t m_ExtPinLevelReg;         // D + 0xA8
    uint32_t m_SM_BUSYWAIT_REG;        // D + 0xAC
    uint32_t m_QL_PAGE_OFFSET_REG;     // D + 0xB0
    uint32_t m_CompCtrlReg;            // D + 0xB4
    uint32_t m_MS_BRAM_ADDR_REG;       // D + 0x250
    uint32_t m_FPGA_BRAM_p;            // block RAM (Quickline: the page RAM)
    uint32_t m_FPGA_ADDR_RAM_p;        // NAND address RAM
    uint32_t m_FPGA_BRAM3_p;           // second page RAM
    uint32_t m_FPGA_ERRREC_p;          // bit-error record RAM
    uint32_t m_MS_CTRL_REG;            // mass-storage control and status
    uint32_t m_MS_LEN_REG1;
    uint32_t m_MS_LEN_REG2;
    uint32_t m_MS_OTHER_REG[6];    // kept, not used
    uint32_t m_QL_PAGE_RAM_WIN_p;  // processor window onto the page RAM
    uint32_t m_FreeRunCounter;

    uint32_t m_QLHalfPage;
    uint32_t m_DataMask;
    uint32_t m_SwitchMask1;
    uint32_t m_SwitchMask2;
    uint32_t m_AleMask;
    uint32_t m_CleMask;
    uint32_t m_SMPage2Offset;
    FlashProgAPI* m_api_p;
    PIN_NAME_E m_pinCE;
    PIN_NAME_E m_pinWE;
    PIN_NAME_E m_pinOE;
    PIN_NAME_E m_pinALE;
    PIN_NAME_E m_pinCLE;
    uint16_t m_FPGAVersion;
    uint8_t m_FPGARevision;
    uint8_t m_QLRevision;
    uint8_t m_BusWidth;
    bool m_bNandAdapter;
    bool m_bAccelerated;
    uint8_t m_ErrBitsPerSector;
    uint8_t m_SectorStructure;

private:
    template <typename T>
    unsigned short BudgetCompare(const T* buf, uint32_t n, uint32_t widthMask, int allowedBits,
                                 uint32_t* failPos, int* counts);
    void RegSet32(uint32_t addr, uint32_t bits);
    void RegClr32(uint32_t addr, uint32_t bits);
    void RegSet16(uint32_t addr, uint16_t bits);
    void RegClr16(uint32_t addr, uint16_t bits);
    void SM_ResetPulse();
    [[noreturn]] void Fail(unsigned int code, unsigned short line, const char* msg);
};
