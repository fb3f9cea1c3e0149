// The root of the algorithm class tree and the flash algorithm base.
//
// The host holds the MHAlgorithm part of the algorithm object and calls these
// virtual operations in this slot order. The FlashAlg operations that a
// device algorithm does not override report error 33 ("not supported") to the
// host with the file name "include\FlashAlg".
#pragma once
#include <cstdint>

#include "alg/include/AlgorithmTypes.h"
#include "alg/include/DevTables.h"
#include "alg/include/ProgAPI.h"

class MHAlgorithm {
public:
    MHAlgorithm(DEVPARMS* devparms, DEVPINS* devpins);
    MHAlgorithm(DEVPARMS* devparms, DEVPINS* devpins, AlgorithmTypes::ALGO_TYPE_E algoType,
                PROG_API_TYPE_E apiType);

    virtual void ProgApiPtrSet(ProgAPI* api);
    virtual void Initialize();
    virtual DEVPARMS* GetDevParms();
    virtual DEVPINS* GetDevPins();
    virtual AlgorithmTypes::ALGO_TYPE_E AlgoTypeGet();
    virtual PROG_API_TYPE_E APITypeGet();
    virtual void PowerUp();
    virtual void PowerDown();
    // No virtual destructor: objects are disposed of by AlgorithmDestruct.

    // Disposes of an algorithm object by its kind (null: nothing).
    static void AlgorithmDestruct(MHAlgorithm* alg);

    struct BASE_ADDR_PAIR {
        uint32_t m_alt_base_addr;
        uint32_t m_gang_base_addr;
    };

    // Members, in declaration order.
    ProgAPI* m_progapi_p;
    DEVPARMS* m_devparms_p;
    DEVPINS* m_devpins_p;
    // The kind; bit 31 (AlgorithmTypes::ALGO_IN_ALIGNED_BUF) set when the
    // object lives in LM_Phapi's aligned buffer.
    AlgorithmTypes::ALGO_TYPE_E m_algo_type;
    PROG_API_TYPE_E m_api_type;
    BASE_ADDR_PAIR m_base_addr[3];  // kept for the host; nothing reads them
    uint32_t m_comp_data_addr;      // compare-data register
    uint32_t m_comp_mask_addr;      // compare-mask register (set bits are not compared)
};

class FlashAlg : public MHAlgorithm {
public:
    FlashAlg(DEVPARMS* devparms, DEVPINS* devpins, DEVSECTORS* devsectors);

    void ProgApiPtrSet(ProgAPI* api) override;
    void Initialize() override;
    void PowerUp() override;
    void PowerDown() override;

    virtual int IDCheck();
    virtual int BlankCheck();
    virtual int Erase();
    virtual int Program();
    virtual int Protect();
    virtual int Verify();
    virtual DEVSECTORS* GetDevSectors();
    virtual uint32_t GetNumSectors();
    virtual int Read();
    virtual int Function1(void* data, int len);
    virtual int Function2(void* data, int len);
    virtual int Function3(void* data, int len);
    virtual int Op1(void* data, int len);
    virtual int Op2(void* data, int len);
    virtual int Op3(void* data, int len);
    virtual int EraseBlock(int block);
    virtual int ProgramBlock(int block);
    virtual int ProtectBlock(int block);

    FlashProgAPI* m_flashapi_p;
    DEVSECTORS* m_devsectors_p;

    // The setting prefix of the DEVPARMS overrides.
    static constexpr const char* SFSPCFY_PREFIX = "SFSPCFY: ";

protected:
    // Reports error 33 for an operation this class does not support.
    void NotSupported(unsigned short line);
};

// Algorithm kinds 3 and 4 are FlashAlg classes that add a virtual destructor
// right after ProtectBlock; AlgorithmDestruct deletes them through it.
class FlashAlgDestructible : public FlashAlg {
public:
    using FlashAlg::FlashAlg;
    virtual ~FlashAlgDestructible() = default;
};
