#include "sim/ose/Ose.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "alg/include/ProgAPI.h"
#include "sim/SimClock.h"

namespace sim {
namespace ose {
namespace {

// Every signal buffer carries a header before the SIGNAL its user sees.
struct alignas(16) SigHeader {
    PROCESS sender;
    size_t size;
};

SigHeader* HeaderOf(SIGNAL* s) {
    return reinterpret_cast<SigHeader*>(reinterpret_cast<unsigned char*>(s) - sizeof(SigHeader));
}

// Thrown inside the module's process to end it (stop, or a stop request
// while it waits).
struct ProcessStop {};

struct Kernel {
    std::mutex m;
    std::condition_variable cv;
    std::deque<SIGNAL*> queue[3];  // by process id
    bool moduleRunning = false;
    bool moduleExists = false;
    bool stopRequested = false;
    bool threadDone = true;
    std::string exitReason;
    std::thread thread;
    uint64_t inUse = 0;
};

Kernel& K() {
    static Kernel k;
    return k;
}

thread_local bool t_isModule = false;

bool Admits(const SIGSELECT* sel, SIGSELECT no) {
    if (!sel || sel[0] == 0) return true;
    for (SIGSELECT i = 1; i <= sel[0]; ++i)
        if (sel[i] == no) return true;
    return false;
}

// Takes the first queued signal of pid that sel admits; null when none.
SIGNAL* TakeLocked(Kernel& k, PROCESS pid, const SIGSELECT* sel) {
    auto& q = k.queue[pid];
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (Admits(sel, (*it)->sig_no)) {
            SIGNAL* s = *it;
            q.erase(it);
            return s;
        }
    }
    return nullptr;
}

void FreeLocked(Kernel& k, SIGNAL* s) {
    if (!s) return;
    std::free(HeaderOf(s));
    --k.inUse;
}

void ModuleMain(void (*entry)()) {
    t_isModule = true;
    std::string reason;
    try {
        entry();
        reason = "returned";
    } catch (const ProcessStop&) {
        reason = "stopped";
    } catch (const ProgAPIError& e) {
        reason = std::string("error ") + e.what();
    } catch (const std::exception& e) {
        reason = std::string("exception: ") + e.what();
    } catch (...) {
        reason = "unknown exception";
    }
    Kernel& k = K();
    std::lock_guard<std::mutex> g(k.m);
    k.exitReason = reason;
    k.moduleRunning = false;
    k.threadDone = true;
    k.cv.notify_all();
}

}  // namespace

uint64_t SignalsInUse() {
    std::lock_guard<std::mutex> g(K().m);
    return K().inUse;
}

ModuleProcess::ModuleProcess(Entry entry) {
    Kernel& k = K();
    std::lock_guard<std::mutex> g(k.m);
    if (k.moduleExists || !entry) return;
    k.moduleExists = true;
    k.moduleRunning = true;
    k.stopRequested = false;
    k.threadDone = false;
    k.exitReason.clear();
    k.thread = std::thread(ModuleMain, entry);
    started_ = true;
}

ModuleProcess::~ModuleProcess() {
    if (!started_) return;
    Stop();
    Kernel& k = K();
    std::lock_guard<std::mutex> g(k.m);
    for (auto& q : k.queue) {
        for (SIGNAL* s : q) FreeLocked(k, s);
        q.clear();
    }
    k.moduleExists = false;
}

void ModuleProcess::Send(SIGSELECT sigNo) {
    SIGNAL* s = alloc(sizeof(SIGSELECT), sigNo);
    send(&s, kModulePid);
}

void ModuleProcess::SendPtr(SIGSELECT sigNo, void* ptr) {
    SIGNAL* s = alloc(sizeof(s->ptr_sig), sigNo);
    s->ptr_sig.ptr = ptr;
    send(&s, kModulePid);
}

SIGNAL* ModuleProcess::Receive(const SIGSELECT* sel, std::chrono::milliseconds timeout) {
    Kernel& k = K();
    std::unique_lock<std::mutex> lk(k.m);
    SIGNAL* s = nullptr;
    k.cv.wait_for(lk, timeout, [&] { return (s = TakeLocked(k, kHostPid, sel)) != nullptr; });
    return s;
}

SIGNAL* ModuleProcess::Call(SIGSELECT sigNo, void* ptr, std::chrono::milliseconds timeout) {
    if (ptr)
        SendPtr(sigNo, ptr);
    else
        Send(sigNo);
    const SIGSELECT sel[] = {1, sigNo};
    return Receive(sel, timeout);
}

bool ModuleProcess::Stop(std::chrono::milliseconds timeout) {
    if (!started_) return true;
    Kernel& k = K();
    std::unique_lock<std::mutex> lk(k.m);
    k.stopRequested = true;
    k.cv.notify_all();
    const bool done = k.cv.wait_for(lk, timeout, [&] { return k.threadDone; });
    if (k.thread.joinable()) {
        lk.unlock();
        if (done)
            k.thread.join();
        else
            k.thread.detach();  // stuck outside any wait: leave it behind
        lk.lock();
    }
    if (!done && k.exitReason.empty()) k.exitReason = "did not stop";
    return done;
}

bool ModuleProcess::Running() const {
    std::lock_guard<std::mutex> g(K().m);
    return started_ && K().moduleRunning;
}

std::string ModuleProcess::ExitReason() const {
    std::lock_guard<std::mutex> g(K().m);
    return K().exitReason;
}

}  // namespace ose
}  // namespace sim

using sim::ose::K;

SIGNAL* receive(const SIGSELECT* sel) {
    auto& k = K();
    const PROCESS me = current_process();
    std::unique_lock<std::mutex> lk(k.m);
    for (;;) {
        if (me == sim::ose::kModulePid && k.stopRequested) throw sim::ose::ProcessStop{};
        if (SIGNAL* s = sim::ose::TakeLocked(k, me, sel)) return s;
        k.cv.wait(lk);
    }
}

SIGNAL* alloc(size_t size, SIGSELECT sig_no) {
    if (size < sizeof(SIGNAL)) size = sizeof(SIGNAL);
    void* raw = std::calloc(1, sizeof(sim::ose::SigHeader) + size);
    if (!raw) throw std::bad_alloc();
    auto* h = static_cast<sim::ose::SigHeader*>(raw);
    h->sender = current_process();
    h->size = size;
    SIGNAL* s =
        reinterpret_cast<SIGNAL*>(static_cast<unsigned char*>(raw) + sizeof(sim::ose::SigHeader));
    s->sig_no = sig_no;
    std::lock_guard<std::mutex> g(K().m);
    ++K().inUse;
    return s;
}

void send(SIGNAL** sig, PROCESS to) {
    if (!sig || !*sig) return;
    SIGNAL* s = *sig;
    *sig = nullptr;
    auto& k = K();
    std::lock_guard<std::mutex> g(k.m);
    sim::ose::HeaderOf(s)->sender = current_process();
    if (to != sim::ose::kHostPid && to != sim::ose::kModulePid) {
        // Nobody to take it.
        sim::ose::FreeLocked(k, s);
        return;
    }
    k.queue[to].push_back(s);
    k.cv.notify_all();
}

PROCESS sender(SIGNAL** sig) {
    if (!sig || !*sig) return 0;
    return sim::ose::HeaderOf(*sig)->sender;
}

void free_buf(SIGNAL** sig) {
    if (!sig || !*sig) return;
    std::lock_guard<std::mutex> g(K().m);
    sim::ose::FreeLocked(K(), *sig);
    *sig = nullptr;
}

PROCESS current_process() {
    return sim::ose::t_isModule ? sim::ose::kModulePid : sim::ose::kHostPid;
}

void stop(PROCESS pid) {
    if (pid == sim::ose::kModulePid) {
        if (current_process() == sim::ose::kModulePid) throw sim::ose::ProcessStop{};
        auto& k = K();
        std::lock_guard<std::mutex> g(k.m);
        k.stopRequested = true;
        k.cv.notify_all();
    }
}

void delay(OSTIME ticks) { sim::Clock::AdvanceUs(uint64_t(ticks) * sim::ose::kTickUs); }

void cpu_spin(uint32_t rounds) { sim::Clock::AdvanceNs(uint64_t(rounds) * sim::ose::kSpinRoundNs); }
