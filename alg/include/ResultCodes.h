// Named numbers shared by the algorithm, the controller driver, the scheme
// framework and every scheme: the results the device operations return to
// the host, and the error codes raised through FlashProgAPI::ErrorRaise.
#pragma once
#include <cstdint>

// Results of the device operations (Program, Verify, Read, Erase,
// BlankCheck and the steps inside them).
namespace op_result {
constexpr int kOk = 0;
// A pending host event stopped the walk.
constexpr int kHostStop = 1;
// A device stayed busy inside a block (internal to a block program or
// verify; reaches the host only from a streamed verify).
constexpr int kDeviceBusy = 2;
constexpr int kBlankCheckFailed = 3;
// A program failure the host answered with stop, or a failed device reset
// on the program path.
constexpr int kProgramFailed = 6;
constexpr int kEraseFailed = 10;
constexpr int kVerifyFailed = 11;
// A read failure, or a failed device reset on the read, OTP or blank-check
// paths.
constexpr int kReadFailed = 12;
}  // namespace op_result

// What a scheme's GetBlocksToMarkBad answers: every answer but kNothing adds
// the named blocks to the power-up bad-block map.
namespace mark_bad_result {
constexpr int kWriteMarks = 0;    // and marks them bad in the first program
constexpr int kRecheckAtEnd = 1;  // and adds them to the power-down map
constexpr int kNothing = 2;       // no blocks to add
}  // namespace mark_bad_result

// What IDCheck answers (its own sense: 1 is success).
namespace id_check_result {
constexpr int kFailed = 0;
constexpr int kPassed = 1;
}  // namespace id_check_result

// Error codes raised through the host (FlashProgAPI::ErrorRaise).
namespace host_error {
constexpr uint32_t kAlignedBuffer = 31;  // the aligned buffer is full or misused
constexpr uint32_t kInternalCheck = 32;  // "assert failed: ...", "not intialized"
constexpr uint32_t kNotSupported = 33;   // operation not supported, unusable pin code
constexpr uint32_t kBoardUnknown = 37;   // controller board not recognised
constexpr uint32_t kOutOfRange = 39;     // argument out of range
constexpr uint32_t kOutsideImage = 40;   // outside the image or no good block left
constexpr uint32_t kUserDataTooLarge = 41;
constexpr uint32_t kWorkSpaceTooSmall = 545;
constexpr uint32_t kAlgInternal = 552;  // algorithm internal error, failed image read
constexpr uint32_t kSetting = 553;      // setting, configuration, FPGA or memory error
constexpr uint32_t kQuicklineSeek = 689;
}  // namespace host_error
