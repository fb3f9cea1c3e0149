#include "bbm/schemes/zones/BBMgr_ZoneMPF.h"

#include <cstring>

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
