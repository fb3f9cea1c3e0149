// BBMgr_MTK_WCT_V310: each socket's placement: the boot images, the code
// images and the file-system regions around the socket's bad blocks, from
// the IM file's position table; a socket that cannot take them fails alone.
#include <cstdio>
#include <cstring>

#include "bbm/schemes/mediatek/BBMgr_MTK_WCT_V310.h"
#include "bbm/ecc/BchCodes.h"
#include "lm/LM_Phapi.h"

using namespace mtk::v310;

// ---- placement -------------------------------------------------------------

void BBMgr_MTK_WCT_V310::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM]) {
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t v = logical < m_dev_blocks ? m_dwBlockMap[s][logical] : kNone;
        if (v == kNone) {
            physical[s] = m_dev_blocks - 1;
            dbgprintf("unused %d blk has called\n", int(logical));
        } else {
            physical[s] = v;
        }
    }
}

void BBMgr_MTK_WCT_V310::NewDevicesNotify() {
    BadBlockMgr::NewDevicesNotify();
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (m_dwBlockMap[s] != nullptr)
            std::memset(m_dwBlockMap[s], 0xFF, 4 * size_t(m_dev_blocks));
        if (m_dwBlockIdx[s] != nullptr)
            std::memset(m_dwBlockIdx[s], 0xFF, 4 * size_t(m_dev_blocks));
        if (m_pPageBuf[s] != nullptr) std::memset(m_pPageBuf[s], 0xFF, m_page_sz_bytes);
        if (m_blockUsed[s] != nullptr) std::memset(m_blockUsed[s], 0, m_dev_blocks);
        if (m_fsRegionBytes[s] != nullptr)
            std::memset(m_fsRegionBytes[s], 0, 4 * size_t(m_dev_blocks));
    }
}

// A failed step: false when the host wants the placement to stop.
bool BBMgr_MTK_WCT_V310::SocketFail(uint32_t s, bool* stop) {
    if (BadBlockMgr::SocketFail(s, nullptr)) *stop = true;
    return false;
}

bool BBMgr_MTK_WCT_V310::NotEnough(uint32_t s) {
    const std::string text =
        TextFormat("Not enough blocks on SKT %d \n", int(SocketNumChange(s + 1)));
    m_flashprogapi_p->EvtLogPost(text.c_str());
    return false;
}

bool BBMgr_MTK_WCT_V310::BadBlockOverNum(uint32_t s, const tImage& im) {
    if (im.maxBlocks == 0) return true;
    uint32_t n = 0;
    for (uint32_t b = im.startBlock; b < im.startBlock + im.blockCount && b < m_dev_blocks; ++b)
        n += m_blockUsed[s][b] != 0;
    return n > im.maxBlocks ? NotEnough(s) : true;
}

// The physical block at position index j; false (the socket has no room)
// when the block table ends before it.
bool BBMgr_MTK_WCT_V310::Position(uint32_t, uint32_t j, uint32_t* phys) const {
    if (j >= m_ctrlSize) return false;
    *phys = m_phyBlkIdx[j];
    return true;
}

int BBMgr_MTK_WCT_V310::BadBlocksReadNotify() {
    const int base = BadBlockMgr::BadBlocksReadNotify();
    if (base != 0) return base;
    m_pageFs = m_pageRegion = kNone;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        bool stop = false;
        for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i)
            if (m_bad_blk_list[s][i].dwBlock < m_dev_blocks)
                m_blockUsed[s][m_bad_blk_list[s][i].dwBlock] = 1;
        if (!MakeLastGoodBlockTable(s)) SocketFail(s, &stop);
        if (!stop && !MakeBootRemapTable(s)) SocketFail(s, &stop);
        if (!stop && m_codeImageCnt > 0 && !MakeCodeRemapTable(s)) SocketFail(s, &stop);
        if (!stop && m_fsImageCnt > 0 && !MakeFSRemapTable(s)) SocketFail(s, &stop);
        if (stop) return 1;
    }
    return 0;
}

bool BBMgr_MTK_WCT_V310::MakeLastGoodBlockTable(uint32_t s) {
    for (uint32_t b = m_dev_blocks; b-- > 0;)
        if (m_blockUsed[s][b] == 0) {
            m_blockUsed[s][b] = 1;
            m_dwBlockMap[s][0] = b;
            return true;
        }
    return false;
}

bool BBMgr_MTK_WCT_V310::MakeBootRemapTable(uint32_t s) {
    const uint32_t ppb = m_pages_per_blk;
    uint32_t j = 0;
    for (uint32_t i = 0; i < m_bootImageCnt; ++i) {
        const tImage& im = mBootImage[i];
        if (!BadBlockOverNum(s, im)) return false;
        for (uint32_t k = im.startBlock; k < im.startBlock + im.blockCount; ++k) {
            uint32_t phys = 0;
            if (i == 0) {
                while (j < m_dev_blocks && m_blockUsed[s][j]) ++j;
                if (j >= m_dev_blocks) return NotEnough(s);
                phys = j;
            } else {
                for (;; ++j) {
                    if (!Position(s, j, &phys)) return NotEnough(s);
                    if (!m_blockUsed[s][phys]) break;
                }
            }
            Place(s, k, phys, j);
            ++j;
        }
        tRange& r = m_bootRange[s][i];
        uint32_t e = j;
        if (i == 0) {
            if (im.blockCount > 0) {
                const uint32_t last = m_dwBlockMap[s][im.startBlock + im.blockCount - 1];
                for (uint32_t t = 0; t < m_ctrlSize; ++t)
                    if (m_phyBlkIdx[t] == last) {
                        e = t + 1;
                        break;
                    }
            }
            r.startPage = im.startBlock * ppb;
        } else {
            r.startPage = im.blockCount > 0 ? m_dwBlockIdx[s][im.startBlock] * ppb : j * ppb;
        }
        r.lastPage = e * ppb - 1;
        r.endPage = im.maxBlocks != 0 ? r.startPage + im.maxBlocks * ppb : e * ppb;
        j = r.endPage / ppb;
    }
    // With a single boot image the boot-region page names where the main
    // region begins.
    m_bootRegionPage[s] = m_bootImageCnt > 1 ? m_bootRange[s][1].startPage
                                             : m_bootRange[s][m_bootImageCnt - 1].endPage;
    m_mainRegionPage[s] = m_bootRange[s][m_bootImageCnt - 1].endPage;
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeCodeRemapTable(uint32_t s) {
    const uint32_t ppb = m_pages_per_blk;
    uint32_t p = m_mainRegionPage[s] / ppb;
    if (mImage[0].maxBlocks == 0 || mImage[0].blockCount == 0)
        ErrorRaise(host_error::kSetting, 1764, kFile, "Invalid mImage[0] blocks");
    m_cbrPrevBlk[s] = p - 1;
    m_cbrStartBlk[s] = p;
    m_cbrEndBlk[s] = p + mImage[0].maxBlocks - 1;
    for (uint32_t j = 0; j < m_codeImageCnt; ++j) {
        const tImage& im = mImage[j];
        if (!BadBlockOverNum(s, im)) return false;
        uint32_t q = p + 2 * m_normalCBRBlockCount;
        for (uint32_t k = im.startBlock; k < im.startBlock + im.blockCount; ++k) {
            uint32_t phys = 0;
            if (j == 0) {
                if (!Position(s, p, &phys)) return NotEnough(s);
                if (m_blockUsed[s][phys]) {
                    for (;; ++q) {
                        if (!Position(s, q, &phys)) return NotEnough(s);
                        if (!m_blockUsed[s][phys]) break;
                    }
                    ++q;
                }
            } else {
                for (;; ++p) {
                    if (!Position(s, p, &phys)) return NotEnough(s);
                    if (!m_blockUsed[s][phys]) break;
                }
            }
            Place(s, k, phys, p);
            ++p;
        }
        // A rotated image: its last block at the first position, every
        // other block one position later.
        if ((im.attribute & kAttrRotate) && im.blockCount > 1) {
            const uint32_t first = im.startBlock, last = im.startBlock + im.blockCount - 1;
            const uint32_t map0 = m_dwBlockMap[s][first], idx0 = m_dwBlockIdx[s][first];
            for (uint32_t k = first; k < last; ++k) {
                m_dwBlockMap[s][k] = m_dwBlockMap[s][k + 1];
                m_dwBlockIdx[s][k] = m_dwBlockIdx[s][k + 1];
            }
            m_dwBlockMap[s][last] = map0;
            m_dwBlockIdx[s][last] = idx0;
        }
        tRange& r = m_codeRange[s][j];
        if (j == 0) {
            r.startPage = m_cbrStartBlk[s] * ppb;
            p = q;
        } else {
            r.startPage = m_codeRange[s][j - 1].endPage + 1;
        }
        r.lastPage = p * ppb - 1;
        r.endPage = im.maxBlocks != 0 ? r.startPage + im.maxBlocks * ppb - 1 : p * ppb - 1;
        p = (r.endPage + 1) / ppb;
    }
    return true;
}

bool BBMgr_MTK_WCT_V310::MakeFSRemapTable(uint32_t s) {
    dbgprintf("BBMgr_MTK_WCT_V310::MakeFSRemapTable() dut %d Start...\n", int(s));
    for (uint32_t f = 0; f < m_fsImageCnt; ++f) {
        uint32_t regionStart = mFSImage[f].startBlock;
        for (uint32_t r = 0; r < m_fsRegionCnt[f]; ++r) {
            const tRegionHeader& h = m_fsRegionHdr[f][r];
            const uint32_t* T = m_fsRegionTbl[f][r];
            const uint32_t D = MapDataBlocks(h);
            uint32_t next[8];
            for (uint32_t g = 0; g < h.groupCnt(); ++g) next[g] = h.firstSpare();
            uint8_t* copy = m_fsRegionData[s][f][r];
            const uint32_t pages = MapDataPages(h);
            GetImageData(BlockOffset(regionStart + h.hdrBlocks()), copy, pages * m_page_sz_bytes,
                         false);
            bool rewritten = false;
            const uint32_t P = regionStart + h.hdrBlocks() + D;
            for (uint32_t e = 0; e < h.poolBlocks(); ++e) {
                const uint32_t B = T[e] >> 8, g = T[e] & 0xFF;
                if (!m_blockUsed[s][B]) {
                    Place(s, P + e, B, kNone);
                    continue;
                }
                uint32_t c = next[g];
                while (c < h.entryCnt() && ((T[c] & 0xFF) != g || m_blockUsed[s][T[c] >> 8])) ++c;
                if (c >= h.entryCnt()) return NotEnough(s);
                Place(s, P + e, T[c] >> 8, kNone);
                // Map-data offsets count main-area bytes.
                auto at = [&](uint32_t off) {
                    return copy + (off / m_mainarea_sz_bytes) * m_page_sz_bytes +
                           off % m_mainarea_sz_bytes;
                };
                Put16(at(2 * e), uint16_t(c / h.groupCnt()));
                Put16(at(h.mapBytes() - 16 + 2 * g), uint16_t(c / h.groupCnt() + 1));
                next[g] = c + 1;
                rewritten = true;
            }
            if (rewritten) {
                const uint32_t per = m_pages_per_blk * m_mainarea_sz_bytes;
                for (uint32_t t = 0; t < D; ++t)
                    m_fsRegionBytes[s][regionStart + h.hdrBlocks() + t] =
                        t + 1 < D ? per : h.mapBytes() - t * per;
            }
            int64_t c = int64_t(h.entryCnt()) - 1;
            for (uint32_t t = 0; t < D; ++t) {
                while (c >= int64_t(next[0]) && ((T[c] & 0xFF) != 0 || m_blockUsed[s][T[c] >> 8]))
                    --c;
                if (c < int64_t(next[0])) return NotEnough(s);
                Place(s, regionStart + h.hdrBlocks() + t, T[c] >> 8, kNone);
                --c;
            }
            regionStart += uint32_t(RegionLength(h));
        }
    }
    return true;
}
