// The stand-in OS signal layer behind lm/OsApi.h.
//
// There are two processes: the host (every thread that is not the module's;
// process id kHostPid) and the load module's one process (kModulePid), which
// runs its entry function on a thread of its own. Each process has a signal
// queue; receive takes the first queued signal the selection admits and
// waits for one while none is there.
//
// Time: delay(n) advances the simulated clock by n system ticks of
// kTickUs microseconds (1 ms) and does not wait on the wall clock;
// cpu_spin(n) advances it by n rounds of kSpinRoundNs, what one round of
// the counting loop takes on the board's processor (the ten rounds between
// two status polls are a microsecond; a pause of d microseconds before the
// first busy poll is spun as 10 x d rounds), and costs the host nothing
// per round.
//
// The host side drives the module through ModuleProcess: start it with an
// entry function, send it signals, wait for its replies with a timeout (so a
// test cannot hang), stop it at the end of a job. Stopping wakes the process
// wherever it waits for a signal and unwinds its thread.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>

#include "lm/OsApi.h"

namespace sim {
namespace ose {

constexpr PROCESS kHostPid = 1;
constexpr PROCESS kModulePid = 2;
constexpr uint64_t kTickUs = 1000;
constexpr uint64_t kSpinRoundNs = 100;

// Signal buffers still allocated (neither sent nor freed, or queued).
uint64_t SignalsInUse();

class ModuleProcess {
public:
    using Entry = void (*)();
    static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

    // Starts the module's process running entry. One module process at a
    // time: a second one waits for nothing and reports not running.
    explicit ModuleProcess(Entry entry);
    // Stops the process (if still running) and releases every queued signal.
    ~ModuleProcess();
    ModuleProcess(const ModuleProcess&) = delete;
    ModuleProcess& operator=(const ModuleProcess&) = delete;

    // Sends a signal from the host to the module. SendPtr puts ptr in the
    // pointer field after the number.
    void Send(SIGSELECT sigNo);
    void SendPtr(SIGSELECT sigNo, void* ptr);
    // Waits for a signal to the host that sel admits (sel as for receive);
    // null when none came within the timeout. Free the result with free_buf.
    SIGNAL* Receive(const SIGSELECT* sel, std::chrono::milliseconds timeout = kDefaultTimeout);
    // Sends sigNo (with ptr) and waits for the reply of the same number.
    SIGNAL* Call(SIGSELECT sigNo, void* ptr = nullptr,
                 std::chrono::milliseconds timeout = kDefaultTimeout);

    // Ends the process; true when its thread finished within the timeout.
    bool Stop(std::chrono::milliseconds timeout = kDefaultTimeout);
    bool Running() const;
    // Why the process ended: "" while it runs, "stopped", "returned", or the
    // error that left its entry function.
    std::string ExitReason() const;

private:
    bool started_ = false;
};

}  // namespace ose
}  // namespace sim
