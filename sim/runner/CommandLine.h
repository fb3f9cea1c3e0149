// The command line of nandjob: what to run and where to write it.
#pragma once
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "sim/runner/Job.h"

namespace sim {
namespace runner {

class JobRun;

// Bad arguments; the job cannot run (exit status 2).
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommandLine {
    Job job;
    bool demo = false;
    bool listSchemes = false;
    bool help = false;       // --help: the usage, exit status 0
    bool makeImage = false;  // --make-image BLOCKS FILE: writes the pattern image
    uint32_t makeImageBlocks = 0;
    std::string makeImagePath;
    std::set<uint32_t> makeImageErased;  // blocks --make-image leaves erased
    std::string outDir;      // empty: no files written
    bool dumpGiven = false;  // false: every block written on any socket
    uint32_t dumpFirst = 0;
    uint32_t dumpLast = 0;
};

CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The whole front end: parses, runs (or lists or demonstrates) and writes;
// returns the exit status (0 passed, 1 a socket failed, 2 could not run).
int NandJobMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// What nandjob prints of a job that ran: each operation's result or raised
// error, the failure reports, per socket pass or fail, whether the read
// equals the image, the host's checks and the simulated time (the reasons a
// job could not run and raised errors also to err).
void PrintResult(JobRun& run, std::ostream& out, std::ostream& err);

extern const char* const kUsage;

}  // namespace runner
}  // namespace sim
