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
uint64_t g_cyclesAtReset = 0;
uint64_t g_irq_masks = 0;
uint32_t g_irq_state = 0;
Mapping* g_last = nullptr;

// The handlers installed per page and who installed them.
struct PageOwner {
    uint32_t page;
    BusTarget* owner;
};
std::vector<PageOwner>& PageOwners() {
    static std::vector<PageOwner> owners;
    return owners;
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

void Bus::PageSet(uint32_t page, const bus::PageHandlers* handlers, BusTarget* owner) {
    page &= 0xFFFFu;
    bus::detail::g_pages[page] = handlers ? *handlers : bus::PageHandlers{};
    auto& owners = PageOwners();
    auto it = std::find_if(owners.begin(), owners.end(),
                           [&](const PageOwner& o) { return o.page == page; });
    if (it != owners.end()) owners.erase(it);
    if (handlers) owners.push_back({page, owner});
}

namespace {
void PagesRemove(BusTarget* owner) {
    auto& owners = PageOwners();
    for (size_t i = 0; i < owners.size();) {
        if (owner == nullptr || owners[i].owner == owner) {
            bus::detail::g_pages[owners[i].page] = bus::PageHandlers{};
            owners.erase(owners.begin() + static_cast<long>(i));
        } else {
            ++i;
        }
    }
}
}  // namespace

void Bus::Unmap(BusTarget* target) {
    PagesRemove(target);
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
    PagesRemove(nullptr);
    g_last = nullptr;
    Maps().clear();
    RebuildPageTable();
}

void Bus::ImmrSet(uint32_t immr) { g_immr = immr; }
uint32_t Bus::Immr() { return g_immr; }
void Bus::CycleCostSet(uint32_t ns) { Clock::CycleNsSet(ns); }
uint64_t Bus::Cycles() { return bus::detail::g_cycles - g_cyclesAtReset; }
void Bus::CyclesReset() { g_cyclesAtReset = bus::detail::g_cycles; }
uint64_t Bus::InterruptMaskCount() { return g_irq_masks; }

uint32_t Bus::ReadMapped(uint32_t addr, int width) {
    Mapping& m = Find(addr, width, false);
    bus::CycleBook();
    return m.target->BusRead(addr - m.base, width);
}

void Bus::WriteMapped(uint32_t addr, uint32_t value, int width) {
    Mapping& m = Find(addr, width, true);
    bus::CycleBook();
    m.target->BusWrite(addr - m.base, value, width);
}

uint32_t Bus::Read(uint32_t addr, int width) {
    switch (width) {
        case 1: return bus::ReadAt<1>(addr);
        case 2: return bus::ReadAt<2>(addr);
        case 4: return bus::ReadAt<4>(addr);
        default: return ReadMapped(addr, width);
    }
}

void Bus::Write(uint32_t addr, uint32_t value, int width) {
    switch (width) {
        case 1: bus::WriteAt<1>(addr, value); return;
        case 2: bus::WriteAt<2>(addr, value); return;
        case 4: bus::WriteAt<4>(addr, value); return;
        default: WriteMapped(addr, value, width); return;
    }
}

}  // namespace sim

namespace bus {
namespace detail {

PageHandlers g_pages[1u << 16] = {};
uint64_t g_cycles = 0;

uint32_t ReadGeneral(uint32_t addr, int width) { return sim::Bus::ReadMapped(addr, width); }
void WriteGeneral(uint32_t addr, uint32_t value, int width) {
    sim::Bus::WriteMapped(addr, value, width);
}

}  // namespace detail

uint32_t ImmrGet() { return sim::Bus::Immr(); }

uint32_t ExternalInterruptsMask() {
    ++sim::g_irq_masks;
    uint32_t old = sim::g_irq_state;
    sim::g_irq_state = 1;
    return old;
}

void ExternalInterruptsRestore(uint32_t state) { sim::g_irq_state = state; }

}  // namespace bus
