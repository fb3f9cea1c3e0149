// The two-zone scheme with a 2-bit bad-block table, whole jobs on the
// simulated devices: the grouped boot zone kept in place, the skipped zone,
// the main and mirror tables on the top good blocks with their BCH-4 codes
// in the interleaved page layout, worked out from the layout's rules; a
// second job on the same devices reading the tables back instead of the
// marks; a changed table byte failing verify on its socket alone; sockets
// without room failing alone; bad settings refused before anything is
// written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kBch4 = 249;
constexpr uint32_t kImageBlocks = 48;
constexpr uint32_t kDev = 2048;
constexpr uint32_t kNone = 0xFFFFFFFFu;
using BadSets = std::array<std::vector<uint32_t>, kSockets>;
using Page = std::vector<uint8_t>;

struct MbbsPart {
    uint32_t start, length, size;
};
// Zone 1 is partition 0 (groups of 3 in place), zone 2 the others.
const std::vector<MbbsPart> kLayout = {{0, 6, 9}, {9, 10, 20}, {29, 8, 16}};

// Socket 1 has no bad block; socket 2 has one in the boot zone and one among
// the skipped data; socket 3 its top block (the main table moves down);
// socket 4 a pair in a boot group, one among the data and one table block.
const BadSets kBad = {{{}, {1, 12}, {2047}, {4, 5, 30, 2046}}};

void SettingsSet(Job& job, const std::vector<MbbsPart>& parts) {
    job.Set("Bad block handling type", kBch4);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        job.Set(base + "Start", parts[i].start);
        job.Set(base + "Length", parts[i].length);
        job.Set(base + "Size", parts[i].size);
    }
    // The table search first, the marks when it finds no table.
    job.Set("bad block detection", 2);
}

// The host hands the algorithm only the image's blocks, so the image spans
// the whole device to reach the table blocks: the pattern in its first
// blocks, 0xFF after them.
std::vector<uint8_t> DeviceImage() {
    std::vector<uint8_t> img = e2e::PatternImage(kImageBlocks);
    img.resize(size_t(kDev) * e2e::kBlockBytes, 0xFF);
    return img;
}

Job Bch4Job(const BadSets& bad) {
    Job job;
    SettingsSet(job, kLayout);
    job.image = DeviceImage();
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

bool IsBad(const std::vector<uint32_t>& bad, uint32_t b) {
    return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// Where image block i lands on a socket (kNone: not written there).
uint32_t PhysicalOf(const std::vector<uint32_t>& bad, uint32_t i) {
    const MbbsPart& boot = kLayout[0];
    if (i < boot.start + boot.length) return IsBad(bad, i) ? kNone : i;
    for (size_t j = 1; j < kLayout.size(); ++j) {
        const MbbsPart& p = kLayout[j];
        if (i >= p.start && i < p.start + p.length)
            return e2e::NthGoodFrom(bad, p.start, i - p.start);
    }
    return kNone;
}

bool IsData(uint32_t i) {
    for (const MbbsPart& p : kLayout)
        if (i >= p.start && i < p.start + p.length) return true;
    return false;
}

// The main and mirror table blocks: the first two good blocks from the top.
std::array<uint32_t, 2> TableBlocks(const std::vector<uint32_t>& bad) {
    return {sj::NthGoodFromTop(bad, 0), sj::NthGoodFromTop(bad, 1)};
}

// The physical page of a table: two bits per block (00 bad), each 512-byte
// sector followed by its 8 BCH-4 check bytes (the codec library's
// bit-serial reference), then 24 bytes of 0xFF, the signature, the version
// and 3 bytes of 0xFF.
Page TablePage(const std::vector<uint32_t>& bad, bool mainCopy, uint8_t version) {
    std::vector<uint8_t> body(2048, 0xFF);
    for (uint32_t b : bad) body[b / 4] = uint8_t(body[b / 4] & ~(3u << (2 * (b % 4))));
    size_t count = 0;
    const ecc::BchSpec& spec = ecc::BchNamedCodes(&count)[size_t(ecc::BchCodeId::kMbbsBch4)].spec;
    Page pg(e2e::kPageBytes, 0xFF);
    for (uint32_t k = 0; k < 4; ++k) {
        std::copy(body.begin() + 512 * k, body.begin() + 512 * (k + 1), pg.begin() + 520 * k);
        EXPECT_TRUE(
            ecc::BchReferenceEncode(spec, body.data() + 512 * k, 512, pg.data() + 520 * k + 512));
    }
    std::copy_n(mainCopy ? "Bbt0" : "1tbB", 4, pg.begin() + 2104);
    pg[2108] = version;
    return pg;
}

sj::DeviceExpect Expected(const std::vector<uint8_t>& image, const std::vector<uint32_t>& bad,
                          const std::vector<uint32_t>& tableBad, uint8_t version) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t i = 0; i < kImageBlocks; ++i) {
        if (!IsData(i)) continue;
        const uint32_t p = PhysicalOf(bad, i);
        if (p != kNone) e.Block(p, image, i);
    }
    const std::array<uint32_t, 2> t = TableBlocks(bad);
    e.PageIs(t[0], 0, TablePage(tableBad, true, version));
    e.PageIs(t[1], 0, TablePage(tableBad, false, version));
    return e;
}

void ReadHoldsSocket1(const JobResult& r, const std::vector<uint8_t>& image) {
    ASSERT_EQ(r.readData.size(), image.size());
    for (uint32_t i = 0; i < kImageBlocks; ++i) {
        if (!IsData(i)) continue;
        EXPECT_TRUE(std::equal(image.begin() + i * e2e::kBlockBytes,
                               image.begin() + (i + 1) * e2e::kBlockBytes,
                               r.readData.begin() + i * e2e::kBlockBytes))
            << "image block " << i << " read back";
    }
}

}  // namespace

TEST(MbbsBch4Job, ZonesAndTablesOnTheFirstJobAndTheTablesReadBackOnTheNext) {
    const std::vector<uint8_t> image = DeviceImage();
    JobRun first(Bch4Job(kBad));
    const JobResult& r = first.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    EXPECT_TRUE(r.failReports.empty());
    // Blank devices: no table found, the marks are scanned.
    EXPECT_TRUE(e2e::Contains(r.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"));
    // The boot-zone blocks that are bad on a socket hold no data there: the
    // job names them per socket.
    EXPECT_TRUE(e2e::Contains(
        r.eventLog, "Image blocks 1 carry data that the layout leaves out on Skt2\n"));
    EXPECT_TRUE(e2e::Contains(
        r.eventLog, "Image blocks 4-5 carry data that the layout leaves out on Skt4\n"));
    EXPECT_FALSE(e2e::Contains(r.eventLog, "leaves out on Skt1"));
    EXPECT_FALSE(e2e::Contains(r.eventLog, "leaves out on Skt3"));
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        EXPECT_TRUE(
            sj::DeviceHolds(first.Device(s), Expected(image, kBad[s - 1], kBad[s - 1], 0xFF)));
    }
    e2e::ExpectProgramFlags(first, [](uint32_t b) { return IsData(b) || b >= kDev - 2; });
    ReadHoldsSocket1(r, image);

    // The next job on the devices as the first left them. Socket 3's main
    // table is edited to list block 100 as well and to carry version 7: the
    // search reads it (the marks would not show block 100), and its next
    // table is the one read, with version 8; the others' tables go from
    // version 0xFF to 0x00.
    std::array<DeviceStart, kSockets> left = first.DevicesLeft();
    {
        DeviceStart& d = left[2];
        const uint32_t mainBlock = TableBlocks(kBad[2])[0];
        ASSERT_GE(mainBlock, d.firstBlock);
        const size_t at = size_t(mainBlock - d.firstBlock) * e2e::kBlockBytes;
        ASSERT_LE(at + e2e::kPageBytes, d.bytes.size());
        std::vector<uint32_t> listed = kBad[2];
        listed.insert(listed.begin(), 100);
        const Page edited = TablePage(listed, true, 7);
        std::copy(edited.begin(), edited.end(), d.bytes.begin() + at);
    }
    Job next = Bch4Job({});
    next.devices = left;
    JobRun second(std::move(next));
    const JobResult& r2 = second.Run();
    ASSERT_EQ(r2.ExitStatus(), 0) << e2e::OpErrors(r2) << r2.failure << e2e::Describe(r2);
    EXPECT_FALSE(e2e::Contains(r2.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"));
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        std::vector<uint32_t> tableBad = kBad[s - 1];
        if (s == 3) tableBad.insert(tableBad.begin(), 100);
        EXPECT_EQ(r2.sockets[s - 1].detectedBad, tableBad);
        EXPECT_TRUE(sj::DeviceHolds(second.Device(s),
                                    Expected(image, kBad[s - 1], tableBad, s == 3 ? 8 : 0x00)));
    }
    ReadHoldsSocket1(r2, image);
}

// A second job whose devices carry a factory mark their tables do not
// list (block 40 of socket 1, a data block of the last partition, marked
// after the first job): with the tables found, that block stays bad as its
// mark says, whichever detection reads the tables; it is not programmed, its
// mark stays, and the table written back lists it beside what it listed.
TEST(MbbsBch4Job, ABlockMarkedBadButNotInItsTableStaysBad) {
    JobRun first(Bch4Job(kBad));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    for (uint32_t detection : {1u, 2u}) {
        SCOPED_TRACE("bad block detection " + std::to_string(detection));
        std::array<DeviceStart, kSockets> left = first.DevicesLeft();
        DeviceStart& d = left[0];
        const uint32_t marked = 33;  // image block 33 of partition 2, on socket 1's block 33
        for (uint32_t p : {0u, 1u, 63u}) {
            const size_t at =
                (size_t(marked - d.firstBlock) * e2e::kPagesPerBlock + p) * e2e::kPageBytes +
                e2e::kMainBytes;
            ASSERT_LT(at, d.bytes.size());
            d.bytes[at] = 0x00;
        }
        Job next = Bch4Job({});
        next.devices = left;
        next.Set("bad block detection", detection);
        JobRun second(std::move(next));
        const JobResult& r = second.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_FALSE(e2e::Contains(r.eventLog, "Use BBMARK_DEFAULT BB mark style As error met"));
        EXPECT_EQ(r.sockets[0].detectedBad, std::vector<uint32_t>{marked});
        const sim::NandDevice& dev = second.Device(1);
        // Its mark kept (the block is neither erased nor programmed) and its
        // data one block further on.
        EXPECT_EQ(dev.PageGet(marked * e2e::kPagesPerBlock)[e2e::kMainBytes], 0x00);
        EXPECT_EQ(dev.PageGet((marked + 1) * e2e::kPagesPerBlock + 2),
                  sj::PageCopy(DeviceImage(), marked, 2));
        // Both tables list it (00 at its two bits), the version counted on.
        const std::array<uint32_t, 2> t = TableBlocks(kBad[0]);
        EXPECT_EQ(dev.PageGet(t[0] * e2e::kPagesPerBlock), TablePage({marked}, true, 0x00));
        EXPECT_EQ(dev.PageGet(t[1] * e2e::kPagesPerBlock), TablePage({marked}, false, 0x00));
    }
}

TEST(MbbsBch4Job, AChangedTableByteFailsVerifyOnItsSocketOnly) {
    sj::RigJob job;
    for (size_t i = 0; i < kLayout.size(); ++i) {
        const std::string base = "ALG_MBBS: Partition " + std::to_string(i) + " ";
        job.Host().SettingSet(base + "Start", kLayout[i].start);
        job.Host().SettingSet(base + "Length", kLayout[i].length);
        job.Host().SettingSet(base + "Size", kLayout[i].size);
    }
    job.Start(kBch4, DeviceImage());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    const uint32_t row = (kDev - 2) * e2e::kPagesPerBlock;  // the mirror
    for (int s = 1; s <= kSockets; ++s)
        EXPECT_EQ(job.Device(s).PageGet(row), TablePage({}, false, 0xFF)) << s;
    // A check byte of sector 0.
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::FlipAtRow(4, row, 515, 0x20),
                                             [&] { job.Verify(); });
}

TEST(MbbsBch4Job, ASocketWithoutRoomFailsAloneWithTheSchemesText) {
    struct Case {
        const char* what;
        int socket;
        std::vector<uint32_t> bad;
        const char* line;
    };
    const Case cases[] = {
        {"every reserved table block bad",
         2,
         {2044, 2045, 2046, 2047},
         "Not enough blocks to store BBTable on SKT 2 \n"},
        {"a boot group without a good block",
         3,
         {6, 7, 8},
         "Not enough blocks in partition 0 on SKT 3 \n"},
        {"more bad blocks than the skipped zone absorbs",
         4,
         {9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         "Not enough blocks in partition 1 on SKT 4 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BadSets bad;
        bad[c.socket - 1] = c.bad;
        const std::vector<uint8_t> image = DeviceImage();
        JobRun run(Bch4Job(bad));
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, c.socket, c.line, 1);
        for (int s = 1; s <= kSockets; ++s) {
            if (s == c.socket) {
                e2e::ExpectDeviceUntouched(run, s);
                continue;
            }
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(image, {}, {}, 0xFF))) << s;
        }
    }
}

// A last partition that reaches the top of the device: its data fill 2030
// to 2045, so the table search from 2047 down finds room only in the two
// blocks above them. With 2047 bad the main copy goes to 2046 and the
// mirror has no room (only the main copy is written); with 2046 and 2047
// bad that socket fails alone, instead of its table copies overwriting
// image blocks 2044 and 2045.
TEST(MbbsBch4Job, TheTableSearchPassesOverBlocksTheImageDataGoTo) {
    const std::vector<MbbsPart> top = {{0, 6, 9}, {9, 20, 30}, {2030, 16, 18}};
    std::vector<uint8_t> image = DeviceImage();
    const Page pattern = sj::PageCopy(image, 5, 0);
    for (uint32_t b : {2044u, 2045u})
        for (uint32_t p = 0; p < e2e::kPagesPerBlock; ++p) {
            Page pg = pattern;
            pg[0] = uint8_t(b);
            pg[1] = uint8_t(p);
            std::copy(pg.begin(), pg.end(),
                      image.begin() + (size_t(b) * e2e::kPagesPerBlock + p) * e2e::kPageBytes);
        }
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;  // of socket 2
        bool fails;
    };
    const Case cases[] = {
        {"2047 bad: the main copy on 2046, no mirror", {2047}, false},
        {"2046 and 2047 bad: no block left for the table", {2046, 2047}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        SettingsSet(job, top);
        job.image = image;
        job.factoryBad[1] = c.bad;
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        if (c.fails) {
            alone::ExpectFailedAlone(r, 2, "Not enough blocks to store BBTable on SKT 2 \n", 1);
            e2e::ExpectDeviceUntouched(run, 2);
        } else {
            ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
            const sim::NandDevice& dev = run.Device(2);
            EXPECT_EQ(dev.PageGet(2046 * e2e::kPagesPerBlock), TablePage(c.bad, true, 0xFF));
            EXPECT_EQ(dev.PageGet(2045 * e2e::kPagesPerBlock + 3), sj::PageCopy(image, 2045, 3));
        }
        for (int s : {1, 3, 4}) {
            SCOPED_TRACE("socket " + std::to_string(s));
            const sim::NandDevice& dev = run.Device(s);
            for (uint32_t b : {2044u, 2045u})
                EXPECT_EQ(dev.PageGet(b * e2e::kPagesPerBlock + 7), sj::PageCopy(image, b, 7));
            EXPECT_EQ(dev.PageGet(2047 * e2e::kPagesPerBlock), TablePage({}, true, 0xFF));
            EXPECT_EQ(dev.PageGet(2046 * e2e::kPagesPerBlock), TablePage({}, false, 0xFF));
        }
    }
}

TEST(MbbsBch4Job, BadSettingsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<MbbsPart> parts;
        std::vector<std::pair<std::string, uint32_t>> more;
        const char* message;
    };
    const Case cases[] = {
        {"a boot zone off the group",
         {{0, 4, 9}},
         {},
         "U-Boot Size must be multiple of Blocks Group."},
        {"a table location past the device",
         kLayout,
         {{"BB-Table location", 2048}},
         "BB-Table location or reserved block number error."},
        {"partition 2 inside partition 1",
         {{0, 6, 9}, {9, 10, 20}, {20, 4, 8}},
         {},
         "Partition overlap."},
        {"a partition past the device",
         {{0, 6, 9}, {2040, 4, 10}},
         {},
         "Partition layout refused: partition 1 (Start 2040, Size 10) ends beyond"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        SettingsSet(job, c.parts);
        for (const auto& kv : c.more) job.Set(kv.first, kv.second);
        job.image = e2e::PatternImage(kImageBlocks);
        job.ops = {OpKind::Erase, OpKind::Program};
        JobRun run(job);
        run.Run();
        zonecheck::ExpectRefusedAtInitialize(run, c.message, kImageBlocks);
    }
}
