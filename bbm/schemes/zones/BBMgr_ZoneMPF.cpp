#include "bbm/schemes/zones/BBMgr_ZoneMPF.h"

#include <cstring>

uint8_t* BBMgr_ZoneMPF::HostBufferTake(uint32_t bytes, uint8_t fill) {
    auto* buffer = static_cast<uint8_t*>(m_flashprogapi_p->MemAlloc(bytes));
    if (buffer == nullptr) Error553(__LINE__, "No enough memory for the scheme's buffers");
    std::memset(buffer, fill, bytes);
    return buffer;
}

void BBMgr_ZoneMPF::HostBufferGive(uint8_t*& buffer) {
    if (buffer != nullptr) m_flashprogapi_p->MemFree(buffer);
    buffer = nullptr;
}
