#include "sim/runner/JobRun.h"

#include <algorithm>
#include <functional>
#include <map>
#include <stdexcept>

#include "alg/include/FlashAlg64.h"
#include "alg/stdnand.h"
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
    if (alg == nullptr || (alg->AlgoTypeGet() & 0xFFFFu) != AlgorithmTypes::ALGO_STDNAND) return nullptr;
    return static_cast<StdNand*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)));
}

}  // namespace

struct JobRun::Impl {
    std::unique_ptr<Platform> platform;
    std::unique_ptr<ose::ModuleProcess> process;
    MHAlgorithm* alg = nullptr;
    uint8_t failedSockets = 0;  // bit s - 1
    uint8_t notInJob = 0;       // bit s - 1: the operator left socket s out
    // The pages the devices held before the job (the factory's marks), per
    // socket and row: a block counts as written when the job changed it.
    std::map<std::pair<int, uint32_t>, std::vector<uint8_t>> before;
    bool programRan = false;
};

JobRun::JobRun(Job job) : job_(std::move(job)), impl_(new Impl) {}

JobRun::~JobRun() {
    // The module's process goes before the platform it runs on.
    impl_->process.reset();
    impl_->platform.reset();
}

Platform& JobRun::Plat() {
    if (!impl_->platform) throw std::logic_error("the job has not run");
    return *impl_->platform;
}

NandDevice& JobRun::Device(int socket) {
    if (socket < 1 || socket > kSockets) throw std::out_of_range("socket 1..4");
    // The platform counts devices by DUT, in the opposite order to sockets.
    NandDevice* d = Plat().Device(kSockets - socket);
    if (d == nullptr) throw std::logic_error("the platform has no device model");
    return *d;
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
    if (block >= d.Config().blocks) return false;
    for (uint32_t p = 0; p < ppb; ++p) {
        const uint32_t row = block * ppb + p;
        auto it = impl_->before.find({socket, row});
        // A factory mark the job erased is a change too.
        if (!d.PageWritten(row)) {
            if (it != impl_->before.end()) return true;
            continue;
        }
        if (it == impl_->before.end() || it->second != d.PageGet(row)) return true;
    }
    return false;
}

DumpRange JobRun::WrittenRange() {
    DumpRange r;
    const uint32_t blocks = DeviceBlocks();
    for (uint32_t b = 0; b < blocks; ++b) {
        for (int s = 1; s <= kSockets; ++s) {
            if (!BlockWritten(s, b)) continue;
            if (!r.any) r.first = b;
            r.any = true;
            r.last = b;
            break;
        }
    }
    return r;
}

const JobResult& JobRun::Run() {
    if (ran_) return result_;
    ran_ = true;
    Impl& m = *impl_;
    JobResult& res = result_;

    // Load the module: the platform puts every module-life state back to its
    // load-time values and starts the clock.
    PlatformConfig cfg;
    cfg.fpgaModel = true;
    cfg.activeSockets = static_cast<uint8_t>(job_.socketMask & 0xF);
    if (job_.fpgaGiven) {
        cfg.fpgaVersion = static_cast<uint16_t>(job_.fpgaVersion);
        cfg.fpgaRevision = static_cast<uint8_t>(job_.fpgaRevision);
    }
    m.platform.reset(new Platform(cfg));
    SimHost& host = m.platform->Host();
    const uint64_t startUs = Clock::NowUs();
    // Like a production host, the sockets the operator left out are never
    // turned on, whatever the algorithm asks.
    m.notInJob = static_cast<uint8_t>(~job_.socketMask & 0xF);
    host.SocketsOutOfJobSet(m.notInJob);

    for (const auto& kv : job_.settings) {
        if (kv.second.isData) host.DataSettingSet(kv.first, kv.second.data);
        else host.SettingSet(kv.first, kv.second.value);
    }
    host.ImageSet(job_.image);
    for (int s = 1; s <= kSockets; ++s) {
        NandDevice& d = Device(s);
        for (uint32_t b : job_.factoryBad[s - 1]) {
            if (b >= d.Config().blocks) {
                throw std::invalid_argument("factory bad block " + std::to_string(b) +
                                            " is not on the device");
            }
            d.FactoryBadSet(b);
        }
    }
    for (int s = 1; s <= kSockets; ++s) {
        NandDevice& d = Device(s);
        const uint32_t ppb = d.Config().pagesPerBlock;
        for (uint32_t b : job_.factoryBad[s - 1]) {
            for (uint32_t p = 0; p < ppb; ++p) {
                if (d.PageWritten(b * ppb + p)) m.before[{s, b * ppb + p}] = d.PageGet(b * ppb + p);
            }
        }
    }
    for (const Fault& f : job_.faults) {
        NandDevice& d = Device(f.socket);
        const uint32_t ppb = d.Config().pagesPerBlock;
        if (f.block >= d.Config().blocks || f.page >= ppb) {
            throw std::invalid_argument("a fault names a page that is not on the device");
        }
        switch (f.kind) {
            case Fault::EraseFail: d.EraseFailSet(f.block); break;
            case Fault::ProgramFail: d.ProgramFailSet(f.block * ppb + f.page); break;
            case Fault::WearOut: d.WearOutSet(f.block, f.count); break;
            case Fault::BitFlips: d.BitFlipsSet(f.block * ppb + f.page, f.count); break;
            case Fault::StuckBusy: d.StuckBusySet(true); break;
            case Fault::WrongId: d.IdsSet({f.maker, f.device}); break;
            case Fault::Missing: d.PresentSet(false); break;
        }
    }

    // Like a production host, the runner fails the sockets a report names,
    // takes them out of the active set and lets the operation go on with
    // the others.
    // When it answers "end", the host ends the job after that operation.
    const uint8_t answer = job_.failReportAnswer;
    bool hostEnded = false;
    host.FailPolicySet([&m, &host, &hostEnded, answer](const SimHost::FailReport& r) -> uint8_t {
        const uint8_t bits = SocketBitsOfDutMask(r.dutMask);
        m.failedSockets |= bits;
        host.SocketsOutOfJobSet(static_cast<uint8_t>(m.failedSockets | m.notInJob));
        host.ActiveSocketsSet(static_cast<uint8_t>(host.ActiveSocketsGet() & ~bits));
        if (answer == 0) hostEnded = true;
        return answer;
    });
    host.AbortAfterSet(job_.abortAfterCalls);

    // Start the module's process and link it.
    m.process.reset(new ose::ModuleProcess(&lm_alg_main));
    const std::chrono::milliseconds timeout(job_.replyTimeoutMs);
    SIGNAL* reply = m.process->Call(LM_SIG_LINK, static_cast<void*>(static_cast<ProgAPI*>(&host)),
                                    timeout);
    if (reply == nullptr) {
        res.couldNotRun = true;
        res.failure = "the algorithm did not answer signal 3 (it could not be built)";
    } else {
        m.alg = static_cast<MHAlgorithm*>(reply->ptr_sig.ptr);
        free_buf(&reply);
        res.linked = true;
    }

    if (m.alg != nullptr) {
        MHAlgorithm* alg = m.alg;
        FlashAlg* flash = static_cast<FlashAlg*>(alg);
        const uint32_t kind = alg->AlgoTypeGet() & 0xFFFFu;
        FlashAlg64* paging = (kind == 5 || kind == 6 || kind == 8 || kind == 9)
                                 ? static_cast<FlashAlg64*>(flash)
                                 : nullptr;

        // One host call; an error raised through the host ends it.
        auto step = [&](const std::string& name, const std::function<int()>& call,
                        const std::function<bool(int)>& pass) {
            OpResult op;
            op.name = name;
            const size_t reportsBefore = host.FailReports().size();
            try {
                op.result = call();
                op.passed = pass(op.result);
            } catch (const ProgAPIError& e) {
                op.raised = true;
                op.error.code = e.code;
                op.error.line = e.line;
                op.error.file = e.file;
                op.error.message = e.message;
            }
            // A failed operation that names no socket fails every socket of it.
            if (!op.passed && host.FailReports().size() == reportsBefore) {
                m.failedSockets |= host.ActiveSocketsGet();
            }
            res.ops.push_back(op);
            return !op.raised;
        };
        auto none = [](int) { return true; };
        auto zero = [](int r) { return r == 0; };
        // Sockets that failed take no part in the later operations.
        auto dropFailed = [&]() {
            host.SocketsOutOfJobSet(static_cast<uint8_t>(m.failedSockets | m.notInJob));
            host.ActiveSocketsSet(static_cast<uint8_t>(host.ActiveSocketsGet() & ~m.failedSockets));
        };
        // The image requests of one operation, window after window; a read
        // gets windows over a buffer of its own, so what it reads back can
        // be compared with the image.
        auto image = [&](const std::function<int(ImagePageInfo&)>& fn, std::vector<uint8_t>* into) -> int {
            if (paging == nullptr) host.ErrorRaise(33, __LINE__, "runner", "no image operations");
            // Program and verify requests may be streamed when the algorithm
            // offers the Quickline mode.
            const uint32_t mode =
                into == nullptr && paging->IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr)
                    ? ImagePageInfo::IMAGE_MODE_QUICKLINE
                    : ImagePageInfo::IMAGE_MODE_NORMAL;
            std::vector<ImagePageInfo> reqs = host.ImageRequests(job_.windowBytes, mode);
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
                // Like a production host, the runner puts its stream at a
                // streamed request's window before handing the request out.
                if (req.image_mode == ImagePageInfo::IMAGE_MODE_QUICKLINE && job_.streamAtWindow)
                    m.platform->StreamPositionAt(req.ImageOffset());
                int r = fn(req);
                if (r != 0) return r;
            }
            return 0;
        };

        bool go = step("Initialize", [&] { alg->Initialize(); return 0; }, none);
        bool powered = false;
        if (go) {
            powered = true;
            go = step("PowerUp", [&] { alg->PowerUp(); return 0; }, none);
            CollectDetectedBad();
        }
        for (size_t i = 0; go && i < job_.ops.size(); ++i) {
            dropFailed();
            if (host.ActiveSocketsGet() == 0) break;
            // The job was ended: the sockets still in it did not get the
            // operations that were left.
            if (hostEnded) {
                m.failedSockets |= host.ActiveSocketsGet();
                res.endedByHost = true;
                break;
            }
            // Every operation starts with all sockets of the job in use (a
            // read leaves the controller on its read socket).
            if (host.SingleSocketMode()) host.SktModeSet(1);
            const OpKind op = job_.ops[i];
            const std::string name = OpName(op);
            switch (op) {
                case OpKind::IdCheck:
                    host.CurOpSet(kCurOpIdCheck);
                    go = step(name, [&] { return flash->IDCheck(); }, [](int r) { return r == 1; });
                    break;
                case OpKind::Erase:
                    host.CurOpSet(kCurOpErase);
                    go = step(name, [&] { return flash->Erase(); }, zero);
                    break;
                case OpKind::BlankCheck:
                    host.CurOpSet(kCurOpBlankCheck);
                    go = step(name, [&] { return flash->BlankCheck(); }, zero);
                    break;
                case OpKind::Program:
                    host.CurOpSet(kCurOpProgram);
                    go = step(name, [&] { return image([&](ImagePageInfo& q) { return paging->Program(q); }, nullptr); }, zero);
                    m.programRan = true;
                    break;
                case OpKind::Verify: {
                    auto it = job_.settings.find("Verify After Programming");
                    bool interleaved = m.programRan && it != job_.settings.end() &&
                                       !it->second.isData && it->second.value != 0;
                    host.CurOpSet(interleaved ? kCurOpVerifyAfterInterleaved : kCurOpVerify);
                    go = step(name, [&] { return image([&](ImagePageInfo& q) { return paging->Verify(q); }, nullptr); }, zero);
                    break;
                }
                case OpKind::Read:
                    host.CurOpSet(kCurOpRead);
                    go = step(name, [&] { return image([&](ImagePageInfo& q) { return paging->Read(q); }, &res.readData); }, zero);
                    break;
                // The OTP area alone, over the image's requests (nothing runs
                // for a device without an OTP record).
                case OpKind::OtpProgram:
                case OpKind::OtpVerify:
                case OpKind::OtpRead:
                case OpKind::OtpBlankCheck: {
                    StdNand* nand = StdNandOf(alg);
                    if (nand == nullptr) host.ErrorRaise(33, __LINE__, "runner", "no OTP operations");
                    host.CurOpSet(op == OpKind::OtpProgram  ? kCurOpProgram
                                  : op == OpKind::OtpVerify ? kCurOpVerify
                                  : op == OpKind::OtpRead   ? kCurOpRead
                                                            : kCurOpBlankCheck);
                    go = step(name, [&] {
                        switch (op) {
                            case OpKind::OtpProgram:
                                return image([&](ImagePageInfo& q) { return nand->ProgramOTP(q); }, nullptr);
                            case OpKind::OtpVerify:
                                return image([&](ImagePageInfo& q) { return nand->VerifyOTP(q); }, nullptr);
                            case OpKind::OtpRead:
                                return image([&](ImagePageInfo& q) { return nand->ReadOTP(q); }, &res.readData);
                            default: return nand->BlankCheckOTP();
                        }
                    }, zero);
                    break;
                }
            }
        }
        if (powered) {
            if (host.SingleSocketMode()) host.SktModeSet(1);
            step("PowerDown", [&] { alg->PowerDown(); return 0; }, none);
        }

        // Destroy the algorithm.
        SIGNAL* ack = m.process->Call(LM_SIG_DESTROY, nullptr, timeout);
        if (ack != nullptr) free_buf(&ack);
        else if (!res.couldNotRun) res.failure = "the module did not acknowledge signal 4";
        m.alg = nullptr;
    }
    m.process->Stop();

    for (const auto& r : host.FailReports()) {
        FailReportRecord f;
        f.op = r.op;
        f.dutMask = r.dutMask;
        f.sockets = SocketsOfDutMask(r.dutMask);
        f.address = r.address;
        f.data = r.data;
        res.failReports.push_back(f);
    }
    for (int s = 1; s <= kSockets; ++s) {
        SocketResult& sr = res.sockets[s - 1];
        sr.inJob = job_.SocketInJob(s);
        sr.factoryBad = job_.factoryBad[s - 1];
        std::sort(sr.factoryBad.begin(), sr.factoryBad.end());
        sr.passed = sr.inJob && res.linked && !((m.failedSockets >> (s - 1)) & 1);
    }
    res.eventLog = host.EventLog();
    res.debug = ose::DebugOutput();
    res.simTimeUs = Clock::NowUs() - startUs;
    res.hostMemoryLeftBytes = host.MemBytesInUse();
    res.hostMemoryLeftBlocks = host.MemBlocksInUse();
    res.hostFaults = host.Faults();
    return res;
}

void JobRun::CollectDetectedBad() {
    MHAlgorithm* alg = impl_->alg;
    if (alg == nullptr || (alg->AlgoTypeGet() & 0xFFFFu) != AlgorithmTypes::ALGO_STDNAND) return;
    StdNand* nand = static_cast<StdNand*>(static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg)));
    BadBlockMgr* bbm = nand->m_bb_mgr_p;
    if (bbm == nullptr) return;
    for (int s = 1; s <= kSockets; ++s) {
        // The scheme's lists are per DUT; DUT = 5 - socket.
        const int dut = kSockets + 1 - s;
        std::vector<uint32_t>& out = result_.sockets[s - 1].detectedBad;
        out.clear();
        const BadBlockMgr::BadBlkTable* list = bbm->m_bad_blk_list[dut - 1];
        if (list == nullptr) continue;
        for (uint32_t i = 0; i < bbm->m_bad_blk_cnt[dut - 1]; ++i) out.push_back(list[i].dwBlock);
    }
}

}  // namespace runner
}  // namespace sim
