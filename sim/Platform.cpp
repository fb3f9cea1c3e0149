#include "sim/Platform.h"

#include <algorithm>
#include <cstring>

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
    if (config_.fpgaModel) {
        FpgaConfig fc;
        fc.version = config_.fpgaVersion;
        fc.revision = config_.fpgaRevision;
        // The system's own spin between two polls advances the clock
        // (cpu_spin): a poll costs its bus cycle alone.
        fc.pollWaitNs = 0;
        fpga_.reset(new Fpga(fc));
        for (int k = 0; k < 4; ++k) {
            nand_[k].reset(new NandDevice(config_.nand));
            // The socket's supply is the host's Vcc.
            nand_[k]->PowerSourceSet([this] { return host_.Vcc() > 0; }, &host_.supplyCalls);
            const int socket = 4 - k;
            if (config_.emptySockets & (1u << (socket - 1))) nand_[k]->PresentSet(false);
            fpga_->DeviceSet(k, nand_[k].get());
        }
        fpga_->StreamSourceSet([this](uint8_t* d, uint32_t n) { return StreamRead(d, n); });
        fpga_->StreamSyncSet([this] { StreamSync(); });
        fpga_->Install();
    } else if (config_.plainRegs) {
        regs_.VersionSet(config_.fpgaVersion, config_.fpgaRevision);
        regs_.Install();
    }
    host_.ActiveSocketsSet(config_.activeSockets);
    // Once something answers register 6 (a model mapped above it attaches
    // the host the same way).
    if (config_.plainRegs || config_.fpgaModel) host_.BusAttach(true);
}

void Platform::StreamSync() {
    const auto& calls = host_.StreamCalls();
    bool seek = false;
    for (size_t i = streamCallsSeen_; i < calls.size(); ++i)
        if (calls[i].cmd == 3) seek = true;
    streamCallsSeen_ = calls.size();
    if (streamStarted_ && !seek) return;
    streamStarted_ = true;
    streamCursor_ = host_.StreamPosition();
    fpga_->StreamPreload();
}

void Platform::DevicesShareImage() {
    for (auto& d : nand_) {
        if (d) d->ImageShare(host_.Image().data(), host_.Image().size());
    }
}

void Platform::StreamPositionAt(uint64_t offset) {
    host_.StreamPositionSet(offset);
    streamCallsSeen_ = host_.StreamCalls().size();
    streamStarted_ = false;
}

uint32_t Platform::StreamRead(uint8_t* dst, uint32_t n) {
    // Past the image's end the host streams erased bytes.
    const auto& img = host_.Image();
    uint32_t inImage = 0;
    if (streamCursor_ < img.size())
        inImage = static_cast<uint32_t>(std::min<uint64_t>(n, img.size() - streamCursor_));
    if (inImage) std::memcpy(dst, img.data() + streamCursor_, inImage);
    if (inImage < n) std::memset(dst + inImage, 0xFF, n - inImage);
    streamCursor_ += n;
    return n;
}

Platform::~Platform() {
    host_.BusAttach(false);
    if (fpga_) fpga_->Uninstall();
    regs_.Uninstall();
    memctl_.Uninstall();
}

}  // namespace sim
