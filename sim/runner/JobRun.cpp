#include "sim/runner/JobRun.h"

#include <stdexcept>

#include "sim/host/SimHost.h"

namespace sim {
namespace runner {

struct JobRun::Impl {
    SimHost host;
};

JobRun::JobRun(Job job) : job_(std::move(job)), impl_(new Impl) {}
JobRun::~JobRun() = default;

const JobResult& JobRun::Run() {
    if (ran_) return result_;
    ran_ = true;
    result_.couldNotRun = true;
    result_.failure = "the simulated platform is not available yet";
    return result_;
}

Platform& JobRun::Plat() { throw std::logic_error("no platform"); }
NandDevice& JobRun::Device(int) { throw std::logic_error("no platform"); }
void JobRun::BlockBytes(int, uint32_t, std::vector<uint8_t>& out) { out.clear(); }
bool JobRun::BlockWritten(int, uint32_t) { return false; }
uint32_t JobRun::DeviceBlocks() { return kDeviceBlocks; }
DumpRange JobRun::WrittenRange() { return DumpRange(); }

}  // namespace runner
}  // namespace sim
