// "Multi bad block scheme multi partition style" (id 243): up to 16
// partitions ("ALG_MBBS: Partition <i> Start", "... Length", "... Size", i
// from 0, blocks, optional) in three consecutive bad-block zones:
//   zone 1, partitions 0 to "ALG_MBBS: BBS 0 partition" (default 0): every
//     block stays in place, a bad block is left out;
//   zone 2, the partitions after it up to "ALG_MBBS: BBS 1 partition"
//     (default 1): blocks in pairs, a pair with a bad block left out whole;
//   zone 3, the partitions after that: bad blocks skipped as in the
//     sixteen-partition map.
// A block left out on one socket is written to the others only. The same
// display name is registered by another scheme; selection is by id.
#include <algorithm>
#include <vector>

#include "bbm/BBSchemeRegistry.h"
#include "bbm/schemes/zones/BBMgr_ZoneMPF.h"

namespace {

const QmpVariant kVariant = ZoneVariant({
    .className = "BBMgr_MBBS_MPF",
    .fileName = "BBMgr_MBBS_MPF",
    .limitLine = "Not enough blocks in partition %d on SKT %d \n",
    .markList = true,
});

class BBMgr_MBBS_MPF : public BBMgr_ZoneMPF {
public:
    BBMgr_MBBS_MPF(BBM_SCHEME_CTOR_PARAMS, const QmpVariant& variant)
        : BBMgr_ZoneMPF(BBM_SCHEME_CTOR_ARGS, variant), m_badMap{} {}
    ~BBMgr_MBBS_MPF() override {
        for (uint8_t*& b : m_badMap) HostBufferGive(b);
    }
    static BadBlockMgr* Construct(BB_SCHEME_PARAMS* params) {
        return ConstructAs<BBMgr_MBBS_MPF>(params, kVariant);
    }

    void Initialize() override;
    // The image's page; a socket whose map leaves the block out gets nothing.
    void PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                     uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) override;
    bool BBMDisturbBlankCheck() override { return true; }

    uint32_t m_bbs[2] = {0, 1};         // last partition of zones 1 and 2
    uint8_t* m_badMap[MAX_SOCKET_NUM];  // per socket, 1 for a bad block

protected:
    // Zones 1 and 2 of socket entry s, right after its map was cleared.
    void SocketMapCleared(uint32_t s) override;
    // Partitions of zones 1 and 2 are placed already and have no limit test.
    bool PartitionOverLimit(uint32_t s, uint32_t j) const override;
    bool PartitionPlace(uint32_t s, uint32_t j) override { return j <= m_bbs[1]; }

private:
    void PartitionsRead();
    // Posts the limit line of partition a and fails the socket: the zone ends.
    void ZoneFail(uint32_t s, uint32_t a) { PartitionLimitFail(s, a); }
};

void BBMgr_MBBS_MPF::PartitionsRead() {
    MbbsPartitionsRead();
    for (uint32_t z = 0; z < 2; ++z) {
        m_flashprogapi_p->SFValueGet(Format("ALG_MBBS: BBS %u partition", unsigned(z)).c_str(),
                                     &m_bbs[z]);
        m_flashprogapi_p->BlockFlagsUpdate();
    }
}

void BBMgr_MBBS_MPF::Initialize() {
    BadBlockMgr::Initialize();
    PartitionsRead();
    MbbsZonesCheck(m_bbs, 2);
    MarkListBuild();  // positions checked before any flag is set
    MarkListPresentCheck();
    BlocksFlag();
    ImageLeftOutPost();
    MapsAllocate();
    for (uint8_t*& b : m_badMap)
        if (b == nullptr) b = HostBufferTake(m_dev_blocks, 0);
}

void BBMgr_MBBS_MPF::PageDataGet(uint32_t block, uint32_t page, DATA_MODE_E& mode,
                                 uint8_t* data[MAX_SOCKET_NUM], ImagePageInfo& info) {
    BadBlockMgr::PageDataGet(block, page, mode, data, info);
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint32_t* map = m_dwBlockMap[s];
        if (map != nullptr && block < m_dev_blocks && map[block] != NOT_MAPPED) continue;
        mode = DATA_MODE_PER_SKT;
        data[s] = nullptr;
    }
}

bool BBMgr_MBBS_MPF::PartitionOverLimit(uint32_t s, uint32_t j) const {
    return j > m_bbs[1] && BBMgr_ZoneMPF::PartitionOverLimit(s, j);
}

void BBMgr_MBBS_MPF::SocketMapCleared(uint32_t s) {
    uint8_t* bad = m_badMap[s];
    uint32_t* map = m_dwBlockMap[s];
    if (bad == nullptr) return;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) bad[b] = 0;
    for (uint32_t i = 0; i < m_bad_blk_cnt[s] && m_bad_blk_list[s] != nullptr; ++i)
        if (m_bad_blk_list[s][i].dwBlock < m_dev_blocks) bad[m_bad_blk_list[s][i].dwBlock] = 1;

    // The image blocks that zones 1 and 2 leave out on this socket.
    std::vector<uint32_t> leftOut;
    auto out = [&](uint32_t b) {
        if (m_flashprogapi_p->BlockFlagGet(1, b) != 0) leftOut.push_back(b);
    };
    // Zone 1: blocks in place.
    for (uint32_t a = 0; a <= m_bbs[0]; ++a) {
        const uint32_t start = m_dwPartStart[a], end = m_dwPartEnd[a];
        if (end < start) {
            ZoneFail(s, a);
            break;
        }
        bool good = false;
        for (uint32_t b = start; b <= end; ++b) {
            map[b] = bad[b] ? NOT_MAPPED : b;
            if (bad[b]) out(b);
            good = good || !bad[b];
        }
        if (!good) {
            ZoneFail(s, a);
            break;
        }
    }
    // Zone 2: blocks in pairs.
    for (uint32_t a = m_bbs[0] + 1; a <= m_bbs[1]; ++a) {
        const uint32_t start = m_dwPartStart[a], end = m_dwPartEnd[a];
        if (end < start) {
            ZoneFail(s, a);
            break;
        }
        bool good = false;
        for (uint32_t b = start; b + 1 <= end; b += 2) {
            const bool pairGood = !bad[b] && !bad[b + 1];
            map[b] = pairGood ? b : NOT_MAPPED;
            map[b + 1] = pairGood ? b + 1 : NOT_MAPPED;
            if (!pairGood) {
                out(b);
                out(b + 1);
            }
            good = good || pairGood;
        }
        if (!good) {
            ZoneFail(s, a);
            break;
        }
    }
    std::sort(leftOut.begin(), leftOut.end());
    SocketLeftOutPost(s, leftOut);
}

}  // namespace

BB_SCHEME_REGISTER("Multi bad block scheme multi partition style", "BBMgr_MBBS_MPF", 243,
                   BBMgr_MBBS_MPF::Construct);
