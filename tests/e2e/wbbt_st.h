// What the end-to-end tests of the MTD-style ST and HCC table schemes share:
// the table pages worked out from the layout's rules (ST header, bitmap,
// the BCH-18 page code through the codec library's reference encoder), the
// job settings, and a first job whose devices later jobs start from.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/wbbt_sg.h"

namespace ste2e {

using sgref::Page;
constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kPB = sj::kPageBytes;
constexpr uint32_t kLastPage = sj::kPagesPerBlock - 1;

// The ST header page before protection: signature, 01 00 00 00, eight 0x10,
// four 0x20, the tool name, zero up to byte 83, 0xFF after.
inline Page HeaderPage(bool main, const char* tools) {
    Page p(kPB, 0xFF);
    std::memset(p.data(), 0, 84);
    const char* sig = main ? "Bbt0" : "1tbB";
    std::memcpy(p.data(), sig, 4);
    p[4] = 1;
    std::memset(&p[8], 0x10, 8);
    std::memset(&p[16], 0x20, 4);
    std::memcpy(&p[20], tools, 22);
    return p;
}

// The partition settings of `count` partitions, the Attribute included.
inline void PartitionsSet(sim::runner::Job& job, uint32_t count,
                          const std::vector<e2e::Partition>& parts) {
    e2e::PartitionSettingsSet(job, "QMP", 1, count, parts);
    for (uint32_t j = 1; j <= count; ++j)
        job.Set("QMP Partition " + std::to_string(j) + " Attribute", 0);
}

// A whole-device image with patterns in blocks 0 .. dataBlocks - 1 and in
// the last eight blocks (the host's request must reach the table blocks).
inline std::vector<uint8_t> ImageOf(uint32_t dataBlocks, uint32_t seed) {
    std::set<uint32_t> blocks;
    for (uint32_t b = 0; b < dataBlocks; ++b) blocks.insert(b);
    for (uint32_t b = kDev - 8; b < kDev; ++b) blocks.insert(b);
    return sge2e::Image(blocks, seed);
}

// A job of scheme `id` on fresh devices (the factory marks at spare byte
// markAt are scanned): `count` partitions, the image, every operation.
inline sim::runner::Job TableJob(
    uint32_t id, uint32_t count, const std::vector<e2e::Partition>& parts,
    const std::vector<uint8_t>& img,
    const std::array<std::vector<uint32_t>, sim::runner::kSockets>& bad, uint32_t markAt) {
    sim::runner::Job job;
    job.Set("Bad block handling type", id);
    PartitionsSet(job, count, parts);
    job.Set("bad block detection", 2);
    job.image = img;
    for (int s = 1; s <= sim::runner::kSockets; ++s)
        for (uint32_t b : bad[size_t(s - 1)]) job.MarkBad(s, b, markAt);
    job.ops = {sim::runner::OpKind::Erase, sim::runner::OpKind::Program,
               sim::runner::OpKind::Verify, sim::runner::OpKind::Read};
    return job;
}

// The first job of a test program, run once: later jobs start from the
// devices it left.
inline sim::runner::JobRun& FirstRun(sim::runner::Job (*make)()) {
    static sim::runner::JobRun* run = [make] {
        auto* r = new sim::runner::JobRun(make());
        r->Run();
        return r;
    }();
    return *run;
}

// A block of the image.
inline std::vector<uint8_t> ImageBlock(const std::vector<uint8_t>& img, uint32_t b) {
    return std::vector<uint8_t>(img.begin() + size_t(b) * sj::kBlockBytes,
                                img.begin() + size_t(b + 1) * sj::kBlockBytes);
}

inline void PagePut(std::vector<uint8_t>& block, uint32_t page, const Page& p) {
    std::memcpy(&block[size_t(page) * kPB], p.data(), kPB);
}

// The sockets that pass.
inline std::set<int> Passed(const sim::runner::JobResult& r) {
    std::set<int> out;
    for (int s = 1; s <= sim::runner::kSockets; ++s)
        if (r.SocketPassed(s)) out.insert(s);
    return out;
}

// Clears the factory marks a job put at spare byte `at` of block b's pages
// 0, 1 and 63 on the device a later job starts from.
inline void MarksClear(sim::runner::DeviceStart& d, uint32_t b, uint32_t at) {
    for (uint32_t p : {0u, 1u, kLastPage})
        d.bytes[size_t(b - d.firstBlock) * sj::kBlockBytes + p * kPB + sj::kMainBytes + at] = 0xFF;
}

// A job on the devices `first` left: the marks of the (socket, block) pairs
// cleared there, a table required ("bad block detection" 1), erase, program
// and verify.
inline sim::runner::Job ReadBackJob(sim::runner::JobRun& first, sim::runner::Job job,
                                    const std::vector<std::pair<int, uint32_t>>& marksCleared,
                                    uint32_t markAt) {
    job.factoryMarks = {};
    job.devices = first.DevicesLeft();
    for (auto [s, b] : marksCleared) MarksClear(job.devices[size_t(s - 1)], b, markAt);
    job.Set("bad block detection", 1);
    job.ops = {sim::runner::OpKind::Erase, sim::runner::OpKind::Program,
               sim::runner::OpKind::Verify};
    return job;
}

// Every socket passed with the bad blocks of its list, its device as
// expected(list) says.
template <class Expected>
inline void ExpectEverySocket(sim::runner::JobRun& run,
                              const std::array<std::vector<uint32_t>, sim::runner::kSockets>& bad,
                              Expected expected) {
    const sim::runner::JobResult& r = run.Result();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << e2e::Describe(r);
    for (int s = 1; s <= sim::runner::kSockets; ++s) {
        EXPECT_EQ(r.sockets[size_t(s - 1)].detectedBad, bad[size_t(s - 1)]) << "socket " << s;
        sge2e::ExpectDevice(run, s, expected(bad[size_t(s - 1)]), run.Image());
    }
}

}  // namespace ste2e
