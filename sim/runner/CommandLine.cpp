#include "sim/runner/CommandLine.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

namespace sim {
namespace runner {

const char* const kUsage =
    "usage: nandjob [--settings FILE] [--set 'name=value'] [--image FILE]\n"
    "               [--sockets 1,2,3,4] [--bad S:B,...] [--bad-random N[:SEED]]\n"
    "               [--fault SPEC] [--fpga VERSION[:REVISION]] [--window BYTES]\n"
    "               [--ops idcheck,erase,blankcheck,program,verify,read,\n"
    "                      otpprogram,otpverify,otpread,otpblankcheck]\n"
    "               [--out DIR] [--dump FIRST-LAST]\n"
    "       nandjob --demo [--out DIR] [--dump FIRST-LAST]\n"
    "       nandjob --list-schemes\n"
    "fault SPEC: S:erase:B  S:program:B:P  S:wear:B:N  S:flips:B:P:N  S:busy\n"
    "            S:id:MAKER:DEVICE  S:missing\n"
    "--window BYTES: each request covers at most BYTES of image, in whole blocks\n"
    "            (at least one; default: the whole image in one request)\n";

namespace {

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
    if (t.size() != 1 || t[0] < '1' || t[0] > '4') throw UsageError("bad socket '" + t + "' (1 to 4)");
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

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    Job& job = cl.job;
    bool randomGiven = false;
    uint32_t randomCount = 0, randomSeed = 1;
    bool opsGiven = false;
    std::string jobOption;  // the first option that describes the job
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (jobOption.empty() && a != "--demo" && a != "--list-schemes" && a != "--out" && a != "--dump")
            jobOption = a;
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "--demo") {
            cl.demo = true;
        } else if (a == "--list-schemes") {
            cl.listSchemes = true;
        } else if (a == "--settings") {
            const std::string& path = value();
            try {
                ParseSettingsFile(path, job.settings);
            } catch (const SettingsError& e) {
                throw UsageError(e.what());
            }
        } else if (a == "--set") {
            const std::string& v = value();
            // A comment or blank would be skipped without a word.
            const size_t first = v.find_first_not_of(" \t");
            if (first == std::string::npos || v[first] == '#') throw UsageError("--set needs 'name=value'");
            try {
                ParseSettingLine(v, "", "--set '" + v + "'", job.settings);
            } catch (const SettingsError& e) {
                throw UsageError(e.what());
            }
            if (v.find('=') == std::string::npos) throw UsageError("--set needs 'name=value'");
        } else if (a == "--image") {
            const std::string& path = value();
            // An image the device cannot hold would lose its end without a
            // word: it is refused before it is read.
            {
                std::ifstream in(path, std::ios::binary | std::ios::ate);
                const std::streamoff size = in ? std::streamoff(in.tellg()) : 0;
                if (size > 0 && uint64_t(size) > kDeviceImageBytes) {
                    throw UsageError("image " + path + " has " + std::to_string(size) +
                                     " bytes, more than the device holds (" +
                                     std::to_string(kDeviceImageBytes) + ")");
                }
            }
            try {
                job.image = ReadFileBytes(path);
            } catch (const SettingsError& e) {
                throw UsageError(e.what());
            }
        } else if (a == "--sockets") {
            job.socketMask = 0;
            for (const auto& s : Split(value(), ',')) job.socketMask |= 1u << (Socket(s) - 1);
        } else if (a == "--bad") {
            const std::string& v = value();
            size_t colon = v.find(':');
            if (colon == std::string::npos) throw UsageError("--bad needs S:B,... (got '" + v + "')");
            int s = Socket(v.substr(0, colon));
            for (const auto& b : Split(v.substr(colon + 1), ',')) AddBad(job.factoryBad[s - 1], Block(b));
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
            std::vector<std::string> p = Split(value(), ':');
            if (p.empty() || p.size() > 2) throw UsageError("--fpga needs VERSION[:REVISION]");
            job.fpgaGiven = true;
            job.fpgaVersion = Number(p[0], "FPGA version");
            job.fpgaRevision = p.size() == 2 ? Number(p[1], "FPGA revision") : 0;
            if (job.fpgaVersion > 0xFFFF || job.fpgaRevision > 0xFF) {
                throw UsageError("--fpga: the version is 16 bits, the revision 8 bits");
            }
        } else if (a == "--window") {
            job.windowBytes = Number(value(), "window size");
        } else if (a == "--ops") {
            opsGiven = true;
            job.ops.clear();
            for (const auto& n : Split(value(), ',')) {
                OpKind op;
                if (!OpFromName(n, &op)) throw UsageError("unknown operation '" + n + "'");
                job.ops.push_back(op);
            }
        } else if (a == "--out") {
            cl.outDir = value();
        } else if (a == "--dump") {
            const std::string& v = value();
            size_t dash = v.find('-');
            if (dash == std::string::npos) throw UsageError("--dump needs FIRST-LAST");
            cl.dumpFirst = Block(v.substr(0, dash));
            cl.dumpLast = Block(v.substr(dash + 1));
            if (cl.dumpFirst > cl.dumpLast) throw UsageError("--dump: FIRST is after LAST");
            cl.dumpGiven = true;
        } else {
            throw UsageError("unknown argument '" + a + "'");
        }
    }
    if (job.socketMask == 0) throw UsageError("--sockets names no socket");
    // The demo runs a job of its own: an option for another job would be
    // dropped without a word.
    if (cl.demo && !jobOption.empty()) {
        throw UsageError("--demo runs its own job (only --out and --dump go with it), not " + jobOption);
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
        job.ops = job.image.empty()
                      ? std::vector<OpKind>{OpKind::IdCheck}
                      : std::vector<OpKind>{OpKind::IdCheck, OpKind::Erase, OpKind::Program, OpKind::Verify};
    }
    if (!cl.demo && job.image.empty()) {
        for (OpKind op : job.ops) {
            if (op == OpKind::Program || op == OpKind::Verify || op == OpKind::Read ||
                op == OpKind::OtpProgram || op == OpKind::OtpVerify || op == OpKind::OtpRead) {
                throw UsageError(std::string("--ops ") + OpName(op) + " needs an --image");
            }
        }
    }
    return cl;
}

}  // namespace runner
}  // namespace sim
