// The engines shared by the skip variants: the named skip walk and the
// zoned 1000-logical-block placement.
#include "bbm/schemes/skip/BBMgr_SkipVariants.h"

#include <cstdio>

#include "lm/LM_Phapi.h"

void BBMgr_SkipVariant::BlockNumTranslate(uint32_t logical, uint32_t physical[MAX_SOCKET_NUM],
                                          uint32_t startBlk) {
    if (m_block0_fixed && logical == 0) {
        for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = 0;
        return;
    }
    SkipPlace(logical, physical, startBlk);
}

void BBMgr_ZoneSkip1000::ZoneCountCheck() {
    if (m_usZoneCount == 0)
        ErrorRaise(host_error::kSetting, __LINE__, m_zone_file,
                   "Device does not contain the correct number of blocks for this method");
}

uint32_t BBMgr_ZoneSkip1000::ZoneBlocksProg(uint32_t extra) const {
    // Unsigned as the device's own count: 24 spare blocks per whole zone.
    const uint32_t room = m_dev_blocks - 24u * m_usZoneCount + extra;
    return m_img_blocks < room ? m_img_blocks : room;
}

void BBMgr_ZoneSkip1000::ZoneWalk(uint64_t zone, uint64_t candidate,
                                  uint32_t physical[MAX_SOCKET_NUM]) {
    // The candidate is never below the zone's first block, so one beyond
    // the device is past it in every socket.
    if (candidate >= m_dev_blocks) ErrorRaise(host_error::kOutsideImage, __LINE__, m_zone_file, "");
    const uint64_t lo = zone * kZoneBlocks;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) physical[s] = uint32_t(candidate);
    for (uint32_t s = 0; s < MAX_SOCKET_NUM; ++s) {
        const uint64_t p = SkipWalk(s, uint32_t(candidate), uint32_t(lo));
        if (p >= m_dev_blocks) ErrorRaise(host_error::kOutsideImage, __LINE__, m_zone_file, "");
        physical[s] = uint32_t(p);
    }
}

uint32_t BBMgr_ZoneSkip1000::ZoneBadCount(int s, uint32_t zone) const {
    const uint64_t lo = uint64_t(zone) * kZoneBlocks, hi = lo + kZoneBlocks;
    uint32_t n = 0;
    if (m_bad_blk_list[s] == nullptr) return 0;
    for (uint32_t i = 0; i < m_bad_blk_cnt[s]; ++i) {
        const uint64_t b = m_bad_blk_list[s][i].dwBlock;
        if (lo <= b && b < hi) ++n;
    }
    return n;
}

int BBMgr_ZoneSkip1000::ZoneLimitCheck(uint32_t limit) {
    int result = 0;
    for (int s = 0; s < MAX_SOCKET_NUM; ++s) {
        for (uint32_t z = 0; z < m_usZoneCount; ++z) {
            const uint32_t count = ZoneBadCount(s, z);
            if (count <= limit) continue;
            char text[100];
            std::snprintf(text, sizeof text, "Too many bad blocks in DUT%d (Zone %d: %d blks)",
                          s + 1, int(z), int(count));
            m_flashprogapi_p->EvtLogPost(text);
            if (m_flashprogapi_p->DUTFailReport(AlgorithmTypes::READ, uint8_t(1u << s), 0, 1) == 0)
                result = 1;
            break;
        }
    }
    return result;
}
