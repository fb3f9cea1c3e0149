// A check many scheme tests make: a registration's display name and source
// file name as the registry answers them for its id.
//
//   testsupport::ExpectRegistration(166, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS");
//
// Header only: the support library goes into every test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>

#include "bbm/BadBlockMgr.h"

namespace testsupport {

// The first registration of the id answers these names.
inline void ExpectRegistration(uint32_t id, const char* name, const char* fileName) {
    BadBlockMgr::BBQueryFn query = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(id), &query)) << "id " << id;
    const char* got = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(query, &got));
    EXPECT_STREQ(got, name);
    void* file = nullptr;
    ASSERT_TRUE(query(BadBlockMgr::BB_QUERY_FILE_NAME, &file));
    EXPECT_STREQ(static_cast<const char*>(file), fileName);
}

}  // namespace testsupport
