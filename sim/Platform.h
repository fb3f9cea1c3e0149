// One job's stand-in platform: puts every module-life state back to its
// load-time values, starts the simulated clock, maps the memory controller
// (board type from the config) and the FPGA's general page, and owns the
// host. The host is attached to the bus, so its socket state drives the
// FPGA's active-DUT mask.
//
// Extending it: a model that answers further bus addresses (the FPGA model,
// the NAND devices behind it) is owned here as a member, configured from a
// field of PlatformConfig and mapped in the constructor after the memory
// controller; a model that replaces the plain registers switches
// PlatformConfig::plainRegs off. Everything mapped is unmapped again when
// the platform goes.
#pragma once
#include <cstdint>

#include "sim/bus/MemCtl.h"
#include "sim/bus/PlainRegs.h"
#include "sim/host/SimHost.h"

namespace sim {

struct PlatformConfig {
    MemCtl::Board board = MemCtl::kBoard1;
    int waitStates = 3;           // the FPGA chip select's wait states
    bool plainRegs = true;        // plain registers for the FPGA's general page
    uint16_t fpgaVersion = 8;     // register 12, bits 0-15
    uint8_t fpgaRevision = 0;     // register 12, bits 24-31
    uint8_t activeSockets = 0xF;  // bit s - 1 = socket s
    uint64_t clockStartUs = 0;    // where the simulated clock starts
};

class Platform {
public:
    explicit Platform(const PlatformConfig& config = PlatformConfig());
    ~Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    const PlatformConfig& Config() const { return config_; }
    SimHost& Host() { return host_; }
    MemCtl& MemoryController() { return memctl_; }
    // Null when the config maps no plain registers.
    PlainRegs* Regs() { return config_.plainRegs ? &regs_ : nullptr; }

private:
    PlatformConfig config_;
    MemCtl memctl_;
    PlainRegs regs_;
    SimHost host_;
};

}  // namespace sim
