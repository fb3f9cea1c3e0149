// The root of the algorithm class tree: host link, device tables, supplies,
// and the disposal of algorithm objects by kind.
#include "alg/include/FlashAlg.h"
#include "alg/include/FlashAlg64.h"
#include "lm/LM_Phapi.h"

MHAlgorithm::MHAlgorithm(DEVPARMS* devparms, DEVPINS* devpins)
    : MHAlgorithm(devparms, devpins, AlgorithmTypes::ALGO_MH, PROG_API_PLAIN) {}

MHAlgorithm::MHAlgorithm(DEVPARMS* devparms, DEVPINS* devpins, AlgorithmTypes::ALGO_TYPE_E algoType,
                         PROG_API_TYPE_E apiType)
    : m_progapi_p(nullptr),
      m_devparms_p(devparms),
      m_devpins_p(devpins),
      m_algo_type(algoType),
      m_api_type(apiType),
      m_base_addr{},
      m_comp_data_addr(0),
      m_comp_mask_addr(0) {
    dbgprintf("MHAlgorithm Constructed\n");
}

void MHAlgorithm::ProgApiPtrSet(ProgAPI* api) {
    m_progapi_p = api;
    // Only a host of the flash kind is registered for the hardware services.
    if (APITypeGet() == PROG_API_FLASH) LM_Phapi::LMRegisterAPI(dynamic_cast<FlashProgAPI*>(api));
}

void MHAlgorithm::Initialize() {
    FlashProgAPI* api = dynamic_cast<FlashProgAPI*>(m_progapi_p);
    if (!api) return;
    for (BASE_ADDR_PAIR& pair : m_base_addr) {
        pair.m_alt_base_addr = api->AltBaseAddrGet();
        pair.m_gang_base_addr = api->GangBaseAddrGet();
    }
    m_comp_data_addr = api->CompDataAddrGet();
    m_comp_mask_addr = api->CompMaskAddrGet();
    dbgprintf("MHAlgorithm Initialized\n");
}

DEVPARMS* MHAlgorithm::GetDevParms() { return m_devparms_p; }
DEVPINS* MHAlgorithm::GetDevPins() { return m_devpins_p; }
AlgorithmTypes::ALGO_TYPE_E MHAlgorithm::AlgoTypeGet() { return m_algo_type; }
PROG_API_TYPE_E MHAlgorithm::APITypeGet() { return m_api_type; }

void MHAlgorithm::PowerUp() {
    FlashProgAPI* api = dynamic_cast<FlashProgAPI*>(m_progapi_p);
    if (!api || !m_devparms_p) return;
    api->VccSet(m_devparms_p->voltage_vcc, true);
    api->VppSet(m_devparms_p->voltage_vpp, true);
    api->VihSet(m_devparms_p->voltage_vih, true);
}

void MHAlgorithm::PowerDown() {
    FlashProgAPI* api = dynamic_cast<FlashProgAPI*>(m_progapi_p);
    if (!api) return;
    api->VccSet(0, true);
    api->VppSet(0, true);
    api->VihSet(0, true);
}

void MHAlgorithm::AlgorithmDestruct(MHAlgorithm* alg) {
    if (!alg) return;
    const uint32_t kind = uint32_t(alg->AlgoTypeGet()) & ~AlgorithmTypes::ALGO_IN_ALIGNED_BUF;
    switch (kind) {
        case AlgorithmTypes::ALGO_FLASH_DERIVED_3:
        case AlgorithmTypes::ALGO_FLASH_DERIVED_4:
            delete static_cast<FlashAlgDestructible*>(static_cast<FlashAlg*>(alg));
            break;
        case AlgorithmTypes::ALGO_STDNAND:
        case AlgorithmTypes::ALGO_FLASH64_8:
        case AlgorithmTypes::ALGO_FLASH64_9: {
            FlashAlg64* obj = static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
            if (uint32_t(alg->m_algo_type) & AlgorithmTypes::ALGO_IN_ALIGNED_BUF) {
                dbgprintf("MHAlg Destruct: manual delete from LM_Phapi buffer\n");
                obj->~FlashAlg64();
                LM_Phapi::AlignedBufFree(obj);
            } else {
                delete obj;
            }
            break;
        }
        case AlgorithmTypes::ALGO_FLASH64_6:
            delete static_cast<FlashAlg64*>(static_cast<FlashAlg*>(alg));
            break;
        default: break;
    }
}
