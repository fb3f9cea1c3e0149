// The registrations of the skip variants: id, display name, source file, and
// the class each builds (seen by its destructor's debug lines).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

TEST(SkipVariantRegistrations, IdNameFileAndClass) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* file;
        const char* dtorLines;  // from the scheme's own line to the base's
    } cases[] = {
        {23, "Thales Navigation Skip", "BBMgr_Thales_Nav_Skip",
         "BBMgr_Thales_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
        {150, "Magellan Navigation large blocks", "BBMgr_Magellan_Nav_Skip",
         "BBMgr_Magellan_Nav_Skip: dtor\nBadBlockMgr: dtor\n"},
        {209, "Block 0 Only", "BBMgr_Block0Only",
         "BBMgr_Block0OnlyType: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {273, "None_IgnoreBB", "BBMgr_None_IgnoreBB", "BBMgr_None: dtor\nBadBlockMgr: dtor\n"},
        {98, "Skip Bad Blocks for MLC", "BBMgr_Skip_MLC", "BBMgr_Skip_MLC: dtor\nBadBlockMgr: dtor\n"},
        {138, "Skip bad blocks MLC2", "BBMgr_Skip_MLC2", "BBMgr_Skip_MLC2: dtor\nBadBlockMgr: dtor\n"},
        {139, "Skip bad blocks MLC3", "BBMgr_Skip_MLC3", "BBMgr_Skip_MLC3: dtor\nBadBlockMgr: dtor\n"},
        {176, "Skip bad blocks MLC4", "BBMgr_Skip_MLC4", "BBMgr_Skip_MLC4: dtor\nBadBlockMgr: dtor\n"},
        {186, "Skip bad blocks MLC5", "BBMgr_Skip_MLC5", "BBMgr_Skip_MLC5: dtor\nBadBlockMgr: dtor\n"},
        {107, "Skip Bad Blocks within PrivateArea", "BBMgr_Skip_PrivateArea",
         "BBMgr_Skip_PRA: dtor\nBadBlockMgr: dtor\n"},
        {60, "Skip with Specail Bad Block Mark", "BBMgr_Skip_BBMark",
         "BBMgr_Skip_BBMark: dtor\nBadBlockMgr: dtor\n"},
        {94, "Skip with Required Good Blocks", "BBMgr_Skip_RGB",
         "BBMgr_Skip_RGB: dtor\nBadBlockMgr: dtor\n"},
        {88, "Skip_Inventec", "BBMgr_Skip_Inventec", "BBMgr_Skip_Inventec: dtor\nBadBlockMgr: dtor\n"},
        {341, "Skip End Free Pages", "BBMgr_Skip_EndFreePages",
         "BBMgr_SkipEndFreePages: dtor\nBBMgr_Skip: dtor\nBadBlockMgr: dtor\n"},
        {140, "BBM_ReadBack", "BBMgr_ReadBack", "BBMgr_ReadBack: dtor\nBadBlockMgr: dtor\n"},
    };
    for (const Case& c : cases) {
        BadBlockMgr::BBQueryFn query = nullptr;
        ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(c.id), &query)) << c.id;
        const char* name = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(query, &name));
        EXPECT_STREQ(name, c.name);
        void* file = nullptr;
        ASSERT_TRUE(query(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
        EXPECT_STREQ(static_cast<const char*>(file), c.file);

        SchemeFixture fx;
        fx.geometry.img_blocks = 16;
        fx.Set("Blocks of Private Area", 8);
        fx.Set("Bad Block Marker Offset", 10);
        fx.Set("Required good block area: Start block", 1);
        fx.Set("Required good block area: Number of blocks", 1);
        fx.Construct(c.id);
        EXPECT_TRUE(fx.EventLogHas(std::string("Bad blocking scheme = ") + c.name)) << c.id;
        EXPECT_EQ(fx.Scheme()->GetBadBlockMarkOffset(), 0u) << c.id;
        fx.Scan();
        fx.Release();
        EXPECT_NE(fx.DebugOutput().find(c.dtorLines), std::string::npos) << c.id;
        EXPECT_EQ(fx.Host().MemBlocksInUse(), 0u) << c.id;
    }
}
