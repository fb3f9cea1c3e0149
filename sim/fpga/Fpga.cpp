/*
 * Models the FPGA as byte arrays for its pages and turns bus cycles on certain registers into
 * command, address and data cycles on up to four NAND devices. Cycles arrive through the mapped
 * targets or through the page handlers, and both routes end in the same read and write functions.
 * Three derived states have to follow the registers: gang_ (enabled DUTs and kind of cycle),
 * ramSlot_ (RAM areas the version has) and the plain maps (bytes the bus may access directly). A
 * state-machine pass is computed in full when it is started, and the simulated clock decides when
 * its status shows it finished. The mass-storage channel fills the page RAM, from which Quickline
 * versions take their pass data.
 */
#include "sim/fpga/Fpga.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "sim/SimClock.h"

namespace sim {

namespace {
using namespace fpga;

constexpr uint32_t G(uint32_t addr) { return addr - kGeneralPage; }

// General page offsets.
constexpr uint32_t kOffWritePort = G(kWritePort0);
constexpr uint32_t kOffReg5 = G(kReg5Mode);
constexpr uint32_t kOffReg6 = G(kReg6DutSelect);
constexpr uint32_t kOffReg7 = G(kReg7DataSelect);
constexpr uint32_t kOffReg8 = G(kReg8PinCtrl);
constexpr uint32_t kOffReg9 = G(kReg9PinConfig);
constexpr uint32_t kOffVersion = G(kReg12Version);
constexpr uint32_t kOffReadPort = G(kReadPort0);
constexpr uint32_t kOffGang = G(kGangPort);
constexpr uint32_t kOffSingle = G(kSinglePort);
constexpr uint32_t kOffCompData = G(kCompData);
constexpr uint32_t kOffCompMask = G(kCompMask);

// Together 0x807C: the bits of register 5 that come from the configured pin groups.
constexpr uint16_t kReg5GroupBits = 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x8000;

// Page D offsets.
constexpr uint32_t kOffNandCtrl = 0x00;
constexpr uint32_t kOffSmCtrl = 0x80;
constexpr uint32_t kOffSmCount = 0x84;
constexpr uint32_t kOffSmStart = 0x88;
constexpr uint32_t kOffSmCompQ = 0x8C;
constexpr uint32_t kOffBitErr = 0xA4;
constexpr uint32_t kOffQlOffset = 0xB0;
constexpr uint32_t kOffCompCtrl = 0xB4;
constexpr uint32_t kOffMsBramAddr = 0x250;
constexpr uint32_t kOffBram = 0x10000;
// The upper half of the 8 KiB block RAM at 0x10000, so as bank 1 it offers 0x1000 bytes, against
// 0x2000 in the separate RAM at 0x14000.
constexpr uint32_t kOffBramBank1Old = 0x11000;
constexpr uint32_t kOffAddrRam = 0x12000;
// Sixteen 32-bit entries, eight for each bank.
constexpr uint32_t kAddrRamBytes = 16 * 4;
constexpr uint32_t kOffBram3 = 0x14000;
constexpr uint32_t kBramBytes = 0x2000;
constexpr uint32_t kOffRecords = 0x16000;
constexpr uint32_t kRecordBytes = 255 * 4;
constexpr uint32_t kOffPageRam = 0x18000;
constexpr uint32_t kPageRam = kQLPageRamBytes;

// Mass-storage register offsets from kMassStorageBase.
constexpr uint32_t kOffMsCtrl = kMassStorageCtrl - kMassStorageBase;
constexpr uint32_t kMsBusy = 0x400;
constexpr uint32_t kMsErrors = 0x800 | 0x1000 | 0x2000;
constexpr uint32_t kMsStrobe = 0x20000;
constexpr uint32_t kMsWrap = 0x800000;
constexpr uint32_t kSectorNs = 20000;

inline int Popcount(uint32_t v) { return __builtin_popcount(v); }
// The copy allows a pointer of any alignment; the swap yields the port value on a little-endian
// host.
inline uint16_t Be16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return __builtin_bswap16(v);
}
}  // namespace

// The bus address of a page's offset 0.
uint32_t Fpga::PageBase(PageIdx idx) {
    return idx == kPageGeneral   ? kGeneralPage
           : idx == kPageNandLow ? kNandPage
                                 : kNandPage + kOffBram;
}

// One mapped range of the FPGA.
class Fpga::Target : public BusTarget {
public:
    // The kind alone tells the mappings apart, since each target sees offsets from its own base
    // and offset 0 means a different register for each.
    enum Kind { kGeneral, kNand, kMs, kWindow, kCounter };
    Target(Fpga* f, Kind k) : f_(f), k_(k) {}
    uint32_t BusRead(uint32_t off, int width) override {
        switch (k_) {
            case kGeneral: return f_->GeneralRead(off, width);
            case kNand: return f_->NandRead(off, width);
            case kMs: return f_->MsRead(off, width);
            case kWindow: return f_->WindowRead(off, width);
            default: return f_->CounterRead(off, width);
        }
    }
    void BusWrite(uint32_t off, uint32_t v, int width) override {
        switch (k_) {
            case kGeneral: f_->GeneralWrite(off, v, width); break;
            case kNand: f_->NandWrite(off, v, width); break;
            case kMs: f_->MsWrite(off, v, width); break;
            case kWindow: f_->WindowWrite(off, v, width); break;
            // Writes to the free-running counter are dropped.
            default: break;
        }
    }

private:
    Fpga* f_;
    Kind k_;
};

Fpga::Fpga(FpgaConfig cfg)
    : cfg_(cfg), gen_(kGeneralPageSize, 0), nand_(kNandPageSize, 0), ms_(kMassStorageSize, 0) {
    // Both halves of page D live in nand_, the high one 0x10000 bytes in. The handlers keep these
    // raw pointers, so gen_ and nand_ must not be resized afterwards.
    uint8_t* const mem[kPageCount] = {gen_.data(), nand_.data(), nand_.data() + kOffBram};
    using Read = uint32_t (*)(void*, uint32_t, int);
    using Write = void (*)(void*, uint32_t, uint32_t, int);
    const Read read[kPageCount] = {&PageRead<kPageGeneral>, &PageRead<kPageNandLow>,
                                   &PageRead<kPageNandHigh>};
    const Write write[kPageCount] = {&PageWrite<kPageGeneral>, &PageWrite<kPageNandLow>,
                                     &PageWrite<kPageNandHigh>};
    for (int i = 0; i < kPageCount; ++i) {
        Page& p = pages_[i];
        p.idx = PageIdx(i);
        p.plain.assign(0x10000, 0);
        p.handlers = {p.plain.data(), mem[i], read[i], write[i], this};
    }
    // Has to follow the loop: VersionSet ends in PlainUpdate, which uses each page's idx and fills
    // its plain map.
    VersionSet(cfg_.version, cfg_.revision);
    Put(gen_, kOffReg5, cfg_.extPinGroups & kReg5GroupBits, 2);
    GangDecode();
    // Install picks the targets by index, so this order and the one there must match.
    targets_.emplace_back(new Target(this, Target::kGeneral));
    targets_.emplace_back(new Target(this, Target::kNand));
    targets_.emplace_back(new Target(this, Target::kMs));
    targets_.emplace_back(new Target(this, Target::kWindow));
    targets_.emplace_back(new Target(this, Target::kCounter));
}

Fpga::~Fpga() { Uninstall(); }

void Fpga::Install() {
    if (installed_) return;
    Bus::Map(kGeneralPage, kGeneralPageSize, targets_[0].get());
    Bus::Map(kNandPage, kNandPageSize, targets_[1].get());
    Bus::Map(kMassStorageBase, kMassStorageSize, targets_[2].get());
    Bus::Map(kQLPageRamWindow, kQLPageRamBytes, targets_[3].get());
    Bus::Map(kFreeRunCounter, 2, targets_[4].get());
    if (cfg_.pageHandlers) {
        // The general page's cycles and page D's (registers and RAM areas)
        // go straight to the model, the plain ones to its bytes.
        Bus::PageSet(kGeneralPage >> 16, &pages_[kPageGeneral].handlers, targets_[0].get());
        Bus::PageSet(kNandPage >> 16, &pages_[kPageNandLow].handlers, targets_[1].get());
        // Page D spans two 64 KiB bus pages, registers in the first and RAM areas in the second,
        // and both belong to the one NAND target.
        Bus::PageSet((kNandPage >> 16) + 1, &pages_[kPageNandHigh].handlers, targets_[1].get());
    }
    installed_ = true;
}

void Fpga::Uninstall() {
    if (!installed_) return;
    // Unmapping a target also removes the page handlers installed with it as owner, so they need
    // no step of their own.
    for (auto& t : targets_) Bus::Unmap(t.get());
    installed_ = false;
}

void Fpga::VersionSet(uint16_t version, uint8_t revision) {
    cfg_.version = version;
    cfg_.revision = revision;
    // Stored directly, because bus writes to the version register are dropped. The RAM map depends
    // on cfg_, so it is rebuilt last.
    Put(gen_, kOffVersion, (uint32_t(revision) << 24) | version, 4);
    RamMapUpdate();
}

// Each slot stands for 8 KiB of page D's RAM half: 0 means no RAM, 1 a slot that is all RAM, 2 a
// slot where RamPresent must check the offset. The slot is (off - 0x10000) >> 13, so the records
// at 0x16000 are slot 3. The entries must agree with RamPresent, and the plain maps are derived
// from them, hence the update at the end.
void Fpga::RamMapUpdate() {
    const bool acc = Accelerated(), ql = Quickline();
    ramSlot_[0] = acc && !ql ? 1 : 0;  // block RAM
    ramSlot_[1] = acc ? 2 : 0;         // address RAM
    ramSlot_[2] = HasSecondPageRam() ? 1 : 0;
    ramSlot_[3] = HasRecordRam() ? 2 : 0;
    ramSlot_[4] = ramSlot_[5] = ql ? 1 : 0;  // page RAM
    ramSlot_[6] = ql ? 2 : 0;
    ramSlot_[7] = 0;
    PlainUpdate();
}

bool Fpga::Accelerated() const {
    const uint16_t v = cfg_.version;
    return v == 0xF110 || v == 0xF111 || v == 0xF116 || v == 0xF112 || v == 0xF117;
}

void Fpga::DeviceSet(int dut, NandDevice* dev) {
    // Numbers outside 0-3 wrap, so 5 replaces DUT 1. Null empties the position. The pointer is
    // kept but not owned, and GangLive copies it, so a device must be taken out here before it is
    // destroyed.
    dev_[dut & 3] = dev;
    GangLive();
}

// The devices of the enabled DUTs, in DUT order.
void Fpga::GangLive() {
    // Packs the devices so that data cycles loop over liveCount entries only. With enabled =
    // 0b1011 and no device at DUT 1, liveDut holds 0 and 3 and emptyEnabled is 0b0010. Has to run
    // after each change of enabled or dev_.
    GangState& g = gang_;
    g.liveCount = 0;
    g.emptyEnabled = 0;
    for (int k = 0; k < 4; ++k) {
        if (!(g.enabled & (1 << k))) continue;
        if (!dev_[k]) {
            g.emptyEnabled = uint8_t(g.emptyEnabled | (1 << k));
            continue;
        }
        g.liveDev[g.liveCount] = dev_[k];
        g.liveDut[g.liveCount] = uint8_t(k);
        ++g.liveCount;
    }
}

// Rebuilds gang_ completely, for callers that may have changed any of the registers behind it.
void Fpga::GangDecode() {
    GangState& g = gang_;
    g.active = uint8_t((G16(kOffReg6) >> 12) & 0xF);
    g.dataLinesOnly = (Get(gen_, kOffReg8, 4) & 0x40) != 0;
    GangDecodeCtrl();
}

// Register 4: the chip enables, CLE and ALE.
void Fpga::GangDecodeCtrl() {
    GangState& g = gang_;
    const uint32_t ctrl = D32(kOffNandCtrl);
    g.ceHigh = uint8_t(ctrl & 0xF);
    // A chip-enable bit of 1 switches its DUT off: active 0xF with ctrl 0xE leaves 0xF & ~0xE = 1,
    // DUT 0 alone.
    g.enabled = uint8_t(g.active & ~g.ceHigh);
    GangLive();
    g.cle = (ctrl & cfg_.cleBits) != 0;
    g.ale = (ctrl & cfg_.aleBits) != 0;
}

void Fpga::GangDecodeGeneral(uint32_t off, int width) {
    // An overlap test, since a cycle need not start at the register: for a 2-byte register both a
    // 1-byte write at reg + 1 and a 4-byte write at reg - 2 touch it.
    auto touches = [&](uint32_t reg, uint32_t bytes) {
        return off < reg + bytes && reg < off + uint32_t(width);
    };
    if (touches(kOffReg8, 4)) gang_.dataLinesOnly = (Get(gen_, kOffReg8, 4) & 0x40) != 0;
    if (touches(kOffReg6, 2)) {
        gang_.active = uint8_t((G16(kOffReg6) >> 12) & 0xF);
        gang_.enabled = uint8_t(gang_.active & ~gang_.ceHigh);
        GangLive();
    }
}

// ---- the pages the bus hands to the model ------------------------------------------------

template <Fpga::PageIdx P>
uint32_t Fpga::PageRead(void* fpga, uint32_t addr, int width) {
    Fpga* f = static_cast<Fpga*>(fpga);
    // Handlers receive the full bus address, unlike targets, so the offset in the 64 KiB page is
    // taken from the low 16 bits.
    const uint32_t off = addr & 0xFFFFu;
    if (P == kPageGeneral) {
        // The rest of the 64 KiB page is not the general page's.
        if (off >= kGeneralPageSize) return Bus::ReadMapped(addr, width);
        // Booked only after the exit above, because ReadMapped books its own cycle and the access
        // would otherwise count twice.
        bus::CycleBook();
        // The gang port first: the cycle of every word of a page.
        if (off == kOffGang) return f->Broken(kGangPort, f->GangRead());
        return f->GeneralRead(off, width);
    }
    bus::CycleBook();
    // Offset 0x4000 in the high page becomes 0x14000, the numbering that NandRead and the RAM map
    // use.
    return f->NandRead((P == kPageNandHigh ? kOffBram : 0) + off, width);
}

template <Fpga::PageIdx P>
void Fpga::PageWrite(void* fpga, uint32_t addr, uint32_t value, int width) {
    Fpga* f = static_cast<Fpga*>(fpga);
    const uint32_t off = addr & 0xFFFFu;
    if (P == kPageGeneral) {
        if (off >= kGeneralPageSize) return Bus::WriteMapped(addr, value, width);
        bus::CycleBook();
        if (off == kOffGang) return f->GangWrite(uint16_t(value));
        return f->GeneralWrite(off, value, width);
    }
    bus::CycleBook();
    f->NandWrite((P == kPageNandHigh ? kOffBram : 0) + off, value, width);
}

// The plain cycles are those whose answer in GeneralRead / GeneralWrite /
// NandRead / NandWrite is the load or store of their bytes alone.
bool Fpga::PlainGeneralRead(uint32_t off, int width) const {
    if (off + uint32_t(width) > kGeneralPageSize) return false;
    if (off == kOffGang || off == kOffSingle) return false;
    if (off == kOffReg9 && width > 1) return false;  // the low 8 bits alone
    return true;
}

bool Fpga::PlainGeneralWrite(uint32_t off, int width) const {
    const uint32_t end = off + uint32_t(width);
    if (end > kGeneralPageSize) return false;
    if (off == kOffGang) return false;
    if (off >= kOffVersion && off < kOffVersion + 4) return false;    // read-only
    if (off >= kOffReadPort && off < kOffReadPort + 8) return false;  // read-only
    if (off == kOffReg5 && width == 2) return false;                  // board bits kept
    // Registers 6 and 8 are decoded when written.
    auto touches = [&](uint32_t reg, uint32_t bytes) { return off < reg + bytes && reg < end; };
    return !touches(kOffReg6, 2) && !touches(kOffReg8, 4);
}

bool Fpga::PlainNandRead(uint32_t off, int width) const {
    if (off + uint32_t(width) > kNandPageSize) return false;
    if (off >= kOffBram) {
        // Absent RAM must read as 0 whatever nand_ holds there, so a direct load would give a
        // wrong answer.
        if (!RamPresent(off)) return false;
    } else if (off == kOffSmCtrl || off == kOffMsBramAddr) {
        return false;
    }
    return true;
}

bool Fpga::PlainNandWrite(uint32_t off, int width) const {
    if (off + uint32_t(width) > kNandPageSize) return false;
    if (off >= kOffBram) {
        const uint8_t slot = ramSlot_[(off - kOffBram) >> 13];
        return slot == 1 || (slot == 2 && RamPresent(off));
    }
    // Register 4 is decoded when written; the state machine's control and
    // results and the block-RAM address have their own answers.
    return off >= kOffNandCtrl + 4 && off != kOffSmCtrl && off != kOffSmCompQ &&
           off != kOffBitErr && off != kOffMsBramAddr;
}

uint8_t Fpga::PlainBits(PageIdx idx, uint32_t off) const {
    uint8_t bits = 0;
    // The width multiplies the base flag, giving one bit for each of the widths 1, 2 and 4. A mask
    // of 7 times the flag therefore covers them all, as used in PlainUpdate.
    for (int w = 1; w <= 4; w *= 2) {
        if (off + uint32_t(w) > 0x10000) continue;  // wholly inside the page
        bool r, wr;
        if (idx == kPageGeneral) {
            r = PlainGeneralRead(off, w);
            wr = PlainGeneralWrite(off, w);
        } else {
            const uint32_t d = (idx == kPageNandHigh ? kOffBram : 0u) + off;
            r = PlainNandRead(d, w);
            wr = PlainNandWrite(d, w);
        }
        if (r) bits = uint8_t(bits | bus::kPlainRead * w);
        if (wr) bits = uint8_t(bits | bus::kPlainWrite * w);
    }
    return bits;
}

// Recomputes which cycles the bus may serve from the bytes alone. It reads ramSlot_ and broken_,
// so a change to either has to end here: a stale flag would let the bus bypass a register fault or
// store into RAM the version does not have.
void Fpga::PlainUpdate() {
    // Offset by offset where the registers are; a run of plain registers or
    // of one RAM slot at once (their offsets all answer alike, but the last
    // three of the page).
    auto offsets = [&](Page& p, uint32_t from, uint32_t to) {
        for (uint32_t off = from; off < to; ++off) p.plain[off] = PlainBits(p.idx, off);
    };
    auto run = [&](Page& p, uint32_t from, uint32_t to) {
        std::fill(p.plain.begin() + from, p.plain.begin() + to, PlainBits(p.idx, from));
    };
    Page& g = pages_[kPageGeneral];
    offsets(g, 0, kGeneralPageSize);
    // No flags past the general page, so those cycles reach the handlers, which pass them on to
    // the bus map.
    std::fill(g.plain.begin() + kGeneralPageSize, g.plain.end(), 0);
    Page& lo = pages_[kPageNandLow];
    constexpr uint32_t kRegsEnd = kOffMsBramAddr + 4;
    offsets(lo, 0, kRegsEnd);
    run(lo, kRegsEnd, 0xFFFC);
    offsets(lo, 0xFFFC, 0x10000);
    Page& hi = pages_[kPageNandHigh];
    for (uint32_t slot = 0; slot < 8; ++slot) {
        const uint32_t from = slot * kBramBytes, to = from + kBramBytes;
        // In a partly filled slot the answer changes inside the slot: the address RAM is present
        // up to 0x1203F and absent from 0x12040.
        if (ramSlot_[slot] == 2)
            offsets(hi, from, to);
        else
            run(hi, from, to);
    }
    offsets(hi, 0xFFFC, 0x10000);
    // A broken register's reads are not plain.
    for (const auto& b : broken_) {
        for (Page& p : pages_) {
            // For an address below the page the unsigned difference wraps to a large number, so
            // the one comparison rejects both sides.
            const uint32_t off = b.first - PageBase(p.idx);
            if (off < 0x10000) p.plain[off] &= uint8_t(~(bus::kPlainRead * 7));
        }
    }
}

// ---- byte-array registers -------------------------------------------------------------

uint32_t Fpga::Get(const std::vector<uint8_t>& v, uint32_t off, int width) const {
    // A read that would pass the end gives 0 as a whole, not the bytes still inside; Put likewise
    // drops such a write entirely.
    if (off + uint32_t(width) > v.size()) return 0;
    const uint8_t* p = v.data() + off;
    switch (width) {
        case 1: return p[0];
        case 2: return uint32_t(p[0] << 8 | p[1]);
        default: return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }
}

void Fpga::Put(std::vector<uint8_t>& v, uint32_t off, uint32_t value, int width) {
    if (off + uint32_t(width) > v.size()) return;
    uint8_t* p = v.data() + off;
    switch (width) {
        case 1: p[0] = uint8_t(value); break;
        case 2:
            p[0] = uint8_t(value >> 8);
            p[1] = uint8_t(value);
            break;
        default:
            p[0] = uint8_t(value >> 24);
            p[1] = uint8_t(value >> 16);
            p[2] = uint8_t(value >> 8);
            p[3] = uint8_t(value);
            break;
    }
}

// Faults are keyed by the address a read starts at, and the mask changes the value read, not the
// stored bytes: with mask 0x0001 a stored 0x1234 reads as 0x1235.
uint32_t Fpga::BrokenSlow(uint32_t addr, uint32_t v) const {
    auto it = broken_.find(addr);
    return it == broken_.end() ? v : v ^ it->second;
}

void Fpga::RegisterBreak(uint32_t addr, uint32_t xorMask) {
    broken_[addr] = xorMask;
    PlainUpdate();
}

// Clearing smFault_ also frees a pass held by fault 2, as its stored end time counts again. The
// plain maps are rebuilt so that formerly broken registers can be read directly.
void Fpga::FaultsClear() {
    broken_.clear();
    smFault_ = 0;
    msErrInjected_ = 0;
    PlainUpdate();
}

uint32_t Fpga::Peek(uint32_t addr, int width) const {
    // Unsigned wrap-around makes each comparison test both ends of a range. Only stored bytes are
    // returned: no device is cycled, no time passes and register faults are not applied.
    if (addr - kGeneralPage < kGeneralPageSize) return Get(gen_, addr - kGeneralPage, width);
    if (addr - kNandPage < kNandPageSize) return Get(nand_, addr - kNandPage, width);
    if (addr - kMassStorageBase < kMassStorageSize) return Get(ms_, addr - kMassStorageBase, width);
    if (addr - kQLPageRamWindow < kQLPageRamBytes)
        return Get(nand_, kOffPageRam + (addr - kQLPageRamWindow), width);
    return 0;
}

void Fpga::Poke(uint32_t addr, uint32_t value, int width) {
    if (addr - kGeneralPage < kGeneralPageSize)
        Put(gen_, addr - kGeneralPage, value, width);
    else if (addr - kNandPage < kNandPageSize)
        Put(nand_, addr - kNandPage, value, width);
    else if (addr - kMassStorageBase < kMassStorageSize)
        Put(ms_, addr - kMassStorageBase, value, width);
    else if (addr - kQLPageRamWindow < kQLPageRamBytes)
        Put(nand_, kOffPageRam + (addr - kQLPageRamWindow), value, width);
    // The bytes of registers 4, 6 or 8 may have changed, so gang_ is decoded again. Poking the
    // version register changes its bytes only; cfg_ and the RAM map follow VersionSet.
    GangDecode();
}

// ---- general page --------------------------------------------------------------------

void Fpga::GangWrite(uint16_t v) {
    ++stats_.gangWrites;
    const GangState& g = gang_;
    if (g.dataLinesOnly) return;  // data lines driven only
    const uint8_t* ports = gen_.data() + kOffWritePort;
    // Register 7 picks the source of each data line: 0 takes the gang value, 1 the DUT's own write
    // port. With v = 0x12AB, select = 0xFF00 and a port of 0x3400 the DUT gets 0x00AB | 0x3400 =
    // 0x34AB.
    const uint16_t select = G16(kOffReg7);
    const uint16_t shared = uint16_t(v & ~select);
    if (!g.ale && !g.cle) {
        // A data cycle, the common case.
        const uint64_t now = Clock::NowNs();
        for (int i = 0; i < g.liveCount; ++i) {
            const uint16_t port = Be16(ports + 2 * g.liveDut[i]);
            g.liveDev[i]->DataIn(uint16_t(shared | (port & select)), now);
        }
        return;
    }
    for (int k = 0; k < 4; ++k) {
        NandDevice* d = dev_[k];
        if (!(g.enabled & (1 << k)) || !d) continue;
        const uint16_t val = uint16_t(shared | (Be16(ports + 2 * k) & select));
        // ALE wins when CLE is set as well, and only the low 8 lines carry an address or command.
        if (g.ale)
            d->Address(uint8_t(val));
        else
            d->Command(uint8_t(val));
    }
}

uint16_t Fpga::GangRead() {
    ++stats_.gangReads;
    const GangState& g = gang_;
    uint8_t* gen = gen_.data();
    // Offset + 3 is the low byte of the big-endian register. Its bit 3 selects each DUT's write
    // port as the expected value instead of the common compare data.
    const bool ownPort = (nand_[kOffCompCtrl + 3] & 0x8) != 0;
    const uint16_t compData = G16(kOffCompData);
    // A mask bit of 1 takes its line out of the comparison: mask 0xFF00 gives care 0x00FF, the low
    // byte alone.
    const uint16_t care = uint16_t(~G16(kOffCompMask));
    uint16_t mismatch = 0;
    // Each enabled DUT's output is latched in its read port and compared
    // with its expected value.
    auto latch = [&](uint32_t k, uint16_t out) {
        const uint16_t be = __builtin_bswap16(out);
        std::memcpy(gen + kOffReadPort + 2 * k, &be, 2);
        const uint16_t expected = ownPort ? Be16(gen + kOffWritePort + 2 * k) : compData;
        // Bit k of the result belongs to DUT k, so mismatches at DUTs 0 and 2 read as 0x0005. A
        // DUT that is not enabled leaves its bit 0.
        if ((out ^ expected) & care) mismatch = uint16_t(mismatch | (1u << k));
    };
    const uint64_t now = Clock::NowNs();
    for (int i = 0; i < g.liveCount; ++i) latch(g.liveDut[i], g.liveDev[i]->DataOut(now));
    // Enabled DUTs without a device read as 0xFFFF and are compared too. Each step clears the
    // lowest set bit of e.
    for (unsigned e = g.emptyEnabled; e != 0; e &= e - 1) latch(uint32_t(__builtin_ctz(e)), 0xFFFF);
    if (cfg_.pollWaitNs) {
        // A poll that finds a device busy waits.
        for (int i = 0; i < g.liveCount; ++i) {
            if (g.liveDev[i]->BusyAt(now)) {
                // Waits once for each gang read, however many devices are busy.
                Clock::AdvanceNs(cfg_.pollWaitNs);
                break;
            }
        }
    }
    return mismatch;
}

uint16_t Fpga::SingleRead() {
    // Bits 8-9 of register 6 choose the DUT. One that is not enabled gives 0xFFFF and leaves its
    // read port alone, while an enabled one without a device also latches the 0xFFFF.
    const int k = (G16(kOffReg6) >> 8) & 3;
    if (!(EnabledDuts() & (1 << k))) return 0xFFFF;
    NandDevice* d = dev_[k];
    const uint16_t out = d ? d->DataOut() : 0xFFFF;
    Put(gen_, kOffReadPort + 2 * uint32_t(k), out, 2);
    return out;
}

uint32_t Fpga::GeneralRead(uint32_t off, int width) {
    uint32_t v;
    if (off == kOffGang)
        v = GangRead();
    else if (off == kOffSingle)
        v = SingleRead();
    else if (off == kOffReg9)
        v = Get(gen_, off, width) & 0xFF;
    else
        v = Get(gen_, off, width);
    return Broken(kGeneralPage + off, v);
}

void Fpga::GeneralWrite(uint32_t off, uint32_t value, int width) {
    if (off == kOffGang) {
        GangWrite(uint16_t(value));
        return;
    }
    if (off >= kOffVersion && off < kOffVersion + 4) return;    // read-only
    if (off >= kOffReadPort && off < kOffReadPort + 8) return;  // read-only
    if (off == kOffReg5 && width == 2) {
        // With groups 0x0008 a write of 0xFFFF is stored as 0x7F83 | 0x0008 = 0x7F8B.
        value = (value & ~uint32_t(kReg5GroupBits)) | (cfg_.extPinGroups & kReg5GroupBits);
    }
    Put(gen_, off, value, width);
    // Comes after the store, since the decoding reads registers 6 and 8 back from gen_.
    GangDecodeGeneral(off, width);
}

// ---- page D -----------------------------------------------------------------------------

bool Fpga::RamPresent(uint32_t off) const {
    // The areas are tested from the highest start down, so the first match is the one holding off
    // and only its upper end remains to be checked.
    if (off >= kOffPageRam) return Quickline() && off < kOffPageRam + kPageRam;
    if (off >= kOffRecords) return HasRecordRam() && off < kOffRecords + kRecordBytes;
    if (off >= kOffBram3) return HasSecondPageRam() && off < kOffBram3 + kBramBytes;
    if (off >= kOffAddrRam) return Accelerated() && off < kOffAddrRam + kAddrRamBytes;
    return Accelerated() && !Quickline() && off < kOffBram + kBramBytes;
}

uint32_t Fpga::NandRead(uint32_t off, int width) {
    uint32_t v;
    if (off >= kOffBram) {
        v = RamPresent(off) ? Get(nand_, off, width) : 0;
    } else if (off == kOffSmCtrl) {
        v = SmControlRead();
    } else if (off == kOffMsBramAddr) {
        // The low three bits are not part of the address.
        v = (D32(off) & ~7u) | (uint32_t(Clock::NowNs() / 60) & 7u);
    } else {
        v = Get(nand_, off, width);
    }
    return Broken(kNandPage + off, v);
}

void Fpga::NandWrite(uint32_t off, uint32_t value, int width) {
    if (off >= kOffBram) {
        const uint8_t slot = ramSlot_[(off - kOffBram) >> 13];
        if (slot == 0 || (slot == 2 && !RamPresent(off))) return;
        if (width == 4 && off + 4 <= kNandPageSize) {
            uint8_t* p = nand_.data() + off;
            p[0] = uint8_t(value >> 24);
            p[1] = uint8_t(value >> 16);
            p[2] = uint8_t(value >> 8);
            p[3] = uint8_t(value);
        } else {
            Put(nand_, off, value, width);
        }
        return;
    }
    switch (off) {
        case kOffSmCtrl: SmControlWrite(value); return;
        case kOffSmCompQ:
        case kOffBitErr: return;  // read-only results
        case kOffMsBramAddr:
            Put(nand_, off, value, width);
            // Called after the store, so the callback finds the new address in the register.
            if (streamSync_) streamSync_();
            return;
        default:
            Put(nand_, off, value, width);
            // The chip enables, CLE and ALE (register 4).
            if (off < kOffNandCtrl + 4) GangDecodeCtrl();
            return;
    }
}

// ---- state machine ----------------------------------------------------------------------

uint32_t Fpga::SmControlRead() {
    uint8_t low = 0;
    if (smRunning_) {
        // Under fault 2 the pass stays busy whatever the clock says, until a reset or until the
        // fault is cleared.
        if (smFault_ == 2) return smCtrl_ | 0x02;
        // The first read reports busy and moves the clock to the end of the pass, so the next one
        // returns smStatus_.
        if (Clock::NowNs() < smEndNs_) {
            low = 0x02;
            // The processor's poll loop waits for the machine.
            Clock::AdvanceNs(smEndNs_ - Clock::NowNs());
            return smCtrl_ | low;
        }
        smRunning_ = false;
    }
    return smCtrl_ | smStatus_;
}

// Ends the pass at once and clears its results. The devices keep what the pass did to them, since
// RunPass sends their cycles when it starts.
void Fpga::SmReset() {
    smRunning_ = false;
    smStatus_ = 0;
    D32Set(kOffSmCompQ, 0);
    D32Set(kOffBitErr, 0);
    std::fill(nand_.begin() + kOffRecords, nand_.begin() + kOffRecords + kRecordBytes, 0);
}

void Fpga::SmControlWrite(uint32_t v) {
    smCtrl_ = v & ~uint32_t(0x7FF);  // start bits act on the write; status is read-only
    // Reset wins over start bits in the same write.
    if (v & 0x10000) {
        SmReset();
        return;
    }
    // Releases a pass whose time is over, so a new start works without a status read in between.
    if (smRunning_ && Clock::NowNs() >= smEndNs_ && smFault_ != 2) smRunning_ = false;
    if (smRunning_) return;  // a running pass ignores new starts
    if (v & 0x100)
        RunPass(true);
    else if (v & 0x600)
        RunPass(false);
}

void Fpga::SourceFetch(uint8_t* dst, uint32_t bytes, bool bank1) {
    if (Quickline()) {
        const uint32_t bpw = (D32(kOffSmCount) & 0x400) ? 2 : 1;
        // The offset counts words: 0x100 with 2-byte words starts at byte 0x200. Reading past the
        // end of the page RAM goes on at its start.
        uint32_t pos = ((D32(kOffQlOffset) & 0xFFFF) * bpw) % kPageRam;
        const uint8_t* ram = nand_.data() + kOffPageRam;
        while (bytes) {
            const uint32_t n = std::min(bytes, kPageRam - pos);
            std::memcpy(dst, ram + pos, n);
            dst += n;
            bytes -= n;
            pos = 0;
        }
        return;
    }
    const uint32_t base = !bank1 ? kOffBram : HasSecondPageRam() ? kOffBram3 : kOffBramBank1Old;
    const uint32_t limit = (base == kOffBramBank1Old) ? kOffBram + kBramBytes : base + kBramBytes;
    // These RAMs do not wrap: a request for 0x1080 bytes from the old bank 1 gets 0x1000 from RAM
    // and 0x80 zeros.
    const uint32_t n = std::min(bytes, limit - base);
    std::memcpy(dst, nand_.data() + base, n);
    if (n < bytes) std::memset(dst + n, 0, bytes - n);
}

// Runs the whole pass within the call that starts it: one enabled DUT after another gets its
// cycles, while end collects the latest finish time. A DUT that fails is marked in dutTimeout and
// skipped, and the others go on.
void Fpga::RunPass(bool program) {
    // A count of 0x435 means 5 address bytes, a read with the second command 0x30, a verify after
    // programming and 2-byte words. The low half of start is the number of words.
    const uint32_t count = D32(kOffSmCount);
    const uint32_t start = D32(kOffSmStart);
    const bool bank1 = (start & 0x20000000u) != 0;
    const uint32_t words = start & 0xFFFF;
    const uint32_t bpw = (count & 0x400) ? 2 : 1;
    const uint32_t bytes = words * bpw;
    const uint32_t addrBytes = count & 7;
    const bool twoByteRead = (count & 0x10) != 0;
    const bool interleaved = (count & 0x20) != 0;
    const uint16_t cmask = G16(kOffCompMask);
    const uint8_t byteMask0 = uint8_t(~cmask);  // low byte of each word
    const uint8_t byteMaskHi = uint8_t(~cmask >> 8);

    src_.resize(bytes);
    got_.resize(bytes);
    SourceFetch(src_.data(), bytes, bank1);

    const uint32_t aw = bank1 ? 8 : 0;
    const uint64_t now = Clock::NowNs();
    const uint64_t xfer = uint64_t(words) * cfg_.wordCycleNs;
    // Even a pass without an enabled DUT lasts 1000 ns.
    uint64_t end = now + 1000;
    uint8_t dutTimeout = 0, compQ = 0;
    uint32_t bitErr[4] = {0, 0, 0, 0};
    std::map<uint32_t, uint32_t> records;  // word offset -> nibbles

    if (program)
        ++stats_.programPasses;
    else {
        ++stats_.comparePasses;
        D32Set(kOffSmCompQ, 0);
        D32Set(kOffBitErr, 0);
        std::fill(nand_.begin() + kOffRecords, nand_.begin() + kOffRecords + kRecordBytes, 0);
    }

    const uint8_t en = EnabledDuts();
    for (int k = 0; k < 4; ++k) {
        if (!(en & (1 << k))) continue;
        NandDevice* d = dev_[k];
        // A ready time of UINT64_MAX means never, and has to be caught before the wait below,
        // which would otherwise advance the clock by that amount.
        if (!d || !d->Present() || !d->Powered() || d->ReadyAtNs() == UINT64_MAX) {
            dutTimeout = uint8_t(dutTimeout | (1 << k));
            end = std::max(end, now + cfg_.dutTimeoutNs);
            continue;
        }
        // The machine waits for a device that is still busy.
        if (d->ReadyAtNs() > Clock::NowNs()) Clock::AdvanceNs(d->ReadyAtNs() - Clock::NowNs());
        // Each address RAM entry holds one byte for each DUT, DUT k in bits 8k to 8k + 7:
        // 0x44332211 sends 0x11 to DUT 0 and 0x33 to DUT 2. Bank 1 starts at entry 8.
        auto sendAddr = [&] {
            for (uint32_t c = 0; c < addrBytes; ++c)
                d->Address(uint8_t(Get(nand_, kOffAddrRam + 4 * (aw + c), 4) >> (8 * k)));
        };
        bool compare = !program;
        if (program) {
            d->Command(0x80);
            sendAddr();
            d->DataInBulk(src_.data(), words);
            d->Command(0x10);
            const uint64_t ready = d->ReadyAtNs();
            if (ready == UINT64_MAX || ready > now + xfer + cfg_.dutTimeoutNs) {
                dutTimeout = uint8_t(dutTimeout | (1 << k));
                end = std::max(end, now + xfer + cfg_.dutTimeoutNs);
                continue;
            }
            // The pass lasts as long as its slowest DUT, with the transfer time added: 2048 words
            // at 50 ns put 102400 ns on top of the ready time.
            end = std::max(end, ready + xfer);
            // The program status once the device is ready.
            if (d->LastOpFailed()) {
                // A failed program sets the same bit as a time-out, so the status names the DUT
                // but not the cause.
                dutTimeout = uint8_t(dutTimeout | (1 << k));
                continue;
            }
            compare = interleaved;
            if (!compare) continue;
            // The read-back of an interleaved verify waits for the program.
            const uint64_t t = Clock::NowNs();
            if (ready > t) Clock::AdvanceNs(ready - t);
        }
        if (!compare) continue;
        d->Command(0x00);
        sendAddr();
        if (twoByteRead) d->Command(0x30);
        const uint64_t ready = d->ReadyAtNs();
        if (ready == UINT64_MAX || ready > Clock::NowNs() + cfg_.dutTimeoutNs) {
            dutTimeout = uint8_t(dutTimeout | (1 << k));
            end = std::max(end, Clock::NowNs() + cfg_.dutTimeoutNs);
            continue;
        }
        end = std::max(end, ready + xfer);
        d->DataOutBulk(got_.data(), words);
        // Equal data ends here; a difference may still be masked out below, so the bit count
        // decides, not this comparison.
        if (std::memcmp(got_.data(), src_.data(), bytes) == 0) continue;
        uint32_t bits = 0;
        for (uint32_t i = 0; i < bytes; ++i) {
            uint8_t diff = uint8_t(got_[i] ^ src_[i]);
            if (!diff) continue;
            // Byte i is the high byte of a 16-bit word when bpw = 2 and i is even.
            diff &= (bpw == 2 && (i & 1) == 0) ? byteMaskHi : byteMask0;
            if (!diff) continue;
            const int n = Popcount(diff);
            bits += uint32_t(n);
            // The DUTs share the record of a word, DUT k in nibble k, capped at 15. With 2-byte
            // words, 2 wrong bits in byte 6 and 1 in byte 7 of DUT 1 both count for word 3 and
            // give 0x0030.
            uint32_t& rec = records[i / bpw];
            const uint32_t nib = std::min<uint32_t>(15, ((rec >> (4 * k)) & 0xF) + uint32_t(n));
            rec = (rec & ~(0xFu << (4 * k))) | (nib << (4 * k));
        }
        if (bits) {
            compQ = uint8_t(compQ | (1 << k));
            bitErr[k] = bits;
        }
        if (program && bits) dutTimeout = uint8_t(dutTimeout | (1 << k));
    }

    // A program pass without verify leaves the earlier compare results in place.
    if (!program || interleaved) {
        D32Set(kOffSmCompQ, compQ);
        uint32_t r = 0;
        for (int k = 0; k < 4; ++k) {
            // With record RAM each DUT has a byte, otherwise a nibble: counts of 3 and 20 for DUTs
            // 0 and 1 give 0x1403 or, capped at 15, 0xF3.
            if (HasRecordRam())
                r |= std::min<uint32_t>(255, bitErr[k]) << (8 * k);
            else
                r |= std::min<uint32_t>(15, bitErr[k]) << (4 * k);
        }
        D32Set(kOffBitErr, r);
        if (HasRecordRam()) {
            uint32_t i = 0;
            // The map is walked by rising word offset, so when more than 255 words differ the
            // lowest ones are kept. Word 3 with nibbles 0x0030 is stored as 0x00030030.
            for (const auto& rec : records) {
                if (i >= 255) break;
                D32Set(kOffRecords + 4 * i, (rec.first << 16) | (rec.second & 0xFFFF));
                ++i;
            }
        }
    }
    smStatus_ = uint8_t(dutTimeout << 4);
    if (smFault_ == 1) smStatus_ |= 0x01;
    smRunning_ = true;
    // Waits in the loop may have moved the clock past end. At least 1 ns is left, so a status read
    // at this same instant still sees the machine busy.
    smEndNs_ = std::max(end, Clock::NowNs() + 1);
}

// ---- mass-storage channel ----------------------------------------------------------------

uint32_t Fpga::MsCtrlRead() {
    // Busy and error bits do not come from the stored bytes: busy follows the clock, errors come
    // from the last load and from injection.
    uint32_t v = Get(ms_, kOffMsCtrl, 4) & ~(kMsBusy | kMsErrors | kMsStrobe);
    if (Clock::NowNs() < msBusyUntil_) v |= kMsBusy;
    return v | msErr_ | msErrInjected_;
}

uint32_t Fpga::MsRead(uint32_t off, int width) {
    uint32_t v = off == kOffMsCtrl && width == 4 ? MsCtrlRead() : Get(ms_, off, width);
    return Broken(kMassStorageBase + off, v);
}

void Fpga::MsWrite(uint32_t off, uint32_t value, int width) {
    if (off == kOffMsCtrl && width == 4) {
        // Stored before the load, because StreamLoad reads the wrap bit back from ms_. Bits 24-29
        // hold the sector count less one, so 0 loads 1 sector and 0x3F loads 64.
        Put(ms_, off, value & ~(kMsBusy | kMsErrors | kMsStrobe), 4);
        if (value & kMsStrobe) StreamLoad(((value >> 24) & 0x3F) + 1);
        return;
    }
    Put(ms_, off, value, width);
}

void Fpga::StreamLoad(uint32_t sectors) {
    msErr_ = 0;
    // The register holds twice the byte address: 0x400 starts at byte 0x200.
    uint32_t addr = (D32(kOffMsBramAddr) / 2);
    const bool wrap = (Get(ms_, kOffMsCtrl, 4) & kMsWrap) != 0;
    uint8_t buf[512];
    uint8_t* ram = nand_.data() + kOffPageRam;
    for (uint32_t s = 0; s < sectors; ++s) {
        uint32_t got = stream_ ? stream_(buf, 512) : 0;
        // A short sector is filled up with 0xFF and flagged; without a stream each sector counts
        // as empty.
        if (got < 512) {
            std::memset(buf + got, 0xFF, 512 - got);
            msErr_ |= 0x800;
        }
        // The sector in runs up to the end of the page RAM.
        for (uint32_t i = 0; i < 512;) {
            if (addr >= kPageRam) {
                if (!wrap) {
                    msErr_ |= 0x1000;
                    // Leaves this sector's copy only: later sectors are still taken from the
                    // stream and counted, but not stored.
                    break;
                }
                addr %= kPageRam;
            }
            const uint32_t n = std::min(512 - i, kPageRam - addr);
            if (Quickline()) std::memcpy(ram + addr, buf + i, n);
            addr += n;
            i += n;
        }
        ++stats_.streamSectors;
    }
    // A load ending exactly at the end of the page RAM leaves addr there, since the loop wraps
    // only when more bytes follow.
    if (wrap && addr >= kPageRam) addr -= kPageRam;
    D32Set(kOffMsBramAddr, addr * 2);
    // The data is already in place; only the busy bit lasts, 160000 ns for 8 sectors.
    msBusyUntil_ = Clock::NowNs() + uint64_t(sectors) * kSectorNs;
}

// Loads 16 sectors, 8192 bytes, starting at byte 0 or 8192 as bit 0x4000 of the control register
// says. Unlike StreamLoad it leaves the address register, error bits, busy time and statistics
// alone.
void Fpga::StreamPreload() {
    const uint32_t half = (Get(ms_, kOffMsCtrl, 4) & 0x4000) ? 1 : 0;
    uint8_t buf[512];
    uint8_t* ram = nand_.data() + kOffPageRam;
    uint32_t addr = half * 8192;
    for (uint32_t s = 0; s < 16; ++s) {
        uint32_t got = stream_ ? stream_(buf, 512) : 0;
        if (got < 512) std::memset(buf + got, 0xFF, 512 - got);
        for (uint32_t i = 0; i < 512;) {
            addr %= kPageRam;
            const uint32_t n = std::min(512 - i, kPageRam - addr);
            std::memcpy(ram + addr, buf + i, n);
            addr += n;
            i += n;
        }
    }
}

// ---- window and counter ----------------------------------------------------------------------

uint32_t Fpga::WindowRead(uint32_t off, int width) {
    // The window shows the same bytes as the page RAM in page D, so a write through one is seen
    // through the other. Register faults are keyed by address and stay separate.
    if (!Quickline()) return 0;
    return Broken(kQLPageRamWindow + off, Get(nand_, kOffPageRam + off, width));
}

void Fpga::WindowWrite(uint32_t off, uint32_t value, int width) {
    if (Quickline()) Put(nand_, kOffPageRam + off, value, width);
}

uint32_t Fpga::CounterRead(uint32_t off, int width) {
    // The low 16 bits of the microsecond clock, which go from 0xFFFF back to 0, so elapsed time
    // has to be taken as a 16-bit difference.
    uint16_t c = uint16_t(Clock::NowUs());
    // Never stalls, even when bus cycles cost no time.
    if (c == lastCount_) {
        // The 64th repeat in a row moves the clock on by 1 us, so a loop waiting for a change
        // comes to an end.
        if (++sameCount_ >= 64) {
            Clock::AdvanceUs(1);
            c = uint16_t(Clock::NowUs());
            sameCount_ = 0;
        }
    } else {
        sameCount_ = 0;
    }
    lastCount_ = c;
    // Big-endian bytes: a count of 0x1234 reads 0x12 at offset 0 and 0x34 at offset 1.
    if (width == 1) return (off & 1) ? c & 0xFF : c >> 8;
    return c;
}

}  // namespace sim
