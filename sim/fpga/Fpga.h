// The simulated programmer FPGA: the general register page, the NAND block
// page D with the state machine and its RAM areas, the mass-storage channel,
// the processor window onto the Quickline page RAM and the free-running
// counter, at the addresses of sim/fpga/FpgaMap.h. Four sockets (DUT 1-4,
// index 0-3) hold behavioural NAND devices (sim/nand/NandDevice.h).
//
// How this FPGA behaves where its driver leaves the choice to the hardware:
// - Registers are big-endian byte arrays, so a 16-bit access at a 32-bit
//   register's address reads or writes its upper half (register 21 is a
//   32-bit oscillator register and a 16-bit pin multiplexer at once). The
//   pin-configuration register (id 9) implements its low 8 bits only; the
//   version register (id 12) and the read ports (ids 13-16) are read-only;
//   the external-pin group bits of register 5 (0x4, 0x8, 0x10, 0x20, 0x40,
//   0x8000) are fixed by the board (Config().extPinGroups).
// - A DUT takes part in a cycle when its bit is set in register 6 bits 12-15
//   and its chip-enable bit (register 4 bits 0-3, 1 = high) is clear.
// - Gang-port write: with a CLE line set and no ALE line a command cycle,
//   with an ALE line an address cycle, otherwise a data cycle; while pin
//   control (id 8) has 0x40 set it only drives the data lines. Per data bit
//   a DUT takes its own write port's bit where the data-select register
//   (id 7) has a 1, the gang value's bit elsewhere. The CLE and ALE lines are
//   the register-4 bits of the FPGA pins the adapter routes them to
//   (0x10/0x20 for the NAND adapter; 1 << (pin - 160) for FPGA pins).
// - Gang-port read: one read strobe on every enabled DUT; each output is
//   latched into its read port and the value read is the mismatch mask:
//   bit k when (output XOR expected) & ~compare-mask is not 0, where
//   expected is the compare-data register, or the DUT's own write port while
//   the compare-control register (D + 0xB4) has 0x8 set. An empty socket
//   reads 0xFFFF, an unpowered device 0x0000. A read that finds an enabled
//   device busy costs the processor Config().pollWaitNs of simulated time
//   besides its bus cycle: by default a poll interval (the read plus the
//   spin between polls on the board) for a driver that does not spin; the
//   platform sets 0, since the system's own spin (cpu_spin) advances the
//   clock.
// - Single port: one read strobe on the DUT register 6 bits 8-9 name.
// - State machine (control D + 0x80): the start bits 0x100 (program) and
//   0x200/0x400 (compare; both variants behave alike) act on the write only
//   and are not stored, so read-modify-write cannot start a second pass;
//   0x10000 holds the machine in reset (clears the status byte,
//   SM_COMP_Q_REG, the bit-error result and the records). While a pass runs
//   the status byte reads 0x02; a read of the control register while running
//   lets the processor's poll loop wait to the pass's end (simulated time
//   jumps there). At the end the status byte holds bit 0 (machine timeout,
//   only when injected) and bits 4-7 for DUTs that stayed busy longer than
//   the per-DUT timeout, whose program status reported a failure, or whose
//   interleaved verify (SM_COUNT_REG 0x20) differed.
//   Address cycles come from address-RAM words 0-4 (bit 29 of the start
//   register: words 8-12), the byte of DUT k in bits 8k..8k+7; their number
//   is SM_COUNT_REG bits 0-2; 0x30 follows a read when SM_COUNT_REG 0x10 is
//   set; the bus width is 16 with 0x400, else 8. Data come from block RAM
//   bank 0 (D + 0x10000) or bank 1 (bit 29: D + 0x14000 from revision 4, else
//   D + 0x11000); bits 16-28 of the start register are not used. Quickline
//   FPGAs take the data from the page RAM at the offset register (D + 0xB0,
//   in bus words), wrapping at 0x4800 bytes.
//   A compare pass clears SM_COMP_Q_REG, the bit-error result and the record
//   RAM first, compares under the compare-mask register and sets a
//   SM_COMP_Q_REG bit per differing DUT; the bit-error result (D + 0xA4)
//   holds a byte per DUT (saturating at 255) on FPGAs with record RAM
//   (0xF116, 0xF117), a nibble per DUT (saturating at 15) on the others; the
//   record RAM gets one record per differing word in word order (bits 16-31
//   the word offset, nibble k the error bits of DUT k + 1), at most 255.
// - The switch masks, the pin flags, the busy-poll delay, the data-input
//   select (0x20000) and the block-RAM multiplexer (mass-storage bits 30-31)
//   are stored and read back but do not change where a pass takes its data:
//   Quickline FPGAs always use the page RAM, the others the block RAM.
// - RAM areas exist only on the FPGAs that have them: block RAM and address
//   RAM on accelerated FPGAs (address RAM on Quickline too), second page RAM
//   from revision 4, record RAM on 0xF116/0xF117, page RAM on 0xF112/0xF117;
//   elsewhere reads give 0 and writes are lost.
// - Mass-storage channel (0xFA800218): a write with the load strobe 0x20000
//   copies (bits 24-29) + 1 sectors of 512 bytes of the host stream into the
//   page RAM at the block-RAM address (D + 0x250 holds address x 2; its low
//   three bits read back as noise), advancing it and wrapping at 0x4800 when
//   0x800000 is set (else the bytes past the end are lost and 0x1000 is
//   set); 0x800 is set when the stream ran dry. The channel is busy (0x400)
//   for 20 us per sector. Bit 14 reads back the buffer last selected.
//   StreamPreload() is the host's read-ahead of one half (8,192 bytes); the
//   platform runs it when the algorithm positions the stream after a seek.
// - The free-running counter counts microseconds of simulated time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "sim/bus/Bus.h"
#include "sim/fpga/FpgaMap.h"
#include "sim/nand/NandDevice.h"

namespace sim {

struct FpgaConfig {
    uint16_t version = 0xF116;
    uint8_t revision = 6;
    uint16_t extPinGroups = 0;
    uint32_t cleBits = 0x10 | 0x20000 | 0x20000000;
    uint32_t aleBits = 0x20 | 0x40000 | 0x10000000 | 0x40000000;
    uint32_t pollWaitNs = 1000;
    uint32_t dutTimeoutNs = 20000000;  // the state machine's busy limit per DUT
    uint32_t wordCycleNs = 40;         // state-machine transfer time per bus word
    // The register pages answered through the page handlers of the access
    // layer, their plain cycles by the layer itself; false: every cycle
    // through the bus map (the general path, for comparison).
    bool pageHandlers = true;
};

class Fpga {
public:
    explicit Fpga(FpgaConfig cfg = FpgaConfig());
    ~Fpga();
    Fpga(const Fpga&) = delete;
    Fpga& operator=(const Fpga&) = delete;

    void Install();
    void Uninstall();

    const FpgaConfig& Config() const { return cfg_; }
    void VersionSet(uint16_t version, uint8_t revision);
    bool Accelerated() const;
    bool Quickline() const { return cfg_.version == 0xF112 || cfg_.version == 0xF117; }
    bool HasRecordRam() const { return cfg_.version == 0xF116 || cfg_.version == 0xF117; }
    bool HasSecondPageRam() const { return Accelerated() && !Quickline() && cfg_.revision >= 4; }

    // Sockets: index 0-3 = DUT 1-4; null = empty socket. Not owned.
    void DeviceSet(int dut, NandDevice* dev);
    NandDevice* Device(int dut) const { return dev_[dut & 3]; }
    // DUTs that take part in a cycle now.
    uint8_t EnabledDuts() const { return gang_.enabled; }

    // Register and RAM contents without bus cycles (bus addresses).
    uint32_t Peek(uint32_t addr, int width = 4) const;
    void Poke(uint32_t addr, uint32_t value, int width = 4);

    // Faults: reads of the register or RAM word at addr come back XORed.
    void RegisterBreak(uint32_t addr, uint32_t xorMask);
    void FaultsClear();
    // Injected state-machine faults: 1 the machine reports its own timeout at
    // the end of every pass, 2 passes never end.
    void SmFaultSet(int kind) { smFault_ = kind; }
    // Error flags (0x800, 0x1000, 0x2000) the mass-storage channel shows.
    void StreamErrorSet(uint32_t flags) { msErrInjected_ = flags; }

    // The host's stream: fills up to n bytes, returns how many it gave.
    void StreamSourceSet(std::function<uint32_t(uint8_t*, uint32_t)> src) {
        stream_ = std::move(src);
    }
    // The host's read-ahead: 8,192 bytes into the current half of the ring.
    void StreamPreload();
    // Called after every write of the block-RAM address register (where the
    // algorithm positions the stream), so the host can catch up on a seek.
    void StreamSyncSet(std::function<void()> sync) { streamSync_ = std::move(sync); }

    struct Counters {
        uint64_t gangWrites = 0, gangReads = 0, programPasses = 0, comparePasses = 0,
                 streamSectors = 0;
    };
    const Counters& Stats() const { return stats_; }

    // Bus side (used by the mapped targets).
    uint32_t GeneralRead(uint32_t off, int width);
    void GeneralWrite(uint32_t off, uint32_t value, int width);
    uint32_t NandRead(uint32_t off, int width);
    void NandWrite(uint32_t off, uint32_t value, int width);
    uint32_t MsRead(uint32_t off, int width);
    void MsWrite(uint32_t off, uint32_t value, int width);
    uint32_t WindowRead(uint32_t off, int width);
    void WindowWrite(uint32_t off, uint32_t value, int width);
    uint32_t CounterRead(uint32_t off, int width);

private:
    class Target;
    bool RamPresent(uint32_t off) const;
    void RamMapUpdate();
    uint32_t Get(const std::vector<uint8_t>& v, uint32_t off, int width) const;
    void Put(std::vector<uint8_t>& v, uint32_t off, uint32_t value, int width);
    uint16_t G16(uint32_t off) const { return uint16_t(gen_[off] << 8 | gen_[off + 1]); }
    uint32_t D32(uint32_t off) const { return Get(nand_, off, 4); }
    void D32Set(uint32_t off, uint32_t v) { Put(nand_, off, v, 4); }
    uint32_t Broken(uint32_t addr, uint32_t v) const {
        return broken_.empty() ? v : BrokenSlow(addr, v);
    }
    uint32_t BrokenSlow(uint32_t addr, uint32_t v) const;

    // What a gang cycle needs of the registers that a write decodes (each
    // write decodes the register it wrote) instead of every cycle. The
    // write ports, data select, compare data, mask and control are read
    // where a cycle uses them: their cycles are plain.
    struct GangState {
        uint8_t active = 0;   // register 6 bits 12-15
        uint8_t ceHigh = 0;   // register 4 bits 0-3
        uint8_t enabled = 0;  // EnabledDuts()
        bool dataLinesOnly = false;
        bool cle = false, ale = false;
        // The devices of the enabled DUTs in order, and the enabled DUTs
        // without a device (GangLive).
        uint8_t emptyEnabled = 0;
        int liveCount = 0;
        NandDevice* liveDev[4] = {};
        uint8_t liveDut[4] = {};
    };
    void GangLive();
    // Every register at once (a Poke, the construction).
    void GangDecode();
    // After a write of width bytes at general-page offset off: decodes what
    // the write changed.
    void GangDecodeGeneral(uint32_t off, int width);
    void GangDecodeCtrl();

    // The pages whose cycles the bus hands straight to the model (general
    // page, page D below and above its RAM areas' start), and which of
    // their cycles are plain (lm/BusAccess.h).
    enum PageIdx { kPageGeneral, kPageNandLow, kPageNandHigh, kPageCount };
    template <PageIdx P>
    static uint32_t PageRead(void* fpga, uint32_t addr, int width);
    template <PageIdx P>
    static void PageWrite(void* fpga, uint32_t addr, uint32_t value, int width);
    // Whether a cycle of width bytes at page D offset off (or general-page
    // offset) only stores or loads the bytes, exactly as the handlers would.
    bool PlainGeneralRead(uint32_t off, int width) const;
    bool PlainGeneralWrite(uint32_t off, int width) const;
    bool PlainNandRead(uint32_t off, int width) const;
    bool PlainNandWrite(uint32_t off, int width) const;
    static uint32_t PageBase(PageIdx idx);
    uint8_t PlainBits(PageIdx idx, uint32_t off) const;
    // Marks the plain cycles anew (after a change of the kind or the faults).
    void PlainUpdate();

    void GangWrite(uint16_t v);
    uint16_t GangRead();
    uint16_t SingleRead();

    void SmControlWrite(uint32_t v);
    uint32_t SmControlRead();
    void SmReset();
    void RunPass(bool program);
    void SourceFetch(uint8_t* dst, uint32_t bytes, bool bank1);
    void StreamLoad(uint32_t sectors);
    uint32_t MsCtrlRead();

    FpgaConfig cfg_;
    // The 8 KiB slots of page D above 0x10000 on this kind: 0 no RAM, 1 RAM
    // throughout, 2 RAM in part of it.
    uint8_t ramSlot_[8] = {};
    NandDevice* dev_[4] = {nullptr, nullptr, nullptr, nullptr};
    std::vector<std::unique_ptr<Target>> targets_;
    bool installed_ = false;
    struct Page {
        PageIdx idx;
        bus::PageHandlers handlers;
        std::vector<uint8_t> plain;
    };
    Page pages_[kPageCount];

    std::vector<uint8_t> gen_;   // general page
    std::vector<uint8_t> nand_;  // page D (registers and RAM areas)
    std::vector<uint8_t> ms_;    // mass-storage registers
    std::unordered_map<uint32_t, uint32_t> broken_;
    GangState gang_;

    // State machine.
    uint32_t smCtrl_ = 0;   // stored control bits (reset, input select, ...)
    uint8_t smStatus_ = 0;  // status byte once the pass has ended
    bool smRunning_ = false;
    uint64_t smEndNs_ = 0;
    int smFault_ = 0;
    std::vector<uint8_t> src_, got_;

    // Mass-storage channel.
    std::function<uint32_t(uint8_t*, uint32_t)> stream_;
    std::function<void()> streamSync_;
    uint64_t msBusyUntil_ = 0;
    uint32_t msErr_ = 0, msErrInjected_ = 0;

    // Free-running counter.
    uint16_t lastCount_ = 0;
    uint32_t sameCount_ = 0;

    Counters stats_;
};

}  // namespace sim
