// What the whole-job tests of the i.MX6 DBBT schemes and the block-0 table
// scheme share: a job set up for one of the page paths and the check of
// what a job laid out. (A flipped bit of a composed page failing verify on
// its socket alone: alone::ReadFlip of SocketAloneChecks.h.)
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace imx6jobs {

// The job on the page path: the FPGA that gives it, and windows of five
// blocks on the accelerated one.
inline sim::runner::Job OnPath(sim::runner::Job job, const sj::PagePath& path) {
    job.fpgaGiven = true;
    job.fpgaVersion = path.version;
    job.fpgaRevision = path.revision;
    job.windowBytes = sj::WindowBytesFor(path);
    return job;
}

// The two paths that carry pages composed per socket.
constexpr sj::PagePath kPaths[] = {sj::kPagePaths[0], sj::kPagePaths[1]};

// Where logical block l lands on a socket with these bad blocks: itself
// below the firmware (the boot partitions keep bad blocks in place), on the
// next good block of its partition from there on, nowhere (0xFFFFFFFF) when
// that lies past the partition's End.
inline uint32_t Landing(uint32_t l, const std::vector<uint32_t>& bad,
                        const std::vector<e2e::Partition>& parts, uint32_t firmware) {
    if (l < firmware) return l;
    for (const e2e::Partition& p : parts) {
        if (l < p.start || l > p.end) continue;
        const uint32_t b = e2e::NthGoodFrom(bad, p.start, l - p.start);
        return b <= p.end ? b : 0xFFFFFFFFu;
    }
    return l;
}

// The image with every block of a partition past the partition's Length
// erased: its data fit the partitions, and a spare block that a socket's bad
// blocks leave without a place carries none.
inline std::vector<uint8_t> DataInsideTheLengths(std::vector<uint8_t> img,
                                                 const std::vector<e2e::Partition>& parts) {
    const uint32_t blocks = uint32_t(img.size() / sj::kBlockBytes);
    for (const e2e::Partition& p : parts) {
        if (!p.Used()) continue;
        for (uint64_t b = uint64_t(p.start) + p.length; b <= p.end && b < blocks; ++b)
            std::fill(img.begin() + ptrdiff_t(b * sj::kBlockBytes),
                      img.begin() + ptrdiff_t((b + 1) * sj::kBlockBytes), 0xFF);
    }
    return img;
}

// Runs the job (program, verify, read) and checks that it passed, that each
// socket found its factory bad blocks and holds what deviceOf(image, bad)
// pictures, that nothing was failed and no host memory is left; answers the
// event log.
template <class DeviceOf>
std::vector<std::string> ExpectLaidOut(
    const sim::runner::Job& job,
    const std::array<std::vector<uint32_t>, sim::runner::kSockets>& bad, DeviceOf deviceOf) {
    sim::runner::JobRun run(job);
    const sim::runner::JobResult& r = run.Run();
    EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, bad[s - 1]);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), deviceOf(job.image, bad[s - 1])));
    }
    const sim::runner::OpResult* read = r.Op("read");
    EXPECT_TRUE(read != nullptr && read->result == 0);
    EXPECT_TRUE(r.failReports.empty());
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    return r.eventLog;
}

}  // namespace imx6jobs
