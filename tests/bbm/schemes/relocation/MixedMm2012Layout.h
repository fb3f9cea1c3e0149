// "BBM Mixed MM2012" (287) for the tests: the settings of a layout and the
// boot header and partition-table page worked out from the layout's rules.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mm2012 {

constexpr uint32_t kNone = 0xFFFFFFFFu;
constexpr uint32_t kPageBytes = 2112;
constexpr uint32_t kMainBytes = 2048;
constexpr uint32_t kPages = 64;

struct Entry {
    uint32_t attr;
    uint32_t startBlk;
    uint32_t startPage;
    uint32_t sizeByte;
    uint32_t Pages() const { return (sizeByte + kMainBytes - 1) / kMainBytes; }
    uint32_t EndBlk() const { return startBlk + (Pages() + kPages - 1) / kPages; }
};

// Three boot copies at 1..3, the RAW area at 10, RSC partition 0 of three
// blocks at 100 with its companion record, ARM DSP instance 0 at 200
// (second part at 210).
inline std::vector<Entry> StandardEntries() {
    return {
        {0x20000000, 1, 0, 20000},        {0x21000000, 2, 0, 131072},
        {0x22000000, 3, 0, 4096},         {0x30000000, 10, 0, 0},
        {0x40ABCDEF, 100, 3, 3 * 131072}, {0x70000000, 7, 5, 77},
        {0xA0000000, 200, 0, 2 * 131072}, {0xB0000000, 210, 1, 131072},
    };
}

using Setter = std::function<void(const std::string&, uint32_t)>;

// All 256 attributes (0xFFFFFFFF after the entries), the entries' own
// settings, R, the boot header settings and the checksums.
inline void Settings(const Setter& set, const std::vector<Entry>& entries, uint32_t reserved = 16,
                     uint32_t version = 2, uint32_t bootAddr = 0x1000,
                     std::vector<uint32_t> checksums = {0xC0FFEE01}) {
    for (uint32_t i = 0; i < 256; ++i) {
        const std::string n = "MM2012 Partition " + std::to_string(i + 1) + " ";
        if (i < entries.size()) {
            set(n + "Attribute", entries[i].attr);
            set(n + "StartBlk", entries[i].startBlk);
            set(n + "StartPage", entries[i].startPage);
            set(n + "SizeByte", entries[i].sizeByte);
        } else {
            set(n + "Attribute", kNone);
        }
    }
    if (reserved != kNone) set("MON: Number of Reserved blocks", reserved);
    set("bootHeaderVersion", version);
    set("StartBootAddr", bootAddr);
    for (size_t i = 0; i < checksums.size(); ++i)
        set("ARMDSP Checksum " + std::to_string(i) + " ", checksums[i]);
}

inline void PutLE(std::vector<uint8_t>& pg, uint32_t at, std::vector<uint32_t> words) {
    for (uint32_t w : words) {
        for (int i = 0; i < 4; ++i) pg[at + i] = uint8_t(w >> (8 * i));
        at += 4;
    }
}

// The boot header page of copy i.
inline std::vector<uint8_t> BootPage(const Entry& copy, uint32_t version, uint32_t bootAddr) {
    static const uint32_t tail[3][12] = {
        {0x0104886C, 0x00000700, 0x00800000, 0x00000080, 0x12923252, 0x000A0006, 0x1F20011F,
         0x02F25F13, 0x0000C621, 0x00000759, 0x10912A0A, 0x00090005},
        {0x0104886C, 0x00000700, 0x00800000, 0x00000080, 0x12923252, 0x000A0006, 0x1F300016,
         0x03F27F13, 0x0001C621, 0x000007DF, 0x10912A0A, 0x00090005},
        {0x01080840, 0x00000200, 0x00800000, 0x00000080, 0x12923252, 0x000A0006, 0x1F200119,
         0x02F24F22, 0x0000C621, 0x00000759, 0x0A492189, 0x00070004}};
    std::vector<uint8_t> pg(kPageBytes, 0xFF);
    std::vector<uint32_t> w = {0xA1ACED00, bootAddr,   copy.Pages(), copy.startBlk,
                               1,          0x40900000, 0x12345678,   0xA1ACEDEF};
    w.insert(w.end(), tail[version], tail[version] + 12);
    w.resize(128, 0);
    PutLE(pg, 0, w);
    return pg;
}

// The partition-table page of one socket: phys gives its map, rawFirst its
// RAW area's first block; the standard layout's classes in entry order.
inline std::vector<uint8_t> TablePage(const std::vector<Entry>& e,
                                      const std::function<uint32_t(uint32_t)>& phys,
                                      uint32_t rawFirst,
                                      std::vector<uint32_t> checksums = {0xC0FFEE01}) {
    std::vector<uint8_t> pg(kPageBytes, 0xFF);
    std::vector<Entry> rsc, comp, dsp1, dsp2;
    for (const Entry& x : e) {
        const uint32_t k = x.attr >> 24;
        if (k >= 0x40 && k <= 0x6F) rsc.push_back(x);
        if (k >= 0x70 && k <= 0x9F) comp.push_back(x);
        if (k >= 0xA0 && k <= 0xAF) dsp1.push_back(x);
        if (k >= 0xB0 && k <= 0xBF) dsp2.push_back(x);
    }
    for (uint32_t i = 0; i < dsp1.size(); ++i) {
        PutLE(pg, 200 * i,
              {phys(dsp1[i].startBlk), dsp1[i].Pages(), dsp1[i].sizeByte, checksums[i]});
        PutLE(pg, 200 * i + 100,
              {phys(dsp2[i].startBlk), 0, dsp2[i].Pages(), dsp2[i].sizeByte, 1, 1});
    }
    PutLE(pg, 400, {rawFirst, rawFirst + 2, dsp1.back().startBlk + 80, 2047});
    PutLE(pg, 416, {uint32_t(rsc.size())});
    for (uint32_t i = 0; i < rsc.size(); ++i)
        PutLE(pg, 420 + 32 * i,
              {rsc[i].attr & 0xFFFFFF, comp[i].startBlk, comp[i].startPage, comp[i].sizeByte,
               phys(rsc[i].startBlk), rsc[i].startPage, rsc[i].Pages(), rsc[i].sizeByte});
    pg[2044] = 0x34;
    pg[2045] = 0x12;
    pg[2046] = 0x55;
    pg[2047] = 0xAA;
    return pg;
}

}  // namespace mm2012
