// The partition-skip scheme with a bad-block table and a status page at the
// head of logical block 0, whole jobs on the simulated devices: where each
// partition's data land, which blocks stay out of programming (range
// flags), every byte of the four composed pages worked out from the
// layout's rules, a changed table byte failing verify on its socket alone,
// a socket without room failing alone, and bad ranges refused before
// anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "bbm/ecc/BchCodes.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "tests/support/ZoneChecks.h"
#include "alg/include/ResultCodes.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

constexpr uint32_t kBtss = 237;
constexpr uint32_t kImageBlocks = 48;
using BadSets = std::array<std::vector<uint32_t>, kSockets>;
using Page = std::vector<uint8_t>;

// Partitions in any order, with gaps: data 0-5, 30-37 and 12-16.
const std::vector<Partition> kLayout = {{0, 9, 6}, {30, 45, 8}, {12, 21, 5}};

void SettingsSet(Job& job, const std::vector<Partition>& parts) {
    job.Set("Bad block handling type", kBtss);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, parts);
    for (uint32_t n = 1; n <= 16; ++n)
        job.Set("QMP Partition " + std::to_string(n) + " Attribute", 0x100 + n);
}

Job BtssJob(const BadSets& bad) {
    Job job;
    SettingsSet(job, kLayout);
    // The table pages' spare bytes 0-3 are 0xFF, but the image is checked
    // for marks only where the scheme takes its pages from it.
    job.image = e2e::PatternImage(kImageBlocks);
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

// CRC-16 by its definition: polynomial 0x8005, most significant bit first,
// register preset 0x4F4E, no reflection, no final XOR.
uint16_t Crc16(const uint8_t* d, size_t n) {
    uint16_t crc = 0x4F4E;
    for (size_t i = 0; i < n; ++i) {
        crc ^= uint16_t(d[i] << 8);
        for (int b = 0; b < 8; ++b) crc = uint16_t(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
    }
    return crc;
}

// The four sectors' 8-error BCH check bytes at spare bytes 4 + 14k, through
// the codec library's bit-serial reference.
void ChecksPut(Page& pg) {
    size_t count = 0;
    const ecc::BchSpec& spec =
        ecc::BchNamedCodes(&count)[size_t(ecc::BchCodeId::kGf13T8Sector)].spec;
    for (uint32_t k = 0; k < 4; ++k)
        ASSERT_TRUE(ecc::BchReferenceEncode(spec, pg.data() + 512 * k, 512,
                                            pg.data() + e2e::kMainBytes + 4 + 14 * k));
}

Page TablePage(const std::vector<uint32_t>& bad) {
    Page pg(e2e::kPageBytes, 0xFF);
    const uint8_t head[] = {0xBA, 0xDD, 0xB1, 0x0C, 0x00, uint8_t(bad.size())};
    std::copy(head, head + 6, pg.begin());
    for (size_t i = 0; i < bad.size(); ++i) {
        pg[6 + 2 * i] = uint8_t(bad[i] >> 8);
        pg[7 + 2 * i] = uint8_t(bad[i]);
    }
    const size_t at = 6 + 2 * bad.size();
    const uint16_t crc = Crc16(pg.data(), at);
    pg[at] = uint8_t(crc);
    pg[at + 1] = uint8_t(crc >> 8);
    ChecksPut(pg);
    return pg;
}

Page StatusPage(const std::vector<uint32_t>& bad) {
    Page pg(e2e::kPageBytes, 0xFF);
    const uint8_t head[] = {'S', 'T', 'A', 'T', 0x00, uint8_t(bad.size()), 0, 1, 0, 1, 0,
                            0,   0,   0,   0,   0};
    std::copy(head, head + sizeof head, pg.begin());
    std::fill(pg.begin() + 1266, pg.begin() + 1270, 0x00);
    const uint16_t crc = Crc16(pg.data(), 2020);
    pg[2020] = uint8_t(crc);
    pg[2021] = uint8_t(crc >> 8);
    ChecksPut(pg);
    return pg;
}

// The image as the socket's device must hold it: logical block 0's first
// four pages replaced by the table (three times) and the status page.
std::vector<uint8_t> SocketImage(const std::vector<uint8_t>& image,
                                 const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> want = image;
    const Page table = TablePage(bad);
    const Page status = StatusPage(bad);
    for (uint32_t p = 0; p < 4; ++p)
        std::copy(p < 3 ? table.begin() : status.begin(), p < 3 ? table.end() : status.end(),
                  want.begin() + p * e2e::kPageBytes);
    return want;
}

bool IsData(uint32_t b) { return e2e::IsDataBlock(kLayout, b); }

}  // namespace

TEST(BtssJob, PartitionsInEverySocketAndTheTableAndStatusPagesOfBlockZero) {
    // Socket 1 has no bad block (the read comes from it); socket 2 has bad
    // blocks among the data, socket 3 in a partition's spare blocks,
    // socket 4 a run of them at the start of a partition.
    const BadSets bad = {{{}, {3, 13, 33}, {8, 20}, {30, 31, 32}}};
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        Job job = BtssJob(bad);
        job.fpgaGiven = true;
        job.fpgaVersion = path.version;
        job.fpgaRevision = path.revision;
        job.windowBytes = sj::WindowBytesFor(path);
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_TRUE(r.failReports.empty());
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(r.sockets[s - 1].detectedBad, bad[s - 1]) << "socket " << s;
            e2e::ExpectDeviceHolds(run, s, e2e::ExpectedPlacement(kLayout, bad[s - 1]),
                                   SocketImage(job.image, bad[s - 1]));
        }
        // Block 0 and the data of each partition, nothing else.
        e2e::ExpectProgramFlags(run, [](uint32_t b) { return b == 0 || IsData(b); });
        ASSERT_EQ(r.readData.size(), job.image.size());
        const std::vector<uint8_t> want = SocketImage(job.image, bad[0]);
        for (uint32_t i = 0; i < kImageBlocks; ++i) {
            if (!IsData(i)) continue;
            EXPECT_TRUE(std::equal(want.begin() + i * e2e::kBlockBytes,
                                   want.begin() + (i + 1) * e2e::kBlockBytes,
                                   r.readData.begin() + i * e2e::kBlockBytes))
                << "image block " << i << " read back";
        }
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

TEST(BtssJob, AChangedTableByteFailsVerifyOnItsSocketOnly) {
    sj::RigJob job;
    for (uint32_t j = 0; j < 16; ++j) {
        const Partition p = j < kLayout.size() ? kLayout[j] : Partition();
        const std::string base = "QMP Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", p.start);
        job.Host().SettingSet(base + "End", p.end);
        job.Host().SettingSet(base + "Length", p.length);
        job.Host().SettingSet(base + "Attribute", 0);
    }
    const std::vector<uint8_t> image = e2e::PatternImage(kImageBlocks);
    job.Start(kBtss, image);
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    for (int s = 1; s <= kSockets; ++s) {
        EXPECT_EQ(job.Device(s).PageGet(1), TablePage({})) << s;
        EXPECT_EQ(job.Device(s).PageGet(3), StatusPage({})) << s;
    }
    // One check byte of the status page changed on socket 2.
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::FlipAtRow(2, 3, e2e::kMainBytes + 20),
                                             [&] { job.Verify(); });
}

TEST(BtssJob, ASocketWithoutRoomFailsAloneWithTheSchemesText) {
    BadSets bad;
    bad[2] = {12, 13, 14, 15, 17, 19};  // partition index 2 absorbs five
    const Job job = BtssJob(bad);
    JobRun run(job);
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 3, "Not enough blocks in partition 2 on DUT3 \n", 1);
    for (int s = 1; s <= kSockets; ++s) {
        if (s == 3) {
            e2e::ExpectDeviceUntouched(run, s);
            continue;
        }
        e2e::ExpectDeviceHolds(run, s, e2e::ExpectedPlacement(kLayout, {}),
                               SocketImage(job.image, {}));
    }
}

TEST(BtssJob, BadRangesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::vector<Partition> parts;
        const char* message;
    };
    const Case cases[] = {
        {"data past the device",
         {{0, 9, 6}, {2040, 2047, 9}},
         "Partition Length is invalid value."},
        {"a Length above its partition",
         {{0, 9, 11}},
         "Partition layout refused: partition 1 Length 11 exceeds"},
        {"overlapping partitions",
         {{0, 9, 6}, {5, 20, 3}},
         "Partition layout refused: partition 2 (Start 5, End 20) overlaps partition 1"},
        {"an End past the device", {{0, 2049, 6}}, "Partition End Address exceeds device size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        SettingsSet(job, c.parts);
        job.image = e2e::PatternImage(kImageBlocks);
        job.ops = {OpKind::Erase, OpKind::Program};
        JobRun run(job);
        run.Run();
        zonecheck::ExpectRefusedAtInitialize(run, c.message, kImageBlocks);
    }
}

// The streamed image cannot carry pages composed per socket: with streaming
// on, the program is refused before a page reaches a device.
TEST(BtssJob, WithStreamingOnTheJobIsRefusedBeforeAPageIsProgrammed) {
    Job job = BtssJob({});
    job.fpgaGiven = true;
    job.fpgaVersion = sj::kPagePaths[2].version;
    job.fpgaRevision = sj::kPagePaths[2].revision;
    JobRun run(job);
    const JobResult& r = run.Run();
    const OpResult* program = r.Op("program");
    ASSERT_NE(program, nullptr) << e2e::Describe(r);
    ASSERT_TRUE(program->raised);
    EXPECT_EQ(program->error.code, host_error::kAlgInternal);
    EXPECT_EQ(program->error.message, "QL not compatible with this BBM\n");
    for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(run.Device(s).Stats().programs, 0u) << s;
}
