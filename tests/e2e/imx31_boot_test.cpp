// "Skip_MX31" (134) on the simulated devices: the image's first blocks
// skip each socket's bad blocks from block 0, the image's four top blocks
// land on the socket's four highest good blocks with the boot block in
// pages 0-7 patched for that socket (entries naming its physical blocks,
// the reserve's start and its bad-block count in the header, fresh NFC
// Hamming codes in the first twelve sectors); verify and read pass, a
// changed boot-block byte fails verify on its socket alone, a socket with
// more bad blocks than the device may have fails alone, and an image
// without the boot-block signature is refused before anything is written.
//
// The boot block lies at the start of the image's block 2044, so the host
// holds a whole-device image; the job programs two windows of it (its first
// blocks and its top four).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bbm/ecc/Hamming.h"
#include "sim/host/SimHost.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kId = 134;
constexpr uint32_t kDev = sj::kDevBlocks;
constexpr uint32_t kHead = 10;  // image blocks programmed from block 0
constexpr uint32_t kTop = kDev - 4;
constexpr uint32_t kBoot = 0x4200;

struct Entry {
    uint32_t kind, block;
};
const std::vector<Entry> kEntries = {{1, 0}, {2, 6}, {0xFF, 7}, {3, kDev - 2}};

// Bad blocks per socket: among the data; on the highest block (a boot
// block); none; a data block and a boot block.
const std::array<std::vector<uint32_t>, 4> kBad = {{{5}, {kDev - 1}, {}, {2, kDev - 3}}};

uint32_t At(uint32_t o) { return o <= 512 ? o : o + 16; }

// The head and top windows of the image; the boot block at the top's
// start.
struct Windows {
    std::vector<uint8_t> head = sj::PatternImage(kHead, 31);
    std::vector<uint8_t> top = sj::PatternImage(4, 32);
    explicit Windows(bool signature = true) {
        uint8_t* boot = top.data();
        if (signature) {
            const uint8_t sig[4] = {0xB1, 0xB1, 0x0D, 0x40};
            std::memcpy(boot, sig, 4);
        }
        for (size_t j = 0; j < 16; ++j) {
            const Entry e = j < kEntries.size() ? kEntries[j] : Entry{0xFF, 0};
            sj::PutLE32(boot + At(96 + 48 * uint32_t(j) + 4), e.kind);
            sj::PutLE32(boot + At(96 + 48 * uint32_t(j) + 8), e.block);
        }
    }
    std::vector<uint8_t> Image() const {
        std::vector<uint8_t> img(size_t(kDev) * sj::kBlockBytes, 0xFF);
        std::copy(head.begin(), head.end(), img.begin());
        std::copy(top.begin(), top.end(), img.begin() + size_t(kTop) * sj::kBlockBytes);
        return img;
    }
    int Program(sj::RigJob& job) {
        const int r = job.ProgramWindow(0, head);
        return r != 0 ? r : job.ProgramWindow(kTop, top);
    }
    int Verify(sj::RigJob& job) {
        const int r = job.VerifyWindow(0, head);
        return r != 0 ? r : job.VerifyWindow(kTop, top);
    }
};

// Logical top block l on the (kDev - 1 - l)-th highest good block.
uint32_t TopOf(const std::vector<uint32_t>& bad, uint32_t l) {
    return sj::NthGoodFromTop(bad, kDev - 1 - l);
}
uint32_t PhysOf(const std::vector<uint32_t>& bad, uint32_t l) {
    return l >= kTop ? TopOf(bad, l) : sj::NthGood(bad, l);
}

// The boot block a socket with these bad blocks gets.
std::vector<uint8_t> BootOf(const Windows& w, const std::vector<uint32_t>& bad) {
    std::vector<uint8_t> b(w.top.begin(), w.top.begin() + kBoot);
    sj::PutLE32(&b[52], sj::NthGood(bad, kDev - sj::kMaxBad - 4));
    sj::PutLE32(&b[68], uint32_t(bad.size()));
    for (size_t j = 0; j < kEntries.size(); ++j)
        if (kEntries[j].kind != 0xFF)
            sj::PutLE32(&b[At(96 + 48 * uint32_t(j) + 8)], PhysOf(bad, kEntries[j].block));
    for (uint32_t n = 0; n < 12; ++n) {
        uint8_t* s = &b[528 * n];
        const uint32_t e = ecc::make_ecc_512byte(s);
        s[518] = uint8_t(e), s[519] = uint8_t(e >> 8), s[520] = uint8_t(e >> 16);
        const uint32_t f = ecc::make_ecc_3byte(s + 512);
        s[521] = uint8_t(f), s[522] = uint8_t(f >> 8);
    }
    return b;
}

sj::DeviceExpect Expected(const Windows& w, const std::vector<uint32_t>& bad) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t l = 0; l < kHead; ++l) e.Block(sj::NthGood(bad, l), w.head, l);
    const std::vector<uint8_t> boot = BootOf(w, bad);
    for (uint32_t l = kTop; l < kDev; ++l) {
        const uint32_t phys = TopOf(bad, l);
        e.Block(phys, w.top, l - kTop);
        for (uint32_t p = 0; p < 8; ++p)
            e.PageIs(phys, p, sj::Page(&boot[p * sj::kPageBytes], &boot[(p + 1) * sj::kPageBytes]));
    }
    return e;
}

::testing::AssertionResult Programmed(sj::RigJob& job, Windows& w,
                                      const std::array<std::vector<uint32_t>, 4>& bad) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, {{0, 0x00}});
    job.Host().SettingSet("Bad block handling type", kId);
    job.Host().ImageSet(w.Image());
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (w.Program(job) != 0) return ::testing::AssertionFailure() << "program: " << job.LastError();
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Mx31BootJob, ImageSkippedFromBlockZeroAndEachSocketsBootBlockOnItsTopGoodBlocks) {
    for (const sj::PagePath& path : {sj::kPagePaths[0], sj::kPagePaths[1]}) {
        SCOPED_TRACE(path.name);
        sj::RigJob job(path);
        Windows w;
        ASSERT_TRUE(Programmed(job, w, kBad));
        EXPECT_TRUE(job.Host().EventLogContains("Bad blocking scheme = Skip_MX31"));
        EXPECT_EQ(w.Verify(job), 0) << job.LastError();
        EXPECT_TRUE(job.Host().FailReports().empty());
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, kBad[s - 1])));
        }
        // Read gives back the image's head from each socket's blocks.
        std::vector<uint8_t> got(w.head.size(), 0x00);
        EXPECT_EQ(job.ReadWindow(0, got), 0) << job.LastError();
        EXPECT_TRUE(sj::ReadIs(got, w.head));
    }
}

TEST(Mx31BootJob, AChangedBootBlockByteFailsVerifyOnThatSocketAlone) {
    sj::RigJob job;
    Windows w;
    ASSERT_TRUE(Programmed(job, w, kBad));
    // Socket 2's boot block: the entry of logical block 6 in its copy on
    // the highest good block.
    const uint32_t row = TopOf(kBad[1], kTop) * sj::kPagesPerBlock;
    alone::ExpectChangedByteFailsVerifyAlone(job, alone::FlipAtRow(2, row, At(96 + 48 + 8)), [&] {
        EXPECT_NE(w.Verify(job), -1) << job.LastError();
    });
}

TEST(Mx31BootJob, ASocketWithTooManyBadBlocksFailsAlone) {
    sj::RigJob job;
    Windows w;
    std::array<std::vector<uint32_t>, 4> bad = kBad;
    bad[2].clear();
    for (uint32_t b = 100; b < 100 + sj::kMaxBad + 1; ++b) bad[2].push_back(b);
    ASSERT_TRUE(Programmed(job, w, bad));
    EXPECT_EQ(w.Verify(job), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 3, "To many bad blocks on Skt3");
    for (int s : {1, 2, 4}) EXPECT_TRUE(sj::DeviceHolds(job.Device(s), Expected(w, kBad[s - 1])));
}

TEST(Mx31BootJob, AnImageWithoutTheBootSignatureIsRefusedBeforeAnythingIsWritten) {
    sj::RigJob job;
    Windows w(false);
    EXPECT_FALSE(Programmed(job, w, kBad));
    EXPECT_NE(job.LastError().find("error 40 (BBMgr_Skip_MX31)"), std::string::npos)
        << job.LastError();
    for (int s = 1; s <= 4; ++s) EXPECT_EQ(job.Device(s).Stats().programs, 0u) << "socket " << s;
}
