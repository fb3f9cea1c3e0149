// The two checks every scheme's end-to-end tests make of a gang of four:
// a changed byte on one socket's device fails verify on that socket alone,
// and a socket with more bad blocks than the scheme takes fails alone (with
// the scheme's text in the event log) while the others pass.
//
// With the runner (a Job as the test builds it):
//
//   alone::ExpectChangedByteFailsVerifyAlone(job, {/*socket*/ 3, /*block*/ 6, /*page*/ 0,
//                                                  /*byte*/ 12});
//   auto run = alone::ExpectTooManyBadBlocksFailAlone(job, 2, {8, 11, 13}, "Not enough blocks");
//   // run->Device(1) ... : the other sockets' devices, for more checks
//
// With a rig the test drives itself (sj::RigJob), after its program and
// verify passed:
//
//   alone::ExpectChangedByteFailsVerifyAlone(rig, change, [&] { w.Verify(rig); });
//   alone::ExpectFailedAlone(rig, 3, "To many bad blocks on Skt3");
//
// Header only: the support library goes into every test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/SchemeJobCheck.h"

namespace alone {

// One byte of one socket's device: the byte counts from the page's start
// (main area, then spare). was >= 0: the value it must hold before the
// change; to >= 0: the value it is given, else its bit 0 is flipped.
struct ByteChange {
    int socket = 1;
    uint32_t block = 0;
    uint32_t page = 0;
    uint32_t byte = 0;
    int was = -1;
    int to = -1;
};

inline std::string Where(const ByteChange& c) {
    std::ostringstream s;
    s << "socket " << c.socket << " block " << c.block << " page " << c.page << " byte " << c.byte;
    return s.str();
}

// Changes the byte on the device; fails when the page is shorter or the
// byte does not hold what the change expects there.
inline ::testing::AssertionResult ChangeDeviceByte(sim::NandDevice& dev, const ByteChange& c) {
    const uint32_t row = c.block * dev.Config().pagesPerBlock + c.page;
    std::vector<uint8_t> pg = dev.PageGet(row);
    if (c.byte >= pg.size())
        return ::testing::AssertionFailure()
               << Where(c) << ": the page has " << pg.size() << " bytes";
    if (c.was >= 0 && pg[c.byte] != uint8_t(c.was))
        return ::testing::AssertionFailure()
               << Where(c) << " holds 0x" << std::hex << int(pg[c.byte]) << ", not 0x" << c.was;
    const uint8_t to = c.to >= 0 ? uint8_t(c.to) : uint8_t(pg[c.byte] ^ 0x01);
    if (to == pg[c.byte])
        return ::testing::AssertionFailure() << Where(c) << ": the change leaves it as it was";
    pg[c.byte] = to;
    dev.PageSet(row, pg);
    return ::testing::AssertionSuccess();
}

// Exactly socket of 1..4 failed; failed(s) tells whether socket s did.
template <class Failed>
void ExpectOnlySocketFailed(int socket, Failed failed, const std::string& describe = "") {
    for (int s = 1; s <= sim::runner::kSockets; ++s)
        EXPECT_EQ(failed(s), s == socket) << "socket " << s << "\n" << describe;
}

// A job's result: no error raised, socket alone failed, text in the event
// log (when given). badBlockReports >= 0: there are that many failure
// reports, each naming socket alone for the bad-block check (a read at
// address 0 with data 1).
inline void ExpectFailedAlone(const sim::runner::JobResult& r, int socket,
                              const std::string& text = "", int badBlockReports = -1) {
    ASSERT_FALSE(r.couldNotRun) << r.failure;
    for (const auto& op : r.ops) EXPECT_FALSE(op.raised) << op.name << ": " << op.error.Text();
    if (badBlockReports >= 0) {
        EXPECT_EQ(r.failReports.size(), size_t(badBlockReports));
        for (const sim::runner::FailReportRecord& rep : r.failReports) {
            EXPECT_EQ(rep.op, uint32_t(AlgorithmTypes::READ));
            EXPECT_EQ(rep.sockets, std::vector<int>{socket});
            EXPECT_EQ(rep.address, 0u);
            EXPECT_EQ(rep.data, 1u);
        }
    }
    if (!text.empty()) {
        bool logged = false;
        for (const std::string& e : r.eventLog)
            logged = logged || e.find(text) != std::string::npos;
        EXPECT_TRUE(logged) << "no \"" << text << "\" in the event log";
    }
    ExpectOnlySocketFailed(socket, [&](int s) { return !r.SocketPassed(s); });
}

// The same of a rig's job.
inline void ExpectFailedAlone(sj::RigJob& rig, int socket, const std::string& text = "") {
    if (!text.empty()) {
        EXPECT_TRUE(rig.Host().EventLogContains(text)) << "no \"" << text << "\" in the event log";
    }
    ExpectOnlySocketFailed(socket, [&](int s) { return rig.SocketFailed(s); });
}

// Runs the job with the operations it has (it must pass on every socket),
// changes the byte on the device it left, and runs verify alone on the
// devices as they are then: verify fails that socket alone.
inline void ExpectChangedByteFailsVerifyAlone(sim::runner::Job job, const ByteChange& c) {
    SCOPED_TRACE("changed " + Where(c));
    sim::runner::Job verify = job;
    sim::runner::JobRun first(std::move(job));
    const sim::runner::JobResult& r1 = first.Run();
    ASSERT_EQ(r1.ExitStatus(), 0) << "the job before the change: " << r1.failure;
    ASSERT_TRUE(ChangeDeviceByte(first.Device(c.socket), c));
    verify.devices = first.DevicesLeft();
    verify.ops = {sim::runner::OpKind::Verify};
    verify.faults.clear();
    sim::runner::JobRun second(std::move(verify));
    const sim::runner::JobResult& r2 = second.Run();
    EXPECT_EQ(r2.ExitStatus(), 1);
    ExpectFailedAlone(r2, c.socket);
}

// A rig's job that programmed and verified: the byte changed, verify()
// fails that socket alone.
template <class Verify>
void ExpectChangedByteFailsVerifyAlone(sj::RigJob& rig, const ByteChange& c, Verify verify) {
    SCOPED_TRACE("changed " + Where(c));
    for (int s = 1; s <= sim::runner::kSockets; ++s)
        ASSERT_FALSE(rig.SocketFailed(s)) << "socket " << s << " failed before the change";
    ASSERT_TRUE(ChangeDeviceByte(rig.Device(c.socket), c));
    verify();
    ExpectOnlySocketFailed(c.socket, [&](int s) { return rig.SocketFailed(s); });
}

// The job with socket's factory bad blocks replaced by bad (more than the
// scheme takes): it ends with status 1, that socket alone failed and text in
// the event log (badBlockReports: as ExpectFailedAlone). The run is handed
// back for checks of the other sockets.
inline std::unique_ptr<sim::runner::JobRun> ExpectTooManyBadBlocksFailAlone(
    sim::runner::Job job, int socket, const std::vector<uint32_t>& bad, const std::string& text,
    int badBlockReports = -1) {
    job.factoryBad[socket - 1] = bad;
    std::unique_ptr<sim::runner::JobRun> run(new sim::runner::JobRun(std::move(job)));
    const sim::runner::JobResult& r = run->Run();
    EXPECT_EQ(r.ExitStatus(), 1) << r.failure;
    ExpectFailedAlone(r, socket, text, badBlockReports);
    return run;
}

}  // namespace alone
