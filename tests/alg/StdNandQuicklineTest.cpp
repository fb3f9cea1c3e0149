// The streamed program and verify of the Quickline FPGA, driven directly on
// the simulated programmer with the host's stream wired to the FPGA: the
// pseudo request that tests a scheme, the errors of the stream and of
// schemes that cannot be streamed, blocks the host leaves out of a request,
// and a repeated request that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "tests/support/StdNandRig.h"
#include "alg/include/ResultCodes.h"

namespace {

// Feeds a patterned four-block image through the simulated FPGA stream, then checks what the four
// devices hold, which errors are raised and which failures reach the host. The Quickline fixture
// owns the rig, the image and the cursor from which the stream source reads. A test picks a scheme
// with Start, places the stream with StreamAt and hands the request from Window to Program, Verify
// or PV_QL. A streamed run moves the cursor on, so StreamAt has to come again before the next one.
// OddScheme, steered by the global g_odd, answers the page calls in ways that plain schemes do
// not.
constexpr uint32_t kSkip = 1;
constexpr uint32_t kPages = 64;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kBlockBytes = kPages * kPageBytes;
constexpr uint32_t kImageBlocks = 4;

// Schemes that cannot be streamed.
enum class Odd { OwnCopy, ShortPage, PerSocketUntouched, PerSocketComposed };
// Read at call time, not at construction: the scheme is built through the registry, so a test has
// no other way to hand it the case. The value outlives a test, so a test that uses OddScheme sets
// it first.
Odd g_odd = Odd::OwnCopy;
class OddScheme : public BadBlockMgr {
public:
    using BadBlockMgr::BadBlockMgr;
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* p) { return ConstructScheme<OddScheme>(p, 0); }
    // Identity mapping, so device block b can be compared directly with image block b.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    }
    uint32_t NumBlocksProgGet() override { return kImageBlocks; }
    uint32_t NumBlocksReadGet() override { return kImageBlocks; }
    int BadBlocksReadNotify() override { return 0; }
    uint32_t NumWordsProgPerPageGet(uint32_t, uint32_t) override {
        return g_odd == Odd::ShortPage ? 2048 : kPageBytes;
    }
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override {
        // The page handed back is the scheme's own buffer, not the image page it was offered, and
        // so never holds the streamed bytes.
        if (g_odd == Odd::OwnCopy) {
            mode = DATA_MODE_SHARED;
            data[0] = copy_;
            return;
        }
        // Leaves the window in info unwritten, so a pseudo page still holds its filler when it is
        // checked.
        if (g_odd == Odd::PerSocketUntouched) {
            mode = DATA_MODE_PER_SKT;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = copy_;
            return;
        }
        if (g_odd == Odd::PerSocketComposed) {
            // Each socket gets the image page with its own first byte; a
            // one-page test window is written at both ends.
            uint8_t* shared[MAX_SOCKET_NUM] = {};
            // The base class supplies the image page in shared[0]; the per-socket copies below are
            // made from it.
            BadBlockMgr::PageDataGet(block, page, mode, shared, info);
            // Mode 1 is what CreatePseudoImagePageInfo sets. Eight filler bytes left at either end
            // make DestroyPseudoImagePageInfo refuse the scheme, so both ends are overwritten
            // here. end_data_p points at the last byte itself, hence the range from -7 to +1 for
            // eight bytes.
            if (info.image_mode == 1) {
                std::fill(info.beg_data_p, info.beg_data_p + 8, 0x00);
                std::fill(info.end_data_p - 7, info.end_data_p + 1, 0x00);
            }
            mode = DATA_MODE_PER_SKT;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                std::copy(shared[0], shared[0] + kPageBytes, own_[s]);
                // Socket entries 0 to 3 get their first byte XORed with 0x11, 0x22, 0x33 and 0x44,
                // so a page that lands in the wrong socket shows up. The pointers handed out refer
                // to own_, which the next call overwrites.
                own_[s][0] = static_cast<uint8_t>(own_[s][0] ^ (0x11 * (s + 1)));
                data[s] = own_[s];
            }
            return;
        }
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
    }

private:
    uint8_t copy_[kPageBytes] = {};
    uint8_t own_[MAX_SOCKET_NUM][kPageBytes] = {};
};
// Start passes this number as the "Bad block handling type" setting to select OddScheme.
constexpr uint32_t kOddId = 905;
BB_SCHEME_REGISTER("Odd stream scheme", "tests/alg/StdNandQuicklineTest", kOddId,
                   OddScheme::Construct);

// Byte i of page pg is pg * 29 + i * 3 + i / 256, cut to 8 bits: page 1, byte 3 gives 29 + 9 + 0 =
// 38. As 29 is odd, the 256 pages of a four-block image all start with a different value, so
// swapped pages are noticed. The i / 256 term keeps the 256-byte stretches of a page from
// repeating. Byte 2048, the first after the 2,048 main bytes, stays 0xFF in each page.
std::vector<uint8_t> PatternImage(uint32_t blocks) {
    std::vector<uint8_t> img(size_t(blocks) * kBlockBytes, 0xFF);
    for (size_t pg = 0; pg < size_t(blocks) * kPages; ++pg)
        for (uint32_t i = 0; i < kPageBytes; ++i)
            if (i != 2048)
                img[pg * kPageBytes + i] = static_cast<uint8_t>(pg * 29 + i * 3 + (i >> 8));
    return img;
}

class Quickline : public ::testing::Test {
protected:
    static testsupport::StdNandRigConfig Cfg() {
        testsupport::StdNandRigConfig c;
        c.fpgaVersion = 0xF117;
        c.fpgaRevision = 1;
        return c;
    }
    // Also called by the tests themselves to give each case of a loop a fresh rig. The reset is
    // needed because make_unique would otherwise build the new rig while the old one still exists.
    void SetUp() override {
        rig_.reset();  // one platform at a time
        cursor_ = 0;
        rig_ = std::make_unique<testsupport::StdNandRig>(Cfg());
        image_ = PatternImage(kImageBlocks);
        Host().ImageSet(image_);
        // The host's stream: image bytes from its cursor.
        rig_->Fpga().StreamSourceSet([this](uint8_t* d, uint32_t n) {
            // Past the end of the image the stream goes on with 0xFF, and the full count is still
            // returned.
            for (uint32_t i = 0; i < n; ++i, ++cursor_)
                d[i] = cursor_ < image_.size() ? image_[cursor_] : 0xFF;
            return n;
        });
    }
    void Start(uint32_t scheme) {
        Host().SettingSet("Bad block handling type", scheme);
        rig_->Alg().Initialize();
        rig_->Alg().PowerUp();
        // A failed ASSERT leaves only this helper; the calling test would carry on.
        ASSERT_EQ(rig_->Alg().IsSupported(AlgorithmTypes::ALG_QUICKLINE, nullptr), 1);
    }
    // The host puts its stream at the window and loads the read-ahead half.
    void StreamAt(uint64_t offset) {
        // The host's position and the source's cursor must agree, and both are set before the
        // preload so that it starts from the new offset.
        Host().StreamPositionSet(offset);
        cursor_ = offset;
        rig_->Fpga().StreamPreload();
    }
    ImagePageInfo Window() {
        return Host().ImageWindow(0, image_.size(), 0, kImageBlocks,
                                  ImagePageInfo::IMAGE_MODE_QUICKLINE);
    }
    StdNand& Alg() { return rig_->Alg(); }
    sim::SimHost& Host() { return rig_->Host(); }
    std::vector<uint8_t> DeviceBlock(int k, uint32_t b) {
        std::vector<uint8_t> out;
        for (uint32_t p = 0; p < kPages; ++p) {
            const auto page = rig_->Dut(k).PageGet(b * kPages + p);
            out.insert(out.end(), page.begin(), page.end());
        }
        return out;
    }
    std::vector<uint8_t> ImageBlock(uint32_t b) const {
        return std::vector<uint8_t>(image_.begin() + size_t(b) * kBlockBytes,
                                    image_.begin() + size_t(b + 1) * kBlockBytes);
    }
    // Returns the newest error the host recorded. With none recorded it returns an empty one, so
    // the caller's checks fail instead of reading from an empty list. The reference points into
    // the current rig's host, so use it before the next SetUp.
    const sim::SimHost::RaisedError& Raised(const std::function<void()>& fn) {
        EXPECT_ANY_THROW(fn());
        static const sim::SimHost::RaisedError none{};
        return Host().Errors().empty() ? none : Host().Errors().back();
    }

    std::unique_ptr<testsupport::StdNandRig> rig_;
    std::vector<uint8_t> image_;
    uint64_t cursor_ = 0;
};

TEST_F(Quickline, PseudoRequestDescribesOnePageAndChecksWhatTheSchemeLeft) {
    Start(kSkip);
    ImagePageInfo info{};
    // Taken before the first pseudo page is allocated; the cases below compare against it to prove
    // that nothing stays allocated.
    const uint64_t held = Host().MemBytesInUse();
    EXPECT_EQ(Alg().CreatePseudoImagePageInfo(info, 3, 5), 1);
    EXPECT_EQ(info.offset_lo, 416064u);  // 2,112 x (5 + 3 x 64)
    EXPECT_EQ(info.offset_hi, 0u);
    EXPECT_EQ(info.offset64, 416064u);
    // The end pointer is inclusive: 2,112 bytes give a difference of 2,111.
    EXPECT_EQ(info.end_data_p - info.beg_data_p, 2111);
    EXPECT_EQ(info.start_sector, 3u);
    EXPECT_EQ(info.num_sectors, 1u);
    EXPECT_EQ(info.host_rsvd2, 1);
    EXPECT_EQ(info.host_rsvd3, 1);
    EXPECT_EQ(info.host_rsvd4, 1);
    EXPECT_EQ(info.image_mode, 1u);
    EXPECT_TRUE(
        std::all_of(info.beg_data_p, info.end_data_p + 1, [](uint8_t b) { return b == 0xDE; }));
    // A scheme that wrote nothing into it cannot be streamed.
    EXPECT_EQ(Raised([&] { Alg().DestroyPseudoImagePageInfo(info); }).code,
              host_error::kAlgInternal);

    struct Case {
        const char* what;
        uint32_t leading, trailing;  // filler bytes the scheme left at either end
        bool refused;
    };
    // The limit is eight untouched bytes at one end. With leading 8 the fill starts at byte 8,
    // bytes 0 to 7 keep 0xDE and the scheme is refused; with 7 at both ends it passes.
    const Case cases[] = {
        {"seven filler bytes at the start, the last byte written", 7, 0, false},
        {"eight filler bytes at the start", 8, 0, true},
        {"eight filler bytes at the end", 0, 8, true},
        {"seven at either end", 7, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Alg().CreatePseudoImagePageInfo(info, 1, 0), 1);
        std::fill(info.beg_data_p + c.leading, info.end_data_p + 1 - c.trailing, 0x00);
        if (c.refused) {
            const auto& e = Raised([&] { Alg().DestroyPseudoImagePageInfo(info); });
            EXPECT_EQ(e.code, host_error::kAlgInternal);
            EXPECT_EQ(e.message, "QL not compatible with this BBM\n");
        } else {
            Alg().DestroyPseudoImagePageInfo(info);
        }
        // Holds after the throw as well: the page is released and the pointer cleared before the
        // error leaves the call.
        EXPECT_EQ(info.beg_data_p, nullptr);
        EXPECT_EQ(Host().MemBytesInUse(), held);  // given back on both paths
    }
}

TEST_F(Quickline, StreamAndSchemeErrors) {
    struct Case {
        const char* what;
        uint32_t scheme;
        Odd odd;
        bool stateNotReady, seekRefused;
        uint32_t code;
        std::string message;
    };
    // The Odd value has no effect in the kSkip rows, where OddScheme is not in use.
    const Case cases[] = {
        {"the host's stream is not ready", kSkip, Odd::OwnCopy, true, false, 552, ""},
        {"the host refuses the seek", kSkip, Odd::OwnCopy, false, true, 689, ""},
        {"a scheme that hands out its own page copy", kOddId, Odd::OwnCopy, false, false, 553,
         "buf_p != data_pp[0]"},
        {"a scheme that programs part of a page", kOddId, Odd::ShortPage, false, false, 553,
         "QL des not support  partial page yet\n"},
        {"a per-socket scheme that leaves the pseudo page as it was", kOddId,
         Odd::PerSocketUntouched, false, false, 552, "QL not compatible with this BBM\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g_odd = c.odd;
        Start(c.scheme);
        StreamAt(0);
        if (c.stateNotReady) Host().StreamStateSet(1, 1);
        // The window starts at offset 0, so a stream standing at 4096 forces the seek that the
        // host then refuses. This has to follow StreamAt, which would put the position back.
        if (c.seekRefused) {
            Host().StreamPositionSet(4096);
            Host().StreamSeekFailSet(true);
        }
        ImagePageInfo info = Window();
        const auto& e = Raised([&] { Alg().PV_QL(info, AlgorithmTypes::PROGRAM); });
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.message, c.message);
        EXPECT_EQ(e.file, "stdnand");
    }
}

TEST_F(Quickline, BlockTheHostLeavesOutStillPassesTheStream) {
    Start(kSkip);
    // Takes block 1 out of the request. Its 135,168 bytes still come down the stream and must be
    // consumed, or block 2 would be written with block 1's data.
    Host().BlockFlagSet(1, 1, 0);
    StreamAt(0);
    ImagePageInfo info = Window();
    ASSERT_EQ(Alg().Program(info), 0);
    for (int k = 0; k < 4; ++k) {
        for (uint32_t b : {0u, 2u, 3u})
            EXPECT_TRUE(DeviceBlock(k, b) == ImageBlock(b)) << "block " << b;
        EXPECT_TRUE(DeviceBlock(k, 1) == std::vector<uint8_t>(kBlockBytes, 0xFF));
    }
    StreamAt(0);
    // Block 1 is erased in the devices but patterned in the image, so a clean result also shows
    // that the verify does not compare it.
    EXPECT_EQ(Alg().Verify(info), 0);
    EXPECT_TRUE(Host().FailReports().empty());
}

TEST_F(Quickline, RepeatedRequestEndsAtAFailureTheHostStops) {
    struct Case {
        const char* what;
        bool programFirst;  // the verify repeats the program's window
        int result;
    };
    // The same failure and the same stop answer are used in both rows; only an earlier program of
    // the same window makes the verify obey the answer and return 11.
    const Case cases[] = {
        {"verify of the window just programmed: the host's stop ends it", true, 11},
        {"a first request goes on whatever the host answers", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Start(kSkip);
        ImagePageInfo info = Window();
        if (c.programFirst) {
            StreamAt(0);
            ASSERT_EQ(Alg().Program(info), 0);
        } else {
            // Only block 2 holds the image; the others stay erased.
            for (int k = 0; k < 4; ++k)
                for (uint32_t p = 0; p < kPages; ++p)
                    rig_->Dut(k).PageSet(
                        2 * kPages + p,
                        std::vector<uint8_t>(image_.begin() + (2 * kPages + p) * kPageBytes,
                                             image_.begin() + (2 * kPages + p + 1) * kPageBytes));
        }
        // One flipped bit in block 2, page 3 of DUT 0, which is device page 2 * 64 + 3 = 131.
        rig_->Dut(0).BitFlipsSet(2 * kPages + 3, 1);
        Host().FailAnswerSet(0);
        Host().FailReportClear();
        StreamAt(0);
        EXPECT_EQ(Alg().Verify(info), c.result);
        ASSERT_FALSE(Host().FailReports().empty());
        if (c.programFirst) {
            EXPECT_EQ(Host().FailReports().size(), 1u);
            // The block sits above bit 12 and the page below it: block 2, page 3 is 0x2003.
            EXPECT_EQ(Host().FailReports()[0].address, (2u << 12) | 3);
            EXPECT_EQ(Host().FailReports()[0].dutMask, 0x01);
        }
        // The host is told where the stream is.
        EXPECT_FALSE(Host().StreamCalls().empty());
        EXPECT_EQ(Host().StreamCalls().back().cmd, 2u);
    }
}

}  // namespace

TEST_F(Quickline, PerSocketPagesAreWrittenAndComparedByTheProcessor) {
    g_odd = Odd::PerSocketComposed;
    Start(kOddId);
    ImagePageInfo info = Window();
    StreamAt(0);
    ASSERT_EQ(Alg().Program(info), 0);
    for (int k = 0; k < 4; ++k) {
        for (uint32_t b : {0u, 3u}) {
            std::vector<uint8_t> want = ImageBlock(b);
            for (uint32_t p = 0; p < kPages; ++p)
                want[p * kPageBytes] ^= static_cast<uint8_t>(0x11 * (k + 1));
            const auto got = DeviceBlock(k, b);
            // Finds the first differing byte for the message. If the blocks are equal it ends at
            // got.size(), which is why the message falls back to index 0.
            size_t first = 0;
            while (first < got.size() && got[first] == want[first]) ++first;
            EXPECT_TRUE(got == want) << "DUT " << k << " block " << b << " first diff " << first
                                     << " got " << int(got[first < got.size() ? first : 0])
                                     << " want " << int(want[first < got.size() ? first : 0]);
        }
    }
    StreamAt(0);
    EXPECT_EQ(Alg().Verify(info), 0);
    EXPECT_TRUE(Host().FailReports().empty());
    // A changed device byte is found by the processor's compare.
    rig_->Dut(2).BitFlipsSet(1 * kPages + 9, 1);
    // Set only after the clean verify; the window was programmed above, so this verify counts as a
    // repeat and the host's stop ends it with 11.
    Host().FailAnswerSet(0);
    StreamAt(0);
    EXPECT_EQ(Alg().Verify(info), 11);
    ASSERT_EQ(Host().FailReports().size(), 1u);
    // Bit 2 stands for DUT 2, and the address shifted right by 12 gives block 1, where page 9 was
    // altered.
    EXPECT_EQ(Host().FailReports()[0].dutMask, 0x04);
    EXPECT_EQ(Host().FailReports()[0].address >> 12, 1u);
}
