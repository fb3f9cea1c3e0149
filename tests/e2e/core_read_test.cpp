// Read and the operations after it, whole jobs: a logical block that the
// scheme places on no block of the read socket (while the other sockets take
// it) leaves the blocks after it readable, and a read leaves every socket in
// the verify that follows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/imxnfc/ImxPagesRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using e2e::Partition;

namespace {

bool BlockIs(const std::vector<uint8_t>& got, const std::vector<uint8_t>& image, uint32_t l) {
    const size_t at = size_t(l) * e2e::kBlockBytes;
    return std::equal(got.begin() + at, got.begin() + at + e2e::kBlockBytes, image.begin() + at);
}

// The SMP boot layout without copies (149): Start, End and Length in pages.
// Image block 3 (partition 1's last, behind its data) is erased: a socket
// whose bad block pushes it past partition 1 places it on no block (one that
// carried data would fail that socket).
void SmpNoBootCopies(Job& job) {
    const std::vector<Partition> parts = {{0, 3, 2}, {4, 21, 8}};
    job.Set("Bad block handling type", 149);
    job.Set("SMP Partition Number", uint32_t(parts.size()));
    for (size_t j = 0; j < parts.size(); ++j) {
        const std::string base = "SMP Partition " + std::to_string(j + 1) + " ";
        job.Set(base + "Start", parts[j].start * e2e::kPagesPerBlock + 5);
        job.Set(base + "End", parts[j].end * e2e::kPagesPerBlock + e2e::kPagesPerBlock - 1);
        job.Set(base + "Length", (parts[j].length - 1) * e2e::kPagesPerBlock + 1);
    }
    job.image = e2e::PatternImage(12);
    std::fill(job.image.begin() + 3 * e2e::kBlockBytes, job.image.begin() + 4 * e2e::kBlockBytes,
              0xFF);
}

// The i.MX28 boot area (281): FCB blocks 0-3, DBBT 4-7, firmware 8-39 with
// 24 blocks of data, data partition 40-79. The firmware's last spare block
// (39) is erased: a socket that has no block for it passes.
void ImxBootArea(Job& job) {
    job.Set("Bad block handling type", 281);
    e2e::PartitionSettingsSet(job, "QMP", 1, 16, {{0, 3, 4}, {4, 7, 4}, {8, 39, 24}, {40, 79, 30}});
    job.Set("iMX DBBT Create?", 1);
    job.image = e2e::PatternImage(80);
    std::fill_n(sj::PageAt(job.image, 39, 0), sj::kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < 4; ++b) imxref::MakeFcb(sj::PageAt(job.image, b, 0));
    std::copy_n("DBBT", 4, sj::PageAt(job.image, 4, 0) + 14);
}

}  // namespace

TEST(CoreReadJob, ABlockOnNoBlockOfTheReadSocketLeavesTheNextBlocksReadable) {
    struct Case {
        const char* what;
        std::function<void(Job&)> layout;
        std::vector<uint32_t> bad;    // of socket 1, the read socket
        uint32_t noBlock;             // the logical block socket 1 has no block for
        std::vector<uint32_t> check;  // logical blocks socket 1 holds, read back
        uint32_t windowBlocks;        // 0: the whole image in one request
    };
    auto range = [](uint32_t from, uint32_t to) {
        std::vector<uint32_t> v;
        for (uint32_t l = from; l <= to; ++l) v.push_back(l);
        return v;
    };
    std::vector<uint32_t> imxCheck = range(8, 38);
    for (uint32_t l : range(40, 69)) imxCheck.push_back(l);
    std::vector<uint32_t> smpCheck = {0, 1, 2};
    for (uint32_t l : range(4, 11)) smpCheck.push_back(l);
    const Case cases[] = {
        // Partition 1 keeps blocks 0-3 to itself: with block 1 bad, logical
        // 3 falls past its End on socket 1.
        {"SMP partitions, partition 1 full", SmpNoBootCopies, {1}, 3, smpCheck, 0},
        {"the same in windows of three blocks", SmpNoBootCopies, {1}, 3, smpCheck, 3},
        // One bad block in the firmware: its last logical block has no room.
        {"i.MX28 firmware partition full", ImxBootArea, {9}, 39, imxCheck, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        c.layout(job);
        job.factoryBad[0] = c.bad;
        job.windowBytes = uint32_t(c.windowBlocks * e2e::kBlockBytes);
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        ASSERT_EQ(r.readData.size(), job.image.size());
        for (uint32_t l : c.check)
            EXPECT_TRUE(BlockIs(r.readData, job.image, l)) << "image block " << l << " read back";
        // The block right after the one socket 1 has no place for.
        EXPECT_TRUE(BlockIs(r.readData, job.image, c.noBlock + 1));
    }
}

// On a rig whose host keeps socket 1 as its read socket even while the
// algorithm has it switched off, the block socket 1 has no place for is
// not filled from its device (which got no read command: its page register
// still holds another block's page).
TEST(CoreReadRig, AReadSocketWithoutABlockDeliversNothingForIt) {
    sj::RigJob job;
    job.Host().ReadSocketSet(1);
    job.Host().SettingSet("SMP Partition Number", 2);
    const Partition parts[] = {{0, 3, 2}, {4, 21, 8}};
    for (int j = 0; j < 2; ++j) {
        const std::string base = "SMP Partition " + std::to_string(j + 1) + " ";
        job.Host().SettingSet(base + "Start", parts[j].start * e2e::kPagesPerBlock);
        job.Host().SettingSet(base + "End", (parts[j].end + 1) * e2e::kPagesPerBlock - 1);
        job.Host().SettingSet(base + "Length", (parts[j].length - 1) * e2e::kPagesPerBlock + 1);
    }
    // Image block 3 erased: pushed past partition 1 on socket 1, it has no
    // block there (as in the job above).
    std::vector<uint8_t> image = e2e::PatternImage(12);
    std::fill(image.begin() + 3 * e2e::kBlockBytes, image.begin() + 4 * e2e::kBlockBytes, 0xFF);
    job.Device(1).FactoryBadSet(1);
    job.Start(149, image);
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0);
    ASSERT_EQ(job.Program(), 0);
    std::vector<uint8_t> got;
    ASSERT_EQ(job.Read(got), 0);
    // Image block 3 stays as the host's buffer held it (0x00).
    EXPECT_TRUE(sj::ReadHolds(got, image, [](uint32_t l) { return l != 3; }));
}

// A page that differs on one socket after program and read is still found
// by the verify that follows in the same job, on every socket, whatever the
// host does with the read socket between the operations (the rig's host
// leaves the controller as the algorithm left it).
TEST(CoreReadRig, VerifyAfterReadComparesEverySocket) {
    struct Rig {
        const char* what;
        sj::PagePath path;
        bool sixteenBit;
    };
    const Rig rigs[] = {{"8-bit, standard FPGA", sj::kPagePaths[0], false},
                        {"16-bit, standard FPGA", sj::kPagePaths[0], true},
                        {"8-bit, state-machine FPGA", sj::kPagePaths[1], false}};
    const std::vector<uint8_t> image = sj::PatternImage(6, 11, {0, 1});
    for (const Rig& rig : rigs)
        for (int socket = 1; socket <= 4; ++socket) {
            SCOPED_TRACE(std::string(rig.what) + ", socket " + std::to_string(socket));
            sj::RigJob job(rig.path, rig.sixteenBit);
            job.Device(3).FactoryBadSet(2);
            job.Start(1, image);
            ASSERT_TRUE(job.PowerUp()) << job.LastError();
            ASSERT_EQ(job.Program(), 0) << job.LastError();
            std::vector<uint8_t> got;
            ASSERT_EQ(job.Read(got), 0);
            EXPECT_TRUE(sj::ReadIs(got, image));
            // Logical block 3, page 7: device block 3 (4 on socket 3).
            const uint32_t block = socket == 3 ? 4 : 3;
            job.Device(socket).BitFlipsSet(block * sj::kPagesPerBlock + 7, 1);
            job.Verify();
            alone::ExpectFailedAlone(job, socket);
        }
}
