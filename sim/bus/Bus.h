// The simulated processor bus: 8/16/32-bit reads and writes dispatched by
// bus address to the models mapped there (memory controller, FPGA registers
// and RAM areas, mass-storage registers). Every cycle costs simulated time.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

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
    // Plain memory inside a target's range: writes that fall wholly inside
    // it are stored there directly (big-endian, as the target would store
    // them), at the same cost per cycle, without calling the target. Reads
    // still go to the target. Unmap(owner) removes it too.
    static void MapDirect(uint32_t base, uint32_t size, uint8_t* mem, BusTarget* owner);
    static void UnmapDirect(BusTarget* owner);
    // A register range inside a target's range whose cycles of every width go
    // straight to its handlers (same cost per cycle, no map walk; offsets
    // from base). It must not overlap a direct area; at most two are set.
    // Unmap(owner) removes it.
    using RangeRead = uint32_t (*)(void* ctx, uint32_t offset, int width);
    using RangeWrite = void (*)(void* ctx, uint32_t offset, uint32_t value, int width);
    static void FastRangeSet(uint32_t base, uint32_t size, void* ctx, RangeRead read,
                             RangeWrite write, BusTarget* owner);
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
