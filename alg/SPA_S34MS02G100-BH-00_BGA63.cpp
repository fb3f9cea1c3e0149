#include "alg/SPA_S34MS02G100-BH-00_BGA63.h"

#include "lm/ModuleStatics.h"

namespace {

constexpr DEVPARMS MakeParms() {
    DEVPARMS p{};
    p.host_field_0 = 0x00000001u;
    p.adapter_code = SPA_S34MS02G100_ADAPTER_CODE;
    p.host_field_8 = 0x6400;
    p.manufacturer_id = 0x0001;
    p.device_id = 0x00AA;
    p.data_width = 8;
    p.host_field_15 = 0;
    p.host_field_16 = 0x10821000u;
    p.num_sectors = 0x840;
    p.host_field_24 = 0x003F;
    p.voltage_vcc = 180;  // 1.80 V
    p.voltage_vpp = 0;
    p.voltage_vih = 175;  // 1.75 V
    p.voltage_ref = 0;
    p.host_field_34 = 0;
    p.erase_timeout = 100000;
    p.program_timeout = 1000;
    p.host_field_44 = 0x00000003u;
    p.reserved1 = 0x8000;  // bad-block mark offset from here: 0
    p.reserved2 = 0x1;     // two-byte read command
    p.reserved3 = 0;
    p.reserved4 = 0x2050;  // one die; mark pages
    // The margin and programming levels stay 0.
    return p;
}

constexpr DEVPINS MakePins() {
    DEVPINS t{};
    for (auto& e : t.pins) {
        e.pin_code = 0x1F;
        e.pin_kind = 0;
    }
    struct Entry {
        int index;
        uint32_t code, kind;
    };
    constexpr Entry used[] = {
        {0, 0x0C, 1},   {1, 0xA5, 1},  {3, 0x100A0, 1}, {4, 0xA6, 4},   {5, 0x0F, 1},
        {7, 0xA7, 4},   {8, 0xA4, 1},  {31, 0x20, 4},   {35, 0x01, 10}, {37, 0x21, 4},
        {39, 0x01, 10}, {40, 0x25, 4}, {41, 0x27, 4},   {42, 0x03, 11}, {43, 0x22, 4},
        {44, 0x23, 4},  {45, 0x24, 4}, {46, 0x26, 4},   {47, 0x03, 11},
    };
    for (const Entry& e : used) {
        t.pins[e.index].pin_code = e.code;
        t.pins[e.index].pin_kind = e.kind;
    }
    return t;
}

// One sector per block: 64 pages of 2112 bytes, back to back.
constexpr uint32_t kSectorBytes = 0x21000;

constexpr DEVSECTORS MakeSects() {
    DEVSECTORS t{};
    for (uint32_t i = 0; i < DEVSECTORS_NUM_ENTRIES; ++i) {
        t.sectors[i].first_byte = i * kSectorBytes;
        t.sectors[i].last_byte = i * kSectorBytes + (kSectorBytes - 1);
    }
    return t;
}

constexpr StdNandParamsPins MakeAlgParams() {
    StdNandParamsPins a{};
    a.blocks_per_device = 2048;
    a.image_blocks = 2048;
    a.pages_per_block = 64;
    a.max_bad_blocks = 40;
    a.main_words = 2048;
    a.spare_words = 64;
    a.ale_style = 5;
    a.read_timeout = 10000;
    a.reset_timeout = 10000;
    a.pin_we = 0xA6;
    a.pin_oe = 0xA7;
    a.pin_ale = 0xA5;
    a.pin_cle = 0xA4;
    a.pin_ce = 8;
    a.pin_se = 0xA9;
    a.bbm_setting_name = 0;  // null: "Bad block handling type"
    a.host_block_offset = 0;
    a.sm_wait_states_word = 0;
    return a;
}

}  // namespace

DEVPARMS _parms = MakeParms();
DEVPINS _pins = MakePins();
DEVSECTORS _sects = MakeSects();
StdNandParamsPins alg_params = MakeAlgParams();

void SPA_S34MS02G100_TablesReset() {
    _parms = MakeParms();
    _pins = MakePins();
    _sects = MakeSects();
    alg_params = MakeAlgParams();
}

namespace {
ModuleStaticReset g_reset(&SPA_S34MS02G100_TablesReset);
}
