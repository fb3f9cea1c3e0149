#include "bbm/schemes/zones/BBMgr_ZoneMPF.h"

#include <cstring>
#include <string>

uint8_t* BBMgr_ZoneMPF::HostBufferTake(uint32_t bytes, uint8_t fill) {
    auto* buffer = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(bytes));
    if (buffer == nullptr) Error553(__LINE__, "No enough memory for the scheme's buffers");
    std::memset(buffer, fill, bytes);
    return buffer;
}

void BBMgr_ZoneMPF::MarkListPresentCheck() {
    // The list is defined for main areas of 512, 2048 and 4096 bytes only.
    const uint32_t main = m_mainarea_sz_bytes;
    const bool defined = main == 512 || main == 2048 || main == 4096;
    if (m_variant.markList != QmpVariant::MARKS_NONE && defined && m_pSpecialBBmark == nullptr)
        Error553(__LINE__, "No enough memory for the special bad block mark list");
}

void BBMgr_ZoneMPF::HostBufferGive(uint8_t*& buffer) {
    if (buffer != nullptr) m_flashprogapi_p->MemFree(buffer);
    buffer = nullptr;
}

void BBMgr_ZoneMPF::RangeLayoutCheck() {
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        const uint32_t start = m_dwPartStart[j];
        if (int32_t(start) < 0 || start > m_dev_blocks)
            Error553(__LINE__, "Partition Start Address is invalid value.");
        // Start + Length as a signed 32-bit number: negative or past the device.
        const uint64_t dataEnd = uint64_t(start) + m_dwPartLength[j];
        if (dataEnd > m_dev_blocks) Error553(__LINE__, "Partition Length is invalid value.");
    }
}

void BBMgr_ZoneMPF::RangeBlocksFlag() {
    FlashProgAPI* host = m_flashprogapi_p;
    for (uint32_t b = 0; b < m_dev_blocks; ++b) host->BlockFlagSet(1, b, 0);
    host->BlockFlagSet(1, 0, 1);
    for (uint32_t j = 0; j < m_num_partitions; ++j) {
        if (!IsPartitionUsed(j)) continue;
        for (uint32_t b = m_dwPartStart[j]; b < m_dwPartStart[j] + m_dwPartLength[j]; ++b)
            host->BlockFlagSet(1, b, 1);
    }
    host->BlockFlagsUpdate();
}

void BBMgr_ZoneMPF::MbbsPartitionsRead() {
    for (uint32_t i = 0; i < m_num_partitions; ++i) {
        m_dwPartStart[i] = m_dwPartEnd[i] = m_dwPartLength[i] = m_dwPartSize[i] = PART_NOT_USED;
        uint32_t start = 0, length = 0, size = 0;
        const std::string base = Format("ALG_MBBS: Partition %u ", unsigned(i));
        if (!m_flashprogapi_p->SFValueGet((base + "Start").c_str(), &start)) continue;
        if (!m_flashprogapi_p->SFValueGet((base + "Length").c_str(), &length)) continue;
        if (!m_flashprogapi_p->SFValueGet((base + "Size").c_str(), &size)) continue;
        if (length > size) Error553(__LINE__, "Partition size too small for data.");
        if (i >= 2 && start < m_dwPartStart[i - 1] + m_dwPartSize[i - 1])
            Error553(__LINE__, "Partition overlap.");
        m_dwPartStart[i] = start;
        m_dwPartLength[i] = length;
        m_dwPartSize[i] = size;
        m_dwPartEnd[i] = start + size - 1;
    }
}

void BBMgr_ZoneMPF::MbbsZonesCheck(const uint32_t* bbs, uint32_t boundaries) {
    const uint32_t n = m_num_partitions;
    for (uint32_t z = 0; z < boundaries; ++z)
        if (bbs[z] >= n)
            Error553(__LINE__, Format("Unexpected setting for BB: ALG_MBBS: BBS %u partition %u "
                                      "is above %u",
                                      unsigned(z), unsigned(bbs[z]), unsigned(n - 1)));
    const uint32_t lastInPlace = bbs[0];
    const uint32_t lastPaired = boundaries > 1 ? bbs[1] : bbs[0];
    bool unusedSeen = false;
    for (uint32_t i = 0; i < n; ++i) {
        const bool used = IsPartitionUsed(i);
        const bool zone1 = i <= lastInPlace;
        const bool zone2 = i > lastInPlace && i <= lastPaired;
        if (!used) {
            if (zone1 || zone2)
                Error553(__LINE__, Format("Partition layout refused: partition %u of bad block "
                                          "zone %u is not in use",
                                          unsigned(i), zone1 ? 1u : 2u));
            unusedSeen = true;
            continue;
        }
        if (unusedSeen)
            Error553(__LINE__, Format("Partition layout refused: partition %u is in use after a "
                                      "partition that is not",
                                      unsigned(i)));
        const uint64_t end = uint64_t(m_dwPartStart[i]) + m_dwPartSize[i];
        if (end > m_dev_blocks)
            Error553(__LINE__, Format("Partition layout refused: partition %u (Start %u, Size %u) "
                                      "ends beyond the device's %u blocks",
                                      unsigned(i), unsigned(m_dwPartStart[i]),
                                      unsigned(m_dwPartSize[i]), unsigned(m_dev_blocks)));
        if (zone2 && (m_dwPartSize[i] & 1u) != 0)
            Error553(__LINE__, Format("Partition layout refused: partition %u of bad block zone 2 "
                                      "has an odd Size %u",
                                      unsigned(i), unsigned(m_dwPartSize[i])));
    }
    if (IsPartitionUsed(1) && m_dwPartStart[1] < uint64_t(m_dwPartStart[0]) + m_dwPartLength[0])
        Error553(__LINE__, Format("Partition layout refused: partition 1 (Start %u) starts inside "
                                  "the data of partition 0",
                                  unsigned(m_dwPartStart[1])));
}
