/*
 * Keeps one 64 KiB register page as big-endian bytes and answers bus cycles from it. BoardSet
 * writes the chip-select registers into the same bytes that bus writes reach, so WaitStatesGet
 * decodes what the registers hold now, including values written over the bus since. Install maps
 * the page and sets IMMR, and the destructor unmaps it through Uninstall.
 */
#include "sim/bus/MemCtl.h"

namespace sim {

MemCtl::MemCtl(uint32_t immrBase) : base_(immrBase & 0xFFFF0000u), regs_(kPageSize, 0) {
    BoardSet(kBoard1, 3);
}

MemCtl::~MemCtl() { Uninstall(); }

void MemCtl::Install() {
    if (installed_) return;
    Bus::Map(base_, kPageSize, this);
    Bus::ImmrSet(base_ | kImmrPartBits);
    installed_ = true;
}

void MemCtl::Uninstall() {
    if (!installed_) return;
    Bus::Unmap(this);
    installed_ = false;
}

void MemCtl::BoardSet(Board board, int waitStates) {
    board_ = board;
    // The wait states are cut to four bits and placed in bits 4-7: 3 gives 0xFFFF0006 | 0x30 =
    // 0xFFFF0036.
    const uint32_t opt = kOptionBits | ((uint32_t(waitStates) & 0xF) << 4);
    switch (board) {
        case kBoard1:
            RegSet(kBR0, kBootCsBase);
            RegSet(kOR0, kOptionBits);
            RegSet(kBR3, kFpgaCsBase);
            RegSet(kOR3, opt);
            break;
        case kBoard2:
            RegSet(kBR0, kFpgaCsBase);
            RegSet(kOR0, opt);
            RegSet(kBR3, 0);
            RegSet(kOR3, 0);
            break;
        default:
            RegSet(kBR0, kBootCsBase);
            RegSet(kOR0, kOptionBits);
            RegSet(kBR3, 0);
            RegSet(kOR3, 0);
            break;
    }
}

int MemCtl::WaitStatesGet() const {
    if (board_ == kBoard1) return int((RegGet(kOR3) >> 4) & 0xF);
    if (board_ == kBoard2) return int((RegGet(kOR0) >> 4) & 0xF);
    return -1;
}

uint32_t MemCtl::RegGet(uint32_t offset) const {
    uint32_t v = 0;
    // Offsets wrap at the page end: a read at 0xFFFE takes bytes 0xFFFE, 0xFFFF, 0 and 1.
    for (uint32_t i = 0; i < 4; ++i) v = (v << 8) | regs_[(offset + i) % kPageSize];
    return v;
}

void MemCtl::RegSet(uint32_t offset, uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        regs_[(offset + uint32_t(i)) % kPageSize] = uint8_t(value);
        value >>= 8;
    }
}

uint32_t MemCtl::BusRead(uint32_t offset, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | regs_[(offset + uint32_t(i)) % kPageSize];
    return v;
}

void MemCtl::BusWrite(uint32_t offset, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        regs_[(offset + uint32_t(i)) % kPageSize] = uint8_t(value);
        value >>= 8;
    }
}

}  // namespace sim
