// The image-paging view, the 64-bit table holder and FlashAlg64, which joins
// them with FlashAlg and is the base of the NAND algorithm.
//
// The host reaches Program/Verify/Read with an ImagePageInfo, VerifySecProt,
// ReadSecProt and IsSupported only here: when AlgoTypeGet answers 5, 6, 8 or
// 9 it converts its MHAlgorithm pointer to FlashAlg64 (through FlashAlg).
// The defaults of FlashAlg64 report error 33 to the host with the file name
// "include\FlashAlg64".
#pragma once
#include <cstdint>

#include "alg/include/FlashAlg.h"
#include "alg/include/ImagePageInfo.h"

class AlgImagePaging {
public:
    virtual ~AlgImagePaging() = default;
    virtual int Program(ImagePageInfo& info) = 0;
    virtual int Verify(ImagePageInfo& info) = 0;
    virtual int VerifySecProt() = 0;
    virtual int Read(ImagePageInfo& info) = 0;
    // Writes null through out when given; 1 for query 0, else 0.
    virtual unsigned char IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out);
};

class Alg64 {
public:
    Alg64() : m_devsectorgroups_p(nullptr), m_devparms64_p(nullptr) {}
    virtual DEVSECTORGROUPS* GetDevSectorGroups() { return m_devsectorgroups_p; }
    virtual DEVPARMS_64* GetDevParms64() { return m_devparms64_p; }
    virtual ~Alg64() = default;

    DEVSECTORGROUPS* m_devsectorgroups_p;  // null except for 64-bit device tables
    DEVPARMS_64* m_devparms64_p;
};

class FlashAlg64 : public AlgImagePaging, public FlashAlg, public Alg64 {
public:
    FlashAlg64(DEVPARMS* devparms, DEVPINS* devpins, DEVSECTORS* devsectors);
    ~FlashAlg64() override = default;

    // The image-paging table.
    int Program(ImagePageInfo& info) override;
    int Verify(ImagePageInfo& info) override;
    int VerifySecProt() override;
    int Read(ImagePageInfo& info) override;
    virtual int ReadSecProt();

    // The FlashAlg table.
    void PowerUp() override;
    void PowerDown() override;
    int IDCheck() override;
    int BlankCheck() override;
    int Erase() override;
    int Protect() override;
    int Function1(void* data, int len) override;
    int Function2(void* data, int len) override;
    int Function3(void* data, int len) override;
    int Op1(void* data, int len) override;
    int Op2(void* data, int len) override;
    int Op3(void* data, int len) override;
    int EraseBlock(int block) override;
    int ProgramBlock(int block) override;
    int ProtectBlock(int block) override;

    // The parameterless forms of FlashAlg stay reachable beside the
    // image-paging ones.
    using FlashAlg::Program;
    using FlashAlg::Read;
    using FlashAlg::Verify;

protected:
    // Reports error 33 for an operation this class does not support.
    void NotSupported64(unsigned short line);
};
