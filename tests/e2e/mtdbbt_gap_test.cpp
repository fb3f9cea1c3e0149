// The gap-flagging table schemes, whole jobs on the simulated devices: each
// partition's data skip its bad blocks, every block between the partitions'
// data stays erased on every socket, and each scheme's tables (and block-head
// tables) lie where its layout puts them, composed byte for byte from the
// layout's rules; verify and read pass, a changed table byte fails verify on
// its socket alone, a socket whose partition cannot absorb its bad blocks
// fails alone, and a layout whose gaps would wrap is refused before anything
// is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/ecc/Crc.h"
#include "bbm/ecc/Hamming.h"
#include "bbm/ecc/ReedSolomon.h"
#include "sim/host/SimHost.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kMain = sj::kMainBytes;

const uint8_t kBbt0[4] = {0x42, 0x62, 0x74, 0x30};
const uint8_t k1tbB[4] = {0x31, 0x74, 0x62, 0x42};

// The image: every page of the first 64 blocks and of the top 32 differs
// from every other; the rest erased (no partition puts data there).
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(kDeviceImageBytes, 0xFF);
        const std::vector<uint8_t> low = sj::PatternImage(64, 31);
        std::copy(low.begin(), low.end(), v.begin());
        const std::vector<uint8_t> top = sj::PatternImage(32, 2016);
        std::copy(top.begin(), top.end(), v.begin() + size_t(kDev - 32) * sj::kBlockBytes);
        return v;
    }();
    return img;
}

// The data regions of a layout: device blocks a partition's data start at
// and end before (the rest of the device is gap).
struct Region {
    uint32_t first, end;
};

// What a scheme needs of the test: its settings, its data regions, and the
// picture of one socket's device after the job.
struct Variant {
    const char* what;
    uint32_t id;
    std::vector<Partition> layout;
    std::function<void(Job&)> settings;
    std::function<std::vector<Region>()> regions;
    std::function<sj::DeviceExpect(const std::vector<uint32_t>& bad)> expected;
    // Socket 4's bad blocks of a job in which it cannot take the layout, and
    // the line that says so.
    std::vector<uint32_t> noRoom;
    const char* noRoomText;
};

// The data of the partitions that start their data at Start.
void DataBlocks(sj::DeviceExpect& e, const std::vector<Partition>& parts,
                const std::vector<uint32_t>& bad) {
    for (const auto& [phys, logical] : e2e::ExpectedPlacement(parts, bad))
        e.Block(phys, Image(), logical);
}

std::vector<Region> StartRegions(const std::vector<Partition>& parts) {
    std::vector<Region> r;
    for (const Partition& p : parts) r.push_back({p.start, p.start + p.length});
    return r;
}

// The n-th good block from the top (0: the highest).
uint32_t TopGood(const std::vector<uint32_t>& bad, uint32_t n) { return sj::NthGoodFromTop(bad, n); }

// ---- 308: 540-byte chunks with the inverted Reed-Solomon code ---------------------------------

const std::vector<Partition> kSonyLayout = {{2, 13, 8}, {20, 31, 8}, {2030, 2047, 12}};

sj::Page SonyPage(const std::vector<uint32_t>& bad, bool main) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
    ecc::CalculateECC(pg.data(), 512, &pg[512]);
    pg[522] = 0x01;
    std::memcpy(&pg[523], main ? kBbt0 : k1tbB, 4);
    ecc::CalculateECC(&pg[522], 8, &pg[530]);
    return pg;
}

sj::DeviceExpect SonyExpected(const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    DataBlocks(e, kSonyLayout, bad);
    const uint32_t tables[2] = {TopGood(bad, 0), TopGood(bad, 1)};
    for (int t = 0; t < 2; ++t) {
        e.Block(tables[t], Image(), kDev - 1 - t);
        e.PageIs(tables[t], 0, SonyPage(bad, t == 0));
    }
    return e;
}

const Variant kVariants[] = {
    {"308: tables on the two highest good blocks", 308, kSonyLayout,
     [](Job& job) { e2e::PartitionSettingsSet(job, "QMP", 1, 16, kSonyLayout); },
     [] { return StartRegions(kSonyLayout); }, SonyExpected,
     {20, 21, 22, 23, 24}, "Not enough blocks in partition 1 on SKT 4 \n"},
};

// Bad blocks: among the data, on a table block, and a socket without any.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {4, 2047},        // socket 1: data, the main table's first choice
    {22, 2046},       // socket 2: data, the mirror's first choice
    {},               // socket 3: none
    {5, 6, 2035},     // socket 4: a run in the data, data of the last partition
}};

Job GapJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", v.id);
    v.settings(job);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// Whether device block b lies in no data region.
bool InGap(const std::vector<Region>& regions, uint32_t b) {
    for (const Region& r : regions)
        if (b >= r.first && b < r.end) return false;
    return true;
}

}  // namespace

TEST(MtdbbtGapJob, DataInTheirPartitionsTablesInPlaceAndTheGapsErased) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        JobRun run(GapJob(v));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            const sj::DeviceExpect e = v.expected(kBad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
            // No gap block is written, unless the scheme puts a table there.
            const std::vector<Region> regions = v.regions();
            for (uint32_t b = 0; b < kDev; ++b) {
                if (!InGap(regions, b) || sj::IsBad(kBad[s - 1], b)) continue;
                const bool table = e.rows.count(b * sj::kPagesPerBlock) != 0;
                ASSERT_EQ(run.BlockWritten(s, b), table) << "gap block " << b;
            }
        }
        // The read gives back the image's data blocks.
        ASSERT_EQ(r.readData.size(), Image().size());
        for (const Region& g : v.regions()) {
            for (uint32_t b = g.first; b < g.end; ++b) {
                if (b >= kDev - 2) continue;  // the table blocks' page 0 reads as the table
                const size_t at = size_t(b) * sj::kBlockBytes;
                ASSERT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                                       r.readData.begin() + at))
                    << "image block " << b;
            }
        }
    }
}

TEST(MtdbbtGapJob, SocketThatCannotTakeTheLayoutFailsAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        Job job = GapJob(v);
        job.factoryBad[3] = v.noRoom;
        JobRun run(job);
        const JobResult& r = run.Run();
        EXPECT_TRUE(e2e::Contains(r.eventLog, v.noRoomText)) << e2e::Describe(r);
        for (int s = 1; s <= 3; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(r.SocketPassed(s)) << e2e::Describe(r);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), v.expected(kBad[s - 1])));
        }
        EXPECT_FALSE(r.SocketPassed(4));
    }
}

TEST(MtdbbtGapJob, LayoutWhoseGapsWouldWrapIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
    };
    const Case cases[] = {
        {"overlapping partitions", {{2, 13, 8}, {13, 31, 8}, {2030, 2047, 12}}},
        {"a partition in use after one that is not", {{2, 13, 8}, {}, {2030, 2047, 12}}},
        {"a Length beyond its partition", {{2, 13, 13}, {2030, 2047, 12}}},
    };
    for (const Variant& v : kVariants) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(v.what) + ": " + c.what);
            Job job = GapJob(v);
            std::string prefix = v.id == 117 ? "SMP" : "QMP";
            e2e::PartitionSettingsSet(job, prefix, 1, 16, c.parts);
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_FALSE(r.ops.empty());
            const OpResult& init = r.ops.front();
            EXPECT_TRUE(init.raised);
            EXPECT_EQ(init.error.code, 553u);
            EXPECT_EQ(init.error.message.rfind("Partition layout refused", 0), 0u) << init.error.message;
            e2e::ExpectNothingWritten(run, kDev);
        }
    }
}

TEST(MtdbbtGapJob, ChangedTableByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        sj::RigJob job;
        Job settings;
        v.settings(settings);
        for (const auto& [name, value] : settings.settings) job.Host().SettingSet(name, value.value);
        job.Start(v.id, Image());
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        ASSERT_EQ(job.Program(), 0) << job.LastError();
        ASSERT_EQ(job.Verify(), 0) << job.LastError();
        // One byte of socket 2's main table page cleared further.
        sim::NandDevice& dev = job.Device(2);
        const uint32_t row = (kDev - 1) * sj::kPagesPerBlock;
        ASSERT_TRUE(dev.PageWritten(row));
        std::vector<uint8_t> pg = dev.PageGet(row);
        pg[100] = uint8_t(pg[100] & 0x7F);
        ASSERT_NE(pg, dev.PageGet(row));
        dev.PageSet(row, pg);
        job.Verify();
        for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(job.SocketFailed(s), s == 2) << "socket " << s;
    }
}
