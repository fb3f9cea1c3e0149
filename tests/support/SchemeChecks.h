// Checks many scheme tests make: a registration's display name and source
// file name as the registry answers them for its id, and a verify job on the
// devices an earlier job left with one byte of one socket's device changed,
// which must fail that socket alone.
//
//   testsupport::ExpectRegistration(166, "Skip HCC EFFS", "BBMgr_Skip_HCC_EFFS");
//   e2e::ExpectChangedByteFailsVerifyAlone(first, SameJob(), 3, 0, 100, 0x01);
//
// Header only: the support library goes into every test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "bbm/BadBlockMgr.h"
#include "sim/runner/JobRun.h"
#include "tests/support/E2EPlacement.h"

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

namespace e2e {

// `again` run as a verify job on the devices `first` left (no factory marks
// of its own), the bits `flip` of byte `offset` of device block `block` of
// `socket` (1 to 4) changed: that socket alone fails.
inline void ExpectChangedByteFailsVerifyAlone(sim::runner::JobRun& first, sim::runner::Job again,
                                              int socket, uint32_t block, size_t offset,
                                              uint8_t flip) {
    again.factoryBad = {};
    again.factoryMarks = {};
    again.devices = first.DevicesLeft();
    sim::runner::DeviceStart& d = again.devices[size_t(socket - 1)];
    ASSERT_GE(block, d.firstBlock);
    const size_t at = size_t(block - d.firstBlock) * kBlockBytes + offset;
    ASSERT_LT(at, d.bytes.size());
    d.bytes[at] = uint8_t(d.bytes[at] ^ flip);
    again.ops = {sim::runner::OpKind::Verify};
    sim::runner::JobRun run(std::move(again));
    const sim::runner::JobResult& r = run.Run();
    for (int s = 1; s <= sim::runner::kSockets; ++s)
        EXPECT_EQ(r.SocketPassed(s), s != socket) << "socket " << s << "\n" << Describe(r);
}

}  // namespace e2e
