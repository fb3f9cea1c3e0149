// "Pantech Bad Block Management": three areas skipping their own bad blocks
// and the system block in the first eight pages of logical block 0.
#include "bbm/schemes/ftl/BBMgr_PantechH9_Skip.h"

#include <cstdio>
#include <cstring>

#include "alg/include/BigEndian.h"
#include "alg/include/ResultCodes.h"
#include "bbm/BBSchemeRegistry.h"
#include "bbm/ecc/ReedSolomon.h"
#include "lm/LM_Phapi.h"

namespace {
const char* const kFile = "BBMgr_PantechH9_Skip";
const char* const kPastFsStart = "Device Block in block map exceeds device FS start.";

// The partition records: a version word, then the first block and the
// size, both in sixteenths of a block.
const uint32_t kRecords[3][3] = {
    {0x00010001u, 16, 6128}, {0x00010001u, 6144, 10240}, {0x00010001u, 16384, 16384}};
}  // namespace

BB_SCHEME_REGISTER("Pantech Bad Block Management", "BBMgr_PantechH9_Skip", 118,
                   BBMgr_PantechH9_Skip::Construct);

BBMgr_PantechH9_Skip::BBMgr_PantechH9_Skip(BBM_SCHEME_CTOR_PARAMS)
    : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
      m_dwAreaLimit{},
      m_dwBootDMSSSize(0),
      m_dwData1Size(0),
      m_dwData2Size(0),
      m_dwBlockMap{},
      m_pSysBlock{},
      m_pSysBlockImage{},
      m_pCurSysBlock(nullptr) {}

BadBlockMgr* BBMgr_PantechH9_Skip::Construct(BB_SCHEME_PARAMS* params) {
    return ConstructScheme<BBMgr_PantechH9_Skip>(params, 0);
}

BBMgr_PantechH9_Skip::~BBMgr_PantechH9_Skip() {
    dbgprintf("BBMgr_PantechH9_Skip: dtor\n");
    auto give = [this](auto*& p) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    };
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        give(m_dwBlockMap[s]);
        give(m_pSysBlock[s]);
        give(m_pSysBlockImage[s]);
    }
    m_pCurSysBlock = nullptr;
}

uint32_t BBMgr_PantechH9_Skip::SizeSetting(const char* name, uint32_t largest,
                                           const char* tooLarge) {
    uint32_t v = 0;
    if (!m_flashprogapi_p->SFValueGet(name, &v)) v = 0;
    if (v > largest) ErrorRaise(host_error::kSetting, __LINE__, kFile, tooLarge);
    return v;
}

void BBMgr_PantechH9_Skip::Initialize() {
    // The areas, the records and the sector layout are this device's: any
    // other geometry would put the system block's pages or the maps out of
    // their buffers. Every socket's three tables together hold at most the
    // bad-block maximum, so it must fit one table.
    if (m_dev_blocks < kDevBlocks || m_page_sz_bytes != kPageBytes || m_pages_per_blk < kSysPages)
        ErrorRaise(
            host_error::kSetting, __LINE__, kFile,
            TextFormat("Unexpected geometry for BB: %u blocks of %u pages of %u bytes (the "
                       "Pantech system block needs %u blocks of at least %u pages of %u "
                       "bytes)",
                       unsigned(m_dev_blocks), unsigned(m_pages_per_blk), unsigned(m_page_sz_bytes),
                       unsigned(kDevBlocks), unsigned(kSysPages), unsigned(kPageBytes))
                .c_str());
    if (m_blk_bad_max > kTableEntriesMax)
        ErrorRaise(host_error::kSetting, __LINE__, kFile,
                   TextFormat("Unexpected geometry for BB: %u bad blocks allowed (a Pantech "
                              "bad-block table holds at most %u)",
                              unsigned(m_blk_bad_max), unsigned(kTableEntriesMax))
                       .c_str());

    m_dwBootDMSSSize =
        SizeSetting(m_sBootDMSSSize, kBootMax, "Too many bytes in Boot and DMSS Code");
    m_dwData1Size = SizeSetting(m_sData1Size, kData1Max, "Data 1 Size too large");
    m_dwData2Size = SizeSetting(m_sData2Size, kData2Max, "Data 2 Size too large");

    m_dwAreaLimit[0] = kData1Start;
    m_dwAreaLimit[1] = kData2Start;
    m_dwAreaLimit[2] = 2047;
    for (auto& map : m_dwBlockMap) {
        if (map != nullptr) continue;
        map = static_cast<uint32_t*>(m_flashprogapi_p->MemAlloc(m_dev_blocks * 4));
        if (map == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, kFile, "No enough memory for the block map");
        // Nothing has a place before the first scan.
        for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kNotMapped;
    }

    // The unused rest of every area takes no image data; block 0 always
    // does (the system block).
    for (uint32_t b = m_dwBootDMSSSize; b < kData1Start; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, 0);
    for (uint32_t b = kData1Start + m_dwData1Size; b < kData2Start; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, 0);
    for (uint32_t b = kData2Start + m_dwData2Size; b < m_dwAreaLimit[2]; ++b)
        m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagSet(1, 0, 1);
    m_flashprogapi_p->BlockFlagsUpdate();

    BadBlockMgr::Initialize();
    ImageLeftOutPost();
    dbgprintf("Initialize Function Out\n");
}

uint32_t BBMgr_PantechH9_Skip::NumBlocksProgGet() {
    const uint32_t room = m_dev_blocks - m_blk_bad_max;
    return m_img_blocks < room ? m_img_blocks : room;
}

void BBMgr_PantechH9_Skip::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        const uint32_t p = (map != nullptr && logical < m_dev_blocks) ? map[logical] : kNotMapped;
        if (p == kNotMapped)
            ErrorRaise(host_error::kSetting, __LINE__, kFile,
                       "A bad block (unused) padding sector is being translated.");
        physical[s] = p;
    }
}

void BBMgr_PantechH9_Skip::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                       uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    // The image's page first: its checks (error 40 outside the image, the
    // counts or the window) hold for the system pages too.
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    dbgprintf("PageDataGet Function Out BlockNum = %d, PageNum = %d\n", int(block), int(page));
    if (block != 0 || page >= kSysPages) return;
    mode = DATA_MODE_PER_SKT;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] =
            m_pSysBlockImage[s] != nullptr ? m_pSysBlockImage[s] + page * kPageBytes : nullptr;
        if (data[s] != nullptr) DebugDump(s, data[s]);
    }
}

void BBMgr_PantechH9_Skip::DebugDump(int s, const uint8_t* page) const {
    dbgprintf("\n\n\n SKT num = %d\n\n", s);
    // One line of sixteen bytes at a time: "\n%08X :" then "%02X " each.
    char line[16 + 16 * 3 + 1];
    for (uint32_t at = 0; at < kPageBytes; at += 16) {
        int n = std::snprintf(line, sizeof line, "\n%08X :", unsigned(at));
        for (uint32_t i = at; i < at + 16 && i < kPageBytes; ++i)
            n += std::snprintf(line + n, sizeof line - size_t(n), "%02X ", page[i]);
        dbgprintf("%s", line);
    }
    dbgprintf("\n");
}

int BBMgr_PantechH9_Skip::BadBlocksReadNotify() {
    const int checked = BadBlockMgr::BadBlocksReadNotify();
    if (checked != 0) return checked;
    return BMPBufferGenerate() ? 1 : 0;
}

bool BBMgr_PantechH9_Skip::BMPBufferGenerate() {
    bool end = false;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        init_system_block(s);
        fill_h9_system_parameters(s);
        // An area pushed into the next one by this socket's own bad blocks
        // fails this socket alone; the others go on.
        if (!MapBlocks(s)) end |= SocketFail(uint32_t(s), kPastFsStart);
        gen_nand_system_block_image(s);
    }
    return end;
}

void BBMgr_PantechH9_Skip::init_system_block(int s) {
    if (m_pSysBlock[s] == nullptr)
        m_pSysBlock[s] = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(kSysBlockBytes));
    if (m_pSysBlockImage[s] == nullptr)
        m_pSysBlockImage[s] = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(kSysImageBytes));
    if (m_pSysBlock[s] == nullptr || m_pSysBlockImage[s] == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, kFile, "No enough memory for the system block");
    std::memset(m_pSysBlock[s], 0xFF, kSysBlockBytes);
    std::memset(m_pSysBlockImage[s], 0xFF, kSysImageBytes);
}

void BBMgr_PantechH9_Skip::fill_h9_system_parameters(int s) {
    m_pCurSysBlock = m_pSysBlock[s];
    uint8_t* b = m_pCurSysBlock;
    const size_t version = std::strlen(m_OKNFS_SYS_VER) + 1;
    std::memcpy(b + kVersionAt, m_OKNFS_SYS_VER, version);
    std::memcpy(b + kVersionAgainAt, m_OKNFS_SYS_VER, version);
    PutLE32(b + kWordsAt, 3);
    PutLE32(b + kWordsAt + 4, 13);
    PutLE32(b + kWordsAt + 8, 11);
    for (int r = 0; r < 3; ++r)
        for (int w = 0; w < 3; ++w) PutLE32(b + kRecordAt[r] + 4 * w, kRecords[r][w]);
    for (uint32_t p = 0; p < 3; ++p) {
        uint8_t* t = b + kTableAt + kTableBytes * p;
        std::memcpy(t, m_nand_nfs_id, 8);
        std::memcpy(t + kTableTagAgainAt, m_nand_nfs_id, 8);
        PutLE32(t + kTableCountAt, 0);
    }
}

int BBMgr_PantechH9_Skip::getLogicalPartion(int block) {
    if (uint32_t(block) >= kData2Start) return 2;
    if (uint32_t(block) >= kData1Start) return 1;
    return 0;
}

void BBMgr_PantechH9_Skip::add_bad_block(int partition, int block) {
    dbgprintf("add_bad_block drive = %d, bad_block = %d\n", partition, block);
    uint8_t* t = m_pCurSysBlock + kTableAt + kTableBytes * uint32_t(partition);
    const uint32_t n = GetLE32(t + kTableCountAt);
    // Initialize keeps the bad-block maximum within one table.
    if (n >= kTableEntriesMax)
        ErrorRaise(host_error::kInternalCheck, __LINE__, kFile,
                   "assert failed: count<kTableEntriesMax");
    PutLE32(t + kTableEntriesAt + 4 * n, uint32_t(block) * 16);
    PutLE32(t + kTableCountAt, n + 1);
}

uint32_t BBMgr_PantechH9_Skip::AreaPlace(int s, uint32_t first, uint32_t end, uint32_t phys,
                                         uint32_t& pos) {
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t count = list != nullptr ? m_bad_blk_cnt[s] : 0;
    uint32_t* map = m_dwBlockMap[s];
    for (uint32_t logical = first; logical < end; ++logical) {
        while (pos < count && list[pos].dwBlock < phys) ++pos;
        while (pos < count && list[pos].dwBlock == phys) {
            add_bad_block(getLogicalPartion(int(phys)), int(phys));
            ++pos;
            ++phys;
        }
        map[logical] = phys++;
    }
    return phys;
}

bool BBMgr_PantechH9_Skip::MapBlocks(int s) {
    dbgprintf("MapBlocks Function In Socket Count = %d\n", s);
    uint32_t* map = m_dwBlockMap[s];
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = kNotMapped;
    uint32_t pos = 0;
    // Boot and DMSS from block 0, data 1 from 384: each must end by the next
    // area's first block. Data 2 takes every logical block up to the count.
    // A socket whose area overruns still gets every map entry (it is failed
    // before anything is written).
    bool fits = AreaPlace(s, 0, m_dwBootDMSSSize, 0, pos) <= kData1Start;
    fits &= AreaPlace(s, kData1Start, kData1Start + m_dwData1Size, kData1Start, pos) <= kData2Start;
    AreaPlace(s, kData2Start, NumBlocksProgGet(), kData2Start, pos);
    return fits;
}

void BBMgr_PantechH9_Skip::gen_nand_system_block_image(int s) {
    const uint8_t* composed = m_pSysBlock[s];
    uint8_t* written = m_pSysBlockImage[s];
    uint8_t staging[kPageBytes];
    for (uint32_t i = 0; i < kSysPages; ++i) {
        const uint8_t* page = composed + kComposedPage * i;
        std::memset(staging, 0xFF, sizeof staging);
        for (uint32_t k = 0; k < 4; ++k)
            std::memcpy(staging + kSector * k, page + kSectorData * k, kSectorData);
        if (i < 2) {
            // Four bytes that would land on the device page's first spare
            // byte go to sector 0's spare instead.
            std::memcpy(staging + kSectorData, page + kMovedAt, 4);
            std::memset(staging + kComposedPage, 0xFF, 4);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            uint8_t* out = written + kPageBytes * i + kSector * k;
            BBMgr_SwapEndian(staging + kSector * k, kSectorCoded, out, 32);
            shm_gen_ecc520(out, out + kSectorCoded);
        }
    }
}

void BBMgr_PantechH9_Skip::shm_gen_ecc520(const uint8_t* src, uint8_t* dst) {
    ecc::ecc_gen_ecc(src, dst);
}

uint32_t BBMgr_PantechH9_Skip::SwapEndian(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
