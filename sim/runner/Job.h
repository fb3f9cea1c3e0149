// One job for the stand-in platform, and what running it gave.
//
// A job is what the operator sets up at the programmer: the settings, the
// image, the sockets in use, and (for the simulation) the devices' factory
// bad blocks, injected faults, the FPGA and the host's request window. Sockets
// are numbered 1 to 4 as the operator sees them; per-socket arrays hold
// socket s at index s - 1.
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
enum class OpKind { IdCheck, Erase, BlankCheck, Program, Verify, Read,
                    OtpProgram, OtpVerify, OtpRead, OtpBlankCheck };
const char* OpName(OpKind op);
// "idcheck", "erase", "blankcheck", "program", "verify", "read", "otpprogram",
// "otpverify", "otpread", "otpblankcheck".
bool OpFromName(const std::string& name, OpKind* op);

// A fault injected into one socket's device.
struct Fault {
    enum Kind {
        EraseFail,     // erasing block fails
        ProgramFail,   // programming page of block fails
        WearOut,       // block goes bad after count erases
        BitFlips,      // reading page of block returns count flipped bits
        StuckBusy,     // the device never becomes ready
        WrongId,       // the device answers maker/device as its identifier
        Missing,       // no device in the socket
    };
    Kind kind = EraseFail;
    int socket = 1;  // 1..4
    uint32_t block = 0;
    uint32_t page = 0;
    uint32_t count = 0;
    uint8_t maker = 0;
    uint8_t device = 0;
};

struct Job {
    Settings settings;
    std::vector<uint8_t> image;            // the host's page+spare layout
    unsigned socketMask = 0xF;             // bit s - 1: socket s takes part
    std::array<std::vector<uint32_t>, kSockets> factoryBad;  // per socket
    std::vector<Fault> faults;
    bool fpgaGiven = false;                // false: the platform's default FPGA
    uint32_t fpgaVersion = 0;
    uint32_t fpgaRevision = 0;
    uint32_t windowBytes = 0;              // 0: the whole image in one request
    // Streamed requests: the host puts its stream at each request's window
    // before handing it out (false: the stream stays where the last request
    // left it, and the algorithm seeks).
    bool streamAtWindow = true;
    std::vector<OpKind> ops;
    // How long the host waits for the module's answer to a signal (wall clock).
    uint32_t replyTimeoutMs = 5000;
    // The host's answer to a failure report: 1 go on with the other sockets,
    // 0 end the operation.
    uint8_t failReportAnswer = 1;
    // The operator aborts: SysEvtPendingGet answers nonzero after this many
    // calls (-1: never).
    int64_t abortAfterCalls = -1;

    Job& Set(const std::string& name, uint32_t value) {
        settings[name] = SettingValue::Number(value);
        return *this;
    }
    Job& SetText(const std::string& name, const std::string& text) {
        settings[name] = SettingValue::Text(text);
        return *this;
    }
    bool SocketInJob(int socket) const { return (socketMask >> (socket - 1)) & 1; }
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
    std::string name;      // "Initialize", "PowerUp", an OpName, "PowerDown"
    bool raised = false;   // ended by an error raised through the host
    int result = 0;        // the operation's answer (when it did not raise)
    RaisedError error;
    bool passed = false;
};

struct FailReportRecord {
    uint32_t op = 0;       // the device operation (AlgorithmTypes::DEV_OP_E)
    uint8_t dutMask = 0;   // as the algorithm gave it (bit i: DUT i + 1)
    std::vector<int> sockets;  // the sockets it names, 1..4
    uint32_t address = 0;
    uint16_t data = 0;
};

struct SocketResult {
    bool inJob = false;
    std::vector<uint32_t> factoryBad;    // what the job put on the device
    std::vector<uint32_t> detectedBad;   // what the scheme was told at power-up
    bool passed = false;
};

struct JobResult {
    bool linked = false;        // signal 3 was answered
    bool couldNotRun = false;   // the job could not run (error raised, no algorithm)
    std::string failure;        // why it could not run
    bool endedByHost = false;   // a failure report was answered "end": the rest was not run
    std::vector<OpResult> ops;  // Initialize, PowerUp, the job's operations, PowerDown
    std::vector<FailReportRecord> failReports;
    std::array<SocketResult, kSockets> sockets;
    // What the last read operation delivered, in the image's layout
    // (0x00 where nothing was read).
    std::vector<uint8_t> readData;
    std::vector<std::string> eventLog;
    std::string debug;
    uint64_t simTimeUs = 0;
    uint64_t hostMemoryLeftBytes = 0;
    uint64_t hostMemoryLeftBlocks = 0;
    // What the host found wrong in the algorithm's calls (a supply above the
    // device's limit, an unknown socket, a free of a block it never handed
    // out, ...), one text each.
    std::vector<std::string> hostFaults;

    const OpResult* Op(const std::string& name) const;
    bool SocketPassed(int socket) const { return sockets[socket - 1].passed; }
    // 0: every operation passed on every socket of the job; 1: a socket
    // failed; 2: the job could not run.
    int ExitStatus() const;
};

}  // namespace runner
}  // namespace sim
