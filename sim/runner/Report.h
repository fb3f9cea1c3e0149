// What a job leaves behind in its output folder: the socket dumps, the event
// log, the debug output and report.json.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/runner/Job.h"

namespace sim {
namespace runner {

class JobRun;

// The block range the socket dumps hold.
struct DumpRange {
    bool any = false;  // false: nothing to dump (no block written anywhere)
    uint32_t first = 0;
    uint32_t last = 0;
};

// The name of a device operation of a failure report ("PROGRAM", ...).
const char* DevOpName(uint32_t op);

// report.json: every operation with its result, every failure report, per
// socket its factory and detected bad blocks and pass/fail, the simulated
// time and the host memory still allocated.
std::string ReportJson(const JobResult& result, const DumpRange& dump);

// eventlog.txt: one entry a line (an entry's own closing line feed ends its
// line; an empty entry is an empty line).
std::string EventLogText(const std::vector<std::string>& entries);

// The lines of a summary that show what the host saw go wrong: the host
// memory still allocated at the end (a leak shows as a nonzero figure) and
// one line per fault the host found, each after the given indent.
void PrintHostChecks(const JobResult& result, std::ostream& out, const std::string& indent);

// Writes socket1.bin .. socket4.bin (the dump range of every device in the
// page+spare layout), eventlog.txt (one entry a line), debug.txt,
// report.json and, when a read ran, read.bin (what it read back, in the
// image's layout) into dir, creating it. Throws std::runtime_error when a file
// cannot be written.
void WriteOutput(const std::string& dir, JobRun& run, const DumpRange& dump);

}  // namespace runner
}  // namespace sim
