// A behavioural NAND flash device in one socket of the simulated programmer.
//
// The FPGA model drives it cycle by cycle (command, address and data cycles,
// read strobes) or, for the state machine, a whole page at a time. It keeps
// only the pages that were written (sparse storage), programming only clears
// bits, an erase gives 0xFF, row bits above the device size are ignored, and
// busy periods run on the simulated clock. It answers only while powered; an
// empty socket drives nothing (the lines read 0xFF, pulled up).
//
// Default device: IDs 0x01 0xAA, 2048 blocks x 64 pages x (2048 + 64) bytes,
// 8-bit bus, five address cycles (two column, three row), the factory's bad
// block mark at byte 2048 of pages 0, 1 and 63 of a bad block.
//
// Status byte: 0x80 not write-protected, 0x40 ready (0x20 follows it),
// 0x01 the last program or erase failed.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "sim/SimClock.h"

namespace sim {

// This device's read-ID bytes: 0x01, 0xAA.
std::vector<uint8_t> DefaultNandIds();

struct NandConfig {
    uint32_t blocks = 2048;
    uint32_t pagesPerBlock = 64;
    uint32_t mainWords = 2048;  // per page, in bus words
    uint32_t spareWords = 64;
    int busWidth = 8;  // 8 or 16
    uint32_t rowCycles = 3;
    std::vector<uint8_t> ids = DefaultNandIds();  // read-ID bytes; more may follow
    // Datasheet-typical busy times.
    uint32_t tR_ns = 25000;
    uint32_t tPROG_ns = 250000;
    uint32_t tBERS_ns = 3000000;
    uint32_t tRST_ns = 5000;
    // The one-time-programmable area: the command bytes that enter it (in
    // this order; reset leaves it) and its number of pages. No entry: none.
    std::vector<uint8_t> otpEntry;
    uint32_t otpPages = 0;
    // The confirm commands of reads and programs inside the OTP area.
    uint8_t otpReadConfirm = 0x30;
    uint8_t otpProgramConfirm = 0x10;
    // Bits 8-15 of the data lines on an 8-bit device.
    uint8_t upperByte = 0x00;
};

// The written pages of one device, indexed by row. Pages are reference
// counted buffers: when a page is programmed with the same bytes another
// device (or this one) stored last, both keep one buffer, which is copied
// before either changes it. Four sockets programmed with the same data so
// hold one copy of it. With a source (the host's image, laid out page
// after page like the device), a page stored with the bytes of a source
// page shares the source's memory instead (copied before it changes); the
// pages looked at are the one at the page's own row and the one after the
// last shared, so a placement that shifts the image is still followed.
class PageStore {
public:
    PageStore(uint32_t pageBytes, uint32_t rows) : pageBytes_(pageBytes), rowCount_(rows) {}
    ~PageStore();
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;

    const uint8_t* Get(uint32_t row) const {
        return row < rows_.size() && rows_[row] ? rows_[row]->Bytes() : nullptr;
    }
    // The page's bytes for writing: a new page reads 0xFF.
    uint8_t* Mutable(uint32_t row);
    // Stores bytes as the page (which must not exist yet), sharing the
    // buffer of the last page stored this way when the bytes are the same.
    void Adopt(uint32_t row, const uint8_t* bytes);
    void Erase(uint32_t row);
    size_t Count() const { return count_; }
    // Memory whose pages may be shared; it must stay unchanged as long as
    // the store lives (null: none).
    void SourceSet(const uint8_t* bytes, size_t size) {
        source_ = bytes;
        sourcePages_ = pageBytes_ ? size / pageBytes_ : 0;
        nextSource_ = 0;
    }

private:
    struct Buf {
        std::atomic<uint32_t> refs;
        uint32_t bytes;
        const uint8_t* shared;  // the source's bytes (null: the buffer's own, after it)
        uint8_t* Bytes() {
            return shared ? const_cast<uint8_t*>(shared) : reinterpret_cast<uint8_t*>(this + 1);
        }
    };
    // A buffer over the source page that holds these bytes (null: none).
    Buf* FromSource(uint32_t row, const uint8_t* bytes);
    static Buf* NewBuf(uint32_t bytes);
    static void Release(Buf* b);
    struct LastShared;
    static LastShared& Last();
    Buf*& Slot(uint32_t row);

    uint32_t pageBytes_;
    uint32_t rowCount_;
    size_t count_ = 0;
    std::vector<Buf*> rows_;
    const uint8_t* source_ = nullptr;
    size_t sourcePages_ = 0;
    size_t nextSource_ = 0;
};

class NandDevice {
    enum class Out { kNone, kStatus, kData, kId };
    enum class Pending { kNone, kRead, kReadSpare, kProgram, kErase, kId };

public:
    static constexpr uint8_t kStatusFail = 0x01;
    static constexpr uint8_t kStatusReady = 0x40;
    static constexpr uint8_t kStatusTrueReady = 0x20;
    static constexpr uint8_t kStatusNotProtected = 0x80;

    explicit NandDevice(NandConfig cfg = NandConfig());

    const NandConfig& Config() const { return cfg_; }
    uint32_t PageBytes() const { return pageBytes_; }
    uint32_t BytesPerWord() const { return uint32_t(cfg_.busWidth / 8); }
    uint32_t Rows() const { return cfg_.blocks * cfg_.pagesPerBlock; }

    // ---- socket state ----------------------------------------------------
    // Power: a device without power ignores every cycle and drives 0x00;
    // power-up starts it reset and ready.
    void PowerSet(bool on);
    bool Powered() const {
        // On while the host's supply is unchanged since the source last
        // answered on.
        if (powerChanges_ != nullptr && *powerChanges_ == poweredSeen_) return true;
        return powerSource_ ? SourcePower() : powered_;
    }
    // Asked at every command cycle when set (the host's supply), instead of PowerSet.
    // With changes, the source is asked again only once *changes differs from
    // the value it had at the last answer (the host counts its supply calls).
    void PowerSourceSet(std::function<bool()> source, const uint64_t* changes = nullptr) {
        powerSource_ = std::move(source);
        powerChanges_ = changes;
        powerSeen_ = changes ? *changes - 1 : 0;
        poweredSeen_ = powerSeen_;
    }
    // An empty socket.
    void PresentSet(bool present) {
        present_ = present;
        CycleStateUpdate();
    }
    bool Present() const { return present_; }
    void IdsSet(std::vector<uint8_t> ids) { cfg_.ids = std::move(ids); }

    // ---- bus cycles --------------------------------------------------------
    void Command(uint8_t cmd);
    void Address(uint8_t a);
    // Data cycles; the common cases (a byte of a page being programmed or
    // read on an 8-bit device, a status poll) are answered inline. The
    // forms with nowNs take the simulated time (Clock::NowNs()) from the
    // caller, which reads the clock once for all sockets of a cycle.
    void DataIn(uint16_t word) { DataIn(word, Clock::NowNs()); }
    void DataIn(uint16_t word, uint64_t nowNs) {
        // The cheap tests first; all of them must hold.
        if (!dataInOpen_ || col_ + bytesPerWord_ > pageBytes_) return;
        if (BusyAt(nowNs) || !Powered()) return;
        if (bytesPerWord_ == 1) {
            regData_[col_++] = uint8_t(word);
        } else {
            regData_[col_++] = uint8_t(word >> 8);
            regData_[col_++] = uint8_t(word);
        }
    }
    uint16_t DataOut() { return DataOut(Clock::NowNs()); }
    uint16_t DataOut(uint64_t nowNs) {
        if (byteOut_ == Out::kData) {
            if (col_ < pageBytes_ && !BusyAt(nowNs) && Powered()) {
                ++stats_.reads;
                return uint16_t(uint16_t(cfg_.upperByte << 8) | regData_[col_++]);
            }
        } else if (byteOut_ == Out::kStatus) {
            const uint16_t upper = uint16_t(cfg_.upperByte << 8);
            if (Powered()) {
                const uint8_t st =
                    BusyAt(nowNs)
                        ? kStatusNotProtected
                        : uint8_t(status_ | kStatusNotProtected | kStatusReady | kStatusTrueReady);
                return uint16_t(upper | st);
            }
        }
        return DataOutOther();
    }
    bool Busy() const { return BusyAt(Clock::NowNs()); }
    bool BusyAt(uint64_t nowNs) const { return nowNs < busyUntil_; }
    // The status fail bit of the last program or erase.
    bool LastOpFailed() const { return (status_ & kStatusFail) != 0; }
    // The time the device becomes ready (ns of the simulated clock); a stuck
    // device never does.
    uint64_t ReadyAtNs() const;

    // ---- page-at-a-time access of the FPGA's state machine ---------------
    // Data cycles of a whole buffer of bus words (bytes for 8-bit, big-endian
    // word pairs for 16-bit), as DataIn would take them one by one.
    void DataInBulk(const uint8_t* bytes, uint32_t words);
    // Read strobes into a buffer (same layout); the machine calls it once the
    // device is ready, so it does not look at the busy time.
    void DataOutBulk(uint8_t* bytes, uint32_t words);

    // ---- direct access for tests and the runner --------------------------
    // A page as stored (main then spare, PageBytes long); 0xFF if never written.
    std::vector<uint8_t> PageGet(uint32_t row) const;
    void PageSet(uint32_t row, const std::vector<uint8_t>& bytes);  // raw overwrite
    bool PageWritten(uint32_t row) const;
    void BlockEraseRaw(uint32_t block);
    size_t PagesStored() const { return pages_.Count(); }
    // The factory's bad-block mark at pages 0, 1 and the last page of the
    // block: by default 0x00 at the first spare word; any spare word (counted
    // in bus words from the start of the spare area) and value may be chosen,
    // every byte of the word taking the value.
    void FactoryBadSet(uint32_t block, uint32_t spareWord = 0, uint8_t value = 0x00);
    // Stores a page as an earlier job left it (main then spare, PageBytes
    // long): like PageSet, but a page equal to the last one stored this way
    // shares its buffer.
    void PageLoad(uint32_t row, const uint8_t* bytes);
    // The host's image, page after page in this device's layout: programmed
    // pages equal to one of its pages share its memory (which must outlive
    // the device and stay unchanged).
    void ImageShare(const uint8_t* bytes, size_t size) { pages_.SourceSet(bytes, size); }
    const std::set<uint32_t>& FactoryBad() const { return factoryBad_; }
    std::vector<uint8_t> OtpPageGet(uint32_t page) const;

    // ---- injected faults -----------------------------------------------------
    void EraseFailSet(uint32_t block) { eraseFail_.insert(block); }
    void ProgramFailSet(uint32_t row) { programFail_.insert(row); }
    // The block's erases fail from the (n + 1)th on, and so do its programs.
    void WearOutSet(uint32_t block, uint32_t goodErases) { wearOut_[block] = goodErases; }
    // Reads of the page deliver this many distinct bits flipped (storage
    // unchanged; at most the page's bits).
    void BitFlipsSet(uint32_t row, uint32_t bits) { bitFlips_[row] = bits; }
    void StuckBusySet(bool stuck) {
        stuckBusy_ = stuck;
        BusyUntilUpdate();
    }
    void FaultsClear();

    // ---- what happened -----------------------------------------------------
    struct Counters {
        uint64_t commands = 0, reads = 0, programs = 0, erases = 0, resets = 0;
    };
    const Counters& Stats() const { return stats_; }
    uint32_t EraseCount(uint32_t block) const;
    // Pages of the block programmed (successfully) since the device was made.
    uint32_t ProgramCount(uint32_t block) const;

private:
    uint16_t DataOutOther();
    uint32_t RowOf() const;
    uint32_t ColumnOf() const;
    void StartBusy(uint64_t ns);
    void LoadRegister(uint32_t row);
    void FinishProgram();
    void FinishErase();
    void ResetState();
    bool CheckPower();
    // The stored bytes of a page for writing (made 0xFF when new, copied
    // first when shared); StoreC: null when the page was never written.
    uint8_t* Store(bool otp, uint32_t row);
    const uint8_t* StoreC(bool otp, uint32_t row) const;
    uint32_t RowMask(uint32_t row) const { return row % Rows(); }

    NandConfig cfg_;
    uint32_t pageBytes_;
    uint32_t fullAddressCycles_;  // column and row cycles of a read or program
    uint32_t bytesPerWord_;       // BytesPerWord()
    bool present_ = true;
    bool powered_ = false;
    std::function<bool()> powerSource_;
    const uint64_t* powerChanges_ = nullptr;
    mutable uint64_t powerSeen_ = 0;
    mutable bool powerAnswer_ = false;
    // powerSeen_ when the source's answer there was on, else a count the
    // supply changes never reach again (they only grow).
    mutable uint64_t poweredSeen_ = 0;
    bool SourcePower() const {
        if (powerChanges_ == nullptr) return powerSource_();
        if (*powerChanges_ != powerSeen_) {
            powerAnswer_ = powerSource_();
            powerSeen_ = *powerChanges_;
            poweredSeen_ = powerAnswer_ ? powerSeen_ : powerSeen_ - 1;
        }
        return powerAnswer_;
    }

    PageStore pages_;
    PageStore otp_;
    std::set<uint32_t> factoryBad_;
    std::vector<uint8_t> reg_;  // page register
    uint8_t* regData_;          // reg_.data(): the register never changes size

    Out out_ = Out::kNone;
    Pending pending_ = Pending::kNone;
    // What the inline data cycles test, kept by CycleStateUpdate whenever
    // out_, pending_, addrCount_ or present_ change: a program takes data
    // (pending_ kProgram, every address cycle given, present_); out_ of a
    // present 8-bit device (else kNone).
    bool dataInOpen_ = false;
    Out byteOut_ = Out::kNone;
    void CycleStateUpdate() {
        dataInOpen_ = pending_ == Pending::kProgram && addrCount_ >= fullAddressCycles_ && present_;
        byteOut_ = bytesPerWord_ == 1 && present_ ? out_ : Out::kNone;
    }
    // Calls CycleStateUpdate on every way out of a command or address cycle.
    struct CycleStateKeeper {
        NandDevice* d;
        ~CycleStateKeeper() { d->CycleStateUpdate(); }
    };
    uint8_t addr_[8] = {};
    uint32_t addrCount_ = 0;
    uint32_t col_ = 0;  // byte position in the page register
    uint32_t idPos_ = 0;
    uint32_t progRow_ = 0;
    bool otpMode_ = false;
    size_t otpSeq_ = 0;
    uint8_t status_ = kStatusNotProtected;
    uint64_t readyAt_ = 0;
    // ReadyAtNs(), kept whenever readyAt_ or stuckBusy_ change: busy before it
    // (a stuck device always: the clock never reaches UINT64_MAX).
    uint64_t busyUntil_ = 0;
    void BusyUntilUpdate() { busyUntil_ = stuckBusy_ ? UINT64_MAX : readyAt_; }

    std::set<uint32_t> eraseFail_, programFail_;
    std::map<uint32_t, uint32_t> wearOut_, bitFlips_, erases_;
    std::vector<uint32_t> programs_;  // per block, grown on the first program
    bool stuckBusy_ = false;
    Counters stats_;
};

}  // namespace sim
