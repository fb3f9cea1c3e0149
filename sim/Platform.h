// One job's stand-in platform: puts every module-life state back to its
// load-time values, starts the simulated clock, maps the memory controller
// (board type from the config) and the FPGA's general page, and owns the
// host. The host is attached to the bus, so its socket state drives the
// FPGA's active-DUT mask.
//
// With the FPGA model the host's mass-storage stream feeds the image into the
// FPGA's page RAM: after a seek (and before the first use) the host loads
// the 8,192 image bytes from its position into the ring's current half and
// streams on from there.
//
// Extending it: a model that answers further bus addresses (the FPGA model,
// the NAND devices behind it) is owned here as a member, configured from a
// field of PlatformConfig and mapped in the constructor after the memory
// controller; a model that replaces the plain registers switches
// PlatformConfig::plainRegs off. Everything mapped is unmapped again when
// the platform goes.
#pragma once
#include <cstdint>
#include <memory>

#include "sim/bus/MemCtl.h"
#include "sim/bus/PlainRegs.h"
#include "sim/fpga/Fpga.h"
#include "sim/host/SimHost.h"
#include "sim/nand/NandDevice.h"

namespace sim {

struct PlatformConfig {
    MemCtl::Board board = MemCtl::kBoard1;
    int waitStates = 3;           // the FPGA chip select's wait states
    bool plainRegs = true;        // plain registers for the FPGA's general page
    uint16_t fpgaVersion = 8;     // register 12, bits 0-15
    uint8_t fpgaRevision = 0;     // register 12, bits 24-31
    uint8_t activeSockets = 0xF;  // bit s - 1 = socket s
    uint64_t clockStartUs = 0;    // where the simulated clock starts
    // The FPGA model (version and revision above) with a NAND device in
    // every socket, instead of the plain registers.
    bool fpgaModel = false;
    NandConfig nand;           // the devices' geometry, IDs and timing
    uint8_t emptySockets = 0;  // bit s - 1: socket s holds no device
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
    PlainRegs* Regs() { return config_.plainRegs && !config_.fpgaModel ? &regs_ : nullptr; }
    // Null unless the config asks for the FPGA model.
    Fpga* FpgaModel() { return fpga_.get(); }
    // The device of DUT 1-4 (index 0-3; socket = 4 - index); null without the model.
    NandDevice* Device(int dutIndex) { return nand_[dutIndex & 3].get(); }
    // The host puts its stream at a streamed request's window before it hands
    // the request out: the position becomes offset and the next use of the
    // stream loads the read-ahead half from there (no seek needed).
    void StreamPositionAt(uint64_t offset);
    // Pages the devices are programmed with that equal pages of the host's
    // image share the image's memory (a job then holds its data once). Call
    // once the image is set; the host's image must not change afterwards.
    void DevicesShareImage();

private:
    // The host, counting its supply calls so the devices ask for their
    // supply only when it may have changed.
    class SupplyCountingHost : public SimHost {
    public:
        bool VccSet(uint16_t level, bool apply) override {
            ++supplyCalls;
            return SimHost::VccSet(level, apply);
        }
        uint64_t supplyCalls = 0;
    };

    PlatformConfig config_;
    MemCtl memctl_;
    PlainRegs regs_;
    SupplyCountingHost host_;
    std::unique_ptr<Fpga> fpga_;
    std::unique_ptr<NandDevice> nand_[4];
    // The host's mass-storage stream into the FPGA: the image byte it reads next.
    void StreamSync();
    uint32_t StreamRead(uint8_t* dst, uint32_t n);
    uint64_t streamCursor_ = 0;
    size_t streamCallsSeen_ = 0;
    bool streamStarted_ = false;
};

}  // namespace sim
