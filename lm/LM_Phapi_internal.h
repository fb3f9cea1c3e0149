// Shared between the two halves of the LM_Phapi unit (the hardware wrapper
// and its services); nothing outside lm/ includes it.
#pragma once

namespace lm_phapi_detail {

// Runs the registered init callbacks in registration order (the end of
// LM_Phapi::Initialize).
void RunInitCallbacks();

// The source file name errors of this unit carry.
constexpr const char* kFile = "LM_Phapi";

}  // namespace lm_phapi_detail
