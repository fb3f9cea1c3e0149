/*
 * Stores registers byte by byte in bus order, so a value written at one width can be read at
 * another. Bus cycles and the direct accessors share Get and Put, but only bus writes are counted.
 */
#include "sim/bus/PlainRegs.h"

#include "sim/fpga/FpgaMap.h"

namespace sim {

PlainRegs::PlainRegs() : PlainRegs(fpga::kGeneralPage, fpga::kGeneralPageSize) {}

PlainRegs::PlainRegs(uint32_t base, uint32_t size)
    : base_(base), bytes_(size, 0), writes_(size, 0) {}

PlainRegs::~PlainRegs() { Uninstall(); }

void PlainRegs::Install() {
    if (installed_) return;
    Bus::Map(base_, uint32_t(bytes_.size()), this);
    installed_ = true;
}

void PlainRegs::Uninstall() {
    if (!installed_) return;
    Bus::Unmap(this);
    installed_ = false;
}

uint32_t PlainRegs::Get(uint32_t offset, int width) const {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
        const uint32_t o = offset + uint32_t(i);
        // A byte past the end reads as 0 without spoiling the others.
        v = (v << 8) | (o < bytes_.size() ? bytes_[o] : 0);
    }
    return v;
}

void PlainRegs::Put(uint32_t offset, uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        const uint32_t o = offset + uint32_t(i);
        if (o < bytes_.size()) bytes_[o] = uint8_t(value);
        // Shifts even when the byte was out of range, so the remaining bytes keep their places.
        value >>= 8;
    }
}

uint16_t PlainRegs::Get16(uint32_t addr) const { return uint16_t(Get(addr - base_, 2)); }
uint32_t PlainRegs::Get32(uint32_t addr) const { return Get(addr - base_, 4); }
void PlainRegs::Set16(uint32_t addr, uint16_t value) { Put(addr - base_, value, 2); }
void PlainRegs::Set32(uint32_t addr, uint32_t value) { Put(addr - base_, value, 4); }

void PlainRegs::VersionSet(uint16_t version, uint8_t revision) {
    // Revision 2 with version 0xF110 gives 0x0200F110.
    Set32(fpga::kReg12Version, (uint32_t(revision) << 24) | version);
}

uint32_t PlainRegs::WriteCount(uint32_t addr) const {
    const uint32_t o = addr - base_;
    return o < writes_.size() ? writes_[o] : 0;
}

uint32_t PlainRegs::BusRead(uint32_t offset, int width) { return Get(offset, width); }

void PlainRegs::BusWrite(uint32_t offset, uint32_t value, int width) {
    // Counted at the start offset alone: a 4-byte write at 8 does not count for 9 to 11.
    if (offset < writes_.size()) ++writes_[offset];
    Put(offset, value, width);
}

}  // namespace sim
