// The QMP v2.1 with FlashFX 4 composite through the scheme fixture: the two
// numberings (partition blocks through the v2.1 scheme, the FlashFX region
// shifted by its start block), the data offset, bad blocks reported to the
// scheme that owns them, the block-map blocks' flags in this numbering, the
// spare bytes of the block-map pages, the page-size refusal and the order in
// which the inner schemes go.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bbm/schemes/ftl/BBMgr_QualcommMPF_21_FlashFX_Pro_4.h"
#include "tests/bbm/schemes/ftl/FlashFxRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/RaisedError.h"
#include "tests/support/SchemeFixture.h"
#include "tests/support/ZoneChecks.h"
#include "alg/include/ResultCodes.h"

using testsupport::PageData;
using testsupport::SchemeFixture;

namespace {

constexpr uint32_t kBlockWords = 64 * (2048 + 64);

void Partitions(SchemeFixture& fx, const std::vector<e2e::Partition>& parts,
                uint32_t offsetBlocks) {
    fx.Set("QMP Max Partitions", uint32_t(parts.size()));
    fx.Set("QMP Data Offset", offsetBlocks * kBlockWords);
    for (uint32_t j = 0; j < parts.size(); ++j) {
        const std::string base = "QMP Partition " + std::to_string(j) + " ";
        fx.Set(base + "Start", parts[j].start);
        fx.Set(base + "End", parts[j].end);
        fx.Set(base + "Length", parts[j].length);
    }
}

const std::vector<e2e::Partition> kThree = {{0, 499, 490}, {500, 999, 490}, {1000, 2047, 1040}};

// Entries 0 .. n - 1 of the block map in a block-map page (from byte 32).
std::vector<uint32_t> MapOf(const uint8_t* page, uint32_t n) {
    std::vector<uint32_t> m;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* w = page + 32 + 4 * k;
        m.push_back(uint32_t(w[0]) | uint32_t(w[1]) << 8 | uint32_t(w[2]) << 16 |
                    uint32_t(w[3]) << 24);
    }
    return m;
}

}  // namespace

TEST(QmpFlashFx4, Registration) {
    zonecheck::ExpectRegistration(279, "Qualcomm V2.1 FlashFXPro 4",
                                  "BBMgr_QualcommMPF_21_FlashFX_Pro_4");
}

TEST(QmpFlashFx4, PartitionBlocksThenTheFlashFxRegionShiftedByItsStart) {
    struct Case {
        uint32_t offsetBlocks;
        uint32_t firstFx;  // the first composite block of the FlashFX region
    } cases[] = {{0, 1000}, {1, 1001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offsetBlocks);
        SchemeFixture fx;
        Partitions(fx, kThree, c.offsetBlocks);
        fx.Construct(279);
        auto* x = fx.SchemeAs<BBMgr_QualcommMPF_21_FX4>();
        ASSERT_NE(x, nullptr);
        // The FlashFX scheme's 1026 blocks from block 1000: its block map
        // last.
        EXPECT_EQ(x->NumBlocksProgGet(), 2026u);
        EXPECT_EQ(x->BlockMapBlock(), 2024u);
        EXPECT_TRUE(fx.EventLogHas("m_FXstartBlock= #1000 \n"));
        EXPECT_TRUE(fx.EventLogHas("Bad blocking scheme = Qualcomm Multiple Partition v2.1"));
        EXPECT_TRUE(fx.EventLogHas("Bad blocking scheme = Datalight FlashFX Pro 4.1"));
        fx.BadBlocksSet(1, {1500, 300});
        ASSERT_EQ(fx.Scan(), 0);
        // Each bad block went to the scheme that owns it: 300 to the v2.1
        // scheme, 1500 to the FlashFX scheme as its block 500, alone, on a
        // device of its own 1048 blocks (a reserved area of 24 from 1024).
        const ffxref::BmpLayout none = ffxref::Map30({}, 1048, 24, 504);
        const ffxref::BmpLayout one = ffxref::Map30({500}, 1048, 24, 504);
        fx.WindowBlocks(2024, 2);
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const PageData d = fx.PageGet(2024 + copy, 0);
            ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
            EXPECT_EQ(std::vector<uint8_t>(d.ForSocket(1) + 8, d.ForSocket(1) + 12),
                      (std::vector<uint8_t>{0x00, 0x04, 0x00, 0x00}));
            EXPECT_EQ(std::vector<uint8_t>(d.ForSocket(1) + 26, d.ForSocket(1) + 28),
                      (std::vector<uint8_t>{0x18, 0x80}));
            EXPECT_EQ(MapOf(d.ForSocket(1), 504), one.map) << copy;
            EXPECT_EQ(MapOf(d.ForSocket(0), 504), none.map) << copy;
        }
        // The partition area through the v2.1 scheme, block 1000 too with an offset.
        EXPECT_EQ(fx.Physical(0, 5 + c.offsetBlocks), 5u);
        EXPECT_EQ(fx.Physical(1, 300 + c.offsetBlocks), 301u);
        if (c.offsetBlocks == 1) {
            EXPECT_EQ(fx.Physical(0, 1000), 999u);
        }
        EXPECT_EQ(fx.Physical(0, c.firstFx), 1000u);
        EXPECT_EQ(fx.Physical(0, c.firstFx + 10), 1010u);
        // Physical 1500 is FlashFX block 500: replaced from its reserved area.
        const uint32_t repl = one.repl.at(500);
        EXPECT_GE(repl, 1048u - 24u);
        EXPECT_EQ(fx.Physical(1, c.firstFx + 500), repl + 1000);
        // The block-map blocks.
        EXPECT_EQ(fx.Physical(0, 2024), none.bmpLower + 1000);
        EXPECT_EQ(fx.Physical(0, 2025), none.bmpLower + 1001);
        EXPECT_EQ(fx.Physical(1, 2024), one.bmpLower + 1000);
    }
}

TEST(QmpFlashFx4, BlockMapFlagsLandInThisNumberingNotOnAPartitionBlock) {
    // The FlashFX region from block 1900: its own block-map numbers (145 and
    // 146) lie in partition 0's unused blocks, which stay unselected.
    SchemeFixture fx;
    Partitions(fx, {{0, 199, 100}, {1900, 2047, 148}}, 0);
    fx.Construct(279);
    auto* x = fx.SchemeAs<BBMgr_QualcommMPF_21_FX4>();
    const uint32_t e = x->BlockMapBlock();
    // The FlashFX scheme's 147 blocks from block 1900.
    EXPECT_EQ(x->NumBlocksProgGet(), 2047u);
    EXPECT_EQ(e, 2045u);
    EXPECT_EQ(fx.Host().FlagGet(1, 145), 0);
    EXPECT_EQ(fx.Host().FlagGet(1, 146), 0);
    EXPECT_EQ(fx.Host().FlagGet(1, e), 1);
    EXPECT_EQ(fx.Host().FlagGet(1, e + 1), 1);
    EXPECT_EQ(fx.Host().FlagGet(1, 99), 1);
    EXPECT_EQ(fx.Host().FlagGet(1, 100), 0);
}

TEST(QmpFlashFx4, BlockMapPagesCarryTheCompositesSpareBytes) {
    SchemeFixture fx;
    fx.geometry.img_blocks = 80;  // a small image: handed to the host whole
    Partitions(fx, {{0, 9, 8}, {10, 2047, 23}}, 0);
    fx.Construct(279);
    auto* x = fx.SchemeAs<BBMgr_QualcommMPF_21_FX4>();
    ASSERT_EQ(fx.Scan(), 0);
    const uint32_t e = x->BlockMapBlock();
    fx.WindowBlocks(0, 80);
    for (uint32_t b : {e, e + 1}) {
        const PageData d = fx.PageGet(b, 0);
        ASSERT_EQ(d.mode, BadBlockMgr::DATA_MODE_PER_SKT);
        for (int s = 0; s < 4; ++s) {
            const uint8_t* p = d.ForSocket(s);
            EXPECT_EQ(std::vector<uint8_t>(p + 2048, p + 2056),
                      (std::vector<uint8_t>{0xFF, 0xFF, 0x8A, 0x0C, 0x13, 0x0F, 0xBB, 0xBB}));
            EXPECT_EQ(p[0], 0xDB);  // the block-map page's signature
        }
        EXPECT_TRUE(fx.PageIs(fx.PageGet(b, 1).ForSocket(0), b, 1));  // later pages: the image
    }
    EXPECT_TRUE(fx.PageIs(fx.PageGet(12, 0).ForSocket(0), 12, 0));
    EXPECT_EQ(x->QueryExpOnChipECCState(int(e)), 0);
}

TEST(QmpFlashFx4, SmallPagesAndRegionsOutsideTheDeviceAreRefused) {
    {
        SchemeFixture fx;
        fx.geometry.page_size = 512;
        fx.geometry.spare_size = 16;
        fx.geometry.pages_per_blk = 32;
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(279); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(e.message, "Only 2048 page devices supportted by this BBM now");
    }
    {
        SchemeFixture fx;
        Partitions(fx, {{0, 99, 90}, {2048, 2048, 0}}, 0);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(279); });
        EXPECT_EQ(e.code, host_error::kSetting);
        EXPECT_EQ(
            e.message,
            "Unexpected setting for BB: QMP Partition 1 Start 2048 leaves no FlashFX region in "
            "the 2048-block image of the 2048-block device");
        EXPECT_EQ(fx.Host().FlagsUpdateCount(), 0u);
    }
    {
        SchemeFixture fx;
        fx.Set("QMP Max Partitions", 0);
        const ProgAPIError e = testsupport::ErrorOf([&] { fx.Construct(279); });
        EXPECT_EQ(e.message, "Image Error: Number of Partitions set to 0.");
    }
}

TEST(QmpFlashFx4, InnerSchemesGoInReverseOrderOfCreation) {
    SchemeFixture fx;
    Partitions(fx, kThree, 0);
    fx.Construct(279);
    fx.Scan();
    fx.Release();
    const std::string out = fx.DebugOutput();
    const size_t composite = out.find("BBMgr_QualcommMPF_21_FX4: dtor\n");
    const size_t fx41 = out.find("BBMgrDatalight_v41 Destruct()\n");
    const size_t qmp = out.find("BBMgr_QualcommMPF_21: dtor\n");
    ASSERT_NE(composite, std::string::npos);
    ASSERT_NE(fx41, std::string::npos);
    ASSERT_NE(qmp, std::string::npos);
    EXPECT_LT(composite, fx41);
    EXPECT_LT(fx41, qmp);
    EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
}
