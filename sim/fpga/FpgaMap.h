// Bus addresses of the simulated programmer FPGA.
//
// The FPGA sits on the chip select whose base register names 0xFA400000.
// Registers reached through FlashProgAPI::RegAddrGet live in the general
// page G; register 4 opens the NAND block page D (its address & 0xFFFF0000),
// which holds the state machine and the RAM areas up to D + 0x1C800. The
// mass-storage registers, the processor window onto the Quickline page RAM
// and the free-running counter sit at fixed addresses.
#pragma once
#include <cstdint>

namespace sim {
namespace fpga {

constexpr uint32_t kChipSelectBase = 0xFA400000u;  // BR0/BR3 name this base
constexpr uint32_t kGeneralPage = 0xFA400000u;     // G
constexpr uint32_t kGeneralPageSize = 0x1000u;
constexpr uint32_t kNandPage = 0xFA420000u;  // D
constexpr uint32_t kNandPageSize = 0x20000u;

// General page, 16-bit unless said.
constexpr uint32_t kWritePort0 = kGeneralPage + 0x00;  // ids 0..3: DUT 1..4, 2 bytes apart
constexpr uint32_t kScopeReg = kGeneralPage + 0x0C;    // (reg 6 & 0xFFFF0000) | 0xC
constexpr uint32_t kReg5Mode = kGeneralPage + 0x10;
constexpr uint32_t kReg6DutSelect = kGeneralPage + 0x14;
constexpr uint32_t kReg7DataSelect = kGeneralPage + 0x18;
constexpr uint32_t kReg8PinCtrl = kGeneralPage + 0x20;  // 32-bit
constexpr uint32_t kReg9PinConfig = kGeneralPage + 0x24;
constexpr uint32_t kReg12Version = kGeneralPage + 0x28;  // 32-bit
constexpr uint32_t kReadPort0 = kGeneralPage + 0x30;     // ids 13..16: DUT 1..4, 2 bytes apart
constexpr uint32_t kReg21OscFreq = kGeneralPage + 0x40;  // 32-bit (16-bit pin multiplexer view)
constexpr uint32_t kReg26NandMode = kGeneralPage + 0x44;
constexpr uint32_t kGangPort = kGeneralPage + 0x50;
constexpr uint32_t kSinglePort = kGeneralPage + 0x52;
constexpr uint32_t kCompData = kGeneralPage + 0x54;
constexpr uint32_t kCompMask = kGeneralPage + 0x56;
constexpr uint32_t kAltBase = kGeneralPage + 0x60;
// Ids without a role here: plain registers from G + 0x100 + 4 * id.
constexpr uint32_t kOtherRegs = kGeneralPage + 0x100;

constexpr uint32_t kReg4NandCtrl = kNandPage + 0x00;  // 32-bit

// Page D: the state machine's registers (32-bit) and RAM areas.
constexpr uint32_t kSmCtrl = kNandPage + 0x80;         // control and status
constexpr uint32_t kSmCount = kNandPage + 0x84;        // configuration
constexpr uint32_t kSmStartAddr = kNandPage + 0x88;    // words, second page
constexpr uint32_t kSmCompQ = kNandPage + 0x8C;        // DUTs whose compare failed
constexpr uint32_t kSmSwitchMask0 = kNandPage + 0x90;  // 0x90, 0x94, 0x98
constexpr uint32_t kSmPinFlags = kNandPage + 0xA0;
constexpr uint32_t kSmBitErr = kNandPage + 0xA4;  // bit-error result
constexpr uint32_t kExtPinLevels = kNandPage + 0xA8;
constexpr uint32_t kSmBusyWait = kNandPage + 0xAC;
constexpr uint32_t kQLPageOffset = kNandPage + 0xB0;
constexpr uint32_t kCompCtrl = kNandPage + 0xB4;     // 0x8: compare with each socket's own port
constexpr uint32_t kMsBramAddr = kNandPage + 0x250;  // mass-storage block-RAM address x 2
constexpr uint32_t kBlockRam =
    kNandPage + 0x10000;  // 2048 words; bank 1 at +0x1000 below revision 4
constexpr uint32_t kAddrRam = kNandPage + 0x12000;        // 16 words
constexpr uint32_t kSecondPageRam = kNandPage + 0x14000;  // 2048 words, revision 4 and up
constexpr uint32_t kErrRecordRam = kNandPage + 0x16000;   // 255 records, 0xF116 and 0xF117
constexpr uint32_t kQLPageRam = kNandPage + 0x18000;      // 0x4800 bytes, Quickline FPGAs

// Fixed addresses.
constexpr uint32_t kMassStorageCtrl = 0xFA800218u;
constexpr uint32_t kMassStorageBase = 0xFA800200u;
constexpr uint32_t kMassStorageSize = 0x100u;
constexpr uint32_t kQLPageRamWindow = 0xFA824000u;
constexpr uint32_t kQLPageRamBytes = 0x4800u;
constexpr uint32_t kFreeRunCounter = 0xFA20099Cu;

// The address FlashProgAPI::RegAddrGet hands out for a register id.
constexpr uint32_t RegAddr(uint32_t id) {
    return id <= 3                  ? kWritePort0 + 2 * id
           : id == 4                ? kReg4NandCtrl
           : id == 5                ? kReg5Mode
           : id == 6                ? kReg6DutSelect
           : id == 7                ? kReg7DataSelect
           : id == 8                ? kReg8PinCtrl
           : id == 9                ? kReg9PinConfig
           : id == 12               ? kReg12Version
           : (id >= 13 && id <= 16) ? kReadPort0 + 2 * (id - 13)
           : id == 21               ? kReg21OscFreq
           : id == 26               ? kReg26NandMode
                                    : kOtherRegs + 4 * id;
}

}  // namespace fpga
}  // namespace sim
