// The registry as the whole system fills it: every registration answers,
// no id is registered twice, and the listing starts with the two plain
// schemes.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "bbm/BBSchemeRegistry.h"

TEST(RegistryContents, EveryRegistrationAnswersWithItsOwnId) {
    const BBSchemeTable& t = BBSchemeTableGet();
    ASSERT_GE(t.iNumBBQEntries, 2);
    ASSERT_LE(t.iNumBBQEntries, BB_MAX_SCHEMES);
    std::map<uint32_t, std::string> byId;
    for (int i = 0; i < t.iNumBBQEntries; ++i) {
        BadBlockMgr::BBQueryFn q = t.BBQ_Ptrs[i];
        ASSERT_NE(q, nullptr) << "entry " << i;
        uint32_t id = 0;
        const char* name = nullptr;
        void* file = nullptr;
        void* ctor = nullptr;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetID(q, &id)) << "entry " << i;
        ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(q, &name)) << "entry " << i;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_FILE_NAME, &file)) << name;
        ASSERT_TRUE(q(BadBlockMgr::BB_QUERY_CONSTRUCT, &ctor)) << name;
        EXPECT_NE(file, nullptr) << name;
        EXPECT_NE(ctor, nullptr) << name;
        // Texts that carry the display name are built for names this long.
        EXPECT_LE(std::string(name).size(), 77u) << name;
        // Every scheme of the system has an id from 0 to 359.
        EXPECT_LE(id, 359u) << name;
        const auto seen = byId.find(id);
        EXPECT_TRUE(seen == byId.end())
            << "id " << id << " registered by \"" << (seen != byId.end() ? seen->second : "")
            << "\" and \"" << name << "\"";
        byId[id] = name;
    }
    uint32_t id0 = 99, id1 = 99;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetID(t.BBQ_Ptrs[0], &id0));
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetID(t.BBQ_Ptrs[1], &id1));
    EXPECT_EQ(id0, 0u);
    EXPECT_EQ(id1, 1u);
}
