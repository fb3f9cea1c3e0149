/*
 * Sizes the partition record list and fills it from the setting arrays; the count must be stored
 * in m_partition_num before RecordsBuild runs, as that bounds its loop.
 */
#include "bbm/schemes/xsr/XsrRecords.h"

#include <algorithm>

namespace xsr {

uint32_t CountWithLeadRecord(const gbbm::XsrPartInfo& info) {
    uint32_t n = 1;
    for (uint32_t i = 0; i < info.m_partitions_read; ++i)
        if (info.m_dwDevicePartitionStart[i] != 0) ++n;
    return std::min(n, gbbm::kMaxPartitions);
}

void RecordsBuild(BadBlockMgr& scheme, gbbm::XsrPartInfo& info, uint32_t blockMainBytes,
                  const char* file) {
    const uint32_t n = std::min(info.m_partition_num, gbbm::kMaxPartitions);
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t unit = 0;
        scheme.SFValueGetPrivate(kPartitionUnitStr, &unit, __LINE__, file);
        uint32_t start = info.m_dwDevicePartitionStart[i];
        uint32_t length = info.m_dwDevicePartitionLength[i];
        // With 131072-byte blocks, start 0x40000 becomes 2 and length 0x30000 becomes 1. A zero
        // block size leaves both unconverted instead of dividing by zero.
        if (unit != 0 && blockMainBytes != 0) {
            start /= blockMainBytes;
            length /= blockMainBytes;
        }
        info.m_pPartEntryBuf[i] = {info.m_dwDevicePartitionID[i],
                                   info.m_dwDevicePartitionAttribute[i], start, length};
    }
}

}  // namespace xsr
