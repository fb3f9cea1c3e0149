// What a job leaves behind in its output folder: the socket dumps, the event
// log, the debug output and report.json.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sim/runner/Dump.h"
#include "sim/runner/Job.h"

namespace sim {
namespace runner {

class JobRun;

// The name of a device operation of a failure report ("PROGRAM", ...).
const char* DevOpName(uint32_t op);

// report.json: every operation with its result, every failure report, per
// socket its factory and detected bad blocks and pass/fail, the simulated
// time, the host memory still allocated and the dump: a plain range as
// "dump": {"first_block": F, "last_block": L}, runs as "dump": {"runs":
// [{"first_block": F, "last_block": L}, ...]}, nothing as "dump": null.
// DumpFromReport reads either back.
std::string ReportJson(const JobResult& result, const DumpRange& dump);

// What nandjob prints per socket of a job that ran (--demo alike), each line
// after indent: pass or fail, the bad blocks the scheme found against the
// factory's, the blocks the job changed, for a failed socket what failed it
// (its first failure report and the event-log line before it) and, for a
// socket that was read, whether its read-back equals the image.
void PrintSocketSummary(JobRun& run, std::ostream& out, const std::string& indent);

// "0-2, 4-16, 18" ("none" for no block).
std::string BlockRanges(const std::vector<uint32_t>& blocks);

// eventlog.txt: one entry a line (an entry's own closing line feed ends its
// line; an empty entry is an empty line).
std::string EventLogText(const std::vector<std::string>& entries);

// The lines of a summary that show what the host saw go wrong: the host
// memory still allocated at the end (a leak shows as a nonzero figure) and
// one line per fault the host found, each after the given indent.
void PrintHostChecks(const JobResult& result, std::ostream& out, const std::string& indent);

// Writes socket1.bin .. socket4.bin (the dump's blocks of every device in
// the page+spare layout), eventlog.txt (one entry a line), debug.txt,
// report.json and, when a read ran, read.bin (what it read back, in the
// image's layout) into dir, creating it. Throws std::runtime_error when a file
// cannot be written.
void WriteOutput(const std::string& dir, JobRun& run, const DumpRange& dump);

}  // namespace runner
}  // namespace sim
