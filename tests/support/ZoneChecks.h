// Checks the partition-scheme tests of the zone and SMP families share: a
// registration's answers, a job refused at Initialize, and the SmartMedia
// code of 256 bytes worked out from its definition (independently of the
// codec library). A socket failed alone by its layout: SocketAloneChecks.h.
//
// Header only: the support library goes into every test.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bbm/BadBlockMgr.h"
#include "sim/Platform.h"
#include "sim/host/SimHost.h"
#include "sim/nand/NandDevice.h"
#include "sim/runner/JobRun.h"
#include "alg/include/ResultCodes.h"

namespace zonecheck {

// The registration of id answers this display name and source file.
inline void ExpectRegistration(uint32_t id, const char* name, const char* file) {
    BadBlockMgr::BBQueryFn query = nullptr;
    ASSERT_TRUE(BadBlockMgr::GetBBSchemeCallBack(int(id), &query)) << id;
    const char* got = nullptr;
    ASSERT_TRUE(BadBlockMgr::BBSchemeGetName(query, &got)) << id;
    EXPECT_STREQ(got, name) << id;
    void* gotFile = nullptr;
    ASSERT_TRUE(query(BadBlockMgr::BB_QUERY_FILE_NAME, &gotFile)) << id;
    EXPECT_STREQ(static_cast<const char*>(gotFile), file) << id;
}

// Initialize raised error 553 whose message begins with `message`, and the
// job left everything as it found it: no device programmed or erased, every
// program flag as the host set it (1 for the image's blocks), no host memory.
inline void ExpectRefusedAtInitialize(sim::runner::JobRun& run, const std::string& message,
                                      uint32_t imageBlocks) {
    const sim::runner::JobResult& r = run.Result();
    const sim::runner::OpResult* init = r.Op("Initialize");
    ASSERT_NE(init, nullptr) << r.failure;
    ASSERT_TRUE(init->raised);
    EXPECT_EQ(init->error.code, host_error::kSetting);
    EXPECT_EQ(init->error.message.rfind(message, 0), 0u) << init->error.message;
    EXPECT_EQ(r.Op("program"), nullptr);
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        EXPECT_EQ(run.Device(s).Stats().programs, 0u) << "socket " << s;
        EXPECT_EQ(run.Device(s).Stats().erases, 0u) << "socket " << s;
    }
    sim::SimHost& host = run.Plat().Host();
    for (uint32_t b = 0; b < run.DeviceBlocks(); ++b) {
        const int want = b < imageBlocks ? 1 : 0;
        ASSERT_EQ(host.FlagGet(1, b), want) << "program flag of block " << b;
        ASSERT_EQ(host.FlagCommittedGet(1, b), want) << "program flag of block " << b;
    }
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
}

// PowerUp raised error 552 whose message begins with `message` (a layout the
// streaming controller cannot take), before any device was erased or
// programmed.
inline void ExpectRefusedAtPowerUp(sim::runner::JobRun& run, const std::string& message) {
    const sim::runner::JobResult& r = run.Result();
    EXPECT_EQ(r.ExitStatus(), 2);
    const sim::runner::OpResult* up = r.Op("PowerUp");
    ASSERT_NE(up, nullptr) << r.failure;
    ASSERT_TRUE(up->raised) << r.failure;
    EXPECT_EQ(up->error.code, host_error::kAlgInternal);
    EXPECT_EQ(up->error.message.rfind(message, 0), 0u) << up->error.message;
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        EXPECT_EQ(run.Device(s).Stats().erases, 0u) << "socket " << s;
        EXPECT_EQ(run.Device(s).Stats().programs, 0u) << "socket " << s;
    }
}

// The SmartMedia code of 256 bytes by its definition: the column bits of
// every byte XORed (R1), and the index (R3) and its complement (R2) of every
// byte of odd parity XORed; code[0] holds the bit pairs of index bits 7..4,
// code[1] those of bits 3..0, both inverted; code[2] = ~R1 << 2 | 3.
inline void SmartMediaRef(const uint8_t* d, uint8_t code[3]) {
    uint32_t r1 = 0, r2 = 0, r3 = 0;
    for (uint32_t i = 0; i < 256; ++i) {
        const uint32_t x = d[i];
        auto b = [&](int k) { return (x >> k) & 1u; };
        r1 ^= (b(0) ^ b(2) ^ b(4) ^ b(6)) | (b(1) ^ b(3) ^ b(5) ^ b(7)) << 1 |
              (b(0) ^ b(1) ^ b(4) ^ b(5)) << 2 | (b(2) ^ b(3) ^ b(6) ^ b(7)) << 3 |
              (b(0) ^ b(1) ^ b(2) ^ b(3)) << 4 | (b(4) ^ b(5) ^ b(6) ^ b(7)) << 5;
        if (__builtin_parity(x)) {
            r3 ^= i;
            r2 ^= ~i & 0xFFu;
        }
    }
    uint32_t hi = 0, lo = 0;
    for (int k = 7; k >= 4; --k) hi = hi << 2 | ((r3 >> k) & 1u) << 1 | ((r2 >> k) & 1u);
    for (int k = 3; k >= 0; --k) lo = lo << 2 | ((r3 >> k) & 1u) << 1 | ((r2 >> k) & 1u);
    code[0] = uint8_t(~hi);
    code[1] = uint8_t(~lo);
    code[2] = uint8_t((~r1 << 2) | 0x03);
}

}  // namespace zonecheck
