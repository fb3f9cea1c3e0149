// The PXA3xx relocation-table schemes (108, 201, 230, 233, 248, 286 and the
// boot-ROM scheme 225 in both directions), whole jobs on the simulated devices:
// the image block for block, bad image blocks relocated into the pool at the
// device end, each socket's relocation table in the last page of block 0
// with the scheme's code in its spare area, from one table of variants. A
// changed table byte fails verify on its socket alone; a socket with more
// bad blocks than the pool fails alone; a job without the pool setting is
// refused before anything is written.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/relocation/NrTableRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kImageBlocks = 12;
constexpr uint32_t kR = 16;
constexpr uint32_t kDev = 2048;

// Among the data; in the pool; none; among the data with the device's last
// block bad (so the target moves one down).
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {5},
    {2040},
    {},
    {7, 2047},
}};

struct Variant {
    const char* what;
    uint32_t id;
    std::vector<std::pair<std::string, uint32_t>> settings;
    // The c-th target of a socket's ascending list and the first bad block
    // whose entry shows 0xFFFF.
    std::function<uint32_t(const std::vector<uint32_t>&, uint32_t)> target;
    uint32_t noTargetFrom;
    // The code the table page carries (the page as composed before it).
    std::function<void(nrref::Page&)> code;
    bool forceFill;
};

uint32_t DownFromEnd(const std::vector<uint32_t>& bad, uint32_t c) {
    return nrref::Down(bad, c, kDev);
}

const std::vector<Variant>& Variants() {
    static const std::vector<Variant> v = {
        {"108 without a code",
         108,
         {{"MON: Number of Reserved blocks", kR}},
         DownFromEnd,
         kDev - kR,
         [](nrref::Page&) {},
         false},
        {"108 with the 6-byte code and the pages before the table left erased",
         108,
         {{"MON: Number of Reserved blocks", kR},
          {"Spare area", 1},
          {"MON: Force filling FF to reserved bad block tables", 1}},
         DownFromEnd,
         kDev - kR,
         [](nrref::Page& p) { nrref::Code6(p, false); },
         true},
        {"201 with the Atmel codes",
         201,
         {{"MON: Number of Reserved blocks", kR}, {"Spare area", 1}},
         DownFromEnd,
         kDev - kR,
         [](nrref::Page& p) { nrref::CodeAtmel(p, false, false); },
         false},
        {"230 with the ECC bytes left to the device",
         230,
         {{"MON: Number of Reserved blocks", kR}, {"Spare area", 1}},
         DownFromEnd,
         kDev - kR,
         [](nrref::Page& p) { nrref::InternalClear(p); },
         false},
        {"233 with the 6-byte code for block 0",
         233,
         {{"MON: Number of Reserved blocks", kR}, {"Spare area", 1}},
         DownFromEnd,
         kDev - kR,
         [](nrref::Page& p) { nrref::Code6(p, false); },
         false},
        {"248 with the boot-ROM code",
         248,
         {{"MON: Number of Reserved blocks", kR}, {"Spare area", 1}},
         DownFromEnd,
         kDev - kR,
         [](nrref::Page& p) { nrref::BootRom(p, p.data(), false); },
         false},
        {"286 with the 6-byte code",
         286,
         {{"MON: Number of Reserved blocks", kR}, {"Spare area", 1}},
         DownFromEnd,
         kDev - kR,
         [](nrref::Page& p) { nrref::Code6(p, false); },
         false},
        {"225 with the pool at the device end",
         225,
         {{"RBA area: Number of blocks", kR}},
         DownFromEnd,
         kDev - kR,
         [](nrref::Page& p) { nrref::BootRom(p, p.data(), false); },
         false},
        {"225 with targets upwards from block 100",
         225,
         {{"RBA area: Number of blocks", kR},
          {"Reserved block direction", 0},
          {"RBA area: Start block", 100}},
         [](const std::vector<uint32_t>& bad, uint32_t c) { return nrref::Up(bad, c, 100); },
         100,
         [](nrref::Page& p) { nrref::BootRom(p, p.data(), false); },
         false},
    };
    return v;
}

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 108);
    return img;
}

Job RelocJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", v.id);
    for (const auto& [name, value] : v.settings) job.Set(name, value);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

nrref::Page TablePage(const Variant& v, const std::vector<uint32_t>& bad) {
    std::vector<nrref::Entry> entries;
    for (uint32_t j = 0; j < bad.size(); ++j) {
        const uint32_t t = v.target(bad, j + 1);
        entries.push_back({bad[j], bad[j] >= v.noTargetFrom || t == nrref::kNone ? 0xFFFF : t});
    }
    nrref::Page page = nrref::Table(sj::PageCopy(Image(), 0, 63), entries, kR);
    v.code(page);
    return page;
}

sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kImageBlocks; ++l) {
        uint32_t phys = l;
        for (uint32_t j = 0; j < bad.size(); ++j)
            if (bad[j] == l) phys = v.target(bad, j + 1);
        e.Block(phys, Image(), l, [&](uint32_t p) { return l != 0 || !v.forceFill || p < 40; });
    }
    e.PageIs(0, 63, TablePage(v, bad));
    return e;
}

}  // namespace

TEST(RelocJob, ImageRelocatedIntoThePoolAndTheTableInBlockZero) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.what);
        for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
            SCOPED_TRACE(path.name);
            Job job = RelocJob(v);
            job.fpgaGiven = true;
            job.fpgaVersion = path.version;
            job.fpgaRevision = path.revision;
            job.windowBytes = sj::WindowBytesFor(path);
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
                EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
            }
            const OpResult* read = r.Op("read");
            ASSERT_NE(read, nullptr);
            EXPECT_EQ(read->result, 0);
            EXPECT_TRUE(r.failReports.empty());
            EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        }
    }
}

// One byte of socket 2's table (its "to" of block 2040) changed on the
// device fails verify there alone.
TEST(RelocJob, AChangedTableByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : Variants()) {
        SCOPED_TRACE(v.what);
        sj::RigJob job;
        for (const auto& [name, value] : v.settings) job.Host().SettingSet(name, value);
        for (int s = 1; s <= kSockets; ++s)
            for (uint32_t b : kBad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
        job.Start(v.id, Image());
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        ASSERT_EQ(job.Program(), 0) << job.LastError();
        ASSERT_EQ(job.Verify(), 0) << job.LastError();
        alone::ExpectChangedByteFailsVerifyAlone(job, alone::SetAtRow(2, 63, 6, 0xFF, 0xFE),
                                                 [&] { job.Verify(); });
    }
}

// A pool of two blocks: socket 3 with three bad blocks fails alone with the
// text; the others are laid out as usual.
TEST(RelocJob, APoolThatRunsOutFailsItsSocketAlone) {
    Variant v = Variants()[0];
    v.settings = {{"MON: Number of Reserved blocks", 2}};
    v.noTargetFrom = kDev - 2;
    Job job = RelocJob(v);
    job.factoryBad = {{{5}, {2, 4}, {1, 3, 9}, {}}};
    job.ops = {OpKind::Program, OpKind::Verify};
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_FALSE(r.couldNotRun) << r.failure;
    alone::ExpectFailedAlone(r, 3, "Found too many bad blocks: 3, on DUT3, max allowed is 2 \n");
    for (int s : {1, 2, 4}) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint32_t>& bad = job.factoryBad[s - 1];
        sj::DeviceExpect e;
        for (uint32_t b : bad) e.FactoryMarks(b);
        std::vector<nrref::Entry> entries;
        for (uint32_t l = 0; l < kImageBlocks; ++l) {
            uint32_t phys = l;
            for (uint32_t j = 0; j < bad.size(); ++j)
                if (bad[j] == l) phys = nrref::Down(bad, j + 1, kDev);
            e.Block(phys, Image(), l);
        }
        for (uint32_t j = 0; j < bad.size(); ++j)
            entries.push_back({bad[j], nrref::Down(bad, j + 1, kDev)});
        e.PageIs(0, 63, nrref::Table(sj::PageCopy(Image(), 0, 63), entries, 2));
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
}

// Without the pool size the job ends at Initialize and nothing is written.
TEST(RelocJob, AJobWithoutThePoolSizeIsRefusedBeforeAnythingIsWritten) {
    const std::pair<uint32_t, const char*> cases[] = {
        {108, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {248, "Missed Special Feature 'MON: Number of Reserved blocks'"},
        {225, "Missed Special Feature 'RBA area: Number of blocks'"},
    };
    for (const auto& [id, text] : cases) {
        SCOPED_TRACE(id);
        Variant v = Variants()[0];
        v.id = id;
        v.settings = {};
        JobRun run(RelocJob(v));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        EXPECT_TRUE(r.ops.front().raised);
        EXPECT_EQ(r.ops.front().error.code, host_error::kSetting);
        EXPECT_EQ(r.ops.front().error.message, text);
        e2e::ExpectNothingWritten(run, kImageBlocks);
    }
}

// A bad block whose walk finds no target on the device (targets counted down
// from beyond the device's end, from just above the image, or up past it):
// the socket fails alone when the image programs data there, and the job
// goes on for the others; an erased image block there needs no target, and
// every socket passes. The same one rule for every scheme of the frame (108
// and 201 counted down from 20: 4 to 7 land on image blocks 19 to 17 and 3
// before 11 to 16 run out, the first fault named).
TEST(RelocJob, ABadBlockWithoutATargetOnTheDeviceFailsItsSocketAlone) {
    struct Case {
        const char* what;
        uint32_t id;
        std::vector<std::pair<std::string, uint32_t>> settings;
        uint32_t imageBlocks;
        int socket;
        std::vector<uint32_t> bad;
        const char* text;  // the failure's event-log text
    };
    const std::vector<std::pair<std::string, uint32_t>> beyond = {
        {"MON: Number of Reserved blocks", 16}, {"MON: Next Block of Reserved Area", 4096}};
    const std::vector<std::pair<std::string, uint32_t>> from20 = {
        {"MON: Number of Reserved blocks", 16}, {"MON: Next Block of Reserved Area", 20}};
    const Case cases[] = {
        {"230 counted down from 4096", 230, beyond, 24, 2, {5},
         "No block on the device to relocate bad block 5 on DUT2 \n"},
        {"233 counted down from 4096", 233, beyond, 24, 2, {5},
         "No block on the device to relocate bad block 5 on DUT2 \n"},
        {"248 counted down from 4096", 248, beyond, 24, 2, {5},
         "No block on the device to relocate bad block 5 on DUT2 \n"},
        {"108 counted down from 20 past block 0", 108, from20, 24, 4,
         {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         "Logical blocks 4 and 19 would both be programmed into physical block 19 on DUT4"},
        {"201 counted down from 20 past block 0", 201, from20, 24, 4,
         {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
         "Logical blocks 4 and 19 would both be programmed into physical block 19 on DUT4"},
        {"286 counted down from 4096", 286, beyond, 24, 3, {7},
         "No block on the device to relocate bad block 7 on DUT3 \n"},
        {"225 counted up from 2040 past the device's end", 225,
         {{"RBA area: Number of blocks", 40},
          {"Reserved block direction", 0},
          {"RBA area: Start block", 2040}},
         24, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9},
         "No block on the device to relocate bad block 9 on DUT1 \n"},
        {"236's boot area counted down from 4096", 236,
         {{"MONFX41_MIX: Monahans blocks", 6},
          {"MON: Number of Reserved blocks", 5},
          {"MON: Next Block of Reserved Area", 4096}},
         48, 2, {3},
         "No block on the device to relocate bad block 3 on DUT2 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool erased : {false, true}) {
            SCOPED_TRACE(erased ? "the unplaced image blocks erased" : "the image holds data there");
            Job job;
            job.Set("Bad block handling type", c.id);
            for (const auto& [name, value] : c.settings) job.Set(name, value);
            job.image = sj::PatternImage(c.imageBlocks, 108);
            const size_t blockBytes = 64 * 2112;
            if (erased)
                for (uint32_t b : c.bad)
                    std::fill_n(job.image.begin() + b * blockBytes, blockBytes, 0xFF);
            job.factoryBad[c.socket - 1] = c.bad;
            job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
            JobRun run(std::move(job));
            const JobResult& r = run.Run();
            if (erased) {
                EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
                EXPECT_TRUE(r.failReports.empty());
            } else {
                EXPECT_EQ(r.ExitStatus(), 1) << e2e::OpErrors(r) << e2e::Describe(r);
                alone::ExpectFailedAlone(r, c.socket, c.text);
            }
        }
    }
}
