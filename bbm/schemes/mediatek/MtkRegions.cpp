#include "bbm/schemes/mediatek/MtkRegions.h"

namespace mtk {

uint64_t BadList::Walk(uint64_t lo, uint64_t c) const {
    uint64_t p = lo + c;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t b = list[i].dwBlock;
        if (b < lo) continue;
        if (b > p) break;
        ++p;
    }
    return p;
}

uint32_t BadList::CountIn(uint64_t lo, uint64_t hi) const {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t b = list[i].dwBlock;
        if (lo <= b && b <= hi) ++n;
    }
    return n;
}

RegionFault RegionsPlace(uint32_t socket, const BadList& bad, uint32_t devBlocks,
                         const RegionArea& area, const uint32_t* list, uint32_t* map,
                         uint32_t* badInRegion, std::vector<uint64_t>& usable,
                         RegionObserver* observer) {
    RegionFault fault;
    auto start = [&](uint32_t r) { return uint64_t(area.physStart) + uint64_t(kRegionBlocks) * r; };
    auto put = [&](uint64_t logical, uint64_t physical) {
        if (logical < devBlocks) map[logical] = physical < kNoBlock ? uint32_t(physical) : kNoBlock;
    };
    usable.assign(area.regions, 0);
    uint64_t sum = 0;
    for (uint32_t r = 0; r < area.regions; ++r) {
        badInRegion[r] = bad.CountIn(start(r), start(r) + kRegionBlocks - 1);
        if (observer != nullptr) observer->RegionCounted(socket, r, badInRegion[r]);
        // A region with more bad blocks than usable ones adds nothing.
        sum += badInRegion[r] < kRegionUsable ? kRegionUsable - badInRegion[r] : 0;
        usable[r] = sum;
    }
    for (uint32_t r = 0; r < area.regions; ++r) {
        const uint64_t logical = uint64_t(area.patternLogical) + r;
        const uint64_t physical = bad.Walk(start(r), 0);
        put(logical, physical);
        if (observer != nullptr) observer->PatternPlaced(r, uint32_t(logical), uint32_t(physical));
    }
    // Data blocks taken so far per region.
    std::vector<uint32_t> taken(area.regions, 0);
    for (uint32_t l = 0; l < area.dataBlocks; ++l) {
        const uint32_t v = list[l];
        uint32_t j = 0;
        while (j < area.regions && usable[j] <= v) ++j;
        if (j == area.regions) return {RegionFault::EntryBeyondUsable, l, v};
        const uint64_t physical = bad.Walk(start(j), ++taken[j]);
        if (physical >= devBlocks) return {RegionFault::PastDevice, l, uint32_t(physical)};
        put(uint64_t(area.dataLogical) + l, physical);
    }
    return fault;
}

}  // namespace mtk
