// The registrations of the record, zoned, ECC-named and storage-layer skip
// schemes: each id builds its own class under its own display name.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "bbm/schemes/skip/BBMgr_Skip.h"
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"
#include "bbm/BBSchemeRegistry.h"
#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

TEST(SkipVariantRegistrations, EachIdBuildsItsClass) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
        std::function<bool(BadBlockMgr*)> is;
        bool is_skip;
    };
    const Case cases[] = {
        {84, "Skip with DPS", "BBMgr_Skip_DPS",
         [](BadBlockMgr* p) { return dynamic_cast<BBMgr_Skip_DPS*>(p) != nullptr; }, false},
        {21, "1000 Logical Block Skip", "BBMgr_1000_Logical_Block_Skip",
         [](BadBlockMgr* p) { return dynamic_cast<BBMgr_1000_Logical_Block_Skip*>(p) != nullptr; },
         false},
        {54, "1000 Logical Block Skip 2.0", "BBMgr_1000_Logical_Block_Skip_2",
         [](BadBlockMgr* p) { return dynamic_cast<BBMgr_2_1000_LogBlock_Skip*>(p) != nullptr; },
         false},
        {192, "Skip With Monahans ECC", "BBMgr_Skip_Monahans_ECC",
         [](BadBlockMgr* p) { return dynamic_cast<BBMgr_Skip_Monahans_ECC*>(p) != nullptr; },
         false},
        {242, "Skip With ReedSolomonECC", "BBMgr_Skip_With_ReedSolomonECC",
         [](BadBlockMgr* p) { return dynamic_cast<BBMgr_Skip_With_ReedSolomonECC*>(p) != nullptr; },
         true},
        {254, "Skip with Check image ECC", "BBMgr_Skip_with_Check_image_ECC",
         [](BadBlockMgr* p) {
             return dynamic_cast<BBMgr_Skip_with_Check_image_ECC*>(p) != nullptr;
         },
         true},
        {228, "SKIP OMAP4FX7500", "BBMgr_SKIP_OMAP4FX7500",
         [](BadBlockMgr* p) { return dynamic_cast<BBMgr_SKIP_OMAP4FX7500*>(p) != nullptr; }, true},
        {310, "Skip with Segger StorageLayer", "BBMgr_Segger_StorageLayer",
         [](BadBlockMgr* p) { return dynamic_cast<BBMgr_Segger_StorageLayer*>(p) != nullptr; },
         true},
        {317, "Skip with Segger Emfile", "BBMgr_Ship_With_Segger_Emfile",
         [](BadBlockMgr* p) { return dynamic_cast<BBMgr_Ship_With_Segger_Emfile*>(p) != nullptr; },
         true},
    };
    for (const auto& c : cases) {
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

        SchemeFixture fx;
        fx.geometry.img_blocks = 8;
        fx.geometry.pages_per_blk = 2;
        BadBlockMgr* scheme = fx.Construct(c.id);
        EXPECT_TRUE(c.is(scheme));
        EXPECT_EQ(dynamic_cast<BBMgr_Skip*>(scheme) != nullptr, c.is_skip);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + c.name));
        EXPECT_EQ(fx.MarkOffset(), 0u);
    }
}
