// StdNand bad-block marks: which pages carry the factory mark, special-mark
// lists on the devices and in the image data, and writing into bad blocks
// (newly named bad blocks, zero fill, the spare-byte marks of scheme 88).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"
#include "lm/ModuleStatics.h"

using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

// ---- Mark pages ------------------------------------------------------------------------------

namespace {
// The mark-page choice is made once for the life of the module.
constexpr uint32_t kMarkBits[4] = {nand_opt::R4_MARK_PAGE0, nand_opt::R4_MARK_PAGE1,
                                   nand_opt::R4_MARK_LAST_PAGE_BUT_ONE,
                                   nand_opt::R4_MARK_LAST_PAGE};
int32_t s_markPageCount = -1;
int32_t s_markPage[4] = {-1, -1, -1, -1};
bool s_markBitUsed[4] = {false, false, false, false};

void ResetMarkPageCache() {
    s_markPageCount = -1;
    for (int i = 0; i < 4; ++i) {
        s_markPage[i] = -1;
        s_markBitUsed[i] = false;
    }
}
ModuleStaticReset g_resetMarkPages(ResetMarkPageCache);

int32_t PageOfBit(int bitIndex, uint32_t pagesPerBlk) {
    switch (bitIndex) {
        case 0: return 0;
        case 1: return 1;
        case 2: return static_cast<int32_t>(pagesPerBlk) - 2;
        default: return static_cast<int32_t>(pagesPerBlk) - 1;
    }
}
}  // namespace

uint32_t StdNand::GetBBMarkPages(uint32_t blk) {
    const uint32_t sel = uint32_t(m_devparms_p->reserved4) & nand_opt::R4_MARK_PAGES;
    if (sel == 0) return 2;
    if (s_markPageCount > 0) return static_cast<uint32_t>(s_markPageCount);
    int32_t n = 0;
    for (uint32_t bit : kMarkBits)
        if (sel & bit) ++n;
    s_markPageCount = n;
    return static_cast<uint32_t>(n);
}

uint32_t StdNand::GetRealBBMarkPage(uint32_t blk, uint32_t index) {
    const uint32_t sel = uint32_t(m_devparms_p->reserved4) & nand_opt::R4_MARK_PAGES;
    if (sel == 0) return index;
    if (index > 3) {
        dbgprintf("GetRealBBMarkPage non right condition met!\n");
        return index;
    }
    if (s_markPage[index] >= 0) return static_cast<uint32_t>(s_markPage[index]);
    // Index k chooses among the bits from position k of the preference order.
    for (int b = static_cast<int>(index); b < 4; ++b) {
        if ((sel & kMarkBits[b]) && !s_markBitUsed[b]) {
            s_markBitUsed[b] = true;
            s_markPage[index] = PageOfBit(b, m_PagesPerBlk);
            return static_cast<uint32_t>(s_markPage[index]);
        }
    }
    dbgprintf("GetRealBBMarkPage non right condition met!\n");
    return index;
}

// ---- Special-mark lists ------------------------------------------------------------------------

namespace {
bool IsAnyOf(int code) {
    return code == SPBBMARK_WORD || code == SPBBMARK_LOWBYTE || code == SPBBMARK_HIGHBYTE;
}
bool IsMust(int code) {
    return code == SPBBMARK_WORD_MUST || code == SPBBMARK_LOWBYTE_MUST ||
           code == SPBBMARK_HIGHBYTE_MUST;
}
uint16_t MaskOf(int code) {
    switch (code) {
        case SPBBMARK_LOWBYTE:
        case SPBBMARK_LOWBYTE_MUST: return 0xFF00;
        case SPBBMARK_HIGHBYTE:
        case SPBBMARK_HIGHBYTE_MUST: return 0x00FF;
        default: return 0x0000;
    }
}
// Positions a list may name: no spare area has more.
constexpr int kMaxListEntries = 1024;
}  // namespace

uint16_t StdNand::SpecialBBmarkCompare(const SPECIAL_BBMARK_TABLE* table) {
    const uint16_t savedMask = CompMaskGet();
    const bool inverted = m_BadBlockFlagType != 0;
    if (inverted) CompDataSet(static_cast<uint16_t>(m_SpecialBBFlag));
    auto hostActive = [this]() {
        uint16_t m = 0;
        for (int i = 0; i < MAX_SOCKET_NUM; ++i)
            if (m_flashapi_p->DUTStateGet(
                    static_cast<uint16_t>(BadBlockMgr::SocketNumChange(i + 1))) == 1)
                m |= static_cast<uint16_t>(1u << i);
        return m;
    };
    auto readWord = [&](int code) -> uint16_t {
        CompMaskSet(MaskOf(code));
        uint16_t mm = GangRead() & 0x0F;
        if (inverted) mm = static_cast<uint16_t>(~mm & 0x0F);
        return mm;
    };
    auto finish = [&](uint16_t result) {
        CompMaskSet(savedMask);
        CompDataSet(0xFFFF);
        return result;
    };
    // An erased any-of position ends the compare at once: only the mask goes
    // back, the compare data stay as they are.
    auto passAtFirst = [&]() -> uint16_t {
        CompMaskSet(savedMask);
        return 0;
    };
    // Entries after which a walk with no socket left failing ends.
    auto endsWalkWhenClear = [](int code) { return code == SPBBMARK_IGNORE || IsMust(code); };

    // Each entry is one word of the spare area; entries past its end name no
    // position on the device and are not examined.
    const int limit = static_cast<int>(std::min<uint32_t>(kMaxListEntries, m_SpareSize));
    int i = 0;
    while (i < limit && table[i] != SPBBMARK_END && !(IsAnyOf(table[i]) || IsMust(table[i]))) {
        readWord(0);
        ++i;
    }
    if (i >= limit || table[i] == SPBBMARK_END) return finish(0);
    uint16_t result = readWord(table[i]);
    if (inverted) result &= hostActive();
    if (IsAnyOf(table[i]) && result == 0) return passAtFirst();
    for (++i; i < limit && table[i] != SPBBMARK_END; ++i) {
        const int code = table[i];
        if (IsAnyOf(code)) {
            result &= readWord(code);
        } else if (IsMust(code)) {
            result |= readWord(code);
        } else {
            readWord(0);
        }
        if (inverted) result &= hostActive();
        if (endsWalkWhenClear(code) && result == 0) break;
    }
    return finish(result);
}

void StdNand::CheckImageBadBlkmark(uint32_t words, uint8_t* data[MAX_SOCKET_NUM],
                                   BadBlockMgr::DATA_MODE_E mode, uint32_t blk, uint32_t page,
                                   const SPECIAL_BBMARK_TABLE* table) {
    if (m_bProgramPassed || words <= m_PageSize) return;
    const uint32_t bpw = m_DataWidth / 8;
    const uint32_t spareOff = m_PageSize * bpw;
    const uint32_t spareBytes = (words - m_PageSize) * bpw;
    char text[200];

    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        if (mode == BadBlockMgr::DATA_MODE_SHARED && s != 3) continue;
        if (mode != BadBlockMgr::DATA_MODE_SHARED && mode != BadBlockMgr::DATA_MODE_PER_SKT)
            continue;
        if (!data[s]) continue;
        const uint8_t* spare = data[s] + spareOff;
        if (table) {
            bool pass = false, mustSeen = false, failed = false;
            int i = 0;
            for (; i < kMaxListEntries && table[i] != SPBBMARK_END; ++i) {
                const uint32_t at = static_cast<uint32_t>(i) * bpw;
                const int code = table[i];
                // Positions beyond the request's spare data cannot be judged.
                const uint32_t need =
                    (code == SPBBMARK_WORD || code == SPBBMARK_WORD_MUST) ? 2 : bpw;
                if (at + need > spareBytes) break;
                bool ok;
                switch (code) {
                    case SPBBMARK_WORD:
                    case SPBBMARK_WORD_MUST: ok = GetBE16(spare + at) == 0xFFFF; break;
                    case SPBBMARK_LOWBYTE:
                    case SPBBMARK_LOWBYTE_MUST: ok = spare[at + (bpw == 2 ? 1 : 0)] == 0xFF; break;
                    case SPBBMARK_HIGHBYTE:
                    case SPBBMARK_HIGHBYTE_MUST: ok = spare[at] == 0xFF; break;
                    default: continue;
                }
                if (IsAnyOf(code)) {
                    if (ok) {
                        pass = true;
                        break;
                    }
                } else {
                    mustSeen = true;
                    if (!ok) {
                        failed = true;
                        break;
                    }
                }
            }
            if (pass || (mustSeen && !failed)) continue;
            if (mode == BadBlockMgr::DATA_MODE_SHARED)
                std::snprintf(
                    text, sizeof text,
                    "Datafile has invalid bad block mark: blk=%d, page=%d BBmark != NULL i =  %d\n",
                    (int)blk, (int)page, i);
            else
                std::snprintf(text, sizeof text,
                              "Datafile has invalid bad block mark: blk=%d, page=%d skt=%d BBmark "
                              "!= NULL i =  %d\n",
                              (int)blk, (int)page, s, i);
            Post2EvtLog(text);
            Raise(host_error::kSetting, __LINE__, text);
            return;
        }
        // The standard mark.
        bool bad = false;
        uint32_t adjusted = 0;
        if (m_DataWidth == 8) {
            if (m_BadBlkmarkOffset < spareBytes) bad = spare[m_BadBlkmarkOffset] != 0xFF;
        } else if (m_DataWidth == 16 && !m_bUse8BitBadBlockMarking) {
            if (2 * m_BadBlkmarkOffset + 2 <= spareBytes) {
                const uint16_t want = static_cast<uint16_t>(~m_BBMarkCompMask);
                bad = (GetBE16(spare + 2 * m_BadBlkmarkOffset) & want) != want;
            }
        } else if (m_DataWidth == 16) {
            adjusted = 2 * m_BadBlkmarkOffset + (m_flashapi_p->DataFlagGet(8) != 0 ? 1 : 0);
            if (adjusted < spareBytes) bad = spare[adjusted] != 0xFF;
        }
        if (bad) {
            std::snprintf(text, sizeof text,
                          "Datafile has invalid bad block mark: blk=%d, page=%d\n", (int)blk,
                          (int)page);
            Post2EvtLog(text);
            char detail[200];
            std::snprintf(
                detail, sizeof detail,
                "m_DataWidth = %d, m_bUse8BitBadBlockMarking = %d, adjustedBBMarkOffset = "
                "%d, m_BadBlkmarkOffset = %d\n",
                (int)m_DataWidth, (int)m_bUse8BitBadBlockMarking, (int)adjusted,
                (int)m_BadBlkmarkOffset);
            Post2EvtLog(detail);
            // The error names the data file's block and page and the byte.
            const uint32_t markAt = m_DataWidth == 8 ? m_BadBlkmarkOffset
                                    : m_bUse8BitBadBlockMarking ? adjusted
                                                                : 2 * m_BadBlkmarkOffset;
            std::snprintf(text, sizeof text,
                          "Datafile has invalid bad block mark: blk=%d, page=%d (spare byte %d of "
                          "the data file's page is 0x%02X, not erased)",
                          (int)blk, (int)page, (int)markAt, unsigned(spare[markAt]));
            Raise(host_error::kSetting, __LINE__, text);
            return;
        }
    }
}

// ---- Maps ----------------------------------------------------------------------------------------

void StdNand::AddNewBadBlocksToTable(uint8_t* map) {
    if (!map || !m_pMarkBadCount || !m_pMarkBadList) return;
    const uint32_t active = ActiveDUTMaskGet();
    for (int i = 0; i < MAX_SOCKET_NUM; ++i) {
        if (!(active & (1u << i)) || !m_pMarkBadList[i]) continue;
        for (int32_t k = 0; k < m_pMarkBadCount[i]; ++k) {
            const uint32_t b = m_pMarkBadList[i][k];
            if (b < m_DevBlocks) map[b] |= static_cast<uint8_t>(1u << i);
        }
    }
}

bool StdNand::IsBlockBad(int dut, uint32_t blk) {
    if (blk >= m_DevBlocks) {
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, kStdNandFile,
                    "assert failed: nBlockNum<m_DevBlocks");
    }
    if (dut < 0 || dut >= MAX_SOCKET_NUM || !m_PrimaryBadBlockInfo_p) return false;
    return (m_PrimaryBadBlockInfo_p[blk] >> dut) & 1;
}

uint8_t StdNand::QueryExpOnChipECCState(uint32_t blk) {
    uint8_t state = static_cast<uint8_t>(m_bb_mgr_p->QueryExpOnChipECCState(static_cast<int>(blk)));
    if (m_bHardwareECC) state |= 0x0F;
    return state;
}

void StdNand::SetChipECC(uint8_t state) { (void)state; }

// ---- Writing into bad blocks ----------------------------------------------------------------------

int StdNand::EraseWait(uint32_t blk) {
    const uint16_t expect = static_cast<uint16_t>(m_ReadyBitMask | 0x80);
    CompDataSet(expect);
    CompMaskSet(static_cast<uint16_t>(~(m_ReadyBitMask | 0x81)));
    CmdWrite(0x70);
    const uint32_t polls = m_devparms_p->erase_timeout;
    uint16_t mm = 0;
    for (uint32_t i = 0; i < (polls ? polls : 1); ++i) {
        mm = GangRead();
        if (mm == 0) return 0;
        Spin(100);
    }
    return MisCompare(AlgorithmTypes::ERASE, static_cast<uint8_t>(mm & 0xFF), blk << 12, expect)
               ? 0
               : 1;
}

void StdNand::WriteNewBadBlocks() {
    dbgprintf("StdNand::WriteNewBadBlocks(): Marking New Bad Blocks:");
    if (ResetDevice() != 0) Raise(host_error::kSetting, __LINE__, "Unknown error calling ResetDie");
    const uint32_t active = ActiveDUTMaskGet();
    const int32_t timeout = static_cast<int32_t>(ProgramTimeout());
    const uint32_t dies = NumDies();
    // Never beyond the block: the rows would run into the next one.
    const uint32_t pages =
        m_MarkBadPages <= 0
            ? 0
            : std::min<uint32_t>(static_cast<uint32_t>(m_MarkBadPages), m_PagesPerBlk);
    for (int i = 0; i < MAX_SOCKET_NUM && m_pInitialBadBlockInfo && m_pMarkBadPageData; ++i) {
        if (!(active & (1u << i)) || !m_pMarkBadList || !m_pMarkBadList[i]) continue;
        for (int32_t k = 0; k < m_pMarkBadCount[i]; ++k) {
            const uint32_t b = m_pMarkBadList[i][k];
            if (b >= m_DevBlocks) continue;
            if (m_pInitialBadBlockInfo[b] & (1u << i)) continue;
            dbgprintf("DUT%d-%d, ", i, (int)b);
            uint32_t devBlk[MAX_SOCKET_NUM], dieOf[MAX_SOCKET_NUM];
            BlockNumTranslate(b, nullptr, devBlk, dieOf);
            for (uint32_t d = 0; d < dies; ++d) {
                if (!CheckDieExist(d, dieOf) || !SwitchToDie(d, dieOf)) continue;
                for (uint32_t p = 0; p < pages; ++p) {
                    bool wasOn[MAX_SOCKET_NUM];
                    CEHigh();
                    DisableAllDutsExcept(i, wasOn);
                    CELow();
                    if (BlkAddSet(0x80, false, b, devBlk, p, timeout, false) == 0) {
                        PageProgramGang(m_pMarkBadPageData, m_FullPageSize);
                        CmdWrite(0x10);
                        Spin(10);
                        BusyWait(timeout, AlgorithmTypes::PROGRAM, b * 4096 + p, true);
                    }
                    CEHigh();
                    EnableDutsExcept(i, wasOn);
                    CELow();
                }
            }
        }
    }
    dbgprintf("\n");
    if (ResetDevice() != 0) Raise(host_error::kSetting, __LINE__, "Unknown error calling ResetDie");
}

void StdNand::FillBadBlock() {
    uint8_t* buf = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_FullPageBytes));
    if (!buf) {
        Raise(host_error::kSetting, __LINE__, "No enough memory for FillBadBlock");
        return;
    }
    std::memset(buf, 0x00, m_FullPageBytes);
    const uint32_t dies = NumDies();
    for (uint32_t d = 0; d < dies; ++d) {
        SwitchToDie(d, nullptr);
        for (uint32_t b = m_die_info_p[d].first_block;
             b <= m_die_info_p[d].last_block && b < m_DevBlocks; ++b) {
            if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
            uint32_t devBlk[MAX_SOCKET_NUM];
            BlockNumTranslate(b, nullptr, devBlk, nullptr);
            if (m_bb_mgr_p->EraseBadBlockBeforeFillWithZeros()) {
                // As every block erase: the chip enable goes high, then low.
                CEPulse();
                if (BlkAddSet(0x60, false, b, devBlk, 0, static_cast<int32_t>(m_read_timeout),
                              true) == 0) {
                    CmdWrite(0xD0);
                    Spin(100);
                    EraseWait(b);
                }
            }
            for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
                if (!IsBlockBad(k, b)) continue;
                for (uint32_t page = 0; page < 2 && page < m_PagesPerBlk; ++page) {
                    PageProgramDut(k, b, devBlk, page, buf, m_FullPageSize);
                    CEPulse();
                }
            }
        }
    }
    m_flashapi_p->MemFree(buf);
}

void StdNand::MarkBadBlock() {
    if (m_PageSize != 2048) {
        Raise(host_error::kAlgInternal, __LINE__,
              "MarkBadBlock() can only run with large page device!");
        return;
    }
    uint8_t* buf = static_cast<uint8_t*>(m_flashapi_p->MemAlloc(m_FullPageBytes));
    if (!buf) {
        Raise(host_error::kSetting, __LINE__, "No enough memory for MarkBadBlock");
        return;
    }
    std::memset(buf, 0xFF, m_FullPageBytes);
    for (uint32_t at : {2053u, 2069u, 2085u, 2101u})
        if (at < m_FullPageBytes) buf[at] = 0x00;
    const uint32_t dies = NumDies();
    for (uint32_t d = 0; d < dies; ++d) {
        SwitchToDie(d, nullptr);
        for (uint32_t b = m_die_info_p[d].first_block;
             b <= m_die_info_p[d].last_block && b < m_DevBlocks; ++b) {
            if (m_PrimaryBadBlockInfo_p[b] == 0) continue;
            uint32_t devBlk[MAX_SOCKET_NUM];
            BlockNumTranslate(b, nullptr, devBlk, nullptr);
            for (int k = 0; k < MAX_SOCKET_NUM; ++k) {
                if (!IsBlockBad(k, b)) continue;
                for (uint32_t p = 0; p < m_PagesPerBlk; ++p)
                    PageProgramDut(k, b, devBlk, p, buf, m_FullPageSize);
                CELow();
            }
        }
    }
    m_flashapi_p->MemFree(buf);
    ResetDevice();
    CELow();
}
