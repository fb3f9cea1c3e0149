// The two checks every scheme's end-to-end tests make of a gang of four:
// a changed byte on one socket's device fails verify on that socket alone,
// and a socket with more bad blocks than the scheme takes fails alone (with
// the scheme's text in the event log) while the others pass.
//
// With the runner (a Job as the test builds it):
//
//   alone::ExpectChangedByteFailsVerifyAlone(job, {/*socket*/ 3, /*block*/ 6, /*page*/ 0,
//                                                  /*byte*/ 12});
//   alone::ExpectChangedByteFailsVerifyAlone(job, alone::ReadFlip(2, 3, 0));  // read back flipped
//   alone::ExpectChangedByteFailsVerifyAlone(first, verifyJob, alone::Flip(2, 12, 3, 100, 0x04));
//   auto run = alone::ExpectTooManyBadBlocksFailAlone(job, 2, {8, 11, 13}, "Not enough blocks");
//   // run->Device(1) ... : the other sockets' devices, for more checks
//   alone::ExpectFailedAlone(run.Result(), 4, "Not enough blocks on DUT4", /*reports*/ 1);
//
// With a rig the test drives itself (sj::RigJob), after its program and
// verify passed:
//
//   alone::ExpectChangedByteFailsVerifyAlone(rig, change, [&] { w.Verify(rig); });
//   alone::ExpectChangedByteFailsVerifyAlone(rig, alone::FlipAtRow(4, row, 522, 0x10),
//                                            [&] { rig.Verify(); }, /*verify reports*/ 1);
//   alone::ExpectFailedAlone(rig, 3, "To many bad blocks on Skt3");
//
// A scheme-level run (testsupport::SchemeFixture) that failed socket entry 0:
//
//   alone::ExpectEntryFailedAlone(fx.Host(), 0, "Not enough blocks on skt 4 \n", 1);
//
// Header only: the support library goes into every test.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "alg/include/AlgorithmTypes.h"
#include "sim/host/SimHost.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

namespace alone {

// One byte of one socket's device: the byte counts from the page's start
// (main area, then spare) and past the page's end on into the pages after
// it, the page from the block's start (past its end on into the next
// blocks). was >= 0: the value it must hold before the change; to >= 0: the
// value it is given, else the bits of flip are flipped. whenRead: the device
// keeps what the job programmed and the page reads back with one bit
// flipped while the job runs (the byte, was, to and flip unused).
struct ByteChange {
    int socket = 1;
    uint32_t block = 0;
    uint32_t page = 0;
    uint32_t byte = 0;
    int was = -1;
    int to = -1;
    uint8_t flip = 0x01;
    bool whenRead = false;
};

// The bits of byte `byte` of (block, page) flipped.
inline ByteChange Flip(int socket, uint32_t block, uint32_t page, uint32_t byte, uint8_t bits) {
    ByteChange c;
    c.socket = socket;
    c.block = block;
    c.page = page;
    c.byte = byte;
    c.flip = bits;
    return c;
}

// The bits of byte `byte` of device row (page number from the device's
// start) `row` flipped.
inline ByteChange FlipAtRow(int socket, uint32_t row, uint32_t byte, uint8_t bits = 0x01) {
    return Flip(socket, 0, row, byte, bits);
}

// Byte `byte` of device row `row` set to `to`; was >= 0: the value it must
// hold before.
inline ByteChange SetAtRow(int socket, uint32_t row, uint32_t byte, int was, uint8_t to) {
    ByteChange c = FlipAtRow(socket, row, byte);
    c.was = was;
    c.to = to;
    return c;
}

// (block, page) reads back with one bit flipped while the job runs.
inline ByteChange ReadFlip(int socket, uint32_t block, uint32_t page) {
    ByteChange c;
    c.socket = socket;
    c.block = block;
    c.page = page;
    c.whenRead = true;
    return c;
}

inline std::string Where(const ByteChange& c) {
    std::ostringstream s;
    s << "socket " << c.socket << " block " << c.block << " page " << c.page;
    if (c.whenRead)
        s << " read back with a bit flipped";
    else
        s << " byte " << c.byte;
    return s.str();
}

// The byte as it is to be, from what it holds; fails when it does not hold
// what the change expects there or the change leaves it as it was.
inline ::testing::AssertionResult ChangedValue(const ByteChange& c, uint8_t held, uint8_t* to) {
    if (c.was >= 0 && held != uint8_t(c.was))
        return ::testing::AssertionFailure()
               << Where(c) << " holds 0x" << std::hex << int(held) << ", not 0x" << c.was;
    *to = c.to >= 0 ? uint8_t(c.to) : uint8_t(held ^ c.flip);
    if (*to == held)
        return ::testing::AssertionFailure() << Where(c) << ": the change leaves it as it was";
    return ::testing::AssertionSuccess();
}

// Changes the byte on the device; fails when the byte does not hold what
// the change expects there.
inline ::testing::AssertionResult ChangeDeviceByte(sim::NandDevice& dev, const ByteChange& c) {
    const uint32_t first = c.block * dev.Config().pagesPerBlock + c.page;
    const uint32_t pageBytes = uint32_t(dev.PageGet(first).size());
    if (pageBytes == 0) return ::testing::AssertionFailure() << Where(c) << ": no page";
    const uint32_t row = first + c.byte / pageBytes;
    const uint32_t byte = c.byte % pageBytes;
    std::vector<uint8_t> pg = dev.PageGet(row);
    uint8_t to = 0;
    const ::testing::AssertionResult ok = ChangedValue(c, pg[byte], &to);
    if (!ok) return ok;
    pg[byte] = to;
    dev.PageSet(row, pg);
    return ::testing::AssertionSuccess();
}

// Changes the byte in the picture of a device a job left (pages of the
// runner's device).
inline ::testing::AssertionResult ChangeLeftByte(sim::runner::DeviceStart& d, const ByteChange& c) {
    if (c.block < d.firstBlock)
        return ::testing::AssertionFailure()
               << Where(c) << ": the job left blocks from " << d.firstBlock;
    const size_t at = size_t(c.block - d.firstBlock) * e2e::kBlockBytes +
                      size_t(c.page) * e2e::kPageBytes + c.byte;
    if (at >= d.bytes.size())
        return ::testing::AssertionFailure()
               << Where(c) << ": the job left " << d.bytes.size() << " bytes";
    uint8_t to = 0;
    const ::testing::AssertionResult ok = ChangedValue(c, d.bytes[at], &to);
    if (!ok) return ok;
    d.bytes[at] = to;
    return ::testing::AssertionSuccess();
}

// Exactly socket of 1..4 failed (socket 0: none did); failed(s) tells
// whether socket s did.
template <class Failed>
void ExpectOnlySocketFailed(int socket, Failed failed, const std::string& describe = "") {
    for (int s = 1; s <= sim::runner::kSockets; ++s)
        EXPECT_EQ(failed(s), s == socket) << "socket " << s << "\n" << describe;
}

// A job's result: no error raised, socket alone failed (socket 0: every
// socket passed), text in the event log (when given). badBlockReports >= 0: there are that many failure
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
        EXPECT_TRUE(logged) << "no \"" << text << "\" in the event log\n" << e2e::Describe(r);
    }
    ExpectOnlySocketFailed(
        socket, [&](int s) { return !r.SocketPassed(s); }, e2e::Describe(r));
}

// The same of a rig's job.
inline void ExpectFailedAlone(sj::RigJob& rig, int socket, const std::string& text = "") {
    if (!text.empty()) {
        EXPECT_TRUE(rig.Host().EventLogContains(text)) << "no \"" << text << "\" in the event log";
    }
    ExpectOnlySocketFailed(socket, [&](int s) { return rig.SocketFailed(s); });
}

// The same of a scheme-level run (tests/support/SchemeFixture.h, whose
// socket entries are 0..3, entry e being DUT e + 1): the event log holds
// `line` as one of its lines, and the host got `badBlockReports` failure
// reports, each naming entry alone for the bad-block check (a read at
// address 0 with data 1).
inline void ExpectEntryFailedAlone(const sim::SimHost& host, int entry, const std::string& line,
                                   int badBlockReports) {
    const std::vector<std::string> log = host.EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end())
        << "no line \"" << line << "\" in the event log";
    EXPECT_EQ(host.FailReports().size(), size_t(badBlockReports));
    for (const sim::SimHost::FailReport& rep : host.FailReports()) {
        EXPECT_EQ(rep.op, AlgorithmTypes::READ);
        EXPECT_EQ(rep.dutMask, uint8_t(1u << entry));
        EXPECT_EQ(rep.address, 0u);
        EXPECT_EQ(rep.data, 1u);
    }
}

// Verify alone of `verify` on the devices a job left, the byte changed
// there: it fails that socket alone.
inline void ExpectVerifyOfChangedFailsAlone(
    std::array<sim::runner::DeviceStart, sim::runner::kSockets> left, sim::runner::Job verify,
    const ByteChange& c) {
    ASSERT_TRUE(ChangeLeftByte(left[size_t(c.socket - 1)], c));
    verify.devices = std::move(left);
    verify.ops = {sim::runner::OpKind::Verify};
    verify.faults.clear();
    sim::runner::JobRun second(std::move(verify));
    const sim::runner::JobResult& r = second.Run();
    EXPECT_EQ(r.ExitStatus(), 1) << e2e::Describe(r);
    ExpectFailedAlone(r, c.socket);
}

// Runs the job with the operations it has (it must pass on every socket),
// changes the byte on the device it left, and runs verify alone on the
// devices as they are then: verify fails that socket alone. With
// c.whenRead the job programs and verifies with the page read back flipped
// instead.
inline void ExpectChangedByteFailsVerifyAlone(sim::runner::Job job, const ByteChange& c) {
    SCOPED_TRACE("changed " + Where(c));
    if (c.whenRead) {
        sim::runner::Fault f;
        f.kind = sim::runner::Fault::BitFlips;
        f.socket = c.socket;
        f.block = c.block;
        f.page = c.page;
        f.count = 1;
        job.faults = {f};
        job.ops = {sim::runner::OpKind::Program, sim::runner::OpKind::Verify};
        sim::runner::JobRun run(std::move(job));
        const sim::runner::JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 1) << e2e::Describe(r);
        ExpectFailedAlone(r, c.socket);
        return;
    }
    sim::runner::Job verify = job;
    sim::runner::JobRun first(std::move(job));
    const sim::runner::JobResult& r1 = first.Run();
    ASSERT_EQ(r1.ExitStatus(), 0) << "the job before the change: " << r1.failure;
    ExpectVerifyOfChangedFailsAlone(first.DevicesLeft(), std::move(verify), c);
}

// `again` run as a verify job (without factory bad blocks or marks of its
// own) on the devices the run `first` left, the byte changed there: verify
// fails that socket alone. `first` keeps its devices as they were.
inline void ExpectChangedByteFailsVerifyAlone(sim::runner::JobRun& first, sim::runner::Job again,
                                              const ByteChange& c) {
    SCOPED_TRACE("changed " + Where(c));
    again.factoryBad = {};
    again.factoryMarks = {};
    ExpectVerifyOfChangedFailsAlone(first.DevicesLeft(), std::move(again), c);
}

// A rig's job that programmed and verified: the byte changed, verify()
// fails that socket alone. verifyReports >= 0: the host then holds that many
// failure reports, each of the verify operation. sockets: those checked (bit
// s - 1: socket s), the others being out of the job or failed before.
template <class Verify>
void ExpectChangedByteFailsVerifyAlone(sj::RigJob& rig, const ByteChange& c, Verify verify,
                                       int verifyReports = -1, unsigned sockets = 0xF) {
    SCOPED_TRACE("changed " + Where(c));
    auto checked = [&](int s) { return ((sockets >> (s - 1)) & 1u) != 0; };
    const size_t before = rig.Host().FailReports().size();
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        if (checked(s)) {
            ASSERT_FALSE(rig.SocketFailed(s)) << "socket " << s << " failed before the change";
        }
    }
    ASSERT_TRUE(ChangeDeviceByte(rig.Device(c.socket), c));
    verify();
    if (verifyReports >= 0) {
        EXPECT_EQ(rig.Host().FailReports().size() - before, size_t(verifyReports));
        for (size_t i = before; i < rig.Host().FailReports().size(); ++i)
            EXPECT_EQ(rig.Host().FailReports()[i].op, AlgorithmTypes::VERIFY);
    }
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        if (checked(s)) {
            EXPECT_EQ(rig.SocketFailed(s), s == c.socket) << "socket " << s;
        }
    }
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
