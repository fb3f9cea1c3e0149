// The MPC8xx memory controller as the algorithm sees it: the internal memory
// map at the processor's IMMR base, with the chip-select base and option
// registers BR0/OR0 and BR3/OR3. The FPGA sits on the chip select whose base
// register names 0xFA400000: on board type 1 that is chip select 3, on board
// type 2 chip select 0; the wait-state field (bits 4-7) of its option
// register is the FPGA's access wait states. An unknown board names the FPGA
// base on neither.
#pragma once
#include <cstdint>
#include <vector>

#include "sim/bus/Bus.h"

namespace sim {

class MemCtl : public BusTarget {
public:
    static constexpr uint32_t kDefaultImmrBase = 0xFF000000u;
    // The low half of IMMR holds the part and mask numbers, not the base.
    static constexpr uint32_t kImmrPartBits = 0x0531u;
    static constexpr uint32_t kPageSize = 0x10000u;

    static constexpr uint32_t kBR0 = 0x100;
    static constexpr uint32_t kOR0 = 0x104;
    static constexpr uint32_t kBR3 = 0x118;
    static constexpr uint32_t kOR3 = 0x11C;

    // Chip-select values of the boards.
    static constexpr uint32_t kFpgaCsBase = 0xFA400001u;  // base 0xFA400000, valid
    static constexpr uint32_t kBootCsBase = 0xFE000001u;  // boot flash
    static constexpr uint32_t kOptionBits = 0xFFFF0006u;  // address mask and timing bits
    static constexpr uint32_t kOR3PatchBit = 0x8000u;

    enum Board { kBoardUnknown = 0, kBoard1 = 1, kBoard2 = 2 };

    explicit MemCtl(uint32_t immrBase = kDefaultImmrBase);
    ~MemCtl() override;

    // Maps the controller at its base and sets the processor's IMMR to it.
    void Install();
    void Uninstall();

    // Sets up the chip selects of a board with the FPGA wait states.
    void BoardSet(Board board, int waitStates);
    Board BoardGet() const { return board_; }
    // The wait-state field of the FPGA's option register (-1: unknown board).
    int WaitStatesGet() const;

    uint32_t RegGet(uint32_t offset) const;
    void RegSet(uint32_t offset, uint32_t value);

    uint32_t BusRead(uint32_t offset, int width) override;
    void BusWrite(uint32_t offset, uint32_t value, int width) override;

private:
    uint32_t base_;
    Board board_ = kBoardUnknown;
    bool installed_ = false;
    std::vector<uint8_t> regs_;  // the page, big-endian bytes
};

}  // namespace sim
