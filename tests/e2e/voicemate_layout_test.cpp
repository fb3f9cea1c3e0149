// The two "Voicemate2" schemes (51 and 65), whole jobs on the simulated
// devices: the image through the regions, runs and the first language area,
// the management page in page 0 of block 0 and of logical block 65, and the
// address blocks the image carries rewritten per socket with fresh parity
// codes. The expected devices come from the layouts' rules (the reference
// of the scheme tests): every page the layout hands out programmed (bits only
// cleared) on the block the rules give.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/relocation/VoicemateRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using vm2ref::kMB;

namespace {

struct Variant {
    uint32_t id;
    uint32_t areas;
    uint32_t G;                    // first block of language area 0
    std::vector<uint32_t> dataAt;  // image blocks holding data
    // Rebased pairs: address block, code block, the logical block whose
    // physical block is the target.
    std::vector<std::array<uint32_t, 3>> rebased;
};

std::vector<uint32_t> Range(uint32_t a, uint32_t b) {
    std::vector<uint32_t> v;
    for (uint32_t x = a; x <= b; ++x) v.push_back(x);
    return v;
}
std::vector<uint32_t> Join(std::vector<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> v;
    for (auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Data in region 1, the dynamic region, region 2 and the parts of area 0;
// erased where a region's walk may clamp or the dynamic region folds.
const Variant kVariants[] = {
    {51,
     3,
     524,
     Join({Range(0, 10), Range(65, 78), Range(193, 205), Range(528, 534), Range(594, 603)}),
     {{79, 80, 81}}},
    {65,
     4,
     456,
     Join({Range(0, 10), Range(65, 79), Range(82, 83), Range(86, 87), Range(193, 205),
           Range(460, 466), Range(526, 535)}),
     {{80, 81, 82}, {84, 85, 86}}},
};

// In region 2; in the dynamic region and on area 0's first pair; none;
// in region 1 and in area 0's second part.
std::array<std::set<uint32_t>, kSockets> BadOf(const Variant& v) {
    return {{{200, 201}, {66, v.G + 1}, {}, {5, v.G + 76}}};
}

uint32_t ImageBlocks(const Variant& v) { return v.G + 80; }

// The addresses the image's address blocks carry, with the image's own
// codes beside them.
const std::vector<std::pair<uint32_t, uint32_t>> kAddrAt = {{0, 200 * kMB + 0x1234},
                                                            {4, 5 * kMB},
                                                            {8, 70 * kMB + 2048},
                                                            {12, 10 * kMB + 7},
                                                            {16, 1800 * kMB},
                                                            {2048 + 60, 201 * kMB + 4},
                                                            {sj::kBlockBytes - 4, 6 * kMB + 0x100}};

std::vector<uint8_t> MakeImage(const Variant& v) {
    std::vector<uint8_t> img = sj::PatternImage(ImageBlocks(v), v.id);
    std::vector<bool> data(ImageBlocks(v), false);
    for (uint32_t b : v.dataAt) data[b] = true;
    for (uint32_t b = 0; b < ImageBlocks(v); ++b)
        if (!data[b]) std::fill_n(img.begin() + b * sj::kBlockBytes, sj::kBlockBytes, 0xFF);
    auto put = [&](uint32_t block, uint32_t code, const std::vector<uint32_t>& values) {
        for (size_t i = 0; i < kAddrAt.size(); ++i) {
            uint8_t* a = img.data() + size_t(block) * sj::kBlockBytes + kAddrAt[i].first;
            vm2ref::PutBE(a, values[i]);
            vm2ref::PutBE(img.data() + size_t(code) * sj::kBlockBytes + kAddrAt[i].first,
                          vm2ref::RefCode(a, 4));
        }
    };
    std::vector<uint32_t> values;
    for (const auto& [at, value] : kAddrAt) values.push_back(value);
    // Area 0's address blocks: the same values, the second part's one named
    // into the area.
    std::vector<uint32_t> inArea = values;
    inArea[4] = (v.G + 72) * kMB + 0x10;
    put(v.G, v.G + 2, values);
    put(v.G + 1, v.G + 3, inArea);
    put(v.G + 68, v.G + 69, inArea);
    for (const auto& r : v.rebased) {
        std::vector<uint32_t> local;
        for (uint32_t k = 0; k < kAddrAt.size(); ++k) local.push_back((r[2] - k % 2) * kMB + 4 * k);
        put(r[0], r[1], local);
    }
    return img;
}

const std::vector<uint8_t>& Image(const Variant& v) {
    static std::map<uint32_t, std::vector<uint8_t>> images;
    auto it = images.find(v.id);
    if (it == images.end()) it = images.emplace(v.id, MakeImage(v)).first;
    return it->second;
}

// The socket's copy of a cached block as the rules rewrite it.
std::vector<uint8_t> Rewritten(const Variant& v, const vm2ref::Bad& bad, uint32_t block) {
    const std::vector<uint8_t>& img = Image(v);
    std::vector<uint8_t> out(img.begin() + block * sj::kBlockBytes,
                             img.begin() + (block + 1) * sj::kBlockBytes);
    auto phys = [&](uint32_t l) { return vm2ref::Phys(v.id, v.areas, bad, l); };
    auto rewrite = [&](uint32_t addr, uint32_t code, const std::function<uint32_t(uint32_t)>& to) {
        if (block != addr && block != code) return;
        const uint8_t* a = img.data() + size_t(addr) * sj::kBlockBytes;
        for (uint32_t o = 0; o < sj::kBlockBytes; o += 4) {
            const uint32_t val = vm2ref::BE(a + o);
            if (val == 0xFFFFFFFFu) continue;
            const uint32_t b = val / kMB, t = to(b);
            if (t == b) continue;
            uint8_t nv[4];
            vm2ref::PutBE(nv, val + kMB * (t - b));
            if (block == addr)
                std::copy(nv, nv + 4, out.begin() + o);
            else
                vm2ref::PutBE(&out[o], vm2ref::RefCode(nv, 4));
        }
    };
    for (uint32_t k = 0; k < 3; ++k)
        rewrite(v.G + (k < 2 ? k : 68), v.G + (k < 2 ? k + 2 : 69), phys);
    for (const auto& r : v.rebased) rewrite(r[0], r[1], [&](uint32_t) { return phys(r[2]); });
    return out;
}

bool Cached(const Variant& v, uint32_t l) {
    for (uint32_t k : {0u, 1u, 2u, 3u, 68u, 69u})
        if (l == v.G + k) return true;
    for (const auto& r : v.rebased)
        if (l == r[0] || l == r[1]) return true;
    return false;
}

sj::DeviceExpect Expected(const Variant& v, int s) {
    const vm2ref::Bad bad{BadOf(v)[s - 1]};
    sj::DeviceExpect e;
    for (uint32_t b : bad.b) e.FactoryMarks(b);
    const std::vector<uint8_t> mgmt = vm2ref::MgmtPage(vm2ref::Work(v.id, v.areas, bad), bad);
    std::map<uint32_t, sj::Page> dev;
    for (uint32_t l = 0; l < ImageBlocks(v); ++l) {
        const uint32_t p = vm2ref::Phys(v.id, v.areas, bad, l);
        const std::vector<uint8_t> copy =
            Cached(v, l) ? Rewritten(v, bad, l) : std::vector<uint8_t>();
        for (uint32_t pg = 0; pg < sj::kPagesPerBlock; ++pg) {
            const uint8_t* data =
                copy.empty() ? sj::PageAt(Image(v), l, pg) : copy.data() + pg * sj::kPageBytes;
            if ((l == 0 || l == 65) && pg == 0) data = mgmt.data();
            auto [it, fresh] =
                dev.emplace(p * sj::kPagesPerBlock + pg, sj::Page(sj::kPageBytes, 0xFF));
            for (uint32_t i = 0; i < sj::kPageBytes; ++i) it->second[i] &= data[i];
        }
    }
    for (auto& [row, page] : dev)
        e.PageIs(row / sj::kPagesPerBlock, row % sj::kPagesPerBlock, page);
    return e;
}

Job VmJob(const Variant& v) {
    Job job;
    job.Set("Bad block handling type", v.id);
    if (v.id == 65) job.Set("Voicemate2 - language cnt", v.areas);
    job.image = Image(v);
    const auto bad = BadOf(v);
    for (int s = 0; s < kSockets; ++s) job.factoryBad[s] = {bad[s].begin(), bad[s].end()};
    job.ops = {OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(VoicemateJob, RegionsRunsAreaAndRewrittenAddressesPerSocket) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.id);
        JobRun run(VmJob(v));
        const JobResult& r = run.Run();
        EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, s)));
        }
        // Image blocks whose bytes no socket changes read back as the image.
        ASSERT_GE(r.readData.size(), Image(v).size());
        for (uint32_t b : {1u, 10u, 193u, 205u, v.G + 4, v.G + 75}) {
            SCOPED_TRACE(b);
            const size_t at = size_t(b) * sj::kBlockBytes;
            EXPECT_TRUE(std::equal(r.readData.begin() + at,
                                   r.readData.begin() + at + sj::kBlockBytes,
                                   Image(v).begin() + at));
        }
        EXPECT_TRUE(r.failReports.empty());
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
    }
}

// A byte of socket 1's rewritten address block changed on the device fails
// verify there alone.
TEST(VoicemateJob, AChangedRewrittenAddressFailsVerifyOnThatSocketAlone) {
    const Variant& v = kVariants[0];
    sj::RigJob job;
    const auto bad = BadOf(v);
    for (int s = 1; s <= kSockets; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    job.Start(v.id, Image(v));
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    ASSERT_EQ(job.Verify(), 0) << job.LastError();
    const uint32_t row = v.G * sj::kPagesPerBlock;
    const std::vector<uint8_t> pg = job.Device(1).PageGet(row);
    ASSERT_EQ(vm2ref::BE(&pg[0]), 202 * kMB + 0x1234);  // block 200 moved to 202
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::SetAtRow(1, row, 3, -1, 0x00),
                                             [&] { job.Verify(); });
}

// Region 1 on socket 3 without room for its last logical block: when at most
// one of the image blocks that share the region's last block holds data the
// job passes on every socket (an erased one is left out there); when two of
// them do the socket fails alone at power-up. The region's last block bad
// with the clamped block erased (the job file's image with 59-64 erased)
// passes too: such a region is not reported.
TEST(VoicemateJob, ErasedBlocksMayShareARegionsLastBlock) {
    struct Case {
        const char* what;
        std::vector<uint32_t> bad;
        std::vector<uint32_t> data;  // of 11-64 (0-10 always hold data)
        bool fails;
    };
    const Case cases[] = {
        {"all erased", {10}, {}, false},
        {"data in 63 alone", {10}, {63}, false},
        {"data in 64 alone", {10}, {64}, false},
        {"data in 63 and 64", {10}, {63, 64}, true},
        {"64 bad, 59-64 erased", {64}, {}, false},
        {"64 bad, data in 64", {64}, {64}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Job job;
        job.Set("Bad block handling type", 51);
        job.image = sj::PatternImage(70, 51);
        const std::vector<uint8_t> pattern = job.image;
        std::fill(job.image.begin() + 11 * sj::kBlockBytes,
                  job.image.begin() + 65 * sj::kBlockBytes, 0xFF);
        for (uint32_t b : c.data)
            std::copy_n(pattern.begin() + b * sj::kBlockBytes, sj::kBlockBytes,
                        job.image.begin() + b * sj::kBlockBytes);
        job.factoryBad[2] = c.bad;
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        EXPECT_EQ(e2e::Contains(r.eventLog,
                                "No good block left in the region of logical block 64 on DUT3 \n"),
                  c.fails);
        alone::ExpectFailedAlone(r, c.fails ? 3 : 0);
        if (!c.fails && c.bad[0] == 10) {
            // Logical 10 on 11 in socket 3.
            EXPECT_EQ(run.Device(3).PageGet(11 * sj::kPagesPerBlock + 5),
                      sj::PageCopy(job.image, 10, 5));
        }
        for (uint32_t b : c.data) {
            if (c.fails) break;
            // The block with data holds the region's last block on socket 3.
            EXPECT_EQ(run.Device(3).PageGet(64 * sj::kPagesPerBlock + 5),
                      sj::PageCopy(job.image, b, 5));
        }
    }
}

// A socket on which a region has no block left for image data fails alone
// with the text; an address in the image that names a block past the device
// is refused before anything is written.
TEST(VoicemateJob, ASocketWithoutRoomFailsAloneAndABadAddressIsRefused) {
    {
        Job job;
        job.Set("Bad block handling type", 51);
        job.image = sj::PatternImage(70, 51);
        job.factoryBad[2] = {10};
        job.ops = {OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        alone::ExpectFailedAlone(r, 3,
                                 "No good block left in the region of logical block 64 on DUT3 \n");
    }
    {
        const Variant& v = kVariants[1];
        Job job = VmJob(v);
        vm2ref::PutBE(job.image.data() + size_t(v.G + 68) * sj::kBlockBytes + 40, 2048 * kMB);
        JobRun run(job);
        const JobResult& r = run.Run();
        const OpResult* init = r.Op("Initialize");
        ASSERT_NE(init, nullptr);
        EXPECT_TRUE(init->raised);
        EXPECT_EQ(init->error.code, host_error::kOutsideImage);
        EXPECT_EQ(init->error.message,
                  "Block address 0x10000000 at byte 40 of image block 524 lies beyond the device");
        const auto bad = BadOf(v);
        for (int s = 1; s <= kSockets; ++s) {
            sj::DeviceExpect marks;
            for (uint32_t b : bad[s - 1]) marks.FactoryMarks(b);
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), marks)) << s;
        }
    }
}

// 65's last language area with its pair start and its last block bad: the
// area's logical 2047 is clamped onto the bad block 2047, but the image (padded
// with erased blocks to the device's end, so the host programs every block)
// holds nothing there, so nothing is lost and every socket passes.
TEST(VoicemateJob, ALanguageAreaEndingOnABadBlockPassesWithoutDataThere) {
    const Variant* v65 = nullptr;
    for (const Variant& v : kVariants)
        if (v.id == 65) v65 = &v;
    ASSERT_NE(v65, nullptr);
    Job job = VmJob(*v65);
    job.image.resize(size_t(2048) * sj::kBlockBytes, 0xFF);
    job.factoryBad = {};
    job.factoryBad[0] = {1651, 2047};
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    JobRun run(job);
    const JobResult& r = run.Run();
    EXPECT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    EXPECT_TRUE(r.failReports.empty());
}
