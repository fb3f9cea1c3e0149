// A small fixture that plays what the NAND algorithm does to a bad-block
// scheme, on the stand-in host:
//
//   SchemeFixture fx;                       // all four sockets active
//   fx.geometry.img_blocks = 100;           // optional: another geometry
//   fx.Set("Required good block area: Number of blocks", 4);
//   fx.Construct(1);                        // by id, then Initialize, NewImageDataNotify
//   fx.BadBlocksSet(0, {2, 3});             // socket entry 0 (DUT 1, shown as Skt4)
//   fx.Scan();                              // the power-up calls, in order
//   EXPECT_EQ(fx.Physical(0, 2), 4u);
//   fx.WindowBlocks(0, 100);                // a request window on the image
//   PageData d = fx.PageGet(2, 0);          // the scheme's PageDataGet
//
// Socket entries are 0..3 as in every per-socket array (bit 1 << s of a
// socket mask, DUT s + 1, shown to users as socket 4 - s).
//
// One fixture at a time: it owns the module's state and the bus.
// The fixture is defined inline here: the support library is linked into
// every test program, also those without the scheme layers.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "alg/include/ImagePageInfo.h"
#include "alg/include/ProgAPI.h"
#include "bbm/BadBlockMgr.h"
#include "sim/bus/MemCtl.h"
#include "sim/bus/PlainRegs.h"
#include "sim/host/SimHost.h"
#include "lm/LM_Phapi.h"
#include "lm/ModuleStatics.h"
#include "sim/ose/DebugOut.h"
#include "tests/support/RaisedError.h"

namespace testsupport {

// The device a scheme is built for; the defaults are this system's device
// (2048 blocks of 64 pages of 2048 + 64 bytes, at most 40 bad blocks).
struct SchemeGeometry {
    uint32_t dev_blocks = 2048;
    uint32_t img_blocks = 2048;
    uint32_t pages_per_blk = 64;
    uint32_t blk_bad_max = 40;
    uint32_t page_size = 2048;  // main-area words per page
    uint32_t spare_size = 64;   // spare-area words per page
    uint8_t data_width = 8;     // bits
    uint32_t die_avail_start = 0;
    uint32_t die_data_start = 0;
    uint32_t die_avail_end = 0;
    uint32_t die_data_end = 0;
    uint32_t dev_avail_size = 0;

    // Bytes of one image page, spare area included.
    uint32_t PageBytes() const { return (data_width / 8u) * (page_size + spare_size); }
    uint64_t BlockBytes() const { return uint64_t(PageBytes()) * pages_per_blk; }
};

// What a scheme's PageDataGet answered.
struct PageData {
    BadBlockMgr::DATA_MODE_E mode = BadBlockMgr::DATA_MODE_SHARED;
    std::array<uint8_t*, MAX_SOCKET_NUM> data{};
    // The buffer socket entry s gets (null: nothing to write there).
    uint8_t* ForSocket(int s) const {
        return mode == BadBlockMgr::DATA_MODE_SHARED ? data[0] : data[size_t(s)];
    }
};

class SchemeFixture {
public:
    // Fresh module state, a stand-in host registered with LM_Phapi, plain
    // FPGA registers with all four DUTs active.
    SchemeFixture();
    // Ends the scheme (DeleteObj) and takes the platform down.
    ~SchemeFixture();
    SchemeFixture(const SchemeFixture&) = delete;
    SchemeFixture& operator=(const SchemeFixture&) = delete;

    // Change before Construct.
    SchemeGeometry geometry;

    // ---- Platform --------------------------------------------------------
    sim::SimHost& Host();
    // A 32-bit job setting.
    void Set(const std::string& name, uint32_t value);
    // A data setting (the host's SFDataGet).
    void SetData(const std::string& name, const std::vector<uint8_t>& bytes);
    // Bit s: socket entry s takes part (what LM_Phapi::ActiveDUTMaskGet reads).
    void ActiveDUTMaskSet(uint16_t mask);

    // ---- The scheme --------------------------------------------------------
    // The record the NAND algorithm fills for this geometry and host.
    BadBlockMgr::BB_SCHEME_PARAMS Params();
    // As the NAND algorithm's initialisation: sets "Bad block handling type"
    // to id, BadBlockMgr::Construct, GetBadBlockMarkOffset, Initialize,
    // NewImageDataNotify. Errors raised on the way propagate (ProgAPIError).
    BadBlockMgr* Construct(uint32_t id);
    // Only BadBlockMgr::Construct with the setting as it stands (no setting
    // written, nothing called on the scheme).
    BadBlockMgr* ConstructOnly();
    BadBlockMgr* Scheme() const { return scheme_; }
    template <class T>
    T* SchemeAs() const {
        return dynamic_cast<T*>(scheme_);
    }
    // What GetBadBlockMarkOffset answered right after construction.
    uint32_t MarkOffset() const { return markOffset_; }
    // DeleteObj now (the destructor does it otherwise).
    void Release();

    // ---- The bad-block scan --------------------------------------------------
    // The factory bad blocks of socket entry s (0..3) for the next Scan.
    void BadBlocksSet(int socketEntry, const std::set<uint32_t>& blocks);
    // The power-up calls in order: ResetVariantBeforeBBScan,
    // BB_InitialHandleBBMark (the start of the NAND algorithm's own mark
    // scan), GetBlocksToMarkBad (its blocks are not added: every scheme
    // answers 2), NewDevicesNotify, ReportBadBlock for each block bad in some
    // socket (ascending, with the mask of those sockets), ReportBackBadBlock
    // with the per-block map, PostBadBlockInfo, BadBlocksReadNotify. Answers
    // BadBlocksReadNotify's result. Only active sockets' bad blocks are
    // reported, as the NAND algorithm scans only those.
    int Scan();
    // The map handed to ReportBackBadBlock: one byte per device block, bit s
    // set when bad in socket entry s.
    std::vector<uint8_t>& BadBlockMap() { return map_; }

    // ---- Translation -----------------------------------------------------------
    std::array<uint32_t, MAX_SOCKET_NUM> Translate(uint32_t logical);
    uint32_t Physical(int socketEntry, uint32_t logical);
    // Physical blocks of logical blocks 0 .. count - 1 in socket entry s
    // (count 0: NumBlocksProgGet).
    std::vector<uint32_t> Placement(int socketEntry, uint32_t count = 0);

    // ---- Image and request windows --------------------------------------------
    // The image is a generated pattern (ImageByte) unless one is given.
    void ImageSet(std::vector<uint8_t> image);
    uint8_t ImageByte(uint64_t offset) const;
    uint64_t PageOffset(uint32_t block, uint32_t page) const {
        return (uint64_t(block) * geometry.pages_per_blk + page) * geometry.PageBytes();
    }
    // A request window holding image bytes [offset, offset + length); it
    // replaces the previous window. The buffer holds exactly those bytes, so
    // a read past the window's ends shows under AddressSanitizer.
    ImagePageInfo& Window(uint64_t offset, uint64_t length);
    // The window of whole logical blocks [first, first + count).
    ImagePageInfo& WindowBlocks(uint32_t first, uint32_t count);
    ImagePageInfo& Info() { return info_; }
    // The scheme's PageDataGet over the current window.
    PageData PageGet(uint32_t block, uint32_t page);
    // The scheme's PageDataGetRead over the current window.
    uint8_t* PageGetRead(uint32_t block, uint32_t page);
    // Whether p, the first byte of a page buffer, holds the image page
    // (block, page): bytes [from, from + count) of it (count 0: to the end).
    bool PageIs(const uint8_t* p, uint32_t block, uint32_t page, uint32_t from = 0,
                uint32_t count = 0) const;

    // ---- What the host saw -------------------------------------------------------
    // Every event-log entry so far.
    std::vector<std::string> EventLog() const;
    // Whether some event-log entry equals text.
    bool EventLogHas(const std::string& text) const;
    // The debug output so far.
    std::string DebugOutput() const;

private:
    struct Platform {
        sim::SimHost host;
        sim::PlainRegs regs;
        sim::MemCtl memctl;
    };
    std::unique_ptr<Platform> platform_;
    BadBlockMgr* scheme_ = nullptr;
    uint32_t markOffset_ = 0;
    std::array<std::set<uint32_t>, MAX_SOCKET_NUM> bad_;
    std::vector<uint8_t> map_;
    std::vector<uint8_t> image_;
    bool imageGiven_ = false;  // by ImageSet
    bool imageMade_ = false;   // the pattern, copied for the host
    std::vector<uint8_t> window_;
    ImagePageInfo info_{};
};

// ---- Definitions -------------------------------------------------------------

namespace fixture_detail {

// Images up to this size are handed to the host as well (its per-block
// flags and image size then follow them); larger ones stay a pattern.
inline constexpr uint64_t kHostImageMax = 64ull << 20;

// DUT s + 1 is socket 4 - s: bit s of a DUT mask is bit 3 - s of a socket mask.
inline uint8_t DutToSocketMask(uint16_t dutMask) {
    uint8_t m = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        if (dutMask & (1u << s)) m = uint8_t(m | (1u << (3 - s)));
    return m;
}

// Fixtures alive now.
inline int& Live() {
    static int n = 0;
    return n;
}

}  // namespace fixture_detail

inline SchemeFixture::SchemeFixture() {
    if (fixture_detail::Live()++ != 0) {
        --fixture_detail::Live();
        throw std::logic_error("one SchemeFixture at a time");
    }
    // Each fixture starts as a freshly loaded module.
    ModuleStaticsReset();
    sim::ose::DebugOutputClear();
    platform_ = std::make_unique<Platform>();
    platform_->memctl.Install();
    platform_->memctl.BoardSet(sim::MemCtl::kBoard1, 2);
    platform_->regs.Install();
    platform_->host.BusAttach(true);
    platform_->host.ActiveSocketsSet(0xF);
    LM_Phapi::LMRegisterAPI(&platform_->host);
}

inline SchemeFixture::~SchemeFixture() {
    try {
        Release();
    } catch (...) {
        // A destructor that raises must not end the test program.
    }
    LM_Phapi::m_flashapi_p = nullptr;
    LM_Phapi::m_BBMgr_p = nullptr;
    platform_->host.BusAttach(false);
    platform_->regs.Uninstall();
    platform_->memctl.Uninstall();
    ModuleStaticsReset();
    --fixture_detail::Live();
}

inline sim::SimHost& SchemeFixture::Host() { return platform_->host; }

inline void SchemeFixture::Set(const std::string& name, uint32_t value) {
    platform_->host.SettingSet(name, value);
}

inline void SchemeFixture::SetData(const std::string& name, const std::vector<uint8_t>& bytes) {
    platform_->host.DataSettingSet(name, bytes);
}

inline void SchemeFixture::ActiveDUTMaskSet(uint16_t mask) {
    platform_->host.ActiveSocketsSet(fixture_detail::DutToSocketMask(mask));
}

inline BadBlockMgr::BB_SCHEME_PARAMS SchemeFixture::Params() {
    BadBlockMgr::BB_SCHEME_PARAMS p{};
    p.dev_blocks = geometry.dev_blocks;
    p.img_blocks = geometry.img_blocks;
    p.pages_per_blk = geometry.pages_per_blk;
    p.blk_bad_max = geometry.blk_bad_max;
    p.page_size = geometry.page_size;
    p.spare_size = geometry.spare_size;
    p.flashapi_p = &platform_->host;
    p.data_width = geometry.data_width;
    p.die_avail_start = geometry.die_avail_start;
    p.die_data_start = geometry.die_data_start;
    p.die_avail_end = geometry.die_avail_end;
    p.die_data_end = geometry.die_data_end;
    p.dev_avail_size = geometry.dev_avail_size;
    return p;
}

inline BadBlockMgr* SchemeFixture::Construct(uint32_t id) {
    Set(BadBlockMgr::m_spec_func_BB_type, id);
    ConstructOnly();
    markOffset_ = scheme_->GetBadBlockMarkOffset();
    scheme_->Initialize();
    scheme_->NewImageDataNotify();
    return scheme_;
}

inline BadBlockMgr* SchemeFixture::ConstructOnly() {
    Release();
    sim::SimHost& host = platform_->host;
    // The host's view of the job: blocks of one sector each.
    const uint64_t imageBytes = uint64_t(geometry.img_blocks) * geometry.BlockBytes();
    host.GeometrySet(geometry.dev_blocks, uint32_t(geometry.BlockBytes()));
    if (!imageGiven_) {
        imageMade_ = false;
        image_.clear();
        if (imageBytes <= fixture_detail::kHostImageMax) {
            std::vector<uint8_t> made(static_cast<size_t>(imageBytes));
            for (uint64_t o = 0; o < imageBytes; ++o) made[size_t(o)] = ImageByte(o);
            image_ = std::move(made);
            imageMade_ = true;
        }
    }
    if (imageGiven_ || imageMade_) {
        host.ImageSet(image_);
    } else {
        // Too large to copy: the flags and size of an image of img_blocks.
        host.InfoStrSet(18, std::to_string(imageBytes));
        for (uint32_t k = 0; k < 2; ++k) {
            host.FlagSetAll(k, 1);
            for (uint32_t b = geometry.img_blocks; b < geometry.dev_blocks; ++b)
                host.BlockFlagSet(k, b, 0);
        }
    }
    BadBlockMgr::BB_SCHEME_PARAMS p = Params();
    scheme_ = BadBlockMgr::Construct(&p, nullptr);
    if (scheme_ == nullptr) throw std::logic_error("BadBlockMgr::Construct gave no scheme");
    markOffset_ = 0;
    return scheme_;
}

inline void SchemeFixture::Release() {
    if (scheme_ == nullptr) return;
    BadBlockMgr* s = scheme_;
    scheme_ = nullptr;
    s->DeleteObj();
}

inline void SchemeFixture::BadBlocksSet(int socketEntry, const std::set<uint32_t>& blocks) {
    bad_.at(size_t(socketEntry)) = blocks;
}

inline int SchemeFixture::Scan() {
    if (scheme_ == nullptr) throw std::logic_error("Scan without a scheme");
    const uint16_t active = ActiveDUTMaskGet();
    map_.assign(geometry.dev_blocks, 0);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!(active & (1u << s))) continue;
        for (uint32_t b : bad_[size_t(s)])
            if (b < geometry.dev_blocks) map_[b] = uint8_t(map_[b] | (1u << s));
    }
    scheme_->ResetVariantBeforeBBScan();
    scheme_->BB_InitialHandleBBMark();
    int markCount = 0;
    uint32_t* markList = nullptr;
    uint8_t markPageData = 0;
    int markPages = 0;
    scheme_->GetBlocksToMarkBad(&markCount, &markList, &markPageData, &markPages);
    scheme_->NewDevicesNotify();
    for (uint32_t b = 0; b < geometry.dev_blocks; ++b)
        if (map_[b] != 0) scheme_->ReportBadBlock(map_[b], b);
    scheme_->ReportBackBadBlock(map_.data());
    scheme_->PostBadBlockInfo();
    return scheme_->BadBlocksReadNotify();
}

inline std::array<uint32_t, MAX_SOCKET_NUM> SchemeFixture::Translate(uint32_t logical) {
    std::array<uint32_t, MAX_SOCKET_NUM> physical{};
    scheme_->BlockNumTranslate(logical, physical.data());
    return physical;
}

inline uint32_t SchemeFixture::Physical(int socketEntry, uint32_t logical) {
    return Translate(logical).at(size_t(socketEntry));
}

inline std::vector<uint32_t> SchemeFixture::Placement(int socketEntry, uint32_t count) {
    if (count == 0) count = scheme_->NumBlocksProgGet();
    std::vector<uint32_t> out;
    out.reserve(count);
    for (uint32_t l = 0; l < count; ++l) out.push_back(Physical(socketEntry, l));
    return out;
}

inline void SchemeFixture::ImageSet(std::vector<uint8_t> image) {
    image_ = std::move(image);
    imageGiven_ = true;
    imageMade_ = false;
}

inline uint8_t SchemeFixture::ImageByte(uint64_t offset) const {
    if (imageGiven_ || imageMade_) return offset < image_.size() ? image_[size_t(offset)] : 0xFF;
    // A pattern in which every page differs from its neighbours.
    const uint64_t page = offset / geometry.PageBytes();
    const uint64_t in = offset % geometry.PageBytes();
    return uint8_t((in * 7) ^ (page * 13) ^ (page >> 8));
}

inline ImagePageInfo& SchemeFixture::Window(uint64_t offset, uint64_t length) {
    window_.resize(size_t(length));
    for (uint64_t i = 0; i < length; ++i) window_[size_t(i)] = ImageByte(offset + i);
    info_ = ImagePageInfo{};
    if (length != 0) {
        info_.beg_data_p = window_.data();
        info_.end_data_p = window_.data() + (length - 1);
    }
    info_.offset_lo = uint32_t(offset);
    info_.offset_hi = uint32_t(offset >> 32);
    const uint64_t blockBytes = geometry.BlockBytes();
    info_.start_sector = uint32_t(offset / blockBytes);
    info_.num_sectors = uint32_t((length + blockBytes - 1) / blockBytes);
    info_.image_mode = ImagePageInfo::IMAGE_MODE_NORMAL;
    info_.offset64 = ImagePageInfo::OFFSET64_NOT_GIVEN;
    return info_;
}

inline ImagePageInfo& SchemeFixture::WindowBlocks(uint32_t first, uint32_t count) {
    const uint64_t blockBytes = geometry.BlockBytes();
    return Window(uint64_t(first) * blockBytes, uint64_t(count) * blockBytes);
}

inline PageData SchemeFixture::PageGet(uint32_t block, uint32_t page) {
    PageData d;
    scheme_->PageDataGet(block, page, d.mode, d.data.data(), info_);
    return d;
}

inline uint8_t* SchemeFixture::PageGetRead(uint32_t block, uint32_t page) {
    uint8_t* p = nullptr;
    scheme_->PageDataGetRead(block, page, p, info_);
    return p;
}

inline bool SchemeFixture::PageIs(const uint8_t* p, uint32_t block, uint32_t page, uint32_t from,
                                  uint32_t count) const {
    if (p == nullptr) return false;
    const uint32_t pageBytes = geometry.PageBytes();
    if (count == 0) count = pageBytes - std::min(from, pageBytes);
    const uint64_t base = PageOffset(block, page) + from;
    for (uint32_t i = 0; i < count; ++i)
        if (p[from + i] != ImageByte(base + i)) return false;
    return true;
}

inline std::vector<std::string> SchemeFixture::EventLog() const {
    return platform_->host.EventLog();
}

inline bool SchemeFixture::EventLogHas(const std::string& text) const {
    const auto& log = platform_->host.EventLog();
    return std::find(log.begin(), log.end(), text) != log.end();
}

inline std::string SchemeFixture::DebugOutput() const { return sim::ose::DebugOutput(); }

}  // namespace testsupport
