// The registrations of the skip variants: each id is registered once, with
// its display name and source file, and builds its own class (seen by its
// type, or by its destructor's debug lines), which announces itself and
// keeps the default mark offset.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

template <class T>
std::function<bool(BadBlockMgr*)> Is() {
    return [](BadBlockMgr* p) { return dynamic_cast<T*>(p) != nullptr; };
}

}  // namespace

TEST(SkipVariantRegistrations, IdNameFileAndClass) {
    enum Base { kAnyBase, kSkipBase, kOtherBase };
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
        std::function<bool(BadBlockMgr*)> is;  // the class it builds (null: seen by dtorLines)
        Base base;                             // built on BBMgr_Skip or not
        const char* dtorLines;                 // from the scheme's own line to the base's
    };
    const Case cases[] = {
        {84, "Skip with DPS", "BBMgr_Skip_DPS", Is<BBMgr_Skip_DPS>(), kOtherBase, nullptr},
        {21, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip",
         Is<BBMgr_1000_Logical_Block_Skip>(), kOtherBase, nullptr},
        {54, "1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2",
         Is<BBMgr_2_1000_LogBlock_Skip>(), kOtherBase, nullptr},
        {192, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC", Is<BBMgr_Skip_Monahans_ECC>(),
         kOtherBase, nullptr},
        {242, "Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC",
         Is<BBMgr_Skip_With_ReedSolomonECC>(), kSkipBase, nullptr},
        {254, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC",
         Is<BBMgr_Skip_with_Check_image_ECC>(), kSkipBase, nullptr},
        {228, "SKIP OMAP4FX7500", "BBMgr_SKIP_OMAP4FX7500", Is<BBMgr_SKIP_OMAP4FX7500>(), kSkipBase,
         nullptr},
        {310, "Skip with Segger StorageLayer", "BBMgr_Segger_StorageLayer",
         Is<BBMgr_Segger_StorageLayer>(), kSkipBase, nullptr},
        {317, "Skip with Segger Emfile", "BBMgr_Ship_With_Segger_Emfile",
         Is<BBMgr_Ship_With_Segger_Emfile>(), kSkipBase, nullptr},
        {23, "Thales Navigation Skip", "BBMgr_Thales_Nav_Skip", nullptr, kAnyBase,
         "BBMgr_Thales_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
        {150, "Magellan Navigation large blocks", "BBMgr_Magellan_Nav_Skip", nullptr, kAnyBase,
         "BBMgr_Magellan_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
        {209, "Block 0 Only", "BBMgr_Block0Only", nullptr, kAnyBase,
         "BBMgr_Block0OnlyType: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {273, "None_IgnoreBB", "BBMgr_None_IgnoreBB", nullptr, kAnyBase,
         "BBMgr_None: dtor\nBadBlockMgr: dtor\n"},
        {98, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC", nullptr, kAnyBase,
         "BBMgr_Skip_MLC: dtor\nBadBlockMgr: dtor\n"},
        {138, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2", nullptr, kAnyBase,
         "BBMgr_Skip_MLC2: dtor\nBadBlockMgr: dtor\n"},
        {139, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3", nullptr, kAnyBase,
         "BBMgr_Skip_MLC3: dtor\nBadBlockMgr: dtor\n"},
        {176, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4", nullptr, kAnyBase,
         "BBMgr_Skip_MLC4: dtor\nBadBlockMgr: dtor\n"},
        {186, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5", nullptr, kAnyBase,
         "BBMgr_Skip_MLC5: dtor\nBadBlockMgr: dtor\n"},
        {107, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea", nullptr, kAnyBase,
         "BBMgr_Skip_PRA: dtor\nBadBlockMgr: dtor\n"},
        {60, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark", nullptr, kAnyBase,
         "BBMgr_Skip_BBMark: dtor\nBadBlockMgr: dtor\n"},
        {94, "Skip with Required Good Blocks", "BBMgr_Skip_RGB", nullptr, kAnyBase,
         "BBMgr_Skip_RGB: dtor\nBadBlockMgr: dtor\n"},
        {88, "Skip_Inventec", "BBMgr_Skip_Inventec", nullptr, kAnyBase,
         "BBMgr_Skip_Inventec: dtor\nBadBlockMgr: dtor\n"},
        {341, "Skip End Free Pages", "BBMgr_Skip_EndFreePages", nullptr, kAnyBase,
         "BBMgr_SkipEndFreePages: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {140, "BBM_ReadBack", "BBMgr_ReadBack", nullptr, kAnyBase,
         "BBMgr_ReadBack: dtor\nBadBlockMgr: dtor\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        // Exactly one registration of the id, with its names.
        int found = 0;
        const BBSchemeTable& table = BBSchemeTableGet();
        for (int i = 0; i < table.iNumBBQEntries; ++i) {
            uint32_t id = 0;
            if (!BadBlockMgr::BBSchemeGetID(table.BBQ_Ptrs[i], &id) || id != c.id) continue;
            ++found;
            void* name = nullptr;
            void* file = nullptr;
            ASSERT_TRUE(table.BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_NAME, &name));
            ASSERT_TRUE(table.BBQ_Ptrs[i](BadBlockMgr::BB_QUERY_FILE_NAME, &file));
            EXPECT_STREQ(static_cast<const char*>(name), c.name);
            EXPECT_STREQ(static_cast<const char*>(file), c.file);
        }
        EXPECT_EQ(found, 1);
        BadBlockMgr::BBQueryFn query = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(c.id), &query));
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(query, &name));
        EXPECT_STREQ(name, c.name);

        SchemeFixture fx;
        if (c.dtorLines) {
            // The settings the private-area, mark and required-good schemes need.
            fx.geometry.img_blocks = 16;
            fx.Set("Blocks of Private Area", 8);
            fx.Set("Bad Block Marker Offset", 10);
            fx.Set("Required good block area: Start block", 1);
            fx.Set("Required good block area: Number of blocks", 1);
        } else {
            fx.geometry.img_blocks = 8;
            fx.geometry.pages_per_blk = 2;
        }
        BadBlockMgr* scheme = fx.Construct(c.id);
        if (c.is) {
            EXPECT_TRUE(c.is(scheme));
        }
        if (c.base != kAnyBase) {
            EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(scheme) != nullptr, c.base == kSkipBase);
        }
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + c.name));
        EXPECT_EQ(fx.MarkOffset(), 0u);
        EXPECT_EQ(fx.Scheme()->GetBadBlockMarkOffset(), 0u);
        if (!c.dtorLines) continue;
        fx.Scan();
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(c.dtorLines), std::string::npos);
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u);
    }
}
