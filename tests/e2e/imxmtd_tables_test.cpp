// The i.MX NFC table schemes in whole jobs on the simulated devices: the
// image partitions skip their bad blocks, the top of the device carries per
// socket the main table ("Bbt0") and the mirror ("1tbB") on good blocks,
// each page composed as the controller's layout says and checked byte for
// byte with the codes computed here; verify compares the composed pages, a
// changed byte fails its socket alone, a socket without room for its tables
// fails alone, a bad layout is refused before anything is written, and a
// second job on the same devices takes the bad blocks from the tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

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
const uint8_t kMain[4] = {0x42, 0x62, 0x74, 0x30};
const uint8_t kMirror[4] = {0x31, 0x74, 0x62, 0x42};

// Bad blocks: among the data, on the main table's first choice, on the
// mirror's, and a socket without any.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2047},     // socket 1: data, the main table's first choice
    {14, 2046},    // socket 2: data, the mirror's first choice
    {},            // socket 3: none
    {5, 6, 2045},  // socket 4: a run in the data, a block of the table area
}};

// Clears the two bits of block b in a table whose byte k lies at at(k).
void BitClear(sj::Page& pg, uint32_t b, const std::function<uint32_t(uint32_t)>& at) {
    const uint32_t i = at(b / 4);
    pg[i] = uint8_t(pg[i] & ~(0x3u << (2 * (b % 4))));
}

// The Reed-Solomon table page of the 528-byte-chunk controllers: table byte
// k at k + 16 (k / 512), signature and version at 512, nine parity bytes at
// 519 of each of `coded` chunks.
sj::Page RsTablePage(const std::vector<uint32_t>& bad, bool main, uint32_t coded) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t b : bad) BitClear(pg, b, [](uint32_t k) { return k + 16 * (k / 512); });
    std::memcpy(&pg[512], main ? kMain : kMirror, 4);
    pg[516] = 0x01;
    for (uint32_t c = 0; c < coded; ++c)
        ecc::ComputeNFC_ECC_IMX25(pg.data(), &pg[528 * c + 519], int(528 * c));
    return pg;
}

// The Hamming table page: the bitmap at 0, signature, version, 0xFF at 512,
// the code of bytes 0-511 at 518 and the code of 512-514 at 521, over `base`.
[[maybe_unused]] sj::Page HammingTablePage(sj::Page pg, const std::vector<uint32_t>& bad,
                                           bool main) {
    std::fill(pg.begin(), pg.begin() + 512, 0xFF);
    for (uint32_t b : bad) BitClear(pg, b, [](uint32_t k) { return k; });
    std::memcpy(&pg[512], main ? kMain : kMirror, 4);
    pg[516] = 0x01;
    pg[517] = 0xFF;
    const uint32_t e = ecc::make_ecc_512byte(pg.data());
    pg[518] = uint8_t(e);
    pg[519] = uint8_t(e >> 8);
    pg[520] = uint8_t(e >> 16);
    const uint32_t f = ecc::make_ecc_3byte(&pg[512]);
    pg[521] = uint8_t(f);
    pg[522] = uint8_t(f >> 8);
    return pg;
}

// Bad blocks of a scheme whose table partition takes no bad block: the
// data only.
const std::array<std::vector<uint32_t>, kSockets> kDataBad = {{{3}, {14}, {}, {5, 6}}};

// What the pages after page 0 of the two table blocks hold.
enum class OtherPages { Image, Erased, Unwritten };

// How a scheme lays out its tables, from its rules.
struct Variant {
    const char* what;
    uint32_t id;
    std::vector<Partition> layout;
    // Image blocks from here on are placed by tableBlocks, not by the skip walk.
    uint32_t tableAreaFrom;
    // Logical block -> device block of the blocks of the table area that a
    // socket with these bad blocks programs.
    std::function<std::map<uint32_t, uint32_t>(const std::vector<uint32_t>& bad)> tableBlocks;
    // Page 0 of table block `logical` (N - 1 main, N - 2 mirror).
    std::function<sj::Page(const std::vector<uint8_t>& img, const std::vector<uint32_t>& bad,
                           uint32_t logical)>
        tablePage;
    OtherPages otherPages;
    // The bad blocks of the job, per socket.
    const std::array<std::vector<uint32_t>, kSockets>& bad;
    // Extra settings.
    std::map<std::string, uint32_t> settings;
    // The text of a socket whose table area has no room.
    const char* noRoomText;
    // The refusal of a Length beyond its partition.
    const char* lengthText;
};

// From End down, each on the next good block.
std::map<uint32_t, uint32_t> Downwards(uint32_t end, uint32_t count,
                                       const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    uint32_t c = end + 1;
    for (uint32_t l = 0; l < count; ++l) {
        do --c;
        while (sj::IsBad(bad, c));
        out[end - l] = c;
    }
    return out;
}

const Variant kImx35 = {
    "i.MX35: table partition 2040-2047 with three programmed blocks, parity on four chunks",
    220,
    {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}},
    2040,
    [](const std::vector<uint32_t>& bad) { return Downwards(2047, 3, bad); },
    [](const std::vector<uint8_t>&, const std::vector<uint32_t>& bad, uint32_t logical) {
        return RsTablePage(bad, logical == kDev - 1, 4);
    },
    OtherPages::Image,
    kBad,
    {{"BBT Enabled", 0}},
    "Not enough blocks in partition 2 on DUT4 \n",
    "Partition length exceeds partition size.",
};

const Variant kImx25 = {
    "i.MX25: the table area N-1 .. N-4 on the top good blocks, parity on the first chunk",
    252,
    {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 4}},
    2040,
    [](const std::vector<uint32_t>& bad) { return Downwards(2047, 4, bad); },
    [](const std::vector<uint8_t>&, const std::vector<uint32_t>& bad, uint32_t logical) {
        return RsTablePage(bad, logical == kDev - 1, 1);
    },
    OtherPages::Erased,
    kBad,
    {},
    "Too many bad (7) blocks in part 2 on DUT4",
    "Partition length exceeds part size.",
};

// The first two good blocks from the top among the last four.
std::map<uint32_t, uint32_t> TopFourPair(const std::vector<uint32_t>& bad) {
    std::map<uint32_t, uint32_t> out;
    uint32_t logical = kDev - 1;
    for (uint32_t c = kDev - 1; c >= kDev - 4 && logical >= kDev - 2; --c)
        if (!sj::IsBad(bad, c)) out[logical--] = c;
    return out;
}

const Variant kImxEcc = {
    "i.MX NFC Hamming: the image's table page rewritten in the table partition 2044-2047",
    173,
    {{0, 11, 8}, {12, 23, 8}, {2044, 2047, 4}},
    2044,
    [](const std::vector<uint32_t>& bad) {
        // The partition keeps its blocks in place, the table on its top.
        std::map<uint32_t, uint32_t> out;
        for (uint32_t b = 2044; b < kDev; ++b) out[b] = b;
        return out;
    },
    [](const std::vector<uint8_t>& img, const std::vector<uint32_t>& bad, uint32_t logical) {
        if (logical != kDev - 1) return sj::Page();  // no mirror
        return HammingTablePage(sj::PageCopy(img, logical, 0), bad, true);
    },
    OtherPages::Image,
    kDataBad,
    {},
    "Not enough blocks in partition 2 on DUT4 \n",
    "Partition length exceeds partition size.",
};

const Variant kImx27 = {
    "i.MX27: main table and mirror on two good blocks among the last four",
    270,
    {{0, 11, 8}, {12, 23, 8}, {2032, 2043, 3}},
    kDev,
    TopFourPair,
    [](const std::vector<uint8_t>&, const std::vector<uint32_t>& bad, uint32_t logical) {
        return HammingTablePage(sj::Page(sj::kPageBytes, 0xFF), bad, logical == kDev - 1);
    },
    OtherPages::Unwritten,
    kBad,
    {},
    "Too many bad (4) blocks in BBTs reserved blocks on DUT4",
    "Partition length exceeds partition size.",
};

const Variant* const kVariants[] = {&kImx35, &kImx25, &kImxEcc, &kImx27};

// The image: every page of the blocks the layouts program differs from
// every other; the rest erased. Spare byte 0 (the mark position) erased.
const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(kDeviceImageBytes, 0xFF);
        const std::vector<uint8_t> low = sj::PatternImage(24, 25);
        std::copy(low.begin(), low.end(), v.begin());
        const std::vector<uint8_t> top = sj::PatternImage(16, 2032);
        std::copy(top.begin(), top.end(), v.begin() + size_t(2032) * sj::kBlockBytes);
        // The image's own table page of the Hamming scheme: its signature
        // at byte 0 of the main table's page 0.
        uint8_t* p = sj::PageAt(v, kDev - 1, 0);
        std::memcpy(p, kMain, 4);
        p[4] = 0x01;
        p[5] = 0xFF;
        return v;
    }();
    return img;
}

// What the device of a socket must hold after the job.
sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& bad) {
    const std::vector<uint8_t>& img = Image();
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    std::vector<Partition> data = v.layout;
    // The data of the partitions; a table partition's blocks as the scheme
    // places them.
    const std::map<uint32_t, uint32_t> tables = v.tableBlocks(bad);
    for (const auto& [phys, logical] : e2e::ExpectedPlacement(data, bad))
        if (logical < v.tableAreaFrom) e.Block(phys, img, logical);
    for (const auto& [logical, phys] : tables) {
        const bool table = logical >= kDev - 2 && !v.tablePage(img, bad, logical).empty();
        if (!table || v.otherPages == OtherPages::Image)
            e.Block(phys, img, logical);
        else if (v.otherPages == OtherPages::Erased)
            for (uint32_t p = 1; p < sj::kPagesPerBlock; ++p)
                e.PageIs(phys, p, sj::Page(sj::kPageBytes, 0xFF));
        if (table) e.PageIs(phys, 0, v.tablePage(img, bad, logical));
    }
    return e;
}

Job TableJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", v.id);
    for (const auto& [name, value] : v.settings) job.Set(name, value);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, v.layout);
    job.image = Image();
    job.factoryBad = v.bad;
    // Fresh devices: no erase; the read only where the test asks for it.
    job.ops = {OpKind::Program, OpKind::Verify};
    return job;
}

void HostSettingsSet(sj::RigJob& job, const Variant& v) {
    for (const auto& [name, value] : v.settings) job.Host().SettingSet(name, value);
    for (uint32_t j = 0; j < 16; ++j) {
        const Partition p = j < v.layout.size() ? v.layout[j] : Partition();
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", p.start);
        job.Host().SettingSet(base + "End", p.end);
        job.Host().SettingSet(base + "Length", p.length);
    }
}

}  // namespace

TEST(ImxMtdJob, TablesOnTheTopGoodBlocksAndDataOnEachPartitionsGoodBlocks) {
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->what);
        Job job = TableJob(*v);
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, v->bad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(*v, v->bad[s - 1])));
        }
        // The read gives back the image's data blocks.
        ASSERT_EQ(r.readData.size(), Image().size());
        for (uint32_t b : {0u, 7u, 12u, 19u}) {
            const size_t at = size_t(b) * sj::kBlockBytes;
            EXPECT_TRUE(std::equal(Image().begin() + at, Image().begin() + at + sj::kBlockBytes,
                                   r.readData.begin() + at))
                << "image block " << b;
        }
    }
}

TEST(ImxMtdJob, ChangedTableByteFailsVerifyOnThatSocketAlone) {
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->what);
        sj::RigJob job;
        HostSettingsSet(job, *v);
        job.Start(v->id, Image());
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        ASSERT_EQ(job.Program(), 0) << job.LastError();
        // The next power-up gives the main table's block back to the walk
        // that verifies.
        job.Alg().PowerUp();
        ASSERT_EQ(job.Verify(), 0) << job.LastError();
        // One bit of socket 2's main table page cleared (no bad blocks: the
        // main table on block 2047).
        sim::NandDevice& dev = job.Device(2);
        const uint32_t row = (kDev - 1) * sj::kPagesPerBlock;
        ASSERT_TRUE(dev.PageWritten(row));
        ASSERT_EQ(dev.PageGet(row)[512], 0x42);
        alone::ExpectChangedByteFailsVerifyAlone(job, alone::SetAtRow(2, row, 100, -1, 0x7F),
                                                 [&] { job.Verify(); });
    }
}

TEST(ImxMtdJob, SocketWithoutRoomForItsTablesFailsAlone) {
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->what);
        Job job = TableJob(*v);
        job.factoryBad[3] = {2041, 2042, 2043, 2044, 2045, 2046, 2047};  // only 2040 left
        JobRun run(job);
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, 4, v->noRoomText);
        for (int s = 1; s <= 3; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(*v, v->bad[s - 1])));
        }
    }
}

// A second job on the devices the first one left takes each socket's bad
// blocks from its table and writes the same layout again; a fresh device
// among them fails alone.
TEST(ImxMtdJob, SecondJobTakesTheBadBlocksFromTheTables) {
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->what);
        JobRun first(TableJob(*v));
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
        // Socket 3 holds a fresh device.
        JobRun second(e2e::OnDevicesLeft(TableJob(*v), first.DevicesLeft(), 2, 3));
        const JobResult& r = second.Run();
        alone::ExpectFailedAlone(r, 3, "Fresh and Reprogram devices are mixed");
        for (int s : {1, 2, 4}) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, v->bad[s - 1]);
            EXPECT_TRUE(sj::DeviceHolds(second.Device(s), Expected(*v, v->bad[s - 1])));
        }
    }
}

// The Hamming scheme's table partition whose data stop below its top
// block: the table block is programmed all the same, page 0 the image's
// table page rewritten per socket.
TEST(ImxMtdJob, TheHammingTableBlockIsProgrammedWhereverTheDataStop) {
    Job job = TableJob(kImxEcc);
    const std::vector<Partition> layout = {{0, 11, 8}, {12, 23, 8}, {2040, 2047, 3}};
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, layout);
    JobRun run(job);
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const sim::NandDevice& dev = run.Device(s);
        EXPECT_EQ(dev.PageGet((kDev - 1) * sj::kPagesPerBlock),
                  HammingTablePage(sj::PageCopy(Image(), kDev - 1, 0), kDataBad[s - 1], true));
        EXPECT_EQ(dev.PageGet(2040 * sj::kPagesPerBlock + 5), sj::PageCopy(Image(), 2040, 5));
    }
    // The table page comes from the image: one that ends before the table
    // block is refused before anything is written.
    job.image = sj::PatternImage(48, 1);
    JobRun shortRun(job);
    const JobResult& rs = shortRun.Run();
    ASSERT_FALSE(rs.ops.empty());
    const OpResult& init = rs.ops.front();
    EXPECT_TRUE(init.raised);
    EXPECT_EQ(init.error.code, host_error::kAlgInternal);
    EXPECT_EQ(init.error.message, "Bbt0 Signature not found in image.bin");
    EXPECT_TRUE(e2e::Contains(rs.eventLog,
                              "The image ends before block 2047, whose page 0 is the table page"));
    e2e::ExpectNothingWritten(shortRun, 48);
}

TEST(ImxMtdJob, BadLayoutIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        const char* text;
    };
    const Case cases[] = {
        {"overlapping partitions",
         {{0, 11, 8}, {11, 23, 8}, {2040, 2047, 3}},
         "Partition overlap."},
        {"a partition in use after one that is not",
         {{0, 11, 8}, {}, {2040, 2047, 3}},
         "Partition overlap."},
        {"an End past the device",
         {{0, 11, 8}, {2040, 2048, 3}},
         "Partition End Address exceeds device size."},
        {"a partition in use without an End",
         {{0, 11, 8}, {2040, e2e::kNotInUse, 3}},
         "Partition End Address exceeds device size."},
        {"a Length beyond its partition", {{0, 11, 13}, {2040, 2047, 3}}, nullptr},
    };
    for (const Variant* v : kVariants) {
        SCOPED_TRACE(v->what);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Job job = TableJob(*v);
            e2e::PartitionSettingsSet(job, "QMP", 1, 16, c.parts);
            job.image = sj::PatternImage(1, 1);  // refused before the image is asked for
            JobRun run(job);
            const JobResult& r = run.Run();
            ASSERT_FALSE(r.ops.empty());
            const OpResult& init = r.ops.front();
            EXPECT_TRUE(init.raised);
            EXPECT_EQ(init.error.code, host_error::kSetting);
            EXPECT_EQ(init.error.message, c.text != nullptr ? c.text : v->lengthText);
            e2e::ExpectNothingWritten(run, 1);
        }
    }
}
