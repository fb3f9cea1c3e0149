/*
 * Simulates a NAND flash chip at the level of bus cycles: commands, addresses and data drive a
 * small state machine (pending_, addr_, out_) around a one-page register. Reads copy a stored page
 * into the register, programs clear bits of the page from it, and erases drop a block's pages.
 * Array changes take effect at once; only the busy deadline runs on simulated time, and until it
 * passes commands other than status and reset are ignored. Pages sit in a sparse store where an
 * absent page is an erased one and equal pages can share a buffer. A confirm command acts only
 * after its setup command and enough address cycles.
 */
#include "sim/nand/NandDevice.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "sim/SimClock.h"

namespace sim {

// With this list as the configured IDs, an ID read answers 0x01, 0xAA and then 0x00 for every
// further cycle.
std::vector<uint8_t> DefaultNandIds() {
    std::vector<uint8_t> ids(2);
    ids[0] = 0x01;
    ids[1] = 0xAA;
    return ids;
}

// Keeps later arithmetic defined: blocks and pagesPerBlock serve as divisors, and rows are
// assembled in 32 bits, so more than four row cycles would shift out of range. For example,
// rowCycles 5 becomes 3 and busWidth 12 becomes 8.
static NandConfig Checked(NandConfig cfg) {
    if (cfg.busWidth != 16) cfg.busWidth = 8;
    if (cfg.blocks == 0) cfg.blocks = 1;
    if (cfg.pagesPerBlock == 0) cfg.pagesPerBlock = 1;
    if (cfg.rowCycles == 0 || cfg.rowCycles > 4) cfg.rowCycles = 3;
    return cfg;
}

// Column address cycles: two for large pages.
static uint32_t ColCycles(const NandConfig& c) { return c.mainWords > 512 ? 2 : 1; }

// Register and page size in bytes, spare area included: 2048 + 64 words on an 8-bit bus give 2112,
// and so do 1024 + 32 words on a 16-bit bus.
static uint32_t PageBytesOf(const NandConfig& c) {
    return (c.mainWords + c.spareWords) * uint32_t(c.busWidth / 8);
}

// Members initialize in the order of their declaration, so cfg_ has to be declared ahead of
// pageBytes_, and both ahead of the stores sized from them.
NandDevice::NandDevice(NandConfig cfg)
    : cfg_(Checked(std::move(cfg))),
      pageBytes_(PageBytesOf(cfg_)),
      fullAddressCycles_(ColCycles(cfg_) + cfg_.rowCycles),
      bytesPerWord_(uint32_t(cfg_.busWidth / 8)),
      pages_(pageBytes_, cfg_.blocks * cfg_.pagesPerBlock),
      otp_(pageBytes_, cfg_.otpPages) {
    reg_.assign(pageBytes_, 0xFF);
    // regData_ points into reg_'s storage, so reg_ must never be resized or reassigned in a way
    // that reallocates; later code only overwrites its bytes in place.
    regData_ = reg_.data();
    CycleStateUpdate();
}

// ---- power and state ----------------------------------------------------------

void NandDevice::PowerSet(bool on) {
    // Either power edge drops the command state, but stored pages and wear counts survive.
    // Switching on a powered device changes nothing, so an operation under way continues.
    if (on && !powered_) ResetState();
    if (!on) ResetState();
    powered_ = on;
}

// With a power source attached, its answer replaces the flag PowerSet left. The edge is noticed
// here, at the next command, and resets the state just as PowerSet would.
bool NandDevice::CheckPower() {
    if (!powerSource_) return powered_;
    const bool p = SourcePower();
    if (p != powered_) {
        ResetState();
        powered_ = p;
    }
    return p;
}

// Also ends OTP mode and clears a failed status. The register and the array are left alone.
void NandDevice::ResetState() {
    out_ = Out::kNone;
    pending_ = Pending::kNone;
    addrCount_ = 0;
    col_ = 0;
    otpMode_ = false;
    otpSeq_ = 0;
    status_ = kStatusNotProtected;
    readyAt_ = 0;
    BusyUntilUpdate();
    CycleStateUpdate();
}

uint64_t NandDevice::ReadyAtNs() const { return busyUntil_; }

// The new deadline replaces the old one, so a reset during a long erase shortens the wait to
// tRST_ns. At 1000 ns, a 25000 ns operation is ready at 26000 ns.
void NandDevice::StartBusy(uint64_t ns) {
    readyAt_ = Clock::NowNs() + ns;
    BusyUntilUpdate();
}

// ---- storage --------------------------------------------------------------------

// The last buffer stored through Adopt on this thread, held so the next
// device programmed with the same bytes can share it.
struct PageStore::LastShared {
    Buf* buf = nullptr;
    ~LastShared() {
        if (buf) Release(buf);
    }
    void Set(Buf* b) {
        // The new reference is taken before the old one is dropped, so setting the buffer already
        // held cannot free it.
        b->refs.fetch_add(1, std::memory_order_relaxed);
        if (buf) Release(buf);
        buf = b;
    }
};

PageStore::LastShared& PageStore::Last() {
    // One per thread, so the pointer itself needs no lock; the buffers can still be shared between
    // stores, which is why their counts are atomic.
    thread_local LastShared last;
    return last;
}

PageStore::~PageStore() {
    for (Buf* b : rows_)
        if (b) Release(b);
}

// Header and page bytes share one allocation. The caller owns the single reference and must fill
// the bytes, which start uninitialized.
PageStore::Buf* PageStore::NewBuf(uint32_t bytes) {
    void* m = ::operator new(sizeof(Buf) + bytes);
    Buf* b = new (m) Buf;
    b->refs.store(1, std::memory_order_relaxed);
    b->bytes = bytes;
    b->shared = nullptr;
    return b;
}

// Makes a buffer that only points at a matching page of source_, or returns null. Those source
// bytes must stay valid and unchanged as long as a row uses them.
PageStore::Buf* PageStore::FromSource(uint32_t row, const uint8_t* bytes) {
    if (source_ == nullptr) return nullptr;
    // The page after the last match is tried first, then the page numbered like the row. If a
    // skipped block puts source page 64 into row 128, the first candidate still finds it.
    const size_t candidates[2] = {nextSource_, row};
    for (size_t page : candidates) {
        if (page >= sourcePages_) continue;
        const uint8_t* at = source_ + page * pageBytes_;
        if (std::memcmp(at, bytes, pageBytes_) != 0) continue;
        void* m = ::operator new(sizeof(Buf));
        Buf* b = new (m) Buf;
        b->refs.store(1, std::memory_order_relaxed);
        b->bytes = pageBytes_;
        b->shared = at;
        nextSource_ = page + 1;
        return b;
    }
    return nullptr;
}

void PageStore::Release(Buf* b) {
    // Only the holder of the last reference frees; acquire-release ordering makes other threads'
    // earlier use of the buffer complete before that.
    if (b->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    b->~Buf();
    ::operator delete(b);
}

PageStore::Buf*& PageStore::Slot(uint32_t row) {
    // The first growth goes straight to rowCount_, so rows inside the device do not cause another.
    // A growth invalidates references returned earlier.
    if (row >= rows_.size()) rows_.resize(std::max<size_t>(row + 1, rowCount_), nullptr);
    return rows_[row];
}

// Gives writable bytes that no other row or store sees. An absent page is created erased, and a
// shared or source-backed one is first copied; count_ rises only in the first case.
uint8_t* PageStore::Mutable(uint32_t row) {
    Buf*& s = Slot(row);
    if (!s) {
        s = NewBuf(pageBytes_);
        std::memset(s->Bytes(), 0xFF, pageBytes_);
        ++count_;
    } else if (s->shared || s->refs.load(std::memory_order_acquire) > 1) {
        Buf* own = NewBuf(pageBytes_);
        std::memcpy(own->Bytes(), s->Bytes(), pageBytes_);
        Release(s);
        s = own;
    }
    return s->Bytes();
}

// Stores a full page of pageBytes_ bytes, replacing what was there rather than ANDing. An empty
// row tries the source, then the last shared buffer, then a buffer of its own.
void PageStore::Adopt(uint32_t row, const uint8_t* bytes) {
    Buf*& s = Slot(row);
    if (s) {
        std::memcpy(Mutable(row), bytes, pageBytes_);
        return;
    }
    if (Buf* b = FromSource(row, bytes)) {
        s = b;
        ++count_;
        return;
    }
    LastShared& last = Last();
    // The size is compared first because stores with different page sizes on one thread use the
    // same remembered buffer.
    if (last.buf && last.buf->bytes == pageBytes_ &&
        std::memcmp(last.buf->Bytes(), bytes, pageBytes_) == 0) {
        last.buf->refs.fetch_add(1, std::memory_order_relaxed);
        s = last.buf;
    } else {
        s = NewBuf(pageBytes_);
        std::memcpy(s->Bytes(), bytes, pageBytes_);
        // The remembered reference raises the count to 2, so a later write to this row copies the
        // page instead of altering the buffer the next device may share.
        last.Set(s);
    }
    ++count_;
}

// Dropping the reference is the whole erase, since an absent row reads as 0xFF; other holders of
// the buffer keep their data.
void PageStore::Erase(uint32_t row) {
    if (row >= rows_.size() || !rows_[row]) return;
    Release(rows_[row]);
    rows_[row] = nullptr;
    --count_;
}

// Asking for writable bytes creates the page, so code that only looks must use StoreC, where null
// means erased.
uint8_t* NandDevice::Store(bool otp, uint32_t row) { return (otp ? otp_ : pages_).Mutable(row); }

const uint8_t* NandDevice::StoreC(bool otp, uint32_t row) const {
    return (otp ? otp_ : pages_).Get(row);
}

std::vector<uint8_t> NandDevice::PageGet(uint32_t row) const {
    const uint8_t* p = StoreC(false, RowMask(row));
    return p ? std::vector<uint8_t>(p, p + pageBytes_) : std::vector<uint8_t>(pageBytes_, 0xFF);
}

std::vector<uint8_t> NandDevice::OtpPageGet(uint32_t page) const {
    const uint8_t* p = StoreC(true, page);
    return p ? std::vector<uint8_t>(p, p + pageBytes_) : std::vector<uint8_t>(pageBytes_, 0xFF);
}

// Replaces the page without programming rules, counters or busy time. Short input is padded with
// 0xFF and excess input is cut.
void NandDevice::PageSet(uint32_t row, const std::vector<uint8_t>& bytes) {
    uint8_t* p = Store(false, RowMask(row));
    const size_t n = std::min<size_t>(bytes.size(), pageBytes_);
    std::memcpy(p, bytes.data(), n);
    std::memset(p + n, 0xFF, pageBytes_ - n);
}

bool NandDevice::PageWritten(uint32_t row) const { return StoreC(false, RowMask(row)) != nullptr; }

// Does not count as wear; FinishErase adds that itself. Block numbers wrap, so block 2050 of a
// 2048-block device is block 2.
void NandDevice::BlockEraseRaw(uint32_t block) {
    block %= cfg_.blocks;
    for (uint32_t p = 0; p < cfg_.pagesPerBlock; ++p) pages_.Erase(block * cfg_.pagesPerBlock + p);
}

void NandDevice::FactoryBadSet(uint32_t block, uint32_t spareWord, uint8_t value) {
    block %= cfg_.blocks;
    factoryBad_.insert(block);
    // A mark position outside the spare area leaves the block listed as bad but writes no mark
    // bytes.
    if (spareWord >= cfg_.spareWords) return;
    // With 64 pages per block the mark goes to pages 0, 1 and 63; spare word 0 after 2048 main
    // words on an 8-bit bus is byte 2048.
    const uint32_t pages[3] = {0, 1, cfg_.pagesPerBlock - 1};
    for (uint32_t pg : pages) {
        if (pg >= cfg_.pagesPerBlock) continue;
        uint8_t* p = Store(false, block * cfg_.pagesPerBlock + pg);
        const uint32_t at = (cfg_.mainWords + spareWord) * BytesPerWord();
        for (uint32_t b = 0; b < BytesPerWord(); ++b) p[at + b] = value;
    }
}

void NandDevice::PageLoad(uint32_t row, const uint8_t* bytes) { pages_.Adopt(RowMask(row), bytes); }

uint32_t NandDevice::ProgramCount(uint32_t block) const {
    // The vector grows only as blocks are programmed, so a block past its end has had none.
    return block < programs_.size() ? programs_[block] : 0;
}

uint32_t NandDevice::EraseCount(uint32_t block) const {
    auto it = erases_.find(block);
    return it == erases_.end() ? 0 : it->second;
}

// Removes injected faults only; factory bad blocks and the program and erase counts remain.
void NandDevice::FaultsClear() {
    eraseFail_.clear();
    programFail_.clear();
    wearOut_.clear();
    bitFlips_.clear();
    stuckBusy_ = false;
    BusyUntilUpdate();
}

// ---- address decoding -------------------------------------------------------------

uint32_t NandDevice::ColumnOf() const {
    // An erase sends no column cycles. Otherwise the low byte comes first: 0x34, 0x02 gives column
    // 0x234.
    const uint32_t cc = pending_ == Pending::kErase ? 0 : ColCycles(cfg_);
    uint32_t col = 0;
    for (uint32_t i = 0; i < cc && i < addrCount_; ++i) col |= uint32_t(addr_[i]) << (8 * i);
    return col;
}

// Skips the column bytes except for an erase, so pending_ must still hold the operation. With two
// column cycles, the bytes 00 00 45 01 00 give row 0x145.
uint32_t NandDevice::RowOf() const {
    const uint32_t cc = pending_ == Pending::kErase ? 0 : ColCycles(cfg_);
    uint32_t row = 0;
    for (uint32_t i = 0; i < cfg_.rowCycles && cc + i < addrCount_; ++i)
        row |= uint32_t(addr_[cc + i]) << (8 * i);
    // Row bits above the device size are ignored.
    if (otpMode_) return cfg_.otpPages ? row % cfg_.otpPages : 0;
    return RowMask(row);
}

// ---- bus cycles -----------------------------------------------------------------------

void NandDevice::Command(uint8_t cmd) {
    const CycleStateKeeper keep{this};
    if (!present_ || !CheckPower()) return;
    ++stats_.commands;
    if (cmd == 0xFF) {
        ++stats_.resets;
        // The reset clears the busy deadline, so StartBusy has to follow it.
        ResetState();
        StartBusy(cfg_.tRST_ns);
        return;
    }
    // Only the output source changes; a setup in progress keeps its address cycles.
    if (cmd == 0x70) {
        out_ = Out::kStatus;
        return;
    }
    if (Busy()) return;  // only status and reset are taken while busy

    // The OTP entry sequence, command by command.
    if (!cfg_.otpEntry.empty()) {
        if (cmd == cfg_.otpEntry[otpSeq_]) {
            if (++otpSeq_ == cfg_.otpEntry.size()) {
                otpMode_ = true;
                otpSeq_ = 0;
            }
            // Commands with an ordinary meaning still do their normal work while they advance the
            // sequence; others are swallowed.
            bool standard = cmd == 0x00 || cmd == 0x30 || cmd == 0x50 || cmd == 0x80 ||
                            cmd == 0x10 || cmd == 0x60 || cmd == 0xD0 || cmd == 0x90;
            if (!standard) return;
        } else {
            // A mismatch may itself be the start of a new attempt: for a sequence A, B, C, the
            // input A, B, A leaves the position at 1.
            otpSeq_ = cmd == cfg_.otpEntry[0] ? 1 : 0;
        }
    }

    if (otpMode_) {
        if (cmd == cfg_.otpReadConfirm)
            cmd = 0x30;
        else if (cmd == cfg_.otpProgramConfirm)
            cmd = 0x10;
    }
    switch (cmd) {
        case 0x00:
        case 0x50:
            // Read setup; without address cycles after a status read it only
            // returns the device to data output.
            pending_ = cmd == 0x00 ? Pending::kRead : Pending::kReadSpare;
            addrCount_ = 0;
            out_ = Out::kData;
            break;
        case 0x30:
            if (pending_ == Pending::kRead && addrCount_ >= ColCycles(cfg_) + cfg_.rowCycles) {
                LoadRegister(RowOf());
                // col_ counts bytes, not words: column 0x400 on a 16-bit bus is byte 2048.
                // Clamping it to the page size keeps later pageBytes_ - col_ from underflowing.
                col_ = std::min(ColumnOf() * BytesPerWord(), pageBytes_);
                out_ = Out::kData;
                StartBusy(cfg_.tR_ns);
            }
            pending_ = Pending::kNone;
            break;
        case 0x80:
            pending_ = Pending::kProgram;
            addrCount_ = 0;
            out_ = Out::kNone;
            // Register bytes the host never loads stay 0xFF and so leave their cells unchanged
            // when programmed.
            std::fill(reg_.begin(), reg_.end(), 0xFF);
            break;
        case 0x10:
            // With too few address cycles the program is dropped without busy time or a status
            // change.
            if (pending_ == Pending::kProgram && addrCount_ >= ColCycles(cfg_) + cfg_.rowCycles)
                FinishProgram();
            pending_ = Pending::kNone;
            break;
        case 0x60:
            pending_ = Pending::kErase;
            addrCount_ = 0;
            out_ = Out::kNone;
            break;
        case 0xD0:
            // FinishErase must run before pending_ is cleared, or RowOf would skip the first row
            // bytes as column cycles.
            if (pending_ == Pending::kErase && addrCount_ >= cfg_.rowCycles) FinishErase();
            pending_ = Pending::kNone;
            break;
        case 0x90:
            pending_ = Pending::kId;
            addrCount_ = 0;
            out_ = Out::kNone;
            break;
        default: break;  // not a command of this device
    }
}

void NandDevice::Address(uint8_t a) {
    const CycleStateKeeper keep{this};
    if (!present_ || !Powered() || Busy()) return;
    if (pending_ == Pending::kNone) return;
    if (addrCount_ < sizeof addr_) addr_[addrCount_] = a;
    // Counting continues past the end of addr_, so the tests for equality with full fire once per
    // setup.
    ++addrCount_;
    const uint32_t full = ColCycles(cfg_) + cfg_.rowCycles;
    switch (pending_) {
        case Pending::kId:
            out_ = Out::kId;
            idPos_ = 0;
            pending_ = Pending::kNone;
            break;
        case Pending::kProgram:
            if (addrCount_ == full) {
                // The row is latched here for FinishProgram, and data cycles then load from col_.
                progRow_ = RowOf();
                col_ = std::min(ColumnOf() * BytesPerWord(), pageBytes_);
            }
            break;
        case Pending::kRead:
        case Pending::kReadSpare:
            // Small-page devices start the read on the last address cycle.
            if (addrCount_ == full && (ColCycles(cfg_) == 1 || pending_ == Pending::kReadSpare)) {
                LoadRegister(RowOf());
                uint32_t col = ColumnOf();
                // A spare read counts its column from the start of the spare area: column 3 after
                // 512 main words is word 515.
                if (pending_ == Pending::kReadSpare) col += cfg_.mainWords;
                col_ = std::min(col * BytesPerWord(), pageBytes_);
                out_ = Out::kData;
                pending_ = Pending::kNone;
                StartBusy(cfg_.tR_ns);
            }
            break;
        default: break;
    }
}

uint16_t NandDevice::DataOutOther() {
    if (!present_) return 0xFFFF;
    if (!Powered()) return 0x0000;
    // An 8-bit device drives only the low half; with upperByte 0xFF an ID byte of 0x01 reads as
    // 0xFF01.
    const uint16_t upper = cfg_.busWidth == 8 ? uint16_t(cfg_.upperByte << 8) : 0;
    switch (out_) {
        case Out::kStatus: {
            // While busy, the ready and fail bits are hidden, so a failure shows only once the
            // device reports ready.
            uint8_t s = status_ | kStatusNotProtected;
            if (Busy())
                s = kStatusNotProtected;
            else
                s |= kStatusReady | kStatusTrueReady;
            return uint16_t(upper | s);
        }
        case Out::kId: {
            const uint8_t b = idPos_ < cfg_.ids.size() ? cfg_.ids[idPos_] : 0x00;
            ++idPos_;
            return uint16_t(upper | b);
        }
        case Out::kData: {
            // A read during busy does not advance col_, so no data is lost to early polling.
            if (Busy()) return uint16_t(upper | 0x00);
            ++stats_.reads;
            if (col_ + BytesPerWord() > pageBytes_)
                return cfg_.busWidth == 8 ? uint16_t(upper | 0xFF) : 0xFFFF;
            if (cfg_.busWidth == 8) return uint16_t(upper | reg_[col_++]);
            // The byte at the lower address is the high half: 0x12, 0x34 reads as 0x1234. Bulk
            // transfers keep the same byte order.
            const uint16_t w = uint16_t((reg_[col_] << 8) | reg_[col_ + 1]);
            col_ += 2;
            return w;
        }
        case Out::kNone:
        default: return cfg_.busWidth == 8 ? uint16_t(upper | 0xFF) : 0xFFFF;
    }
}

void NandDevice::DataInBulk(const uint8_t* bytes, uint32_t words) {
    if (!present_ || !Powered() || Busy()) return;
    if (pending_ != Pending::kProgram || addrCount_ < ColCycles(cfg_) + cfg_.rowCycles) return;
    // Bytes past the page end are discarded: at column 2100 of a 2112-byte page, 12 of 20 bytes
    // are taken.
    const uint32_t n = std::min(words * BytesPerWord(), pageBytes_ - col_);
    std::memcpy(reg_.data() + col_, bytes, n);
    col_ += n;
}

void NandDevice::DataOutBulk(uint8_t* bytes, uint32_t words) {
    const uint32_t want = words * BytesPerWord();
    if (!present_ || !Powered() || out_ != Out::kData) {
        std::memset(bytes, present_ && !Powered() ? 0x00 : 0xFF, want);
        return;
    }
    // One bulk call counts as one read, however many words it moves.
    ++stats_.reads;
    const uint32_t n = std::min(want, pageBytes_ - col_);
    std::memcpy(bytes, reg_.data() + col_, n);
    if (n < want) std::memset(bytes + n, 0xFF, want - n);
    col_ += n;
}

// ---- array operations -------------------------------------------------------------------

void NandDevice::LoadRegister(uint32_t row) {
    const uint8_t* p = StoreC(otpMode_, row);
    if (p)
        std::memcpy(reg_.data(), p, pageBytes_);
    else
        std::fill(reg_.begin(), reg_.end(), 0xFF);
    if (!otpMode_) {
        // Flips touch only the register, so the stored page stays intact and each load shows the
        // same errors. For row 1 of a 2112-byte page, i = 0 flips bit 0 of byte 131, i = 1 bit 1
        // of byte 1108, and i = 2112 bit 1 of byte 131.
        auto it = bitFlips_.find(row);
        if (it != bitFlips_.end()) {
            // Distinct bits: the first pass over the page's bytes flips bit
            // i % 8 of each; pass q flips the bit q places further on, so no
            // count revisits a bit (a page has pageBytes * 8 of them).
            for (uint32_t i = 0; i < it->second && i < pageBytes_ * 8; ++i) {
                const uint32_t pass = i / pageBytes_;
                const uint32_t byte = (row * 131u + i * 977u) % pageBytes_;
                reg_[byte] ^= uint8_t(1u << ((i % pageBytes_ + pass) % 8));
            }
        }
    }
}

void NandDevice::FinishProgram() {
    ++stats_.programs;
    StartBusy(cfg_.tPROG_ns);
    const uint32_t row = progRow_;
    const uint32_t block = row / cfg_.pagesPerBlock;
    bool fail = false;
    if (otpMode_) {
        fail = cfg_.otpPages == 0;
    } else {
        fail = programFail_.count(row) != 0;
        auto w = wearOut_.find(block);
        // A limit of 3 allows three erases; after the third, both programs and erases of the block
        // fail.
        if (w != wearOut_.end() && EraseCount(block) >= w->second) fail = true;
    }
    // A failed program still takes its busy time but changes neither the page nor the block's
    // program count.
    if (fail) {
        status_ |= kStatusFail;
        return;
    }
    status_ = uint8_t(status_ & ~kStatusFail);
    if (!otpMode_) {
        if (programs_.size() <= block) programs_.resize(size_t(block) + 1, 0);
        ++programs_[block];
    }
    PageStore& store = otpMode_ ? otp_ : pages_;
    const uint8_t* s = reg_.data();
    // An erased page takes the register as it is.
    const uint8_t* cur = store.Get(row);
    if (!cur) {
        store.Adopt(row, s);
        return;
    }
    // Programming only clears bits; eight bytes at a time. A program that
    // clears none leaves the (perhaps shared) page untouched.
    uint32_t i = 0;
    for (; i + 8 <= pageBytes_; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, cur + i, 8);
        std::memcpy(&b, s + i, 8);
        // Stops at the first group where the AND would clear a bit, such as cell 0xF0 with data
        // 0x3C giving 0x30. i is kept, since everything before it is already final.
        if ((a & b) != a) break;
    }
    // True only when the loop above ran out without a difference, leaving fewer than eight bytes
    // to compare.
    if (i + 8 > pageBytes_) {
        for (; i < pageBytes_; ++i)
            if ((cur[i] & s[i]) != cur[i]) break;
        if (i == pageBytes_) return;
    }
    // Mutable may release the buffer cur points into, so only d is used from here on; offsets are
    // the same in the copy.
    uint8_t* d = store.Mutable(row);
    for (; i + 8 <= pageBytes_; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, d + i, 8);
        std::memcpy(&b, s + i, 8);
        a &= b;
        std::memcpy(d + i, &a, 8);
    }
    for (; i < pageBytes_; ++i) d[i] &= s[i];
}

void NandDevice::FinishErase() {
    ++stats_.erases;
    StartBusy(cfg_.tBERS_ns);
    // OTP pages cannot be erased; the attempt takes the full busy time and reports failure.
    if (otpMode_) {
        status_ |= kStatusFail;
        return;
    }
    // The page bits of the row are dropped by the division: row 325 with 64 pages per block erases
    // block 5.
    const uint32_t block = RowOf() / cfg_.pagesPerBlock;
    bool fail = eraseFail_.count(block) != 0;
    auto w = wearOut_.find(block);
    if (w != wearOut_.end() && EraseCount(block) >= w->second) fail = true;
    if (fail) {
        status_ |= kStatusFail;
        return;
    }
    status_ = uint8_t(status_ & ~kStatusFail);
    BlockEraseRaw(block);
    // Counted only on success, so the wear limit compares against completed erases.
    ++erases_[block];
}

}  // namespace sim
