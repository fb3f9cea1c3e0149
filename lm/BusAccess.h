// The one access layer between the system's code and the programmer's
// hardware: FPGA registers and RAM areas, the mass-storage registers and the
// processor's memory controller. Addresses are 32-bit bus addresses, as on
// the board; the platform behind the layer answers them.
#pragma once
#include <cstdint>

namespace bus {

uint8_t Read8(uint32_t addr);
uint16_t Read16(uint32_t addr);
uint32_t Read32(uint32_t addr);
void Write8(uint32_t addr, uint8_t value);
void Write16(uint32_t addr, uint16_t value);
void Write32(uint32_t addr, uint32_t value);

// The processor's internal-memory-map special register (IMMR).
uint32_t ImmrGet();

// Masks the processor's external interrupts; returns the earlier state for
// ExternalInterruptsRestore.
uint32_t ExternalInterruptsMask();
void ExternalInterruptsRestore(uint32_t state);

}  // namespace bus
