// "Skip Avaya" (id 267): the plain skip placement over the whole device
// (logical block L on the socket's (L + 1)-th good block); up to 16
// partitions ("QMP Partition <n> Start", "... End", "... Length", n from 1,
// blocks, optional) decide only which image blocks are programmed (the gap
// rule of the sixteen-partition engine; block 0 always) and what the
// partition header says. The partitions must follow one another without a
// gap.
//
// Page 0 of block 0 of every device carries a 428-byte header, all numbers
// 32-bit little-endian: the magic B005F1AD, the count 9, then nine entries
// of 28 bytes, one per partition 1 to 9: its start on this device in bytes
// of main data, its length (setting Length x block bytes), its span (from
// its start to the end of the device block its End block landed on) and a
// 16-byte name. The rest of the main area is 0xFF; the spare area holds
// 0xFF, 85 19, and for each 512-byte quarter k of the main area the 13 BCH
// check bytes at spare byte 16k + 3. A socket whose good blocks end before
// a partition's End fails alone at the scan.
#include <cstring>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/BchCodes.h"
#include "bbm/schemes/zones/BBMgr_ZoneMPF.h"
#include "lm/LM_Phapi.h"

namespace {

// The destructor's line is the skip scheme's.
const QmpVariant kVariant = ZoneVariant({
    .className = "BBMgr_Skip",
    .fileName = "BBMgr_Skip_Avaya",
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .markList = false,
});

constexpr uint32_t kEntries = 9;
constexpr uint32_t kHeadBytes = 428;
constexpr uint32_t kEntryBytes = 28;
constexpr uint32_t kHeadBufferBytes = 1812;
constexpr uint32_t kMagic = 0xB005F1ADu;
constexpr uint32_t kQuarters = 4;
constexpr uint32_t kQuarterBytes = 512;
constexpr uint32_t kCheckBytes = 13;
constexpr const char* kNames[kEntries] = {"boot1", "boot2", "ctrl",  "nvdata", "k0",
                                          "k1",    "root0", "root1", "AvayaFS"};

inline void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

class BBMgr_Skip_Avaya : public BBMgr_ZoneMPF {
public:
    BBMgr_Skip_Avaya(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_ZoneMPF(BBM_SCHEME_CTOR_ARGS, variant), m_pageBuf{} {}
    ~BBMgr_Skip_Avaya() override {
        for (uint8_t*& b : m_pageBuf) HostBufferGive(b);
        HostBufferGive(m_head);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_Skip_Avaya>(params, kVariant);
    }

    void Initialize() override;
    // The skip placement over the whole device, not the partitions' maps.
    void BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) override;
    uint32_t NumBlocksProgGet() override {
        const uint32_t room = m_dev_blocks - m_blk_bad_max;
        return m_img_blocks < room ? m_img_blocks : room;
    }
    uint32_t NumBlocksReadGet() override { return NumBlocksProgGet(); }
    int BadBlocksReadNotify() override;
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;

    uint8_t* m_pageBuf[MAX_SOCKET_NUM];
    uint8_t* m_head = nullptr;  // four headers of 428 bytes
    uint32_t m_blocksize = 0;   // main bytes per block
    uint8_t m_dropped = 0;      // bit s: socket entry s failed, its layout has no room

private:
    // Whether a socket entry was failed for too few good blocks.
    bool Dropped(uint32_t s) const { return (m_dropped >> s) & 1u; }
    // Fails socket entry s when the skip walk puts the End of partition j
    // beyond its device.
    bool EndsBeyondDevice(uint32_t s, uint32_t j);
    void PartitionsRead();
    void ContiguityCheck();
    int GenerateHead();
};

void BBMgr_Skip_Avaya::PartitionsRead() {
    FlashProgAPI* host = m_flashprogapi_p;
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        const std::string base = Format("QMP Partition %u ", unsigned(j + 1));
        uint32_t v = 0;
        m_dwPartStart[j] = host->SFValueGet((base + "Start").c_str(), &v) ? v : PART_NOT_USED;
        m_dwPartEnd[j] = host->SFValueGet((base + "End").c_str(), &v) ? v : 0xFFFFFFFFu;
        m_dwPartLength[j] = host->SFValueGet((base + "Length").c_str(), &v) ? v : 0;
        m_dwPartSize[j] = m_dwPartEnd[j] - m_dwPartStart[j] + 1;
    }
}

void BBMgr_Skip_Avaya::ContiguityCheck() {
    for (uint32_t j = 0; j < 15 && IsPartitionUsed(j); ++j) {
        if (!IsPartitionUsed(j + 1) || m_dwPartStart[j + 1] == m_dwPartEnd[j] + 1) continue;
        m_flashprogapi_p->EvtLogPost(
            "BBMgr_Skip_Avaya::Initialize===> Partition table check failed!");
        m_flashprogapi_p->EvtLogPost(
            Format("Partition %d start %d not contiguous with Parition %d end %d\n", int(j + 1),
                   int(m_dwPartStart[j + 1]), int(j), int(m_dwPartEnd[j]))
                .c_str());
        ErrorRaise(host_error::kOutsideImage, __LINE__, m_texts.fileName, nullptr);
    }
}

void BBMgr_Skip_Avaya::Initialize() {
    BadBlockMgr::Initialize();
    // The header's four quarters and their check bytes need a page of at
    // least 2048 main and 64 spare bytes.
    if (m_mainarea_sz_bytes < kQuarters * kQuarterBytes || m_spare_sz_bytes < 16 * kQuarters)
        Error553(__LINE__, Format("Unexpected setting for BB: a page of %u main and %u spare "
                                  "bytes cannot carry the partition header",
                                  unsigned(m_mainarea_sz_bytes), unsigned(m_spare_sz_bytes)));
    PartitionsRead();
    ContiguityCheck();
    LayoutCheck();
    BlocksFlag();
    m_blocksize = m_pages_per_blk * m_mainarea_sz_bytes;
    dbgprintf("m_blocksize = 0x%X\n", unsigned(m_blocksize));
    m_flashprogapi_p->BlockFlagSet(1, 0, 1);
    m_flashprogapi_p->BlockFlagsUpdate();
    ImageLeftOutPost();
    if (m_head == nullptr) m_head = HostBufferTake(kHeadBufferBytes, 0);
    for (uint8_t*& b : m_pageBuf)
        if (b == nullptr) b = HostBufferTake(m_page_sz_bytes_2 + 100, 0xFF);
}

int BBMgr_Skip_Avaya::BadBlocksReadNotify() {
    const int result = BadBlockMgr::BadBlocksReadNotify();
    if (result != 0) return result;
    m_dropped = 0;
    const int head = GenerateHead();
    if (head != 0) m_flashprogapi_p->DUTFailReport(AlgorithmTypes::VERIFY, uint8_t(head), 0, 1);
    return 0;
}

void BBMgr_Skip_Avaya::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = logical;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint64_t p = SkipWalk(s, logical, 0);
        if (p < m_dev_blocks) {
            physical[s] = uint32_t(p);
        } else if (!Dropped(s)) {
            // A block beyond the device's good blocks: for a block the
            // settings place inside the device that is this socket's own
            // condition, found at the scan; anything else stops the job.
            ErrorRaise(host_error::kOutsideImage, __LINE__, "BBMgr_Skip", "");
        }
    }
}

bool BBMgr_Skip_Avaya::EndsBeyondDevice(uint32_t s, uint32_t j) {
    if (Dropped(s)) return true;
    if (m_bad_blk_list[s] == nullptr || m_bad_blk_cnt[s] == 0) return false;
    const uint32_t end = m_dwPartEnd[j];
    if (end >= m_dev_blocks) return false;  // the settings' own fault: the translation's error
    const uint64_t p = SkipWalk(s, end, 0);
    if (p < m_dev_blocks) return false;
    m_dropped = uint8_t(m_dropped | (1u << s));
    SocketFail(s, Format("Not enough good blocks on SKT %d: the End %u of partition %u goes "
                         "beyond the device\n",
                         int(SocketNumChange(s + 1)), unsigned(end), unsigned(j + 1))
                      .c_str());
    return true;
}

int BBMgr_Skip_Avaya::GenerateHead() {
    std::memset(m_head, 0, kHeadBytes * MAX_SOCKET_NUM);
    // First the sockets whose good blocks end before a partition's End.
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint32_t j = 0;
        while (j < kEntries && !EndsBeyondDevice(s, j)) ++j;
    }
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (Dropped(s)) continue;
        uint8_t* h = m_head + kHeadBytes * s;
        PutLE32(h, kMagic);
        PutLE32(h + 4, kEntries);
        uint32_t phys[MAX_SOCKET_NUM];
        BlockNumTranslate(m_dwPartStart[0], phys);
        uint32_t start = phys[s] * m_blocksize;
        for (uint32_t j = 0; j < kEntries; ++j) {
            BlockNumTranslate(m_dwPartEnd[j], phys);
            const uint32_t span = (phys[s] - start / m_blocksize + 1) * m_blocksize;
            uint8_t* e = h + 8 + kEntryBytes * j;
            PutLE32(e, start);
            PutLE32(e + 4, m_dwPartLength[j] * m_blocksize);
            PutLE32(e + 8, span);
            std::memcpy(e + 12, kNames[j], std::strlen(kNames[j]));  // zero-filled after
            start += span;
        }
    }
    return 0;
}

void BBMgr_Skip_Avaya::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                   uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    mode = DATA_MODE_SHARED;
    if (block != 0 || page != 0) return;
    mode = DATA_MODE_PER_SKT;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* pg = m_pageBuf[s];
        std::memset(pg, 0xFF, m_page_sz_bytes_2);
        std::memcpy(pg, m_head + kHeadBytes * s, kHeadBytes);
        uint8_t* spare = pg + m_mainarea_sz_bytes;
        spare[1] = 0x85;
        spare[2] = 0x19;
        for (uint32_t k = 0; k < kQuarters; ++k)
            bch_ecc(pg + kQuarterBytes * k, kQuarterBytes, spare + 16 * k + 3, kCheckBytes, 8);
        data[s] = pg;
    }
}

}  // namespace

BB_SCHEME_REGISTER("Skip Avaya", "BBMgr_Skip_Avaya", 267, BBMgr_Skip_Avaya::Construct);
