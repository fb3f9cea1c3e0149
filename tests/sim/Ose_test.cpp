// The stand-in OS: signals between the host and the module's process,
// selections, timeouts, stopping, delays and the debug channel.
#include "sim/ose/Ose.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "alg/include/ProgAPI.h"
#include "sim/SimClock.h"
#include "sim/ose/DebugOut.h"

using sim::ose::ModuleProcess;
using namespace std::chrono_literals;

namespace {

// The first entry of a selection is the count of signal numbers that follow, so a count of zero
// admits whatever arrives.
const SIGSELECT kAny[] = {0};

// Answers each signal with the same number, the pointer advanced by one.
void Echo() {
    // The loop has no way out of its own, so a process running this entry lasts until the host
    // stops or destroys it.
    for (;;) {
        SIGNAL* in = receive(kAny);
        SIGNAL* out = alloc(sizeof(in->ptr_sig), in->sig_no);
        out->ptr_sig.ptr = static_cast<char*>(in->ptr_sig.ptr) + 1;
        // The answer goes out before the request is freed because sender() reads the process
        // number from the request.
        send(&out, sender(&in));
        free_buf(&in);
    }
}

// Takes signal 3 first whatever else is queued, then answers the rest in order.
void ThreeFirst() {
    const SIGSELECT onlyThree[] = {1, 3};
    // With 7, 9 and 3 queued, the first pass skips 7 and 9 and takes 3. The two open passes then
    // take 7 and 9 in arrival order, giving answers 103, 107 and 109.
    for (const SIGSELECT* sel : {onlyThree, kAny, kAny}) {
        SIGNAL* in = receive(sel);
        SIGNAL* out = alloc(sizeof(SIGSELECT), in->sig_no + 100);
        send(&out, sender(&in));
        free_buf(&in);
    }
    stop(current_process());
}

}  // namespace

TEST(Ose, SignalRoundTripCarriesThePointerAndTheSender) {
    ModuleProcess m(Echo);
    char buf[4];
    SIGNAL* r = m.Call(3, buf);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 3u);
    EXPECT_EQ(r->ptr_sig.ptr, buf + 1);
    EXPECT_EQ(sender(&r), sim::ose::kModulePid);
    EXPECT_EQ(current_process(), sim::ose::kHostPid);
    free_buf(&r);
    // free_buf takes the address of the pointer and clears it, so a released signal cannot be
    // reached through it again.
    EXPECT_EQ(r, nullptr);
    EXPECT_TRUE(m.Stop());
    EXPECT_EQ(m.ExitReason(), "stopped");
    EXPECT_FALSE(m.Running());
}

TEST(Ose, SelectionTakesTheAdmittedSignalFirst) {
    ModuleProcess m(ThreeFirst);
    m.Send(7);
    m.Send(9);
    m.Send(3);
    SIGNAL* a = m.Receive(kAny);
    SIGNAL* b = m.Receive(kAny);
    SIGNAL* c = m.Receive(kAny);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(a->sig_no, 103u);
    EXPECT_EQ(b->sig_no, 107u);
    EXPECT_EQ(c->sig_no, 109u);
    free_buf(&a);
    free_buf(&b);
    free_buf(&c);
    EXPECT_TRUE(m.Stop());
    EXPECT_EQ(m.ExitReason(), "stopped");  // it stopped itself
}

TEST(Ose, HostSelectionAndTimeout) {
    ModuleProcess m(Echo);
    m.SendPtr(5, nullptr);
    m.SendPtr(6, nullptr);
    const SIGSELECT six[] = {1, 6};
    // The reply to 5 is queued ahead of the reply to 6. Selecting 6 must pass over it without
    // dropping it, which the last receive checks.
    SIGNAL* r = m.Receive(six, 2s);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 6u);
    free_buf(&r);
    const SIGSELECT eight[] = {1, 8};
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(m.Receive(eight, 50ms), nullptr);
    // Only the lower bound is checked, in real time, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 50ms);
    r = m.Receive(kAny, 2s);  // the reply to 5 is still queued
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->sig_no, 5u);
    free_buf(&r);
}

TEST(Ose, EndOfTheEntryAndErrorsAreReported) {
    {
        ModuleProcess m([] {});
        EXPECT_TRUE(m.Stop());
        EXPECT_EQ(m.ExitReason(), "returned");
    }
    {
        ModuleProcess m([] {
            // An exception that leaves the entry must not end the test program: it becomes the
            // exit reason, with its code and message in the text.
            throw ProgAPIError(37, 5, "LM_Phapi", "unable to determine Controller Board type");
        });
        EXPECT_TRUE(m.Stop());
        EXPECT_NE(m.ExitReason().find("37"), std::string::npos);
        EXPECT_NE(m.ExitReason().find("unable to determine Controller Board type"),
                  std::string::npos);
    }
}

TEST(Ose, QueuedSignalsAreReleasedWithTheProcess) {
    // The count is compared with its value on entry, not with zero, so signals held elsewhere do
    // not matter.
    const uint64_t before = sim::ose::SignalsInUse();
    {
        ModuleProcess m([] {
            // Waiting for 99 keeps signals 1 and 2 in the queue until the destructor runs at the
            // end of the scope.
            const SIGSELECT never[] = {1, 99};
            receive(never);
        });
        m.Send(1);
        m.Send(2);
    }
    EXPECT_EQ(sim::ose::SignalsInUse(), before);
}

TEST(Ose, DelayAdvancesTheSimulatedClockByMillisecondTicks) {
    sim::Clock::Reset();
    delay(10);
    EXPECT_EQ(sim::Clock::NowUs(), 10 * sim::ose::kTickUs);
    EXPECT_EQ(system_clock_us(), 10000u);
}

TEST(Ose, SpinAdvancesTheSimulatedClockByTheProcessorsRounds) {
    sim::Clock::Reset();
    cpu_spin(10);  // the pause between two status polls: a microsecond
    EXPECT_EQ(sim::Clock::NowNs(), 10 * sim::ose::kSpinRoundNs);
    EXPECT_EQ(sim::Clock::NowNs(), 1000u);
    cpu_spin(0);
    EXPECT_EQ(sim::Clock::NowNs(), 1000u);
    cpu_spin(0xFFFFFFFFu);  // no wrap of the 32-bit count
    // The product is 429,496,729,500 ns, far beyond 32 bits, so the multiplication has to be done
    // in 64 bits.
    EXPECT_EQ(sim::Clock::NowNs(), 1000u + 0xFFFFFFFFull * 100u);
}

TEST(Ose, DebugChannelIsCaptured) {
    sim::ose::DebugOutputClear();
    bios_debug_print("LmAlgInit():  Received ptr to ProgAPI\n");
    // A null text adds nothing, and no separator is put between prints.
    bios_debug_print(nullptr);
    bios_debug_print("second");
    EXPECT_EQ(sim::ose::DebugOutput(), "LmAlgInit():  Received ptr to ProgAPI\nsecond");
    EXPECT_TRUE(sim::ose::DebugOutputContains("ptr to"));
}
