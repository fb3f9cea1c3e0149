// Plain read/write registers over a range of bus addresses: what a value was
// written with is what it reads back, at any width (big-endian bytes, as on
// the board). Stands in for the FPGA's general page (sim/fpga/FpgaMap.h
// addresses) in jobs and tests that do not need the FPGA model itself.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/bus/Bus.h"

namespace sim {

class PlainRegs : public BusTarget {
public:
    // The general page of the FPGA by default.
    PlainRegs();
    PlainRegs(uint32_t base, uint32_t size);
    ~PlainRegs() override;

    void Install();
    void Uninstall();

    uint32_t Base() const { return base_; }
    // Direct access by bus address, without bus cycles.
    uint16_t Get16(uint32_t addr) const;
    uint32_t Get32(uint32_t addr) const;
    void Set16(uint32_t addr, uint16_t value);
    void Set32(uint32_t addr, uint32_t value);
    // The FPGA version register (id 12): version in bits 0-15, revision in 24-31.
    void VersionSet(uint16_t version, uint8_t revision = 0);
    // How many bus writes reached the given address.
    uint32_t WriteCount(uint32_t addr) const;

    uint32_t BusRead(uint32_t offset, int width) override;
    void BusWrite(uint32_t offset, uint32_t value, int width) override;

private:
    uint32_t Get(uint32_t offset, int width) const;
    void Put(uint32_t offset, uint32_t value, int width);

    uint32_t base_;
    bool installed_ = false;
    std::vector<uint8_t> bytes_;
    std::vector<uint32_t> writes_;
};

}  // namespace sim
