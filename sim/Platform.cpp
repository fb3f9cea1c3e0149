#include "sim/Platform.h"

#include "lm/ModuleStatics.h"
#include "sim/SimClock.h"
#include "sim/bus/Bus.h"
#include "sim/ose/DebugOut.h"

namespace sim {

Platform::Platform(const PlatformConfig& config) : config_(config) {
    // A fresh load of the module.
    ModuleStaticsReset();
    Clock::Reset(config_.clockStartUs);
    Bus::UnmapAll();
    Bus::CyclesReset();
    ose::DebugOutputClear();

    memctl_.BoardSet(config_.board, config_.waitStates);
    memctl_.Install();
    if (config_.plainRegs) {
        regs_.VersionSet(config_.fpgaVersion, config_.fpgaRevision);
        regs_.Install();
    }
    host_.ActiveSocketsSet(config_.activeSockets);
    // Once something answers register 6 (a model mapped above it attaches
    // the host the same way).
    if (config_.plainRegs) host_.BusAttach(true);
}

Platform::~Platform() {
    host_.BusAttach(false);
    regs_.Uninstall();
    memctl_.Uninstall();
}

}  // namespace sim
