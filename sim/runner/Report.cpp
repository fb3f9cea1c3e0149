#include "sim/runner/Report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"

namespace sim {
namespace runner {

namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

template <typename T>
std::string JsonList(const std::vector<T>& v) {
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        out += std::to_string(v[i]);
    }
    return out + "]";
}

void MakeDir(const std::string& dir) {
    std::string path;
    std::istringstream in(dir);
    std::string part;
    if (!dir.empty() && dir[0] == '/') path = "/";
    while (std::getline(in, part, '/')) {
        if (part.empty()) continue;
        path += part;
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            throw std::runtime_error("cannot create " + path);
        }
        path += "/";
    }
}

// An output file; every write and the close are checked, and a failure
// names the file.
class OutFile {
public:
    explicit OutFile(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {
        if (f_ == nullptr) Fail();
    }
    ~OutFile() {
        if (f_ != nullptr) std::fclose(f_);
    }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    void Write(const void* bytes, size_t n) {
        if (n != 0 && std::fwrite(bytes, 1, n, f_) != n) Fail();
    }
    void Close() {
        std::FILE* f = f_;
        f_ = nullptr;
        if (std::fflush(f) != 0) {
            const int e = errno;
            std::fclose(f);
            errno = e;
            Fail();
        }
        if (std::fclose(f) != 0) Fail();
    }

private:
    [[noreturn]] void Fail() {
        throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
    }
    std::string path_;
    std::FILE* f_;
};

void WriteFile(const std::string& path, const std::string& text) {
    OutFile out(path);
    out.Write(text.data(), text.size());
    out.Close();
}

}  // namespace

const char* DevOpName(uint32_t op) {
    switch (op) {
        case 0: return "IDCHECK";
        case 1: return "BLANKCHECK";
        case 2: return "ERASE";
        case 3: return "PROGRAM";
        case 5: return "VERIFY";
        case 6: return "READ";
        case 7: return "BBSCAN";
        case 23: return "NO_DEV_OP";
        default: return "?";
    }
}

std::string ReportJson(const JobResult& r, const DumpRange& dump) {
    std::ostringstream o;
    o << "{\n";
    o << "  \"exit_status\": " << r.ExitStatus() << ",\n";
    o << "  \"linked\": " << (r.linked ? "true" : "false") << ",\n";
    o << "  \"could_not_run\": " << (r.couldNotRun ? "true" : "false") << ",\n";
    o << "  \"ended_by_host\": " << (r.endedByHost ? "true" : "false") << ",\n";
    o << "  \"failure\": " << JsonString(r.failure) << ",\n";
    o << "  \"simulated_time_us\": " << r.simTimeUs << ",\n";
    o << "  \"host_memory_left\": {\"bytes\": " << r.hostMemoryLeftBytes
      << ", \"blocks\": " << r.hostMemoryLeftBlocks << "},\n";
    o << "  \"host_faults\": [";
    for (size_t i = 0; i < r.hostFaults.size(); ++i)
        o << (i ? ", " : "") << JsonString(r.hostFaults[i]);
    o << "],\n";
    o << "  \"warnings\": [";
    for (size_t i = 0; i < r.warnings.size(); ++i)
        o << (i ? ", " : "") << JsonString(r.warnings[i]);
    o << "],\n";
    o << "  \"operations\": [";
    for (size_t i = 0; i < r.ops.size(); ++i) {
        const OpResult& op = r.ops[i];
        o << (i ? ",\n" : "\n") << "    {\"name\": " << JsonString(op.name)
          << ", \"passed\": " << (op.passed ? "true" : "false");
        if (op.raised) {
            o << ", \"result\": null, \"error\": {\"code\": " << op.error.code
              << ", \"line\": " << op.error.line << ", \"file\": " << JsonString(op.error.file)
              << ", \"message\": " << JsonString(op.error.message) << "}";
            if (!op.note.empty()) o << ", \"note\": " << JsonString(op.note);
            o << "}";
        } else {
            o << ", \"result\": " << op.result << ", \"error\": null}";
        }
    }
    o << (r.ops.empty() ? "],\n" : "\n  ],\n");
    o << "  \"failure_reports\": [";
    for (size_t i = 0; i < r.failReports.size(); ++i) {
        const FailReportRecord& f = r.failReports[i];
        o << (i ? ",\n" : "\n") << "    {\"operation\": " << f.op
          << ", \"operation_name\": " << JsonString(DevOpName(f.op))
          << ", \"dut_mask\": " << unsigned(f.dutMask) << ", \"sockets\": " << JsonList(f.sockets)
          << ", \"address\": " << f.address << ", \"data\": " << f.data;
        if (!f.during.empty()) o << ", \"during\": " << JsonString(f.during);
        if (!f.logLines.empty()) {
            o << ", \"event_log_lines\": [";
            for (size_t k = 0; k < f.logLines.size(); ++k)
                o << (k ? ", " : "") << JsonString(f.logLines[k]);
            o << "]";
        }
        o << "}";
    }
    o << (r.failReports.empty() ? "],\n" : "\n  ],\n");
    o << "  \"sockets\": [";
    for (int s = 0; s < kSockets; ++s) {
        const SocketResult& sr = r.sockets[s];
        o << (s ? ",\n" : "\n") << "    {\"socket\": " << s + 1
          << ", \"in_job\": " << (sr.inJob ? "true" : "false")
          << ", \"passed\": " << (sr.passed ? "true" : "false")
          << ", \"factory_bad_blocks\": " << JsonList(sr.factoryBad)
          << ", \"detected_bad_blocks\": " << JsonList(sr.detectedBad);
        // The scheme found more than its list keeps.
        if (sr.badFound > sr.detectedBad.size()) o << ", \"bad_blocks_found\": " << sr.badFound;
        o << "}";
    }
    o << "\n  ],\n";
    if (dump.any && !dump.runs.empty()) {
        o << "  \"dump\": {\"runs\": [";
        for (size_t i = 0; i < dump.runs.size(); ++i) {
            o << (i ? ", " : "") << "{\"first_block\": " << dump.runs[i].first
              << ", \"last_block\": " << dump.runs[i].last << "}";
        }
        o << "]}\n";
    } else if (dump.any) {
        o << "  \"dump\": {\"first_block\": " << dump.first << ", \"last_block\": " << dump.last
          << "}\n";
    } else {
        o << "  \"dump\": null\n";
    }
    o << "}\n";
    return o.str();
}

std::string BlockRanges(const std::vector<uint32_t>& blocks) {
    if (blocks.empty()) return "none";
    std::string s;
    for (size_t i = 0; i < blocks.size();) {
        size_t j = i;
        while (j + 1 < blocks.size() && blocks[j + 1] == blocks[j] + 1) ++j;
        if (!s.empty()) s += ", ";
        s += std::to_string(blocks[i]);
        if (j > i) s += "-" + std::to_string(blocks[j]);
        i = j + 1;
    }
    return s;
}

namespace {

// How a read-back compares with the image.
std::string ReadBackText(const std::vector<uint8_t>& got, const std::vector<uint8_t>& image) {
    if (got == image) return "equals the image";
    constexpr size_t kPage = 2048 + 64, kPages = 64;
    const size_t n = std::min(got.size(), image.size());
    size_t differ = 0, first = 0;
    for (size_t at = 0; at < n; at += kPage) {
        const size_t len = std::min(kPage, n - at);
        if (std::memcmp(got.data() + at, image.data() + at, len) == 0) continue;
        if (differ++ == 0) first = at / kPage;
    }
    std::string text = "DIFFERS from the image";
    if (got.size() != image.size()) {
        return text + " (" + std::to_string(got.size()) + " bytes read, the image has " +
               std::to_string(image.size()) + ")";
    }
    return text + " in " + std::to_string(differ) + " pages, the first at block " +
           std::to_string(first / kPages) + " page " + std::to_string(first % kPages);
}

// Why a failed socket failed when no failure report names it.
std::string FailedWithoutReport(const JobResult& r) {
    if (r.couldNotRun) return "the job could not run";
    for (const OpResult& op : r.ops) {
        if (op.raised)
            return "the job ended at " + op.name + " with error " + std::to_string(op.error.code);
    }
    if (r.endedByHost) return "the host ended the job before its last operations";
    for (const OpResult& op : r.ops) {
        if (!op.passed)
            return op.name + " answered " + std::to_string(op.result) + ", naming no socket";
    }
    return "";
}

}  // namespace

void PrintSocketSummary(JobRun& run, std::ostream& out, const std::string& indent) {
    const JobResult& r = run.Result();
    const std::string more = indent + "          ";
    const uint32_t blocks = run.DeviceBlocks();
    // Before power-up no socket was touched: nothing went anywhere.
    const bool poweredUp = r.Op("PowerUp") != nullptr;
    bool failedWithoutReport = false;
    for (int s = 1; s <= kSockets; ++s) {
        const SocketResult& sr = r.sockets[s - 1];
        if (!sr.inJob) continue;
        out << indent << "socket " << s << ": " << (sr.passed ? "PASS" : "FAIL")
            << "  bad blocks found: ";
        if (sr.badFound > sr.detectedBad.size()) {
            out << sr.badFound << ", the scheme's list keeps " << sr.detectedBad.size() << ": "
                << BlockRanges(sr.detectedBad);
        } else {
            out << BlockRanges(sr.detectedBad);
        }
        out << "  (factory: " << BlockRanges(sr.factoryBad) << ")\n";
        // Where the image went: the blocks the job programmed that hold
        // data (a second job that writes the same bytes again included).
        if (poweredUp) {
            std::vector<uint32_t> written;
            const sim::NandDevice& dev = run.Device(s);
            for (uint32_t b = 0; b < blocks; ++b) {
                if (run.BlockHeld(s, b) && dev.ProgramCount(b) > 0) written.push_back(b);
            }
            out << more << "image on blocks " << BlockRanges(written) << "\n";
        }
        if (!sr.passed) {
            // The reports that name the socket, the first few with their
            // event-log lines.
            constexpr size_t kShownReports = 3;
            size_t reports = 0;
            for (const FailReportRecord& f : r.failReports) {
                if (std::find(f.sockets.begin(), f.sockets.end(), s) == f.sockets.end()) continue;
                if (reports++ >= kShownReports) continue;
                std::ostringstream line;
                line << (reports == 1 ? "failed" : "then")
                     << (f.during.empty() ? "" : " in " + f.during) << ": " << DevOpName(f.op)
                     << " report, address 0x" << std::hex << f.address << " data 0x" << f.data
                     << std::dec;
                out << more << line.str() << "\n";
                for (const std::string& text : f.logLines)
                    out << more << "event log: " << text << "\n";
            }
            if (reports > kShownReports) {
                out << more << "(and " << reports - kShownReports
                    << " more failure reports in report.json)\n";
            }
            if (reports == 0) {
                failedWithoutReport = true;
            }
        }
        if (!r.readBySocket[s - 1].empty())
            out << more << "read back: " << ReadBackText(r.readBySocket[s - 1], run.Image())
                << "\n";
    }
    // Once for every socket that failed with no report of its own.
    const std::string why = failedWithoutReport ? FailedWithoutReport(r) : "";
    if (!why.empty()) {
        bool anyReport = false;
        for (int s = 1; s <= kSockets; ++s) {
            for (const FailReportRecord& f : r.failReports)
                anyReport = anyReport || std::count(f.sockets.begin(), f.sockets.end(), s) != 0;
        }
        out << indent << (anyReport ? "the other failed sockets: " : "no socket passed: ") << why
            << "\n";
    }
}

std::string EventLogText(const std::vector<std::string>& entries) {
    std::string log;
    for (const auto& e : entries) {
        log += e;
        if (e.empty() || e.back() != '\n') log += '\n';
    }
    return log;
}

void PrintHostChecks(const JobResult& r, std::ostream& out, const std::string& indent) {
    out << indent << "host memory still allocated: " << r.hostMemoryLeftBytes << " bytes in "
        << r.hostMemoryLeftBlocks << " blocks"
        << (r.hostMemoryLeftBytes || r.hostMemoryLeftBlocks ? " (LEAK)" : "") << "\n";
    for (const auto& f : r.hostFaults) out << indent << "host fault: " << f << "\n";
}

void WriteOutput(const std::string& dir, JobRun& run, const DumpRange& dump) {
    MakeDir(dir);
    const JobResult& r = run.Result();
    std::vector<DumpRun> runs = dump.runs;
    if (dump.any && runs.empty()) runs.push_back({dump.first, dump.last});
    if (!dump.any) runs.clear();
    for (int s = 1; s <= kSockets; ++s) {
        OutFile out(dir + "/socket" + std::to_string(s) + ".bin");
        std::vector<uint8_t> block;
        for (const DumpRun& run1 : runs) {
            for (uint32_t b = run1.first; b <= run1.last; ++b) {
                run.BlockBytes(s, b, block);
                out.Write(block.data(), block.size());
            }
        }
        out.Close();
    }
    WriteFile(dir + "/eventlog.txt", EventLogText(r.eventLog));
    // What a read operation delivered, in the image's layout.
    if (!r.readData.empty())
        WriteFile(dir + "/read.bin", std::string(r.readData.begin(), r.readData.end()));
    WriteFile(dir + "/debug.txt", r.debug);
    WriteFile(dir + "/report.json", ReportJson(r, dump));
}

}  // namespace runner
}  // namespace sim
