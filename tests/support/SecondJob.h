// A later job on the devices an earlier job left: the devices carry the
// marks and tables the first job wrote, so the later job places no factory
// marks of its own; "bad block detection" chooses how its scan finds the bad
// blocks, and one socket can hold a fresh device instead.
//
//   JobRun first(TableJob());
//   JobRun second(e2e::OnDevicesLeft(TableJob(), first.DevicesLeft(), 1, 3));
//
// Header only: the support library goes into every test.
#pragma once
#include <array>
#include <cstdint>

#include "sim/runner/Job.h"

namespace e2e {

// `job` made to start from `left`, with "bad block detection" set to
// `detection`; `freshSocket` (1 to 4, 0 for none) starts with a new device.
inline sim::runner::Job OnDevicesLeft(
    sim::runner::Job job, const std::array<sim::runner::DeviceStart, sim::runner::kSockets>& left,
    uint32_t detection, int freshSocket = 0) {
    job.factoryBad = {};
    job.devices = left;
    if (freshSocket >= 1 && freshSocket <= sim::runner::kSockets)
        job.devices[size_t(freshSocket - 1)] = sim::runner::DeviceStart{};
    job.Set("bad block detection", detection);
    return job;
}

}  // namespace e2e
