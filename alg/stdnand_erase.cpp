// StdNand erase: the whole device (each socket's factory bad blocks left out
// when a scheme is selected) or only the blocks the scheme maps the image to,
// and the scheme's pre-programmed blocks, written and verified by the
// algorithm itself before the first program of a power cycle.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alg/include/ResultCodes.h"
#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"

using DEV_OP_E = AlgorithmTypes::DEV_OP_E;

int StdNand::Erase() {
    if (!m_bb_mgr_p || !m_nand_api_p) {
        // Without a host the error only goes to the debug output.
        Raise(host_error::kInternalCheck, __LINE__, "not intialized");
        return op_result::kEraseFailed;
    }
    m_bb_mgr_p->ImageBeyondCountCheck();
    SwitchToDie(0, nullptr);
    if ((uint32_t(m_devparms_p->reserved4) & nand_opt::R4_ERASE_USING_BBM) ||
        m_bb_mgr_p->NeedBBMStyleErase())
        return EraseUsingBBM();
    return EraseFullDevice();
}

// Per device block below the scheme's count, the sockets (bit i: DUT i + 1)
// in which a logical block flagged for erasing is placed there: the skip
// placement may push image blocks past the device blocks the host flags, and
// those must not keep old data under the new. Only logical blocks that the
// program walk writes (program flag set) are translated: the others receive
// no data, and a scheme's count may reach further than its placement goes.
// Pre-programmed blocks count with their own logical block's erase flag.
std::vector<uint8_t> StdNand::ErasePlacementMasks(uint32_t n) {
    std::vector<uint8_t> named(std::min(n, m_DevBlocks), 0);
    const uint32_t active = ActiveDUTMaskGet() & 0xF;
    auto name = [&](const uint32_t phys[MAX_SOCKET_NUM]) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s)
            if (((active >> s) & 1) && phys[s] < named.size())
                named[phys[s]] = static_cast<uint8_t>(named[phys[s]] | (1u << s));
    };
    if (named.empty()) return named;
    for (uint32_t i = 0; i < n; ++i) {
        if (m_flashapi_p->BlockFlagGet(0, static_cast<uint32_t>(i + m_HostBlockOffset)) == 0 ||
            !ProgramFlagGet(i))
            continue;
        uint32_t phys[MAX_SOCKET_NUM] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        m_bb_mgr_p->BlockNumTranslate(i, phys);
        name(phys);
    }
    const uint32_t pre = m_bb_mgr_p->GetNumBlocksPreProg();
    for (uint32_t i = 0; i < pre; ++i) {
        uint32_t phys[MAX_SOCKET_NUM] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        const int b = m_bb_mgr_p->GetPreProgBlock(i, phys);
        if (b < 0 ||
            m_flashapi_p->BlockFlagGet(0, static_cast<uint32_t>(b + m_HostBlockOffset)) == 0)
            continue;
        name(phys);
    }
    return named;
}

int StdNand::EraseFullDevice() {
    dbgprintf("StdNand::EraseFullDevice()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    CEHigh();
    const std::vector<uint8_t> placed = ErasePlacementMasks(n);
    int r = op_result::kOk;
    const uint32_t dies = NumDies();
    for (uint32_t d = 0; d < dies && r == op_result::kOk; ++d) {
        SwitchToDie(d, nullptr);
        const uint32_t first = m_die_info_p[d].first_block;
        const uint32_t last = std::min<uint32_t>(m_die_info_p[d].last_block, m_DevBlocks - 1);
        for (uint32_t j = first; j <= last && r == op_result::kOk; ++j) {
            // Below the scheme's count a block is erased where the host asks
            // for it, and in the sockets whose image lands there; blocks the
            // image does not reach are erased without asking the host.
            uint8_t only = 0xF;
            if (j < n &&
                m_flashapi_p->BlockFlagGet(0, static_cast<uint32_t>(j + m_HostBlockOffset)) == 0) {
                only = j < placed.size() ? placed[j] : 0;
                if (only == 0) continue;
            }
            if (m_flashapi_p->SysEvtPendingGet() != 0) {
                r = op_result::kHostStop;
                break;
            }
            // With a scheme each socket keeps its own factory bad blocks.
            bool off[MAX_SOCKET_NUM] = {false, false, false, false};
            bool badOff = false;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
                const bool bad = m_BBHandlingType != 0 && IsBlockBad(s, j);
                if (!bad && ((only >> s) & 1)) continue;
                const uint16_t socket = static_cast<uint16_t>(4 - s);
                if (m_flashapi_p->DUTStateGet(socket) != 1) continue;
                m_flashapi_p->DUTStateSet(4, socket);
                off[s] = true;
                badOff = badOff || bad;
            }
            uint32_t devBlk[MAX_SOCKET_NUM];
            BlockNumTranslate(j, nullptr, devBlk, nullptr);
            uint32_t other[MAX_SOCKET_NUM] = {j, j, j, j};
            if (EraseBlock(j, devBlk, other) != 0 && !badOff) r = op_result::kEraseFailed;
            for (int s = 0; s < MAX_SOCKET_NUM; ++s)
                if (off[s]) m_flashapi_p->DUTStateSet(1, static_cast<uint16_t>(4 - s));
        }
    }
    if ((uint32_t(m_devparms_p->reserved3) & nand_opt::R3_RESET_AFTER_ERASE) && ResetDevice() != 0)
        r = op_result::kEraseFailed;
    SwitchToDie(0, nullptr);
    return r;
}

int StdNand::EraseUsingBBM() {
    dbgprintf("StdNand::EraseUsingBBM()\n");
    const uint32_t n = m_bb_mgr_p->NumBlocksProgGet();
    CELow();
    BlockWalkSteps walk;
    walk.ask = WalkAsk::FlagThenEvent;
    walk.flagKind = 0;
    // A socket whose block lies on no die is left out of this block.
    walk.perDie = [this](uint32_t blk, uint32_t* devBlk, uint32_t* phys) {
        return EraseBlock(blk, devBlk, phys) != 0 ? op_result::kEraseFailed : op_result::kOk;
    };
    int r = BlockWalk(0, n, walk);
    if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    if ((uint32_t(m_devparms_p->reserved3) & nand_opt::R3_RESET_AFTER_ERASE) && ResetDevice() != 0)
        r = op_result::kEraseFailed;
    return r;
}

int StdNand::EraseBlock(uint32_t blk, uint32_t devBlk[MAX_SOCKET_NUM],
                        uint32_t other[MAX_SOCKET_NUM]) {
    (void)other;
    CEHigh();
    CELow();
    if (BlkAddSet(0x60, false, blk, devBlk, 0, static_cast<int32_t>(m_read_timeout), true) != 0)
        return op_result::kEraseFailed;
    CmdWrite(0xD0);
    Spin(10);
    CmdWrite(0x70);
    CompDataSet(static_cast<uint16_t>(m_ReadyBitMask | 0x80));
    CompMaskSet(static_cast<uint16_t>(~(m_ReadyBitMask | 0x81)));
    const uint32_t polls = std::max<uint32_t>(m_devparms_p->erase_timeout, 1);
    uint16_t mm = 0;
    for (uint32_t i = 0; i < polls; ++i) {
        mm = GangRead();
        if (mm == 0) break;
        Spin(100);
    }
    if (mm != 0) {
        dbgprintf(
            "StdNand::EraseBlock(): Erase fail on logblock = #%d, die blocks num: DUT1=#%d, "
            "DUT2=#%d, DUT3=#%d, DUT4=#%d\n",
            (int)blk, (int)devBlk[0], (int)devBlk[1], (int)devBlk[2], (int)devBlk[3]);
        if (MisCompare(AlgorithmTypes::ERASE, static_cast<uint8_t>(mm & 0xFF), blk << 12,
                       CompDataGet()) == 0)
            return op_result::kEraseFailed;
    }
    if (!(uint32_t(m_devparms_p->reserved3) & nand_opt::R3_RESET_AFTER_ERASE) && ResetDie() != 0)
        return op_result::kEraseFailed;
    return 0;
}

// ---- Pre-programmed blocks -----------------------------------------------------------------

namespace {
// The image size the host gives as decimal text; false when the text is
// missing or not a number.
bool ImageSizeParse(const char* text, uint64_t& size) {
    if (!text) return false;
    while (*text == ' ') ++text;
    if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
    char* end = nullptr;
    size = std::strtoull(text, &end, 10);
    while (end && (*end == ' ' || *end == '\r' || *end == '\n')) ++end;
    return end && *end == '\0';
}
}  // namespace

uint64_t StdNand::HostImageBytes() {
    uint64_t size = 0;
    // A host that names no image (or an empty one) serves its windows as
    // they are: nothing of them counts as padding.
    return ImageSizeParse(m_flashapi_p->InfoStrGet(18), size) && size != 0 ? size : ~uint64_t(0);
}

void StdNand::PageDataOfJob(uint32_t blk, uint32_t p, BadBlockMgr::DATA_MODE_E& mode,
                            uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    m_bb_mgr_p->PageDataGet(blk, p, mode, data, info);
    if (info.beg_data_p == nullptr || info.end_data_p < info.beg_data_p) return;
    const uint64_t windowAt = info.ImageOffset();
    if (windowAt + uint64_t(info.end_data_p - info.beg_data_p) < m_HostImageBytes) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint8_t* d = data[s];
        if (d == nullptr || d < info.beg_data_p || d > info.end_data_p) continue;
        if (windowAt + uint64_t(d - info.beg_data_p) >= m_HostImageBytes) data[s] = nullptr;
    }
}

int StdNand::PreProgVeriBlocks() {
    const uint32_t count = m_bb_mgr_p->GetNumBlocksPreProg();
    if (count == 0) return 0;
    dbgprintf("STDNAND::PreProgVeriBlocks()\n");
    SwitchToDie(0, nullptr);
    // The block programs expect the chip selected (a reset before leaves it
    // deselected).
    CELow();

    const uint32_t blockBytes = m_FullPageBytes * m_PagesPerBlk;
    uint64_t imageSize = 0;
    if (!ImageSizeParse(m_flashapi_p->InfoStrGet(18), imageSize))
        Raise(host_error::kSetting, __LINE__, "No valid image size for the pre-programmed blocks");

    ImagePageInfo info;
    std::memset(&info, 0, sizeof info);
    info.offset64 = ImagePageInfo::OFFSET64_NOT_GIVEN;
    // One owner for the host's block: it goes back on every path, also when
    // a block's program raises.
    struct HostBlock {
        FlashProgAPI* api;
        uint8_t* bytes;
        ~HostBlock() {
            if (bytes) api->MemFree(bytes);
        }
    } block{m_flashapi_p, static_cast<uint8_t*>(m_flashapi_p->MemAlloc(blockBytes))};
    uint8_t* const buf = block.bytes;
    if (!buf) Raise(host_error::kSetting, __LINE__, "No Enough Memory!");
    info.beg_data_p = buf;
    info.end_data_p = buf + blockBytes - 1;
    info.num_sectors = 1;

    const uint32_t sectors =
        m_devsectors_p ? std::min<uint32_t>(GetNumSectors(), DEVSECTORS_NUM_ENTRIES) : 0;
    const uint32_t dies = NumDies();
    int r = 0;
    char text[96];
    for (uint32_t i = 0; i < count && r == 0; ++i) {
        uint32_t phys[MAX_SOCKET_NUM] = {kNoBlock, kNoBlock, kNoBlock, kNoBlock};
        const int bi = m_bb_mgr_p->GetPreProgBlock(i, phys);
        if (bi < 0) continue;
        const uint32_t b = static_cast<uint32_t>(bi);
        std::snprintf(text, sizeof text, "PreProgVeriBlocks() LogicBlock %d, ImageSize 0x%X", bi,
                      (unsigned)imageSize);
        Post2EvtLog(text);

        // Where the block lies in the image (a block the sector table does
        // not name lies beyond the image).
        uint64_t start = imageSize, length = blockBytes;
        if (b < sectors) {
            start = uint32_t(m_devsectors_p->sectors[b].first_byte);
            length = uint64_t(uint32_t(m_devsectors_p->sectors[b].last_byte)) - start + 1;
        }
        if (start >= imageSize) {
            std::memset(buf, 0xFF, blockBytes);
        } else {
            // The host's flags are asked and set at the same place as the
            // program walk's, so the main pass leaves the block alone.
            if (m_flashapi_p->BlockFlagGet(1, static_cast<uint32_t>(b + m_HostBlockOffset)) == 0)
                continue;
            uint64_t offset;
            if (m_DataWidth % 8 != 0) {
                dbgprintf(
                    "STDNAND::PreProgVeriBlocks() (m_DataWidth %% 0x08) != 0x00, maybe cause "
                    "problem\n");
                offset = (start / 8) * m_DataWidth;
            } else {
                offset = start * m_DataWidth / 8;
            }
            // A block that the image ends in keeps its image bytes and is
            // padded with 0xFF.
            uint64_t want = std::min<uint64_t>(blockBytes, length);
            if (start + length > imageSize) want = std::min<uint64_t>(want, imageSize - start);
            std::memset(buf, 0xFF, blockBytes);
            uint8_t* into = buf;
            if (offset > 0xFFFFFFFFu ||
                m_flashapi_p->ImageBufGet(static_cast<uint32_t>(offset), &into,
                                          static_cast<uint32_t>(want)) < want) {
                Raise(host_error::kAlgInternal, __LINE__, "ImageBufGet Failed");
            }
            // The copy lands in the algorithm's own buffer, wherever the
            // host points its answer.
            if (into != buf && into) std::memmove(buf, into, static_cast<size_t>(want));
            m_flashapi_p->BlockFlagSet(1, static_cast<uint32_t>(b + m_HostBlockOffset), 0);
            if (m_pPreProgBlocks) m_pPreProgBlocks[i] = 1;
        }
        if (m_flashapi_p->SysEvtPendingGet() != 0) {
            r = op_result::kHostStop;
            break;
        }
        const uint64_t at = uint64_t(b) * blockBytes;
        info.start_sector = b;
        info.offset_lo = static_cast<uint32_t>(at);
        info.offset_hi = static_cast<uint32_t>(at >> 32);
        uint32_t devBlk[MAX_SOCKET_NUM], dieOf[MAX_SOCKET_NUM];
        BlockNumTranslate(0xFFFFFFFFu, phys, devBlk, dieOf);
        for (uint32_t d = 0; d < dies && r == 0; ++d) {
            if (!CheckDieExist(d, dieOf) || !SwitchToDie(d, dieOf)) continue;
            // The block is verified also after a failed program.
            if (ProgramBlock_Std(info, b, devBlk) != 0) r = op_result::kProgramFailed;
            if (VerifyBlock_Std(info, b, devBlk) != 0) r = op_result::kVerifyFailed;
        }
        if (m_DisabledDutMask != 0) SetDutsState(0xFF);
    }
    if (r != 0) return r;
    r = ProgStatusCheck();
    if (r != 0) return r;
    SwitchToDie(0, nullptr);
    if (ResetDevice() != 0) return op_result::kProgramFailed;
    CELow();
    return 0;
}
