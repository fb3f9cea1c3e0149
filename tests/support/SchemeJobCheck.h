// What the end-to-end scheme tests need around a job: images whose bytes
// show where each page went, the skip placement worked out independently of
// any scheme, the picture of what one device must hold after the job, and
// the comparison of that picture with the simulated device, page by page.
//
//   std::vector<uint8_t> image = sj::PatternImage(12, 1);
//   sj::DeviceExpect e;
//   e.FactoryMarks(7);                                  // left alone
//   e.Block(sj::NthGood({7}, 9), image, 9);             // logical 9 -> 10
//   EXPECT_TRUE(sj::DeviceHolds(run.Device(2), e));
//
// Sizes are those of this system's device: 2048 blocks of 64 pages of
// 2048 + 64 bytes, at most 40 bad blocks. Header only: the support library
// goes into every test.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "alg/include/ImagePageInfo.h"
#include "alg/stdnand.h"
#include "sim/nand/NandDevice.h"
#include "tests/support/StdNandRig.h"
#include "tests/support/NthGood.h"

namespace sj {

constexpr uint32_t kDevBlocks = 2048;
constexpr uint32_t kPagesPerBlock = 64;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kSpareBytes = 64;
constexpr uint32_t kPageBytes = kMainBytes + kSpareBytes;
constexpr size_t kBlockBytes = size_t(kPagesPerBlock) * kPageBytes;
constexpr uint32_t kMaxBad = 40;

// The host's current-operation words.
constexpr uint32_t kOpProgram = 3;
constexpr uint32_t kOpErase = 2;
constexpr uint32_t kOpVerify = 5;
constexpr uint32_t kOpRead = 6;

using Page = std::vector<uint8_t>;

// The FPGAs that give the algorithm its three page paths: the standard one
// (pages driven word by word by the processor), the accelerated one (the
// FPGA's state machine moves whole pages) and the Quickline one (the image
// streamed to the devices).
struct PagePath {
    const char* name;
    uint16_t version;
    uint8_t revision;
};
constexpr PagePath kPagePaths[] = {
    {"standard FPGA", 8, 0}, {"state-machine FPGA", 0xF116, 4}, {"streaming FPGA", 0xF117, 2}};

// The host's requests in a job on the path: the whole image at once on the
// standard path, windows of five blocks on the others (so the schemes' pages
// are also asked for across windows).
inline uint32_t WindowBytesFor(const PagePath& path) {
    return path.version == 8 ? 0 : uint32_t(5 * kBlockBytes);
}

// An image of whole blocks whose every byte depends on its block, page and
// place and on the seed, so a page that lands in the wrong block or page
// shows. The spare bytes named in erasedSpare read 0xFF in every page: the
// mark positions the algorithm checks in the image.
inline std::vector<uint8_t> PatternImage(uint32_t blocks, uint32_t seed,
                                         const std::vector<uint32_t>& erasedSpare = {0}) {
    std::vector<uint8_t> img(size_t(blocks) * kBlockBytes);
    for (uint32_t b = 0; b < blocks; ++b) {
        for (uint32_t p = 0; p < kPagesPerBlock; ++p) {
            uint8_t* pg = img.data() + size_t(b) * kBlockBytes + size_t(p) * kPageBytes;
            uint32_t x = (b * 131u + p * 7u + seed * 977u) | 1u;
            for (uint32_t i = 0; i < kPageBytes; ++i) {
                x = x * 1103515245u + 12345u;
                pg[i] = uint8_t(x >> 16);
            }
            // The first bytes name the block and page outright.
            pg[0] = uint8_t(b);
            pg[1] = uint8_t(b >> 8);
            pg[2] = uint8_t(p);
            for (uint32_t at : erasedSpare) pg[kMainBytes + at] = 0xFF;
        }
    }
    return img;
}

inline uint8_t* PageAt(std::vector<uint8_t>& img, uint32_t block, uint32_t page) {
    return img.data() + size_t(block) * kBlockBytes + size_t(page) * kPageBytes;
}
inline const uint8_t* PageAt(const std::vector<uint8_t>& img, uint32_t block, uint32_t page) {
    return img.data() + size_t(block) * kBlockBytes + size_t(page) * kPageBytes;
}
inline Page PageCopy(const std::vector<uint8_t>& img, uint32_t block, uint32_t page) {
    const uint8_t* p = PageAt(img, block, page);
    return Page(p, p + kPageBytes);
}

inline bool IsBad(const std::vector<uint32_t>& bad, uint32_t b) {
    return std::find(bad.begin(), bad.end(), b) != bad.end();
}

// The n-th good block (0 = the first) at or after from.
inline uint32_t NthGood(const std::vector<uint32_t>& bad, uint32_t n, uint32_t from = 0) {
    return testsupport::NthGood(bad, n, kDevBlocks, from);  // kDevBlocks: off the device
}

// The n-th good block counting down from the last block (0 = the highest).
inline uint32_t NthGoodFromTop(const std::vector<uint32_t>& bad, uint32_t n) {
    for (uint32_t b = kDevBlocks; b-- > 0;) {
        if (IsBad(bad, b)) continue;
        if (n == 0) return b;
        --n;
    }
    return kDevBlocks;
}

inline uint32_t GetLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// What one device must hold after a job: the rows listed, with their bytes;
// every other row never written (erased, 0xFF).
struct DeviceExpect {
    std::map<uint32_t, Page> rows;

    void PageIs(uint32_t block, uint32_t page, Page bytes) {
        rows[block * kPagesPerBlock + page] = std::move(bytes);
    }
    // The image's logical block written to the physical block, all pages
    // unless a filter says a page stays unprogrammed.
    void Block(uint32_t phys, const std::vector<uint8_t>& img, uint32_t logical,
               const std::function<bool(uint32_t page)>& programmed = nullptr) {
        for (uint32_t p = 0; p < kPagesPerBlock; ++p) {
            if (programmed && !programmed(p)) continue;
            PageIs(phys, p, PageCopy(img, logical, p));
        }
    }
    // The factory's marks as the device came: 0x00 at the first spare byte
    // of pages 0, 1 and 63, everything else erased.
    void FactoryMarks(uint32_t block) { MarksAt(block, {{0, 0x00}}); }
    // Marks written at the given spare bytes of pages 0, 1 and 63.
    void MarksAt(uint32_t block, const std::map<uint32_t, uint8_t>& spare) {
        for (uint32_t p : {0u, 1u, kPagesPerBlock - 1}) {
            Page pg(kPageBytes, 0xFF);
            for (const auto& [at, v] : spare) pg[kMainBytes + at] = v;
            PageIs(block, p, pg);
        }
    }
    void Forget(uint32_t block) {
        for (uint32_t p = 0; p < kPagesPerBlock; ++p) rows.erase(block * kPagesPerBlock + p);
    }
};

// Compares a whole device with the picture: names the first pages that
// differ (at most a few of them).
inline ::testing::AssertionResult DeviceHolds(const sim::NandDevice& dev, const DeviceExpect& e) {
    std::string why;
    int faults = 0;
    auto fault = [&](const std::string& text) {
        if (faults++ < 6) why += text + "\n";
    };
    const uint32_t rows = dev.Rows();
    for (uint32_t row = 0; row < rows; ++row) {
        auto it = e.rows.find(row);
        const bool written = dev.PageWritten(row);
        char where[64];
        std::snprintf(where, sizeof where, "block %u page %u", row / kPagesPerBlock,
                      row % kPagesPerBlock);
        if (it == e.rows.end()) {
            if (written) fault(std::string(where) + ": written, should be left erased");
            continue;
        }
        if (!written) {
            fault(std::string(where) + ": never written");
            continue;
        }
        const Page got = dev.PageGet(row);
        const Page& want = it->second;
        const size_t n = std::min(got.size(), want.size());
        for (size_t i = 0; i < n; ++i) {
            if (got[i] != want[i]) {
                char t[128];
                std::snprintf(t, sizeof t, "%s byte %zu: 0x%02X, expected 0x%02X", where, i, got[i],
                              want[i]);
                fault(t);
                break;
            }
        }
    }
    if (faults == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults << " page(s) differ:\n" << why;
}

// Compares the bytes a read delivered with the image block by block: the
// blocks named read must match the image, the others must stay 0x00.
inline ::testing::AssertionResult ReadHolds(const std::vector<uint8_t>& got,
                                            const std::vector<uint8_t>& img,
                                            const std::function<bool(uint32_t block)>& read) {
    if (got.size() != img.size())
        return ::testing::AssertionFailure() << "read " << got.size() << " bytes of " << img.size();
    std::string why;
    const uint32_t blocks = uint32_t(img.size() / kBlockBytes);
    for (uint32_t b = 0; b < blocks; ++b) {
        const uint8_t* g = got.data() + size_t(b) * kBlockBytes;
        bool ok;
        if (read(b)) {
            ok = std::equal(g, g + kBlockBytes, img.data() + size_t(b) * kBlockBytes);
        } else {
            ok = std::all_of(g, g + kBlockBytes, [](uint8_t v) { return v == 0x00; });
        }
        if (!ok) why += " " + std::to_string(b) + (read(b) ? "(should be read)" : "(should not)");
    }
    if (why.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "blocks that differ:" << why;
}

// Compares the bytes a read delivered with what it should have delivered,
// page by page; names the first pages that differ.
inline ::testing::AssertionResult ReadIs(const std::vector<uint8_t>& got,
                                         const std::vector<uint8_t>& want) {
    if (got.size() != want.size())
        return ::testing::AssertionFailure()
               << "read " << got.size() << " bytes of " << want.size();
    std::string why;
    int faults = 0;
    for (size_t at = 0; at < got.size(); at += kPageBytes) {
        if (std::equal(got.begin() + at, got.begin() + at + kPageBytes, want.begin() + at)) {
            continue;
        }
        if (faults++ < 6) {
            why += " block " + std::to_string(at / kBlockBytes) + " page " +
                   std::to_string(at % kBlockBytes / kPageBytes) + ";";
        }
    }
    if (faults == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults << " page(s) differ:" << why;
}

// A job driven directly on the four-socket rig, for what the job runner
// cannot set up: marks other than the factory's written on the devices
// before power-up, windows deep inside the image, a 16-bit device. The host fails
// the sockets a report names and takes them out, as a production host does.
class RigJob {
public:
    explicit RigJob(const PagePath& path = kPagePaths[0], bool sixteenBit = false)
        : RigJob(RigConfig(path, sixteenBit)) {}
    // A job on a rig of its own configuration (another device).
    explicit RigJob(const testsupport::StdNandRigConfig& cfg) : rig_(cfg) {
        rig_.Host().FailPolicySet([this](const sim::SimHost::FailReport& r) -> uint8_t {
            failedDuts_ |= r.dutMask;
            const uint8_t sockets = SocketsOfDuts(r.dutMask);
            rig_.Host().ActiveSocketsSet(uint8_t(rig_.Host().ActiveSocketsGet() & ~sockets));
            return 1;
        });
    }
    testsupport::StdNandRig& Rig() { return rig_; }
    sim::SimHost& Host() { return rig_.Host(); }
    StdNand& Alg() { return rig_.Alg(); }
    // Sockets 1..4 as the operator numbers them (DUT 5 - socket).
    sim::NandDevice& Device(int socket) { return rig_.Dut(4 - socket); }
    bool SocketFailed(int socket) const { return (failedDuts_ >> (4 - socket)) & 1; }

    // Spare bytes of pages 0, 1 and 63 of a block set as given (the rest of
    // those pages erased), as the device came from its maker.
    void MarksSet(int socket, uint32_t block, const std::map<uint32_t, uint8_t>& spare) {
        for (uint32_t p : {0u, 1u, kPagesPerBlock - 1}) {
            Page pg(kPageBytes, 0xFF);
            for (const auto& [at, v] : spare) pg[kMainBytes + at] = v;
            Device(socket).PageSet(block * kPagesPerBlock + p, pg);
        }
    }

    // The scheme and the whole image, every block of it flagged.
    void Start(uint32_t scheme, const std::vector<uint8_t>& image) {
        Host().SettingSet("Bad block handling type", scheme);
        Host().ImageSet(image);
    }
    // The scheme only: the job's image data then come in windows (below), and
    // every block of the device is flagged for programming and erasing.
    void StartWindowed(uint32_t scheme) {
        Host().SettingSet("Bad block handling type", scheme);
        Host().FlagSetAll(0, 1);
        Host().FlagSetAll(1, 1);
    }
    // Initialize and PowerUp; false when one of them raised.
    bool PowerUp() {
        return Call([this] {
                   Alg().Initialize();
                   Alg().PowerUp();
                   return 0;
               }) == 0;
    }
    // The page path the algorithm found: the FPGA it reported.
    bool OnPath(const PagePath& path) {
        char text[64];
        std::snprintf(text, sizeof text, "FPGA version (0x%X; revision %d)", unsigned(path.version),
                      int(path.revision));
        return rig_.Host().EventLogContains(text) &&
               rig_.Alg().m_nand_api_p->SpeedUpInstalled() == (path.version != 8);
    }
    // One image operation over the whole image in one request; a read goes
    // into its own buffer laid out like the image (0x00 where nothing was
    // read). -1 when it raised.
    int Program() { return ImageOp(&StdNand::Program, kOpProgram, nullptr); }
    int Verify() { return ImageOp(&StdNand::Verify, kOpVerify, nullptr); }
    int Read(std::vector<uint8_t>& into) { return ImageOp(&StdNand::Read, kOpRead, &into); }
    int Erase() {
        Host().CurOpSet(kOpErase);
        return Call([this] { return Alg().Erase(); });
    }
    // One request over image blocks first.. of a large image, whose data
    // are the given whole blocks (the rest of the image is never touched).
    int ProgramWindow(uint32_t first, std::vector<uint8_t>& blocks) {
        return WindowOp(&StdNand::Program, kOpProgram, first, blocks);
    }
    int VerifyWindow(uint32_t first, std::vector<uint8_t>& blocks) {
        return WindowOp(&StdNand::Verify, kOpVerify, first, blocks);
    }
    int ReadWindow(uint32_t first, std::vector<uint8_t>& blocks) {
        return WindowOp(&StdNand::Read, kOpRead, first, blocks);
    }
    const std::string& LastError() const { return error_; }

private:
    // The 16-bit device has the same page bytes: 1024 + 32 words.
    static testsupport::StdNandRigConfig RigConfig(const PagePath& path, bool sixteenBit) {
        testsupport::StdNandRigConfig cfg;
        cfg.fpgaVersion = path.version;
        cfg.fpgaRevision = path.revision;
        if (sixteenBit) {
            cfg.nand.busWidth = 16;
            cfg.nand.mainWords = kMainBytes / 2;
            cfg.nand.spareWords = kSpareBytes / 2;
            cfg.tables = [](DEVPARMS& p, StdNandParamsPins& a) {
                p.data_width = 16;
                a.main_words = kMainBytes / 2;
                a.spare_words = kSpareBytes / 2;
            };
        }
        return cfg;
    }
    static uint8_t SocketsOfDuts(uint8_t duts) {
        uint8_t s = 0;
        for (int k = 0; k < 4; ++k)
            if (duts & (1u << k)) s |= uint8_t(1u << (3 - k));
        return s;
    }
    int Call(const std::function<int()>& f) {
        try {
            return f();
        } catch (const ProgAPIError& e) {
            error_ = "error " + std::to_string(e.code) + " (" + e.file + "): " + e.message;
            return -1;
        }
    }
    int WindowOp(int (StdNand::*fn)(ImagePageInfo&), uint32_t op, uint32_t first,
                 std::vector<uint8_t>& blocks) {
        Host().CurOpSet(op);
        ImagePageInfo r{};
        r.beg_data_p = blocks.data();
        r.end_data_p = blocks.data() + blocks.size() - 1;
        const uint64_t offset = uint64_t(first) * kBlockBytes;
        r.offset_lo = uint32_t(offset);
        r.offset_hi = uint32_t(offset >> 32);
        r.offset64 = offset;
        r.start_sector = first;
        r.num_sectors = uint32_t(blocks.size() / kBlockBytes);
        r.image_mode = ImagePageInfo::IMAGE_MODE_NORMAL;
        return Call([&] { return (Alg().*fn)(r); });
    }
    int ImageOp(int (StdNand::*fn)(ImagePageInfo&), uint32_t op, std::vector<uint8_t>* into) {
        Host().CurOpSet(op);
        std::vector<ImagePageInfo> reqs = Host().ImageRequests(0);
        if (into) {
            into->assign(Host().Image().size(), 0x00);
            const uint8_t* base = Host().Image().data();
            for (ImagePageInfo& r : reqs) {
                if (!r.beg_data_p) continue;
                r.beg_data_p = into->data() + (r.beg_data_p - base);
                r.end_data_p = into->data() + (r.end_data_p - base);
            }
        }
        return Call([&] {
            for (ImagePageInfo& r : reqs) {
                const int res = (Alg().*fn)(r);
                if (res != 0) return res;
            }
            return 0;
        });
    }

    testsupport::StdNandRig rig_;
    uint8_t failedDuts_ = 0;
    std::string error_;
};

}  // namespace sj
