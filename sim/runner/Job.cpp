/*
 * Holds the lookups and summaries that jobs and their results share: operation names in both
 * directions through one table, error text, a socket's merged bad blocks and the exit status.
 */
#include "sim/runner/Job.h"

#include <algorithm>

namespace sim {
namespace runner {

namespace {
struct OpNameEntry {
    OpKind op;
    const char* name;
};
const OpNameEntry kOpNames[] = {
    {OpKind::IdCheck, "idcheck"},       {OpKind::Erase, "erase"},
    {OpKind::BlankCheck, "blankcheck"}, {OpKind::Program, "program"},
    {OpKind::Verify, "verify"},         {OpKind::Read, "read"},
    {OpKind::OtpProgram, "otpprogram"}, {OpKind::OtpVerify, "otpverify"},
    {OpKind::OtpRead, "otpread"},       {OpKind::OtpBlankCheck, "otpblankcheck"},
};
}  // namespace

const char* OpName(OpKind op) {
    for (const auto& e : kOpNames) {
        if (e.op == op) return e.name;
    }
    return "?";
}

// Matches the exact lower-case spelling; on false, *op is left as it was.
bool OpFromName(const std::string& name, OpKind* op) {
    for (const auto& e : kOpNames) {
        if (name == e.name) {
            *op = e.op;
            return true;
        }
    }
    return false;
}

std::string RaisedError::Text() const {
    std::string t = "error " + std::to_string(code);
    std::string m = message;
    while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    if (!m.empty()) t += ": " + m;
    if (!file.empty()) t += " (" + file + " line " + std::to_string(line) + ")";
    return t;
}

std::vector<uint32_t> Job::FactoryBadOf(int socket) const {
    std::vector<uint32_t> all = factoryBad[socket - 1];
    for (const FactoryMark& m : factoryMarks[socket - 1]) all.push_back(m.block);
    std::sort(all.begin(), all.end());
    // std::unique drops only neighbouring duplicates, hence the sort: {10, 3} plus a mark on 3
    // gives {3, 10}.
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

// Returns the first match, so of several per-socket "read" entries the earliest; the pointer lasts
// only while ops is not changed.
const OpResult* JobResult::Op(const std::string& name) const {
    for (const auto& o : ops) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

int JobResult::ExitStatus() const {
    if (couldNotRun) return 2;
    // Raised errors are looked for first, because such an operation also has passed false and
    // would otherwise yield 1.
    for (const auto& o : ops) {
        if (o.raised) return 2;
    }
    for (const auto& o : ops) {
        if (!o.passed) return 1;
    }
    // A socket can fail through a failure report although each operation passed.
    for (const auto& s : sockets) {
        if (s.inJob && !s.passed) return 1;
    }
    return 0;
}

}  // namespace runner
}  // namespace sim
