/*
 * Answers the calls a programming algorithm makes to its host from values set beforehand, and logs
 * what was asked so that a run can be checked afterwards. Most misuse is noted through Fault and
 * the call still returns; ErrorRaise is the one that throws. ImageSet and GeometrySet both lead to
 * the padded image and fresh block flags, from which ImageRequests cuts the windows to be served.
 * The active-socket mask is the state shared with the simulated FPGA: while the bus is attached
 * and gang mode is on, changes to it are copied into register 6. Waits take no real time but move
 * the simulated clock.
 */
#include "sim/host/SimHost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "sim/SimClock.h"
#include "sim/bus/Bus.h"
#include "sim/fpga/FpgaMap.h"

namespace sim {
namespace {

// Register 5 bit that SktModeSet sets for mode 2 and clears for mode 1.
constexpr uint16_t kReg5SingleSkt = 0x200;
// Register 6 holds two separate selections: bits 8-9 carry the index 0-3 of the DUT the single
// port reads, bits 12-15 one enable bit per DUT.
constexpr uint16_t kReg6ReadDut = 0x0300;
constexpr uint16_t kReg6DutMask = 0xF000;
// The largest table layouts need about 23 MB of work space; the bytes are
// taken at the first WorkSpaceGet.
constexpr uint32_t kDefaultWorkSpace = 32u * 1024 * 1024;

}  // namespace

// FlagsInit runs here so that the flag tables already have the device's size when no ImageSet or
// GeometrySet follows.
SimHost::SimHost() : workspaceSize_(kDefaultWorkSpace) { FlagsInit(); }

SimHost::~SimHost() {
    // Blocks the algorithm did not give back are released with the host, so their pointers must
    // not be used after it is gone.
    for (auto& b : memBlocks_) std::free(b.first);
}

// Faults are collected as text rather than thrown, so one run can gather several of them.
void SimHost::Fault(const std::string& text) { faults_.push_back(text); }

uint64_t SimHost::Calls(const std::string& op) const {
    auto it = calls_.find(op);
    return it == calls_.end() ? 0 : it->second;
}

// ---- supplies, pins, waits ---------------------------------------------------

void SimHost::SupplySet(char which, uint16_t level, bool apply, uint16_t max, uint16_t& store) {
    // The call is logged before the limit check, and a level above the maximum is still stored:
    // the fault text is the only reaction. A level equal to the maximum passes.
    supplyCalls_.push_back({which, level, apply});
    if (level > max) {
        const char* name = which == 'c' ? "Vcc" : which == 'p' ? "Vpp" : "Vih";
        Fault(std::string(name) + " " + std::to_string(level) + " above the maximum " +
              std::to_string(max));
    }
    store = level;
}

bool SimHost::VccSet(uint16_t level, bool apply) {
    Count("VccSet");
    SupplySet('c', level, apply, vccMax_, vcc_);
    return true;
}
bool SimHost::VppSet(uint16_t level, bool apply) {
    Count("VppSet");
    SupplySet('p', level, apply, vppMax_, vpp_);
    return true;
}
bool SimHost::VihSet(uint16_t level, bool apply) {
    Count("VihSet");
    SupplySet('i', level, apply, vihMax_, vih_);
    return true;
}

void SimHost::SupplyMaxSet(uint16_t vcc, uint16_t vpp, uint16_t vih) {
    vccMax_ = vcc;
    vppMax_ = vpp;
    vihMax_ = vih;
}

void SimHost::PinLevelSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) {
    Count("PinLevelSet");
    pinCalls_.push_back({pin, level, a, b});
    pinLevels_[pin] = level;
}

// The wider signed result lets -1 mean that the pin was never driven, apart from level 0 and from
// every 32-bit level.
int64_t SimHost::PinLevel(uint32_t pin) const {
    auto it = pinLevels_.find(pin);
    return it == pinLevels_.end() ? -1 : int64_t(it->second);
}

void SimHost::PinModeSet(uint32_t pin, uint32_t mode, uint32_t level) {
    Count("PinModeSet");
    pinModeCalls_.push_back({pin, mode, level});
}

void SimHost::PinGroupSet(uint32_t group, uint32_t we, uint32_t oe, uint32_t ale, uint32_t cle) {
    Count("PinGroupSet");
    pinGroupCalls_.push_back({group, we, oe, ale, cle});
}

void SimHost::BusTimingSet(uint32_t timing) {
    Count("BusTimingSet");
    busTimings_.push_back(timing);
}

int SimHost::PinAvailGet(uint32_t pin) {
    Count("PinAvailGet");
    // The set holds the exceptions, so a pin that PinAvailSet never named counts as available.
    return pinsUnavailable_.count(pin) ? 0 : 1;
}

void SimHost::PinAvailSet(uint32_t pin, bool available) {
    if (available)
        pinsUnavailable_.erase(pin);
    else
        pinsUnavailable_.insert(pin);
}

void SimHost::LongWait(uint32_t count) {
    Count("LongWait");
    // One count is 1 us: a count of 5 advances the clock by 5,000 ns. Widening before the
    // multiplication matters, since a 32-bit product would wrap from a count of 4,294,968.
    const uint64_t ns = uint64_t(count) * 1000;
    waitedNs_ += ns;
    Clock::AdvanceNs(ns);
}

void SimHost::ShortWait(uint32_t count) {
    Count("ShortWait");
    // One count is 100 ns here, a tenth of LongWait's unit.
    const uint64_t ns = uint64_t(count) * 100;
    waitedNs_ += ns;
    Clock::AdvanceNs(ns);
}

// ---- addresses -----------------------------------------------------------------

uint32_t SimHost::AltBaseAddrGet() {
    Count("AltBaseAddrGet");
    return fpga::kAltBase;
}
uint32_t SimHost::GangBaseAddrGet() {
    Count("GangBaseAddrGet");
    return fpga::kGangPort;
}
uint32_t SimHost::CompDataAddrGet() {
    Count("CompDataAddrGet");
    return fpga::kCompData;
}
uint32_t SimHost::CompMaskAddrGet() {
    Count("CompMaskAddrGet");
    return fpga::kCompMask;
}
uint32_t SimHost::SingleBaseAddrGet() {
    Count("SingleBaseAddrGet");
    return fpga::kSinglePort;
}
uint32_t SimHost::RegAddrGet(uint32_t id) {
    Count("RegAddrGet");
    return fpga::RegAddr(id);
}

// ---- settings ------------------------------------------------------------------

void SimHost::SettingSet(const std::string& name, uint32_t value) {
    // A name lives in one of the two maps only. Setting it as a value drops its data form, and
    // DataSettingSet does the reverse, so SFValueGet and SFDataGet cannot both find it.
    data_.erase(name);
    values_[name] = value;
}

void SimHost::DataSettingSet(const std::string& name, const std::vector<uint8_t>& bytes) {
    values_.erase(name);
    std::vector<uint8_t> v(bytes);
    // The extra zero lets text be read as a C string. It also keeps the stored vector from ever
    // being empty, which SFDataGet relies on when it subtracts one from the size.
    v.push_back(0);
    data_[name] = std::move(v);
}

void SimHost::DataSettingSet(const std::string& name, const std::string& text) {
    DataSettingSet(name, std::vector<uint8_t>(text.begin(), text.end()));
}

void SimHost::SettingRemove(const std::string& name) {
    values_.erase(name);
    data_.erase(name);
}

bool SimHost::SettingAsked(const std::string& name) const {
    return std::find(settingsAsked_.begin(), settingsAsked_.end(), name) != settingsAsked_.end();
}

int SimHost::SFValueGet(const char* name, uint32_t* value) {
    Count("SFValueGet");
    if (!name) return 0;
    // The name is logged before the lookup, so SettingAsked also reports settings that were asked
    // for but not present.
    settingsAsked_.emplace_back(name);
    auto it = values_.find(name);
    if (it == values_.end()) return 0;
    if (value) *value = it->second;
    return 1;
}

int SimHost::SFDataGet(const char* name, void** data, uint32_t* length) {
    Count("SFDataGet");
    if (!name) return 0;
    settingsAsked_.emplace_back(name);
    auto it = data_.find(name);
    if (it == data_.end()) return 0;
    // The caller gets a pointer into the host's own copy, not a block of its own. It goes stale
    // when the setting is replaced or removed.
    if (data) *data = it->second.data();
    // The added zero is not counted: the text "abc" is stored in 4 bytes and reported as 3, an
    // empty setting as 0 with a valid pointer.
    if (length) *length = uint32_t(it->second.size() - 1);
    return 1;
}

// ---- event log, errors -----------------------------------------------------

void SimHost::EvtLogPost(const char* text) {
    Count("EvtLogPost");
    eventLog_.emplace_back(text ? text : "");
}

bool SimHost::EventLogContains(const std::string& needle) const {
    for (const auto& e : eventLog_)
        if (e.find(needle) != std::string::npos) return true;
    return false;
}

void SimHost::ErrorRaise(uint32_t code, uint16_t line, const char* file, const char* msg) {
    Count("ErrorRaise");
    // Logged before the throw, so the error stays on record even if a caller catches the
    // exception. This method never returns normally.
    errors_.push_back({code, line, file ? file : "", msg ? msg : ""});
    throw ProgAPIError(code, line, file ? file : "", msg ? msg : "");
}

// ---- memory ----------------------------------------------------------------------

void* SimHost::MemAlloc(uint32_t size) {
    Count("MemAlloc");
    bool refuse = false;
    // A negative memFailAfter_ never refuses. With 2, the next two calls pass this check and count
    // it down to 0, where it stays, so the third call and those after it are refused.
    if (memFailAfter_ == 0)
        refuse = true;
    else if (memFailAfter_ > 0)
        --memFailAfter_;
    // A limit of 0 means no limit. The sum counts bytes still handed out, so MemFree makes room
    // again; reaching the limit exactly is allowed.
    if (memLimit_ && memBytes_ + size > memLimit_) refuse = true;
    if (refuse) {
        ++memRefused_;
        return nullptr;
    }
    // A request for 0 bytes still takes one byte, so that a null result always means a refusal.
    void* p = std::malloc(size ? size : 1);
    if (!p) {
        ++memRefused_;
        return nullptr;
    }
    memBlocks_[p] = size;
    // The size is kept per block because MemFree gets only the pointer and must take the same
    // amount off the total.
    memBytes_ += size;
    ++memAllocs_;
    return p;
}

void SimHost::MemFree(void* block) {
    Count("MemFree");
    if (!block) return;
    // Only the exact start address of a block is recognised. The entry is erased on release, so a
    // second MemFree of the same pointer is not found here and no memory is released twice.
    auto it = memBlocks_.find(block);
    if (it != memBlocks_.end()) {
        memBytes_ -= it->second;
        std::free(it->first);
        memBlocks_.erase(it);
        return;
    }
    // Some callers give data-setting bytes back: they stay the host's.
    for (const auto& d : data_) {
        const uint8_t* p = static_cast<const uint8_t*>(block);
        // Any address within the stored bytes counts, including one in the middle or at the added
        // zero.
        if (p >= d.second.data() && p < d.second.data() + d.second.size()) {
            ++memFreeSetting_;
            return;
        }
    }
    Fault("MemFree of a block the host did not hand out");
}

void SimHost::WorkSpaceSizeSet(uint32_t bytes) {
    workspaceSize_ = bytes;
    workspace_.assign(bytes, 0);
}

uint32_t SimHost::WorkSpaceGet(void** buf) {
    Count("WorkSpaceGet");
    // Filled with zeros only when the size differs. Later calls return the same buffer with the
    // contents the algorithm left in it, while WorkSpaceSizeSet clears it even at an unchanged
    // size.
    if (workspace_.size() != workspaceSize_) workspace_.assign(workspaceSize_, 0);
    if (buf) *buf = workspace_.empty() ? nullptr : workspace_.data();
    return uint32_t(workspace_.size());
}

// ---- image -------------------------------------------------------------------------

void SimHost::ImageSet(std::vector<uint8_t> bytes) {
    image_ = std::move(bytes);
    // The true file length must be noted before ImagePad lengthens image_, because the size told
    // to the algorithm and the limit of ImageBufGet come from it. FlagsInit goes last, since it
    // counts the padded blocks; flag changes made earlier are lost.
    fileBytes_ = image_.size();
    ImagePad();
    FlagsInit();
}

void SimHost::GeometrySet(uint32_t deviceBlocks, uint32_t sectorBytes) {
    deviceBlocks_ = deviceBlocks;
    // ImagePad and ImageBlocks divide by the sector size, so 0 is replaced by 1.
    sectorBytes_ = sectorBytes ? sectorBytes : 1;
    ImagePad();
    FlagsInit();
}

// Like a production host, a data file that ends inside a block is served
// with the rest of that block erased: the requests cover whole blocks. What
// the algorithm reads of the file itself (ImageBufGet, the size it is told)
// ends where the file ends.
void SimHost::ImagePad() {
    // Cutting back to the file first removes padding made for an earlier sector size.
    image_.resize(size_t(fileBytes_), 0xFF);
    // With a file of 1,000 bytes and sectors of 512, the tail is 488, so 24 bytes of 0xFF bring
    // the image to 1,024. An empty file or one that ends on a block boundary gets no padding.
    const uint64_t tail = fileBytes_ % sectorBytes_;
    if (tail != 0) image_.resize(size_t(fileBytes_ + (sectorBytes_ - tail)), 0xFF);
}

uint32_t SimHost::ImageBlocks() const {
    const uint64_t n = (uint64_t(image_.size()) + sectorBytes_ - 1) / sectorBytes_;
    // An image larger than the device counts only as many blocks as the device has, so the rest is
    // neither flagged nor requested.
    return uint32_t(std::min<uint64_t>(n, deviceBlocks_));
}

ImagePageInfo SimHost::ImageWindow(uint64_t offset, uint64_t length, uint32_t startSector,
                                   uint32_t numSectors, uint32_t mode) {
    ImagePageInfo info{};
    // The offset is limited first; otherwise the subtraction in the next line could wrap below
    // zero and let a huge length through.
    if (offset > image_.size()) offset = image_.size();
    length = std::min<uint64_t>(length, image_.size() - offset);
    if (length) {
        info.beg_data_p = image_.data() + offset;
        // The end pointer names the last byte, not the one after it, so an empty window cannot be
        // expressed this way and leaves both pointers as initialised. They point into image_ and
        // hold only until ImageSet or GeometrySet changes it.
        info.end_data_p = info.beg_data_p + (length - 1);
    }
    info.offset_lo = uint32_t(offset);
    info.offset_hi = uint32_t(offset >> 32);
    info.start_sector = startSector;
    info.num_sectors = numSectors;
    info.image_mode = mode;
    info.offset64 = ImagePageInfo::OFFSET64_NOT_GIVEN;
    return info;
}

std::vector<ImagePageInfo> SimHost::ImageRequests(uint32_t windowBytes, uint32_t mode,
                                                  bool padFlagged) {
    std::vector<ImagePageInfo> out;
    const uint32_t total = ImageBlocks();
    // A window of 0 asks for the whole image in one request. A window smaller than a sector is
    // raised to one block, because a step of 0 would never end the loop below.
    const uint32_t per =
        windowBytes ? std::max<uint32_t>(1, windowBytes / sectorBytes_) : std::max(total, 1u);
    // With 5 blocks and 2 per window, the requests start at blocks 0, 2 and 4 and hold 2, 2 and 1
    // blocks.
    for (uint32_t s = 0; s < total; s += per) {
        const uint32_t n = std::min(per, total - s);
        out.push_back(
            ImageWindow(uint64_t(s) * sectorBytes_, uint64_t(n) * sectorBytes_, s, n, mode));
    }
    if (!padFlagged) return out;
    // The padding: runs of flagged blocks past the image, served erased.
    const uint32_t padPer = windowBytes ? std::min(per, kPadWindowBlocks) : kPadWindowBlocks;
    const std::vector<uint8_t>& flags = flags_[1];
    // Uses the current program flags, not the committed ones, so a BlockFlagSet counts here before
    // BlockFlagsUpdate.
    for (uint32_t b = total; b < deviceBlocks_ && b < flags.size();) {
        if (flags[b] == 0) {
            ++b;
            continue;
        }
        uint32_t n = 0;
        // A run ends at an unflagged block, at the window limit or at the device's end. If blocks
        // 10 to 14 are flagged and padPer is 2, the requests cover 10-11, 12-13 and 14.
        while (b + n < deviceBlocks_ && b + n < flags.size() && flags[b + n] != 0 && n < padPer)
            ++n;
        const size_t bytes = size_t(n) * sectorBytes_;
        // One buffer for every padding request: sized once, so no request's
        // pointers move.
        if (erased_.size() < size_t(padPer) * sectorBytes_)
            erased_.assign(size_t(padPer) * sectorBytes_, 0xFF);
        ImagePageInfo info{};
        // Padding requests all start at the same erased bytes; only their block numbers and
        // offsets differ. They are marked as normal mode whatever mode the caller passed.
        info.beg_data_p = erased_.data();
        info.end_data_p = erased_.data() + (bytes - 1);
        const uint64_t offset = uint64_t(b) * sectorBytes_;
        info.offset_lo = uint32_t(offset);
        info.offset_hi = uint32_t(offset >> 32);
        info.start_sector = b;
        info.num_sectors = n;
        info.image_mode = ImagePageInfo::IMAGE_MODE_NORMAL;
        info.offset64 = ImagePageInfo::OFFSET64_NOT_GIVEN;
        out.push_back(info);
        b += n;
    }
    return out;
}

void SimHost::InfoStrSet(uint32_t id, const std::string& text) { infoStr_[id] = text; }

const char* SimHost::InfoStrGet(uint32_t id) {
    Count("InfoStrGet");
    auto it = infoStr_.find(id);
    // A text given through InfoStrSet comes before the built-in answer, for id 18 too.
    if (it != infoStr_.end()) return it->second.c_str();
    // Id 18: the image size in bytes, decimal; the text is kept for the job.
    std::string& s = infoStr_[uint32_t(0x80000000u) | id];
    // Rebuilt on each call, so it follows a newly set image. The key with its top bit set keeps
    // this text apart from one preset under the plain id.
    s = id == 18 ? std::to_string(fileBytes_) : std::string();
    return s.c_str();
}

uint32_t SimHost::ImageBufGet(uint32_t offset, uint8_t** buf, uint32_t length) {
    Count("ImageBufGet");
    // Copies into the caller's buffer; the caller's pointer is not changed.
    if (!buf || !*buf || offset >= fileBytes_) return 0;
    // Cut at the end of the file, not of the padding: for a file of 1,000 bytes, 200 bytes asked
    // at offset 900 give 100.
    const uint32_t n = uint32_t(std::min<uint64_t>(length, fileBytes_ - offset));
    std::memcpy(*buf, image_.data() + offset, n);
    return n;
}

int SimHost::DataFlagGet(uint32_t id) {
    Count("DataFlagGet");
    auto it = dataFlags_.find(id);
    if (it != dataFlags_.end()) return it->second;
    return id == 8 ? 1 : 0;  // 8: the image's 16-bit words need no swap
}

// ---- per-block flags -------------------------------------------------------------

void SimHost::FlagsInit() {
    // Like a production host's full erase, every device block is flagged
    // for erasing; the program flags cover the image.
    const uint32_t covered = ImageBlocks();
    // Kind 0 is the erase flags, kind 1 the program flags. For a 5-block image on an 8-block
    // device, kind 0 is set for all 8 and kind 1 for blocks 0-4.
    flags_[0].assign(deviceBlocks_, 1);
    flags_[1].assign(deviceBlocks_, 0);
    for (uint32_t b = 0; b < covered && b < deviceBlocks_; ++b) flags_[1][b] = 1;
    // The committed copy starts out equal, so the two differ only after a BlockFlagSet that no
    // BlockFlagsUpdate has followed.
    for (int k = 0; k < 2; ++k) committed_[k] = flags_[k];
}

int SimHost::BlockFlagGet(uint32_t kind, uint32_t block) {
    Count("BlockFlagGet");
    if (kind > 1) {
        Fault("BlockFlagGet of unknown kind " + std::to_string(kind));
        return 0;
    }
    // Reading past the device gives 0 without a fault, whereas BlockFlagSet reports such a block.
    return block < flags_[kind].size() ? flags_[kind][block] : 0;
}

void SimHost::BlockFlagSet(uint32_t kind, uint32_t block, uint8_t value) {
    Count("BlockFlagSet");
    if (kind > 1 || block >= flags_[kind].size()) {
        Fault("BlockFlagSet(" + std::to_string(kind) + ", " + std::to_string(block) +
              ") outside the device");
        return;
    }
    // Changes the working copy only; FlagCommittedGet shows it after BlockFlagsUpdate.
    flags_[kind][block] = value;
}

int SimHost::BlockFlagsUpdate() {
    Count("BlockFlagsUpdate");
    committed_[0] = flags_[0];
    committed_[1] = flags_[1];
    ++flagsUpdates_;
    return 1;
}

int SimHost::FlagGet(uint32_t kind, uint32_t block) const {
    return kind <= 1 && block < flags_[kind].size() ? flags_[kind][block] : 0;
}

int SimHost::FlagCommittedGet(uint32_t kind, uint32_t block) const {
    return kind <= 1 && block < committed_[kind].size() ? committed_[kind][block] : 0;
}

void SimHost::FlagSetAll(uint32_t kind, uint8_t value) {
    if (kind > 1) return;
    std::fill(flags_[kind].begin(), flags_[kind].end(), value);
    // Fills both copies, so no BlockFlagsUpdate is needed afterwards.
    committed_[kind] = flags_[kind];
}

// ---- failure reports, host events -----------------------------------------------

uint8_t SimHost::DUTFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                               uint16_t data) {
    Count("DUTFailReport");
    const FailReport r{op, dutMask, address, data};
    // Recorded before the policy runs, so a policy that looks at the host's list already finds
    // this report. Without a policy the answer is 1.
    failReports_.push_back(r);
    return failPolicy_ ? failPolicy_(r) : 1;
}

void SimHost::FailAnswerSet(uint8_t answer) {
    failPolicy_ = [answer](const FailReport&) { return answer; };
}

void SimHost::FailPolicySet(std::function<uint8_t(const FailReport&)> policy) {
    failPolicy_ = std::move(policy);
}

void SimHost::AbortAfterSet(int64_t n) { abortAfter_ = n; }

int SimHost::SysEvtPendingGet() {
    Count("SysEvtPendingGet");
    ++sysEvtCalls_;
    // Negative means no abort ever. With 2, two polls answer 0 and each later one answers 1,
    // because the counter then stays at 0.
    if (abortAfter_ < 0) return 0;
    if (abortAfter_ > 0) {
        --abortAfter_;
        return 0;
    }
    return 1;
}

// ---- sockets ------------------------------------------------------------------------

uint8_t SimHost::SocketMaskToDutMask(uint8_t socketMask) {
    // Socket s is DUT 5 - s.
    uint8_t dut = 0;
    // This reverses the order of the four bits: socket 1 (0x1) becomes DUT 4 (0x8), and sockets 1
    // and 2 (0x3) become 0xC. Bits above the fourth are ignored.
    for (int s = 1; s <= 4; ++s)
        if (socketMask & (1u << (s - 1))) dut = uint8_t(dut | (1u << (4 - s)));
    return dut;
}

uint16_t SimHost::Reg16(uint32_t addr) { return uint16_t(Bus::Read(addr, 2)); }
void SimHost::Reg16Set(uint32_t addr, uint16_t v) { Bus::Write(addr, v, 2); }

void SimHost::MirrorDutMask() {
    // In single mode register 6 holds the one DUT that SktModeSet chose, and a mirrored mask would
    // overwrite it. Detached, no bus cycle is made; the mask is still kept in activeSockets_.
    if (!busAttached_ || singleMode_) return;
    const uint16_t v = Reg16(fpga::kReg6DutSelect);
    // Only bits 12-15 are replaced, the others are written back as read. Active sockets 1 and 2
    // give 0xC000.
    Reg16Set(fpga::kReg6DutSelect,
             uint16_t((v & ~kReg6DutMask) | (SocketMaskToDutMask(activeSockets_) << 12)));
}

void SimHost::ActiveSocketsSet(uint8_t socketMask) {
    activeSockets_ = socketMask & 0xF;
    MirrorDutMask();
}

void SimHost::BusAttach(bool attached) {
    // Must be set before mirroring: attaching then brings register 6 up to date with changes made
    // while detached, and detaching writes nothing.
    busAttached_ = attached;
    MirrorDutMask();
}

void SimHost::DUTStateSet(uint32_t state, uint16_t socket) {
    Count("DUTStateSet");
    if (socket < 1 || socket > 4) {
        Fault("DUTStateSet of socket " + std::to_string(socket));
        return;
    }
    const uint8_t bit = uint8_t(1u << (socket - 1));
    if (state == 1) {
        // A socket that is out of the job stays inactive; the request is dropped without a fault.
        if (!(outOfJob_ & bit)) activeSockets_ |= bit;
    } else if (state == 4)
        activeSockets_ = uint8_t(activeSockets_ & ~bit);
    else {
        Fault("DUTStateSet with state " + std::to_string(state));
        return;
    }
    MirrorDutMask();
}

uint32_t SimHost::DUTStateGet(uint16_t socket) {
    Count("DUTStateGet");
    if (socket < 1 || socket > 4) {
        Fault("DUTStateGet of socket " + std::to_string(socket));
        // An invalid socket is reported like an inactive one, besides the fault.
        return 4;
    }
    return (activeSockets_ & (1u << (socket - 1))) ? 1 : 4;
}

uint16_t SimHost::ReadSocketGet() const {
    // A socket chosen explicitly wins, even if it is not active; otherwise the lowest active
    // socket is used, and 0 means there is none.
    if (readSocket_) return readSocket_;
    for (uint16_t s = 1; s <= 4; ++s)
        if (activeSockets_ & (1u << (s - 1))) return s;
    return 0;
}

void SimHost::SktModeSet(uint32_t mode) {
    Count("SktModeSet");
    sktModeCalls_.push_back(mode);
    if (mode == 2) {
        // The mode is remembered even when detached, so that MirrorDutMask respects it later.
        singleMode_ = true;
        if (!busAttached_) return;
        const uint16_t socket = ReadSocketGet();
        Reg16Set(fpga::kReg5Mode, uint16_t(Reg16(fpga::kReg5Mode) | kReg5SingleSkt));
        // Both fields are cleared first, so with no valid socket no DUT takes part in a cycle.
        uint16_t v = uint16_t(Reg16(fpga::kReg6DutSelect) & ~(kReg6ReadDut | kReg6DutMask));
        if (socket >= 1 && socket <= 4) {
            const unsigned dut = 5u - socket;
            // Socket 2 is DUT 3: index 2 in bits 8-9 and enable bit 14 give 0x4200.
            v = uint16_t(v | ((dut - 1) << 8) | (1u << (12 + dut - 1)));
        }
        Reg16Set(fpga::kReg6DutSelect, v);
    } else if (mode == 1) {
        // Has to be cleared before MirrorDutMask, which would otherwise return early and leave a
        // single DUT enabled.
        singleMode_ = false;
        if (!busAttached_) return;
        Reg16Set(fpga::kReg5Mode, uint16_t(Reg16(fpga::kReg5Mode) & ~kReg5SingleSkt));
        MirrorDutMask();
    } else {
        Fault("SktModeSet with mode " + std::to_string(mode));
    }
}

// ---- job values -----------------------------------------------------------------

const uint32_t* SimHost::CurOpGet() {
    Count("CurOpGet");
    return curOp_;
}
uint32_t SimHost::JobTypeGet() {
    Count("JobTypeGet");
    return jobType_;
}
void SimHost::BBScanDoneSet(bool done) {
    Count("BBScanDoneSet");
    bbScanDone_.push_back(done);
}
void SimHost::PowerStateSet(bool on) {
    Count("PowerStateSet");
    powerState_.push_back(on);
}

// ---- mass-storage stream -------------------------------------------------------

int SimHost::MassStorageCtl(uint32_t cmd, uint32_t state[2], uint32_t position[2],
                            uint32_t extra[2]) {
    Count("MassStorageCtl");
    // The high word comes first: {1, 0x200} is position 0x100000200. A null pointer counts as
    // position 0.
    const uint64_t given = position ? (uint64_t(position[0]) << 32) | position[1] : uint64_t(0);
    switch (cmd) {
        case 1:
            // Command 1 is a query, so the log gets the current position rather than the one
            // passed in.
            streamCalls_.push_back({cmd, streamPos_});
            if (state) {
                state[0] = streamState_[0];
                state[1] = streamState_[1];
            }
            if (position) {
                position[0] = uint32_t(streamPos_ >> 32);
                position[1] = uint32_t(streamPos_);
            }
            return 1;
        case 2:
            streamCalls_.push_back({cmd, given});
            streamPos_ = given;
            return 1;
        case 3:
            streamCalls_.push_back({cmd, given});
            // A refused seek is logged with its target but leaves the stream where it was. Command
            // 2 sets the position without this check.
            if (seekFail_) return 0;
            streamPos_ = given;
            return 1;
        default: streamCalls_.push_back({cmd, given}); return 0;
    }
}

}  // namespace sim
