// The stand-in host: settings, memory accounting, image and windows,
// per-block flags, failure answers, host events, sockets following the
// FPGA's registers, supplies and the mass-storage stream.
#include "sim/host/SimHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "sim/Platform.h"
#include "sim/SimClock.h"
#include "sim/fpga/FpgaMap.h"
#include "alg/include/ResultCodes.h"

namespace fpga = sim::fpga;

TEST(SimHostSettings, ValuesAndDataByDisplayName) {
    sim::SimHost h;
    h.SettingSet("Bad block handling type", 3);
    h.DataSettingSet("Partition table", std::vector<uint8_t>{1, 2, 3});
    // The 99 is a marker: a lookup that fails must leave the caller's default in place.
    uint32_t v = 99;
    EXPECT_EQ(h.SFValueGet("Missing", &v), 0);
    EXPECT_EQ(v, 99u);  // kept
    EXPECT_NE(h.SFValueGet("Bad block handling type", &v), 0);
    EXPECT_EQ(v, 3u);
    EXPECT_EQ(h.SFValueGet("Partition table", &v), 0);  // a data setting is no value

    void* data = nullptr;
    uint32_t len = 0;
    ASSERT_NE(h.SFDataGet("Partition table", &data, &len), 0);
    EXPECT_EQ(len, 3u);
    EXPECT_EQ(static_cast<uint8_t*>(data)[2], 3);
    EXPECT_EQ(h.SFDataGet("Bad block handling type", &data, &len), 0);
    void* again = nullptr;
    h.SFDataGet("Partition table", &again);
    EXPECT_EQ(again, data);  // the same bytes for the whole job

    // Given back by a caller: accepted, ignored, still readable.
    h.MemFree(static_cast<uint8_t*>(data) + 1);
    // The pointer handed back lay one byte inside the setting's data, so the host has to recognise
    // the whole range and not just its start. It counts the call here instead of recording a
    // fault.
    EXPECT_EQ(h.MemFreeOfSettingCount(), 1u);
    EXPECT_TRUE(h.Faults().empty());
    EXPECT_EQ(static_cast<uint8_t*>(data)[0], 1);
    // Three value lookups and three data lookups make six. Failed and repeated lookups count,
    // while storing a setting does not.
    EXPECT_EQ(h.SettingsAsked().size(), 6u);
    EXPECT_TRUE(h.SettingAsked("Missing"));
}

TEST(SimHostMemory, AccountsBlocksAndRefusesOnLimitOrCount) {
    sim::SimHost h;
    void* a = h.MemAlloc(100);
    void* b = h.MemAlloc(50);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(h.MemBytesInUse(), 150u);
    EXPECT_EQ(h.MemBlocksInUse(), 2u);
    h.MemFree(a);
    EXPECT_EQ(h.MemBytesInUse(), 50u);
    EXPECT_EQ(h.MemBlocksInUse(), 1u);

    // One more allocation succeeds, then each further one returns null until -1 lifts the
    // restriction.
    h.MemFailAfterSet(1);
    void* c = h.MemAlloc(10);
    EXPECT_NE(c, nullptr);
    EXPECT_EQ(h.MemAlloc(10), nullptr);
    EXPECT_EQ(h.MemAlloc(10), nullptr);
    h.MemFailAfterSet(-1);
    h.MemLimitSet(100);
    EXPECT_EQ(h.MemAlloc(41), nullptr);  // 60 in use + 41 > 100
    // This lands exactly on the limit, 60 + 40 = 100, which is still allowed.
    void* d = h.MemAlloc(40);
    EXPECT_NE(d, nullptr);
    // Two refusals came from the count and one from the limit.
    EXPECT_EQ(h.MemAllocRefused(), 3u);

    // An address the host did not hand out is recorded as a fault, and the accounting stays as it
    // was, as the zero totals below confirm.
    int local = 0;
    h.MemFree(&local);
    EXPECT_EQ(h.Faults().size(), 1u);
    h.MemFree(b);
    h.MemFree(c);
    h.MemFree(d);
    EXPECT_EQ(h.MemBlocksInUse(), 0u);
    EXPECT_EQ(h.MemBytesInUse(), 0u);

    void* ws = nullptr;
    h.WorkSpaceSizeSet(4096);
    EXPECT_EQ(h.WorkSpaceGet(&ws), 4096u);
    EXPECT_NE(ws, nullptr);
}

TEST(SimHostImage, CopiesIntoTheCallerBufferAndTellsTheSize) {
    sim::SimHost h;
    std::vector<uint8_t> img(1000);
    // The fill wraps every 256 bytes, so the byte at offset i holds i & 0xFF and a copy from the
    // wrong offset shows up.
    std::iota(img.begin(), img.end(), uint8_t(0));
    h.ImageSet(img);
    EXPECT_STREQ(h.InfoStrGet(18), "1000");
    uint8_t buf[16] = {};
    uint8_t* p = buf;
    EXPECT_EQ(h.ImageBufGet(990, &p, 16), 10u);  // fewer: past the end
    EXPECT_EQ(p, buf);                           // the pointer is not redirected
    EXPECT_EQ(buf[0], uint8_t(990 & 0xFF));
    // The request was for 16 bytes but 10 were left, so the buffer beyond the copied part must
    // stay untouched.
    EXPECT_EQ(buf[10], 0);
    EXPECT_EQ(h.ImageBufGet(1000, &p, 4), 0u);
    // With no buffer to copy into, the answer is zero bytes even though the offset is valid.
    uint8_t* none = nullptr;
    EXPECT_EQ(h.ImageBufGet(0, &none, 4), 0u);
}

// A data file that ends inside a sector is served with the rest of that
// sector erased, as the blocks past its end are: every request covers whole
// sectors. What the algorithm reads of the file itself still ends with it.
TEST(SimHostImage, RequestsCoverWholeSectorsInWindowsOfTheChosenSize) {
    sim::SimHost h;
    h.GeometrySet(16, 100);
    h.ImageSet(std::vector<uint8_t>(450, 0xA5));  // 4.5 sectors
    ASSERT_EQ(h.Image().size(), 500u);
    EXPECT_EQ(h.ImageFileBytes(), 450u);
    EXPECT_EQ(std::count(h.Image().begin() + 450, h.Image().end(), 0xFF), 50);
    EXPECT_EQ(std::count(h.Image().begin(), h.Image().begin() + 450, 0xA5), 450);
    EXPECT_EQ(h.ImageBlocks(), 5u);
    EXPECT_STREQ(h.InfoStrGet(18), "450");
    uint8_t buf[20] = {};
    uint8_t* p = buf;
    // Reads end at the file's 450 bytes and not at the padded 500, so 440 yields 10 bytes and 450
    // none.
    EXPECT_EQ(h.ImageBufGet(440, &p, 20), 10u);
    EXPECT_EQ(h.ImageBufGet(450, &p, 20), 0u);
    // A geometry given after the image pads it to its own sectors.
    h.GeometrySet(16, 64);
    // 450 bytes need eight sectors of 64, which makes 512. The padding is worked out again from
    // the file's own length, not added to the earlier 500.
    EXPECT_EQ(h.Image().size(), 512u);
    EXPECT_EQ(h.ImageFileBytes(), 450u);
    h.GeometrySet(16, 100);
    // A window of 0 gives one request for the whole image. 250 bytes hold two whole sectors of
    // 100, leaving one for the last request. 50 bytes are less than a sector, yet a request still
    // carries one.
    struct Case {
        uint32_t window;
        std::vector<std::pair<uint32_t, uint32_t>> sectors;  // start, count
    } cases[] = {
        {0, {{0, 5}}},
        {250, {{0, 2}, {2, 2}, {4, 1}}},
        {50, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},
    };
    for (const Case& c : cases) {
        std::vector<ImagePageInfo> reqs = h.ImageRequests(c.window);
        ASSERT_EQ(reqs.size(), c.sectors.size()) << "window " << c.window;
        for (size_t i = 0; i < reqs.size(); ++i) {
            const ImagePageInfo& r = reqs[i];
            EXPECT_EQ(r.start_sector, c.sectors[i].first);
            EXPECT_EQ(r.num_sectors, c.sectors[i].second);
            EXPECT_EQ(r.offset_lo, r.start_sector * 100);
            EXPECT_EQ(r.ImageOffset(), r.start_sector * 100u);
            EXPECT_EQ(r.beg_data_p, h.Image().data() + r.offset_lo);
            // end_data_p points at the last byte, not one past it: sectors 0 to 4 end at offset
            // 499.
            const size_t endOff = size_t(r.start_sector + r.num_sectors) * 100 - 1;
            EXPECT_EQ(r.end_data_p, h.Image().data() + endOff);
            EXPECT_EQ(r.image_mode, ImagePageInfo::IMAGE_MODE_NORMAL);
        }
    }
}

TEST(SimHostFlags, StartOnForTheImageOrTheDeviceAndAreTakenOverOnUpdate) {
    sim::SimHost h;
    h.GeometrySet(8, 100);
    // 301 bytes at 100 per block reach one byte into block 3, which is enough to flag it.
    h.ImageSet(std::vector<uint8_t>(301, 0));  // covers blocks 0..3
    // Program flags for the image's blocks, erase flags for every device block.
    for (uint32_t b = 0; b < 10; ++b) {
        // Kind 1 is the program flags and kind 0 the erase flags. Blocks 8 and 9 lie beyond the
        // device; reading them gives 0 and records no fault, since the single fault at the end
        // comes from the write to block 8.
        EXPECT_EQ(h.BlockFlagGet(1, b), b < 4 ? 1 : 0) << "program flag of block " << b;
        EXPECT_EQ(h.BlockFlagGet(0, b), b < 8 ? 1 : 0) << "erase flag of block " << b;
    }
    h.BlockFlagSet(1, 2, 0);
    h.BlockFlagSet(1, 6, 1);
    EXPECT_EQ(h.BlockFlagGet(1, 2), 0);
    EXPECT_EQ(h.BlockFlagGet(0, 2), 1);  // the other kind is separate
    // A set changes the working flag at once, but the committed copy keeps its old value until
    // BlockFlagsUpdate takes all changes over.
    EXPECT_EQ(h.FlagCommittedGet(1, 2), 1);
    EXPECT_NE(h.BlockFlagsUpdate(), 0);
    EXPECT_EQ(h.FlagCommittedGet(1, 2), 0);
    EXPECT_EQ(h.FlagCommittedGet(1, 6), 1);
    EXPECT_EQ(h.FlagsUpdateCount(), 1u);
    h.BlockFlagSet(1, 8, 0);  // beyond the device
    EXPECT_EQ(h.Faults().size(), 1u);
}

TEST(SimHostReports, FailReportsAreRecordedAndAnsweredByPolicy) {
    sim::SimHost h;
    EXPECT_NE(h.DUTFailReport(AlgorithmTypes::PROGRAM, 0x2, 0x1005, 0xC1), 0);
    // The policy decides from each report: mask 0x1 has bit 0 set and gets 0, mask 0x4 does not
    // and gets 1.
    h.FailPolicySet(
        [](const sim::SimHost::FailReport& r) -> uint8_t { return r.dutMask & 1 ? 0 : 1; });
    EXPECT_EQ(h.DUTFailReport(AlgorithmTypes::VERIFY, 0x1, 7, 0), 0);
    EXPECT_NE(h.DUTFailReport(AlgorithmTypes::VERIFY, 0x4, 8, 0), 0);
    // A fixed answer replaces the policy, which would have answered 1 for mask 0x8.
    h.FailAnswerSet(0);
    EXPECT_EQ(h.DUTFailReport(AlgorithmTypes::ERASE, 0x8, 0, 0), 0);
    // Every report is kept in call order, whatever its answer was.
    ASSERT_EQ(h.FailReports().size(), 4u);
    EXPECT_EQ(h.FailReports()[0].op, AlgorithmTypes::PROGRAM);
    EXPECT_EQ(h.FailReports()[0].address, 0x1005u);
    EXPECT_EQ(h.FailReports()[0].data, 0xC1);
}

TEST(SimHostReports, HostEventAfterNCallsAndErrorsThrow) {
    sim::SimHost h;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(h.SysEvtPendingGet(), 0);
    // The count starts here, so the five earlier calls do not use it up. Two more calls answer 0,
    // and from the third on the event stays pending.
    h.AbortAfterSet(2);
    EXPECT_EQ(h.SysEvtPendingGet(), 0);
    EXPECT_EQ(h.SysEvtPendingGet(), 0);
    EXPECT_NE(h.SysEvtPendingGet(), 0);
    EXPECT_NE(h.SysEvtPendingGet(), 0);

    try {
        h.ErrorRaise(553, 120, "stdnand", "Missing parameter: x");
        // Reached only if ErrorRaise returns, which it must not do: callers rely on the throw to
        // leave their code.
        FAIL();
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.line, 120);
        EXPECT_EQ(e.file, "stdnand");
        EXPECT_EQ(e.message, "Missing parameter: x");
    }
    EXPECT_THROW(h.ErrorRaise(40, 1, "x", nullptr), ProgAPIError);
    ASSERT_EQ(h.Errors().size(), 2u);
    // The error is recorded as well as thrown, and a null message is stored as an empty string.
    EXPECT_EQ(h.Errors()[1].message, "");
    h.EvtLogPost("one");
    h.EvtLogPost(nullptr);
    EXPECT_EQ(h.EventLog(), (std::vector<std::string>{"one", ""}));
}

TEST(SimHostSockets, ActiveSetDrivesTheFpgaDutMask) {
    sim::Platform p;
    sim::SimHost& h = p.Host();
    sim::PlainRegs& r = *p.Regs();
    // The low twelve bits get a known pattern so that the loop can tell whether a change of the
    // mask in the top four bits disturbs them.
    r.Set16(fpga::kReg6DutSelect, uint16_t(r.Get16(fpga::kReg6DutSelect) | 0x0855));
    EXPECT_EQ(r.Get16(fpga::kReg6DutSelect) >> 12, 0xF);
    struct Step {
        uint32_t state;
        uint16_t socket;
        uint16_t dutMask;
    } steps[] = {{4, 1, 0x7}, {4, 4, 0x6}, {4, 4, 0x6}, {1, 1, 0xE}, {4, 2, 0xA}, {1, 4, 0xB}};
    for (const Step& s : steps) {
        h.DUTStateSet(s.state, s.socket);
        EXPECT_EQ(r.Get16(fpga::kReg6DutSelect) >> 12, s.dutMask)
            << "state " << s.state << " socket " << s.socket;
        EXPECT_EQ(r.Get16(fpga::kReg6DutSelect) & 0x0FFF, 0x0855);  // other bits kept
        EXPECT_EQ(h.DUTStateGet(s.socket), s.state);
    }
    // Socket 5 and state 2 are each answered with a recorded fault.
    h.DUTStateSet(1, 5);
    h.DUTStateSet(2, 1);
    EXPECT_EQ(h.Faults().size(), 2u);
    EXPECT_EQ(sim::SimHost::SocketMaskToDutMask(0x1), 0x8);  // socket 1 = DUT 4
}

TEST(SimHostSockets, ASocketOutOfTheJobIsNotSwitchedBackOn) {
    sim::Platform p;
    sim::SimHost& h = p.Host();
    sim::PlainRegs& r = *p.Regs();
    h.SocketsOutOfJobSet(0x2);  // socket 2
    h.DUTStateSet(4, 2);
    // This request to switch socket 2 on is ignored because the socket is out of the job, so its
    // state stays 4. Socket 3, asked the same way, does become active.
    h.DUTStateSet(1, 2);
    h.DUTStateSet(1, 3);
    EXPECT_EQ(h.DUTStateGet(2), 4u);
    EXPECT_EQ(h.DUTStateGet(3), 1u);
    EXPECT_EQ(r.Get16(fpga::kReg6DutSelect) >> 12, 0xB);  // DUT 3 (socket 2) off
}

TEST(SimHostSockets, SingleSocketModeAndBack) {
    sim::Platform p;
    sim::SimHost& h = p.Host();
    sim::PlainRegs& r = *p.Regs();
    h.DUTStateSet(4, 2);  // sockets 1, 3, 4 active: DUT mask 0b1011
    r.Set16(fpga::kReg5Mode, 0x0011);
    h.ReadSocketSet(3);  // DUT 2
    h.SktModeSet(2);
    // Single-socket mode adds 0x0200 to the mode register and leaves the bits set before it alone.
    EXPECT_EQ(r.Get16(fpga::kReg5Mode), 0x0211);
    // Bits 8 and 9 carry the DUT number counted from zero, so DUT 2 reads as 1, while the mask in
    // the top bits shrinks to that DUT's bit, 0x2.
    EXPECT_EQ((r.Get16(fpga::kReg6DutSelect) >> 8) & 3, 1);
    EXPECT_EQ(r.Get16(fpga::kReg6DutSelect) >> 12, 0x2);
    EXPECT_TRUE(h.SingleSocketMode());
    h.SktModeSet(1);
    EXPECT_EQ(r.Get16(fpga::kReg5Mode), 0x0011);
    // Leaving the mode rebuilds the mask from the socket states, so socket 2, switched off
    // earlier, stays off.
    EXPECT_EQ(r.Get16(fpga::kReg6DutSelect) >> 12, 0xB);
    EXPECT_FALSE(h.SingleSocketMode());
    // Without a chosen socket the first active one is read.
    h.ReadSocketSet(0);
    EXPECT_EQ(h.ReadSocketGet(), 1);
    h.SktModeSet(2);
    // Socket 1 is DUT 4: mask bit 3, which is 0x8, and number 3 in the select field.
    EXPECT_EQ(r.Get16(fpga::kReg6DutSelect) >> 12, 0x8);
    EXPECT_EQ((r.Get16(fpga::kReg6DutSelect) >> 8) & 3, 3);
}

TEST(SimHostSupplies, LevelsAreRecordedInOrderAndLimitsChecked) {
    sim::SimHost h;
    h.SupplyMaxSet(195, 0, 195);
    h.VccSet(180, true);
    h.VppSet(0, true);
    h.VihSet(175, true);
    EXPECT_TRUE(h.Faults().empty());
    h.VccSet(330, true);
    // A level above its limit is reported but still applied: the call is in the record and Vcc()
    // returns 330.
    ASSERT_EQ(h.Faults().size(), 1u);
    EXPECT_NE(h.Faults()[0].find("Vcc 330"), std::string::npos);
    ASSERT_EQ(h.SupplyCalls().size(), 4u);
    EXPECT_EQ(h.SupplyCalls()[2].supply, 'i');
    EXPECT_EQ(h.SupplyCalls()[2].level, 175);
    EXPECT_EQ(h.Vcc(), 330);

    h.PinLevelSet(12, 1, 0, 0);
    EXPECT_EQ(h.PinLevel(12), 1);
    // A pin that was not set answers -1, which keeps it apart from a pin driven low.
    EXPECT_EQ(h.PinLevel(179), -1);
    EXPECT_EQ(h.PinAvailGet(0xA9), 1);
    h.PinAvailSet(0xA9, false);
    EXPECT_EQ(h.PinAvailGet(0xA9), 0);

    // The clock is not reset here, so the waits are measured as a difference: 50,000 us is
    // 50,000,000 ns, and 5 units of 100 ns add 500.
    const uint64_t t0 = sim::Clock::NowNs();
    h.LongWait(50000);  // microseconds
    h.ShortWait(5);     // 100 ns each
    EXPECT_EQ(sim::Clock::NowNs() - t0, 50000000u + 500u);
}

TEST(SimHostJob, AnswersAsAProductionHost) {
    sim::SimHost h;
    EXPECT_EQ(h.JobTypeGet(), 1u);
    EXPECT_EQ(h.CurOpGet()[0], 3u);
    h.CurOpSet(13);
    EXPECT_EQ(h.CurOpGet()[0], 13u);
    EXPECT_EQ(h.DataFlagGet(8), 1);
    h.DataFlagSet(8, 0);
    EXPECT_EQ(h.DataFlagGet(8), 0);
    EXPECT_EQ(h.RegAddrGet(6), fpga::kReg6DutSelect);
    EXPECT_EQ(h.RegAddrGet(14), fpga::kReadPort0 + 2);
    EXPECT_EQ(h.GangBaseAddrGet(), fpga::kGangPort);
    EXPECT_EQ(h.SingleBaseAddrGet(), fpga::kSinglePort);
    h.PowerStateSet(true);
    EXPECT_TRUE(h.Powered());
    h.PowerStateSet(false);
    EXPECT_FALSE(h.Powered());
    // Calls are counted by method name. Reading a flag and setting it are separate names, so
    // DataFlagGet stands at two, and a method not called answers zero.
    EXPECT_EQ(h.Calls("PowerStateSet"), 2u);
    EXPECT_EQ(h.Calls("DataFlagGet"), 2u);
    EXPECT_EQ(h.Calls("VccSet"), 0u);
}

TEST(SimHostStream, PositionGetSetAndSeek) {
    sim::SimHost h;
    // The nines show that the position query really writes both state words.
    uint32_t state[2] = {9, 9}, pos[2] = {0, 0}, extra[2] = {0, 0};
    h.StreamPositionSet((uint64_t(1) << 32) | 0x200);
    EXPECT_EQ(h.MassStorageCtl(1, state, pos, extra), 1);
    EXPECT_EQ(state[0], 0u);
    EXPECT_EQ(state[1], 1u);
    // The 64-bit position is split with the high word first, so a seek must fill pos[0] and pos[1]
    // in that same order.
    EXPECT_EQ(pos[0], 1u);
    EXPECT_EQ(pos[1], 0x200u);
    pos[0] = 0;
    pos[1] = 0x4000;
    EXPECT_EQ(h.MassStorageCtl(3, state, pos, extra), 1);
    EXPECT_EQ(h.StreamPosition(), 0x4000u);
    // The failed seek below returns 0 and leaves the position where it was. Operation 2 then moves
    // to the same target without StreamSeekFailSet being called again.
    h.StreamSeekFailSet(true);
    pos[1] = 0x8000;
    EXPECT_EQ(h.MassStorageCtl(3, state, pos, extra), 0);
    EXPECT_EQ(h.StreamPosition(), 0x4000u);
    EXPECT_EQ(h.MassStorageCtl(2, state, pos, extra), 1);
    EXPECT_EQ(h.StreamPosition(), 0x8000u);
    // The failed seek is in the record too; StreamPositionSet is not, being the test's own setup.
    EXPECT_EQ(h.StreamCalls().size(), 4u);
}

// A short data file: blocks past its end that a scheme flags for
// programming are requested over erased bytes, in runs of flagged blocks of
// at most kPadWindowBlocks each; blank blocks between are not requested, nor
// any for a read (padFlagged false).
TEST(SimHostImage, FlaggedBlocksPastTheImageComeAsErasedRequests) {
    sim::SimHost h;
    h.GeometrySet(64, 100);
    h.ImageSet(std::vector<uint8_t>(300, 0xA5));  // 3 sectors
    for (uint32_t b : {5u, 6u, 7u, 40u}) h.BlockFlagSet(1, b, 1);
    for (uint32_t b = 44; b < 64; ++b) h.BlockFlagSet(1, b, 1);  // 20 blocks: two windows
    struct Want {
        uint32_t start, count;
    };
    // The image covers blocks 0 to 2. Blocks 5 to 7 form one run and block 40 stands alone. Blocks
    // 44 to 63 are 20 in a row, split into 16 and 4.
    const Want want[] = {{0, 3}, {5, 3}, {40, 1}, {44, 16}, {60, 4}};
    const std::vector<ImagePageInfo> reqs = h.ImageRequests(0);
    ASSERT_EQ(reqs.size(), std::size(want));
    for (size_t i = 0; i < reqs.size(); ++i) {
        const ImagePageInfo& r = reqs[i];
        SCOPED_TRACE("request " + std::to_string(i));
        EXPECT_EQ(r.start_sector, want[i].start);
        EXPECT_EQ(r.num_sectors, want[i].count);
        EXPECT_EQ(r.ImageOffset(), uint64_t(want[i].start) * 100);
        EXPECT_EQ(r.image_mode, ImagePageInfo::IMAGE_MODE_NORMAL);
        ASSERT_NE(r.beg_data_p, nullptr);
        // The end pointer is inclusive, hence the added one here and in the range given to all_of.
        const size_t bytes = size_t(r.end_data_p - r.beg_data_p) + 1;
        // The first request points into the image itself, so the checks for erased bytes apply
        // only to the later ones.
        if (i == 0) {
            EXPECT_EQ(r.beg_data_p, h.Image().data());
            continue;
        }
        EXPECT_EQ(bytes, size_t(want[i].count) * 100);
        EXPECT_TRUE(
            std::all_of(r.beg_data_p, r.end_data_p + 1, [](uint8_t v) { return v == 0xFF; }));
    }
    // Windows of the job's chosen size split the padding too.
    EXPECT_EQ(h.ImageRequests(200).size(), 2u + 2 + 1 + 10);
    // A read asks for the image alone.
    EXPECT_EQ(h.ImageRequests(0, ImagePageInfo::IMAGE_MODE_NORMAL, false).size(), 1u);
}
