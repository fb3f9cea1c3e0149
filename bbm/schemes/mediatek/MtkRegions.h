// The file-system regions of the MediaTek layouts.
//
// The target's flash-device manager divides its file-system area into
// regions of 256 blocks. Each region keeps 12 blocks in reserve, so 244 of
// its blocks less its bad ones are usable by data, and each starts with a
// header block, the region's pattern block (its first good block). The image
// holds the file-system data blocks, one image block per region for the
// pattern blocks, and a list with one 32-bit little-endian entry per data
// block: the data block's position in the usable-block space of the area
// (0 = the first usable block of region 0). A data block whose position
// falls into region j takes the next good block of region j after those
// taken before it in list order.
//
// RegionsPlace does this for one socket: it counts the bad blocks of every
// region and places the pattern blocks and data blocks into the socket's
// logical-to-physical map. Where the regions start on the device and where
// their blocks are in the image is the caller's.
#pragma once
#include <cstdint>
#include <vector>

#include "bbm/BadBlockMgr.h"

namespace mtk {

constexpr uint32_t kRegionBlocks = 256;
constexpr uint32_t kRegionUsable = 244;
constexpr uint32_t kRegionReserve = kRegionBlocks - kRegionUsable;
constexpr uint32_t kNoBlock = 0xFFFFFFFFu;

// One socket's bad blocks, ascending (a scheme's list).
struct BadList {
    const BadBlockMgr::BadBlkTable* list;
    uint32_t count;
    // The c-th good block (0 = the first) at or after lo: the skip walk of
    // lo + c that starts at lo. Wide, so it can neither wrap nor loop.
    uint64_t Walk(uint64_t lo, uint64_t c) const;
    // Listed blocks b with lo <= b <= hi.
    uint32_t CountIn(uint64_t lo, uint64_t hi) const;
};

// Where the area is: regions on the device, its blocks in the image.
struct RegionArea {
    uint32_t physStart = 0;  // first block of region 0 on the device
    uint32_t regions = 0;
    uint32_t dataLogical = 0;     // logical block of data block 0
    uint32_t dataBlocks = 0;      // data blocks (= entries of the list)
    uint32_t patternLogical = 0;  // logical block of region 0's pattern block
};

// What a scheme wants to hear while the regions are placed (its debug lines).
class RegionObserver {
public:
    virtual ~RegionObserver() = default;
    virtual void RegionCounted(uint32_t socket, uint32_t region, uint32_t bad) {}
    virtual void PatternPlaced(uint32_t region, uint32_t logical, uint32_t physical) {}
};

// Why a socket could not take the area.
struct RegionFault {
    enum Kind { None, EntryBeyondUsable, PastDevice } kind = None;
    uint32_t entry = 0;  // list index of the data block
    uint32_t value = 0;  // its list value (EntryBeyondUsable) or block (PastDevice)
};

// Places one socket's area into map (devBlocks entries): the pattern block
// of every region and every data block of the list. badInRegion receives
// the bad count of each region. usable is a work array of area.regions
// entries. A list value at or beyond the socket's usable blocks, or a data
// block whose good block would lie past the device, stops the placement with
// the fault (the data block stays unmapped).
RegionFault RegionsPlace(uint32_t socket, const BadList& bad, uint32_t devBlocks,
                         const RegionArea& area, const uint32_t* list, uint32_t* map,
                         uint32_t* badInRegion, std::vector<uint64_t>& usable,
                         RegionObserver* observer);

}  // namespace mtk
