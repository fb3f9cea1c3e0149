// "BBM Mixed MPF Engage" (id 339): up to 256 partitions whose Attribute
// chooses how each handles its bad blocks: 2 (the default, also for an
// Attribute of 0xFFFFFFFF) skips them, 1 keeps every block in its place and
// leaves the bad ones unwritten (a block bad on one socket is written to
// the others only; the event log names the blocks with data so left out).
// Any other Attribute is refused, for partitions in use or not. The
// streaming controller carries one page for every socket: a socket that
// leaves a block of an attribute-1 partition unwritten refuses the job at
// power-up, before the erase.
#include <algorithm>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/DataLeftOut.h"
#include "bbm/schemes/skip_partition/BBMgr_AttributeMPF.h"
#include "lm/LM_Phapi.h"

namespace {

const QmpVariant kVariant = AttributeVariant("BBMgr_Mixed_MPF_Engage", "BBMgr_Mixed_MPF_Engage");

constexpr uint32_t kIgnore = 1;
constexpr uint32_t kSkip = 2;

class BBMgr_Mixed_MPF_Engage : public BBMgr_AttributeMPF {
public:
    BBMgr_Mixed_MPF_Engage(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_AttributeMPF(BBM_SCHEME_CTOR_ARGS, variant, kSkip) {}
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_Mixed_MPF_Engage>(params, kVariant);
    }

    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    bool BBMDisturbBlankCheck() override { return true; }
    // The engine's checks and maps, then the blocks each socket leaves
    // unwritten in place.
    int BadBlocksReadNotify() override;

protected:
    void AttributeCheck(uint32_t attribute) override {
        if (attribute != kIgnore && attribute != kSkip && attribute != ATTRIBUTE_DEFAULT)
            Error553(__LINE__,
                     "Bad Block Handling Type is not Supported, only support IGNORE, SKIP.\n");
    }
    // A partition of attribute 1: logical block b on device block b, or on
    // no block where the socket has b bad.
    bool PartitionPlace(uint32_t s, uint32_t j) override;
};

bool BBMgr_Mixed_MPF_Engage::PartitionPlace(uint32_t s, uint32_t j) {
    const uint32_t start = m_dwPartStart[j];
    const uint32_t end = m_dwPartEnd[j];
    if (BlockAttribute(start) != kIgnore) return false;
    if (end >= m_dev_blocks)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_texts.fileName,
                    "assert failed: endPart<m_dev_blocks");
    if (int32_t(start) < 0)
        ExcErrorMsg(host_error::kInternalCheck, __LINE__, m_texts.fileName,
                    "assert failed: logBlock>=0");
    uint32_t* map = m_dwBlockMap[s];
    for (uint32_t b = start; b <= end; ++b) map[b] = b;
    const BadBlkTable* list = m_bad_blk_list[s];
    const uint32_t listed = list != nullptr ? m_bad_blk_cnt[s] : 0;
    for (uint32_t i = 0; i < listed; ++i)
        if (list[i].dwBlock >= start && list[i].dwBlock <= end) map[list[i].dwBlock] = NOT_MAPPED;
    return true;
}

int BBMgr_Mixed_MPF_Engage::BadBlocksReadNotify() {
    const int result = BBMgr_AttributeMPF::BadBlocksReadNotify();
    // The re-check at power-down reads the devices this job has written.
    if (result != 0 || m_recheck_scan) return result;
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        if (map == nullptr) continue;
        // The blocks the program walk asks for that this socket leaves out.
        std::vector<uint32_t> inPlace;
        for (uint32_t b = 0; b < m_dev_blocks; ++b)
            if (BlockAttribute(b) == kIgnore && map[b] == NOT_MAPPED &&
                m_flashprogapi_p->BlockFlagGet(1, b) != 0)
                inPlace.push_back(b);
        if (inPlace.empty()) continue;
        if (m_streaming)
            StreamRefuse(__LINE__, m_texts.fileName,
                         Format("Skt%d leaves block %u of an in-place partition unwritten",
                                int(SocketNumChange(s + 1)), unsigned(inPlace.front())));
        DataLeftOutPost(*this, inPlace, "bad blocks of an in-place partition", int(s));
    }
    return result;
}

void BBMgr_Mixed_MPF_Engage::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                         uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    if (block >= NumBlocksProgGet() || page >= m_pages_per_blk)
        ErrorRaise(host_error::kOutsideImage, __LINE__, m_texts.fileName, nullptr);
    mode = DATA_MODE_SHARED;
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    if (BlockAttribute(block) != kIgnore) return;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        if (map != nullptr && map[block] != NOT_MAPPED) continue;
        mode = DATA_MODE_PER_SKT;
        data[s] = nullptr;
    }
}

}  // namespace

BB_SCHEME_REGISTER("BBM Mixed MPF Engage", "BBMgr_Mixed_MPF_Engage", 339,
                   BBMgr_Mixed_MPF_Engage::Construct);
