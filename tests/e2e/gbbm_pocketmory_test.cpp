// "Samsung PocketMory Filesystem" end to end on a device of 256 blocks of 128
// pages of 2048 + 64 bytes (the layout's status page is page 126): each
// socket's map (area 2 from a good block, area 3 packed in good pairs, the
// bad blocks of areas 4 and 7 replaced from area 6), its VFL context page
// and status page with their BCH parity, and the image's other pages; and
// on this system's 64-page device the scheme refuses the job before
// anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bbm/ecc/BchCodes.h"
#include "sim/runner/JobRun.h"
#include "tests/e2e/gbbm_layout.h"
#include "tests/support/SchemeJobCheck.h"
#include "tests/support/SocketAloneChecks.h"

namespace {

constexpr uint32_t kId = 111;
constexpr uint32_t kBlocks = 256;
constexpr uint32_t kPages = 128;
constexpr uint32_t kPageBytes = 2112;
constexpr size_t kBlockBytes = size_t(kPages) * kPageBytes;

struct Area {
    uint32_t start, end, length;
};
const Area kAreas[7] = {{2, 5, 2},   {6, 9, 2},   {10, 15, 4},  {16, 59, 40},
                        {60, 67, 8}, {68, 87, 0}, {88, 255, 30}};
uint32_t S(int i) { return kAreas[i - 1].start; }
uint32_t E(int i) { return kAreas[i - 1].end; }
uint32_t Len(int i) { return kAreas[i - 1].length; }

testsupport::StdNandRigConfig Device128() {
    testsupport::StdNandRigConfig cfg;
    cfg.nand.blocks = kBlocks;
    cfg.nand.pagesPerBlock = kPages;
    cfg.tables = [](DEVPARMS&, StdNandParamsPins& a) {
        a.blocks_per_device = kBlocks;
        a.image_blocks = kBlocks;
        a.pages_per_block = kPages;
    };
    return cfg;
}

// Blocks whose image pages 0, 1 and 127 carry data (the rest erased): block
// 0, the used blocks of areas 1, 3, 4 and 7, and only the first of area 2;
// areas 5 and 6 are left empty for the context and the replacements.
bool DataBlock(uint32_t b) {
    auto in = [&](int i) { return b >= S(i) && b < S(i) + Len(i); };
    return b == 0 || in(1) || b == S(2) || in(3) || in(4) || in(7);
}
bool DataPage(uint32_t p) { return p == 0 || p == 1 || p == kPages - 1; }

std::vector<uint8_t> Image() {
    std::vector<uint8_t> img(kBlocks * kBlockBytes, 0xFF);
    for (uint32_t b = 0; b < kBlocks; ++b) {
        if (!DataBlock(b)) continue;
        for (uint32_t p = 0; p < kPages; ++p) {
            if (!DataPage(p)) continue;
            uint8_t* d = img.data() + b * kBlockBytes + p * kPageBytes;
            for (uint32_t i = 0; i < kPageBytes; ++i)
                d[i] = uint8_t(b * 7 + p * 3 + i * 5 + (i >> 8));
            d[2048] = 0xFF;  // the mark position
        }
    }
    return img;
}

// The program flags the layout leaves: off for the blocks below area 1
// (block 0 excepted), after each area's used part up to the next area's
// start (area 6's own blocks excepted) and after area 7's.
bool Programmed(uint32_t b) {
    if (b == 0 || b == S(5)) return true;
    if (b < S(1)) return false;
    for (int i = 2; i <= 6; ++i)
        if (b >= S(i - 1) + Len(i - 1) && b < S(i)) return false;
    return !(b >= S(7) + Len(7) && b <= E(7));
}

const std::array<std::vector<uint32_t>, 4> kBad = {{
    {11, 20, 100},  // area 3, area 4, area 7
    {},
    {6, 150},      // the TOC's first block, a block past the data
    {30, 70, 90},  // area 4, an unused reserve block, area 7
}};

// One socket's context by the layout's rules (one bank, pair step 1).
std::vector<uint8_t> Context(const std::vector<uint32_t>& bad) {
    auto isBad = [&](uint32_t x) { return sj::IsBad(bad, x); };
    std::vector<uint8_t> c(2012, 0xFF);
    auto put16 = [&](size_t at, uint32_t v) { c[at] = uint8_t(v), c[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v), put16(at + 2, v >> 16); };
    put32(0, 0);
    for (uint32_t k = 0; k < 10; ++k) put16(4 + 2 * k, S(7) + k);
    put16(134, 0);
    put32(136, 0xFFFFFFFF);
    uint32_t count = 0, k = 0;
    for (uint32_t x = S(6); x < S(7); ++x) {
        put16(152 + 2 * (x - S(6)), isBad(x) ? 0xFFFF : 0);
        count += isBad(x);
    }
    auto reserve = [&](uint32_t x) {
        ++count;
        put16(152 + 2 * k++, x);
        c[1752 + x / 64] &= uint8_t(~(1u << (7 - (x / 8) % 8)));
    };
    for (uint32_t x = S(4); x < S(5); ++x)
        if (isBad(x)) reserve(x);
    for (uint32_t x = S(5); x < S(6); ++x) {
        c[2008 + (x - S(5)) / 2] = isBad(x) ? 1 : 0;
        count += isBad(x);
    }
    for (uint32_t x = S(7); x < kBlocks; ++x)
        if (isBad(x)) reserve(x);
    uint32_t j = 0;
    while (j < 4 && c[2008 + j] != 0) ++j;
    put32(140, (j + 3) % 4);
    put16(144, count);
    put16(146, 0);
    put16(148, 0);
    put16(150, count);
    return c;
}

// The spare bytes of a status (kind 0xFF) or context (kind 0x00) page.
void SpareSet(std::vector<uint8_t>& page, uint8_t kind) {
    std::vector<uint8_t> w(512, 0xFF);
    w[4] = kind;
    for (int i = 0; i < 4; ++i) {
        ::enc_reg(512, page.data() + 512 * i, w.data() + 12 + 8 * i);
        w[19 + 8 * i] = 0;
    }
    uint8_t* s = page.data() + 2048;
    s[0] = 0xFF, s[1] = 0x00, s[2] = 0xFF, s[3] = 0xFF;
    std::copy(w.begin(), w.begin() + 44, s + 4);
    ::enc_reg(512, w.data(), s + 48);
    s[55] = 0;
    std::copy(s + 48, s + 56, s + 56);
}

// The physical block of each logical block by the map's rules.
std::map<uint32_t, uint32_t> MapOf(const std::vector<uint32_t>& bad,
                                   const std::vector<uint8_t>& cxt) {
    auto good = [&](uint32_t x) { return !sj::IsBad(bad, x); };
    std::map<uint32_t, uint32_t> m;
    for (uint32_t b = 0; b < kBlocks; ++b) m[b] = b;
    uint32_t first = E(2);
    for (uint32_t x = S(2); x < E(2); ++x)
        if (good(x)) {
            first = x;
            break;
        }
    m[S(2)] = first;
    uint32_t l = S(3);
    for (uint32_t x = S(3); x <= S(3) + Len(3); x += 2)
        if (good(x) && good(x + 1)) m[l] = x, m[l + 1] = x + 1, l += 2;
    auto reserved = [&](int area) {
        for (uint32_t y = S(area); y <= S(area) + Len(area) + 1; ++y) {
            if (good(y)) continue;
            for (uint32_t k = 0; k < 800; ++k)
                if (uint32_t(cxt[152 + 2 * k] | cxt[153 + 2 * k] << 8) == y % (kBlocks / 2)) {
                    m[y] = S(6) + k;
                    break;
                }
        }
    };
    reserved(4);
    reserved(7);
    return m;
}

void AreasSet(sim::SimHost& h) {
    for (int i = 0; i < 7; ++i) {
        const std::string b = "PocketMory " + std::to_string(i + 1) + " ";
        h.SettingSet(b + "Start", kAreas[i].start);
        h.SettingSet(b + "End", kAreas[i].end);
        h.SettingSet(b + "Length", kAreas[i].length);
        h.SettingSet(b + "Option", 0);
    }
}

}  // namespace

TEST(PocketMoryJob, EachSocketsMapContextAndStatusPagesLandOnTheDevice) {
    sj::RigJob job(Device128());
    AreasSet(job.Host());
    for (int s = 1; s <= 4; ++s)
        for (uint32_t b : kBad[s - 1]) job.Device(s).FactoryBadSet(b);
    const std::vector<uint8_t> img = Image();
    job.Start(kId, img);
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    for (uint32_t b = 0; b < kBlocks; ++b)
        ASSERT_EQ(job.Host().FlagCommittedGet(1, b), Programmed(b) ? 1 : 0) << b;
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    EXPECT_EQ(job.Verify(), 0) << job.LastError();
    EXPECT_TRUE(job.Host().FailReports().empty());
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint8_t> cxt = Context(kBad[s - 1]);
        const std::map<uint32_t, uint32_t> m = MapOf(kBad[s - 1], cxt);
        sj::DeviceExpect e;
        for (uint32_t b : kBad[s - 1]) {
            for (uint32_t p : {0u, 1u, kPages - 1}) {
                sj::Page pg(kPageBytes, 0xFF);
                pg[2048] = 0x00;
                e.rows[b * kPages + p] = pg;
            }
        }
        for (uint32_t l = 0; l < kBlocks; ++l) {
            if (!Programmed(l) || !DataBlock(l)) continue;
            for (uint32_t p = 0; p < kPages; ++p) {
                if (!DataPage(p)) continue;
                const uint8_t* d = img.data() + l * kBlockBytes + p * kPageBytes;
                e.rows[m.at(l) * kPages + p] = sj::Page(d, d + kPageBytes);
            }
        }
        sj::Page status(kPageBytes, 0xFF);
        std::copy(cxt.begin() + 2008, cxt.end(), status.begin());
        SpareSet(status, 0xFF);
        e.rows[m.at(0) * kPages + 126] = status;
        sj::Page context(kPageBytes, 0xFF);
        std::fill(context.begin(), context.begin() + 2048, 0x00);
        std::copy(cxt.begin(), cxt.end(), context.begin());
        SpareSet(context, 0x00);
        e.rows[m.at(S(5)) * kPages] = context;
        EXPECT_TRUE(sj::DeviceHolds(job.Device(s), e));
    }
    // The changed count of socket 1's context fails verify there alone;
    // read then brings the image pages back from the other sockets.
    alone::ExpectChangedByteFailsVerifyAlone(
        job, alone::FlipAtRow(1, S(5) * kPages, 144, 0x02),
        [&] { EXPECT_EQ(job.Verify(), 0) << job.LastError(); }, 1);
    std::vector<uint8_t> back;
    ASSERT_EQ(job.Read(back), 0) << job.LastError();
    for (uint32_t b : {2u, 16u, 20u, 88u, 100u}) {
        for (uint32_t p : {0u, 127u}) {
            const size_t at = b * kBlockBytes + p * kPageBytes;
            EXPECT_TRUE(std::equal(img.begin() + long(at), img.begin() + long(at + kPageBytes),
                                   back.begin() + long(at)))
                << b << " " << p;
        }
    }
}

TEST(PocketMoryJob, ASocketWithoutRoomInTheTocFailsAloneWithTheSchemesText) {
    sj::RigJob job(Device128());
    AreasSet(job.Host());
    // Area 2 has two blocks to spare: three bad ones are one too many.
    for (uint32_t b : {6u, 7u, 8u}) job.Device(2).FactoryBadSet(b);
    job.Start(kId, Image());
    ASSERT_TRUE(job.PowerUp()) << job.LastError();
    ASSERT_EQ(job.Erase(), 0) << job.LastError();
    ASSERT_EQ(job.Program(), 0) << job.LastError();
    EXPECT_EQ(job.Verify(), 0) << job.LastError();
    alone::ExpectFailedAlone(job, 2, "Not enough blocks in TOC on DUT2 \n");
    EXPECT_EQ(job.Device(2).Stats().programs, 0u);
    EXPECT_NE(job.Device(1).Stats().programs, 0u);
}

TEST(PocketMoryJob, ThisSystemsDeviceIsRefusedBeforeAnythingIsWritten) {
    sim::runner::Job job;
    job.Set("Bad block handling type", kId);
    job.image = sj::PatternImage(4, kId);
    job.ops = {sim::runner::OpKind::Erase, sim::runner::OpKind::Program};
    gbbm_e2e::ExpectRefusedAtInitialize(
        job,
        "The PocketMory layout needs pages of at least 2012 main bytes and 127 pages a block, "
        "the device has 2048 and 64");
}
