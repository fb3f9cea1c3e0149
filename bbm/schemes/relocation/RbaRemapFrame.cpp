/*
 * Builds a per-socket map that sends listed bad blocks to replacements counted down from the end
 * of the device, and composes the table page that records those pairs. Initialize fixes the
 * layout, takes the buffers and sets the program flags, so it has to run before a scan.
 * BadBlocksReadNotify then fills each socket's map through MapBlocks and its page through
 * BMPBufferGenerate, which reads the replacements and header values MapBlocks left behind.
 * Afterwards BlockNumTranslate only looks up the map and PageDataGet hands out the finished pages.
 */
#include "bbm/schemes/relocation/RbaRemapFrame.h"

#include <algorithm>
#include <cstring>

#include "alg/include/ResultCodes.h"
#include "lm/LM_Phapi.h"

namespace {

// Shared by the room check in Initialize and the size HeaderWrite returns, so both agree on where
// the entries start.
constexpr uint32_t kHeaderValues = 3;

}  // namespace

RbaRemapFrame::RbaRemapFrame(BBM_SCHEME_CTOR_PARAMS, const RbaTableForm& form, const char* file)
    : BadBlockMgr(BBM_SCHEME_CTOR_ARGS),
      m_usRBAStart(0),
      m_usRBABlkAmount(0),
      m_usUBAStartNo(0),
      m_dwUserBlocks(0),
      m_pBBTPageBuf{},
      m_stBadBlkInfo{},
      m_dwBlockMap{},
      m_dwBBTBlock(0),
      m_dwBBTDupBlock(0),
      m_form(form),
      m_file(file),
      m_mapped{} {}

RbaRemapFrame::~RbaRemapFrame() { Release(); }

// Asks for at least 4 bytes, so a zero size never reaches the allocator. The memory belongs to the
// host and goes back through Give, not delete.
uint8_t* RbaRemapFrame::Take(uint32_t bytes) {
    void* p = m_flashprogapi_p->MemAlloc(std::max<uint32_t>(bytes, 4));
    if (p == nullptr)
        ErrorRaise(host_error::kSetting, __LINE__, m_file, "No Enough memory allocated\n");
    return static_cast<uint8_t*>(p);
}

void RbaRemapFrame::Give(void* p) {
    if (p != nullptr) m_flashprogapi_p->MemFree(p);
}

// Clears each pointer after returning it, so Release can run again, from Initialize or the
// destructor, without returning a buffer twice.
void RbaRemapFrame::Release() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        Give(m_pBBTPageBuf[s]);
        m_pBBTPageBuf[s] = nullptr;
        Give(m_dwBlockMap[s]);
        m_dwBlockMap[s] = nullptr;
    }
}

// With 4096 blocks and 2048-byte main areas the reserve is 128 blocks from 3968, the table block
// is 3936 and the duplicate 3967; with 4096-byte main areas the table block is 3952. Below 1024
// blocks the division gives a reserve of 0, which LayoutCheck refuses.
void RbaRemapFrame::LayoutCompute() {
    m_usRBABlkAmount = (m_dev_blocks / 1024) * 32;
    m_usRBAStart = m_dev_blocks - m_usRBABlkAmount;
    m_dwUserBlocks = m_usRBAStart;
    m_dwBBTBlock = m_usRBAStart - (m_mainarea_sz_bytes <= 2048 ? 32 : 16);
    m_dwBBTDupBlock = m_usRBAStart - 1;
}

void RbaRemapFrame::LayoutCheck() {
    // A device too small for the table blocks below the reserve has no layout.
    if (m_dev_blocks < 1024)
        ErrorRaise(host_error::kSetting, __LINE__, m_file,
                   "Device too small for the reserved block area");
}

void RbaRemapFrame::LayoutPost() {
    m_flashprogapi_p->EvtLogPost(
        TextFormat("Device Total Blocks=%d, Reserved Area Blocks", int(m_dev_blocks)).c_str());
    m_usUBAStartNo = 0;
    m_flashprogapi_p->EvtLogPost(TextFormat("User Block Start=%d", int(m_usUBAStartNo)).c_str());
}

// The pair lies below m_usRBAStart, so switching the reserve off leaves both table blocks
// selected.
void RbaRemapFrame::ProgramFlagsSet() {
    m_flashprogapi_p->BlockFlagSet(1, m_dwBBTBlock, 1);
    m_flashprogapi_p->BlockFlagSet(1, m_dwBBTDupBlock, 1);
    m_flashprogapi_p->BlockFlagsUpdate();
    for (uint32_t b = m_usRBAStart; b < m_dev_blocks; ++b) m_flashprogapi_p->BlockFlagSet(1, b, 0);
    m_flashprogapi_p->BlockFlagsUpdate();
}

void RbaRemapFrame::Initialize() {
    LayoutCompute();
    LayoutPost();
    if (m_img_blocks > m_dev_blocks)
        ErrorRaise(host_error::kSetting, __LINE__, m_file, "Image blks exceed device blks");
    LayoutCheck();
    // The limit is lowered before the room check and the base Initialize use it. With a 128-block
    // reserve and 4-byte values the table needs (3 + 256) * 4 = 1036 bytes, which fits a 2048-byte
    // main area.
    if (m_blk_bad_max > m_usRBABlkAmount) m_blk_bad_max = m_usRBABlkAmount;
    // Every listed bad block has an entry on the table page.
    if (uint64_t(kHeaderValues + 2ull * m_blk_bad_max) * m_form.valueBytes > m_mainarea_sz_bytes)
        ErrorRaise(host_error::kSetting, __LINE__, m_file, "No Enough space for the BB table\n");
    BadBlockMgr::Initialize();

    // A repeated Initialize returns the earlier buffers here; otherwise the pointers overwritten
    // below would be lost.
    Release();
    const uint32_t pageBytes = m_mainarea_sz_bytes + m_spare_sz_bytes;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_dwBlockMap[s] = reinterpret_cast<uint32_t*>(Take(4 * m_dev_blocks));
        std::fill(m_dwBlockMap[s], m_dwBlockMap[s] + m_dev_blocks, kUnmapped);
        m_pBBTPageBuf[s] = Take(pageBytes);
        std::memset(m_pBBTPageBuf[s], 0x00, pageBytes);
        m_stBadBlkInfo[s] = BAD_BLK_INFO{};
        m_mapped[s] = false;
    }
    ProgramFlagsSet();
}

// The socket is reported as a one-bit mask. A host answer of 0 means "end" and becomes 1 here, the
// nonzero value callers pass up.
int RbaRemapFrame::SocketFail(int s, const std::string& text) {
    m_flashprogapi_p->EvtLogPost(text.c_str());
    return m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0 ? 1
                                                                                              : 0;
}

uint32_t RbaRemapFrame::ListedBelowCount(int s, uint32_t block) const {
    uint32_t c = 0;
    for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
        if (m_bad_blk_list[s][i].dwBlock < block) ++c;
    return c;
}

// The binary search needs the socket's list in ascending block order; on an unsorted list it could
// miss a bad block and let it be handed out as a replacement.
bool RbaRemapFrame::Listed(int s, uint32_t block) const {
    const BadBlkTable* list = m_bad_blk_list[s];
    const BadBlkTable* end = list + m_bad_blk_cnt[s];
    const BadBlkTable* at = std::lower_bound(
        list, end, block, [](const BadBlkTable& e, uint32_t b) { return e.dwBlock < b; });
    return at != end && at->dwBlock == block;
}

int RbaRemapFrame::MapBlocks(int s) {
    BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t n = m_bad_blk_cnt[s];
    BAD_BLK_INFO& info = m_stBadBlkInfo[s];
    info.dwSignature = m_form.signature;
    // Zero stands for "no replacement" in the map loop below, so values left from an earlier scan
    // must go first. Block 0 can therefore never serve as a replacement.
    for (uint32_t i = 0; i < n; ++i) list[i].dwReplacement = 0;
    int result = SocketCheck(s);

    // The replacement walk: candidates from the last block down; bad
    // candidates are passed over and counted. The list is ascending, so the
    // walk ends at the first listed block it does not serve.
    const uint32_t lowest = LowestCandidate();
    // Example with 1024 blocks (reserve from 992, table block 960) and bad blocks 5, 100 and 1023:
    // candidate 1023 is bad and only counted, 5 gets 1022, 100 gets 1021, and 1023 itself lies
    // above 960 and is not served. The header then holds count 3 and next block 1020.
    // LowestCandidate must be at least 1, since the unsigned k >= 0 would always hold.
    const uint32_t servedUpTo = ServedUpTo();
    const bool countEach = ReplacementsCount();
    uint32_t k = FirstCandidate();
    uint32_t c = ConsumedBeforeWalk(s);
    uint32_t i = 0;
    while (i < n && k >= lowest) {
        while (i < n && list[i].dwBlock > servedUpTo) ++i;
        if (i == n) break;
        while (k >= lowest && Listed(s, k)) {
            --k;
            ++c;
        }
        if (k < lowest) break;
        list[i].dwReplacement = k;
        ++i;
        --k;
        if (countEach) ++c;
    }
    info.dwBadBlkCnt = c;
    info.dwReDirectBlkIdx = k;

    uint32_t* map = m_dwBlockMap[s];
    const uint32_t start = UserStart();
    // Entries are indexed by logical block while the bad list holds physical blocks, hence the b -
    // start in the loop below. Blocks under start have no logical number and are skipped there.
    for (uint32_t b = 0; b < m_dev_blocks; ++b) map[b] = b + start;
    bool failed = false;
    for (uint32_t j = 0; j < n; ++j) {
        const uint32_t b = list[j].dwBlock;
        if (b >= m_dev_blocks || b < start) continue;
        if (list[j].dwReplacement != 0) {
            map[b - start] = list[j].dwReplacement;
            continue;
        }
        // No replacement: the block keeps its own place, and a socket whose
        // image data would have to go there fails (the table blocks move).
        if (b < m_usRBAStart && b != m_dwBBTBlock && b != m_dwBBTDupBlock && !failed &&
            m_flashprogapi_p->BlockFlagGet(1, b - start) != 0) {
            // Limits the report to one per socket, however many of its blocks lack a replacement.
            failed = true;
            if (SocketFail(s, TextFormat("No good block left to replace bad block %d on DUT%d \n",
                                         int(b), int(SocketNumChange(uint32_t(s) + 1)))))
                result = 1;
        }
    }
    // Runs last because it overwrites the map entries of the two table blocks, including a
    // replacement the walk gave to a listed table block.
    if (TablePairPlace(s, map) != 0) result = 1;

    if (MapListed())
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            if (map[b] != b) dbgprintf("DUT%d map %d -> %d\n", int(s), int(b), int(map[b]));
    return result;
}

int RbaRemapFrame::TablePairPlace(int s, uint32_t* map) {
    int result = 0;
    const auto fail = [&](uint32_t block) {
        if (SocketFail(s, TextFormat("Not enough blocks for bad block table area %d on DUT%d \n",
                                     int(block), int(SocketNumChange(uint32_t(s) + 1)))))
            result = 1;
    };
    // The two searches move towards each other: if 960 is bad the table goes to 961, and if 991 is
    // bad the duplicate goes to 990. The duplicate reaching the table's new place counts as a
    // collision.
    uint32_t t = m_dwBBTBlock;
    while (t < m_dev_blocks && Listed(s, t)) ++t;
    map[m_dwBBTBlock] = t;
    uint32_t d = m_dwBBTDupBlock;
    bool collided = false;
    while (d > 0 && Listed(s, d)) {
        --d;
        if (map[m_dwBBTBlock] >= d) {
            collided = true;
            fail(d);
        }
    }
    map[m_dwBBTDupBlock] = d;
    // A moved table block sits in another block's own place; when the image
    // is programmed there too, the two would share one block, so the socket
    // fails instead.
    if (!collided) {
        // A block still in its own place is exempt, because ProgramFlagsSet switched on its flag
        // for the table itself.
        const auto taken = [&](uint32_t at, uint32_t own) {
            return at != own && at < m_dev_blocks && m_flashprogapi_p->BlockFlagGet(1, at) != 0;
        };
        if (taken(t, m_dwBBTBlock))
            fail(t);
        else if (taken(d, m_dwBBTDupBlock))
            fail(d);
    }
    return result;
}

// Writes the low valueBytes bytes of the value: 0x1234 in two bytes becomes 12 34 when bigEndian
// is set, else 34 12. Higher bits are dropped.
void RbaRemapFrame::Put(uint8_t* at, uint32_t value) const {
    const uint32_t w = m_form.valueBytes;
    for (uint32_t i = 0; i < w; ++i) {
        const uint32_t shift = 8 * (m_form.bigEndian ? w - 1 - i : i);
        at[i] = uint8_t(value >> shift);
    }
}

uint32_t RbaRemapFrame::HeaderWrite(uint8_t* page, const BAD_BLK_INFO& info) const {
    const uint32_t w = m_form.valueBytes;
    Put(page, info.dwSignature);
    Put(page + w, info.dwBadBlkCnt);
    Put(page + 2 * w, info.dwReDirectBlkIdx);
    return kHeaderValues * w;
}

// The spare area comes last because SetSpareAreaValues gets the main area to work from, so header
// and entries must be final by then. A listed block without a replacement still gets an entry,
// with 0 as its second half.
void RbaRemapFrame::BMPBufferGenerate(int s) {
    uint8_t* page = m_pBBTPageBuf[s];
    std::memset(page, FillByte(), m_mainarea_sz_bytes);
    const uint32_t w = m_form.valueBytes;
    // Entries of the listed blocks below the table block in list order; the
    // rest of the socket's n entries keep the fill byte.
    uint8_t* at = page + HeaderWrite(page, m_stBadBlkInfo[s]);
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t below = ListedBelow();
    for (uint32_t j = 0; j < m_bad_blk_cnt[s]; ++j) {
        if (list[j].dwBlock >= below) continue;
        Put(at, list[j].dwBlock);
        Put(at + w, list[j].dwReplacement);
        at += 2 * w;
    }
    uint8_t* spare = page + m_mainarea_sz_bytes;
    std::memset(spare, 0xFF, m_spare_sz_bytes);
    SetSpareAreaValues(page, spare);
    dbgprintf("DUT%d table page: %02X %02X %02X %02X ...\n", int(s), page[0], page[1], page[2],
              page[3]);
}

int RbaRemapFrame::BadBlocksReadNotify() {
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) m_mapped[s] = false;
    const int base = BadBlockMgr::BadBlocksReadNotify();
    // A nonzero base result leaves the maps and table pages as they were before this scan.
    if (base != 0) return base;
    int ended = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        // An "end" answer is only remembered, so the remaining sockets still get their maps and
        // pages.
        if (MapBlocks(s) != 0) ended = 1;
        m_mapped[s] = true;
    }
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) BMPBufferGenerate(s);
    // A host that answers a socket's failure with "end" ends the scan.
    return ended;
}

void RbaRemapFrame::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    if (logical >= m_dev_blocks) ErrorRaise(host_error::kOutsideImage, __LINE__, m_file, "");
    // Before the first completed scan the entries hold kUnmapped, so translating that early yields
    // no usable block.
    for (int s = 0; s < MAX_SOCKET_NUM; ++s)
        physical[s] = m_dwBlockMap[s] != nullptr ? m_dwBlockMap[s][logical] : kUnmapped;
}

uint32_t RbaRemapFrame::NumBlocksProgGet() { return m_dwUserBlocks + 2; }

uint32_t RbaRemapFrame::NumBlocksReadGet() { return NumBlocksProgGet(); }

void RbaRemapFrame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    mode = DATA_MODE_SHARED;
    const bool table = block == m_dwBBTBlock || block == m_dwBBTDupBlock;
    const uint8_t* other = TableOtherPage();
    if (table && other != nullptr) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = const_cast<uint8_t*>(other);
    } else if (table && block >= m_img_blocks) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = nullptr;
    } else {
        BadBlockMgr::PageDataGet(block, page, mode, data, info);
        mode = DATA_MODE_SHARED;
    }
    // Comes after the choices above so that the per-socket table page wins on page 0, whatever
    // they selected.
    if (table && page == 0) {
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pBBTPageBuf[s];
    }
}
