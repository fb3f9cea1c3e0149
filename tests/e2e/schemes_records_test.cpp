// Schemes that compose bytes of their own, run end to end on the simulated
// programmer: what each one writes (records with block numbers, bad-block
// counts and codes, codes in the spare areas, blocks placed zone by zone) is
// read back from every socket's device, with different bad blocks per
// socket, and compared with bytes worked out here from the layouts' own
// definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;

namespace {

using BadSets = std::array<std::vector<uint32_t>, kSockets>;

// ---- The codes, from their bit definitions ----------------------------------------------------

// The storage layer's code of 256 bytes: bit n = 32 * (j / 4) + 8 * (3 - j % 4)
// + k for bit k of byte j; for each bit t of n the parity of the bits with
// bit t of n set (odd) and clear (even), placed pairwise, then every bit
// inverted except bits 16 and 17.
uint32_t StorageLayerCode(const uint8_t* chunk) {
    uint32_t odd = 0, total = 0;
    for (uint32_t j = 0; j < 256; ++j) {
        for (uint32_t k = 0; k < 8; ++k) {
            if (!((chunk[j] >> k) & 1)) continue;
            const uint32_t n = 32 * (j / 4) + 8 * (3 - j % 4) + k;
            odd ^= n;  // the bits of n that are set flip their odd parity
            total ^= 1;
        }
    }
    auto p1 = [&](int t) { return (odd >> t) & 1; };
    auto p0 = [&](int t) { return p1(t) ^ total; };
    uint32_t v = 0;
    for (int t = 3; t <= 10; ++t) v |= p0(t) << (2 * (t - 3)) | p1(t) << (2 * (t - 3) + 1);
    for (int t = 0; t <= 2; ++t) v |= p0(t) << (18 + 2 * t) | p1(t) << (19 + 2 * t);
    return v ^ 0xFCFFFF;
}

// The record scheme's code of 256 16-bit words W[m] = byte 2m + 256 x byte
// 2m + 1: for bit j of the word index, the parities of the data bits whose
// index has bit j clear (result bit 2j) and set (2j + 1); for bit j of the
// bit position, bits 16 + 2j and 17 + 2j; all 24 bits inverted.
uint32_t RecordCode(const uint8_t* section) {
    uint32_t code = 0;
    for (uint32_t m = 0; m < 256; ++m) {
        const uint32_t w = uint32_t(section[2 * m]) | uint32_t(section[2 * m + 1]) << 8;
        for (uint32_t i = 0; i < 16; ++i) {
            if (!((w >> i) & 1)) continue;
            for (uint32_t j = 0; j < 8; ++j) code ^= 1u << (2 * j + ((m >> j) & 1));
            for (uint32_t j = 0; j < 4; ++j) code ^= 1u << (16 + 2 * j + ((i >> j) & 1));
        }
    }
    return ~code & 0xFFFFFF;
}

std::vector<uint8_t> Bytes(size_t n, std::map<size_t, uint8_t> set, uint8_t fill = 0x00) {
    std::vector<uint8_t> v(n, fill);
    for (const auto& [at, b] : set) v[at] = b;
    return v;
}

// Known code values of a few page contents keep the two references above
// honest.
TEST(SchemeCodesReference, AgreeWithKnownCodeValues) {
    struct Case {
        std::vector<uint8_t> data;
        uint32_t code;
    };
    std::vector<uint8_t> abc = Bytes(256, {{0, 'a'}, {1, 'b'}, {2, 'c'}});
    const Case storage[] = {
        {Bytes(256, {}, 0xFF), 0xFCFFFF},      {Bytes(256, {}), 0xFCFFFF},
        {Bytes(256, {{0, 0x01}}), 0xA8AAA5},   {Bytes(256, {{3, 0x01}}), 0xA8AAAA},
        {Bytes(256, {{255, 0x80}}), 0x54555A}, {abc, 0xC0FFFC},
    };
    for (const Case& c : storage) EXPECT_EQ(StorageLayerCode(c.data.data()), c.code);
    const Case record[] = {
        {Bytes(512, {}), 0xFFFFFF},
        {Bytes(512, {}, 0xFF), 0xFFFFFF},
        {Bytes(512, {{511, 0x01}}), 0x6A5555},  // bytes 55 55 6A, lowest first
    };
    for (const Case& c : record) EXPECT_EQ(RecordCode(c.data.data()), c.code);
}

// The page paths that take the scheme's page data page by page (the
// storage-layer scheme turns streaming off anyway).
const sj::PagePath kPagedPaths[] = {sj::kPagePaths[0], sj::kPagePaths[1]};

bool AllPassed(const JobResult& r, std::string* why) {
    for (const auto& op : r.ops) {
        if (op.passed && !op.raised) continue;
        *why = op.name + (op.raised ? ": " + op.error.Text() : " failed");
        return false;
    }
    return !r.couldNotRun && r.ExitStatus() == 0;
}

}  // namespace

// The storage-layer scheme writes eight codes into the spare area of every
// page of logical block 0 (in its 16-byte groups, with two of the image's
// bytes moved and two dropped); the main areas and every other block are the
// image. Each socket holds them on its own good blocks, verify compares the
// composed pages, and a read gives them back.
TEST(SchemeRecordJobs, StorageLayerCodesInTheSparesOfBlockZero) {
    constexpr uint32_t kImageBlocks = 6;
    std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, 310);
    // An erased page in block 0 comes out erased.
    std::fill(sj::PageAt(img, 0, 7), sj::PageAt(img, 0, 7) + sj::kPageBytes, 0xFF);
    const BadSets bad = {{{3, 4}, {1}, {}, {2, 5, 9}}};

    // Block 0 as the device must hold it.
    std::vector<uint8_t> composed = img;
    for (uint32_t p = 0; p < sj::kPagesPerBlock; ++p) {
        const uint8_t* src = sj::PageAt(img, 0, p);
        const uint8_t* spare = src + sj::kMainBytes;
        uint8_t* out = sj::PageAt(composed, 0, p) + sj::kMainBytes;
        for (uint32_t g = 0; g < 4; ++g) {
            const uint32_t even = StorageLayerCode(src + 256 * (2 * g));
            const uint32_t odd = StorageLayerCode(src + 256 * (2 * g + 1));
            auto e = [](uint32_t code, int i) { return uint8_t(code >> (8 * i)); };
            uint8_t* grp = out + 16 * g;
            grp[8] = e(odd, 0);
            grp[9] = e(odd, 1);
            grp[10] = spare[16 * g + 11];
            grp[11] = e(odd, 2) | 0x03;
            grp[12] = e(even, 1);
            grp[13] = spare[16 * g + 12];
            grp[14] = e(even, 2) | 0x03;
            grp[15] = e(even, 0);
        }
    }
    EXPECT_TRUE(std::all_of(sj::PageAt(composed, 0, 7), sj::PageAt(composed, 0, 7) + sj::kPageBytes,
                            [](uint8_t b) { return b == 0xFF; }));
    for (const sj::PagePath& path : kPagedPaths) {
        SCOPED_TRACE(path.name);
        Job job;
        job.fpgaGiven = true;
        job.fpgaVersion = path.version;
        job.fpgaRevision = path.revision;
        job.windowBytes = sj::WindowBytesFor(path);
        job.Set("Bad block handling type", 310);
        job.image = img;
        job.factoryBad = bad;
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
        JobRun run(job);
        const JobResult& r = run.Run();
        std::string why;
        ASSERT_TRUE(AllPassed(r, &why)) << why;
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            sj::DeviceExpect e;
            for (uint32_t b : bad[s - 1]) e.FactoryMarks(b);
            for (uint32_t l = 0; l < kImageBlocks; ++l) {
                e.Block(sj::NthGood(bad[s - 1], l), composed, l);
            }
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
        }
        EXPECT_TRUE(sj::ReadIs(r.readData, composed));
    }
}

namespace {

// ---- The end-block record ----------------------------------------------------------------------

constexpr uint32_t kRecordBlocks = 4;
// The programmed range: the device's blocks less the most that may be bad.
constexpr uint32_t kProgBlocks = sj::kDevBlocks - sj::kMaxBad;

uint32_t EntryAt(int k) { return k < 9 ? 104 + 48 * k : 120 + 48 * k; }

// Record fields written into page 0 of the image's four end blocks: a block
// number, a count to be replaced, and 16 table entries with a different
// point where they stop increasing in each block.
void RecordFieldsSet(uint8_t* page, uint32_t j) {
    sj::PutLE32(page + 52, 3 + 2 * j);
    sj::PutLE32(page + 68, 0xDEADBEEF);
    std::array<uint32_t, 16> entries{};
    for (int k = 0; k < 16; ++k) entries[k] = 1 + 3 * k + j;  // increasing
    if (j == 1) entries[3] = 5;                               // stops at 3
    if (j == 2) entries[1] = entries[0];                      // stops at 1
    entries[15] = 2040 - 4 * j;
    for (int k = 0; k < 16; ++k) sj::PutLE32(page + EntryAt(k), entries[k]);
}

// The record as the device of a socket with these bad blocks must hold it.
sj::Page RecordFor(const uint8_t* imagePage, const std::vector<uint32_t>& bad) {
    sj::Page pg(imagePage, imagePage + sj::kPageBytes);
    // Forward: the block the skip placement gives that logical block;
    // backward: counted down from the device's last good block.
    auto fwd = [&](uint32_t v) { return sj::NthGood(bad, v); };
    auto back = [&](uint32_t v) { return sj::NthGoodFromTop(bad, sj::kDevBlocks - 1 - v); };
    sj::PutLE32(pg.data() + 52, fwd(sj::GetLE32(pg.data() + 52)));
    sj::PutLE32(pg.data() + 68, uint32_t(bad.size()));
    uint32_t n = 14;
    for (int k = 1; k <= 14; ++k) {
        if (sj::GetLE32(pg.data() + EntryAt(k)) <= sj::GetLE32(pg.data() + EntryAt(k - 1))) {
            n = uint32_t(k);
            break;
        }
    }
    for (uint32_t k = 0; k < n; ++k) {
        uint8_t* at = pg.data() + EntryAt(int(k));
        sj::PutLE32(at, fwd(sj::GetLE32(at)));
    }
    uint8_t* last = pg.data() + EntryAt(15);
    sj::PutLE32(last, back(sj::GetLE32(last)));
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t code = RecordCode(pg.data() + 528 * c);
        for (uint32_t i = 0; i < 3; ++i) pg[528 * c + 518 + i] = uint8_t(code >> (8 * i));
    }
    return pg;
}

}  // namespace

// The record scheme: the last four logical blocks of the programmed range
// go to each socket's last four good blocks, and page 0 of each carries the
// record rebuilt for that socket (block numbers of the socket's own
// placement, its bad-block count, a code per 528-byte section). Bad blocks
// are those whose spare bytes 0 and 53 are both written; a block with one of
// them alone written is good: it is erased and used. Verify and read leave
// the four end blocks out.
TEST(SchemeRecordJobs, EndBlockRecordsPerSocket) {
    for (const sj::PagePath& path : kPagedPaths) {
        SCOPED_TRACE(path.name);
        sj::RigJob job(path);
        // Socket -> blocks marked at spare bytes 0 and 53.
        const BadSets bad = {{{2, 2047}, {2045, 2046}, {}, {1, 2040, 2044}}};
        for (int s = 1; s <= kSockets; ++s)
            for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, {{0, 0x00}, {53, 0x00}});
        job.MarksSet(1, 5, {{0, 0x00}});
        job.MarksSet(3, 2047, {{53, 0x00}});
        job.StartWindowed(84);
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        EXPECT_TRUE(job.OnPath(path));
        ASSERT_EQ(job.Erase(), 0) << job.LastError();
        // Socket 1's block 5 takes logical block 4; socket 3's block 2047 takes
        // the last logical block.
        EXPECT_EQ(sj::NthGood(bad[0], 4), 5u);

        // The start of the image, and its last six blocks with the records.
        constexpr uint32_t kHeadBlocks = 5;
        constexpr uint32_t kTailFirst = kProgBlocks - kRecordBlocks - 2;
        std::vector<uint8_t> head = sj::PatternImage(kHeadBlocks, 84);
        std::vector<uint8_t> tail = sj::PatternImage(6, 85);
        for (uint32_t j = 0; j < kRecordBlocks; ++j) RecordFieldsSet(sj::PageAt(tail, 2 + j, 0), j);
        ASSERT_EQ(job.ProgramWindow(0, head), 0) << job.LastError();
        ASSERT_EQ(job.ProgramWindow(kTailFirst, tail), 0) << job.LastError();
        EXPECT_EQ(job.VerifyWindow(0, head), 0) << job.LastError();
        EXPECT_EQ(job.VerifyWindow(kTailFirst, tail), 0) << job.LastError();

        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_FALSE(job.SocketFailed(s));
            const std::vector<uint32_t>& b = bad[s - 1];
            sj::DeviceExpect e;
            for (uint32_t x : b) e.MarksAt(x, {{0, 0x00}, {53, 0x00}});
            for (uint32_t l = 0; l < kHeadBlocks; ++l) e.Block(sj::NthGood(b, l), head, l);
            for (uint32_t l = 0; l < 2; ++l) e.Block(sj::NthGood(b, kTailFirst + l), tail, l);
            for (uint32_t j = 0; j < kRecordBlocks; ++j) {
                // Logical P - 4 + j on the (3 - j)-th good block from the top.
                const uint32_t phys = sj::NthGoodFromTop(b, kRecordBlocks - 1 - j);
                e.Block(phys, tail, 2 + j);
                e.PageIs(phys, 0, RecordFor(sj::PageAt(tail, 2 + j, 0), b));
            }
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), e));
        }

        // Socket 1 is read: the two blocks before the end blocks, nothing after.
        std::vector<uint8_t> back(tail.size(), 0x00);
        ASSERT_EQ(job.ReadWindow(kTailFirst, back), 0) << job.LastError();
        std::vector<uint8_t> want(tail.size(), 0x00);
        std::copy(tail.begin(), tail.begin() + 2 * sj::kBlockBytes, want.begin());
        EXPECT_TRUE(sj::ReadIs(back, want));
    }
}

// The zoned schemes place 1000 logical blocks in each zone of 1024 blocks
// (the first zone one more for the scheme that starts with block 0) and skip
// only the bad blocks of the block's own zone. Logical blocks around the
// zone boundary land, on each socket, where its own bad blocks put them.
TEST(SchemeRecordJobs, ZonedPlacementAroundTheZoneBoundaryPerSocket) {
    struct Case {
        uint32_t id;
        uint32_t zone0;  // logical blocks in zone 0
    };
    const Case cases[] = {{21, 1001}, {54, 1000}};
    const BadSets bad = {{{5, 1000}, {1024, 1030}, {1020, 1021, 1022}, {990, 1023, 1025}}};
    constexpr uint32_t kFirst = 990, kBlocks = 24;
    for (const sj::PagePath& path : kPagedPaths) {
        for (const Case& c : cases) {
            SCOPED_TRACE("scheme " + std::to_string(c.id) + ", " + path.name);
            sj::RigJob job(path);
            for (int s = 1; s <= kSockets; ++s)
                for (uint32_t b : bad[s - 1]) job.Device(s).FactoryBadSet(b);
            job.StartWindowed(c.id);
            ASSERT_TRUE(job.PowerUp()) << job.LastError();
            std::vector<uint8_t> win = sj::PatternImage(kBlocks, c.id);
            ASSERT_EQ(job.ProgramWindow(kFirst, win), 0) << job.LastError();
            EXPECT_EQ(job.VerifyWindow(kFirst, win), 0) << job.LastError();
            for (int s = 1; s <= kSockets; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_FALSE(job.SocketFailed(s));
                const std::vector<uint32_t>& b = bad[s - 1];
                sj::DeviceExpect e;
                for (uint32_t x : b) e.FactoryMarks(x);
                for (uint32_t k = 0; k < kBlocks; ++k) {
                    const uint32_t l = kFirst + k;
                    const uint32_t phys =
                        l < c.zone0 ? sj::NthGood(b, l) : sj::NthGood(b, l - c.zone0, 1024);
                    e.Block(phys, win, k);
                }
                EXPECT_TRUE(sj::DeviceHolds(job.Device(s), e));
            }
            std::vector<uint8_t> back(win.size(), 0x00);
            ASSERT_EQ(job.ReadWindow(kFirst, back), 0) << job.LastError();
            EXPECT_TRUE(sj::ReadIs(back, win));
        }
    }
}

// A zone with more bad blocks than it can spare fails its socket at power-up
// with the zone's text and one report; one bad block fewer passes. The
// failed socket's device keeps only its factory marks; the others are
// programmed.
TEST(SchemeRecordJobs, ZoneWithTooManyBadBlocksFailsItsSocket) {
    struct Case {
        uint32_t id;
        uint32_t badInZone1;
        bool fails;
    };
    const Case cases[] = {{21, 22, false}, {21, 23, true}, {54, 24, false}, {54, 25, true}};
    constexpr uint32_t kImageBlocks = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE("scheme " + std::to_string(c.id) + ", " + std::to_string(c.badInZone1) +
                     " bad blocks");
        const std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, c.id);
        BadSets bad = {{{1}, {}, {2}, {1500}}};
        for (uint32_t i = 0; i < c.badInZone1; ++i) bad[1].push_back(1024 + 40 * i);
        Job job;
        job.Set("Bad block handling type", c.id);
        job.image = img;
        job.factoryBad = bad;
        job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        for (const auto& op : r.ops) EXPECT_FALSE(op.raised) << op.error.Text();
        // Socket 2 is DUT 3.
        const std::string text =
            "Too many bad blocks in DUT3 (Zone 1: " + std::to_string(c.badInZone1) + " blks)";
        bool logged = false;
        for (const auto& l : r.eventLog) logged |= l.find(text) != std::string::npos;
        EXPECT_EQ(logged, c.fails);
        if (c.fails) {
            ASSERT_EQ(r.failReports.size(), 1u);
            EXPECT_EQ(r.failReports[0].sockets, std::vector<int>{2});
            EXPECT_EQ(r.failReports[0].address, 0u);
            EXPECT_EQ(r.failReports[0].data, 1u);
        } else {
            EXPECT_TRUE(r.failReports.empty());
        }
        alone::ExpectFailedAlone(r, c.fails ? 2 : 0);
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            sj::DeviceExpect e;
            for (uint32_t x : bad[s - 1]) e.FactoryMarks(x);
            if (!(c.fails && s == 2)) {
                for (uint32_t l = 0; l < kImageBlocks; ++l) {
                    e.Block(sj::NthGood(bad[s - 1], l), img, l);
                }
            }
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
        }
    }
}

// At the end of the programmed range: each scheme programs its own count of
// logical blocks and no more, the last ones on each socket's last good
// blocks (one socket with 39 bad blocks, no more than 22 in a zone, reaches
// the device's last block);
// the scheme with one block more puts it on the socket's next good block.
TEST(SchemeRecordJobs, EachSchemeStopsAtItsOwnBlockCount) {
    std::vector<uint32_t> many;
    for (uint32_t b = 1000; b < 1019; ++b) many.push_back(b);
    for (uint32_t b = 1030; b < 1050; ++b) many.push_back(b);
    const BadSets bad = {{{}, {5, 2047}, {2040, 2041, 2042, 2043, 2044, 2045}, many}};
    auto skip = [](const std::vector<uint32_t>& b, uint32_t l) { return sj::NthGood(b, l); };
    auto zoned = [](uint32_t zone0) {
        return [zone0](const std::vector<uint32_t>& b, uint32_t l) {
            return l < zone0 ? sj::NthGood(b, l) : sj::NthGood(b, l - zone0, 1024);
        };
    };
    struct Case {
        uint32_t id;
        uint32_t count;  // logical blocks programmed
        std::function<uint32_t(const std::vector<uint32_t>&, uint32_t)> place;
    };
    const Case cases[] = {
        {23, 2008, skip},        {192, 2008, skip},       {242, 2009, skip}, {254, 2008, skip},
        {228, 2008, skip},       {317, 2008, skip},       {98, 2008, skip},  {107, 2008, skip},
        {21, 2001, zoned(1001)}, {54, 2000, zoned(1000)},
    };
    constexpr uint32_t kFirst = 1996, kBlocks = 16;
    for (size_t ci = 0; ci < std::size(cases); ++ci) {
        const Case& c = cases[ci];
        const sj::PagePath& path = kPagedPaths[ci % 2];
        SCOPED_TRACE("scheme " + std::to_string(c.id) + ", " + path.name);
        sj::RigJob job(path);
        job.Host().SettingSet("Blocks of Private Area", 2008);
        for (int s = 1; s <= kSockets; ++s)
            for (uint32_t b : bad[s - 1]) job.Device(s).FactoryBadSet(b);
        job.StartWindowed(c.id);
        ASSERT_TRUE(job.PowerUp()) << job.LastError();
        std::vector<uint8_t> win = sj::PatternImage(kBlocks, c.id);
        ASSERT_EQ(job.ProgramWindow(kFirst, win), 0) << job.LastError();
        EXPECT_EQ(job.VerifyWindow(kFirst, win), 0) << job.LastError();
        for (int s = 1; s <= kSockets; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            sj::DeviceExpect e;
            for (uint32_t x : bad[s - 1]) e.FactoryMarks(x);
            for (uint32_t l = kFirst; l < c.count; ++l) {
                e.Block(c.place(bad[s - 1], l), win, l - kFirst);
            }
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), e));
        }
    }
}

// The extra block of that scheme does not fit on a socket with the most bad
// blocks a device may have: the skip walk runs off the device, and that
// socket fails alone while the others get the block.
TEST(SchemeRecordJobs, ExtraBlockPastTheDeviceFailsThatSocketAlone) {
    sj::RigJob job;
    for (uint32_t b = 1000; b < 1000 + sj::kMaxBad; ++b) job.Device(4).FactoryBadSet(b);
    job.StartWindowed(242);
    // The host's image covers the device and the extra block.
    job.Host().InfoStrSet(18, std::to_string(2009 * sj::kBlockBytes));
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    std::vector<uint8_t> win = sj::PatternImage(2, 242);
    job.ProgramWindow(2007, win);
    EXPECT_EQ(job.LastError(), "");
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(job.SocketFailed(s), s == 4) << s;
    const auto& log = job.Host().EventLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Not enough good blocks on Skt4 for image block 2008"),
              log.end());
    // Logical 2007 went to the socket's last block before the walk ran out.
    EXPECT_EQ(job.Device(4).PageGet(2047 * sj::kPagesPerBlock), sj::PageCopy(win, 0, 0));
    EXPECT_EQ(job.Device(1).PageGet(2007 * sj::kPagesPerBlock), sj::PageCopy(win, 0, 0));
    EXPECT_EQ(job.Device(1).PageGet(2008 * sj::kPagesPerBlock), sj::PageCopy(win, 1, 0));
}
