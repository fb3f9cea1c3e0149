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
//
// Once Run returns the module's process is gone, so a later job may run
// while this JobRun (its devices, its result) is still kept:
//
//     JobRun first(job1);
//     first.Run();
//     job2.devices = first.DevicesLeft();
//     JobRun second(std::move(job2));
//     second.Run();
//
// The job's image moves into the host when the job runs (a job given as an
// rvalue is never copied); Image() is the image the job ran with, as the
// host serves it (an image that ends inside a block padded with erased
// bytes to the block's end).
//
// An image that carries data beyond what the scheme places is refused by
// the algorithm itself before anything is erased (error 41); erased blocks
// past the scheme's count are taken, as a production host takes a longer
// data file. An erase or blank check without an image covers every block
// of the device: every block's erase and program flags are set.
#pragma once
#include <array>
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
    // The image the job ran with (in the host once the job ran).
    const std::vector<uint8_t>& Image();

    // The simulated platform and devices, as the job left them.
    Platform& Plat();
    NandDevice& Device(int socket);  // 1..4

    // One block of a socket's device in the page+spare layout (erased bytes
    // read 0xFF), and whether the job changed it (a page written, or a
    // factory mark erased).
    void BlockBytes(int socket, uint32_t block, std::vector<uint8_t>& out);
    bool BlockWritten(int socket, uint32_t block);
    // Whether a page of the block holds anything (is not erased).
    bool BlockHeld(int socket, uint32_t block);
    uint32_t DeviceBlocks();
    // From the lowest to the highest block written on any socket, and the
    // blocks the job's devices started with (DeviceStart), so a dump of it
    // starts the next job on everything the devices hold.
    DumpRange WrittenRange();
    // The blocks that hold anything on some socket as the job left it (a
    // page the job wrote, a factory mark, what the devices started with),
    // as runs of blocks: the default dump of --out, which a later job
    // starts from (--devices).
    DumpRange HeldRuns();
    // Every device as the job left it, for a later job to start from
    // (next.devices = run.DevicesLeft()): the blocks from the lowest to the
    // highest that holds a written page on any socket, factory marks
    // included.
    std::array<DeviceStart, kSockets> DevicesLeft();

private:
    struct Impl;
    Job job_;
    JobResult result_;
    bool ran_ = false;
    std::unique_ptr<Impl> impl_;
};

// The jobs of this process that ended with host memory still allocated
// (what a summary shows as a LEAK line); the tests' leak check reads it.
uint64_t LeakyJobsCount();

}  // namespace runner
}  // namespace sim
