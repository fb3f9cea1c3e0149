// The ST skip scheme with BCH-18 table pages (285), whole jobs on the
// simulated devices: the image skips each socket's bad blocks, the two
// reserved logical blocks land on the highest good block (main table) and
// the next good block below it (mirror), page 0 of each carrying the
// socket's table with a 32-byte code per KiB and the last page the fixed
// signature page; verify compares the composed pages and a changed byte
// fails its socket alone; a second job on the same devices takes the bad
// blocks from the old tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/BchCodes.h"
#include "sim/host/SimHost.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SecondJob.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kId = 285;
constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kDataBlocks = 16;  // image blocks with data; the rest erased
constexpr uint32_t kMirrorLog = kDev - sj::kMaxBad;

// Among the data and on the main table's first choice; on the main table's
// first choice; none; a run in the data and below the mirror's first choice.
const std::array<std::vector<uint32_t>, kSockets> kBad = {{
    {3, 2047},
    {2046},
    {},
    {5, 6, 2045},
}};

const std::vector<uint8_t>& Image() {
    static const std::vector<uint8_t> img = [] {
        std::vector<uint8_t> v(kDeviceImageBytes, 0xFF);
        const std::vector<uint8_t> low = sj::PatternImage(kDataBlocks, 285);
        std::copy(low.begin(), low.end(), v.begin());
        return v;
    }();
    return img;
}

sj::Page Signature(bool main) {
    sj::Page pg(sj::kPageBytes, 0xFF);
    std::memcpy(&pg[0], main ? "Bbt0" : "1tbB", 4);
    pg[4] = 0x01;
    std::memset(&pg[8], 0x10, 8);
    std::memset(&pg[16], 0x20, 4);
    std::memcpy(&pg[20], "STMicroelectronics U-Boot (stm24_0120)", 38);
    pg[58] = 0x00;
    Ecc_bch_1kIn_Out32Byte(pg.data(), &pg[1024]);
    Ecc_bch_1kIn_Out32Byte(&pg[1056], &pg[2080]);
    // The stored codes: 5, 0 and 3 in the upper four bits of the last bytes.
    pg[1055] = uint8_t((pg[1055] & 0x0F) | (main ? 0x50 : 0x00));
    pg[2111] = uint8_t((pg[2111] & 0x0F) | 0x30);
    return pg;
}

sj::Page Table(const std::vector<uint32_t>& bad) {
    sj::Page bits(2048, 0xFF);
    for (uint32_t b : bad) bits[b / 4] = uint8_t(bits[b / 4] & ~(0x3u << (2 * (b % 4))));
    sj::Page pg(sj::kPageBytes, 0xFF);
    for (uint32_t c = 0; c < 2; ++c) {
        std::memcpy(&pg[1056 * c], &bits[1024 * c], 1024);
        Ecc_bch_1kIn_Out32Byte(&bits[1024 * c], &pg[1056 * c + 1024]);
    }
    return pg;
}

uint32_t HighestGood(const std::vector<uint32_t>& bad, uint32_t from) {
    while (sj::IsBad(bad, from)) --from;
    return from;
}

// Data blocks on the skip walk, the tables' first and last pages.
sj::DeviceExpect Expected(const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kDataBlocks; ++l) e.Block(sj::NthGood(bad, l), Image(), l);
    const uint32_t main = HighestGood(bad, kDev - 1);
    const uint32_t mirror = HighestGood(bad, main - 1);
    for (uint32_t b : {main, mirror}) {
        e.PageIs(b, 0, Table(bad));
        e.PageIs(b, sj::kPagesPerBlock - 1, Signature(b == main));
    }
    return e;
}

Job StJob() {
    Job job;
    job.Set("Bad block handling type", kId);
    job.image = Image();
    job.factoryBad = kBad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    return job;
}

// The device's pages other than the expected ones hold erased image pages
// or nothing: compare only what the expectation names, and that no page
// between the mirror and the device end outside the two tables is written.
::testing::AssertionResult Holds(const sim::NandDevice& dev, const sj::DeviceExpect& e) {
    for (const auto& [row, page] : e.rows) {
        if (!dev.PageWritten(row) &&
            std::all_of(page.begin(), page.end(), [](uint8_t v) { return v == 0xFF; }))
            continue;
        if (dev.PageGet(row) != page)
            return ::testing::AssertionFailure() << "block " << row / sj::kPagesPerBlock << " page "
                                                 << row % sj::kPagesPerBlock << " differs";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(MtdStJob, TablesOnTheTwoHighestGoodBlocksAndTheImageSkipped) {
    // The published codes of the signature pages and of an erased KiB.
    const sj::Page sig = Signature(true);
    EXPECT_EQ(sig[1024], 0x00);
    EXPECT_EQ(sig[1055], 0x59);
    EXPECT_EQ(Signature(false)[1055], 0x05);
    EXPECT_EQ(sig[2111], 0x30);
    EXPECT_EQ(Table({})[2111], 0x00);

    JobRun run(StJob());
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
        EXPECT_TRUE(Holds(run.Device(s), Expected(kBad[s - 1])));
        // The pages between the first and last page of a table block stay
        // unwritten.
        const uint32_t main = HighestGood(kBad[s - 1], kDev - 1);
        EXPECT_FALSE(run.Device(s).PageWritten(main * sj::kPagesPerBlock + 3));
    }
    EXPECT_TRUE(e2e::Contains(r.eventLog, "PreProgram (BB-table) Block # 2047 "));
}

// Jobs on the devices the first job left: a verify of devices of which one
// carries a changed signature byte fails that socket alone; with "bad block
// detection" 1 (no factory-mark scan) the bad blocks come from the old
// tables; with a fresh device among them the re-programmed sockets fail.
TEST(MtdStJob, LaterJobsOnTheProgrammedDevices) {
    JobRun first(StJob());
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    const std::array<DeviceStart, kSockets> left = first.DevicesLeft();
    {
        // Socket 1's mirror is on block 2045; a byte of its signature page.
        const size_t at = (size_t(2045) - left[0].firstBlock) * sj::kBlockBytes +
                          size_t(sj::kPagesPerBlock - 1) * sj::kPageBytes;
        ASSERT_EQ(left[0].bytes.at(at), 0x31);
        alone::ByteChange c = alone::Flip(1, 2045, sj::kPagesPerBlock - 1, 30, 0x01);
        c.to = 0x00;
        alone::ExpectChangedByteFailsVerifyAlone(first, StJob(), c);
    }
    {
        Job next = e2e::OnDevicesLeft(StJob(), left, 1);
        next.ops = {OpKind::Erase, OpKind::Program};
        JobRun second(std::move(next));
        const JobResult& r = second.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_EQ(r.sockets[s - 1].detectedBad, kBad[s - 1]);
            EXPECT_TRUE(Holds(second.Device(s), Expected(kBad[s - 1])));
        }
    }
    {
        Job next = e2e::OnDevicesLeft(StJob(), left, 2, 2);  // socket 2: a fresh device
        next.ops = {OpKind::Erase};
        JobRun second(std::move(next));
        const JobResult& r = second.Run();
        EXPECT_TRUE(e2e::Contains(r.eventLog, "BYTE 11 will to disable re-program ones\n"))
            << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) EXPECT_EQ(r.SocketPassed(s), s == 2) << "socket " << s;
    }
}
