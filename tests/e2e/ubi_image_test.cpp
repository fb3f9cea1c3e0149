// The UBI image-header layouts in whole jobs: the image's header block lists
// a UBI partition, a plain one and another UBI one; each socket's device
// holds the data of every partition past its own bad blocks, the blank
// blocks of the UBI partitions with the erase-counter header on page 0
// alone (an erased UBI image block too), and, for the boot-header layout,
// each socket's boot page in block 0. Every composed byte is worked out here
// from the layout's rules (codes through the codec library's reference
// encoder). Verify and read pass; one changed header byte fails verify on
// its socket alone; a socket without room in a partition fails alone; a
// header that the device cannot hold is refused before anything is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "bbm/ecc/Bch.h"
#include "sim/runner/JobRun.h"
#include "tests/bbm/schemes/ftl/UbiRef.h"
#include "tests/support/E2EPlacement.h"
#include "tests/support/SchemeJobCheck.h"
#include "alg/include/ResultCodes.h"
#include "tests/support/SocketAloneChecks.h"

using namespace sim::runner;
using ubiref::Bytes;
using ubiref::Entry;

namespace {

constexpr uint32_t kBlocks = 26;
// Data 1..6 (plain), 7..10 (UBI), 11..13 (UBI); blank blocks 14..15 and
// 16..20; blocks 21..25 after them.
const std::vector<Entry> kEntries = {
    {0, 6, 0, 12, false}, {6, 4, 12, 6, true}, {10, 3, 20, 8, true}};
constexpr uint32_t kBlanksFrom = 14;
constexpr uint32_t kErasedBlock = 8;  // page 0 erased in the image

// Per socket: among the data; in a partition's spare blocks and in the
// last partition's data; none; a UBI partition's first block and the last
// block of another.
const std::array<std::vector<uint32_t>, 4> kBad = {{{3}, {10, 21}, {}, {12, 27}}};

Bytes Sector(const Bytes& page, uint32_t i) {
    return Bytes(page.begin() + 512 * i, page.begin() + 512 * (i + 1));
}

// The 4-bit code of the HUMAX layout over a sector and nine 0xFF bytes.
void HumaxSpare(Bytes& page) {
    const ecc::BchSpec spec{14, 0x5803, 4, 521};
    for (uint32_t i = 0; i < 4; ++i) {
        Bytes d = Sector(page, i);
        d.resize(521, 0xFF);
        ASSERT_TRUE(ecc::BchReferenceEncode(spec, d.data(), d.size(), &page[2048 + 16 * i + 9]));
    }
}

// The 8-bit code of the IP8855E layout, fed and packed least significant bit first.
void Ip8855Spare(Bytes& page) {
    const ecc::BchSpec spec{13, 0x201B, 8, 512, ecc::kBchFeedLsbFirst, ecc::kBchPackLsbFirst};
    for (uint32_t i = 0; i < 4; ++i) {
        const Bytes d = Sector(page, i);
        ASSERT_TRUE(ecc::BchReferenceEncode(spec, d.data(), d.size(), &page[2048 + 12 + 13 * i]));
    }
}

const uint8_t* SeqOf(const std::vector<uint8_t>& img, const Entry& e) {
    return img.data() + (e.lstart + 1) * sj::kBlockBytes + 24;
}

struct Variant {
    const char* what;
    uint32_t id;
    // Each socket's boot page in block 0; the first data block (logical 1,
    // physical block 0) is not programmed.
    bool bootBlock;
    std::function<Bytes(const std::vector<uint8_t>& img, uint32_t entry)> ecPage;
};

const Variant kVariants[] = {
    {"the header block's templates", 260, false,
     [](const std::vector<uint8_t>& img, uint32_t i) {
         const uint8_t* p = img.data() + 2112 * (i + 1);
         return Bytes(p, p + 2112);
     }},
    {"built pages, words least significant byte first, 4-bit code", 250, false,
     [](const std::vector<uint8_t>& img, uint32_t i) {
         const uint8_t* s = SeqOf(img, kEntries[i]);
         const uint8_t be[4] = {s[3], s[2], s[1], s[0]};
         Bytes h = ubiref::EcHeader(be);
         for (uint32_t w = 0; w < 64; w += 4) std::reverse(h.begin() + w, h.begin() + w + 4);
         Bytes page(2112, 0xFF);
         std::copy(h.begin(), h.end(), page.begin());
         HumaxSpare(page);
         return page;
     }},
    {"built standard pages with an 8-bit code and a boot page", 253, true,
     [](const std::vector<uint8_t>& img, uint32_t i) {
         const Bytes h = ubiref::EcHeader(SeqOf(img, kEntries[i]));
         Bytes page(2112, 0xFF);
         std::copy(h.begin(), h.end(), page.begin());
         Ip8855Spare(page);
         return page;
     }},
};

Bytes BootPage(const std::vector<uint32_t>& bad) {
    Bytes page(2112, 0xFF);
    const uint8_t head[24] = {0x53, 0x34, 0x35, 0x33, 0x1F, 0x0B, 0x0E, 0x0E,
                              0x0F, 0x0E, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00,
                              0x05, 0x03, 0x03, 0x01, 0x40, 0x40, 0x01, 0x01};
    std::copy(head, head + 24, page.begin());
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t start = kEntries[1 + k].pstart;
        const uint32_t below =
            uint32_t(std::count_if(bad.begin(), bad.end(), [&](uint32_t b) { return b < start; }));
        ubiref::PutLE32(&page[24 + 4 * k], 64 * (start + below));
    }
    page[48] = 0x00;
    page[49] = 0x04;
    page[50] = 0x00;
    page[51] = 0x00;
    Ip8855Spare(page);
    return page;
}

std::vector<uint8_t> Image() {
    ubiref::Image img = ubiref::MakeImage(kBlocks, kEntries, uint32_t(kEntries.size()));
    img.Erase(kErasedBlock, 0);
    for (uint32_t b = kBlanksFrom; b < kBlocks; ++b) img.EraseBlock(b);
    return std::move(img.bytes);
}

sj::DeviceExpect Expected(const Variant& v, const std::vector<uint32_t>& bad,
                          const std::vector<uint8_t>& img) {
    sj::DeviceExpect e;
    for (uint32_t b : bad) e.FactoryMarks(b);
    for (uint32_t i = 0; i < kEntries.size(); ++i) {
        const Entry& en = kEntries[i];
        for (uint32_t k = 0; k < en.lsize; ++k) {
            const uint32_t phys = sj::NthGood(bad, k, en.pstart), logical = en.lstart + 1 + k;
            if (v.bootBlock && logical == 1) continue;
            if (en.ubi && logical == kErasedBlock)
                e.PageIs(phys, 0, v.ecPage(img, i));
            else
                e.Block(phys, img, logical);
        }
    }
    for (uint32_t i = 0; i < kEntries.size(); ++i) {
        const Entry& en = kEntries[i];
        if (!en.ubi) continue;
        for (uint32_t n = 0; n < en.psize - en.lsize; ++n) {
            const uint32_t phys = sj::NthGood(bad, en.lsize + n, en.pstart);
            if (phys < en.pstart + en.psize) e.PageIs(phys, 0, v.ecPage(img, i));
        }
    }
    if (v.bootBlock) e.PageIs(0, 0, BootPage(bad));
    return e;
}

Job UbiJob(uint32_t id, const std::array<std::vector<uint32_t>, 4>& bad) {
    Job job;
    job.Set("Bad block handling type", id);
    job.image = Image();
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify, OpKind::Read};
    return job;
}

}  // namespace

TEST(UbiImageJob, PartitionsBlankBlocksAndHeaderPagesOnEachSocket) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        JobRun run(UbiJob(v.id, kBad));
        const JobResult& r = run.Run();
        ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
        EXPECT_TRUE(r.failReports.empty());
        const std::vector<uint8_t>& img = run.Image();
        for (int s = 1; s <= 4; ++s) {
            SCOPED_TRACE("socket " + std::to_string(s));
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1], img)));
        }
        // The image blocks programmed from the image read back as the image.
        for (uint32_t b = v.bootBlock ? 2 : 1; b < kBlanksFrom; ++b) {
            if (b == kErasedBlock) continue;
            EXPECT_TRUE(std::equal(img.begin() + b * sj::kBlockBytes,
                                   img.begin() + (b + 1) * sj::kBlockBytes,
                                   r.readData.begin() + b * sj::kBlockBytes))
                << "block " << b;
        }
        EXPECT_EQ(r.hostMemoryLeftBytes, 0u);
        // The header block is the layout, read by the scheme: not named as
        // left out. The boot-header layout leaves the first data block
        // unselected: that one is.
        std::vector<std::string> named;
        for (const std::string& l : r.eventLog)
            if (l.find("carry data that the layout leaves out") != std::string::npos)
                named.push_back(l);
        if (v.bootBlock) {
            EXPECT_EQ(named, std::vector<std::string>{"Image blocks 1 carry data that the layout "
                                                      "leaves out (not programmed)\n"});
        } else {
            EXPECT_TRUE(named.empty()) << named.front();
        }

        // One byte of socket 2's first blank header changed: verify fails there alone.
        Job next;
        next.Set("Bad block handling type", v.id);
        next.image = Image();
        // Entry 1's first blank block.
        alone::ExpectChangedByteFailsVerifyAlone(
            run, std::move(next), alone::Flip(2, sj::NthGood(kBad[1], 4, 12), 0, 60, 0x01));
    }
}

TEST(UbiImageJob, ASocketWithoutRoomInAPartitionFailsAlone) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        std::array<std::vector<uint32_t>, 4> bad = kBad;
        bad[3] = {12, 13, 14};  // three bad blocks in a partition with two spare blocks
        JobRun run(UbiJob(v.id, bad));
        const JobResult& r = run.Run();
        alone::ExpectFailedAlone(r, 4, "Not enough blocks in partition 1 on SKT 4 \n");
        for (int s = 1; s <= 3; ++s)
            EXPECT_TRUE(sj::DeviceHolds(run.Device(s), Expected(v, kBad[s - 1], run.Image()))) << s;
    }
}

TEST(UbiImageJob, AHeaderTheDeviceCannotHoldIsRefusedBeforeAnythingIsWritten) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        Job job = UbiJob(v.id, kBad);
        ubiref::PutLE32(job.image.data() + 0x200 + 32 + 8, 2045);  // entry 2 at 2045..2052
        JobRun run(std::move(job));
        const JobResult& r = run.Run();
        const OpResult* init = r.Op("Initialize");
        ASSERT_NE(init, nullptr);
        ASSERT_TRUE(init->raised);
        EXPECT_EQ(init->error.code, host_error::kSetting);
        EXPECT_EQ(init->error.message,
                  "Image Error: UBI partition 2 (blocks 2045 to 2052) exceeds the device of 2048 "
                  "blocks.");
        e2e::ExpectNothingWritten(run, kBlocks);
    }
}

// The multiple-partition style: headers only in the blank blocks, which run
// over the whole partition (the device): every good block after the data
// gets the header page, also where the job's image holds only its first
// blocks (the scheme flags the blank blocks for programming and the host
// pads the image with erased blocks); a blank block whose good block lies
// past the device's end is not programmed.
TEST(UbiImageJob, MultiplePartitionStyleCutsTheBlankRangeAtTheImageEnd) {
    const Entry entry = {0, 10, 0, 2048, true};
    ubiref::Image img = ubiref::MakeImage(kBlocks, {entry}, 1);
    for (uint32_t b = 11; b < kBlocks; ++b) img.EraseBlock(b);
    // Per socket: among the data; none; the device's last block; among the
    // blank blocks.
    const std::array<std::vector<uint32_t>, 4> bad = {{{3}, {}, {2047}, {15}}};
    Job job;
    job.Set("Bad block handling type", 282);
    job.image = std::move(img.bytes);
    job.factoryBad = bad;
    job.ops = {OpKind::Erase, OpKind::Program, OpKind::Verify};
    JobRun run(std::move(job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0) << e2e::OpErrors(r) << r.failure << e2e::Describe(r);
    const std::vector<uint8_t>& image = run.Image();
    const Bytes t(image.begin() + 2112, image.begin() + 2 * 2112);
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE("socket " + std::to_string(s));
        const std::vector<uint32_t>& b = bad[s - 1];
        sj::DeviceExpect e;
        for (uint32_t x : b) e.FactoryMarks(x);
        for (uint32_t k = 0; k < entry.lsize; ++k) e.Block(sj::NthGood(b, k, 0), image, 1 + k);
        for (uint32_t n = 0; n < entry.psize - entry.lsize; ++n) {
            const uint32_t at = sj::NthGood(b, entry.lsize + n, 0);
            if (at >= sj::kDevBlocks) break;
            e.PageIs(at, 0, t);
        }
        EXPECT_TRUE(sj::DeviceHolds(run.Device(s), e));
    }
}
