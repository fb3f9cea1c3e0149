// The Voicemate2 frame: regions, runs, language areas, the management page
// and the rewriting of the image's address blocks.
#include "bbm/schemes/relocation/Voicemate2Frame.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "alg/include/ResultCodes.h"
#include "bbm/ecc/Hamming.h"
#include "lm/LM_Phapi.h"

namespace {

// Positions of the language area's blocks (block - area start).
constexpr uint32_t kPartOne = 4;   // first part: 4 .. 67
constexpr uint32_t kPartTwo = 68;  // second part: 68 .. 397
// Cached blocks of an area, by position, and which of them hold the codes of
// which address block (indices into the six).
constexpr uint32_t kAreaCached[6] = {0, 1, 2, 3, 68, 69};
constexpr uint32_t kAreaAddrCode[3][2] = {{0, 2}, {1, 3}, {4, 5}};

constexpr char kName[] = "Voicemate2";
constexpr uint32_t kHalf0Code = 124;  // code of bytes 0..127
constexpr uint32_t kHalf1Code = 252;  // code of bytes 128..255

// The parity code: byte 0 is 0; COL = the column parities CP5..CP0 of the
// XOR of all bytes; HI and LO the line parities of byte-index bits 4..6 and
// 0..3, even (index bit clear) below odd (index bit set).
using ecc::HEven;
using ecc::HOdd;
constexpr ecc::HTerm Z = ecc::HZero;
constexpr ecc::HTerm kCodeTerms[32] = {
    Z,       Z,        Z,       Z,        Z,       Z,        Z,       Z,         //
    Z,       Z,        HOdd(2), HEven(2), HOdd(1), HEven(1), HOdd(0), HEven(0),  //
    Z,       Z,        HOdd(9), HEven(9), HOdd(8), HEven(8), HOdd(7), HEven(7),  //
    HOdd(6), HEven(6), HOdd(5), HEven(5), HOdd(4), HEven(4), HOdd(3), HEven(3)};
// Up to 4 bytes only the line parities of index bits 0 and 1 are formed.
constexpr ecc::HTerm kShortCodeTerms[32] = {
    Z, Z, Z,       Z,        Z,       Z,        Z,       Z,         //
    Z, Z, HOdd(2), HEven(2), HOdd(1), HEven(1), HOdd(0), HEven(0),  //
    Z, Z, Z,       Z,        Z,       Z,        Z,       Z,         //
    Z, Z, Z,       Z,        HOdd(4), HEven(4), HOdd(3), HEven(3)};
constexpr ecc::HammingCode kCode(kCodeTerms, 4);
constexpr ecc::HammingCode kShortCode(kShortCodeTerms, 4);

uint32_t GetBE32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

}  // namespace

uint32_t tools_calculate_ecc(const uint8_t* data, uint8_t length) {
    const ecc::HammingCode& code = length <= 4 ? kShortCode : kCode;
    uint8_t out[4];
    code.Pack(ecc::BitAddressParity(data, length), ecc::BitParity{}, out);
    return GetBE32(out);
}

BBMgr_Voicemate2Frame::BBMgr_Voicemate2Frame(BBM_SCHEME_CTOR_PARAMS, const char* file,
                                             const char* dtorText)
    : BBMgr_Skip(BBM_SCHEME_CTOR_ARGS),
      m_file(file),
      m_dtorText(dtorText),
      m_pPageBuf{},
      m_dwDynBlock{},
      m_dwLangPair{},
      m_dwLanguageCnt(0),
      m_pWorkSpace(nullptr),
      m_dwMainBytes(m_page_size * m_dev_word_size),
      m_dwSpareBytes(m_spare_size * m_dev_word_size),
      m_dwPageBytes((m_page_size + m_spare_size) * m_dev_word_size),
      m_dwLangBase(0),
      m_dwFoldFirst(0),
      m_dwFoldLast(0),
      m_dwDynStart(0),
      m_region{},
      m_regionCnt(0),
      m_run{},
      m_runCnt(0),
      m_entry{},
      m_entryCnt(0),
      m_group{},
      m_groupCnt(0),
      m_imageBytes(0) {}

BBMgr_Voicemate2Frame::~BBMgr_Voicemate2Frame() {
    dbgprintf("%s", m_dtorText);
    for (uint8_t*& p : m_pPageBuf) {
        if (p != nullptr) m_flashprogapi_p->MemFree(p);
        p = nullptr;
    }
}

// ---- Configuration -------------------------------------------------------------

void BBMgr_Voicemate2Frame::RegionAdd(uint32_t first, uint32_t last, bool clamp) {
    m_region[m_regionCnt++] = Region{first, last, clamp};
}

void BBMgr_Voicemate2Frame::RunAdd(uint32_t logical, uint32_t count) {
    m_run[m_runCnt++] = Run{logical, count};
}

void BBMgr_Voicemate2Frame::EntryAdd(uint32_t index, EntryKind kind, uint32_t arg, uint32_t delta) {
    m_entry[m_entryCnt++] = Entry{index, kind, arg, delta};
}

void BBMgr_Voicemate2Frame::RebasedAdd(const Rebased& r) {
    Group& g = m_group[m_groupCnt++];
    g = Group{};
    g.base = r.slot;
    g.n = 2;
    g.blocks[0] = r.addrBlock;
    g.blocks[1] = r.codeBlock;
    g.area = -1;
    g.run = r.run;
}

void BBMgr_Voicemate2Frame::AreasAdd(uint32_t base) {
    for (uint32_t a = 0; a < m_dwLanguageCnt; ++a) {
        Group& g = m_group[m_groupCnt++];
        g = Group{};
        g.base = base + 30 * a;
        g.n = 6;
        for (uint32_t k = 0; k < 6; ++k)
            g.blocks[k] = m_dwLangBase + kAreaBlocks * a + kAreaCached[k];
        g.area = int(a);
        g.run = 0;
    }
}

uint32_t BBMgr_Voicemate2Frame::SlotsNeeded() const {
    uint32_t slots = 0;
    for (uint32_t i = 0; i < m_groupCnt; ++i) {
        const uint32_t end = m_group[i].base + 5 * m_group[i].n;
        if (end > slots) slots = end;
    }
    return slots;
}

// ---- Initialize ----------------------------------------------------------------

void BBMgr_Voicemate2Frame::Initialize() {
    for (uint8_t*& p : m_pPageBuf) {
        if (p != nullptr) continue;
        p = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(m_dwPageBytes));
        if (p == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, m_file,
                       "No enough memory for the management page");
    }
    m_dwLanguageCnt = LanguageCountGet();
    GeometryCheck();
    m_regionCnt = m_runCnt = m_entryCnt = m_groupCnt = 0;
    LayoutSet();

    void* ws = nullptr;
    const uint32_t size = m_flashprogapi_p->WorkSpaceGet(&ws);
    m_pWorkSpace = static_cast<uint8_t*>(ws);
    const uint64_t need = uint64_t(SlotsNeeded()) * BlockImageBytes();
    if (m_pWorkSpace == nullptr || uint64_t(size) < need) {
        m_pWorkSpace = nullptr;
        const std::string text = TextFormat("Work Space not large enough: %u bytes, need %llu",
                                            size, static_cast<unsigned long long>(need));
        ErrorRaise(host_error::kWorkSpaceTooSmall, __LINE__, m_file, text.c_str());
    }
    CacheImageBlocks();
    AddressCheck();
    m_flashprogapi_p->BlockFlagSet(1, 65, 1);
    m_flashprogapi_p->BlockFlagsUpdate();
    BadBlockMgr::Initialize();
}

void BBMgr_Voicemate2Frame::GeometryCheck() {
    const uint64_t areas = uint64_t(kAreaBlocks) * m_dwLanguageCnt + TailBlocks();
    const uint32_t minBase = LangBaseMin();
    // Block addresses are 32-bit byte addresses of main bytes; the image
    // offsets of the cached blocks are 32-bit too.
    const bool fits = m_pages_per_blk != 0 && m_dwMainBytes != 0 &&
                      uint64_t(m_dev_blocks) >= areas + minBase &&
                      uint64_t(m_dev_blocks) * BlockMainBytes() <= 0xFFFFFFFFu &&
                      uint64_t(m_dev_blocks) * BlockImageBytes() <= 0xFFFFFFFFu;
    if (!fits) {
        const std::string text = TextFormat(
            "Voicemate2 layout with %u language areas needs at least %llu blocks, "
            "the device has %u",
            m_dwLanguageCnt, static_cast<unsigned long long>(areas + minBase), m_dev_blocks);
        ErrorRaise(host_error::kSetting, __LINE__, m_file, text.c_str());
    }
    m_dwLangBase = uint32_t(m_dev_blocks - areas);
}

void BBMgr_Voicemate2Frame::CacheImageBlocks() {
    const char* info = m_flashprogapi_p->InfoStrGet(18);
    m_imageBytes = info != nullptr ? std::strtoull(info, nullptr, 10) : 0;
    const uint64_t bb = BlockImageBytes();
    for (uint32_t i = 0; i < m_groupCnt; ++i) {
        const Group& g = m_group[i];
        for (uint32_t k = 0; k < g.n; ++k) {
            uint8_t* slot = Cached(g, k);
            // The bytes of a block beyond the image's end read as erased.
            const uint64_t at = g.blocks[k] * bb;
            const uint32_t want = uint32_t(at < m_imageBytes ? std::min(bb, m_imageBytes - at) : 0);
            if (want != 0 && m_flashprogapi_p->ImageBufGet(uint32_t(at), &slot, want) != want)
                ErrorRaise(host_error::kAlgInternal, __LINE__, m_file, "ImageBufGet Failed");
            std::memset(slot + want, 0xFF, size_t(bb - want));
        }
    }
}

// Every address in an area's address blocks must name a block of the device.
void BBMgr_Voicemate2Frame::AddressCheck() {
    const uint64_t bb = BlockImageBytes();
    const uint32_t mb = BlockMainBytes();
    for (uint32_t i = 0; i < m_groupCnt; ++i) {
        const Group& g = m_group[i];
        if (g.area < 0) continue;
        for (const auto& ac : kAreaAddrCode) {
            const uint8_t* a = Cached(g, ac[0]);
            for (uint64_t o = 0; o + 4 <= bb; o += 4) {
                const uint32_t v = GetBE32(a + o);
                if (v == kNone || v / mb < m_dev_blocks) continue;
                const std::string text = TextFormat(
                    "Block address 0x%08X at byte %u of image block %u lies beyond the device", v,
                    uint32_t(o), g.blocks[ac[0]]);
                ErrorRaise(host_error::kOutsideImage, __LINE__, m_file, text.c_str());
            }
        }
    }
}

// ---- Walks -----------------------------------------------------------------------

uint32_t BBMgr_Voicemate2Frame::Search_Valid_Block(int socket, uint32_t block) const {
    uint32_t n;
    do {
        n = 0;
        for (uint32_t i = 0; i < m_bad_blk_cnt[socket]; ++i)
            if (m_bad_blk_list[socket][i].dwBlock == block) ++n;
        block += n;
    } while (n != 0);
    return block;
}

uint32_t BBMgr_Voicemate2Frame::Assign_Dynamic_Region(int socket, uint32_t block,
                                                      uint32_t count) const {
    for (;;) {
        bool found = false;
        uint32_t last = 0;
        for (uint32_t i = 0; i < m_bad_blk_cnt[socket]; ++i) {
            const uint32_t b = m_bad_blk_list[socket][i].dwBlock;
            if (b >= block && b - block < count && (!found || b > last)) {
                last = b;
                found = true;
            }
        }
        if (!found) return block;
        block = last + 1;
    }
}

uint64_t BBMgr_Voicemate2Frame::Place(uint32_t s, uint32_t logical, bool* lost) const {
    bool clamped = false;
    uint64_t p = logical;
    if (logical >= m_dwFoldFirst && logical <= m_dwFoldLast) {
        p = m_dwFoldLast;
    } else if (logical >= m_dwLangBase && logical - m_dwLangBase < kAreaBlocks * m_dwLanguageCnt) {
        const uint32_t g = (logical - m_dwLangBase) / kAreaBlocks;
        const uint32_t c = (logical - m_dwLangBase) % kAreaBlocks;
        const uint32_t base = m_dwLangBase + kAreaBlocks * g;
        const uint32_t* pair = m_dwLangPair[s][g];
        if (c < 2) {
            p = pair[0] + c;
        } else if (c < kPartOne) {
            p = pair[1] + (c - 2);
        } else if (c < kPartTwo) {
            p = SkipWalk(s, pair[1] + 2 + (c - kPartOne), pair[1] + 2);
            if (p >= base + kPartTwo) p = base + kPartTwo - 1, clamped = true;
        } else {
            p = SkipWalk(s, logical, base + kPartTwo);
            if (p >= base + kAreaBlocks) p = base + kAreaBlocks - 1, clamped = true;
        }
    } else {
        bool done = false;
        for (uint32_t r = 0; r < m_runCnt && !done; ++r) {
            if (logical >= m_run[r].logical && logical - m_run[r].logical < m_run[r].count) {
                p = uint64_t(m_dwDynBlock[s][r]) + (logical - m_run[r].logical);
                done = true;
            }
        }
        for (uint32_t i = 0; i < m_regionCnt && !done; ++i) {
            const Region& reg = m_region[i];
            if (logical < reg.first || logical > reg.last) continue;
            p = SkipWalk(s, logical, reg.first);
            if (reg.clamp && p > reg.last) p = reg.last, clamped = true;
            if (!reg.clamp && p >= m_dev_blocks) clamped = true;
            done = true;
        }
    }
    if (lost) *lost = clamped;
    return p;
}

void BBMgr_Voicemate2Frame::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint64_t p = Place(s, logical, nullptr);
        const std::vector<uint32_t>& out = m_leftOut[s];
        if (p >= m_dev_blocks || std::find(out.begin(), out.end(), logical) != out.end()) {
            // No place on the device, or an erased block left out (the scan
            // failed the socket where a block with data had none).
            physical[s] = kNone;
        } else if (logical >= m_dwFoldFirst && logical <= m_dwFoldLast &&
                   IsListedBad(s, uint32_t(p))) {
            // Folded onto a bad block: the power-up check failed the socket
            // unless these blocks are erased, and those are left out here.
            physical[s] = kNone;
        } else {
            physical[s] = uint32_t(p);
        }
    }
}

// ---- Management page -------------------------------------------------------------

void BBMgr_Voicemate2Frame::Store_Address_Into_Managment_Block(int socket, uint32_t entry,
                                                               uint32_t block) {
    uint32_t at;
    if (entry < 100)
        at = 10 + 4 * entry;
    else if (entry < 200)
        at = 128 + 4 * (entry - 100);
    else
        at = 256 + 4 * (entry - 200);
    uint8_t* page = m_pPageBuf[socket];
    if (page == nullptr || uint64_t(at) + 4 > m_dwPageBytes) return;
    PutBE32(page + at, block * BlockMainBytes());
}

void BBMgr_Voicemate2Frame::Store_ECC_Into_Managment_Block(int socket, uint32_t half,
                                                           uint32_t code) {
    if (m_pPageBuf[socket] == nullptr) return;
    PutBE32(m_pPageBuf[socket] + (half == 0 ? kHalf0Code : kHalf1Code), code);
}

void BBMgr_Voicemate2Frame::EntryWrite(int s, const Entry& e) {
    uint32_t block = e.arg;
    if (e.kind == ENTRY_FIRST_GOOD) block = Search_Valid_Block(s, e.arg);
    if (e.kind == ENTRY_RUN) block = m_dwDynBlock[s][e.arg] + e.delta;
    Store_Address_Into_Managment_Block(s, e.index, block);
}

void BBMgr_Voicemate2Frame::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* page = m_pPageBuf[s];
        if (page == nullptr) continue;
        std::memset(page, 0xFF, m_dwPageBytes);
        std::memcpy(page, kName, sizeof kName - 1);
        for (uint32_t i = 0; i < m_entryCnt; ++i)
            if (m_entry[i].kind == ENTRY_FIXED) EntryWrite(s, m_entry[i]);
    }
    if (m_pWorkSpace == nullptr) return;
    const size_t bb = size_t(BlockImageBytes());
    for (uint32_t i = 0; i < m_groupCnt; ++i)
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
            for (uint32_t k = 0; k < m_group[i].n; ++k)
                std::memcpy(Copy(m_group[i], k, s), Cached(m_group[i], k), bb);
}

int BBMgr_Voicemate2Frame::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint32_t i = 0; i < m_entryCnt; ++i)
            if (m_entry[i].kind == ENTRY_FIRST_GOOD) EntryWrite(s, m_entry[i]);
        uint32_t from = m_dwDynStart;
        for (uint32_t r = 0; r < m_runCnt; ++r) {
            m_dwDynBlock[s][r] = Assign_Dynamic_Region(s, from, m_run[r].count);
            from = m_dwDynBlock[s][r] + m_run[r].count;
        }
        for (uint32_t i = 0; i < m_entryCnt; ++i)
            if (m_entry[i].kind == ENTRY_RUN) EntryWrite(s, m_entry[i]);
        if (m_pPageBuf[s] != nullptr)
            Store_ECC_Into_Managment_Block(s, 0, tools_calculate_ecc(m_pPageBuf[s], 128));
        for (uint32_t g = 0; g < m_dwLanguageCnt; ++g) {
            const uint32_t G = m_dwLangBase + kAreaBlocks * g;
            uint32_t* pair = m_dwLangPair[s][g];
            pair[0] = Assign_Dynamic_Region(s, G, 2);
            pair[1] = Assign_Dynamic_Region(s, pair[0] + 2, 2);
            const uint32_t q = Search_Valid_Block(s, G + kPartTwo);
            const uint32_t e = 100 + 6 * g;
            Store_Address_Into_Managment_Block(s, e, pair[0]);
            Store_Address_Into_Managment_Block(s, e + 1, pair[1]);
            Store_Address_Into_Managment_Block(s, e + 2, G + kPartTwo);
            Store_Address_Into_Managment_Block(s, e + 3, q);
            Store_Address_Into_Managment_Block(s, e + 4, Search_Valid_Block(s, q + 1));
            Store_Address_Into_Managment_Block(s, e + 5, G + kAreaBlocks);
        }
        if (m_pPageBuf[s] != nullptr)
            Store_ECC_Into_Managment_Block(s, 1, tools_calculate_ecc(m_pPageBuf[s] + 128, 128));
        for (uint32_t j = 0; j < m_bad_blk_cnt[s]; ++j)
            Store_Address_Into_Managment_Block(s, 200 + j, m_bad_blk_list[s][j].dwBlock);
    }
    const int result = LostBlocksCheck();
    for (uint32_t i = 0; i < m_groupCnt; ++i) {
        const Group& g = m_group[i];
        if (g.area >= 0) {
            for (const auto& ac : kAreaAddrCode) AddressesTranslate(g, ac[0], ac[1]);
        } else {
            AddressesRebase(g);
        }
    }
    return result;
}

// A region that runs out of good blocks is not reported: its remaining
// logical blocks are clamped onto the region's last block. That costs only
// where data would be lost, so a socket fails when a block the host programs
// with data has no place: its clamped place is bad or lies past the device,
// or it shares that place with another block with data (one would overwrite
// or miscompare the other). Erased blocks (0xFF, or past the image's end)
// need no place: one clamped onto a bad block or past the device, or onto a
// block that holds another one's data, is left out on that socket, so that
// neither its erase nor its verify touches that block. The folded blocks of
// the dynamic region all go to the fold's last block: when that block is
// bad, a folded block that holds data would be written nowhere (erased ones
// are dropped harmlessly).
int BBMgr_Voicemate2Frame::LostBlocksCheck() {
    int result = 0;
    uint8_t* buf = nullptr;
    const uint32_t bb = uint32_t(BlockImageBytes());
    auto erased = [&](uint32_t l) {
        if (uint64_t(l) * bb >= m_imageBytes) return true;
        if (buf == nullptr) buf = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(bb));
        if (buf == nullptr)
            ErrorRaise(host_error::kSetting, __LINE__, m_file,
                       "No enough memory for a block image");
        uint8_t* to = buf;
        const uint32_t got = m_flashprogapi_p->ImageBufGet(l * bb, &to, bb);
        for (uint32_t i = 0; i < got && i < bb; ++i)
            if (buf[i] != 0xFF) return false;
        return true;
    };
    auto flagged = [&](uint32_t l) { return m_flashprogapi_p->BlockFlagGet(1, l) != 0; };
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        m_leftOut[s].clear();
        if (m_bad_blk_cnt[s] == 0) continue;
        const uint32_t dut = SocketNumChange(s + 1);
        std::string text;
        if (m_dwFoldFirst <= m_dwFoldLast && IsListedBad(s, m_dwFoldLast)) {
            for (uint32_t l = m_dwFoldFirst; l <= m_dwFoldLast && text.empty(); ++l)
                if (flagged(l) && !erased(l))
                    text = TextFormat(
                        "Logical block %u holds data, but blocks %u to %u fold onto block %u, "
                        "which is bad on DUT%u \n",
                        l, m_dwFoldFirst, m_dwFoldLast, m_dwFoldLast, dut);
        }
        const auto lostText = [&](uint32_t l) {
            return TextFormat("No good block left in the region of logical block %u on DUT%u \n",
                              l, dut);
        };
        // The flagged logical blocks of the run of logical blocks below that
        // share one physical block, the clamped ones among them.
        std::vector<uint32_t> run;
        bool runLost = false;
        uint64_t shared = kNone;
        auto runSettle = [&]() {
            if (!runLost || run.size() < 2 || !text.empty()) return;
            uint32_t holder = kNone;
            for (uint32_t l : run) {
                if (erased(l)) continue;
                if (holder != kNone) {
                    text = lostText(l);
                    return;
                }
                holder = l;
            }
            if (holder == kNone) return;  // all erased: the block stays erased
            for (uint32_t l : run)
                if (l != holder) m_leftOut[s].push_back(l);
        };
        for (uint32_t l = 0; l < m_dev_blocks && text.empty(); ++l) {
            if (l >= m_dwFoldFirst && l <= m_dwFoldLast) continue;
            bool lost = false;
            const uint64_t p = Place(s, l, &lost);
            if (p != shared) {
                runSettle();
                run.clear();
                runLost = false;
                shared = p;
            }
            if (!flagged(l)) continue;
            if (lost && (p >= m_dev_blocks || IsListedBad(s, uint32_t(p)))) {
                if (!erased(l))
                    text = lostText(l);
                else
                    m_leftOut[s].push_back(l);
                continue;
            }
            run.push_back(l);
            runLost = runLost || lost;
        }
        runSettle();
        if (text.empty()) continue;
        if (SocketFail(s, text.c_str())) result = 1;
    }
    if (buf != nullptr) m_flashprogapi_p->MemFree(buf);
    return result;
}

void BBMgr_Voicemate2Frame::AddressesTranslate(const Group& g, uint32_t addrK, uint32_t codeK) {
    const uint64_t bb = BlockImageBytes();
    const uint32_t mb = BlockMainBytes();
    const uint8_t* image = Cached(g, addrK);
    for (uint64_t o = 0; o + 4 <= bb; o += 4) {
        const uint32_t v = GetBE32(image + o);
        if (v == kNone) continue;
        const uint32_t b = v / mb;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
            const uint64_t p = Place(s, b, nullptr);
            if (p == b || p >= m_dev_blocks) continue;
            uint8_t* a = Copy(g, addrK, s) + o;
            PutBE32(a, v + mb * (uint32_t(p) - b));
            PutBE32(Copy(g, codeK, s) + o, tools_calculate_ecc(a, 4));
        }
    }
}

void BBMgr_Voicemate2Frame::AddressesRebase(const Group& g) {
    const uint64_t bb = BlockImageBytes();
    const uint32_t mb = BlockMainBytes();
    const uint8_t* image = Cached(g, 0);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t target = m_dwDynBlock[s][g.run] + 2;
        for (uint64_t o = 0; o + 4 <= bb; o += 4) {
            const uint32_t v = GetBE32(image + o);
            if (v == kNone || v / mb == target) continue;
            uint8_t* a = Copy(g, 0, s) + o;
            PutBE32(a, v + mb * (target - v / mb));
            PutBE32(Copy(g, 1, s) + o, tools_calculate_ecc(a, 4));
        }
    }
}

// ---- Page data -------------------------------------------------------------------

void BBMgr_Voicemate2Frame::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                        uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if ((block == 0 || block == 65) && page == 0) {
        mode = DATA_MODE_PER_SKT;
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pPageBuf[s];
        return;
    }
    if (m_pWorkSpace != nullptr && page < m_pages_per_blk) {
        for (uint32_t i = 0; i < m_groupCnt; ++i) {
            const Group& g = m_group[i];
            for (uint32_t k = 0; k < g.n; ++k) {
                if (g.blocks[k] != block) continue;
                mode = DATA_MODE_PER_SKT;
                for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s)
                    data[s] = Copy(g, k, s) + size_t(page) * m_page_sz_bytes;
                return;
            }
        }
    }
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
}
