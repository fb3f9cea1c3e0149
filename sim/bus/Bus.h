// The simulated processor bus: 8/16/32-bit reads and writes dispatched by
// bus address to the models mapped there (memory controller, FPGA registers
// and RAM areas, mass-storage registers). Every cycle costs simulated time.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include "lm/BusAccess.h"

namespace sim {

// Something that answers a range of bus addresses.
class BusTarget {
public:
    virtual ~BusTarget() = default;
    // offset is relative to the base the target was mapped at; width is 1, 2 or 4.
    virtual uint32_t BusRead(uint32_t offset, int width) = 0;
    virtual void BusWrite(uint32_t offset, uint32_t value, int width) = 0;
};

// An access to an address that nothing answers.
class BusFault : public std::runtime_error {
public:
    BusFault(uint32_t addr, int width, bool write);
    uint32_t addr;
};

class Bus {
public:
    static void Map(uint32_t base, uint32_t size, BusTarget* target);
    static void Unmap(BusTarget* target);
    static void UnmapAll();
    // The handlers of the 64 KiB page of bus addresses page << 16 (see
    // lm/BusAccess.h, copied): its cycles go to them instead of the map, and
    // cycles they do not answer they pass to ReadMapped / WriteMapped. What
    // the entry points to must outlive the install; null or Unmap(owner)
    // removes it.
    static void PageSet(uint32_t page, const bus::PageHandlers* handlers, BusTarget* owner);
    // The general path: the mapping that holds addr answers (BusFault when
    // none does); the cycle is booked.
    static uint32_t ReadMapped(uint32_t addr, int width);
    static void WriteMapped(uint32_t addr, uint32_t value, int width);
    // The processor's IMMR value.
    static void ImmrSet(uint32_t immr);
    static uint32_t Immr();
    // Simulated cost of one bus cycle.
    static void CycleCostSet(uint32_t ns);
    // Number of cycles since the last reset (for benchmarks and tests).
    static uint64_t Cycles();
    static void CyclesReset();
    // How often the external interrupts were masked.
    static uint64_t InterruptMaskCount();

    static uint32_t Read(uint32_t addr, int width);
    static void Write(uint32_t addr, uint32_t value, int width);
};

}  // namespace sim
