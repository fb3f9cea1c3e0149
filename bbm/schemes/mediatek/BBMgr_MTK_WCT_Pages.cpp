// BBMgr_MTK_WCT: the pages each socket gets: the boot page, the FOTA header,
// space and list pages, the ex-header, block tables, region headers and the
// FMD5 mapping tables, each the image page with that socket's fields and the
// spare layout of "ECC Version".
#include <cstdio>
#include <cstring>

#include "alg/include/BigEndian.h"
#include "bbm/ecc/Checksum.h"
#include "bbm/schemes/mediatek/MtkSpare.h"
#include "bbm/schemes/mediatek/BBMgr_MTK_WCT.h"
#include "bbm/schemes/mediatek/MtkWctLayout.h"
#include "lm/LM_Phapi.h"

using namespace mtk::wct;

// ---- Ex-header ----------------------------------------------------------------------------

// 128 bytes at main-area address m_ex_addr of block m_ex_header0, continued
// at the start of the next page when they cross a page end.
void BBMgr_MTK_WCT::ExHeaderRead(uint8_t* into) {
    const uint32_t P = m_mainarea_sz_bytes;
    const uint64_t block = uint64_t(m_page_sz_bytes) * m_pages_per_blk * m_ex_header0;
    const uint32_t pos = m_ex_addr % P;
    const uint32_t first = pos + EX_HEADER_BYTES <= P ? EX_HEADER_BYTES : P - pos;
    const uint64_t at = block + uint64_t(m_ex_addr / P) * m_page_sz_bytes + pos;
    auto read = [&](uint64_t off, uint8_t* to, uint32_t bytes) {
        ImageRead(off, to, bytes, "Ex-Header Block (the ex-header passes the image end)");
    };
    read(at, into, first);
    if (first < EX_HEADER_BYTES)
        read(block + uint64_t(m_ex_addr / P + 1) * m_page_sz_bytes, into + first,
             EX_HEADER_BYTES - first);
}

void BBMgr_MTK_WCT::ExHeaderBuild(uint32_t s) {
    ExHeaderRead(m_pExHeader[s]);
    MakeExHeaderPage(m_pExHeader[s], s);
}

void BBMgr_MTK_WCT::MakeExHeaderPage(uint8_t* h, uint32_t s) const {
    const uint64_t start1 = m_dwPartitionStartBlock[1];
    const int64_t last1 = int64_t(start1) + int64_t(m_dwPartitionSize[1]) - 1;
    const uint64_t a = m_ex_header0 != 0 ? start1 : 0;
    for (uint32_t k = 0; k < 10; ++k)
        if (int64_t(a + k) <= last1) PutLE32(h + 32 + 8 * k, V(s, a + k));
    PutLE32(h + 108, last1 >= 0 ? V(s, uint64_t(last1)) : NOT_USED);
}

// ---- Pages -------------------------------------------------------------------------------------

void BBMgr_MTK_WCT::Spare(uint8_t* page, bool fsPage, uint32_t value) {
    if (m_dwECCVersion == 2) {
        mtk::SetSpareAreaValues_Ver2(page, m_mainarea_sz_bytes, page + m_mainarea_sz_bytes, fsPage,
                                     mtk::SpareFamily::Wct);
        return;
    }
    mtk::SetSpareAreaValues(page, m_mainarea_sz_bytes, page + m_mainarea_sz_bytes, fsPage, value,
                            mtk::SpareFamily::Wct, m_dwFMDVersion != FMD5);
}

void BBMgr_MTK_WCT::WctBootPageFields(uint32_t s, uint8_t* page) {
    uint32_t x = 0;
    if (Layout() == 1) {
        uint8_t fresh[EX_HEADER_BYTES];
        const uint8_t* h = m_pExHeader[s];
        if (m_v306) {
            std::memset(fresh, 0xFF, sizeof fresh);
            ExHeaderRead(fresh);
            MakeExHeaderPage(fresh, s);
            h = fresh;
        }
        for (uint32_t w = 0; w < EX_HEADER_BYTES / 4; ++w) x ^= GetLE32(h + 4 * w);
    }
    const uint64_t F = m_dwFirstBlock;
    for (uint32_t k = 0; k < 8; ++k) {
        uint8_t* record = page + 64 * k;
        if (Layout() == 1) PutLE32(record + 24, GetLE32(record + 24) ^ x);
        for (uint32_t j = 1; j <= 6; ++j) {
            const uint32_t v = F + j < m_dwPartitionStartBlock[1] ? Phys(s, F + j) : 0;
            PutLE16(record + 50 + 2 * (j - 1), uint16_t(v));
        }
    }
}

void BBMgr_MTK_WCT::WctListPageFields(uint32_t s, uint8_t* page) {
    const uint32_t n = m_Codepart_num;
    const bool u = UImageLast();
    const bool bImage = BImage();
    const uint32_t e = Layout() == 3 ? 1 : 2;
    const uint32_t bound = u || bImage ? n - 1 : n;
    const uint32_t uRecorded = m_v306 ? m_dwUImagePartition : NOT_USED;
    for (uint32_t i = e; i < e + 10; ++i) {
        if (i == uRecorded) continue;  // its slot keeps the image's bytes
        uint8_t* entry = page + 16 * (i - e);
        const bool zero = i >= bound || (Layout() == 1 && i == 2);
        const uint32_t attr = i < PARTITIONS ? m_dwPartitionAttribute[i] : 0;
        const uint32_t field = zero ? 0 : V(s, m_dwPartitionStartBlock[i]);
        PutLE32(entry + 8, field);
        if ((attr & kAttrTable) != 0) {
            std::memcpy(entry + 12, kTagENFB, 4);
        } else if ((attr & kAttrReserved) != 0) {
            std::memcpy(entry + 12, kTagRESB, 4);
        }
        if ((attr & kAttrEntryZero) != 0 && !zero) PutLE32(page + 8, field);
    }
    uint32_t count = Layout() == 3 ? n - 1 : (u || bImage ? n - 3 : n - 2);
    if (uRecorded != NOT_USED && uRecorded > 0) --count;
    PutLE32(page + 160, count);
}

void BBMgr_MTK_WCT::SpacePageFields(uint32_t s, uint8_t* page) {
    const uint32_t n = m_Codepart_num;
    const bool u = UImageLast();
    const bool bImage = BImage();
    const uint32_t uRecorded = m_v306 ? m_dwUImagePartition : NOT_USED;
    const uint32_t e = Layout() == 2 ? 2 : 3;
    const uint32_t bound = u || bImage ? n - 1 : n;
    uint32_t count = Layout() == 2 ? n - 2 : (u ? n - 4 : n - 3);
    if (bImage) --count;
    if (uRecorded != NOT_USED) --count;
    PutLE32(page + 4, count);
    for (uint32_t i = e; i < e + 14; ++i) {
        uint8_t* entry = FotaEntryAt(page, i - e);
        if (i >= bound || i == uRecorded) {
            std::memset(entry, 0x00, 12);
            continue;
        }
        const uint64_t start = m_dwPartitionStartBlock[i];
        FotaEntryPut(entry, V(s, start), V(s, start + m_dwPartitionSize[i] - 1),
                     m_dwPartitionMaxblocks[i]);
    }
    std::memset(page + 128, 0xFF, 16);
    // The first and last blocks of a partition at the given place.
    auto ends = [&](uint8_t* at, uint32_t k) {
        const uint64_t start = m_dwPartitionStartBlock[k];
        PutLE32(at, V(s, start));
        PutLE32(at + 4, V(s, start + m_dwPartitionSize[k] - 1));
    };
    if (u) ends(page + 128, n - 1);
    if (uRecorded != NOT_USED) ends(page + 128, uRecorded);
    if (bImage) ends(page + 136, n - 1);
    std::memset(page + 192, 0x00, 76);
    PutLE32(page + 268, ecc::Sum32LE(page, 67));
}

int64_t BBMgr_MTK_WCT::TableFirstEntry(uint32_t k, uint32_t page) const {
    const uint64_t perPage = m_mainarea_sz_bytes / 4;
    uint64_t first = uint64_t(page) * perPage;
    if (Layout() == 1 && (m_dwPartitionAttribute[k] & kAttrTablePage1) != 0) {
        if (page == 0) return -1;
        first = uint64_t(page - 1) * perPage;
    }
    return first > m_dwPartitionSize[k] ? -1 : int64_t(first);
}

void BBMgr_MTK_WCT::WctTablePageFields(uint32_t s, uint8_t* page, uint32_t k, uint64_t first) {
    const uint64_t perPage = m_mainarea_sz_bytes / 4;
    const uint64_t size = m_dwPartitionSize[k];
    const uint64_t start = m_dwPartitionStartBlock[k];
    const uint64_t end = size < first + perPage ? size : first + perPage;
    for (uint64_t e = first; e < end; ++e) PutLE32(page + 4 * (e - first), V(s, start + 1 + e));
}

// Which page a socket gets for (block, page): the image page, or one the
// scheme composes (with its partition, group or region).
BBMgr_MTK_WCT::PagePick BBMgr_MTK_WCT::PageKindOf(uint32_t block, uint32_t page) const {
    const uint32_t lay = Layout();
    if (block == m_dwFirstBlock && page == 0) return {PageKind::Boot};
    if (block < m_FS_Start) return CodePageKindOf(block, page);
    if (!m_bHasFSPartition) return {};
    if (m_dwFMDVersion == FMD5) {
        if (lay != 1) return {};
        for (uint32_t g = 0; g < m_groups.size(); ++g) {
            if (m_groups[g].table != block) continue;
            if (uint64_t(page) * m_mainarea_sz_bytes >= m_groups[g].tableBytes) return {};
            return {PageKind::MappingTable, g};
        }
        return {};
    }
    if (page != 0) return {};
    const uint64_t patterns = uint64_t(m_FS_Start) + m_logical_blk_num;
    if (block < patterns || block - patterns >= m_region_num) return {};
    return {PageKind::RegionHeader, uint32_t(block - patterns)};
}

BBMgr_MTK_WCT::PagePick BBMgr_MTK_WCT::CodePageKindOf(uint32_t block, uint32_t page) const {
    const uint32_t lay = Layout();
    if (lay == 3 && block == m_dwPartitionStartBlock[1] && page == m_pages_per_blk - 1)
        return {PageKind::List};
    if (lay == 1 && (block == m_ex_header0 || block == m_ex_header1)) {
        const uint32_t P = m_mainarea_sz_bytes;
        const uint32_t q = m_ex_addr / P;
        const uint32_t first = ExHeaderFirstBytes();
        if (page == q || (page == q + 1 && first < EX_HEADER_BYTES)) return {PageKind::ExHeader};
    }
    const uint32_t listPartition = lay == 2 ? 1 : 2;
    if (lay != 3 && block == m_dwPartitionStartBlock[listPartition] && page <= 2) {
        static const PageKind kFota[3] = {PageKind::FotaHeader, PageKind::Space, PageKind::List};
        return {kFota[page]};
    }
    const uint32_t from = lay == 3 ? 2 : lay == 2 ? 3 : 4;
    const uint32_t tableBits = m_v306 && lay == 1 ? kAttrTable | kAttrRotate : kAttrTable;
    for (uint32_t k = from; k < m_Codepart_num; ++k) {
        if (m_dwPartitionStartBlock[k] != block || (m_dwPartitionAttribute[k] & tableBits) == 0)
            continue;
        const int64_t first = TableFirstEntry(k, page);
        if (first < 0) return {};
        return {PageKind::Table, k, first};
    }
    return {};
}

// The ex-header's bytes in its first page (the rest start the next page).
uint32_t BBMgr_MTK_WCT::ExHeaderFirstBytes() const {
    const uint32_t P = m_mainarea_sz_bytes;
    const uint32_t pos = m_ex_addr % P;
    return pos + EX_HEADER_BYTES <= P ? EX_HEADER_BYTES : P - pos;
}

// The socket's ex-header at its place in the page: the revision writes the
// socket's fields over the block's own bytes (through the work buffer when
// the ex-header crosses the page end), the others copy the socket's
// ex-header built after the mapping.
void BBMgr_MTK_WCT::ExHeaderPageFields(uint32_t s, uint8_t* pg, uint32_t page) {
    const uint32_t P = m_mainarea_sz_bytes;
    const uint32_t pos = m_ex_addr % P;
    const uint32_t q = m_ex_addr / P;
    const uint32_t first = ExHeaderFirstBytes();
    if (!m_v306) {
        if (page == q) {
            std::memcpy(pg + pos, m_pExHeader[s], first);
        } else {
            std::memcpy(pg, m_pExHeader[s] + first, EX_HEADER_BYTES - first);
        }
        return;
    }
    uint8_t* work = m_pExHeader[0];
    if (first == EX_HEADER_BYTES) {
        MakeExHeaderPage(pg + pos, s);
    } else if (page == q) {
        std::memcpy(work, pg + pos, first);
        MakeExHeaderPage(work, s);
        std::memcpy(pg + pos, work, first);
    } else {
        std::memcpy(work + first, pg, EX_HEADER_BYTES - first);
        MakeExHeaderPage(work, s);
        std::memcpy(pg, work + first, EX_HEADER_BYTES - first);
    }
}

// The fields of a composed page; the value its file-system spare carries.
uint32_t BBMgr_MTK_WCT::PageFields(uint32_t s, uint8_t* pg, const PagePick& pick, uint32_t page) {
    switch (pick.kind) {
        case PageKind::Boot: WctBootPageFields(s, pg); break;
        case PageKind::List: WctListPageFields(s, pg); break;
        case PageKind::ExHeader: ExHeaderPageFields(s, pg, page); break;
        case PageKind::FotaHeader: std::memcpy(pg, kFotaHeader, sizeof kFotaHeader - 1); break;
        case PageKind::Space: SpacePageFields(s, pg); break;
        case PageKind::Table: WctTablePageFields(s, pg, pick.index, uint64_t(pick.first)); break;
        case PageKind::MappingTable: MappingTablePageFields(s, pg, pick.index, page); break;
        case PageKind::RegionHeader: {
            const uint32_t value = m_BadBlksInRegion[s][pick.index] + mtk::kRegionReserve;
            RegionHeaderFields(pg, value);
            return value;
        }
        case PageKind::Image: break;
    }
    return 0;
}

void BBMgr_MTK_WCT::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    const PagePick pick = PageKindOf(block, page);
    if (pick.kind == PageKind::Image) return;
    // Region headers start from the pattern page; the FOTA header keeps the
    // image's spare bytes.
    const uint8_t* from = pick.kind == PageKind::RegionHeader ? m_pattern_data : data[0];
    const bool fsPage = pick.kind == PageKind::RegionHeader || pick.kind == PageKind::MappingTable;
    const bool spare = pick.kind != PageKind::FotaHeader;
    // A composed page is written in the target's view of the page: on a
    // 16-bit device the copy is swapped in 16-bit pairs before its fields
    // and spare bytes are set, and swapped back after them.
    const bool wide = m_data_width == 16;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        uint8_t* pg = PageStart(s, from);
        if (wide) SwapBuff(pg, m_page_sz_bytes);
        const uint32_t value = PageFields(s, pg, pick, page);
        if (spare) Spare(pg, fsPage, value);
        if (wide) SwapBuff(pg, m_page_sz_bytes);
    }
    PagesOut(mode, data);
}

void BBMgr_MTK_WCT::MappingTablePageFields(uint32_t s, uint8_t* page, uint32_t g,
                                           uint32_t pageIndex) {
    const Group& grp = m_groups[g];
    const uint64_t P = m_mainarea_sz_bytes;
    const uint64_t lo = uint64_t(pageIndex) * P;
    // A 16-bit value at table offset x, as far as it lies in this page.
    auto put = [&](uint64_t x, uint16_t v) {
        for (uint64_t i = 0; i < 2; ++i)
            if (x + i >= lo && x + i < lo + P && x + i < grp.tableBytes)
                page[x + i - lo] = uint8_t(v >> (8 * i));
    };
    const uint64_t groupBytesAt = grp.tableBytes - 16;
    const bool tailHere = groupBytesAt >= lo && groupBytesAt < lo + P;
    for (uint32_t i = 0; i < m_recordCount[s]; ++i) {
        const uint8_t* r = m_RemapRecord[s] + RECORD_BYTES * i;
        if (r[0] != g) continue;
        const uint32_t j = uint32_t(r[2]) | uint32_t(r[3]) << 8;
        const uint16_t slot = uint16_t(r[8] | r[9] << 8);
        put(2 * uint64_t(j), slot);
        if (tailHere) put(groupBytesAt + 2 * uint64_t(r[4]), uint16_t(slot + 1));
    }
}
