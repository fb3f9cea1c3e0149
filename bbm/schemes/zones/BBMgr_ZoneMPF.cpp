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
