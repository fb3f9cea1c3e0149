#include "sim/runner/CommandLine.h"

#include <algorithm>
#include <array>
#include <random>
#include <set>
#include <sstream>

#include "sim/fpga/Fpga.h"
#include "sim/runner/Dump.h"

namespace sim {
namespace runner {

const char* const kUsage =
    "usage: nandjob [--settings FILE] [--set 'name=value'] [--image FILE]\n"
    "               [--sockets 1,2,3,4] [--bad S:B,B-B,...] [--bad-random N[:SEED]]\n"
    "               [--fault SPEC] [--fpga VERSION[:REVISION]] [--window BYTES]\n"
    "               [--ops idcheck,erase,blankcheck,program,verify,read,\n"
    "                      otpprogram,otpverify,otpread,otpblankcheck]\n"
    "               [--devices DIR] [--device S:FILE[@FIRST]]\n"
    "               [--out DIR] [--dump FIRST-LAST]\n"
    "       nandjob --demo [--out DIR] [--dump FIRST-LAST]\n"
    "       nandjob --list-schemes\n"
    "       nandjob --make-image BLOCKS FILE\n"
    "       nandjob --help\n"
    "fault SPEC: S:erase:B  S:program:B:P  S:wear:B:N  S:flips:B:P:N  S:busy\n"
    "            S:id:MAKER:DEVICE  S:missing   (flips: N distinct bits, at most 16896)\n"
    "--bad S:B,...@SPARE[:VALUE]: the factory marks VALUE (default 0x00) at\n"
    "            spare byte SPARE (default 0) of pages 0, 1 and 63\n"
    "--out DIR: socket1.bin .. socket4.bin hold the blocks the devices hold\n"
    "            (runs that report.json names), or with --dump the range FIRST-LAST\n"
    "--devices DIR: the devices start as an earlier --out DIR left them\n"
    "            (socket1.bin .. socket4.bin at the blocks report.json names)\n"
    "--device S:FILE[@FIRST]: socket S starts with FILE's blocks from block FIRST\n"
    "            (default 0) on, in the page+spare layout\n"
    "--make-image BLOCKS FILE: writes a BLOCKS-block pattern image (each page's\n"
    "            main area tagged with its block and page, spare bytes 0xFF)\n"
    "--set 'name=value': a name with '#' or outer blanks is quoted:\n"
    "            --set '\"Kernel Block #\"=20'; NAME{A..B} sets one name per number\n"
    "--fpga VERSION: without a revision, the newest revision of the FPGA model\n"
    "--list-schemes: per id the display name and the job file that runs it\n"
    "            (jobs/ of the source tree, or $NAND_JOBS_DIR; - where none)\n"
    "--window BYTES: each request covers at most BYTES of image, in whole blocks\n"
    "            (at least one; default: the whole image in one request)\n";

namespace {

// The most bit flips a fault may ask of one page: its bits.
constexpr uint32_t kPageBits = (2048 + 64) * 8;

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) parts.push_back(cur);
    if (!s.empty() && s.back() == sep) parts.push_back("");
    return parts;
}

uint32_t Number(const std::string& t, const std::string& what) {
    SettingValue v;
    try {
        v = ParseSettingValue(t, "");
    } catch (const SettingsError&) {
        throw UsageError("bad " + what + " '" + t + "'");
    }
    if (v.isData) throw UsageError("bad " + what + " '" + t + "'");
    return v.value;
}

int Socket(const std::string& t) {
    if (t.size() != 1 || t[0] < '1' || t[0] > '4')
        throw UsageError("bad socket '" + t + "' (1 to 4)");
    return t[0] - '0';
}

uint32_t Block(const std::string& t) {
    uint32_t b = Number(t, "block");
    if (b >= kDeviceBlocks) {
        throw UsageError("block " + t + " is not on the device (0 to " +
                         std::to_string(kDeviceBlocks - 1) + ")");
    }
    return b;
}

Fault ParseFault(const std::string& spec) {
    std::vector<std::string> p = Split(spec, ':');
    if (p.size() < 2) throw UsageError("bad fault '" + spec + "'");
    Fault f;
    f.socket = Socket(p[0]);
    const std::string& kind = p[1];
    auto need = [&](size_t n) {
        if (p.size() != n) throw UsageError("bad fault '" + spec + "'");
    };
    if (kind == "erase") {
        need(3);
        f.kind = Fault::EraseFail;
        f.block = Block(p[2]);
    } else if (kind == "program") {
        need(4);
        f.kind = Fault::ProgramFail;
        f.block = Block(p[2]);
        f.page = Number(p[3], "page");
    } else if (kind == "wear") {
        need(4);
        f.kind = Fault::WearOut;
        f.block = Block(p[2]);
        f.count = Number(p[3], "erase count");
    } else if (kind == "flips") {
        need(5);
        f.kind = Fault::BitFlips;
        f.block = Block(p[2]);
        f.page = Number(p[3], "page");
        f.count = Number(p[4], "bit count");
        if (f.count > kPageBits) {
            throw UsageError("bad fault '" + spec + "': a page has " + std::to_string(kPageBits) +
                             " bits to flip");
        }
    } else if (kind == "busy") {
        need(2);
        f.kind = Fault::StuckBusy;
    } else if (kind == "id") {
        need(4);
        f.kind = Fault::WrongId;
        uint32_t m = Number(p[2], "maker id"), d = Number(p[3], "device id");
        if (m > 0xFF || d > 0xFF) throw UsageError("bad fault '" + spec + "' (ids are bytes)");
        f.maker = static_cast<uint8_t>(m);
        f.device = static_cast<uint8_t>(d);
    } else if (kind == "missing") {
        need(2);
        f.kind = Fault::Missing;
    } else {
        throw UsageError("unknown fault kind '" + kind + "' in '" + spec + "'");
    }
    return f;
}

void AddBad(std::vector<uint32_t>& list, uint32_t b) {
    if (std::find(list.begin(), list.end(), b) == list.end()) list.push_back(b);
}

// What the options said so far that a later one must not contradict
// without a word.
struct Given {
    unsigned badSockets = 0;                   // bit s - 1: a --bad names socket s
    std::array<std::string, kSockets> device;  // what gave socket s its device
};

// --bad S:B,...[@SPARE[:VALUE]]
void ParseBad(const std::string& v, Job& job, Given& given) {
    const size_t colon = v.find(':');
    if (colon == std::string::npos)
        throw UsageError("--bad needs S:B,... (got '" + ShownText(v) + "')");
    const int s = Socket(v.substr(0, colon));
    given.badSockets |= 1u << (s - 1);
    std::string blocks = v.substr(colon + 1);
    bool marked = false;
    FactoryMark mark;
    const size_t at = blocks.find('@');
    if (at != std::string::npos) {
        std::vector<std::string> p = Split(blocks.substr(at + 1), ':');
        if (p.empty() || p.size() > 2)
            throw UsageError("--bad needs S:B,...@SPARE[:VALUE] (got '" + ShownText(v) + "')");
        mark.spareWord = Number(p[0], "spare byte");
        if (mark.spareWord >= 64)
            throw UsageError("--bad: spare byte " + p[0] + " is not in the spare area (0 to 63)");
        if (p.size() == 2) {
            const uint32_t value = Number(p[1], "mark value");
            if (value > 0xFF) throw UsageError("--bad: the mark value " + p[1] + " is not a byte");
            mark.value = static_cast<uint8_t>(value);
        }
        marked = true;
        blocks = blocks.substr(0, at);
    }
    if (blocks.empty()) throw UsageError("--bad " + ShownText(v) + " names no block");
    for (const auto& b : Split(blocks, ',')) {
        // A block or a range FIRST-LAST of blocks.
        const size_t dash = b.find('-');
        const uint32_t first = Block(dash == std::string::npos ? b : b.substr(0, dash));
        const uint32_t last = dash == std::string::npos ? first : Block(b.substr(dash + 1));
        if (last < first)
            throw UsageError("--bad: the range " + ShownText(b) + " ends before it starts");
        for (uint32_t block = first; block <= last; ++block) {
            if (!marked) {
                AddBad(job.factoryBad[s - 1], block);
                continue;
            }
            mark.block = block;
            job.factoryMarks[s - 1].push_back(mark);
        }
    }
}

// A socket's device contents from a dump file, starting at block first.
DeviceStart ReadDeviceFile(const std::string& path, uint32_t first) {
    DeviceStart d;
    d.firstBlock = first;
    try {
        d.bytes = ReadFileBytes(path, kDeviceImageBytes, "the device holds");
    } catch (const SettingsError& e) {
        throw UsageError(e.what());
    }
    const uint64_t blocks = d.bytes.size() / kBlockImageBytes;
    if (d.bytes.size() % kBlockImageBytes != 0) {
        throw UsageError(path + " has " + std::to_string(d.bytes.size()) +
                         " bytes, not whole blocks of " + std::to_string(kBlockImageBytes));
    }
    if (first + blocks > kDeviceBlocks) {
        throw UsageError(path + ": " + std::to_string(blocks) + " blocks from block " +
                         std::to_string(first) + " go past the device's " +
                         std::to_string(kDeviceBlocks));
    }
    return d;
}

// The dump an earlier --out wrote, as its report.json names it (a plain
// range from block 0 when there is no report).
DumpRange DumpOf(const std::string& dir) {
    std::vector<uint8_t> bytes;
    try {
        bytes = ReadFileBytes(dir + "/report.json");
    } catch (const SettingsError&) {
        return DumpRange();
    }
    DumpRange d;
    try {
        d = DumpFromReport(std::string(bytes.begin(), bytes.end()));
    } catch (const std::runtime_error& e) {
        throw UsageError("--devices " + dir + ": " + e.what());
    }
    if (d.any && d.last >= kDeviceBlocks) {
        throw UsageError("--devices " + dir + ": report.json's dump names block " +
                         std::to_string(d.last) + ", which is not on the device (0 to " +
                         std::to_string(kDeviceBlocks - 1) + ")");
    }
    return d;
}

void ReadDevicesDir(const std::string& dir, Job& job, Given& given) {
    if (dir.empty()) throw UsageError("--devices needs a folder name");
    const DumpRange dump = DumpOf(dir);
    for (int s = 1; s <= kSockets; ++s) {
        if (!given.device[s - 1].empty()) {
            throw UsageError("socket " + std::to_string(s) + "'s device is given twice (" +
                             given.device[s - 1] + ", then --devices " + dir + ")");
        }
        given.device[s - 1] = "--devices " + dir;
        const std::string path = dir + "/socket" + std::to_string(s) + ".bin";
        DeviceStart d = ReadDeviceFile(path, dump.any ? dump.first : 0);
        if (dump.runs.empty()) {
            job.devices[s - 1] = std::move(d);
            continue;
        }
        // A dump of runs: the file holds each run's blocks, one run after
        // the other.
        uint64_t blocks = 0;
        for (const DumpRun& r : dump.runs) blocks += uint64_t(r.last) - r.first + 1;
        if (d.bytes.size() != blocks * kBlockImageBytes) {
            throw UsageError(path + " has " + std::to_string(d.bytes.size()) +
                             " bytes; the runs report.json names hold " + std::to_string(blocks) +
                             " blocks (" + std::to_string(blocks * kBlockImageBytes) + " bytes)");
        }
        DeviceStart& start = job.devices[s - 1];
        start = DeviceStart();
        uint64_t at = 0;
        for (size_t i = 0; i < dump.runs.size(); ++i) {
            const DumpRun& r = dump.runs[i];
            const uint64_t n = (uint64_t(r.last) - r.first + 1) * kBlockImageBytes;
            std::vector<uint8_t> bytes(d.bytes.begin() + ptrdiff_t(at),
                                       d.bytes.begin() + ptrdiff_t(at + n));
            at += n;
            if (i == 0) {
                start.firstBlock = r.first;
                start.bytes = std::move(bytes);
            } else {
                start.more.push_back({r.first, std::move(bytes)});
            }
        }
    }
}

// --device S:FILE[@FIRST]
void ReadDeviceOption(const std::string& v, Job& job, Given& given) {
    const size_t colon = v.find(':');
    if (colon == std::string::npos || colon + 1 == v.size()) {
        throw UsageError("--device needs S:FILE[@FIRST] (got '" + ShownText(v) + "')");
    }
    const int s = Socket(v.substr(0, colon));
    std::string path = v.substr(colon + 1);
    uint32_t first = 0;
    const size_t at = path.rfind('@');
    if (at != std::string::npos && at + 1 < path.size() &&
        path.find_first_not_of("0123456789abcdefABCDEFx", at + 1) == std::string::npos) {
        first = Block(path.substr(at + 1));
        path = path.substr(0, at);
    }
    if (!given.device[s - 1].empty()) {
        throw UsageError("socket " + std::to_string(s) + "'s device is given twice (" +
                         given.device[s - 1] + ", then --device " + ShownText(v) + ")");
    }
    given.device[s - 1] = "--device " + ShownText(v);
    job.devices[s - 1] = ReadDeviceFile(path, first);
}

// --make-image BLOCKS FILE.
void ParseMakeImage(const std::string& blocks, const std::string& path, CommandLine& cl) {
    cl.makeImagePath = path;
    cl.makeImageBlocks = Number(blocks, "block count");
    if (cl.makeImageBlocks == 0 || cl.makeImageBlocks > kDeviceBlocks) {
        throw UsageError("--make-image: the image has 1 to " + std::to_string(kDeviceBlocks) +
                         " blocks (got " + blocks + ")");
    }
    if (cl.makeImagePath.empty()) throw UsageError("--make-image needs a file name");
    cl.makeImage = true;
}

// --set 'name=value'.
void ParseSetOption(const std::string& v, Job& job) {
    // A comment or blank would be skipped without a word.
    const size_t first = v.find_first_not_of(" \t");
    if (first == std::string::npos || v[first] == '#') throw UsageError("--set needs 'name=value'");
    try {
        ParseSettingLine(v, "", "--set '" + ShownText(v) + "'", job.settings, &job.warnings);
    } catch (const SettingsError& e) {
        throw UsageError(e.what());
    }
    if (v.find('=') == std::string::npos) throw UsageError("--set needs 'name=value'");
}

// --fpga VERSION[:REVISION].
void ParseFpgaOption(const std::string& v, Job& job) {
    std::vector<std::string> p = Split(v, ':');
    if (p.empty() || p.size() > 2) throw UsageError("--fpga needs VERSION[:REVISION]");
    job.fpgaGiven = true;
    job.fpgaVersion = Number(p[0], "FPGA version");
    // Without a revision: the newest the platform's FPGA model knows.
    job.fpgaRevision = p.size() == 2 ? Number(p[1], "FPGA revision") : FpgaConfig().revision;
    if (job.fpgaVersion > 0xFFFF || job.fpgaRevision > 0xFF) {
        throw UsageError("--fpga: the version is 16 bits, the revision 8 bits");
    }
}

// --ops NAME,...
void ParseOpsOption(const std::string& v, Job& job) {
    job.ops.clear();
    if (v.empty()) throw UsageError("--ops names no operation");
    for (const auto& n : Split(v, ',')) {
        OpKind op;
        if (!OpFromName(n, &op)) throw UsageError("unknown operation '" + ShownText(n) + "'");
        job.ops.push_back(op);
    }
}

// --dump FIRST-LAST.
void ParseDumpOption(const std::string& v, CommandLine& cl) {
    const size_t dash = v.find('-');
    const std::string shape = "--dump needs FIRST-LAST, two block numbers 0 to " +
                              std::to_string(kDeviceBlocks - 1) + " (got '" + ShownText(v) + "')";
    if (dash == std::string::npos || dash == 0 || dash + 1 == v.size() ||
        v.find('-', dash + 1) != std::string::npos)
        throw UsageError(shape);
    cl.dumpFirst = Block(v.substr(0, dash));
    cl.dumpLast = Block(v.substr(dash + 1));
    if (cl.dumpFirst > cl.dumpLast) throw UsageError("--dump: FIRST is after LAST");
    cl.dumpGiven = true;
}

// The checks of the whole command line, and the job's defaults.
void CommandLineFinish(CommandLine& cl, const std::string& jobOption, bool opsGiven,
                       bool randomGiven, uint32_t randomCount, uint32_t randomSeed,
                       const Given& given) {
    Job& job = cl.job;
    if (job.socketMask == 0) throw UsageError("--sockets names no socket");
    // A mark on a socket that takes no part would be dropped without a word.
    for (int s = 1; s <= kSockets; ++s) {
        if (((given.badSockets >> (s - 1)) & 1) && !job.SocketInJob(s)) {
            throw UsageError("--bad names socket " + std::to_string(s) +
                             ", which --sockets leaves out of the job");
        }
    }
    // The image is all --make-image does: an option for a job would be
    // dropped without a word.
    if (cl.makeImage && (!jobOption.empty() || cl.demo || cl.listSchemes || !cl.outDir.empty())) {
        throw UsageError(
            "--make-image writes the image alone, not with " +
            (jobOption.empty() ? std::string("--demo, --list-schemes or --out") : jobOption));
    }
    // A range with nowhere to go would be dropped without a word.
    if (cl.dumpGiven && cl.outDir.empty()) throw UsageError("--dump needs --out DIR");
    // The demo runs a job of its own: an option for another job would be
    // dropped without a word.
    if (cl.demo && !jobOption.empty()) {
        throw UsageError("--demo runs its own job (only --out and --dump go with it), not " +
                         jobOption);
    }
    if (randomGiven) {
        std::mt19937 rng(randomSeed);
        std::uniform_int_distribution<uint32_t> pick(1, kDeviceBlocks - 1);
        for (int s = 0; s < kSockets; ++s) {
            std::set<uint32_t> chosen;
            while (chosen.size() < randomCount) chosen.insert(pick(rng));
            for (uint32_t b : chosen) AddBad(job.factoryBad[s], b);
        }
    }
    for (auto& list : job.factoryBad) std::sort(list.begin(), list.end());
    // The default job: with an image the whole programming run, without one
    // the identifier check.
    if (!opsGiven) {
        job.ops = job.image.empty() ? std::vector<OpKind>{OpKind::IdCheck}
                                    : std::vector<OpKind>{OpKind::IdCheck, OpKind::Erase,
                                                          OpKind::Program, OpKind::Verify};
    }
    if (!cl.demo && job.image.empty()) {
        for (OpKind op : job.ops) {
            if (op == OpKind::Program || op == OpKind::Verify || op == OpKind::Read ||
                op == OpKind::OtpProgram || op == OpKind::OtpVerify || op == OpKind::OtpRead) {
                throw UsageError(std::string("--ops ") + OpName(op) + " needs an --image");
            }
        }
    }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    Job& job = cl.job;
    bool randomGiven = false;
    uint32_t randomCount = 0, randomSeed = 1;
    bool opsGiven = false;
    Given given;
    std::string jobOption;  // the first option that describes the job
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (jobOption.empty() && a != "--demo" && a != "--list-schemes" && a != "--out" &&
            a != "--dump" && a != "--help" && a != "--make-image")
            jobOption = a;
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--demo") {
            cl.demo = true;
        } else if (a == "--list-schemes") {
            cl.listSchemes = true;
        } else if (a == "--help" || a == "-h") {
            cl.help = true;
        } else if (a == "--make-image") {
            const std::string blocks = value();
            ParseMakeImage(blocks, value(), cl);
        } else if (a == "--settings") {
            const std::string& path = value();
            try {
                ParseSettingsFile(path, job.settings, &job.warnings);
            } catch (const SettingsError& e) {
                throw UsageError(e.what());
            }
        } else if (a == "--set") {
            ParseSetOption(value(), job);
        } else if (a == "--image") {
            const std::string& path = value();
            // An image the device cannot hold would lose its end without a
            // word: it is refused, at the latest one byte past the device's
            // size.
            try {
                job.image = ReadFileBytes(path, kDeviceImageBytes, "the device holds");
            } catch (const SettingsError& e) {
                throw UsageError(e.what());
            }
            // An empty file would read as no image at all.
            if (job.image.empty()) throw UsageError("--image " + path + " is an empty file");
        } else if (a == "--devices") {
            ReadDevicesDir(value(), job, given);
        } else if (a == "--device") {
            ReadDeviceOption(value(), job, given);
        } else if (a == "--sockets") {
            job.socketMask = 0;
            for (const auto& s : Split(value(), ',')) job.socketMask |= 1u << (Socket(s) - 1);
        } else if (a == "--bad") {
            ParseBad(value(), job, given);
        } else if (a == "--bad-random") {
            std::vector<std::string> p = Split(value(), ':');
            if (p.empty() || p.size() > 2) throw UsageError("--bad-random needs N[:SEED]");
            randomCount = Number(p[0], "bad block count");
            if (randomCount >= kDeviceBlocks) throw UsageError("--bad-random: too many blocks");
            if (p.size() == 2) randomSeed = Number(p[1], "seed");
            randomGiven = true;
        } else if (a == "--fault") {
            job.faults.push_back(ParseFault(value()));
        } else if (a == "--fpga") {
            ParseFpgaOption(value(), job);
        } else if (a == "--window") {
            job.windowBytes = Number(value(), "window size");
            // 0 stands for no window (the whole image in one request).
            if (job.windowBytes == 0) {
                throw UsageError(
                    "--window 0: a request covers at least one block (leave --window out for the "
                    "whole image in one request)");
            }
        } else if (a == "--ops") {
            opsGiven = true;
            ParseOpsOption(value(), job);
        } else if (a == "--out") {
            cl.outDir = value();
            if (cl.outDir.empty()) throw UsageError("--out needs a folder name");
        } else if (a == "--dump") {
            ParseDumpOption(value(), cl);
        } else {
            throw UsageError("unknown argument '" + a + "'");
        }
    }
    CommandLineFinish(cl, jobOption, opsGiven, randomGiven, randomCount, randomSeed, given);
    return cl;
}

}  // namespace runner
}  // namespace sim
