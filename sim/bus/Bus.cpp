#include "sim/bus/Bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lm/BusAccess.h"
#include "sim/SimClock.h"

namespace sim {
namespace {

struct Mapping {
    uint32_t base;
    uint32_t size;
    BusTarget* target;
};

std::vector<Mapping>& Maps() {
    static std::vector<Mapping> maps;
    return maps;
}

uint32_t g_immr = 0xFF000000u;
uint32_t g_cycle_ns = 60;
uint64_t g_cycles = 0;
uint64_t g_irq_masks = 0;
uint32_t g_irq_state = 0;
Mapping* g_last = nullptr;

// Memory written directly (block RAM areas); few, so searched in order.
struct Direct {
    uint32_t base;
    uint32_t size;
    uint8_t* mem;
    BusTarget* owner;
};
constexpr int kMaxDirect = 8;
Direct g_direct[kMaxDirect];
int g_directCount = 0;

// The register ranges whose cycles go straight to their handlers: two
// slots, looked at in order (an empty slot has size 0 and takes nothing).
struct FastRange {
    uint32_t base = 0;
    uint32_t size = 0;
    void* ctx = nullptr;
    Bus::RangeRead read = nullptr;
    Bus::RangeWrite write = nullptr;
    BusTarget* owner = nullptr;
};
constexpr int kMaxRanges = 2;
FastRange g_range[kMaxRanges];

inline const FastRange* RangeOf(uint32_t addr) {
    if (addr - g_range[0].base < g_range[0].size) return &g_range[0];
    if (addr - g_range[1].base < g_range[1].size) return &g_range[1];
    return nullptr;
}

inline void Cycle() {
    ++g_cycles;
    Clock::AdvanceNs(g_cycle_ns);
}

// Stores a write that falls in a direct area; false when none holds it.
inline bool DirectWrite(uint32_t addr, uint32_t value, int width) {
    for (int i = 0; i < g_directCount; ++i) {
        const Direct& d = g_direct[i];
        const uint32_t off = addr - d.base;
        if (off >= d.size || d.size - off < uint32_t(width)) continue;
        uint8_t* p = d.mem + off;
        switch (width) {
            case 1: p[0] = uint8_t(value); break;
            case 2:
                p[0] = uint8_t(value >> 8);
                p[1] = uint8_t(value);
                break;
            default:
                p[0] = uint8_t(value >> 24);
                p[1] = uint8_t(value >> 16);
                p[2] = uint8_t(value >> 8);
                p[3] = uint8_t(value);
                break;
        }
        Cycle();
        return true;
    }
    return false;
}

// The 32-bit form, which fills the block RAM word by word.
inline bool DirectWrite32(uint32_t addr, uint32_t value) {
    const Direct* d = g_direct;
    const Direct* const end = d + g_directCount;
    for (; d != end; ++d) {
        const uint32_t off = addr - d->base;
        if (off > d->size - 4) continue;
        const uint32_t be = __builtin_bswap32(value);
        std::memcpy(d->mem + off, &be, 4);
        Cycle();
        return true;
    }
    return false;
}

std::string FaultText(uint32_t addr, int width, bool write) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "bus fault: %d-bit %s at 0x%08X", width * 8,
                  write ? "write" : "read", addr);
    return buf;
}

// Pages of 64 KiB answered by exactly one mapping are looked up directly;
// the others fall back to a search.
constexpr int kPageShift = 16;
constexpr int kNoMapping = -1;
constexpr int kShared = -2;
std::vector<int>& PageTable() {
    static std::vector<int> table(size_t(1) << (32 - kPageShift), kNoMapping);
    return table;
}

void RebuildPageTable() {
    auto& table = PageTable();
    std::fill(table.begin(), table.end(), kNoMapping);
    const auto& maps = Maps();
    for (size_t i = 0; i < maps.size(); ++i) {
        const uint64_t first = maps[i].base >> kPageShift;
        const uint64_t last = (uint64_t(maps[i].base) + maps[i].size - 1) >> kPageShift;
        for (uint64_t pg = first; pg <= last && pg < table.size(); ++pg)
            table[pg] = table[pg] == kNoMapping ? static_cast<int>(i) : kShared;
    }
}

Mapping& Find(uint32_t addr, int width, bool write) {
    if (g_last && addr - g_last->base < g_last->size) return *g_last;
    auto& maps = Maps();
    const int idx = PageTable()[addr >> kPageShift];
    if (idx >= 0) {
        Mapping& m = maps[static_cast<size_t>(idx)];
        if (addr - m.base < m.size) {
            g_last = &m;
            return m;
        }
    } else if (idx == kShared) {
        for (auto& m : maps) {
            if (addr - m.base < m.size) {
                g_last = &m;
                return m;
            }
        }
    }
    throw BusFault(addr, width, write);
}

}  // namespace

BusFault::BusFault(uint32_t a, int width, bool write)
    : std::runtime_error(FaultText(a, width, write)), addr(a) {}

void Bus::Map(uint32_t base, uint32_t size, BusTarget* target) {
    g_last = nullptr;
    Maps().push_back({base, size, target});
    RebuildPageTable();
}

void Bus::MapDirect(uint32_t base, uint32_t size, uint8_t* mem, BusTarget* owner) {
    if (g_directCount >= kMaxDirect || !mem || size < 4) return;  // the target still answers
    g_direct[g_directCount++] = {base, size, mem, owner};
}

void Bus::FastRangeSet(uint32_t base, uint32_t size, void* ctx, RangeRead read, RangeWrite write,
                       BusTarget* owner) {
    if (!read || !write || size == 0) return;
    for (FastRange& r : g_range) {
        if (r.size != 0) continue;
        r = {base, size, ctx, read, write, owner};
        return;
    }
    // No free slot: the target still answers through the map.
}

void Bus::UnmapDirect(BusTarget* owner) {
    int n = 0;
    for (int i = 0; i < g_directCount; ++i)
        if (g_direct[i].owner != owner) g_direct[n++] = g_direct[i];
    g_directCount = n;
}

void Bus::Unmap(BusTarget* target) {
    UnmapDirect(target);
    for (FastRange& r : g_range)
        if (r.owner == target) r = FastRange();
    g_last = nullptr;
    auto& maps = Maps();
    for (size_t i = 0; i < maps.size();) {
        if (maps[i].target == target)
            maps.erase(maps.begin() + static_cast<long>(i));
        else
            ++i;
    }
    RebuildPageTable();
}

void Bus::UnmapAll() {
    g_directCount = 0;
    for (FastRange& r : g_range) r = FastRange();
    g_last = nullptr;
    Maps().clear();
    RebuildPageTable();
}

void Bus::ImmrSet(uint32_t immr) { g_immr = immr; }
uint32_t Bus::Immr() { return g_immr; }
void Bus::CycleCostSet(uint32_t ns) { g_cycle_ns = ns; }
uint64_t Bus::Cycles() { return g_cycles; }
void Bus::CyclesReset() { g_cycles = 0; }
uint64_t Bus::InterruptMaskCount() { return g_irq_masks; }

namespace {

// Cycles that no fast port or range takes: the direct areas, then the map.
__attribute__((noinline)) uint32_t ReadMapped(uint32_t addr, int width) {
    Mapping& m = Find(addr, width, false);
    Cycle();
    return m.target->BusRead(addr - m.base, width);
}

__attribute__((noinline)) void WriteMapped(uint32_t addr, uint32_t value, int width) {
    if (width == 4 ? DirectWrite32(addr, value) : DirectWrite(addr, value, width)) return;
    Mapping& m = Find(addr, width, true);
    Cycle();
    m.target->BusWrite(addr - m.base, value, width);
}

inline uint32_t ReadAny(uint32_t addr, int width) {
    if (const FastRange* r = RangeOf(addr)) {
        Cycle();
        return r->read(r->ctx, addr - r->base, width);
    }
    return ReadMapped(addr, width);
}

inline void WriteAny(uint32_t addr, uint32_t value, int width) {
    if (const FastRange* r = RangeOf(addr)) {
        Cycle();
        r->write(r->ctx, addr - r->base, value, width);
        return;
    }
    WriteMapped(addr, value, width);
}

}  // namespace

uint32_t Bus::Read(uint32_t addr, int width) { return ReadAny(addr, width); }
void Bus::Write(uint32_t addr, uint32_t value, int width) { WriteAny(addr, value, width); }

}  // namespace sim

namespace bus {

uint8_t Read8(uint32_t addr) { return static_cast<uint8_t>(sim::ReadAny(addr, 1)); }
uint16_t Read16(uint32_t addr) { return static_cast<uint16_t>(sim::ReadAny(addr, 2)); }
uint32_t Read32(uint32_t addr) { return sim::ReadAny(addr, 4); }
void Write8(uint32_t addr, uint8_t value) { sim::WriteAny(addr, value, 1); }
void Write16(uint32_t addr, uint16_t value) { sim::WriteAny(addr, value, 2); }
void Write32(uint32_t addr, uint32_t value) { sim::WriteAny(addr, value, 4); }
uint32_t ImmrGet() { return sim::Bus::Immr(); }

uint32_t ExternalInterruptsMask() {
    ++sim::g_irq_masks;
    uint32_t old = sim::g_irq_state;
    sim::g_irq_state = 1;
    return old;
}

void ExternalInterruptsRestore(uint32_t state) { sim::g_irq_state = state; }

}  // namespace bus
