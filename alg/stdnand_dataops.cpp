// StdNand data-path operations that this algorithm does not carry yet
// (erase blocks, the pre-programmed-block pass and the OTP area): each
// reports "not supported" to the host, as the base classes do for
// operations a device algorithm leaves out.
#include "alg/stdnand.h"
#include "lm/LM_Phapi.h"

int StdNand::BlankCheckOTP() {
    Raise(33, __LINE__, nullptr);
    return 3;
}

int StdNand::ProgramOTP(ImagePageInfo&) {
    Raise(33, __LINE__, nullptr);
    return 6;
}

int StdNand::VerifyOTP(ImagePageInfo&) {
    Raise(33, __LINE__, nullptr);
    return 11;
}

int StdNand::ReadOTP(ImagePageInfo&) {
    Raise(33, __LINE__, nullptr);
    return 12;
}
