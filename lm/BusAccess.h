// The one access layer between the system's code and the programmer's
// hardware: FPGA registers and RAM areas, the mass-storage registers and the
// processor's memory controller. Addresses are 32-bit bus addresses, as on
// the board; the platform behind the layer answers them.
//
// How the platform answers (its side of the layer): it may install, for a
// 64 KiB page of bus addresses (the upper 16 address bits), the handlers
// that answer the page's cycles. Cycles that only store or load bytes
// (registers without side effects, RAM) the platform marks as plain: the
// layer moves those big-endian bytes itself and books the cycle; it hands
// every other cycle of the page to the page's handlers, which book it
// themselves. Cycles of pages without handlers go to the platform's
// general path.
#pragma once
#include <cstdint>
#include <cstring>

namespace bus {

// Reads and writes of 8, 16 and 32 bits (Read8 .. Write32) follow below the
// platform's side.

// The processor's internal-memory-map special register (IMMR).
uint32_t ImmrGet();

// Masks the processor's external interrupts; returns the earlier state for
// ExternalInterruptsRestore.
uint32_t ExternalInterruptsMask();
void ExternalInterruptsRestore(uint32_t state);

// ---- the platform's side ---------------------------------------------------------------

// The handlers of one page. width is 1, 2 or 4.
struct PageHandlers {
    // 65536 entries, one per page offset: the plain cycles that start there,
    // kPlainRead * width for a read, kPlainWrite * width for a write. A
    // plain cycle lies wholly inside the page. Null: the page has no
    // handlers.
    const uint8_t* plain;
    // The page's bytes: mem[off] is the byte at page offset off.
    uint8_t* mem;
    uint32_t (*read)(void* ctx, uint32_t addr, int width);
    void (*write)(void* ctx, uint32_t addr, uint32_t value, int width);
    void* ctx;
};
constexpr uint8_t kPlainRead = 1;   // x 1, 2, 4: bits 0-2
constexpr uint8_t kPlainWrite = 8;  // x 1, 2, 4: bits 3-5

namespace detail {
// One entry per page, set by the platform.
extern PageHandlers g_pages[1u << 16];
// The bus cycles since the program started; the platform's clock counts
// their cost from it.
extern uint64_t g_cycles;
uint32_t ReadGeneral(uint32_t addr, int width);
void WriteGeneral(uint32_t addr, uint32_t value, int width);
}  // namespace detail

// Books one cycle (a page handler calls it for each cycle it answers).
inline void CycleBook() { ++detail::g_cycles; }

template <int W>
inline uint32_t ReadAt(uint32_t addr) {
    const PageHandlers& p = detail::g_pages[addr >> 16];
    if (p.plain == nullptr) return detail::ReadGeneral(addr, W);
    const uint32_t off = addr & 0xFFFFu;
    if (!(p.plain[off] & (kPlainRead * W))) return p.read(p.ctx, addr, W);
    CycleBook();
    const uint8_t* m = p.mem + off;
    if constexpr (W == 1) {
        return m[0];
    } else if constexpr (W == 2) {
        uint16_t v;
        std::memcpy(&v, m, 2);
        return __builtin_bswap16(v);
    } else {
        uint32_t v;
        std::memcpy(&v, m, 4);
        return __builtin_bswap32(v);
    }
}

template <int W>
inline void WriteAt(uint32_t addr, uint32_t value) {
    const PageHandlers& p = detail::g_pages[addr >> 16];
    if (p.plain == nullptr) return detail::WriteGeneral(addr, value, W);
    const uint32_t off = addr & 0xFFFFu;
    if (!(p.plain[off] & (kPlainWrite * W))) return p.write(p.ctx, addr, value, W);
    CycleBook();
    uint8_t* m = p.mem + off;
    if constexpr (W == 1) {
        m[0] = uint8_t(value);
    } else if constexpr (W == 2) {
        const uint16_t v = __builtin_bswap16(uint16_t(value));
        std::memcpy(m, &v, 2);
    } else {
        const uint32_t v = __builtin_bswap32(value);
        std::memcpy(m, &v, 4);
    }
}

// ---- reads and writes ------------------------------------------------------------------

inline uint8_t Read8(uint32_t addr) { return uint8_t(ReadAt<1>(addr)); }
inline uint16_t Read16(uint32_t addr) { return uint16_t(ReadAt<2>(addr)); }
inline uint32_t Read32(uint32_t addr) { return ReadAt<4>(addr); }
inline void Write8(uint32_t addr, uint8_t value) { WriteAt<1>(addr, value); }
inline void Write16(uint32_t addr, uint16_t value) { WriteAt<2>(addr, value); }
inline void Write32(uint32_t addr, uint32_t value) { WriteAt<4>(addr, value); }

}  // namespace bus
