// "MTK WCT/SE2/CS5 Style V310" (232) in whole jobs: the layout comes from
// the IM file's header and tables; every socket places the images around its
// own bad blocks, the pages naming positions are rewritten per socket with a
// fresh sector code, every page is written in 528-byte sectors and logical
// block 0 becomes the re-mark block on the socket's last good block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/BchCodes.h"
#include "sim/runner/JobRun.h"
#include "tests/e2e/mtk_layout.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SecondJob.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

constexpr uint32_t kPpb = sj::kPagesPerBlock;
constexpr uint32_t kImageBlocks = 15;

struct Im {
    uint32_t start, count, attr, max;
};
// Boot images 1 and 2 (reserving two blocks each), code image 0 on blocks
// 3..6 (two copies of one block programmed) and code image 1 with a mapping
// table in its first block; a file-system image of one region on blocks
// 11..14: header block 11, map-data block 12, pool blocks 13 and 14.
const Im kBoot[] = {{1, 1, 0, 2}, {2, 1, 0, 2}};
const Im kCode[] = {{3, 4, 0, 0}, {7, 2, 0x01, 3}};
const Im kFs = {11, 4, 0x04, 0};
// The region's block table: (block << 8) | group; pool blocks first.
const uint32_t kTable[] = {100u << 8,     101u << 8 | 1, 102u << 8,
                           103u << 8 | 1, 104u << 8,     105u << 8};

// The IM file: header, tables and position table in block 0's first page.
std::vector<uint8_t> ImFile() {
    std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 232);
    uint8_t* h = sj::PageAt(img, 0, 0);
    std::memset(h, 0, 0x500);
    sj::PutLE32(h + 0x00, 2048 | (128u << 16));
    sj::PutLE32(h + 0x08, 8);
    sj::PutLE32(h + 0x0C, 0x500 | (3u << 16));
    sj::PutLE32(h + 0x10, 1);
    sj::PutLE32(h + 0x20, 0x100);
    sj::PutLE32(h + 0x24, 0x200);
    sj::PutLE32(h + 0x28, 0x300);
    sj::PutLE32(h + 0x2C, 2 | (3u << 16));
    for (int i = 0; i < 2; ++i) {
        const Im* t[2] = {&kBoot[i], &kCode[i]};
        for (int k = 0; k < 2; ++k) {
            uint8_t* e = h + 0x100 * (k + 1) + 16 * i;
            sj::PutLE32(e, t[k]->start);
            sj::PutLE32(e + 4, t[k]->count);
            sj::PutLE32(e + 8, t[k]->attr);
            sj::PutLE32(e + 12, t[k]->max);
        }
    }
    sj::PutLE32(h + 0x220, kFs.start);
    sj::PutLE32(h + 0x224, kFs.count);
    sj::PutLE32(h + 0x228, kFs.attr);
    sj::PutLE32(h + 0x22C, kFs.max);
    uint8_t* rh = sj::PageAt(img, 11, 0);
    std::memset(rh, 0, 48);
    // 1 header block, 2 groups, 6 entries, 2 pool blocks, replacements
    // searched from entry 2, one page of map data.
    const uint32_t words[8] = {1, 2, 6, 2, 0, 2, 0, 2048};
    for (int i = 0; i < 8; ++i) sj::PutLE32(rh + 4 * i, words[i]);
    for (int i = 0; i < 6; ++i) sj::PutLE32(rh + 48 + 4 * i, kTable[i]);
    sj::PutLE32(h + 0x300, 64);  // position i is physical block i
    for (uint32_t i = 0; i < 64; ++i) sj::PutLE32(h + 0x304 + 4 * i, i);
    sj::PutLE32(sj::PageAt(img, 3, 0) + 20, 1);  // one block per CBR copy
    return img;
}

// A page in the device's sector layout: sector i = main 512 i.. and spare
// 16 i.., the code recomputed when asked.
sj::Page Sectors(const uint8_t* pg, bool code) {
    sj::Page out(sj::kPageBytes);
    for (uint32_t i = 0; i < 4; ++i) {
        std::memcpy(&out[528 * i], pg + 512 * i, 512);
        std::memcpy(&out[528 * i + 512], pg + sj::kMainBytes + 16 * i, 16);
        if (code) make_ecc_512_4bit_v31(&out[528 * i]);
    }
    return out;
}

// What one socket's placement must give (position index = physical block).
struct Placed {
    std::vector<uint32_t> bad;
    uint32_t remark;
    uint32_t phys[kImageBlocks];  // per logical block, 0 = not placed (block 0 too)
    uint32_t idx8;                // position of logical block 8
    uint32_t bootRegion, mainRegion, cbrPrev, cbrStart, cbrEnd;
    uint32_t code1Start, code1End, code1Last;  // pages
    uint16_t pool0, group0Next;                // the map data's rewritten values, 0: not rewritten
};

const std::array<Placed, 4> kPlaced = {{
    // A bad home block of code image 0: replaced after its two copies.
    {{5},
     2047,
     {0, 0, 3, 7, 6, 0, 0, 9, 10, 0, 0, 0, 105, 100, 101},
     10,
     192,
     320,
     4,
     5,
     8,
     576,
     767,
     703,
     0,
     0},
    // A bad block in boot image 1's place moves everything after it; a bad
    // pool block is replaced by table entry 2 of its group and the map data
    // names it.
    {{3, 100},
     2047,
     {0, 0, 4, 6, 7, 0, 0, 10, 11, 0, 0, 0, 105, 102, 101},
     11,
     256,
     384,
     5,
     6,
     9,
     640,
     831,
     767,
     1,
     2},
    // A bad block inside code image 1, the map data's first table block bad
    // and the device's last block bad.
    {{9, 105, 2047},
     2046,
     {0, 0, 3, 5, 6, 0, 0, 10, 11, 0, 0, 0, 104, 100, 101},
     11,
     192,
     320,
     4,
     5,
     8,
     576,
     767,
     767,
     0,
     0},
    {{},
     2047,
     {0, 0, 3, 5, 6, 0, 0, 9, 10, 0, 0, 0, 105, 100, 101},
     10,
     192,
     320,
     4,
     5,
     8,
     576,
     767,
     703,
     0,
     0},
}};
// Boot image 0 lies on physical block 0 in every socket.
uint32_t PhysOf(const Placed& p, uint32_t logical) { return logical == 1 ? 0 : p.phys[logical]; }

// The socket's pages of logical block `logical` as the device must hold them.
sj::Page Expected(const std::vector<uint8_t>& img, const Placed& p, uint32_t logical,
                  uint32_t page) {
    sj::Page pg = sj::PageCopy(img, logical, page);
    auto put = [&](uint32_t off, uint32_t v) { sj::PutLE32(&pg[off], v); };
    if (logical == 1 && page == 1) {  // boot layout
        put(0x0C, p.bootRegion);
        put(0x10, p.mainRegion);
        put(0x1C, p.bootRegion);
        put(0x20, p.mainRegion);
    } else if (logical == 3 && page == 0) {  // CBR
        put(0x40, p.cbrStart);
    } else if (logical == 3 && page == 2) {  // list
        put(0x14, p.cbrPrev);
        put(0x18, p.cbrStart);
        put(0x1C, p.cbrEnd);
        put(0x34, p.code1Start);
        put(0x38, p.code1End);
    } else if (logical == 3 && page == 3) {  // space
        for (uint32_t w = 32; w < 36; ++w) put(4 * w, 0xFFFFFFFF);
        put(8, p.code1Start / kPpb);
        put(12, p.code1Last / kPpb);
        put(16, p.code1Start / kPpb + 3 - 1);
        uint32_t sum = 0;
        for (uint32_t w = 0; w < 67; ++w) sum += sj::GetLE32(&pg[4 * w]);
        put(4 * 67, sum);
    } else if (logical == 7 && page == 0) {  // mapping table: logical 8 and 9
        put(0, p.idx8);
        put(4, 0xFFFFFFFF);
    } else if (logical == 12 && page == 0 && p.pool0 != 0) {  // map data
        pg[0] = uint8_t(p.pool0);
        pg[1] = uint8_t(p.pool0 >> 8);
        pg[2032] = uint8_t(p.group0Next);
        pg[2033] = uint8_t(p.group0Next >> 8);
    } else {
        return Sectors(pg.data(), false);
    }
    return Sectors(pg.data(), true);
}

sj::DeviceExpect Picture(const std::vector<uint8_t>& img, const Placed& p) {
    sj::DeviceExpect e;
    for (uint32_t b : p.bad) e.FactoryMarks(b);
    for (uint32_t l : {1u, 2u, 3u, 4u, 7u, 8u, 12u, 13u, 14u})
        for (uint32_t pg = 0; pg < kPpb; ++pg) e.PageIs(PhysOf(p, l), pg, Expected(img, p, l, pg));
    sj::Page remark(sj::kPageBytes, 0xFF);
    std::memcpy(remark.data(), "REMARKED BLOCK", 14);
    remark[512] = 0x34;
    remark[513] = 0x12;
    e.PageIs(p.remark, 0, remark);
    for (uint32_t pg = 1; pg < kPpb; ++pg) e.PageIs(p.remark, pg, sj::Page(sj::kPageBytes, 0xFF));
    return e;
}

Job V310Job(std::vector<uint8_t> img) {
    Job job;
    job.Set("Bad block handling type", 232);
    // A factory-new device has no re-mark block: the factory marks are scanned.
    job.Set("bad block detection", 2);
    job.image = std::move(img);
    for (int s = 0; s < 4; ++s) job.factoryBad[s] = kPlaced[s].bad;
    job.ops = {OpKind::Program, OpKind::Verify};
    return job;
}

}  // namespace

TEST(MtkV310Job, ImagesPlacedPerSocketAndPositionPagesRewritten) {
    const std::vector<uint8_t> img = ImFile();
    Job job = V310Job(img);
    job.ops.push_back(OpKind::Read);
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    EXPECT_EQ(r.hostMemoryLeftBlocks, 0u);  // every table and page given back
    // Code image 0's reserve past its two copies, the blocks in no image and
    // the region's header block are not programmed; their data is named.
    EXPECT_TRUE(e2e::Contains(
        r.eventLog,
        "Image blocks 5-6,9-11 carry data that the layout leaves out (not programmed)"));
    EXPECT_TRUE(r.hostFaults.empty());
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Picture(img, kPlaced[s - 1])));
    }
    // Read delivers each placed block's pages as the device holds them.
    ASSERT_GE(r.readData.size(), size_t(kImageBlocks) * sj::kBlockBytes);
    for (uint32_t l : {2u, 8u, 13u}) {
        const sj::Page want = Expected(img, kPlaced[0], l, 5);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), sj::PageAt(r.readData, l, 5)))
            << "logical block " << l;
    }
}

// A changed bit in a rewritten page of one socket fails verify there alone.
TEST(MtkV310Job, AChangedCbrPageBitFailsVerifyOnThatSocketAlone) {
    Job job = V310Job(ImFile());
    sim::runner::Fault f;
    f.kind = sim::runner::Fault::BitFlips;
    f.socket = 2;
    f.block = kPlaced[1].phys[3];  // socket 2's CBR page
    f.page = 0;
    f.count = 1;
    job.faults.push_back(f);
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 2);
}

// A header, table or image entry that does not fit is refused before any
// block is erased or programmed and before the host's flags are updated.
TEST(MtkV310Job, BadImFilesRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        uint32_t offset, value;  // a 32-bit word of block 0's first page
        const char* message;
        uint16_t line;
    };
    const Case cases[] = {
        {"FDM version", 0x0C, 0x501 | (3u << 16), "IM File is not supported", 599},
        {"feature set", 0x08, 8 | (1u << 8), "IM File is not supported", 599},
        {"page size", 0x00, 4096 | (128u << 16), "IM File is unmatch with device", 607},
        {"bus width", 0x08, 16, "IM File is unmatch with device", 607},
        {"boot image on block 0", 0x100, 0, "DummyBlk shouldn't be programmed!", 760},
        {"image table past the image", 0x24, 0x200000, "Size unmatch.\n", 2122},
        {"no image", 0x2C, 2, "Invalid parameter for GetImageData.\n", 2103},
        {"code image past the image", 0x214, 20,
         "IM File Error: image blocks 7..27 pass the image or the device\n", 0},
        {"B-image first", 0x208, 0x80, "B-Image is not the last code image", 1542},
        {"U-image without B-image", 0x218, 0x10, "U-Image is not the last code image", 1548},
        {"position past the device", 0x304 + 4 * 5, 5000,
         "IM File Error: control information names a block past the device\n", 0},
        {"position table larger than the image", 0x300, 0x1000000,
         "IM File Error: control information size\n", 0},
        {"two CBR copies larger than code image 0", 0x204, 1,
         "IM File Error: code image 0's two copies pass its blocks\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = ImFile();
        sj::PutLE32(sj::PageAt(img, 0, 0) + c.offset, c.value);
        JobRun run(V310Job(std::move(img)));
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.ops.empty());
        EXPECT_TRUE(r.ops.front().raised);
        EXPECT_EQ(r.ops.front().error.code, host_error::kSetting);
        EXPECT_EQ(r.ops.front().error.message, c.message);
        if (c.line != 0) {
            EXPECT_EQ(r.ops.front().error.line, c.line);
        }
        for (int s = 1; s <= kSockets; ++s) {
            EXPECT_EQ(run.Device(s).Stats().programs, 0u);
            EXPECT_EQ(run.Device(s).Stats().erases, 0u);
        }
        EXPECT_EQ(run.Plat().Host().FlagsUpdateCount(), 0u);
    }
}

// A bad pool block with no usable table entry of its group left: that
// socket fails with the text, the others are programmed and verified.
TEST(MtkV310Job, ASocketWithoutAPoolReplacementFailsAlone) {
    const std::vector<uint8_t> img = ImFile();
    Job job = V310Job(img);
    job.factoryBad[1] = {101, 103};  // both group-1 blocks of the region
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    alone::ExpectFailedAlone(r, 2, "Not enough blocks on SKT 2 \n");
    for (int s : {1, 3, 4})
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Picture(img, kPlaced[s - 1]))) << "socket " << s;
}

// A second job on the devices the first one left, with "bad block detection"
// 1: the re-mark scan finds each device's bad blocks. A factory-bad block
// carries only its factory mark (its indicator reads as an unmarked block),
// so it stays bad: it keeps its mark through the erase and every socket
// gets the first job's placement again.
TEST(MtkV310Job, ReprogrammingKeepsFactoryMarkedBlocksBad) {
    const std::vector<uint8_t> img = ImFile();
    JobRun first(V310Job(img));
    ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
    Job again = e2e::OnDevicesLeft(V310Job(img), first.DevicesLeft(), 1);
    again.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    JobRun second(std::move(again));
    const JobResult& r = second.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= kSockets; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        EXPECT_EQ(r.sockets[s - 1].detectedBad, kPlaced[s - 1].bad);
        EXPECT_TRUE(sj::DeviceHolds(second.Device(s), Picture(img, kPlaced[s - 1])));
    }
}

// Second jobs on the devices the first left (detection 1): the bytes this
// scheme wrote in the sector layout lie where the device's factory mark is
// read (byte 2048 of pages 0, 1 and 63 is sector data), so they are never
// taken for marks: the same job again, also with a block of zeros in the
// image, gives the first job's devices byte for byte. A factory mark put on a
// block the first job wrote keeps that block out: the socket ends as a fresh
// job with both marks, but for the marked block, which keeps the old data.
TEST(MtkV310Job, SecondJobsTakeOnlyMarksForMarks) {
    struct Case {
        const char* what;
        bool zeroBlock;                          // logical block 8 all zeros
        std::array<uint32_t, kSockets> newMark;  // 0: none
    };
    const Case cases[] = {
        {"the same job again", false, {0, 0, 0, 0}},
        {"again with a block of zeros", true, {0, 0, 0, 0}},
        {"a new mark per socket on a block the first job wrote", false, {9, 6, 3, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = ImFile();
        if (c.zeroBlock) {
            for (uint32_t pg = 0; pg < kPpb; ++pg) std::memset(sj::PageAt(img, 8, pg), 0, 2048);
        }
        JobRun first(V310Job(img));
        ASSERT_EQ(first.Run().ExitStatus(), 0) << e2e::Describe(first.Result());
        Job again = e2e::OnDevicesLeft(V310Job(img), first.DevicesLeft(), 1);
        again.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        Job fresh = V310Job(img);
        mtkt::ExpectNewMarksAsFresh(std::move(again), std::move(fresh), first, c.newMark);
    }
}
