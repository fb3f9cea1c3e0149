// The skip variants through the NAND algorithm's power-up on the simulated
// devices: the special marks each scheme looks for are found where the job
// put them, a required-good area holding a bad block fails that socket alone,
// and the read-back window leaves out blocks bad in any socket.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sim/ose/DebugOut.h"
#include "tests/support/StdNandRig.h"
#include "alg/include/ResultCodes.h"

using testsupport::StdNandRig;

namespace {

// Spare bytes of page 0 of a block (the first mark page) set to the given
// values; every other byte of the page erased.
void SpareBytesSet(StdNandRig& rig, int dut, uint32_t block,
                   const std::map<uint32_t, uint8_t>& bytes) {
    std::vector<uint8_t> page(rig.Dut(dut).PageBytes(), 0xFF);
    for (const auto& [at, value] : bytes) page[2048 + at] = value;
    rig.Dut(dut).PageSet(block * 64, page);
}

void Start(StdNandRig& rig, uint32_t id) {
    rig.Host().SettingSet("Bad block handling type", id);
    rig.Alg().Initialize();
    rig.Alg().PowerUp();
}

std::set<uint32_t> Bad(StdNandRig& rig, int dut) {
    const std::vector<uint32_t> v = rig.MapBad(dut);
    return std::set<uint32_t>(v.begin(), v.end());
}

}  // namespace

// The navigation scheme's list looks at spare byte 5 alone: a block whose
// byte 5 is written is bad, one whose byte 0 only is written counts as good;
// the placement then skips each socket's own finds.
TEST(SkipVariantsOnDevices, MagellanFindsMarksAtSpareByteFive) {
    StdNandRig rig;
    SpareBytesSet(rig, 0, 30, {{5, 0x00}});
    SpareBytesSet(rig, 1, 31, {{0, 0x00}});
    SpareBytesSet(rig, 2, 32, {{5, 0x7F}, {0, 0x00}});
    SpareBytesSet(rig, 3, 30, {{4, 0x00}, {6, 0x00}});
    Start(rig, 150);
    EXPECT_EQ(Bad(rig, 0), (std::set<uint32_t>{30}));
    EXPECT_EQ(Bad(rig, 1), (std::set<uint32_t>{}));
    EXPECT_EQ(Bad(rig, 2), (std::set<uint32_t>{32}));
    EXPECT_EQ(Bad(rig, 3), (std::set<uint32_t>{}));
    uint32_t phys[4] = {};
    rig.Alg().m_bb_mgr_p->BlockNumTranslate(30, phys);
    EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{31, 30, 30, 30}));
    rig.Alg().m_bb_mgr_p->BlockNumTranslate(32, phys);
    EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{33, 32, 33, 32}));
}

// The same list judges image pages before programming: spare byte 5 other
// than 0xFF refuses the page.
TEST(SkipVariantsOnDevices, MagellanListRefusesMarkedImagePages) {
    StdNandRig rig;
    Start(rig, 150);
    BadBlockMgr* scheme = rig.Alg().m_bb_mgr_p;
    ASSERT_TRUE(scheme->HasSpecialBBmark());
    struct Case {
        uint32_t at;
        uint8_t value;
        bool accepted;
    } cases[] = {{5, 0xFF, true}, {0, 0x00, true}, {5, 0x00, false}, {5, 0xFE, false}};
    for (const Case& c : cases) {
        std::vector<uint8_t> page(2112, 0xFF);
        page[2048 + c.at] = c.value;
        uint8_t* data[4] = {page.data(), page.data(), page.data(), page.data()};
        bool accepted = true;
        try {
            rig.Alg().CheckImageBadBlkmark(2112, data, BadBlockMgr::DATA_MODE_SHARED, 4, 0,
                                           scheme->GetSpecialBBmark());
        } catch (const ProgAPIError& e) {
            accepted = false;
            EXPECT_EQ(e.code, host_error::kSetting);
        }
        EXPECT_EQ(accepted, c.accepted) << "byte " << c.at << " = " << int(c.value);
    }
}

// The special-mark scheme looks at spare bytes 0, 5 and its offset: a block
// is bad only when all three are written.
TEST(SkipVariantsOnDevices, SpecialMarkSchemeNeedsAllThreePositions) {
    StdNandRig rig;
    rig.Host().SettingSet("Bad Block Marker Offset", 10);
    SpareBytesSet(rig, 0, 40, {{0, 0x00}, {5, 0x00}, {10, 0x00}});
    SpareBytesSet(rig, 1, 41, {{0, 0x00}, {5, 0x00}});
    SpareBytesSet(rig, 2, 42, {{0, 0x00}, {10, 0x00}});
    SpareBytesSet(rig, 3, 43, {{0, 0x12}, {5, 0x34}, {10, 0x56}});
    rig.Dut(1).FactoryBadSet(44);  // the factory mark alone, byte 0
    Start(rig, 60);
    EXPECT_EQ(Bad(rig, 0), (std::set<uint32_t>{40}));
    EXPECT_EQ(Bad(rig, 1), (std::set<uint32_t>{}));
    EXPECT_EQ(Bad(rig, 2), (std::set<uint32_t>{}));
    EXPECT_EQ(Bad(rig, 3), (std::set<uint32_t>{43}));
}

// A factory bad block inside the required-good area fails its socket during
// the scan (one report at block x 4096 + 2048) and the other sockets pass.
TEST(SkipVariantsOnDevices, RequiredGoodAreaFailsOnlyItsSocket) {
    struct Case {
        uint32_t id;
        uint32_t inside, outside;
        const char* cls;
    } cases[] = {{94, 110, 120, "BBMgr_Skip_RGB"}, {88, 3, 10, "BBMgr_Skip_Inventec"}};
    for (const Case& c : cases) {
        StdNandRig rig;
        rig.Host().SettingSet("Required good block area: Start block", 100);
        rig.Host().SettingSet("Required good block area: Number of blocks", 20);
        rig.Dut(2).FactoryBadSet(c.inside);
        rig.Dut(0).FactoryBadSet(c.outside);
        rig.Dut(3).FactoryBadSet(c.outside);
        if (c.id == 88) {
            // The base's own area check must not see blocks 100..119 here.
            rig.Host().SettingSet("Required good block area: Number of blocks", 0);
        }
        Start(rig, c.id);
        const auto& reports = rig.Host().FailReports();
        ASSERT_EQ(reports.size(), 1u) << c.cls;
        EXPECT_EQ(reports[0].dutMask, 1u << 2) << c.cls;
        EXPECT_EQ(reports[0].address, c.inside * 4096u + 2048u) << c.cls;
        char line[160];
        std::snprintf(line, sizeof line,
                      "%s::ReportBadBlock() ERROR:  badblk#%d found within the block#%d~#%d is not "
                      "allowed\n",
                      c.cls, int(c.inside), c.id == 94 ? 100 : 0, c.id == 94 ? 119 : 9);
        EXPECT_NE(sim::ose::DebugOutput().find(line), std::string::npos) << line;
        uint32_t phys[4] = {};
        rig.Alg().m_bb_mgr_p->BlockNumTranslate(c.outside, phys);
        EXPECT_EQ(phys[0], c.outside + 1) << c.cls;
        EXPECT_EQ(phys[1], c.outside) << c.cls;
        EXPECT_EQ(phys[3], c.outside + 1) << c.cls;
    }
}

// The ignore-bad-block scheme fails no socket at power-up, not even for a bad
// block 0, and withholds each socket's bad blocks from it alone.
TEST(SkipVariantsOnDevices, IgnoreBadBlocksFailsNoSocket) {
    StdNandRig rig;
    rig.Dut(0).FactoryBadSet(0);
    rig.Dut(1).FactoryBadSet(9);
    Start(rig, 273);
    EXPECT_TRUE(rig.Host().FailReports().empty());
    uint32_t phys[4] = {};
    rig.Alg().m_bb_mgr_p->BlockNumTranslate(9, phys);
    EXPECT_EQ(std::vector<uint32_t>(phys, phys + 4), (std::vector<uint32_t>{9, 0, 9, 9}));
}

// The read-back scheme's own mark position finds its bad blocks; they are
// then read in no socket, and no socket fails for them.
TEST(SkipVariantsOnDevices, ReadBackLeavesOutBlocksBadInAnySocket) {
    StdNandRig rig;
    rig.Host().SettingSet("BBM RB: BB Mark Style", 3);
    rig.Host().SettingSet("BBM RB: BB Mark Location", 7);
    SpareBytesSet(rig, 1, 50, {{7, 0x00}});
    SpareBytesSet(rig, 3, 51, {{0, 0x00}});  // not the scheme's position
    Start(rig, 140);
    EXPECT_EQ(Bad(rig, 1), (std::set<uint32_t>{50}));
    EXPECT_EQ(Bad(rig, 3), (std::set<uint32_t>{}));
    EXPECT_TRUE(rig.Host().FailReports().empty());
    BadBlockMgr* scheme = rig.Alg().m_bb_mgr_p;
    const uint32_t pageBytes = 2112;
    std::vector<uint8_t> window(size_t(pageBytes) * 64 * 2, 0x5A);
    ImagePageInfo info{};
    info.beg_data_p = window.data();
    info.end_data_p = window.data() + window.size() - 1;
    info.offset_lo = 50u * 64 * pageBytes;
    info.start_sector = 50;
    info.num_sectors = 2;
    uint8_t* p = nullptr;
    scheme->PageDataGetRead(50, 0, p, info);
    EXPECT_EQ(p, nullptr);
    scheme->PageDataGetRead(51, 0, p, info);
    EXPECT_EQ(p, window.data() + size_t(pageBytes) * 64);
}

// The schemes that keep the standard checks fail the socket whose block 0 is
// bad (by the marks each one looks for) with the base's text; the other
// sockets pass.
TEST(SkipVariantsOnDevices, BadBlockZeroFailsItsSocketOnly) {
    for (uint32_t id : {23u, 150u, 209u, 98u, 138u, 139u, 176u, 186u, 107u, 60u, 94u, 341u}) {
        StdNandRig rig;
        rig.Host().SettingSet("Blocks of Private Area", 100);
        rig.Host().SettingSet("Bad Block Marker Offset", 10);
        rig.Host().SettingSet("Required good block area: Start block", 500);
        rig.Host().SettingSet("Required good block area: Number of blocks", 4);
        // Written where every one of these schemes looks: spare bytes 0, 5, 10.
        SpareBytesSet(rig, 1, 0, {{0, 0x00}, {5, 0x00}, {10, 0x00}});
        SpareBytesSet(rig, 2, 7, {{0, 0x00}, {5, 0x00}, {10, 0x00}});
        Start(rig, id);
        const auto& reports = rig.Host().FailReports();
        ASSERT_EQ(reports.size(), 1u) << id;
        EXPECT_EQ(reports[0].dutMask, 1u << 1) << id;
        EXPECT_TRUE(rig.Host().EventLogContains("Block 0 is bad on Skt3")) << id;
        EXPECT_EQ(Bad(rig, 2), (std::set<uint32_t>{7})) << id;
    }
}
