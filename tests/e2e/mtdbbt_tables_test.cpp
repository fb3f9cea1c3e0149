// The MTD-style table schemes, whole jobs on the simulated devices: the
// image partitions skip their bad blocks, the table partition at the top of
// the device carries per socket the main table ("Bbt0") on its highest good
// block and the mirror ("1tbB") on the next good block below, each page 0
// composed as the scheme lays it out; verify compares the composed pages, a
// changed byte fails its socket alone, a socket without room for its tables
// fails alone, and a bad layout is refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/ReedSolomon.h"
#include "sim/host/SimHost.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SecondJob.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kDev = sj::kDevBlocks;

// Two image partitions with a gap between them and the table partition:
// the top three blocks are programmed (main table, mirror, one image block).
const std::vector<Partition> kLayout = {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}};

// Bad blocks: among the data, on the main table's first choice, on the
// mirror's, and a socket without any.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2047},     // socket 1: data, the main table's first choice
    {14, 2046},    // socket 2: data, the mirror's first choice
    {},            // socket 3: none
    {5, 6, 2045},  // socket 4: a run in the data, the image block of the table partition
}};

// How a scheme composes its table page, from the layout's rules.
struct Variant {
    const char* what;
    uint32_t id;
    // The table page of a socket with these bad blocks (main or mirror),
    // given the image's page 0 of the table block.
    std::function<sj::Page(const uint8_t* imagePage, const std::vector<uint32_t>& bad, bool main)>
        page;
};

const uint8_t kMain[4] = {0x42, 0x62, 0x74, 0x30};
const uint8_t kMirror[4] = {0x31, 0x74, 0x62, 0x42};

// 0xFF with the two bits of every bad block cleared.
sj::Page TableBits(const std::vector<uint32_t>& bad) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
    return pg;
}

const Variant kVariants[] = {
    {"Xilinx: signature at spare 8, version at spare 12, a 3-byte code per chunk at spare 52", 289,
     [](const uint8_t*, const std::vector<uint32_t>& bad, bool main) {
         sj::Page pg = TableBits(bad);
         std::memcpy(&pg[2056], main ? kMain : kMirror, 4);
         pg[2060] = 0x01;
         for (uint32_t j = 0; j < 4; ++j) ecc::Compute512_Xil(&pg[512 * j], &pg[2100 + 3 * j]);
         return pg;
     }},
    {"MPC8313: small-page positions, the codes of chunks 1-3 over signature and version", 291,
     [](const uint8_t*, const std::vector<uint32_t>& bad, bool main) {
         sj::Page pg = TableBits(bad);
         std::memcpy(&pg[523], main ? kMain : kMirror, 4);
         pg[527] = 0x01;
         for (uint32_t j = 0; j < 4; ++j) {
             uint8_t code[3];
             ecc::Compute512_MPC8313(&pg[512 * j], code);
             std::memcpy(&pg[518 + 3 * j], code, 3);
         }
         return pg;
     }},
    {"BCH24_45: signature at spare 11, version at spare 15, no code", 304,
     [](const uint8_t*, const std::vector<uint32_t>& bad, bool main) {
         sj::Page pg = TableBits(bad);
         std::memcpy(&pg[2059], main ? kMain : kMirror, 4);
         pg[2063] = 0x01;
         return pg;
     }},
    {"DaVinci: the image's page with the bits cleared and a 10-byte code per chunk", 318,
     [](const uint8_t* imagePage, const std::vector<uint32_t>& bad, bool) {
         sj::Page pg(imagePage, imagePage + sj::kPageBytes);
         for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
         for (uint32_t j = 0; j < 4; ++j)
             ecc::Compute512_ReedSolomon(&pg[512 * j], &pg[2054 + 16 * j]);
         return pg;
     }},
};

// The image: every page of the blocks the layout programs differs from
// every other; the rest erased. Spare byte 0 (the mark position) erased.
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(kDeviceImageBytes, 0xFF);
        const std::vector<uint8_t> low = sj::PatternImage(24, 25);
        std::copy(low.begin(), low.end(), v.begin());
        const std::vector<uint8_t> top = sj::PatternImage(8, 2040);
        std::copy(top.begin(), top.end(), v.begin() + size_t(2040) * sj::kBlockBytes);
        return v;
    }();
    return img;
}

// Logical block -> device block of the table partition's programmed
// blocks: from End downwards, each on the next good block.
std::map<uint32_t, uint32_t> TablePlacement(const Partition& t, const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    uint32_t c = t.end + 1;
    for (uint32_t l = 0; l < t.length; ++l) {
        do --c;
        while (sj::IsBad(bad, c));
        out[t.end - l] = c;
    }
    return out;
}

// What the device of a socket must hold after the job.
sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    const std::vector<Partition> data(kLayout.begin(), kLayout.end() - 1);
    for (const auto& [phys, logical] : e2e::ExpectedPlacement(data, bad))
        e.Block(phys, img, logical);
    for (const auto& [logical, phys] : TablePlacement(kLayout.back(), bad)) {
        e.Block(phys, img, logical);
        if (logical >= kDev - 2)
            e.PageIs(phys, 0, v.page(sj::PageAt(img, logical, 0), bad, logical == kDev - 1));
    }
    return e;
}

Job TableJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", v.id);
    job.Set("BBT Enabled", 0);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kLayout);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(MtdBbtJob, TablesOnTheTopGoodBlocksAndDataOnEachPartitionsGoodBlocks) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        JobRun run(TableJob(v));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
        }
        // The main table moved off its bad first choice on socket 1.
        EXPECT_TRUE(e2e::Contains(r.eventLog, "Mapped socket: 1  BB/PP-table blocks to: 2046 "));
        // The read gives back the image blocks.
        ASSERT_EQ(r.readData.size(), Image().size());
        for (uint32_t b : {0u, 7u, 12u, 19u, 2045u}) {
            const size_t at = size_t(b) * sj::kBlockBytes;
            EXPECT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                                   r.readData.begin() + at))
                << "image block " << b;
        }
    }
}

// The per-socket table pages reach the devices on the standard path and on
// the FPGA's state machine, with the host's requests cut into windows of
// five blocks. The streamed image cannot carry pages composed per socket:
// the streaming FPGA refuses the scheme when it reaches a table page, and
// with Quickline disabled it programs the tables on its state machine.
TEST(MtdBbtJob, TablesOnEveryPagePath) {
    const Variant& v = kVariants[0];
    struct Case {
        const sj::PagePath& path;
        bool quicklineOff;
    };
    const Case cases[] = {{sj::kPagePaths[0], false},
                          {sj::kPagePaths[1], false},
                          {sj::kPagePaths[2], false},
                          {sj::kPagePaths[2], true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path.name) + (c.quicklineOff ? ", Quickline disabled" : ""));
        Job job = TableJob(v);
        job.fpgaGiven = true;
        job.fpgaVersion = c.path.version;
        job.fpgaRevision = c.path.revision;
        job.windowBytes = sj::WindowBytesFor(c.path);
        if (c.quicklineOff) job.Set("Disable Quickline", 1);
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        if (c.path.version == 0xF117 && !c.quicklineOff) {
            const OpResult* program = r.Op("program");
            ASSERT_NE(program, nullptr);
            EXPECT_TRUE(program->raised);
            EXPECT_EQ(program->error.code, 552u);
            EXPECT_EQ(program->error.message, "QL not compatible with this BBM\n");
            continue;
        }
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
        }
    }
}

TEST(MtdBbtJob, NoTablesWhenBbtEnabledIsNotZero) {
    const Variant& v = kVariants[2];
    Job job = TableJob(v);
    job.Set("BBT Enabled", 1);
    // Without tables the last partition is programmed from its Start.
    const std::vector<Partition> parts = kLayout;
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        sj::DeviceExpect e;
        for (uint32_t b : kBad[s - 1]) e.FactoryMarks(b);
        for (const auto& [phys, logical] : e2e::ExpectedPlacement(parts, kBad[s - 1]))
            e.Block(phys, Image(), logical);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
}

TEST(MtdBbtJob, SocketWithoutRoomForItsTablesFailsAlone) {
    const Variant& v = kVariants[2];
    Job job = TableJob(v);
    job.factoryBad = kBad;
    job.factoryBad[3] = {2045, 2046, 2047, 2044, 2043, 2042, 2041};  // only 2040 left
    std::sort(job.factoryBad[3].begin(), job.factoryBad[3].end());
    JobRun run(job);
    const JobResult& r = run.Run();
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Not enough blocks in partition 2 on DUT4 \n"));
    for (int s = 1; s <= 3; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(r.SocketPassed(s)) << e2e::Describe(r);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1])));
    }
    EXPECT_FALSE(r.SocketPassed(4));
}

TEST(MtdBbtJob, BadLayoutIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        const char* text;
    };
    const Case cases[] = {
        {"overlapping partitions",
         {{0, 11, 8}, {11, 23, 8}, {2040, 2047, 3}},
         "Partition overlap."},
        {"an End past the device",
         {{0, 11, 8}, {2040, 2048, 3}},
         "Partition End Address exceeds device size."},
        {"a Length beyond its partition",
         {{0, 11, 13}, {2040, 2047, 3}},
         "Partition length exceeds partition size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job = TableJob(kVariants[2]);
        e2e::PartitionSettingsSet(job, "QMP", 1, 16, c.parts);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        const OpResult& init = r.ops.front();
        EXPECT_TRUE(init.raised);
        EXPECT_EQ(init.error.code, 553u);
        EXPECT_EQ(init.error.message, c.text);
        e2e::ExpectNothingWritten(run, kDev);
    }
}

TEST(MtdBbtJob, ChangedTableByteFailsVerifyOnThatSocketAlone) {
    const Variant& v = kVariants[2];
    sj::RigJob job;
    job.Host().SettingSet("BBT Enabled", 0);
    for (uint32_t j = 0; j < 16; ++j) {
        const Partition p = j < kLayout.size() ? kLayout[j] : Partition();
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", p.start);
        job.Host().SettingSet(base + "End", p.end);
        job.Host().SettingSet(base + "Length", p.length);
    }
    job.Start(v.id, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    // One byte of socket 2's mirror page cleared further.
    sim::NandDevice& dev = job.Device(2);
    const uint32_t row = (kDev - 2) * sj::kPagesPerBlock;
    ASSERT_TRUE(dev.PageWritten(row));
    std::vector<uint8_t> pg = dev.PageGet(row);
    ASSERT_EQ(pg[2059], 0x31);
    pg[100] = 0x7F;
    dev.PageSet(row, pg);
    job.Verify();
    for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(job.SocketFailed(s), s == 2) << "socket " << s;
}

// A second job on the devices the first one left: the table scan reads page
// 0 of the top four blocks, but these schemes recognise no table, so the
// bad blocks come from the factory marks again ("bad block detection" 0,
// or 2 after the scan found nothing) and the same tables are written anew;
// with detection 1 a scan without a recognised table fails every socket.
TEST(MtdBbtJob, SecondJobRecognisesNoTableAndWritesTheTablesAgain) {
    const Variant& v = kVariants[0];
    JobRun first(TableJob(v));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    const std::array<DeviceStart, kSockets> left = first.DevicesLeft();
    for (uint32_t detection : {0u, 1u, 2u}) {
        SCOPED_TRACE("bad block detection " + std::to_string(detection));
        JobRun second(e2e::OnDevicesLeft(TableJob(v), left, detection));
        const JobResult& r = second.Run();
        if (detection == 1) {
            EXPECT_TRUE(e2e::Contains(r.eventLog, "BB mark style As error met"));
            for (int s = 1; s <= kSockets; ++s) EXPECT_FALSE(r.SocketPassed(s)) << "socket " << s;
            continue;
        }
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        EXPECT_EQ(e2e::Contains(r.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"),
                  detection == 2);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(second.Device(s), Expected(v, kBad[s - 1])));
        }
    }
}
