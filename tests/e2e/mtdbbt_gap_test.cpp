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
#include "tests/support/SecondJob.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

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
    // Logical data blocks whose pages the scheme composes (besides its tables).
    std::vector<uint32_t> composed = {};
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
uint32_t TopGood(const std::vector<uint32_t>& bad, uint32_t n) {
    return sj::NthGoodFromTop(bad, n);
}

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

// ---- 313: top partitions mapped downward, tables through the map ----------------------------

const std::vector<Partition> kNewStoLayout = {{2, 13, 8}, {20, 31, 8}, {2030, 2047, 12}};
constexpr uint32_t kNewStoVersion = 0x107;

// Logical -> device block of a partition whose data are its top Length
// blocks: each takes the next good block at or below its own number.
std::map<uint32_t, uint32_t> Downward(const Partition& p, const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    uint32_t m = p.end + 1;
    for (uint32_t k = p.end; k + p.length > p.end; --k) {
        do --m;
        while (sj::IsBad(bad, m));
        out[k] = m;
    }
    return out;
}

sj::Page NewStoPage(const std::vector<uint32_t>& bad, bool main) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x1u << (2 * (b % 4))));  // pair 10
    std::memcpy(&pg[kMain + 8], main ? kBbt0 : k1tbB, 4);
    pg[kMain + 12] = uint8_t(kNewStoVersion);
    for (uint32_t j = 0; j < 4; ++j)
        ecc::Hamming3(&pg[512 * j], 512, ecc::HammingOrder::SmartMedia, true,
                      &pg[kMain + 16 * j + 2]);
    return pg;
}

sj::DeviceExpect NewStoExpected(const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    DataBlocks(e, {kNewStoLayout[0], kNewStoLayout[1]}, bad);
    for (const auto& [logical, phys] : Downward(kNewStoLayout[2], bad)) {
        if (logical >= kDev - 2)
            e.PageIs(phys, 0, NewStoPage(bad, logical == kDev - 1));  // the rest unprogrammed
        else
            e.Block(phys, Image(), logical);
    }
    return e;
}

void NewStoSettings(Job& job) {
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kNewStoLayout);
    for (uint32_t n = 1; n <= 16; ++n)
        job.Set("QMP Partition " + std::to_string(n) + " Attribute", n == 3 ? 0u : 0xFFFFFFFFu);
    job.Set("Version Number", kNewStoVersion);
}

// ---- 117: the signature and list pages in the last good block ---------------------------------

const std::vector<Partition> kL5000Layout = kSonyLayout;

void L5000Codes(sj::Page& pg) {
    size_t n = 0;
    const ecc::BchSpec& spec = ecc::BchNamedCodes(&n)[size_t(ecc::BchCodeId::kGf13T4Msb)].spec;
    for (uint32_t c = 0; c < 4; ++c)
        ecc::BchReferenceEncode(spec, &pg[519 * c], 512, &pg[519 * c + 512]);
    ecc::BchReferenceEncode(spec, &pg[2076], 29, &pg[2105]);
}

sj::DeviceExpect L5000Expected(const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    DataBlocks(e, kL5000Layout, bad);
    const uint32_t table = TopGood(bad, 0);
    e.Block(table, Image(), kDev - 1);
    sj::Page sig(sj::kPageBytes, 0xFF), list(sj::kPageBytes, 0xFF);
    sig[3] = 0x00;
    const uint8_t mark[4] = {0xBB, 0xBB, 0xAC, 0xAC};
    std::memcpy(&sig[28], mark, 4);
    std::memcpy(&list[2084], mark, 4);
    for (uint32_t b : bad)
        if (b < 1024) list[519 * (b / 256) + 2 * (b % 256) + 1] = 0x3F;
    L5000Codes(sig);
    L5000Codes(list);
    e.PageIs(table, 0, sig);
    e.PageIs(table, 1, list);
    return e;
}

// ---- 75: MTD tables with the ST spare code, and the block-head tables -------------------------

const std::vector<Partition> kZimgLayout = kSonyLayout;
constexpr uint32_t kZimgVersion = 0x100;
constexpr uint32_t kZimgEntries = 5;

void StSpare(sj::Page& pg, bool reversed) {
    for (uint32_t c = 0; c < 4; ++c) {
        sj::Page z(pg.begin() + 512 * c, pg.begin() + 512 * c + 512);
        if (reversed)
            for (uint32_t i = 0; i < 512; i += 4) std::reverse(z.begin() + i, z.begin() + i + 4);
        uint8_t* spare = &pg[kMain + 16 * c];
        ecc::stm_ecc_gen(z.data(), 512, spare, spare + 6);
        spare[3] = 0x41, spare[4] = 0x46, spare[5] = 0x4D;
    }
}

sj::Page ZimgTablePage(const std::vector<uint32_t>& bad, bool main) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) pg[b / 4] = uint8_t(pg[b / 4] & ~(0x3u << (2 * (b % 4))));
    StSpare(pg, true);
    std::memcpy(&pg[kMain + 8], main ? kBbt0 : k1tbB, 4);
    pg[kMain + 12] = 0x01;
    return pg;
}

// The block-head table of the partition starting at p, as 32768 words.
std::vector<uint32_t> BlockHead(const std::vector<uint32_t>& bad, const Partition& part) {
    std::vector<uint32_t> w(32768, 0);
    w[0] = kZimgVersion;
    const uint32_t first = e2e::NthGoodFrom(bad, part.start, 0);
    for (uint32_t j = 0; j < kZimgEntries; ++j)
        w[1 + j] = e2e::NthGoodFrom(bad, part.start, 3 + j) - first;
    w[32767] = ecc::Crc32WordCheck(w.data(), 32767);
    return w;
}

sj::DeviceExpect ZimgExpected(const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    DataBlocks(e, kZimgLayout, bad);
    for (int t = 0; t < 2; ++t) {
        const uint32_t at = TopGood(bad, uint32_t(t));
        e.Block(at, Image(), kDev - 1 - t);
        e.PageIs(at, 0, ZimgTablePage(bad, t == 0));
    }
    // KFS0 on partition 2's first three blocks, KFS1 on partition 3's.
    for (const Partition& part : {kZimgLayout[1], kZimgLayout[2]}) {
        const std::vector<uint32_t> w = BlockHead(bad, part);
        for (uint32_t copy = 0; copy < 3; ++copy) {
            const uint32_t phys = e2e::NthGoodFrom(bad, part.start, copy);
            for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) {
                sj::Page pg(sj::kPageBytes, 0xFF);
                for (uint32_t i = 0; i < kMain / 4; ++i)
                    sj::PutLE32(&pg[4 * i], w[p * kMain / 4 + i]);
                StSpare(pg, false);
                e.PageIs(phys, p, pg);
            }
        }
    }
    return e;
}

void ZimgSettings(Job& job) {
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, kZimgLayout);
    job.Set("ZIMG: SwVersion", kZimgVersion);
    job.Set("ZIMG: TotalBlocks", kZimgEntries);
    // The sector codes the scheme puts at spare byte 0 of its table and
    // block-head pages are its own: neither the data-file mark check nor the
    // power-down re-check of the marks takes them for marks.
}

const std::vector<uint32_t> kNoRoom = {20, 21, 22, 23, 24};
const char kNoRoomText[] = "Not enough blocks in partition 1 on SKT 4 \n";

const Variant kVariants[] = {
    {"308: tables on the two highest good blocks", 308, kSonyLayout,
     [](Job& job) { e2e::PartitionSettingsSet(job, "QMP", 1, 16, kSonyLayout); },
     [] { return StartRegions(kSonyLayout); }, SonyExpected, kNoRoom, kNoRoomText},
    {"313: a top partition mapped downward carries the tables", 313, kNewStoLayout, NewStoSettings,
     [] {
         std::vector<Region> r = StartRegions({kNewStoLayout[0], kNewStoLayout[1]});
         r.push_back({kDev - 12, kDev});
         return r;
     },
     NewStoExpected, kNoRoom, kNoRoomText},
    {"117: signature and list pages in the last good block", 117, kL5000Layout,
     [](Job& job) { e2e::PartitionSettingsSet(job, "SMP", 1, 16, kL5000Layout); },
     [] { return StartRegions(kL5000Layout); }, L5000Expected, kNoRoom, kNoRoomText},
    {"75: tables and block-head tables",
     75,
     kZimgLayout,
     ZimgSettings,
     [] { return StartRegions(kZimgLayout); },
     ZimgExpected,
     kNoRoom,
     kNoRoomText,
     {20, 21, 22, 2030, 2031, 2032}},
};

// Bad blocks: among the data, on a table block, and a socket without any.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {4, 2047},     // socket 1: data, the main table's first choice
    {22, 2046},    // socket 2: data, the mirror's first choice
    {},            // socket 3: none
    {5, 6, 2035},  // socket 4: a run in the data, data of the last partition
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
            // No gap block is written, unless skipped data or a table lands there.
            const std::vector<Region> regions = v.regions();
            for (uint32_t b = 0; b < kDev; ++b) {
                if (!InGap(regions, b) || sj::IsBad(kBad[s - 1], b)) continue;
                const bool placed = e.rows.count(b * sj::kPagesPerBlock) != 0;
                ASSERT_EQ(run.BlockWritten(s, b), placed) << "gap block " << b;
            }
        }
        // The read gives back the image's data blocks.
        ASSERT_EQ(r.readData.size(), Image().size());
        for (const Region& g : v.regions()) {
            for (uint32_t b = g.first; b < g.end; ++b) {
                // The table blocks and the block-head copies read as composed.
                if (b >= kDev - 2 || std::count(v.composed.begin(), v.composed.end(), b) != 0)
                    continue;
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
        alone::ExpectFailedAlone(r, 4, v.noRoomText);
        for (int s = 1; s <= 3; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), v.expected(kBad[s - 1])));
        }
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
            EXPECT_EQ(init.error.code, host_error::kSetting);
            EXPECT_EQ(init.error.message.rfind("Partition layout refused", 0), 0u)
                << init.error.message;
            e2e::ExpectNothingWritten(run, kDev);
        }
    }
}

// The schemes that program their tables first verify them right there (the
// normal walk then leaves those blocks out): a byte that the device holds
// cleared already fails that verify; the others' tables fail the verify
// operation after the program.
TEST(MtdbbtGapJob, ChangedTableByteFailsVerifyOnThatSocketAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        sj::RigJob job;
        Job settings;
        v.settings(settings);
        for (const auto& [name, value] : settings.settings)
            job.Host().SettingSet(name, value.value);
        job.Start(v.id, Image());
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        // One byte of socket 2's main table page cleared.
        sim::NandDevice& dev = job.Device(2);
        const uint32_t row = (kDev - 1) * sj::kPagesPerBlock;
        const bool first = v.id == 313 || v.id == 75;
        if (first) {
            std::vector<uint8_t> pg(sj::kPageBytes, 0xFF);
            pg[100] = 0x7F;
            dev.PageSet(row, pg);
        }
        ASSERT_EQ(job.Program(), 0) << job.LastError();
        if (!first) {
            ASSERT_EQ(job.Verify(), 0) << job.LastError();
            ASSERT_TRUE(dev.PageWritten(row));
            std::vector<uint8_t> pg = dev.PageGet(row);
            ASSERT_EQ(pg[100], 0xFF);
            pg[100] = 0x7F;
            dev.PageSet(row, pg);
            job.Verify();
        }
        alone::ExpectFailedAlone(job, 2);
    }
}

// The schemes that read their tables back: a second job on the devices the
// first one left takes the bad blocks from the tables ("bad block
// detection" 1) and writes the same layout; a fresh device put into one
// socket beside re-programmed ones fails alone, since no table tells its bad
// blocks.
TEST(MtdbbtGapJob, SecondJobTakesTheBadBlocksFromTheTables) {
    for (const Variant& v : kVariants) {
        if (v.id != 313 && v.id != 75) continue;
        SCOPED_TRACE(v.what);
        JobRun first(GapJob(v));
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
        const std::array<DeviceStart, kSockets> left = first.DevicesLeft();
        for (bool fresh : {false, true}) {
            SCOPED_TRACE(fresh ? "a fresh device in socket 3" : "all re-programmed");
            JobRun second(e2e::OnDevicesLeft(GapJob(v), left, 1, fresh ? 3 : 0));
            const JobResult& r = second.Run();
            EXPECT_EQ(e2e::Contains(r.eventLog, "Fresh and Reprogram devices are mixed "), fresh);
            alone::ExpectFailedAlone(r, fresh ? 3 : 0);
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                if (fresh && s == 3) continue;
                EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
                EXPECT_TRUE(sj::DeviceHolds(second.Device(s), v.expected(kBad[s - 1])));
            }
        }
    }
}

// A second job on devices that show factory marks the tables do not record
// (a data block on socket 1, the main table's block on socket 4): those
// blocks are bad as well and keep what they held with their marks; the data
// and the tables move to good blocks. The table and block-head pages the
// scheme composed carry their codes at the mark position and stay good.
TEST(MtdbbtGapJob, SecondJobKeepsTheMarksOfBlocksTheTablesDoNotRecord) {
    const Variant& v = kVariants[3];
    ASSERT_EQ(v.id, 75u);
    JobRun first(GapJob(v));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    const std::vector<std::pair<int, uint32_t>> marked = {{1, 8}, {4, 2047}};
    for (uint32_t detection : {1u, 2u}) {
        SCOPED_TRACE("bad block detection " + std::to_string(detection));
        Job next = e2e::OnDevicesLeft(GapJob(v), first.DevicesLeft(), detection);
        for (auto [s, b] : marked) next.factoryBad[size_t(s - 1)] = {b};
        JobRun second(std::move(next));
        const JobResult& r = second.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        std::array<std::vector<uint32_t>, kSockets> bad = kBad;
        bad[0] = {4, 8, 2047};
        bad[3] = {5, 6, 2035, 2047};
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, bad[s - 1]);
            sj::DeviceExpect e = v.expected(bad[s - 1]);
            for (auto [socket, b] : marked) {
                if (socket != s) continue;
                for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) {
                    sj::Page pg = first.Device(s).PageGet(b * sj::kPagesPerBlock + p);
                    if (p == 0 || p == 1 || p == sj::kPagesPerBlock - 1) pg[kMain] = 0x00;
                    e.PageIs(b, p, pg);
                }
            }
            EXPECT_TRUE(sj::DeviceHolds(second.Device(s), e));
        }
    }
}

// With the image mark check on (the default) and "bad block detection" 2,
// the power-down scan reads the tables and the marks of the other blocks:
// the scheme's own codes at spare byte 0 are no marks, and every socket
// passes with its layout.
TEST(MtdbbtGapJob, ZimgChecksTheMarksWithItsTables) {
    const Variant& v = kVariants[3];
    ASSERT_EQ(v.id, 75u);
    Job job = GapJob(v);
    job.settings.erase("Check BB Marker In DataFile");
    job.Set("bad block detection", 2);
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    EXPECT_FALSE(e2e::Contains(r.eventLog, "Inconsistent Bad Block Info"));
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), v.expected(kBad[s - 1])));
    }
}

// The entry of block 1013 in the L5000 list page is spare byte 0 of that
// page, where the algorithm looks for a bad-block mark: the page is the
// scheme's own, not the data file's, so neither the image check refuses it
// nor the power-down re-check of the marks takes it for a new bad block of
// the table block (2047); the job passes with the check on or off.
TEST(MtdbbtGapJob, L5000EntryOnTheMarkPositionPassesTheImageMarkCheck) {
    const Variant& v = kVariants[2];
    ASSERT_EQ(v.id, 117u);
    for (uint32_t check : {1u, 0u}) {
        SCOPED_TRACE("Check BB Marker In DataFile " + std::to_string(check));
        Job job = GapJob(v);
        job.factoryBad[2] = {1013};
        job.Set("Check BB Marker In DataFile", check);
        JobRun run(job);
        const JobResult& r = run.Run();
        const OpResult* program = r.Op("program");
        ASSERT_NE(program, nullptr);
        EXPECT_FALSE(program->raised) << program->error.Text();
        EXPECT_TRUE(sj::DeviceHolds(run.Device(3), v.expected({1013})));
        EXPECT_EQ(run.Device(3).PageGet((kDev - 1) * sj::kPagesPerBlock + 1)[2048], 0x3F);
        EXPECT_FALSE(e2e::Contains(r.eventLog, "Inconsistent Bad Block Info"));
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    }
}
