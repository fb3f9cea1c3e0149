// The FPGA's pages answered through the access layer's page table (page
// handlers, and the plain cycles the layer answers itself) against the
// general path (every cycle through the bus map): one sequence of cycles
// gives the same values, faults, cycle counts and simulated times on both,
// and leaves the same registers, RAM areas and devices.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <random>
#include <vector>

#include "lm/BusAccess.h"
#include "sim/SimClock.h"
#include "sim/bus/Bus.h"
#include "sim/fpga/Fpga.h"

namespace {

using namespace sim;
using namespace sim::fpga;

// Registers, the bytes around them and the edges of every RAM area.
std::vector<uint32_t> Addresses() {
    std::vector<uint32_t> a;
    auto range = [&](uint32_t from, uint32_t to) {
        for (uint32_t x = from; x < to; ++x) a.push_back(x);
    };
    range(kGeneralPage, kGeneralPage + 0x64);
    range(kOtherRegs, kOtherRegs + 0x10);
    range(kGeneralPage + 0xFFC, kGeneralPage + 0x1004);  // the page's end, then nothing
    range(kNandPage, kNandPage + 0xBC);
    range(kNandPage + 0x24C, kNandPage + 0x258);
    for (uint32_t edge : {0xFFFCu, 0x10000u, 0x12000u, 0x12040u, 0x14000u, 0x16000u, 0x163FCu,
                          0x18000u, 0x1C800u, 0x1E000u})
        range(kNandPage + edge - 4, kNandPage + edge + 4);
    range(kNandPage + 0x1FFFC, kNandPage + 0x20000);
    range(kMassStorageBase + 0x14, kMassStorageBase + 0x1C);
    a.push_back(kFreeRunCounter);
    return a;
}

class PagePath {
public:
    PagePath(uint16_t version, uint8_t revision, bool pageHandlers) {
        Bus::UnmapAll();
        Clock::Reset();
        Bus::CyclesReset();
        FpgaConfig c;
        c.version = version;
        c.revision = revision;
        c.pageHandlers = pageHandlers;
        fpga_.reset(new Fpga(c));
        // DUT 4's socket stays empty.
        for (int k = 0; k < 3; ++k) {
            dev_[k].reset(new NandDevice());
            dev_[k]->PowerSet(true);
            fpga_->DeviceSet(k, dev_[k].get());
        }
        fpga_->Install();
    }
    ~PagePath() {
        fpga_.reset();
        Bus::UnmapAll();
    }

    // One cycle through the access layer; its answer (a fault as ~0), the
    // cycle count and the time after it go to the trace.
    uint32_t Cycle(bool write, uint32_t addr, int width, uint32_t value = 0) {
        uint64_t got = 0;
        try {
            if (write) {
                if (width == 1) bus::Write8(addr, uint8_t(value));
                if (width == 2) bus::Write16(addr, uint16_t(value));
                if (width == 4) bus::Write32(addr, value);
            } else {
                got = width == 1   ? bus::Read8(addr)
                      : width == 2 ? bus::Read16(addr)
                                   : bus::Read32(addr);
            }
        } catch (const BusFault&) {
            got = ~uint64_t(0);
        }
        trace.push_back(got);
        trace.push_back(Bus::Cycles());
        trace.push_back(Clock::NowNs());
        return uint32_t(got);
    }
    void Gang(uint32_t ctrl, uint16_t v) {
        Cycle(true, kReg4NandCtrl, 4, ctrl);
        Cycle(true, kGangPort, 2, v);
        Cycle(true, kReg4NandCtrl, 4, 0);
    }
    // A word written and compared per socket, as the system's code does it.
    void SocketWord(const uint16_t v[4], bool compare) {
        for (uint32_t k = 0; k < 4; ++k) Cycle(true, kWritePort0 + 2 * k, 2, v[k]);
        if (compare) {
            const uint32_t saved = Cycle(false, kCompCtrl, 4);
            Cycle(true, kCompCtrl, 4, saved | 0x8);
            Cycle(false, kGangPort, 2);
            Cycle(true, kCompCtrl, 4, saved);
        } else {
            const uint32_t saved = Cycle(false, kReg7DataSelect, 2);
            Cycle(true, kReg7DataSelect, 2, 0xFFFF);
            Cycle(true, kGangPort, 2, 0);
            Cycle(true, kReg7DataSelect, 2, saved);
        }
        for (uint32_t k = 0; k < 4; ++k) Cycle(true, kWritePort0 + 2 * k, 2, 0);
    }

    void Run(uint32_t seed) {
        std::mt19937 rng(seed);
        const std::vector<uint32_t> addrs = Addresses();
        const uint32_t widths[3] = {1, 2, 4};
        const uint16_t cmds[] = {0x00, 0x30, 0x80, 0x10, 0x70, 0x60, 0xD0, 0xFF, 0x90, 0x05, 0xE0};
        Cycle(true, kReg6DutSelect, 2, 0xF000);
        for (int step = 0; step < 6000; ++step) {
            const uint32_t pick = rng() % 100;
            if (pick < 8) {
                // A page of a few words programmed or compared per socket.
                const bool compare = rng() & 1;
                Gang(0x10, compare ? 0x00 : 0x80);
                for (int i = 0; i < 5; ++i) Gang(0x20, uint16_t(rng() % 3));
                if (compare) Gang(0x10, 0x30);
                Clock::AdvanceUs(rng() % 40);
                const int words = 1 + int(rng() % 24);
                for (int w = 0; w < words; ++w) {
                    const uint16_t v[4] = {uint16_t(rng()), uint16_t(rng()), uint16_t(rng()),
                                           uint16_t(rng())};
                    SocketWord(v, compare);
                }
                if (!compare) Gang(0x10, 0x10);
            } else if (pick < 14) {
                Gang(rng() % 4 == 0 ? rng() : 0x10 << (rng() % 2), cmds[rng() % std::size(cmds)]);
            } else if (pick < 18) {
                Cycle(true, kReg6DutSelect, 2, rng());
            } else if (pick < 20) {
                Clock::AdvanceUs(rng() % 4000);
            } else if (pick == 20) {
                fpga_->RegisterBreak(addrs[rng() % addrs.size()], rng());
            } else if (pick == 21) {
                fpga_->FaultsClear();
            } else {
                const uint32_t addr = addrs[rng() % addrs.size()];
                const int width = int(widths[rng() % 3]);
                const bool write = rng() % 3 == 0;
                Cycle(write, addr, width, rng());
            }
        }
    }

    // Everything the cycles left: the registers and RAM areas, the devices' pages.
    std::vector<uint64_t> State() const {
        std::vector<uint64_t> s;
        for (uint32_t off = 0; off < kGeneralPageSize; ++off)
            s.push_back(fpga_->Peek(kGeneralPage + off, 1));
        for (uint32_t off = 0; off < kNandPageSize; ++off)
            s.push_back(fpga_->Peek(kNandPage + off, 1));
        for (int k = 0; k < 3; ++k) {
            const NandDevice::Counters& c = dev_[k]->Stats();
            for (uint64_t v : {c.commands, c.reads, c.programs, c.erases, c.resets,
                               uint64_t(dev_[k]->PagesStored())})
                s.push_back(v);
            for (uint32_t row = 0; row < 3 * 64; ++row)
                for (uint8_t b : dev_[k]->PageGet(row)) s.push_back(b);
        }
        const Fpga::Counters& f = fpga_->Stats();
        for (uint64_t v : {f.gangWrites, f.gangReads, f.programPasses, f.comparePasses})
            s.push_back(v);
        return s;
    }

    std::vector<uint64_t> trace;

private:
    std::unique_ptr<Fpga> fpga_;
    std::unique_ptr<NandDevice> dev_[4];
};

// Index of the first difference, or -1.
long FirstDifference(const std::vector<uint64_t>& a, const std::vector<uint64_t>& b) {
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}

struct Kind {
    uint16_t version;
    uint8_t revision;
};
std::ostream& operator<<(std::ostream& os, const Kind& k) {
    return os << std::hex << "0x" << k.version << " revision " << std::dec << int(k.revision);
}

class FpgaPagePath : public ::testing::TestWithParam<Kind> {};

TEST_P(FpgaPagePath, AnswersAsTheGeneralPath) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        std::vector<uint64_t> trace[2], state[2];
        for (int pageHandlers = 0; pageHandlers < 2; ++pageHandlers) {
            PagePath p(GetParam().version, GetParam().revision, pageHandlers != 0);
            p.Run(seed);
            trace[pageHandlers] = p.trace;
            state[pageHandlers] = p.State();
        }
        ASSERT_GT(trace[0].size(), 30000u);
        // Entry 3i is cycle i's answer, 3i + 1 the cycle count, 3i + 2 the time.
        EXPECT_EQ(FirstDifference(trace[0], trace[1]), -1) << "seed " << seed;
        EXPECT_EQ(FirstDifference(state[0], state[1]), -1) << "seed " << seed;
    }
}

// The state-machine kinds with their RAM areas, the streaming kind, a plain one.
INSTANTIATE_TEST_SUITE_P(Kinds, FpgaPagePath,
                         ::testing::Values(Kind{0xF116, 6}, Kind{0xF110, 2}, Kind{0xF117, 1},
                                           Kind{0x0008, 0}));

}  // namespace
