// Schemes with bad-block marks of their own, end to end: the job puts marks
// on the devices before power-up, the scan finds the scheme's marks where
// they were put (and takes a block marked elsewhere for a good one: it is
// erased and programmed), and the image lands on each socket around its own
// finds.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/runner/JobRun.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"

namespace {

using Marks = std::map<uint32_t, uint8_t>;  // spare byte -> value

}  // namespace

// Blocks carrying the scheme's mark are skipped on their socket (or, for the
// read-back scheme, left out on every socket) and keep the mark; blocks
// carrying another mark are erased and programmed like any good block. On a
// 16-bit device (1024 + 32 words a page) the mark positions are spare words,
// stored high byte first: word i is spare bytes 2i (high) and 2i + 1 (low),
// and each scheme finds the marks of its own code (the whole word, its low
// byte or its high byte).
TEST(SchemeMarkJobs, EachSchemeFindsItsOwnMarksOnEverySocket) {
    struct Case {
        const char* what;
        uint32_t id;
        bool sixteenBit;  // the bus width of the device
        std::vector<std::pair<const char*, uint32_t>> settings;
        Marks full;     // the scheme's mark
        Marks partial;  // written, but not the scheme's mark
        bool skips;     // true: skip placement; false: blocks bad anywhere left out
    };
    const Case cases[] = {
        {"navigation scheme: spare byte 5",
         150,
         false,
         {},
         {{5, 0x00}},
         {{0, 0x00}, {4, 0x00}},
         true},
        {"special marks at bytes 0, 5 and the offset",
         60,
         false,
         {{"Bad Block Marker Offset", 10}},
         {{0, 0x00}, {5, 0x12}, {10, 0x00}},
         {{0, 0x00}, {5, 0x00}},
         true},
        {"read-back mark at its own place",
         140,
         false,
         {{"BBM RB: BB Mark Style", 3}, {"BBM RB: BB Mark Location", 7}},
         {{7, 0x00}},
         {{0, 0x00}},
         false},
        {"navigation scheme: the first spare word",
         150,
         true,
         {},
         {{1, 0x00}},
         {{10, 0x00}, {11, 0x00}},
         true},
        {"special marks, whole words 0, 5 and 7",
         60,
         true,
         {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 0}},
         {{0, 0x7F}, {11, 0x00}, {14, 0x00}},
         {{0, 0x00}, {10, 0x00}},
         true},
        {"special marks, low bytes",
         60,
         true,
         {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 1}},
         {{1, 0x00}, {11, 0x00}, {15, 0x00}},
         {{0, 0x00}, {10, 0x00}, {14, 0x00}},
         true},
        {"special marks, high bytes",
         60,
         true,
         {{"Bad Block Marker Offset", 7}, {"Bad Block Mark Masks", 2}},
         {{0, 0x00}, {10, 0x00}, {14, 0x00}},
         {{1, 0x00}, {11, 0x00}, {15, 0x00}},
         true},
        {"read-back mark, a whole word",
         140,
         true,
         {{"BBM RB: BB Mark Style", 1}, {"BBM RB: BB Mark Location", 3}},
         {{6, 0x12}},
         {{0, 0x00}, {1, 0x00}},
         false},
    };
    // Socket -> blocks with the scheme's mark, blocks with the other one.
    const std::array<std::vector<uint32_t>, 4> full = {{{2}, {6}, {}, {1, 3}}};
    const std::array<std::vector<uint32_t>, 4> partial = {{{4}, {}, {1}, {7}}};
    constexpr uint32_t kImageBlocks = 8;
    // The 16-bit device runs on the bit-driven path only.
    const std::vector<sj::PagePath> paths8 = {sj::kPagePaths[0], sj::kPagePaths[1]};
    const std::vector<sj::PagePath> paths16 = {sj::kPagePaths[0]};
    for (const Case& c : cases) {
        for (const sj::PagePath& path : c.sixteenBit ? paths16 : paths8) {
            SCOPED_TRACE(std::string(c.what) + (c.sixteenBit ? ", 16-bit, " : ", 8-bit, ") +
                         path.name);
            sj::RigJob job(path, c.sixteenBit);
            for (const auto& [name, v] : c.settings) job.Host().SettingSet(name, v);
            for (int s = 1; s <= 4; ++s) {
                for (uint32_t b : full[s - 1]) job.MarksSet(s, b, c.full);
                for (uint32_t b : partial[s - 1]) job.MarksSet(s, b, c.partial);
            }
            // The image's spare bytes at every mark position stay erased.
            const std::vector<uint8_t> img =
                c.sixteenBit ? sj::PatternImage(kImageBlocks, c.id, {0, 1, 6, 7, 10, 11, 14, 15})
                             : sj::PatternImage(kImageBlocks, c.id, {0, 5, 7, 10});
            job.Start(c.id, img);
            ASSERT_TRUE(job.PowerUp()) << job.LastError();
            EXPECT_TRUE(job.OnPath(path));
            ASSERT_EQ(job.Erase(), 0) << job.LastError();
            ASSERT_EQ(job.Program(), 0) << job.LastError();
            EXPECT_EQ(job.Verify(), 0) << job.LastError();
            std::vector<uint8_t> back;
            ASSERT_EQ(job.Read(back), 0) << job.LastError();
            EXPECT_TRUE(job.Host().FailReports().empty());

            std::set<uint32_t> badAnywhere;
            for (const auto& f : full) badAnywhere.insert(f.begin(), f.end());
            for (int s = 1; s <= 4; ++s) {
                SCOPED_TRACE("socket " + std::to_string(s));
                EXPECT_EQ(job.Rig().MapBad(4 - s), full[s - 1]);
                sj::DeviceExpect e;
                for (uint32_t b : full[s - 1]) e.MarksAt(b, c.full);
                for (uint32_t l = 0; l < kImageBlocks; ++l) {
                    if (c.skips) {
                        e.Block(sj::NthGood(full[s - 1], l), img, l);
                    } else if (badAnywhere.count(l) == 0) {
                        e.Block(l, img, l);
                    }
                }
                EXPECT_TRUE(sj::DeviceHolds(job.Device(s), e));
            }
            EXPECT_TRUE(sj::ReadHolds(
                back, img, [&](uint32_t l) { return c.skips || badAnywhere.count(l) == 0; }));
        }
    }
}

// The same marks judge the image before it is written: a program job whose
// image carries the scheme's mark in a page stops there with the algorithm's
// error, while a page marked only where the scheme does not look is
// programmed.
TEST(SchemeMarkJobs, ImagePagesCarryingTheSchemesMarkAreRefused) {
    using namespace sim::runner;
    struct Case {
        const char* what;
        uint32_t id;
        Marks marks;  // written into page 1 of image block 2 (a mark page)
        bool refused;
    };
    const Case cases[] = {
        {"navigation scheme, byte 5", 150, {{5, 0x00}}, true},
        {"navigation scheme, byte 0 only", 150, {{0, 0x00}}, false},
        {"special marks, all three", 60, {{0, 0x00}, {5, 0x00}, {10, 0x7F}}, true},
        {"special marks, two of three", 60, {{0, 0x00}, {10, 0x00}}, false},
        {"record scheme, bytes 0 and 53", 84, {{0, 0x00}, {53, 0x00}}, true},
        {"record scheme, byte 53 only", 84, {{53, 0x00}}, false},
    };
    constexpr uint32_t kImageBlocks = 4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img = sj::PatternImage(kImageBlocks, c.id, {0, 5, 10, 53});
        for (const auto& [at, v] : c.marks) sj::PageAt(img, 2, 1)[sj::kMainBytes + at] = v;
        Job job;
        job.Set("Bad block handling type", c.id);
        job.Set("Bad Block Marker Offset", 10);
        job.image = img;
        job.ops = {OpKind::Program};
        JobRun run(job);
        const JobResult& r = run.Run();
        ASSERT_FALSE(r.couldNotRun) << r.failure;
        const OpResult* prog = r.Op("program");
        ASSERT_NE(prog, nullptr);
        EXPECT_EQ(prog->raised, c.refused) << prog->error.Text();
        if (c.refused) {
            EXPECT_EQ(prog->error.code, host_error::kSetting);
            const std::string head = "Datafile has invalid bad block mark: blk=2, page=1";
            EXPECT_EQ(prog->error.message.rfind(head, 0), 0u) << prog->error.message;
            // Nothing of that page reached a device.
            for (int s = 1; s <= 4; ++s) {
                EXPECT_FALSE(run.Device(s).PageWritten(2 * sj::kPagesPerBlock + 1)) << s;
            }
        } else {
            for (int s = 1; s <= 4; ++s) {
                const uint32_t row = 2 * sj::kPagesPerBlock + 1;
                EXPECT_EQ(run.Device(s).PageGet(row), sj::PageCopy(img, 2, 1)) << s;
            }
        }
    }
}

// The record scheme takes 8-bit devices only.
TEST(SchemeMarkJobs, RecordSchemeRefusesASixteenBitDevice) {
    sj::RigJob job(sj::kPagePaths[0], true);
    job.Start(84, sj::PatternImage(2, 84, {0, 1}));
    EXPECT_FALSE(job.PowerUp());
    EXPECT_EQ(job.LastError(),
              "error 553 (BBMgr_Skip_DPS): device data width specified niether 16 nor 8!?");
}
