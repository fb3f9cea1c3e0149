// "MTK WCT/SE2/CS5 Style V310" at scheme level: its registration and the
// re-mark scan (the indicator compare of page 0 and the bad-block map built
// from it).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "tests/support/SchemeFixture.h"
#include "alg/include/ResultCodes.h"

using testsupport::SchemeFixture;

namespace {

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// A small IM file: boot image 0 on block 1, code image 0 on blocks 2..3
// (one block per CBR copy), positions 0..15 on blocks 0..15; with rotated,
// code image 1 on blocks 4..6 with attribute 0x40.
std::vector<uint8_t> ImFile(const SchemeFixture& fx, bool rotated = false) {
    std::vector<uint8_t> img(size_t(fx.geometry.BlockBytes()) * 7, 0xFF);
    uint8_t* h = img.data();
    std::memset(h, 0, 0x400);
    Put32(h + 0x00, 2048 | (128u << 16));
    Put32(h + 0x08, 8);
    Put32(h + 0x0C, 0x500 | (3u << 16));
    Put32(h + 0x10, 1);
    Put32(h + 0x20, 0x100);
    Put32(h + 0x24, 0x200);
    Put32(h + 0x28, 0x300);
    Put32(h + 0x2C, 1 | ((rotated ? 2u : 1u) << 16));
    const uint32_t code1[4] = {4, 3, 0x40, 0};
    for (int i = 0; i < 4 && rotated; ++i) Put32(h + 0x210 + 4 * i, code1[i]);
    const uint32_t boot[4] = {1, 1, 0, 0}, code[4] = {2, 2, 0, 0};
    for (int i = 0; i < 4; ++i) {
        Put32(h + 0x100 + 4 * i, boot[i]);
        Put32(h + 0x200 + 4 * i, code[i]);
    }
    Put32(h + 0x300, 16);
    for (uint32_t i = 0; i < 16; ++i) Put32(h + 0x304 + 4 * i, i);
    Put32(img.data() + 2 * fx.geometry.BlockBytes() + 20, 1);
    return img;
}

BadBlockMgr* Build(SchemeFixture& fx, bool rotated = false) {
    fx.ImageSet(ImFile(fx, rotated));
    return fx.Construct(232);
}

// The compare results of one pass of a block: bits of the sockets whose
// indicator byte at 512 (and 513) differs.
void Pass(BadBlockMgr* s, int k, uint32_t block, uint16_t at512, uint16_t at513) {
    std::vector<uint16_t> r(2112, 0);
    r[512] = at512;
    r[513] = at513;
    s->BB_MarkAnalyzePageResult(k, int(block), r.data());
}

}  // namespace

TEST(MtkV310, Registration) {
    BadBlockMgr::BBQueryFn q = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(232, &q));
    const char* name = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name));
    EXPECT_STREQ(name, "MTK WCT/SE2/CS5 Style V310");
}

TEST(MtkV310, ComparesPageZerosIndicatorInTwoPassesAndTheMarkPagesMarkPosition) {
    SchemeFixture fx;
    BadBlockMgr* s = Build(fx);
    EXPECT_EQ(s->BB_QueryStyle(), BBMARK_PAGECHECK);
    EXPECT_EQ(s->BB_MarkGetNumPages(7), 4);
    const uint16_t want[2][2] = {{0xFF, 0xFF}, {0x34, 0x12}};
    const int pages[4] = {0, 0, 1, 63};
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE("pass " + std::to_string(index));
        std::vector<uint16_t> data(2112, 0x5555), mask(2112, 0x5555);
        int page = -1;
        s->BB_MarkQueryPage(index, 3, page, data.data(), mask.data());
        EXPECT_EQ(page, pages[index]);
        if (index < 2) {
            EXPECT_EQ(data[512], want[index][0]);
            EXPECT_EQ(data[513], want[index][1]);
            EXPECT_EQ(mask[512], 0xFF00);
            EXPECT_EQ(mask[513], 0xFF00);
        }
        // Pass 0 compares the mark position with the erased value, the
        // others with 0x00 (and the byte after it).
        const uint16_t mark = index == 0 ? 0xFF : 0x00;
        EXPECT_EQ(data[2048], mark);
        EXPECT_EQ(data[2049], mark);
        EXPECT_EQ(mask[2048], 0xFF00);
    }
}

// After a scan that found every socket re-programmed, a block whose pages a
// job wrote is the scheme's own (its mark position is sector data) unless
// pages 0, 1 and 63 each show a lone 0x00 there; nothing is the scheme's
// own when the scan did not decide.
TEST(MtkV310, OwnPagesAreTheWrittenBlocksWithoutMarks) {
    SchemeFixture fx;
    BadBlockMgr* s = Build(fx);
    // Socket entries 0 and 1 wrote block 20 (page 0 holds data): entry 0
    // shows a lone 0x00 at the mark position of pages 0, 1 and 63, entry 1
    // only on pages 0 and 1. Entry 2 wrote zeros (the byte after the mark
    // position is 0x00 too). Entry 3 never wrote the block.
    auto pass = [&](int index, uint16_t differ, uint16_t at2048, uint16_t at2049) {
        std::vector<uint16_t> r(2112, 0);
        r[100] = differ;  // sockets whose page holds data away from the mark
        r[2048] = at2048;
        r[2049] = at2049;
        s->BB_MarkAnalyzePageResult(index, 20, r.data());
    };
    auto scan = [&] {
        for (uint32_t b = 0; b < 2048; ++b) {
            if (b == 20) continue;
            for (int index = 0; index < 4; ++index) {
                std::vector<uint16_t> r(2112, 0);
                if (b == 2047 && index == 1) r[512] = r[513] = 0;  // the re-mark block
                if (b == 2047 && index == 0) r[512] = r[513] = 0xF;
                if (b != 2047 && index == 1) r[512] = r[513] = 0xF;
                s->BB_MarkAnalyzePageResult(index, int(b), r.data());
            }
        }
        // Against 0xFF: entries 0 to 2 wrote the block, their mark byte is
        // not 0xFF. Against 0x00 (entry 3 erased): entries 0 and 1 a lone
        // 0x00, entry 2 zeros; entry 1's last page carries data there.
        pass(0, 0x7, 0x7, 0x0);
        pass(1, 0x7, 0x8, 0xB);
        pass(2, 0x7, 0x8, 0xB);
        pass(3, 0x7, 0xA, 0xB);
    };
    scan();
    std::vector<uint8_t> map(2048, 0);
    ASSERT_TRUE(s->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(s->BB_OwnPagesMask(20), 0x6);
    EXPECT_EQ(s->BB_OwnPagesMask(21), 0x0);
    // A scan that finds a new device decides nothing.
    std::vector<uint16_t> erased(2112, 0);
    scan();
    s->BB_MarkAnalyzePageResult(0, 2047, erased.data());
    EXPECT_FALSE(s->BB_GetBadBlockInfo(map.data()));
    EXPECT_EQ(s->BB_OwnPagesMask(20), 0x0);
}

// Per socket the highest block whose indicator is recognised decides: 0xFFFF
// a new device, the re-mark value a device programmed before.
TEST(MtkV310, BadBlockMapFromTheReMarkScan) {
    struct Case {
        const char* what;
        uint16_t newSockets;  // entries whose top block reads 0xFFFF
        bool taken;
        uint8_t failed;        // entries failed as re-programmed beside new ones
        bool recheck = false;  // the power-down re-check of the devices this job wrote
    };
    const Case cases[] = {
        {"all new", 0xF, false, 0},
        {"all programmed before", 0x0, true, 0},
        {"one new beside re-programmed", 0x1, false, 0xE},
        // The rule judges the devices as they were at power-up.
        {"one new beside re-programmed in the re-check", 0x1, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SchemeFixture fx;
        BadBlockMgr* s = Build(fx);
        s->m_recheck_scan = c.recheck;
        const uint16_t old = uint16_t(~c.newSockets & 0xF);
        // Block 2047: another indicator in the programmed sockets; block
        // 2046 the re-mark block there; block 10 marked (both bytes); block
        // 11 only one byte off.
        Pass(s, 0, 2047, old, old);
        Pass(s, 1, 2047, old, old);
        Pass(s, 0, 2046, old, old);
        Pass(s, 1, 2046, 0, 0);
        Pass(s, 0, 10, 0xF, 0xF);
        Pass(s, 1, 10, 0xF, 0xF);
        Pass(s, 0, 11, 0xF, 0x0);
        Pass(s, 1, 11, 0xF, 0xF);
        std::vector<uint8_t> map(2048, 0xAA);
        EXPECT_EQ(s->BB_GetBadBlockInfo(map.data()), c.taken);
        if (c.taken) {
            EXPECT_EQ(map[2047], 0xF);
            EXPECT_EQ(map[2046], 0x0);
            EXPECT_EQ(map[10], 0xF);
            EXPECT_EQ(map[11], 0x0);
            EXPECT_EQ(map[0], 0x0);
        } else {
            EXPECT_EQ(map[0], 0xAA);  // the map is left alone
        }
        const auto& reports = fx.Host().FailReports();
        if (c.failed != 0) {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].dutMask, c.failed);
            EXPECT_EQ(uint32_t(reports[0].op), 3u);
            EXPECT_TRUE(fx.Host().EventLogContains("BYTE 14 will to disable re-program ones\n"));
        } else {
            EXPECT_TRUE(reports.empty());
        }
    }
}

// The setting replaces the re-mark value for this and every later scheme
// object.
TEST(MtkV310, ReMarkValueFromTheSetting) {
    for (uint32_t value : {0x5AA5u, 0x1234u}) {
        SchemeFixture fx;
        fx.Set("MTK: Rmark pattern BI", value);
        BadBlockMgr* s = Build(fx);
        std::vector<uint16_t> data(2112, 0), mask(2112, 0);
        int page = -1;
        s->BB_MarkQueryPage(1, 0, page, data.data(), mask.data());
        EXPECT_EQ(data[512], value & 0xFF);
        EXPECT_EQ(data[513], value >> 8);
    }
}

// A rotated image of blocks X, Y, Z lies as Z, X, Y: its last block at the
// image's first position.
TEST(MtkV310, RotatedImageLastBlockFirst) {
    SchemeFixture fx;
    Build(fx, true);
    ASSERT_EQ(fx.Scan(), 0);
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(fx.Physical(s, 0), 2047u);  // the re-mark block
        EXPECT_EQ(fx.Physical(s, 1), 0u);     // boot image 0
        EXPECT_EQ(fx.Physical(s, 2), 1u);     // code image 0's copies
        EXPECT_EQ(fx.Physical(s, 3), 2u);
        EXPECT_EQ(fx.Physical(s, 6), 3u);  // Z
        EXPECT_EQ(fx.Physical(s, 4), 4u);  // X
        EXPECT_EQ(fx.Physical(s, 5), 5u);  // Y
    }
}

// A re-mark text that would reach the indicator at byte 512 is refused.
TEST(MtkV310, ReMarkTextPastTheIndicatorRefused) {
    SchemeFixture fx;
    fx.SetData("MTK: Rmark pattern", std::vector<uint8_t>(513, 'A'));
    fx.ImageSet(ImFile(fx));
    try {
        fx.Construct(232);
        ADD_FAILURE() << "accepted";
    } catch (const ProgAPIError& e) {
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message,
                  "Unexpected setting for BB: MTK: Rmark pattern (longer than 512 bytes)");
    }
}
