// The compiled-in device tables and the parameter records StdNand is built
// from.
//
// DEVPARMS, DEVPINS and DEVSECTORS are handed to the host unchanged, so their
// bytes are exactly the host's big-endian layout: every multi-byte field is a
// BE16/BE32 field that reads and writes as a plain integer. The parameter
// records of StdNand are compiled-in data of the device file and follow the
// same rule.
#pragma once
#include <cstddef>
#include <cstdint>

#include "alg/include/BigEndian.h"

// The device's parameters (84 bytes). Fields named host_field_<offset> are
// read by the host only; the algorithm never looks at them.
struct DEVPARMS {
    BE32 host_field_0;      // 0
    BE32 adapter_code;      // 4: the socket adapter this device file is for
    BE16 host_field_8;      // 8
    BE16 manufacturer_id;   // 10: expected first identifier byte
    BE16 device_id;         // 12: expected second identifier byte (the selected die's)
    uint8_t data_width;     // 14: device bus width in bits, 8 or 16
    uint8_t host_field_15;  // 15
    BE32 host_field_16;     // 16
    BE32 num_sectors;       // 20: the sector count the algorithm reports to the host
    BE16 host_field_24;     // 24
    BE16 voltage_vcc;       // 26: supplies and levels in units of 10 mV
    BE16 voltage_vpp;       // 28
    BE16 voltage_vih;       // 30
    BE16 voltage_ref;       // 32
    BE16 host_field_34;     // 34
    BE32 erase_timeout;     // 36: busy polls allowed for a block erase
    BE32 program_timeout;   // 40: busy polls allowed for a page program
    BE32 host_field_44;     // 44
    BE32 reserved1;         // 48: option words
    BE32 reserved2;         // 52
    BE32 reserved3;         // 56
    BE32 reserved4;         // 60
    BE16 voltage_vcc_high;  // 64: margin and programming levels, 10 mV
    BE16 voltage_vpp_high;  // 66
    BE16 voltage_vih_high;  // 68
    BE16 voltage_vcc_low;   // 70
    BE16 voltage_vpp_low;   // 72
    BE16 voltage_vih_low;   // 74
    BE16 voltage_vcc_prog;  // 76
    BE16 voltage_vpp_prog;  // 78
    BE16 voltage_vih_prog;  // 80
    BE16 fill;              // 82
};
static_assert(sizeof(DEVPARMS) == 84, "DEVPARMS is the host's 84-byte record");
static_assert(offsetof(DEVPARMS, adapter_code) == 4, "layout");
static_assert(offsetof(DEVPARMS, manufacturer_id) == 10, "layout");
static_assert(offsetof(DEVPARMS, device_id) == 12, "layout");
static_assert(offsetof(DEVPARMS, data_width) == 14, "layout");
static_assert(offsetof(DEVPARMS, num_sectors) == 20, "layout");
static_assert(offsetof(DEVPARMS, voltage_vcc) == 26, "layout");
static_assert(offsetof(DEVPARMS, voltage_ref) == 32, "layout");
static_assert(offsetof(DEVPARMS, erase_timeout) == 36, "layout");
static_assert(offsetof(DEVPARMS, program_timeout) == 40, "layout");
static_assert(offsetof(DEVPARMS, reserved1) == 48, "layout");
static_assert(offsetof(DEVPARMS, reserved4) == 60, "layout");
static_assert(offsetof(DEVPARMS, voltage_vcc_high) == 64, "layout");
static_assert(offsetof(DEVPARMS, voltage_vih_prog) == 80, "layout");

// The pin table: one entry per package pin, a pin code and a pin kind.
struct DEVPIN {
    BE32 pin_code;
    BE32 pin_kind;
};
constexpr int DEVPINS_NUM_ENTRIES = 63;
struct DEVPINS {
    DEVPIN pins[DEVPINS_NUM_ENTRIES];
};
static_assert(sizeof(DEVPINS) == 504, "DEVPINS is the host's 504-byte table");

// The sector table: one sector per device block as the host's image sees it,
// the image byte offsets of its first and last byte.
struct DEVSECTOR {
    BE32 first_byte;
    BE32 last_byte;
};
constexpr int DEVSECTORS_NUM_ENTRIES = 2048;
struct DEVSECTORS {
    DEVSECTOR sectors[DEVSECTORS_NUM_ENTRIES];
};
static_assert(sizeof(DEVSECTORS) == 16384, "DEVSECTORS is the host's 16384-byte table");

// The 64-bit forms of the sector and parameter tables, held by Alg64 for
// devices whose tables need them. This system only passes their pointers on
// and never reads them, so they are kept minimal.
struct DEVSECTORGROUPS {
    BE32 num_groups;
};
struct DEVPARMS_64 {
    BE32 format;
};

// The NAND geometry and control pins StdNand is built from (18 words).
struct StdNandParamsPins {
    BE32 blocks_per_device;  // 0
    BE32 image_blocks;       // 1: blocks covered by the image
    BE32 pages_per_block;    // 2
    BE32 max_bad_blocks;     // 3: most bad blocks allowed per device
    BE32 main_words;         // 4: main-area words per page
    BE32 spare_words;        // 5: spare-area words per page
    BE32 ale_style;          // 6: address-cycle style 0..7
    BE32 read_timeout;       // 7: status polls
    BE32 reset_timeout;      // 8: status polls
    BE32 pin_we;             // 9: write enable
    BE32 pin_oe;             // 10: output (read) enable
    BE32 pin_ale;            // 11: address latch
    BE32 pin_cle;            // 12: command latch
    BE32 pin_ce;             // 13: chip enable
    BE32 pin_se;             // 14
    // 15: the name of the setting that selects the bad-block scheme. The
    // table cannot hold a host pointer, so the word is always 0, which means
    // "no name of its own: use "Bad block handling type"".
    BE32 bbm_setting_name;
    BE32 host_block_offset;    // 16
    BE32 sm_wait_states_word;  // 17: the second byte holds the state-machine wait states
};
static_assert(sizeof(StdNandParamsPins) == 72, "18 words");
static_assert(offsetof(StdNandParamsPins, bbm_setting_name) == 60, "word 15");

// The older parameter record without pins: the first nine words of
// StdNandParamsPins.
struct StdNandParams {
    BE32 blocks_per_device;
    BE32 image_blocks;
    BE32 pages_per_block;
    BE32 max_bad_blocks;
    BE32 main_words;
    BE32 spare_words;
    BE32 ale_style;
    BE32 read_timeout;
    BE32 reset_timeout;
};
static_assert(sizeof(StdNandParams) == 36, "9 words");

// One entry per die of a multi-die device (eight words; 4 to 7 are not read).
struct NandDieInfo {
    BE32 die_device_id;  // 0: written into DEVPARMS device_id when the die is selected
    BE32 die_pin_ce;     // 1: the die's chip-enable pin
    BE32 first_block;    // 2: the die's first device block
    BE32 last_block;     // 3: its last device block
    BE32 rsvd[4];
};
static_assert(sizeof(NandDieInfo) == 32, "8 words per die");

// The one-time-programmable area of a device; completed where the OTP
// operations are built.
struct NAND_OTP_Info;
