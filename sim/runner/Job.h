// One job for the stand-in platform, and what running it gave.
//
// A job is what the operator sets up at the programmer: the settings, the
// image, the sockets in use, and (for the simulation) what the devices hold
// when the job starts (an earlier job's contents, the factory's bad-block
// marks), injected faults, the FPGA and the host's request window. Sockets
// are numbered 1 to 4 as the operator sees them; per-socket arrays hold
// socket s at index s - 1.
//
// The library in a few lines (JobRun.h runs a job):
//
//     Job job;                                  // settings, image, ops
//     job.Set("Bad block handling type", 84);
//     job.image = std::move(image);             // moved, never copied
//     job.factoryBad[0] = {10};                 // the device's own mark:
//                                               // 0x00 at spare byte 0
//     job.MarkBad(2, 7, 53);                    // socket 2 block 7: 0x00 at
//                                               // spare byte 53
//     job.MarkBad(3, 9, 5, 0xF0);               // ... 0xF0 at spare byte 5
//     JobRun first(std::move(job));
//     first.Run();
//
//     // A second job on the devices as the first left them (tables,
//     // data, factory marks): it reads back what the first wrote.
//     Job next;
//     next.devices = first.DevicesLeft();
//     next.ops = {OpKind::Read};
//     ...
//
//     // A program over a device that already holds data: socket 1 starts
//     // with these bytes from block 4 on (whole blocks in the page+spare
//     // layout, as --out's socketN.bin holds them).
//     job.DeviceHolds(1, 4, std::move(bytes));
//
// The command line does the same with --devices DIR (the socketN.bin files
// and report.json an earlier --out wrote), --device S:FILE[@FIRST] and
// --bad S:B,...@SPARE[:VALUE].
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/runner/Settings.h"

namespace sim {
namespace runner {

constexpr int kSockets = 4;
// Blocks of the device the job runs on (the device file's part).
constexpr uint32_t kDeviceBlocks = 2048;
// Bytes of that device in the host's page+spare layout (64 pages of
// 2048 + 64 bytes a block): the largest image it takes.
constexpr uint64_t kBlockImageBytes = 64 * (2048 + 64);
constexpr uint64_t kDeviceImageBytes = uint64_t(kDeviceBlocks) * kBlockImageBytes;

// The host operations a job can run between PowerUp and PowerDown.
// The four OTP kinds run the OTP area's operation alone.
enum class OpKind {
    IdCheck,
    Erase,
    BlankCheck,
    Program,
    Verify,
    Read,
    OtpProgram,
    OtpVerify,
    OtpRead,
    OtpBlankCheck
};
const char* OpName(OpKind op);
// "idcheck", "erase", "blankcheck", "program", "verify", "read", "otpprogram",
// "otpverify", "otpread", "otpblankcheck".
bool OpFromName(const std::string& name, OpKind* op);

// A fault injected into one socket's device.
struct Fault {
    enum Kind {
        EraseFail,    // erasing block fails
        ProgramFail,  // programming page of block fails
        WearOut,      // block goes bad after count erases
        BitFlips,     // reading page of block returns count flipped bits
        StuckBusy,    // the device never becomes ready
        WrongId,      // the device answers maker/device as its identifier
        Missing,      // no device in the socket
    };
    Kind kind = EraseFail;
    int socket = 1;  // 1..4
    uint32_t block = 0;
    uint32_t page = 0;
    uint32_t count = 0;
    uint8_t maker = 0;
    uint8_t device = 0;
};

// A factory bad-block mark somewhere else than the device's own place: every
// byte of spare word spareWord (counted from the start of the spare area;
// on this 8-bit device a byte) of pages 0, 1 and the last page of the block
// holds value.
struct FactoryMark {
    uint32_t block = 0;
    uint32_t spareWord = 0;
    uint8_t value = 0x00;
};

// What one socket's device holds when the job starts: whole blocks from
// firstBlock on, page after page, each page main then spare (the layout of
// --out's socketN.bin). A page that reads all 0xFF is an erased page; no
// bytes: an erased device. A dump of runs (--out without --dump) adds the
// runs after the first one in more, each from its own first block, in
// ascending order without overlap.
struct DeviceStart {
    struct Run {
        uint32_t firstBlock = 0;
        std::vector<uint8_t> bytes;
    };
    uint32_t firstBlock = 0;
    std::vector<uint8_t> bytes;
    std::vector<Run> more;
    bool Empty() const {
        if (!bytes.empty()) return false;
        for (const Run& r : more) {
            if (!r.bytes.empty()) return false;
        }
        return true;
    }
};

struct Job {
    Settings settings;
    std::vector<uint8_t> image;                              // the host's page+spare layout
    unsigned socketMask = 0xF;                               // bit s - 1: socket s takes part
    std::array<std::vector<uint32_t>, kSockets> factoryBad;  // per socket
    // Marks at another place or of another value, per socket; their blocks
    // count as factory bad blocks too.
    std::array<std::vector<FactoryMark>, kSockets> factoryMarks;
    // Per socket: what the device holds before the factory marks are put on
    // (empty: an erased device).
    std::array<DeviceStart, kSockets> devices;
    std::vector<Fault> faults;
    bool fpgaGiven = false;  // false: the platform's default FPGA
    uint32_t fpgaVersion = 0;
    uint32_t fpgaRevision = 0;
    uint32_t windowBytes = 0;  // 0: the whole image in one request
    // Streamed requests: the host puts its stream at each request's window
    // before handing it out (false: the stream stays where the last request
    // left it, and the algorithm seeks).
    bool streamAtWindow = true;
    std::vector<OpKind> ops;
    // A read runs once per socket still in the job, each on its own read
    // socket, so every socket's read-back can be compared with the image
    // (false: once, on the host's read socket, the lowest in the job).
    bool readEachSocket = false;
    // How long the host waits for the module's answer to a signal (wall clock).
    uint32_t replyTimeoutMs = 5000;
    // The host's answer to a failure report: 1 go on with the other sockets,
    // 0 end the operation.
    uint8_t failReportAnswer = 1;
    // The operator aborts: SysEvtPendingGet answers nonzero after this many
    // calls (-1: never).
    int64_t abortAfterCalls = -1;
    // What the front end noticed in the job's input that the job runs
    // without (a setting given twice, ...): carried into the result's
    // warnings and report.json.
    std::vector<std::string> warnings;

    Job& Set(const std::string& name, uint32_t value) {
        settings[name] = SettingValue::Number(value);
        return *this;
    }
    Job& SetText(const std::string& name, const std::string& text) {
        settings[name] = SettingValue::Text(text);
        return *this;
    }
    bool SocketInJob(int socket) const { return (socketMask >> (socket - 1)) & 1; }
    Job& MarkBad(int socket, uint32_t block, uint32_t spareWord, uint8_t value = 0x00) {
        factoryMarks[socket - 1].push_back({block, spareWord, value});
        return *this;
    }
    Job& DeviceHolds(int socket, uint32_t firstBlock, std::vector<uint8_t> bytes) {
        devices[socket - 1].firstBlock = firstBlock;
        devices[socket - 1].bytes = std::move(bytes);
        return *this;
    }
    // Every factory bad block of a socket (the device's own marks and the
    // others), sorted, each once.
    std::vector<uint32_t> FactoryBadOf(int socket) const;
};

// An error raised through the host: it ended the operation it came from.
struct RaisedError {
    uint32_t code = 0;
    uint16_t line = 0;
    std::string file;
    std::string message;
    std::string Text() const;  // "error <code>: <message> (<file> line <line>)"
};

struct OpResult {
    std::string name;     // "Initialize", "PowerUp", an OpName, "PowerDown"
    bool raised = false;  // ended by an error raised through the host
    int result = 0;       // the operation's answer (when it did not raise)
    RaisedError error;
    // What the runner adds to a raised error: what the host saw of its cause
    // (a number setting given as data, the event-log line that names the
    // block), empty when it knows nothing more.
    std::string note;
    // A read of Job::readEachSocket: the socket it read (0: the host's read
    // socket, the lowest in the job).
    int socket = 0;
    bool passed = false;
    // What the operation took: simulated time, and the host CPU time of the
    // whole process while it ran (for benchmarks; not in report.json).
    uint64_t simUs = 0;
    uint64_t cpuUs = 0;
};

struct FailReportRecord {
    uint32_t op = 0;           // the device operation (AlgorithmTypes::DEV_OP_E)
    uint8_t dutMask = 0;       // as the algorithm gave it (bit i: DUT i + 1)
    std::vector<int> sockets;  // the sockets it names, 1..4
    uint32_t address = 0;
    uint16_t data = 0;
    std::string during;  // the host operation it came in ("PowerUp", "program", ...)
    int opIndex = -1;    // that operation's place in JobResult::ops (-1: none)
    // The event-log lines that say why: the last ones the algorithm posted
    // in that operation before the report (after the report before it), one
    // per socket the report names; without such a line, the first one it
    // posted after the report (before the next one); empty: none.
    std::vector<std::string> logLines;
};

struct SocketResult {
    bool inJob = false;
    std::vector<uint32_t> factoryBad;   // what the job put on the device
    std::vector<uint32_t> detectedBad;  // the scheme's list after power-up (capped)
    // The bad blocks the scheme found at power-up, counted whether its list
    // had room for them or not (the count its event log shows).
    uint32_t badFound = 0;
    bool passed = false;
};

struct JobResult {
    bool linked = false;        // signal 3 was answered
    bool couldNotRun = false;   // the job could not run (error raised, no algorithm)
    std::string failure;        // why it could not run
    // The logical blocks the scheme programs (its NumBlocksProgGet after
    // power-up; 0: no scheme was built).
    uint32_t schemeBlocksProg = 0;
    bool endedByHost = false;   // a failure report was answered "end": the rest was not run
    std::vector<OpResult> ops;  // Initialize, PowerUp, the job's operations, PowerDown
    std::vector<FailReportRecord> failReports;
    std::array<SocketResult, kSockets> sockets;
    // What the last read operation delivered, in the image's layout
    // (0x00 where nothing was read).
    std::vector<uint8_t> readData;
    // With Job::readEachSocket, what the last read delivered per socket
    // (empty for a socket that was not read); readData is the lowest read
    // socket's.
    std::array<std::vector<uint8_t>, kSockets> readBySocket;
    std::vector<std::string> eventLog;
    std::string debug;
    uint64_t simTimeUs = 0;
    uint64_t hostMemoryLeftBytes = 0;
    uint64_t hostMemoryLeftBlocks = 0;
    // What the host found wrong in the algorithm's calls (a supply above the
    // device's limit, an unknown socket, a free of a block it never handed
    // out, ...), one text each.
    std::vector<std::string> hostFaults;
    // What the runner noticed in the job's input that had no effect (a
    // setting given twice, a setting the algorithm never asked for), one
    // text each.
    std::vector<std::string> warnings;

    const OpResult* Op(const std::string& name) const;
    bool SocketPassed(int socket) const { return sockets[socket - 1].passed; }
    // 0: every operation passed on every socket of the job; 1: a socket
    // failed; 2: the job could not run.
    int ExitStatus() const;
};

}  // namespace runner
}  // namespace sim
