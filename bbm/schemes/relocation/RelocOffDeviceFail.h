// RelocOffDeviceFail: the relocation-table layout for pools whose targets can
// run off the device (a pool started near the device's end and walked
// upwards, or a downward walk started near block 0). A listed bad block that
// the image programs and whose target lies past the device leaves its socket
// without a place for that block: the socket fails alone after the scan, its
// unplaced bad blocks keep their own places (nothing more is written there),
// and the other sockets go on. A socket whose image never reaches such a
// block is laid out as before.
#pragma once
#include <cstdint>

#include "bbm/schemes/relocation/MonahansRelocFrame.h"

class RelocOffDeviceFail : public MonahansRelocFrame {
public:
    RelocOffDeviceFail(BBM_SCHEME_CTOR_PARAMS, const char* file, const char* className)
        : MonahansRelocFrame(BBM_SCHEME_CTOR_ARGS, file, className) {}

    // The frame's scan, then the check above; nonzero when the host answered
    // a failure with "end".
    int BadBlocksReadNotify() override;

    // The event-log text of a socket failed by the check.
    static constexpr const char* kNoTargetText =
        "No block on the device to relocate bad block %d on DUT%d \n";
};
