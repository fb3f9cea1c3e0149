// BBMgr_MTK_WCT_V310: the pages in 528-byte sectors, the position pages
// rewritten per socket with a fresh sector code, the re-mark block, and the
// scan of the re-mark block's indicator that finds a re-programmed device's
// bad blocks.
#include <cstdio>
#include <cstring>

#include "bbm/schemes/mediatek/BBMgr_MTK_WCT_V310.h"
#include "bbm/ecc/BchCodes.h"
#include "lm/LM_Phapi.h"

using namespace mtk::v310;

// ---- pages -----------------------------------------------------------------

void BBMgr_MTK_WCT_V310::ConvertFormat(uint8_t* out, const uint8_t* in) const {
    // The IM file stores all main bytes and then all spare bytes; the device page alternates them
    // by sector. In a 2112-byte page, sector 1 takes main bytes from 512 and spare bytes from
    // 2064, and writes them at 528 and 1040. The two buffers must not overlap, so callers convert
    // from one buffer into another.
    const uint32_t n = m_page_sz_bytes / kSector;
    for (uint32_t i = 0; i < n; ++i) {
        std::memcpy(out + kSector * i, in + kSectorMain * i, kSectorMain);
        std::memcpy(out + kSector * i + kSectorMain, in + m_mainarea_sz_bytes + kSectorSpare * i,
                    kSectorSpare);
    }
}

void BBMgr_MTK_WCT_V310::SectorCode(uint8_t* pg) const {
    // On 16-bit devices the page is held with the bytes of each word swapped. They are put in
    // plain order for the code calculation and swapped back afterwards; leaving out either swap
    // would give a code that does not match the data, or a page in the wrong byte order.
    if (m_dev_word_size == 2)
        for (uint32_t i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(pg[i], pg[i + 1]);
    for (uint32_t i = 0; i < m_page_sz_bytes / kSector; ++i)
        make_ecc_512_4bit_v31(pg + kSector * i);
    if (m_dev_word_size == 2)
        for (uint32_t i = 0; i + 1 < m_page_sz_bytes; i += 2) std::swap(pg[i], pg[i + 1]);
}

bool BBMgr_MTK_WCT_V310::MakeMappingTablePage(uint8_t* pg, uint32_t s, uint32_t j, uint32_t page) {
    const tImage& im = mImage[j];
    // Each entry takes 4 bytes, so a 2048-byte main area holds 512. The result is true when this
    // page is not part of the table and false when entries were written, which PagePatch inverts.
    const uint32_t e = m_mainarea_sz_bytes / 4;
    if ((im.attribute & kAttrTableAtPage1) && page == 0) return true;
    // With kAttrTableAtPage1 the table starts one page later, so device page 1 is table page 0.
    const uint64_t q = (im.attribute & kAttrTableAtPage1) ? page - 1 : page;
    if (q * e >= im.blockCount) return true;
    // A table of 700 entries fills table page 0 with 0 to 511 and writes 188 on table page 1; the
    // rest of that page keeps the IM file's bytes.
    for (uint64_t t = q * e; t < q * e + e && t < im.blockCount; ++t) {
        // Entry 0 describes the block after the image's first one, since the first block holds the
        // table itself: with startBlock 20, entry 0 is for logical block 21. The value is the
        // position index stored by Place, or kNone if nothing was placed.
        const uint64_t logical = uint64_t(im.startBlock) + 1 + t;
        const uint32_t v = logical < m_dev_blocks ? m_dwBlockIdx[s][logical] : kNone;
        Put32(pg + 4 * (t - q * e), v);
    }
    return false;
}

void BBMgr_MTK_WCT_V310::MakeSpacePage(uint8_t* pg, uint32_t s) {
    const uint32_t ppb = m_pages_per_blk;
    auto W = [&](uint32_t w, uint32_t v) { Put32(pg + 4 * w, v); };
    // Words 32 to 35 are reset first, so a missing U-Image or B-Image reads as kNone and not as
    // whatever the IM page carried.
    for (uint32_t w = 32; w < 36; ++w) W(w, kNone);
    if (m_uImageIdx >= 0 && uint32_t(m_uImageIdx) < m_codeImageCnt) {
        W(32, m_codeRange[s][m_uImageIdx].startPage / ppb);
        W(33, m_codeRange[s][m_uImageIdx].lastPage / ppb);
    }
    // Needs at least one code image; PagePatch calls this only after testing m_codeImageCnt.
    const uint32_t last = m_codeImageCnt - 1;
    if (mImage[last].attribute & kAttrBImage) {
        W(34, m_codeRange[s][last].startPage / ppb);
        W(35, m_codeRange[s][last].lastPage / ppb);
    }
    for (uint32_t m = 0; m < 20; ++m) {
        const uint32_t img = m + 1;
        if (img >= m_codeImageCnt || (mImage[img].attribute & (kAttrBImage | kAttrUImage)))
            continue;
        // Three words per image, with a jump over words 32 to 35: image 1 uses words 2 to 4, image
        // 10 uses 29 to 31, image 11 uses 36 to 38 and image 20 uses 63 to 65. Skipped images keep
        // their slot, so the later ones do not shift.
        const uint32_t w = m < 10 ? 2 + 3 * m : 6 + 3 * m;
        const tRange& r = m_codeRange[s][img];
        W(w, r.startPage / ppb);
        W(w + 1, r.lastPage / ppb);
        // The third word is the last block the image may grow into. A start page of 640 with 64
        // pages per block is block 10, and with maxBlocks 8 the limit is 17; without a maximum it
        // is the last block in use.
        W(w + 2, mImage[img].maxBlocks != 0 ? r.startPage / ppb + mImage[img].maxBlocks - 1
                                            : r.lastPage / ppb);
    }
    // The sum covers words 0 to 66, including those copied unchanged from the IM page, so it has
    // to follow all the edits. It wraps at 32 bits.
    uint32_t sum = 0;
    for (uint32_t w = 0; w < 67; ++w) sum += Get32(pg + 4 * w);
    W(67, sum);
}

// Composes socket s's page into m_pWorkPage (main bytes then spare, as the
// IM file holds pages); false when the socket programs the IM page as is.
bool BBMgr_MTK_WCT_V310::PagePatch(uint32_t s, uint32_t block, uint32_t page,
                                   const uint8_t* imPage) {
    const uint32_t ppb = m_pages_per_blk;
    // Patches start from the IM page, so fields not named below keep the file's values.
    auto copy = [&] { std::memcpy(m_pWorkPage, imPage, m_page_sz_bytes); };
    auto P = [&](uint32_t off, uint32_t v) { Put32(m_pWorkPage + off, v); };
    const tImage& boot0 = mBootImage[0];
    if (boot0.blockCount > 0 && block == boot0.startBlock && page == 1) {
        copy();
        P(0x0C, m_bootRegionPage[s]);
        P(0x10, m_mainRegionPage[s]);
        for (uint32_t k = 1; k < m_bootImageCnt; ++k) {
            // Records are 20 bytes apart: boot image 1 sits at 0x14 with its page range at 0x1C
            // and 0x20, and image 2 sits at 0x28.
            const uint32_t at = 0x14 + 20 * (k - 1);
            if (at + 16 > m_mainarea_sz_bytes) break;
            P(at + 8, m_bootRange[s][k].startPage);
            P(at + 12, m_bootRange[s][k].endPage);
        }
        return true;
    }
    if (m_codeImageCnt > 0 && mImage[0].blockCount > 0 && block == mImage[0].startBlock) {
        if (page == 0) {
            copy();
            P(0x40, m_cbrStartBlk[s]);
            return true;
        }
        if (page == 2) {
            copy();
            P(0x14, m_cbrPrevBlk[s]);
            P(0x18, m_cbrStartBlk[s]);
            P(0x1C, m_cbrEndBlk[s]);
            // A closing B-Image is left off the list page, and a U-Image is skipped inside the
            // loop. Both have their own words on the page MakeSpacePage fills.
            const uint32_t n = (mImage[m_codeImageCnt - 1].attribute & kAttrBImage)
                                   ? m_codeImageCnt - 1
                                   : m_codeImageCnt;
            for (uint32_t j = 1; j < n; ++j) {
                if (mImage[j].attribute & kAttrUImage) continue;
                if (0x28 + 16 * j + 4 > m_mainarea_sz_bytes) break;
                // The offset follows the image index, so image 1 is at 0x34 and 0x38 and a skipped
                // image leaves its record as the IM file had it.
                P(0x24 + 16 * j, m_codeRange[s][j].startPage);
                P(0x28 + 16 * j, m_codeRange[s][j].endPage);
            }
            return true;
        }
        if (page == 3) {
            copy();
            MakeSpacePage(m_pWorkPage, s);
            return true;
        }
    }
    // Only the first block of a table image can be rewritten. Pages of it outside the table return
    // false, which drops the copy in m_pWorkPage and lets the socket use the shared page.
    for (uint32_t j = 1; j < m_codeImageCnt; ++j) {
        if (!(mImage[j].attribute & (kAttrTable | kAttrRotate)) || block != mImage[j].startBlock ||
            mImage[j].blockCount == 0)
            continue;
        copy();
        return !MakeMappingTablePage(m_pWorkPage, s, j, page);
    }
    const uint32_t n = m_fsRegionBytes[s][block];
    // A non-zero byte count marks the block as map data for this socket. With 5000 bytes and
    // 2048-byte main areas, pages 0 to 2 come from the region buffer and later pages fall through
    // to the IM page.
    if (n > 0 && m_pageFs != kNone && page < (n + m_mainarea_sz_bytes - 1) / m_mainarea_sz_bytes) {
        const tRegionHeader& h = m_fsRegionHdr[m_pageFs][m_pageRegion];
        // Headers store no start block, so the region's position is rebuilt by adding up the
        // lengths of those before it, the same walk InitFSData makes.
        uint32_t regionStart = mFSImage[m_pageFs].startBlock;
        for (uint32_t r = 0; r < m_pageRegion; ++r)
            regionStart += uint32_t(RegionLength(m_fsRegionHdr[m_pageFs][r]));
        const uint32_t first = regionStart + h.hdrBlocks();
        // The buffer runs on across blocks: page 3 of the second map-data block, at 64 pages per
        // block, is buffer page 67.
        const uint64_t at = uint64_t(block - first) * ppb + page;
        std::memcpy(m_pWorkPage, m_fsRegionData[s][m_pageFs][m_pageRegion] + at * m_page_sz_bytes,
                    m_page_sz_bytes);
        return true;
    }
    return false;
}

void BBMgr_MTK_WCT_V310::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    // Keep this pointer before the loops below overwrite data[0]; it is the source for the shared
    // page and for each socket's patch.
    const uint8_t* imPage = data[0];
    if (block == 0) {
        // Logical block 0 ignores the image content. Page 0 gets the text and the indicator, and
        // its other pages stay at 0xFF.
        std::memset(m_pSharedPage, 0xFF, m_page_sz_bytes);
        if (page == 0) {
            const size_t fit = m_remarkLength;
            std::memcpy(m_pSharedPage, m_remarkPattern, fit);
            // An odd length is rounded up so that the last character is swapped with the 0xFF
            // beside it. The text is at most 512 bytes, so the swap never reaches the indicator,
            // which Put16 stores in device byte order on its own.
            if (m_dev_word_size == 2)
                for (size_t i = 0; i + 1 < fit + (fit & 1); i += 2)
                    std::swap(m_pSharedPage[i], m_pSharedPage[i + 1]);
            Put16(m_pSharedPage + BI_OFFSET[1], GOOD_BI[1]);
        }
        mode = DATA_MODE_SHARED;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) data[s] = m_pSharedPage;
        return;
    }
    // The region is looked up on page 0 and remembered for the block's other pages, so page 0 of a
    // block must be requested before them. Resetting to kNone first keeps an earlier block's
    // region from being used.
    if (page == 0) {
        m_pageFs = m_pageRegion = kNone;
        bool anyFs = false;
        for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) anyFs |= m_fsRegionBytes[s][block] != 0;
        if (anyFs) {
            for (uint32_t f = 0; f < m_fsImageCnt && m_pageFs == kNone; ++f) {
                const tImage& im = mFSImage[f];
                if (block < im.startBlock || block >= im.startBlock + im.blockCount) continue;
                uint32_t regionStart = im.startBlock;
                for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r) {
                    const tRegionHeader& h = m_fsRegionHdr[f][r];
                    const uint32_t first = regionStart + h.hdrBlocks();
                    // Only the region's map-data blocks match; header and pool blocks do not. A
                    // block flagged as map data that matches no region is a contradiction and
                    // raises the error below.
                    if (block >= first && block < first + MapDataBlocks(h)) {
                        m_pageFs = f;
                        m_pageRegion = r;
                        dbgprintf("PageDataGet disk %d region %d\n", int(f), int(r));
                        break;
                    }
                    regionStart += uint32_t(RegionLength(h));
                }
            }
            if (m_pageFs == kNone)
                ErrorRaise(host_error::kSetting, 1061, kFile, "Algo logic error!.\n");
        }
    }
    // The shared page keeps the spare bytes of the IM file, so no sector code is computed for it.
    ConvertFormat(m_pSharedPage, imPage);
    mode = DATA_MODE_SHARED;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        data[s] = m_pSharedPage;
        // m_pWorkPage is reused by the next socket, so the patched page is converted into the
        // socket's own buffer at once. Its code is then computed, because the changed main bytes
        // no longer match the one from the IM file. One patched socket is enough to switch the
        // mode; the others still point at the shared page.
        if (!PagePatch(s, block, page, imPage)) continue;
        ConvertFormat(m_pPageBuf[s], m_pWorkPage);
        SectorCode(m_pPageBuf[s]);
        data[s] = m_pPageBuf[s];
        mode = DATA_MODE_PER_SKT;
    }
}

// ---- the re-mark scan ------------------------------------------------------

int BBMgr_MTK_WCT_V310::BB_MarkQueryPage(int index, int, int& page, uint16_t* compData,
                                         uint16_t* compMask) {
    if (m_data_width != 8 && m_data_width != 16)
        ErrorRaise(host_error::kSetting, 1184, kFile, "Unsupported data width");
    const bool wide = m_data_width == 16;
    const uint16_t erased = wide ? 0xFFFF : 0x00FF;
    // A set mask bit means the bit is not compared.
    const uint16_t mask = wide ? 0x0000 : 0xFF00;  // 8-bit: the low byte compared
    // There is one compare entry per device word: a 2112-byte page has 2112 entries with the mark
    // at 2048 on 8-bit devices, and 1056 entries with the mark at 1024 on 16-bit ones.
    const uint32_t words = m_page_sz_bytes / m_dev_word_size;
    const uint32_t markAt = m_mainarea_sz_bytes / m_dev_word_size;
    // The mark position and the word after it against 0x00: a mark is a
    // lone 0x00 there.
    auto markCompare = [&] {
        compData[markAt] = compData[markAt + 1] = 0x0000;
        compMask[markAt] = compMask[markAt + 1] = mask;
    };
    if (index >= 2) {
        // Page 1 and the last page: every word against the erased value
        // (data a job wrote), the mark position as above.
        page = index == 2 ? 1 : int(m_pages_per_blk) - 1;
        for (uint32_t w = 0; w < words; ++w) {
            compData[w] = erased;
            compMask[w] = mask;
        }
        markCompare();
        return 1;
    }
    // Indexes 0 and 1 both read page 0, once for the unmarked indicator and once for the re-mark
    // indicator. One pass can compare a word with one value only, hence two passes.
    const uint32_t k = uint32_t(index) % 2;
    page = index / 2;
    const uint32_t at = BI_OFFSET[k] / m_dev_word_size;
    // Pass 0 also compares every other word of the page with the erased
    // value (the factory-mark check of BB_MarkAnalyzePageResult); pass 1
    // the mark position against 0x00.
    if (k == 0) {
        for (uint32_t w = 0; w < words; ++w) {
            compData[w] = erased;
            compMask[w] = mask;
        }
    } else {
        markCompare();
    }
    // Set after the fills above, which would overwrite it. On 8-bit devices the low byte comes
    // first, as Put16 writes it: 0x1234 is expected as 0x34 at 512 and 0x12 at 513.
    if (!wide) {
        compData[at] = uint8_t(GOOD_BI[k]);
        compData[at + 1] = uint8_t(GOOD_BI[k] >> 8);
        compMask[at] = compMask[at + 1] = 0xFF00;
    } else {
        compData[at] = GOOD_BI[k];
        compMask[at] = 0;
    }
    return 1;
}

int BBMgr_MTK_WCT_V310::BB_MarkAnalyzePageResult(int index, int block, uint16_t* result) {
    if (block < 0 || uint32_t(block) >= m_dev_blocks)
        ErrorRaise(host_error::kSetting, 1203, kFile, "Parament Error");
    if (m_data_width != 8 && m_data_width != 16)
        ErrorRaise(host_error::kSetting, 1216, kFile, "Unsupported data width");
    const uint32_t words = m_page_sz_bytes / m_dev_word_size;
    const uint32_t markAt = m_mainarea_sz_bytes / m_dev_word_size;
    // The sockets whose mark position holds a lone 0x00 (compared against
    // 0x00: the word there matches, the word after it does not).
    const uint8_t lone = uint8_t(result[markAt + 1] & ~result[markAt] & 0x0F);
    // The passes must arrive in order 0 to 3: pass 0 starts m_written, pass 1 sets m_markedPages,
    // and passes 2 and 3 only add to the first and narrow the second. A socket thus stays in
    // m_markedPages if all three pages show the lone mark.
    if (index >= 2) {
        uint32_t elsewhere = 0;
        for (uint32_t w = 0; w < words; ++w)
            if (w != markAt && w != markAt + 1) elsewhere |= result[w];
        m_written[block] = uint8_t(m_written[block] | (elsewhere & 0x0F));
        m_markedPages[block] = uint8_t(m_markedPages[block] & lone);
        return 0;
    }
    const uint32_t k = uint32_t(index) % 2;
    // Each result word has a bit set for a socket that differed. On 8-bit devices a socket counts
    // as a mismatch when both indicator bytes differ: 0b0011 and 0b0001 leave socket 0 alone.
    const uint16_t r = m_data_width == 8 ? uint16_t(result[512] & result[513]) : result[256];
    m_biMismatch[k][block] = uint8_t(r);
    if (k == 0) {
        // Pass 0 compares the whole page with the erased value: a socket
        // whose page differs at the first spare word alone holds a factory
        // mark on a block nothing was written to. Its indicator reads as
        // good, but the block stays bad.
        uint32_t elsewhere = 0;
        for (uint32_t w = 0; w < words; ++w)
            if (w != markAt) elsewhere |= result[w];
        m_factoryMarked[block] = uint8_t(result[markAt] & ~elsewhere);
        m_written[block] = uint8_t(elsewhere & 0x0F);
        m_markedPages[block] = 0;
    } else {
        m_markedPages[block] = lone;
    }
    return r;
}

uint8_t BBMgr_MTK_WCT_V310::BB_OwnPagesMask(uint32_t block) {
    // Claims nothing until BB_GetBadBlockInfo has accepted the scan. After that, written 0b0111
    // with marked 0b0010 gives 0b0101: the middle socket's block is not claimed, since its marks
    // appear on all the mark pages.
    if (!m_tableDecided || block >= m_dev_blocks || m_written == nullptr) return 0;
    return uint8_t(m_written[block] & ~m_markedPages[block] & 0x0F);
}

bool BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo(uint8_t* map) {
    // States: 2 is no usable indicator found, 3 a device whose highest usable block is unmarked, 4
    // a device carrying the re-mark block.
    int state[MAX_SOCKET_NUM] = {2, 2, 2, 2};
    bool fresh = false;
    bool active[MAX_SOCKET_NUM] = {};
    m_tableDecided = false;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        // Sockets are numbered from 4 downwards on the programmer's side, so internal socket 0 is
        // asked for as 4. Inactive sockets have no say in the result.
        if (m_flashprogapi_p->DUTStateGet(uint16_t(4 - s)) != 1) {
            dbgprintf("Socket %d is not active !\n", int(4 - s));
            continue;
        }
        active[s] = true;
        bool found = false;
        // Searches from the top block down, because the re-mark block was placed on the last good
        // block. The first block that reads as either indicator decides the socket, and blocks
        // matching neither are passed over.
        for (uint32_t b = m_dev_blocks; b-- > 0 && !found;) {
            // A factory-bad block above the re-mark block holds no indicator.
            if (m_factoryMarked[b] & (1u << s)) continue;
            if (!(m_biMismatch[0][b] & (1u << s))) {
                state[s] = 3;
                fresh = true;
                found = true;
            } else if (!(m_biMismatch[1][b] & (1u << s))) {
                // The re-mark block differs from the unmarked value by design. Clearing its
                // mismatch bit keeps the map below from listing this good block as bad.
                m_biMismatch[0][b] = uint8_t(m_biMismatch[0][b] & ~(1u << s));
                state[s] = 4;
                found = true;
            }
        }
        if (!found) {
            const std::string text = TextFormat(
                "BBMgr_MTK_WCT_V310::BB_GetBadBlockInfo BI != 0xFFFF && BI != 0x1234 on socket "
                "%d\n",
                int(4 - s));
            m_flashprogapi_p->EvtLogPost(text.c_str());
            fresh = true;
        }
    }
    // A single fresh socket rejects the scan for the whole gang and leaves the map untouched.
    // Otherwise each map byte holds one bit per socket, set where the unmarked indicator is
    // missing or a factory mark was seen.
    if (!fresh && map != nullptr)
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            map[b] = uint8_t(m_biMismatch[0][b] | m_factoryMarked[b]);
    bool anyNew = false;
    uint32_t reprogram = 0;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (!active[s]) continue;
        if (state[s] == 2)
            dbgprintf("we are exception here,Exception of disable re-program socket %d\n", int(s));
        anyNew |= state[s] == 3;
        if (state[s] == 4) reprogram |= 1u << s;
    }
    // Fresh and re-programmed devices in one gang are judged as they were at
    // power-up: the power-down re-check reads devices this job wrote.
    if (anyNew && reprogram != 0 && !m_recheck_scan) {
        // The report takes the re-programmed sockets as a bit mask: with socket 0 fresh and socket
        // 2 re-programmed it is 0b0100, and socket 0 is not named.
        const std::string text =
            TextFormat("BYTE %d will to disable re-program ones\n", int(reprogram));
        m_flashprogapi_p->EvtLogPost(text.c_str());
        if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::PROGRAM, uint8_t(reprogram), 0, 1) == 0)
            dbgprintf("Exception\n ");
    }
    // Opens BB_OwnPagesMask for this scan. It was cleared on entry, so a failed scan cannot leave
    // an earlier decision in force.
    m_tableDecided = !fresh;
    return !fresh;
}
