// What the GBBM schemes leave on a device, from the layout's rules alone:
// the special blocks and replacements of one socket, the page-control and
// block-map pages as the target reads them, and their assembly into pages of
// 2048 main bytes from 512-byte sectors and 16-byte spare chunks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "sim/Platform.h"
#include "sim/runner/JobRun.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"
#include "alg/include/ResultCodes.h"

namespace gbbm_e2e {

// The areas of the GBBM2 jobs: the UBA from block 1960, the unlocked area
// from 1980, the RBA of blocks 2000-2047. L = 40 image blocks are placed;
// the image also holds the pages under the special blocks' pages.
constexpr uint32_t kUba = 1960;
constexpr uint32_t kUnlocked = 1980;
constexpr uint32_t kRbaStart = 2000;
constexpr uint32_t kRbaSize = 48;
constexpr uint32_t kL = sj::kDevBlocks - kUba - kRbaSize;
constexpr uint32_t kImageBlocks = kL + 3;

// Bad blocks per socket (1..4): among the locked and unlocked data, on the
// first RBA block, on the last block, inside both replacement ranges, below
// the UBA; socket 2 has none.
inline const std::array<std::vector<uint32_t>, 4> kBad = {{
    {1965, 2000},
    {},
    {1990, 2003, 2047},
    {1000, 1961, 1970, 2046},
}};

inline void AreaSettingsSet(sim::SimHost& h) {
    h.SettingSet("Unlocked area: Start block", kUnlocked);
    h.SettingSet("RBA area: Start block", kRbaStart);
    h.SettingSet("RBA area: Number of blocks", kRbaSize);
    h.SettingSet("UBA area: Start block", kUba);
    h.SettingSet("OS: Start block", 0);
    h.SettingSet("OS: Number of blocks", 0);
}

// Each socket's bad blocks marked, the scheme and image started, then
// power-up, erase and program.
inline ::testing::AssertionResult Programmed(sj::RigJob& job, uint32_t id,
                                             const std::vector<uint8_t>& img,
                                             const std::array<std::vector<uint32_t>, 4>& bad,
                                             const std::map<uint32_t, uint8_t>& mark) {
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : bad[s - 1]) job.MarksSet(s, b, mark);
    job.Start(id, img);
    if (!job.PowerUp()) return ::testing::AssertionFailure() << "power-up: " << job.LastError();
    if (job.Erase() != 0) return ::testing::AssertionFailure() << "erase: " << job.LastError();
    if (job.Program() != 0) return ::testing::AssertionFailure() << "program: " << job.LastError();
    return ::testing::AssertionSuccess();
}

// An RBA of 8 blocks (three page-control blocks and five replacements) and
// six bad blocks on one socket: the framework's limit fails that socket
// alone at power-up and the others are programmed and verified. Answers
// the image, whose block k lies on device block kUba + k of a socket
// without bad blocks there.
inline std::vector<uint8_t> ExpectRbaOverflowFailsAlone(sj::RigJob& job, uint32_t id, int socket,
                                                        const std::vector<uint32_t>& bad,
                                                        const std::map<uint32_t, uint8_t>& mark) {
    job.Host().SettingSet("RBA area: Start block", 2040);
    job.Host().SettingSet("RBA area: Number of blocks", 8);
    std::array<std::vector<uint32_t>, 4> perSocket;
    perSocket[size_t(socket - 1)] = bad;
    const std::vector<uint8_t> img = sj::PatternImage(2048 - kUba - 8 + 3, id, {0, 1});
    EXPECT_TRUE(Programmed(job, id, img, perSocket, mark));
    EXPECT_EQ(job.Verify(), 0) << job.LastError();
    alone::ExpectFailedAlone(
        job, socket, "To many bad blocks on Skt" + std::to_string(socket) + ", need:7 blocks");
    EXPECT_EQ(job.Device(socket).Stats().programs, 0u);
    return img;
}

// A job on this system's device that Initialize refuses with error 553 and
// the message: nothing programmed or erased, no host memory kept.
inline void ExpectRefusedAtInitialize(const sim::runner::Job& job, const std::string& message) {
    sim::runner::JobRun run(job);
    const sim::runner::JobResult& r = run.Run();
    EXPECT_EQ(r.ExitStatus(), 2);
    const sim::runner::OpResult* init = r.Op("Initialize");
    ASSERT_NE(init, nullptr);
    ASSERT_TRUE(init->raised);
    EXPECT_EQ(init->error.code, host_error::kSetting);
    EXPECT_EQ(init->error.message, message);
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(run.Device(s).Stats().programs, 0u) << s;
        EXPECT_EQ(run.Device(s).Stats().erases, 0u) << s;
    }
    EXPECT_EQ(run.Plat().Host().FlagsUpdateCount(), 0u);
    EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
}

struct Layout {
    uint32_t upcb1 = 0, upcb2 = 0, lpcb = 0;
    std::map<uint32_t, uint32_t> repl;  // bad block -> replacement
};

// The special blocks and replacements from the rules: the LPCB is the
// highest good block and the locked area's bad blocks take the good blocks
// below it, downwards; UPCB #1 and #2 are the first good blocks from the RBA
// start and the unlocked area's bad blocks take the good blocks above them.
inline Layout LayoutOf(const std::vector<uint32_t>& bad, uint32_t unlocked, uint32_t rbaStart) {
    auto isBad = [&](uint32_t b) { return sj::IsBad(bad, b); };
    Layout l;
    uint32_t down = sj::kDevBlocks - 1;
    while (isBad(down)) --down;
    l.lpcb = down--;
    uint32_t up = rbaStart;
    while (isBad(up)) ++up;
    l.upcb1 = up++;
    while (isBad(up)) ++up;
    l.upcb2 = up++;
    std::vector<uint32_t> sorted = bad;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t b : sorted) {
        if (b < unlocked) {
            while (isBad(down)) --down;
            l.repl[b] = down--;
        } else if (b < rbaStart) {
            while (isBad(up)) ++up;
            l.repl[b] = up++;
        } else {
            l.repl[b] = b;
        }
    }
    return l;
}

inline uint32_t PhysicalOf(const Layout& l, uint32_t uba, uint32_t logical) {
    const uint32_t p = uba + logical;
    auto it = l.repl.find(p);
    return it == l.repl.end() ? p : it->second;
}

inline void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

inline void Swap16(sj::Page& p) {
    for (size_t i = 0; i + 1 < p.size(); i += 2) std::swap(p[i], p[i + 1]);
}

// One page-control or map page as the target reads it (before the
// assembly): the main area's record or map, spare bytes 0-7 of a large page.
inline sj::Page ControlPage(const char* sig, uint32_t block) {
    sj::Page p(sj::kPageBytes, 0xFF);
    std::memcpy(p.data(), sig, 8);
    PutLE16(&p[8], 1);
    PutLE16(&p[10], block);
    std::fill(p.begin() + 12, p.begin() + 20, 0x00);
    const uint8_t spare[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(&p[sj::kMainBytes], spare, 8);
    return p;
}
inline sj::Page MapPage(const Layout& l, uint32_t first, uint32_t end, uint32_t rbaStart) {
    sj::Page p(sj::kPageBytes, 0xFF);
    const uint8_t head[4] = {0xFE, 0xFC, 0x01, 0x00};
    std::memcpy(p.data(), head, 4);
    uint32_t at = 4;
    for (const auto& [b, r] : l.repl) {
        if (b < first || b >= end) continue;
        PutLE16(&p[at], b);
        PutLE16(&p[at + 2], r - rbaStart);
        at += 4;
    }
    const uint8_t spare[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF};
    std::memcpy(&p[sj::kMainBytes], spare, 8);
    return p;
}

// Page 0 or 1 of a special block on the device: sectors 0 and 1 the first
// 512 bytes of the page, chunks 0 and 1 its first 16 spare bytes; a map page
// repeats its header in sectors 2 and 3 and its chunk in chunks 2 and 3; a
// control page takes those from `image` (or leaves them erased).
inline sj::Page Assembled(const sj::Page& pcb, bool map, const uint8_t* image) {
    sj::Page p(sj::kPageBytes, 0xFF);
    for (int i = 0; i < 2; ++i) {
        std::copy(pcb.begin(), pcb.begin() + 512, p.begin() + 512 * i);
        std::copy(pcb.begin() + 2048, pcb.begin() + 2064, p.begin() + 2048 + 16 * i);
    }
    if (map) {
        for (int i = 2; i < 4; ++i) {
            std::copy(pcb.begin(), pcb.begin() + 4, p.begin() + 512 * i);
            std::copy(pcb.begin() + 2048, pcb.begin() + 2064, p.begin() + 2048 + 16 * i);
        }
    } else if (image != nullptr) {
        std::copy(image + 1024, image + 2048, p.begin() + 1024);
        std::copy(image + 2048 + 32, image + 2048 + 64, p.begin() + 2048 + 32);
    }
    return p;
}

}  // namespace gbbm_e2e
