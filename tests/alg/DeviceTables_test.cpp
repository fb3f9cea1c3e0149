// The device file's tables, byte for byte as the host reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "alg/SPA_S34MS02G100-BH-00_BGA63.h"
#include "alg/include/BigEndian.h"

namespace {

const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }

}  // namespace

TEST(DeviceTables, DevParmsBytes) {
    SPA_S34MS02G100_TablesReset();
    std::vector<uint8_t> expect(84, 0);
    struct Field {
        size_t offset;
        std::vector<uint8_t> bytes;
    } fields[] = {
        {0, {0x00, 0x00, 0x00, 0x01}},
        {8, {0x64, 0x00}},
        {10, {0x00, 0x01}},
        {12, {0x00, 0xAA}},
        {14, {0x08}},
        {15, {0x00}},
        {16, {0x10, 0x82, 0x10, 0x00}},
        {20, {0x00, 0x00, 0x08, 0x40}},
        {24, {0x00, 0x3F}},
        {26, {0x00, 0xB4}},
        {28, {0x00, 0x00}},
        {30, {0x00, 0xAF}},
        {32, {0x00, 0x00}},
        {34, {0x00, 0x00}},
        {36, {0x00, 0x01, 0x86, 0xA0}},
        {40, {0x00, 0x00, 0x03, 0xE8}},
        {44, {0x00, 0x00, 0x00, 0x03}},
        {48, {0x00, 0x00, 0x80, 0x00}},
        {52, {0x00, 0x00, 0x00, 0x01}},
        {56, {0x00, 0x00, 0x00, 0x00}},
        {60, {0x00, 0x00, 0x20, 0x50}},
    };
    for (const Field& f : fields) std::memcpy(&expect[f.offset], f.bytes.data(), f.bytes.size());
    PutBE32(&expect[4], SPA_S34MS02G100_ADAPTER_CODE);
    const std::vector<uint8_t> got(Bytes(&_parms), Bytes(&_parms) + sizeof _parms);
    EXPECT_EQ(got, expect);
    // Read as integers through the fields.
    EXPECT_EQ(uint32_t(_parms.num_sectors), 0x840u);
    EXPECT_EQ(uint16_t(_parms.voltage_vcc), 180);
    EXPECT_EQ(uint32_t(_parms.erase_timeout), 100000u);
}

TEST(DeviceTables, AdapterIsAKnownPlainNandAdapter) {
    // The special adapters (fixed SE pin, no pin 179) are not this device's.
    EXPECT_GE(SPA_S34MS02G100_ADAPTER_CODE, 0x0401u);
    EXPECT_LE(SPA_S34MS02G100_ADAPTER_CODE, 0x041Au);
    for (uint32_t special : {0x0417u, 0x0418u, 0x0419u})
        EXPECT_NE(SPA_S34MS02G100_ADAPTER_CODE, special);
}

TEST(DeviceTables, DevPinsEntries) {
    const std::map<int, std::pair<uint32_t, uint32_t>> used = {
        {0, {0x0C, 1}},   {1, {0xA5, 1}},  {3, {0x100A0, 1}}, {4, {0xA6, 4}},   {5, {0x0F, 1}},
        {7, {0xA7, 4}},   {8, {0xA4, 1}},  {31, {0x20, 4}},   {35, {0x01, 10}}, {37, {0x21, 4}},
        {39, {0x01, 10}}, {40, {0x25, 4}}, {41, {0x27, 4}},   {42, {0x03, 11}}, {43, {0x22, 4}},
        {44, {0x23, 4}},  {45, {0x24, 4}}, {46, {0x26, 4}},   {47, {0x03, 11}},
    };
    int unused = 0;
    for (int i = 0; i < DEVPINS_NUM_ENTRIES; ++i) {
        const uint8_t* e = Bytes(&_pins) + 8 * i;
        auto it = used.find(i);
        const uint32_t code = it == used.end() ? 0x1F : it->second.first;
        const uint32_t kind = it == used.end() ? 0 : it->second.second;
        if (it == used.end()) ++unused;
        EXPECT_EQ(GetBE32(e), code) << "entry " << i;
        EXPECT_EQ(GetBE32(e + 4), kind) << "entry " << i;
    }
    EXPECT_EQ(unused, 44);
    const uint8_t entry3[8] = {0x00, 0x01, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x01};
    EXPECT_EQ(std::memcmp(Bytes(&_pins) + 24, entry3, 8), 0);
}

TEST(DeviceTables, DevSectorsOneBlockEachBackToBack) {
    for (uint32_t i = 0; i < uint32_t(DEVSECTORS_NUM_ENTRIES); ++i) {
        const uint8_t* e = Bytes(&_sects) + 8 * i;
        ASSERT_EQ(GetBE32(e), i * 0x21000u) << "sector " << i;
        ASSERT_EQ(GetBE32(e + 4), i * 0x21000u + 0x20FFFu) << "sector " << i;
    }
    const uint8_t last[8] = {0x10, 0x7D, 0xF0, 0x00, 0x10, 0x7F, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(Bytes(&_sects) + 8 * 2047, last, 8), 0);
}

TEST(DeviceTables, StdNandParamsPinsWords) {
    const uint32_t expect[18] = {2048, 2048, 64,   40,   2048, 64,   5, 10000, 10000,
                                 0xA6, 0xA7, 0xA5, 0xA4, 8,    0xA9, 0, 0,     0};
    for (int w = 0; w < 18; ++w)
        EXPECT_EQ(GetBE32(Bytes(&alg_params) + 4 * w), expect[w]) << "word " << w;
    EXPECT_EQ(uint32_t(alg_params.bbm_setting_name), 0u);  // no name of its own
}

TEST(DeviceTables, ResetPutsRewrittenFieldsBack) {
    _parms.voltage_vcc = 330;
    _parms.device_id = 0x00DA;
    _sects.sectors[5].first_byte = 1;
    SPA_S34MS02G100_TablesReset();
    EXPECT_EQ(uint16_t(_parms.voltage_vcc), 180);
    EXPECT_EQ(uint16_t(_parms.device_id), 0x00AA);
    EXPECT_EQ(uint32_t(_sects.sectors[5].first_byte), 5u * 0x21000u);
}
