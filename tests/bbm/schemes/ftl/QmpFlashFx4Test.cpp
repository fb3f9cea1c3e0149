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
        EXPECT_EQ(x->m_FXstartBlock, 1000u);
        EXPECT_EQ(x->m_pFX41BBMgr->m_dev_blocks, 1048u);
        EXPECT_EQ(x->m_pFX41BBMgr->NumBlocksProgGet(), 1026u);
        EXPECT_EQ(x->NumBlocksProgGet(), 2026u);
        EXPECT_EQ(x->BlockMapBlock(), 2024u);
        EXPECT_TRUE(fx.EventLogHas("m_FXstartBlock= #1000 \n"));
        EXPECT_TRUE(fx.EventLogHas("Bad blocking scheme = Qualcomm Multiple Partition v2.1"));
        EXPECT_TRUE(fx.EventLogHas("Bad blocking scheme = Datalight FlashFX Pro 4.1"));
        fx.BadBlocksSet(1, {1500, 300});
        ASSERT_EQ(fx.Scan(), 0);
        EXPECT_EQ(x->m_pFX41BBMgr->m_bad_blk_cnt[1], 1u);
        EXPECT_EQ(x->m_pFX41BBMgr->m_bad_blk_list[1][0].dwBlock, 500u);
        EXPECT_EQ(x->m_pQMP21BBMgr->m_bad_blk_list[1][0].dwBlock, 300u);
        EXPECT_EQ(x->m_bad_blk_cnt[1], 2u);
        // The partition area through the v2.1 scheme, block 1000 too with an offset.
        EXPECT_EQ(fx.Physical(0, 5 + c.offsetBlocks), 5u);
        EXPECT_EQ(fx.Physical(1, 300 + c.offsetBlocks), 301u);
        if (c.offsetBlocks == 1) {
            EXPECT_EQ(fx.Physical(0, 1000), 999u);
        }
        EXPECT_EQ(fx.Physical(0, c.firstFx), 1000u);
        EXPECT_EQ(fx.Physical(0, c.firstFx + 10), 1010u);
        // Physical 1500 is FlashFX block 500: replaced from its reserved area.
        const uint32_t repl = x->m_pFX41BBMgr->m_bad_blk_list[1][0].dwReplacement;
        EXPECT_GE(repl, 1048u - 24u);
        EXPECT_EQ(fx.Physical(1, c.firstFx + 500), repl + 1000);
        // The block-map blocks.
        uint32_t inner[4];
        x->m_pFX41BBMgr->BlockNumTranslate(1024, inner);
        EXPECT_EQ(fx.Physical(0, 2024), inner[0] + 1000);
        EXPECT_EQ(fx.Physical(0, 2025), inner[0] + 1001);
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
    EXPECT_EQ(x->m_pFX41BBMgr->NumBlocksProgGet(), 147u);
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
