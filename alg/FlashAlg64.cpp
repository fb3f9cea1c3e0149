// FlashAlg64: the defaults of the image-paging operations and of the flash
// operations a device algorithm does not support.
#include "alg/include/FlashAlg64.h"

#include "lm/LM_Phapi.h"

namespace {
constexpr const char* kFile = "include\\FlashAlg64";
}

unsigned char AlgImagePaging::IsSupported(AlgorithmTypes::ALG_SUPPORT_QUERY_E query, void** out) {
    if (out) *out = nullptr;
    return query == AlgorithmTypes::ALG_SUPPORTED ? 1 : 0;
}

FlashAlg64::FlashAlg64(DEVPARMS* devparms, DEVPINS* devpins, DEVSECTORS* devsectors)
    : AlgImagePaging(), FlashAlg(devparms, devpins, devsectors), Alg64() {}

void FlashAlg64::NotSupported64(unsigned short line) {
    // Through the host member of the FlashAlg part.
    if (m_flashapi_p) m_flashapi_p->ErrorRaise(host_error::kNotSupported, line, kFile, nullptr);
    LM_Phapi::ExceptionThrow(host_error::kNotSupported, line, kFile, nullptr);
}

int FlashAlg64::Program(ImagePageInfo&) {
    NotSupported64(__LINE__);
    return 2;
}
int FlashAlg64::Verify(ImagePageInfo&) {
    NotSupported64(__LINE__);
    return 2;
}
int FlashAlg64::VerifySecProt() {
    NotSupported64(__LINE__);
    return 2;
}
int FlashAlg64::Read(ImagePageInfo&) {
    NotSupported64(__LINE__);
    return 2;
}
int FlashAlg64::ReadSecProt() {
    NotSupported64(__LINE__);
    return 2;
}
void FlashAlg64::PowerUp() { NotSupported64(__LINE__); }
void FlashAlg64::PowerDown() { NotSupported64(__LINE__); }
int FlashAlg64::IDCheck() {
    NotSupported64(__LINE__);
    return 0;
}
int FlashAlg64::BlankCheck() {
    NotSupported64(__LINE__);
    return 2;
}
int FlashAlg64::Erase() {
    NotSupported64(__LINE__);
    return 2;
}
int FlashAlg64::Protect() {
    NotSupported64(__LINE__);
    return 2;
}
int FlashAlg64::Function1(void*, int) {
    NotSupported64(__LINE__);
    return 0;
}
int FlashAlg64::Function2(void*, int) {
    NotSupported64(__LINE__);
    return 0;
}
int FlashAlg64::Function3(void*, int) {
    NotSupported64(__LINE__);
    return 0;
}
int FlashAlg64::Op1(void*, int) {
    NotSupported64(__LINE__);
    return 0;
}
int FlashAlg64::Op2(void*, int) {
    NotSupported64(__LINE__);
    return 0;
}
int FlashAlg64::Op3(void*, int) {
    NotSupported64(__LINE__);
    return 0;
}
int FlashAlg64::EraseBlock(int) {
    NotSupported64(__LINE__);
    return 0;
}
int FlashAlg64::ProgramBlock(int) {
    NotSupported64(__LINE__);
    return 0;
}
int FlashAlg64::ProtectBlock(int) {
    NotSupported64(__LINE__);
    return 0;
}
