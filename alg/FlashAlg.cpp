// The flash algorithm base: the DEVPARMS overrides from the job's settings
// and the defaults of the operations a device algorithm does not support.
#include "alg/include/FlashAlg.h"

#include <cstddef>
#include <string>

#include "lm/LM_Phapi.h"

namespace {

// The fields a "SFSPCFY: <name>" setting overrides, in table order.
struct Override {
    const char* name;
    size_t offset;
    int bytes;
};

const Override kOverrides[] = {
    {"manufacturer_id", offsetof(DEVPARMS, manufacturer_id), 2},
    {"device_id", offsetof(DEVPARMS, device_id), 2},
    {"voltage_vcc", offsetof(DEVPARMS, voltage_vcc), 2},
    {"voltage_vpp", offsetof(DEVPARMS, voltage_vpp), 2},
    {"voltage_vih", offsetof(DEVPARMS, voltage_vih), 2},
    {"voltage_ref", offsetof(DEVPARMS, voltage_ref), 2},
    {"reserved1", offsetof(DEVPARMS, reserved1), 4},
    {"reserved2", offsetof(DEVPARMS, reserved2), 4},
    {"reserved3", offsetof(DEVPARMS, reserved3), 4},
    {"reserved4", offsetof(DEVPARMS, reserved4), 4},
    {"voltage_vcc_high", offsetof(DEVPARMS, voltage_vcc_high), 2},
    {"voltage_vpp_high", offsetof(DEVPARMS, voltage_vpp_high), 2},
    {"voltage_vih_high", offsetof(DEVPARMS, voltage_vih_high), 2},
    {"voltage_vcc_low", offsetof(DEVPARMS, voltage_vcc_low), 2},
    {"voltage_vpp_low", offsetof(DEVPARMS, voltage_vpp_low), 2},
    {"voltage_vih_low", offsetof(DEVPARMS, voltage_vih_low), 2},
    {"voltage_vcc_prog", offsetof(DEVPARMS, voltage_vcc_prog), 2},
    {"voltage_vpp_prog", offsetof(DEVPARMS, voltage_vpp_prog), 2},
    {"voltage_vih_prog", offsetof(DEVPARMS, voltage_vih_prog), 2},
};
static_assert(sizeof(kOverrides) / sizeof(kOverrides[0]) == 19, "19 overridable fields");

constexpr const char* kFile = "include\\FlashAlg";

}  // namespace

FlashAlg::FlashAlg(DEVPARMS* devparms, DEVPINS* devpins, DEVSECTORS* devsectors)
    : MHAlgorithm(devparms, devpins, AlgorithmTypes::ALGO_FLASH, PROG_API_FLASH),
      m_flashapi_p(nullptr),
      m_devsectors_p(devsectors) {}

void FlashAlg::ProgApiPtrSet(ProgAPI* api) {
    MHAlgorithm::ProgApiPtrSet(api);
    m_flashapi_p = dynamic_cast<FlashProgAPI*>(api);
}

void FlashAlg::Initialize() {
    MHAlgorithm::Initialize();
    if (!m_flashapi_p) return;
    Post2EvtLog("FlashAlg:Initialize()\n");
    if (!m_devparms_p) return;
    bool found = false;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(m_devparms_p);
    for (const Override& o : kOverrides) {
        const std::string name = std::string(SFSPCFY_PREFIX) + o.name;
        uint32_t value = 0;
        if (!m_flashapi_p->SFValueGet(name.c_str(), &value)) continue;
        found = true;
        // The table is the host's big-endian image; 16-bit fields take the
        // low half of the setting.
        if (o.bytes == 2)
            PutBE16(bytes + o.offset, uint16_t(value));
        else
            PutBE32(bytes + o.offset, value);
    }
    if (found) Post2EvtLog("FlashAlg:Initialize(), some SFSPCFY value found\n");
}

void FlashAlg::NotSupported(unsigned short line) {
    if (m_flashapi_p) m_flashapi_p->ErrorRaise(host_error::kNotSupported, line, kFile, nullptr);
    LM_Phapi::ExceptionThrow(host_error::kNotSupported, line, kFile, nullptr);
}

void FlashAlg::PowerUp() { NotSupported(__LINE__); }
void FlashAlg::PowerDown() { NotSupported(__LINE__); }
int FlashAlg::IDCheck() {
    NotSupported(__LINE__);
    return 0;
}
int FlashAlg::BlankCheck() {
    NotSupported(__LINE__);
    return 2;
}
int FlashAlg::Erase() {
    NotSupported(__LINE__);
    return 2;
}
int FlashAlg::Program() {
    NotSupported(__LINE__);
    return 2;
}
int FlashAlg::Protect() {
    NotSupported(__LINE__);
    return 2;
}
int FlashAlg::Verify() {
    NotSupported(__LINE__);
    return 2;
}
DEVSECTORS* FlashAlg::GetDevSectors() { return m_devsectors_p; }
uint32_t FlashAlg::GetNumSectors() {
    return m_devparms_p ? uint32_t(m_devparms_p->num_sectors) : 0;
}
int FlashAlg::Read() {
    NotSupported(__LINE__);
    return 2;
}
int FlashAlg::Function1(void*, int) {
    NotSupported(__LINE__);
    return 0;
}
int FlashAlg::Function2(void*, int) {
    NotSupported(__LINE__);
    return 0;
}
int FlashAlg::Function3(void*, int) {
    NotSupported(__LINE__);
    return 0;
}
int FlashAlg::Op1(void*, int) {
    NotSupported(__LINE__);
    return 0;
}
int FlashAlg::Op2(void*, int) {
    NotSupported(__LINE__);
    return 0;
}
int FlashAlg::Op3(void*, int) {
    NotSupported(__LINE__);
    return 0;
}
int FlashAlg::EraseBlock(int) {
    NotSupported(__LINE__);
    return 0;
}
int FlashAlg::ProgramBlock(int) {
    NotSupported(__LINE__);
    return 0;
}
int FlashAlg::ProtectBlock(int) {
    NotSupported(__LINE__);
    return 0;
}
