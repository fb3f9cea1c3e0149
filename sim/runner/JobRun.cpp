#include "sim/runner/JobRun.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <ctime>
#include <cstring>
#include <functional>
#include <map>
#include <stdexcept>

#include "alg/include/FlashAlg64.h"
#include "alg/include/ResultCodes.h"
#include "alg/stdnand.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/BadBlockMgr.h"
#include "lm/entry/LmEntry.h"
#include "sim/Platform.h"
#include "sim/SimClock.h"
#include "sim/host/SimHost.h"
#include "sim/nand/NandDevice.h"
#include "sim/ose/DebugOut.h"
#include "sim/ose/Ose.h"

namespace sim {
namespace runner {

namespace {

// The host's current-operation words (the first word of CurOpGet).
constexpr uint32_t kCurOpIdCheck = 0;
constexpr uint32_t kCurOpBlankCheck = 1;
constexpr uint32_t kCurOpErase = 2;
constexpr uint32_t kCurOpProgram = 3;
constexpr uint32_t kCurOpVerify = 5;
constexpr uint32_t kCurOpRead = 6;
// A separate verify after a program that verified as it went.
constexpr uint32_t kCurOpVerifyAfterInterleaved = 10;

// Jobs of this process that ended with host memory still allocated.
std::atomic<uint64_t> g_leakyJobs{0};

std::vector<int> SocketsOfDutMask(uint8_t dutMask) {
    std::vector<int> sockets;
    for (int s = 1; s <= kSockets; ++s) {
        if (dutMask & (1u << (kSockets - s))) sockets.push_back(s);
    }
    return sockets;
}

uint8_t SocketBitsOfDutMask(uint8_t dutMask) {
    uint8_t bits = 0;
    for (int s : SocketsOfDutMask(dutMask)) bits |= uint8_t(1u << (s - 1));
    return bits;
}

// The NAND algorithm behind the host's object (null for another kind).
StdNand* StdNandOf(MHAlgorithm* alg) {
    if (alg == nullptr || (alg->AlgoTypeGet() & 0xFFFFu) != AlgorithmTypes::ALGO_STDNAND)
        return nullptr;
    return static_cast<StdNand*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)));
}

bool AllErased(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (p[i] != 0xFF) return false;
    }
    return true;
}

std::string TrimLineEnds(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// The last and the first line of an event-log entry that holds more than
// blanks (empty: none does).
std::string LastLineOf(const std::string& entry) {
    std::string text = TrimLineEnds(entry);
    for (;;) {
        const size_t cut = text.find_last_of("\r\n");
        const std::string line = cut == std::string::npos ? text : text.substr(cut + 1);
        if (line.find_first_not_of(" \t") != std::string::npos) return line;
        if (cut == std::string::npos) return "";
        text.resize(cut);
    }
}

std::string FirstLineOf(const std::string& entry) {
    size_t at = 0;
    while (at <= entry.size()) {
        const size_t cut = entry.find_first_of("\r\n", at);
        const std::string line =
            entry.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
        if (line.find_first_not_of(" \t") != std::string::npos) return line;
        if (cut == std::string::npos) break;
        at = cut + 1;
    }
    return "";
}

// Whether a registered scheme answers to the id.
bool SchemeRegistered(uint32_t id) {
    const BBSchemeTable& table = BBSchemeTableGet();
    for (int i = 0; i < table.iNumBBQEntries; ++i) {
        uint32_t got = 0;
        if (BadBlockMgr::BBSchemeGetID(table.BBQ_Ptrs[i], &got) && got == id) return true;
    }
    return false;
}

}  // namespace

struct JobRun::Impl {
    Impl(Job& j, JobResult& r) : job(j), res(r) {}

    Job& job;
    JobResult& res;
    std::unique_ptr<Platform> platform;
    std::unique_ptr<ose::ModuleProcess> process;
    MHAlgorithm* alg = nullptr;
    FlashAlg* flash = nullptr;
    FlashAlg64* paging = nullptr;  // null: the algorithm takes no image requests
    std::chrono::milliseconds timeout{0};
    uint64_t startUs = 0;
    uint8_t failedSockets = 0;  // bit s - 1
    uint8_t notInJob = 0;       // bit s - 1: the operator left socket s out
    bool hostEnded = false;     // a failure report was answered "end"
    // The pages the devices held before the job (an earlier job's contents,
    // the factory's marks), per socket and row: a block counts as written
    // when the job changed it. The factory's marks are kept here; pages of
    // an earlier job's contents are read from the job's DeviceStart.
    std::map<std::pair<int, uint32_t>, std::vector<uint8_t>> before;
    DumpRange started;  // the blocks the devices started with (DeviceStart)
    // The host operation running now and where the event log stood when it
    // started and at the last failure report: each report keeps the lines
    // the algorithm posted for it (FailReportRecord::logLines).
    std::string stepName;
    size_t stepLogStart = 0;
    size_t reportLogEnd = 0;
    struct ReportContext {
        std::string during;
        std::vector<std::string> logLines;
        int opIndex = -1;
        size_t logAt = 0;  // the event log's length at the report
    };
    std::vector<ReportContext> reportContext;
    bool programRan = false;
    bool opsRanToTheEnd = false;  // every operation of the job was run

    SimHost& Host() { return platform->Host(); }
    NandDevice& Device(int socket) {
        // The platform counts devices by DUT, in the opposite order to sockets.
        NandDevice* d = platform->Device(kSockets - socket);
        if (d == nullptr) throw std::logic_error("the platform has no device model");
        return *d;
    }

    // ---- before the module is loaded ------------------------------------
    void LoadPlatform();
    void HandOverSettingsAndImage();
    void PutStartContents();
    void PutFactoryMarks();
    void InjectFaults();
    void AnswerFailReportsAsAHost();

    // ---- the module's life ------------------------------------------------
    bool Link();
    void RunSession();
    bool Step(const std::string& name, const std::function<int()>& call,
              const std::function<bool(int)>& pass);
    int OverImageRequests(const std::function<int(ImagePageInfo&)>& fn, std::vector<uint8_t>* into);
    bool RunOperation(OpKind op);
    bool ReadEachSocket();
    void DropFailedSockets();
    void Destroy();

    // ---- afterwards -------------------------------------------------------
    void CollectDetectedBad();
    void CollectResults();
    void WarnOfSettingsNeverAsked();
    void NoteCause(OpResult& op, size_t logBefore);
    std::string SettingsNotAskedText(const std::string& near) const;

    // The page the device held at the start (null: erased).
    const uint8_t* StartPage(int socket, uint32_t row, uint32_t pageBytes, uint32_t ppb) const;
};

// ---- before the module is loaded ----------------------------------------------

// Loads the module: the platform puts every module-life state back to its
// load-time values and starts the clock.
void JobRun::Impl::LoadPlatform() {
    PlatformConfig cfg;
    cfg.fpgaModel = true;
    cfg.activeSockets = static_cast<uint8_t>(job.socketMask & 0xF);
    if (job.fpgaGiven) {
        cfg.fpgaVersion = static_cast<uint16_t>(job.fpgaVersion);
        cfg.fpgaRevision = static_cast<uint8_t>(job.fpgaRevision);
    }
    platform.reset(new Platform(cfg));
    startUs = Clock::NowUs();
    // Like a production host, the sockets the operator left out are never
    // turned on, whatever the algorithm asks.
    notInJob = static_cast<uint8_t>(~job.socketMask & 0xF);
    Host().SocketsOutOfJobSet(notInJob);
}

void JobRun::Impl::HandOverSettingsAndImage() {
    SimHost& host = Host();
    for (const auto& kv : job.settings) {
        if (kv.second.isData)
            host.DataSettingSet(kv.first, kv.second.data);
        else
            host.SettingSet(kv.first, kv.second.value);
    }
    host.ImageSet(std::move(job.image));
    job.image.clear();
    platform->DevicesShareImage();
    // Without an image the host's flags name no block: an erase or a blank
    // check then covers every block of the device.
    if (host.Image().empty()) {
        const bool eraseOrCheck = std::any_of(job.ops.begin(), job.ops.end(), [](OpKind op) {
            return op == OpKind::Erase || op == OpKind::BlankCheck;
        });
        if (eraseOrCheck) {
            host.FlagSetAll(0, 1);
            host.FlagSetAll(1, 1);
            res.warnings.push_back(
                "no image: erase and blank check cover every block of the device");
        }
    }
}

// What an earlier job left on the devices: each run of blocks of a
// socket's DeviceStart, runs ascending and apart.
void JobRun::Impl::PutStartContents() {
    for (int s = 1; s <= kSockets; ++s) {
        const DeviceStart& start = job.devices[s - 1];
        if (start.Empty()) continue;
        NandDevice& d = Device(s);
        const uint32_t ppb = d.Config().pagesPerBlock;
        const uint32_t pb = d.PageBytes();
        const uint64_t blockBytes = uint64_t(ppb) * pb;
        uint64_t nextFree = 0;  // the first block a later run may start at
        auto put = [&](uint32_t firstBlock, const std::vector<uint8_t>& bytes) {
            const uint64_t blocks = bytes.size() / blockBytes;
            if (bytes.size() % blockBytes != 0 || firstBlock >= d.Config().blocks ||
                blocks > d.Config().blocks - firstBlock) {
                throw std::invalid_argument(
                    "socket " + std::to_string(s) + ": the device contents (" +
                    std::to_string(bytes.size()) + " bytes from block " +
                    std::to_string(firstBlock) + ") are not whole blocks of " +
                    std::to_string(blockBytes) + " bytes within the device's " +
                    std::to_string(d.Config().blocks) + " blocks");
            }
            if (blocks == 0) return;
            if (firstBlock < nextFree) {
                throw std::invalid_argument(
                    "socket " + std::to_string(s) + ": the device contents from block " +
                    std::to_string(firstBlock) + " overlap or precede the run before them");
            }
            nextFree = firstBlock + blocks;
            for (uint64_t i = 0; i < blocks * ppb; ++i) {
                const uint8_t* page = bytes.data() + i * pb;
                if (!AllErased(page, pb)) d.PageLoad(uint32_t(firstBlock * ppb + i), page);
            }
            const uint32_t last = firstBlock + uint32_t(blocks) - 1;
            if (!started.any || firstBlock < started.first) started.first = firstBlock;
            if (!started.any || last > started.last) started.last = last;
            started.any = true;
        };
        put(start.firstBlock, start.bytes);
        for (const DeviceStart::Run& run : start.more) put(run.firstBlock, run.bytes);
    }
}

void JobRun::Impl::PutFactoryMarks() {
    for (int s = 1; s <= kSockets; ++s) {
        NandDevice& d = Device(s);
        auto onDevice = [&](uint32_t b) {
            if (b >= d.Config().blocks) {
                throw std::invalid_argument("factory bad block " + std::to_string(b) +
                                            " is not on the device");
            }
        };
        for (uint32_t b : job.factoryBad[s - 1]) {
            onDevice(b);
            d.FactoryBadSet(b);
        }
        for (const FactoryMark& m : job.factoryMarks[s - 1]) {
            onDevice(m.block);
            if (m.spareWord >= d.Config().spareWords) {
                throw std::invalid_argument("the factory mark of block " + std::to_string(m.block) +
                                            " is at spare word " + std::to_string(m.spareWord) +
                                            ", beyond the spare area's " +
                                            std::to_string(d.Config().spareWords));
            }
            d.FactoryBadSet(m.block, m.spareWord, m.value);
        }
    }
    for (int s = 1; s <= kSockets; ++s) {
        NandDevice& d = Device(s);
        const uint32_t ppb = d.Config().pagesPerBlock;
        for (uint32_t b : job.FactoryBadOf(s)) {
            for (uint32_t p = 0; p < ppb; ++p) {
                if (d.PageWritten(b * ppb + p)) before[{s, b * ppb + p}] = d.PageGet(b * ppb + p);
            }
        }
    }
}

void JobRun::Impl::InjectFaults() {
    for (const Fault& f : job.faults) {
        NandDevice& d = Device(f.socket);
        const uint32_t ppb = d.Config().pagesPerBlock;
        if (f.block >= d.Config().blocks || f.page >= ppb) {
            throw std::invalid_argument("a fault names a page that is not on the device");
        }
        switch (f.kind) {
            case Fault::EraseFail: d.EraseFailSet(f.block); break;
            case Fault::ProgramFail: d.ProgramFailSet(f.block * ppb + f.page); break;
            case Fault::WearOut: d.WearOutSet(f.block, f.count); break;
            case Fault::BitFlips:
                if (uint64_t(f.count) > uint64_t(d.PageBytes()) * 8) {
                    throw std::invalid_argument("a bit-flip fault of " + std::to_string(f.count) +
                                                " bits is more than the page's " +
                                                std::to_string(uint64_t(d.PageBytes()) * 8));
                }
                d.BitFlipsSet(f.block * ppb + f.page, f.count);
                break;
            case Fault::StuckBusy: d.StuckBusySet(true); break;
            case Fault::WrongId: d.IdsSet({f.maker, f.device}); break;
            case Fault::Missing: d.PresentSet(false); break;
        }
    }
}

// Like a production host, the runner fails the sockets a report names,
// takes them out of the active set at once (a failed socket gets no more
// cycles of the operation) and lets the operation go on with the others.
// When it answers "end", the host ends the job after that operation.
void JobRun::Impl::AnswerFailReportsAsAHost() {
    SimHost& host = Host();
    const uint8_t answer = job.failReportAnswer;
    host.FailPolicySet([this, &host, answer](const SimHost::FailReport& r) -> uint8_t {
        // The lines the algorithm posted last in this operation before the
        // report (after the report before it), one per socket it names.
        const std::vector<std::string>& log = host.EventLog();
        ReportContext context;
        context.during = stepName;
        context.opIndex = int(res.ops.size());  // the operation running is the next one listed
        context.logAt = log.size();
        const size_t wanted = std::max<size_t>(1, SocketsOfDutMask(r.dutMask).size());
        for (size_t i = log.size();
             i > std::max(stepLogStart, reportLogEnd) && context.logLines.size() < wanted; --i) {
            const std::string line = LastLineOf(log[i - 1]);
            if (!line.empty()) context.logLines.insert(context.logLines.begin(), line);
        }
        reportLogEnd = log.size();
        reportContext.push_back(context);
        const uint8_t bits = SocketBitsOfDutMask(r.dutMask);
        failedSockets |= bits;
        host.SocketsOutOfJobSet(static_cast<uint8_t>(failedSockets | notInJob));
        host.ActiveSocketsSet(static_cast<uint8_t>(host.ActiveSocketsGet() & ~bits));
        if (answer == 0) hostEnded = true;
        return answer;
    });
    host.AbortAfterSet(job.abortAfterCalls);
}

// ---- the module's life ---------------------------------------------------------

// Starts the module's process and links it with signal 3.
bool JobRun::Impl::Link() {
    process.reset(new ose::ModuleProcess(&lm_alg_main));
    timeout = std::chrono::milliseconds(job.replyTimeoutMs);
    SIGNAL* reply =
        process->Call(LM_SIG_LINK, static_cast<void*>(static_cast<ProgAPI*>(&Host())), timeout);
    if (reply == nullptr) {
        res.couldNotRun = true;
        res.failure = "the algorithm did not answer signal 3 (it could not be built)";
        return false;
    }
    alg = static_cast<MHAlgorithm*>(reply->ptr_sig.ptr);
    free_buf(&reply);
    res.linked = true;
    if (alg == nullptr) return false;
    flash = static_cast<FlashAlg*>(alg);
    const uint32_t kind = alg->AlgoTypeGet() & 0xFFFFu;
    paging = (kind == 5 || kind == 6 || kind == 8 || kind == 9) ? static_cast<FlashAlg64*>(flash)
                                                                : nullptr;
    return true;
}

// One host call; an error raised through the host ends it.
bool JobRun::Impl::Step(const std::string& name, const std::function<int()>& call,
                        const std::function<bool(int)>& pass) {
    SimHost& host = Host();
    OpResult op;
    op.name = name;
    const size_t reportsBefore = host.FailReports().size();
    const size_t logBefore = host.EventLog().size();
    stepName = name;
    stepLogStart = logBefore;
    const uint64_t simBefore = Clock::NowUs();
    const std::clock_t cpuBefore = std::clock();
    try {
        op.result = call();
        op.passed = pass(op.result);
    } catch (const ProgAPIError& e) {
        op.raised = true;
        op.error.code = e.code;
        op.error.line = e.line;
        op.error.file = e.file;
        op.error.message = e.message;
        NoteCause(op, logBefore);
    }
    // A report the algorithm posted no line before: the first line it
    // posted after it in this operation (before the next report) says why.
    const std::vector<std::string>& log = host.EventLog();
    for (size_t i = reportsBefore; i < reportContext.size(); ++i) {
        ReportContext& c = reportContext[i];
        if (!c.logLines.empty()) continue;
        const size_t end = i + 1 < reportContext.size() ? reportContext[i + 1].logAt : log.size();
        for (size_t at = c.logAt; at < end && c.logLines.empty(); ++at) {
            const std::string line = FirstLineOf(log[at]);
            if (!line.empty()) c.logLines.push_back(line);
        }
    }
    op.simUs = Clock::NowUs() - simBefore;
    op.cpuUs = uint64_t(double(std::clock() - cpuBefore) * 1e6 / CLOCKS_PER_SEC);
    // A failed operation that names no socket fails every socket of it.
    if (!op.passed && host.FailReports().size() == reportsBefore)
        failedSockets |= host.ActiveSocketsGet();
    res.ops.push_back(op);
    return !op.raised;
}

// The image requests of one operation, window after window; a read gets
// windows over a buffer of its own, so what it reads back can be compared
// with the image.
int JobRun::Impl::OverImageRequests(const std::function<int(ImagePageInfo&)>& fn,
                                    std::vector<uint8_t>* into) {
    SimHost& host = Host();
    if (paging == nullptr)
        host.ErrorRaise(host_error::kNotSupported, __LINE__, "runner", "no image operations");
    // Program and verify requests may be streamed when the algorithm offers
    // the Quickline mode.
    const uint32_t mode =
        into == nullptr && paging->IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr)
            ? ImagePageInfo::IMAGE_MODE_QUICKLINE
            : ImagePageInfo::IMAGE_MODE_NORMAL;
    std::vector<ImagePageInfo> reqs = host.ImageRequests(job.windowBytes, mode, into == nullptr);
    if (into != nullptr) {
        into->assign(host.Image().size(), 0x00);
        const uint8_t* base = host.Image().data();
        for (ImagePageInfo& req : reqs) {
            if (req.beg_data_p == nullptr) continue;
            req.beg_data_p = into->data() + (req.beg_data_p - base);
            req.end_data_p = into->data() + (req.end_data_p - base);
        }
    }
    for (ImagePageInfo& req : reqs) {
        // Like a production host, the runner puts its stream at a streamed
        // request's window before handing the request out.
        if (req.image_mode == ImagePageInfo::IMAGE_MODE_QUICKLINE && job.streamAtWindow)
            platform->StreamPositionAt(req.ImageOffset());
        const int r = fn(req);
        if (r != 0) return r;
    }
    return 0;
}

// Sockets that failed take no part in the later operations.
void JobRun::Impl::DropFailedSockets() {
    SimHost& host = Host();
    host.SocketsOutOfJobSet(static_cast<uint8_t>(failedSockets | notInJob));
    host.ActiveSocketsSet(static_cast<uint8_t>(host.ActiveSocketsGet() & ~failedSockets));
}

bool JobRun::Impl::RunOperation(OpKind op) {
    SimHost& host = Host();
    const std::string name = OpName(op);
    auto zero = [](int r) { return r == op_result::kOk; };
    auto image = [&](const std::function<int(ImagePageInfo&)>& fn, std::vector<uint8_t>* into) {
        return OverImageRequests(fn, into);
    };
    switch (op) {
        case OpKind::IdCheck:
            host.CurOpSet(kCurOpIdCheck);
            return Step(
                name, [&] { return flash->IDCheck(); },
                [](int r) { return r == id_check_result::kPassed; });
        case OpKind::Erase:
            host.CurOpSet(kCurOpErase);
            return Step(
                name, [&] { return flash->Erase(); }, zero);
        case OpKind::BlankCheck:
            host.CurOpSet(kCurOpBlankCheck);
            return Step(
                name, [&] { return flash->BlankCheck(); }, zero);
        case OpKind::Program: {
            host.CurOpSet(kCurOpProgram);
            const bool go = Step(
                name,
                [&] {
                    return image([&](ImagePageInfo& q) { return paging->Program(q); }, nullptr);
                },
                zero);
            programRan = true;
            return go;
        }
        case OpKind::Verify: {
            auto it = job.settings.find("Verify After Programming");
            const bool interleaved = programRan && it != job.settings.end() && !it->second.isData &&
                                     it->second.value != 0;
            host.CurOpSet(interleaved ? kCurOpVerifyAfterInterleaved : kCurOpVerify);
            return Step(
                name,
                [&] { return image([&](ImagePageInfo& q) { return paging->Verify(q); }, nullptr); },
                zero);
        }
        case OpKind::Read:
            host.CurOpSet(kCurOpRead);
            if (job.readEachSocket) return ReadEachSocket();
            return Step(
                name,
                [&] {
                    return image([&](ImagePageInfo& q) { return paging->Read(q); }, &res.readData);
                },
                zero);
        // The OTP area alone, over the image's requests (nothing runs for a
        // device without an OTP record).
        case OpKind::OtpProgram:
        case OpKind::OtpVerify:
        case OpKind::OtpRead:
        case OpKind::OtpBlankCheck: {
            StdNand* nand = StdNandOf(alg);
            if (nand == nullptr)
                host.ErrorRaise(host_error::kNotSupported, __LINE__, "runner", "no OTP operations");
            host.CurOpSet(op == OpKind::OtpProgram  ? kCurOpProgram
                          : op == OpKind::OtpVerify ? kCurOpVerify
                          : op == OpKind::OtpRead   ? kCurOpRead
                                                    : kCurOpBlankCheck);
            return Step(
                name,
                [&] {
                    switch (op) {
                        case OpKind::OtpProgram:
                            return image([&](ImagePageInfo& q) { return nand->ProgramOTP(q); },
                                         nullptr);
                        case OpKind::OtpVerify:
                            return image([&](ImagePageInfo& q) { return nand->VerifyOTP(q); },
                                         nullptr);
                        case OpKind::OtpRead:
                            return image([&](ImagePageInfo& q) { return nand->ReadOTP(q); },
                                         &res.readData);
                        default: return nand->BlankCheckOTP();
                    }
                },
                zero);
        }
    }
    return true;
}

// A read on each socket still in the job in turn, each socket the host's
// read socket once. A read that fails without a failure report fails its
// own socket alone.
bool JobRun::Impl::ReadEachSocket() {
    SimHost& host = Host();
    const uint8_t sockets = static_cast<uint8_t>(host.ActiveSocketsGet() & 0xF);
    bool go = true;
    bool first = true;
    for (int s = 1; s <= kSockets && go; ++s) {
        if (!((sockets >> (s - 1)) & 1) || ((failedSockets >> (s - 1)) & 1)) continue;
        host.ReadSocketSet(static_cast<uint16_t>(s));
        if (host.SingleSocketMode()) host.SktModeSet(1);
        const uint8_t failedBefore = failedSockets;
        const size_t reportsBefore = host.FailReports().size();
        std::vector<uint8_t>& into = res.readBySocket[s - 1];
        go = Step(
            OpName(OpKind::Read),
            [&] {
                return OverImageRequests([&](ImagePageInfo& q) { return paging->Read(q); }, &into);
            },
            [](int r) { return r == op_result::kOk; });
        res.ops.back().socket = s;
        if (host.FailReports().size() == reportsBefore)
            failedSockets = static_cast<uint8_t>(failedBefore | (failedSockets & (1u << (s - 1))));
        if (first) res.readData = into;
        first = false;
    }
    host.ReadSocketSet(0);
    return go;
}

// Initialize, PowerUp, the job's operations and PowerDown.
void JobRun::Impl::RunSession() {
    SimHost& host = Host();
    auto none = [](int) { return true; };
    bool go = Step(
        "Initialize",
        [&] {
            alg->Initialize();
            return 0;
        },
        none);
    if (!go) return;
    go = Step(
        "PowerUp",
        [&] {
            alg->PowerUp();
            return 0;
        },
        none);
    CollectDetectedBad();
    for (size_t i = 0; go && i < job.ops.size(); ++i) {
        DropFailedSockets();
        if (host.ActiveSocketsGet() == 0) break;
        // The job was ended: the sockets still in it did not get the
        // operations that were left.
        if (hostEnded) {
            failedSockets |= host.ActiveSocketsGet();
            res.endedByHost = true;
            break;
        }
        // Every operation starts with all sockets of the job in use (a read
        // leaves the controller on its read socket).
        if (host.SingleSocketMode()) host.SktModeSet(1);
        go = RunOperation(job.ops[i]);
        if (go && i + 1 == job.ops.size()) opsRanToTheEnd = true;
    }
    // No operation left for a socket still in the job: they all ran.
    if (go && (job.ops.empty() || host.ActiveSocketsGet() == 0) && !hostEnded)
        opsRanToTheEnd = true;
    if (host.SingleSocketMode()) host.SktModeSet(1);
    Step(
        "PowerDown",
        [&] {
            alg->PowerDown();
            return 0;
        },
        none);
}

// Destroys the algorithm with signal 4.
void JobRun::Impl::Destroy() {
    SIGNAL* ack = process->Call(LM_SIG_DESTROY, nullptr, timeout);
    if (ack != nullptr)
        free_buf(&ack);
    else if (!res.couldNotRun)
        res.failure = "the module did not acknowledge signal 4";
    alg = nullptr;
}

// ---- afterwards -----------------------------------------------------------------

// What the scheme was told at power-up, per socket.
void JobRun::Impl::CollectDetectedBad() {
    StdNand* nand = StdNandOf(alg);
    BadBlockMgr* bbm = nand ? nand->m_bb_mgr_p : nullptr;
    if (bbm == nullptr) return;
    res.schemeBlocksProg = bbm->NumBlocksProgGet();
    for (int s = 1; s <= kSockets; ++s) {
        // The scheme's lists are per DUT; DUT = 5 - socket.
        const int dut = kSockets + 1 - s;
        std::vector<uint32_t>& out = res.sockets[s - 1].detectedBad;
        out.clear();
        res.sockets[s - 1].badFound = bbm->m_bad_blk_found[dut - 1];
        const BadBlockMgr::BadBlkTable* list = bbm->m_bad_blk_list[dut - 1];
        if (list == nullptr) continue;
        for (uint32_t i = 0; i < bbm->m_bad_blk_cnt[dut - 1]; ++i) out.push_back(list[i].dwBlock);
        // A scheme that keeps its list without reporting each block.
        res.sockets[s - 1].badFound =
            std::max<uint32_t>(res.sockets[s - 1].badFound, uint32_t(out.size()));
    }
}

// What the host saw of a raised error's cause, for the runner's message.
void JobRun::Impl::NoteCause(OpResult& op, size_t logBefore) {
    const std::string message = TrimLineEnds(op.error.message);
    // A number setting asked for by its name but given as data (a quoted
    // string or @file) reads as missing.
    const std::string missing = "Missing parameter: ";
    if (op.error.code == host_error::kSetting && message.compare(0, missing.size(), missing) == 0) {
        const std::string name = message.substr(missing.size());
        auto it = job.settings.find(name);
        if (it != job.settings.end() && it->second.isData) {
            op.note = "the setting '" + name +
                      "' is given as data (a quoted string or @file), not as a number";
            return;
        }
        // A name spelt otherwise in the job: the settings given that were
        // not asked for, the closest spellings first.
        if (it == job.settings.end()) {
            const std::string given = SettingsNotAskedText(name);
            if (!given.empty()) {
                op.note = "given but never asked for (is one of them '" + name + "'?): " + given;
                return;
            }
        }
    }
    // An id no scheme has: the list of them is one option away.
    const std::string unsupported = "Unsupported Bad block handling type ID=";
    if (message.compare(0, unsupported.size(), unsupported) == 0) {
        auto it = job.settings.find("Bad block handling type");
        if (it != job.settings.end() && !it->second.isData && !SchemeRegistered(it->second.value)) {
            op.note = "no scheme has the id " + std::to_string(it->second.value) +
                      " (\"Bad block handling type\"); nandjob --list-schemes lists the ids";
            return;
        }
    }
    // When the operation's event log ends with the error's own text (cut
    // into lines), the line posted just before it says what the error was
    // about: the block and page of a bad-block mark in the image.
    const std::vector<std::string>& log = Host().EventLog();
    bool ownText = false;
    for (size_t i = log.size(); i > logBefore; --i) {
        const std::string line = TrimLineEnds(log[i - 1]);
        if (line.empty()) continue;
        if (message.find(line) != std::string::npos) {
            ownText = true;
            continue;
        }
        if (ownText) op.note = "event log: " + line;
        break;
    }
}

// The settings of the job the algorithm has not asked for, ordered by how
// close each name is to near (letter case and blanks aside), the closest
// first; at most kShown of them, then how many more.
std::string JobRun::Impl::SettingsNotAskedText(const std::string& near) const {
    const SimHost& host = platform->Host();
    auto folded = [](const std::string& t) {
        std::string f;
        for (unsigned char c : t) {
            if (c != ' ' && c != '\t') f += char(std::tolower(c));
        }
        return f;
    };
    // The edit distance of two names.
    auto distance = [](const std::string& a, const std::string& b) {
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diag = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t up = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1])});
                diag = up;
            }
        }
        return row[b.size()];
    };
    const std::string target = folded(near);
    std::vector<std::pair<size_t, std::string>> unasked;
    for (const auto& kv : job.settings) {
        if (host.SettingAsked(kv.first)) continue;
        std::string shown = "'" + ShownText(kv.first) + "'";
        if (!kv.second.where.empty()) shown += " (" + kv.second.where + ")";
        unasked.emplace_back(distance(folded(kv.first), target), shown);
    }
    std::stable_sort(unasked.begin(), unasked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    constexpr size_t kShown = 5;
    std::string text;
    for (size_t i = 0; i < unasked.size() && i < kShown; ++i)
        text += (i ? ", " : "") + unasked[i].second;
    if (unasked.size() > kShown)
        text += " and " + std::to_string(unasked.size() - kShown) + " more";
    return text;
}

// Only a job whose Initialize ran to its end asked for every setting it
// reads: after an error there, a setting not asked for is no mistake of the
// job's.
void JobRun::Impl::WarnOfSettingsNeverAsked() {
    const OpResult* init = res.Op("Initialize");
    if (!res.linked || init == nullptr || init->raised) return;
    const SimHost& host = Host();
    for (const auto& kv : job.settings) {
        if (host.SettingAsked(kv.first)) continue;
        res.warnings.push_back("the setting '" + kv.first + "'" +
                               (kv.second.where.empty() ? "" : " (" + kv.second.where + ")") +
                               " was never asked for: the job ran without it");
    }
}

void JobRun::Impl::CollectResults() {
    SimHost& host = Host();
    for (size_t i = 0; i < host.FailReports().size(); ++i) {
        const SimHost::FailReport& r = host.FailReports()[i];
        FailReportRecord f;
        if (i < reportContext.size()) {
            f.during = reportContext[i].during;
            f.opIndex = reportContext[i].opIndex;
            f.logLines = reportContext[i].logLines;
        }
        f.op = r.op;
        f.dutMask = r.dutMask;
        f.sockets = SocketsOfDutMask(r.dutMask);
        f.address = r.address;
        f.data = r.data;
        res.failReports.push_back(f);
    }
    const bool anyRaised =
        std::any_of(res.ops.begin(), res.ops.end(), [](const OpResult& o) { return o.raised; });
    for (int s = 1; s <= kSockets; ++s) {
        SocketResult& sr = res.sockets[s - 1];
        sr.inJob = job.SocketInJob(s);
        sr.factoryBad = job.FactoryBadOf(s);
        // A socket passes only when every operation ran on it and passed: a
        // job that could not run, that an error raised through the host
        // ended, or whose operations were not all run passes no socket.
        sr.passed = sr.inJob && res.linked && !res.couldNotRun && !anyRaised && opsRanToTheEnd &&
                    !((failedSockets >> (s - 1)) & 1);
    }
    res.warnings.insert(res.warnings.begin(), job.warnings.begin(), job.warnings.end());
    WarnOfSettingsNeverAsked();
    res.eventLog = host.EventLog();
    res.debug = ose::DebugOutput();
    res.simTimeUs = Clock::NowUs() - startUs;
    res.hostMemoryLeftBytes = host.MemBytesInUse();
    res.hostMemoryLeftBlocks = host.MemBlocksInUse();
    if (res.hostMemoryLeftBytes != 0 || res.hostMemoryLeftBlocks != 0) ++g_leakyJobs;
    res.hostFaults = host.Faults();
}

const uint8_t* JobRun::Impl::StartPage(int socket, uint32_t row, uint32_t pageBytes,
                                       uint32_t ppb) const {
    const DeviceStart& start = job.devices[socket - 1];
    auto inRun = [&](uint32_t firstBlock, const std::vector<uint8_t>& bytes) -> const uint8_t* {
        const uint64_t first = uint64_t(firstBlock) * ppb;
        if (row < first) return nullptr;
        const uint64_t at = (row - first) * uint64_t(pageBytes);
        if (at + pageBytes > bytes.size()) return nullptr;
        const uint8_t* p = bytes.data() + at;
        return AllErased(p, pageBytes) ? nullptr : p;
    };
    if (const uint8_t* p = inRun(start.firstBlock, start.bytes)) return p;
    for (const DeviceStart::Run& run : start.more) {
        if (const uint8_t* p = inRun(run.firstBlock, run.bytes)) return p;
    }
    return nullptr;
}

// ---- JobRun ------------------------------------------------------------------------

JobRun::JobRun(Job job) : job_(std::move(job)), impl_(new Impl(job_, result_)) {}

JobRun::~JobRun() {
    // The module's process goes before the platform it runs on.
    impl_->process.reset();
    impl_->platform.reset();
}

const JobResult& JobRun::Run() {
    if (ran_) return result_;
    ran_ = true;
    Impl& m = *impl_;
    m.LoadPlatform();
    m.HandOverSettingsAndImage();
    m.PutStartContents();
    m.PutFactoryMarks();
    m.InjectFaults();
    m.AnswerFailReportsAsAHost();
    if (m.Link()) {
        m.RunSession();
        m.Destroy();
    }
    m.process->Stop();
    m.CollectResults();
    // The module's process ends with the job, so a later job can load the
    // module while this one's devices are still read.
    m.process.reset();
    return result_;
}

Platform& JobRun::Plat() {
    if (!impl_->platform) throw std::logic_error("the job has not run");
    return *impl_->platform;
}

const std::vector<uint8_t>& JobRun::Image() {
    if (!impl_->platform) return job_.image;
    return impl_->platform->Host().Image();
}

NandDevice& JobRun::Device(int socket) {
    if (socket < 1 || socket > kSockets) throw std::out_of_range("socket 1..4");
    Plat();
    return impl_->Device(socket);
}

uint32_t JobRun::DeviceBlocks() { return Device(1).Config().blocks; }

void JobRun::BlockBytes(int socket, uint32_t block, std::vector<uint8_t>& out) {
    NandDevice& d = Device(socket);
    const uint32_t ppb = d.Config().pagesPerBlock;
    const uint32_t pb = d.PageBytes();
    out.assign(size_t(ppb) * pb, 0xFF);
    if (block >= d.Config().blocks) return;
    for (uint32_t p = 0; p < ppb; ++p) {
        uint32_t row = block * ppb + p;
        if (!d.PageWritten(row)) continue;
        std::vector<uint8_t> page = d.PageGet(row);
        std::copy(page.begin(), page.begin() + std::min<size_t>(page.size(), pb),
                  out.begin() + size_t(p) * pb);
    }
}

bool JobRun::BlockWritten(int socket, uint32_t block) {
    NandDevice& d = Device(socket);
    const uint32_t ppb = d.Config().pagesPerBlock;
    const uint32_t pb = d.PageBytes();
    if (block >= d.Config().blocks) return false;
    for (uint32_t p = 0; p < ppb; ++p) {
        const uint32_t row = block * ppb + p;
        auto it = impl_->before.find({socket, row});
        const uint8_t* was =
            it != impl_->before.end() ? it->second.data() : impl_->StartPage(socket, row, pb, ppb);
        // A page the job erased is a change too.
        if (!d.PageWritten(row)) {
            if (was != nullptr) return true;
            continue;
        }
        if (was == nullptr || std::memcmp(was, d.PageGet(row).data(), pb) != 0) return true;
    }
    return false;
}

DumpRange JobRun::WrittenRange() {
    DumpRange r = impl_->started;
    const uint32_t blocks = DeviceBlocks();
    for (uint32_t b = 0; b < blocks; ++b) {
        for (int s = 1; s <= kSockets; ++s) {
            if (!BlockWritten(s, b)) continue;
            if (!r.any || b < r.first) r.first = b;
            if (!r.any || b > r.last) r.last = b;
            r.any = true;
            break;
        }
    }
    return r;
}

bool JobRun::BlockHeld(int socket, uint32_t block) {
    NandDevice& d = Device(socket);
    const uint32_t ppb = d.Config().pagesPerBlock;
    if (block >= d.Config().blocks) return false;
    for (uint32_t p = 0; p < ppb; ++p) {
        if (d.PageWritten(block * ppb + p)) return true;
    }
    return false;
}

DumpRange JobRun::HeldRuns() {
    DumpRange r;
    const uint32_t blocks = DeviceBlocks();
    std::vector<bool> held(blocks, false);
    for (int s = 1; s <= kSockets; ++s) {
        for (uint32_t b = 0; b < blocks; ++b) held[b] = held[b] || BlockHeld(s, b);
    }
    for (uint32_t b = 0; b < blocks; ++b) {
        if (!held[b]) continue;
        if (!r.runs.empty() && r.runs.back().last + 1 == b)
            r.runs.back().last = b;
        else
            r.runs.push_back({b, b});
    }
    if (!r.runs.empty()) {
        r.any = true;
        r.first = r.runs.front().first;
        r.last = r.runs.back().last;
    }
    return r;
}

std::array<DeviceStart, kSockets> JobRun::DevicesLeft() {
    std::array<DeviceStart, kSockets> left;
    DumpRange range;
    const uint32_t blocks = DeviceBlocks();
    const uint32_t ppb = Device(1).Config().pagesPerBlock;
    for (int s = 1; s <= kSockets; ++s) {
        NandDevice& d = Device(s);
        for (uint32_t b = 0; b < blocks; ++b) {
            bool any = false;
            for (uint32_t p = 0; p < ppb && !any; ++p) any = d.PageWritten(b * ppb + p);
            if (!any) continue;
            if (!range.any || b < range.first) range.first = b;
            if (!range.any || b > range.last) range.last = b;
            range.any = true;
        }
    }
    if (!range.any) return left;
    std::vector<uint8_t> block;
    for (int s = 1; s <= kSockets; ++s) {
        DeviceStart& start = left[s - 1];
        start.firstBlock = range.first;
        start.bytes.reserve(size_t(range.last - range.first + 1) * ppb * Device(s).PageBytes());
        for (uint32_t b = range.first; b <= range.last; ++b) {
            BlockBytes(s, b, block);
            start.bytes.insert(start.bytes.end(), block.begin(), block.end());
        }
    }
    return left;
}

uint64_t LeakyJobsCount() { return g_leakyJobs.load(); }

}  // namespace runner
}  // namespace sim
