// Runs one whole job the way the programmer's host does: loads the module
// (its statics back to load time, its process started through the OS),
// links with signal 3, runs Initialize, PowerUp, the job's operations and
// PowerDown, and destroys the algorithm with signal 4. The simulated
// platform stays alive afterwards, so a test can read the devices:
//
//     sim::runner::Job job;
//     job.Set("Bad block handling type", 1);
//     job.factoryBad[0] = {10, 200};
//     sim::runner::JobRun run(job);
//     const auto& r = run.Run();
//     EXPECT_EQ(r.sockets[0].detectedBad, job.factoryBad[0]);
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "sim/runner/Job.h"
#include "sim/runner/Report.h"

namespace sim {
class Platform;
class NandDevice;

namespace runner {

class JobRun {
public:
    explicit JobRun(Job job);
    ~JobRun();
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // Runs the job (once; later calls give the same result).
    const JobResult& Run();
    const JobResult& Result() const { return result_; }
    const Job& JobDescription() const { return job_; }

    // The simulated platform and devices, as the job left them.
    Platform& Plat();
    NandDevice& Device(int socket);  // 1..4

    // One block of a socket's device in the page+spare layout (erased bytes
    // read 0xFF), and whether the job changed it (a page written, or a
    // factory mark erased).
    void BlockBytes(int socket, uint32_t block, std::vector<uint8_t>& out);
    bool BlockWritten(int socket, uint32_t block);
    uint32_t DeviceBlocks();
    // From the lowest to the highest block written on any socket.
    DumpRange WrittenRange();

private:
    // What the scheme was told at power-up, per socket.
    void CollectDetectedBad();

    struct Impl;
    Job job_;
    JobResult result_;
    bool ran_ = false;
    std::unique_ptr<Impl> impl_;
};

}  // namespace runner
}  // namespace sim
