// The host's programming interface as the algorithm sees it.
//
// One host object implements both classes (FlashProgAPI extends ProgAPI); the
// algorithm reaches it only through these virtual operations, listed in the
// host's slot order. Register and port addresses are 32-bit bus addresses,
// reached through lm/BusAccess.h.
#pragma once
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "alg/include/AlgorithmTypes.h"
#include "alg/include/ResultCodes.h"

// What FlashProgAPI::ErrorRaise throws: the error code, the raising source's
// line and file name, and the message (empty when none was given). The few
// callers that treat a failed setting lookup as "absent" catch this type.
class ProgAPIError : public std::exception {
public:
    ProgAPIError(uint32_t code_, uint16_t line_, std::string file_, std::string message_)
        : code(code_),
          line(line_),
          file(std::move(file_)),
          message(std::move(message_)),
          what_(std::to_string(code) + " at " + file + " line " + std::to_string(line) +
                (message.empty() ? "" : ": " + message)) {}
    const char* what() const noexcept override { return what_.c_str(); }

    uint32_t code;
    uint16_t line;
    std::string file;
    std::string message;

private:
    std::string what_;
};

class ProgAPI {
public:
    virtual ~ProgAPI() = default;
};

class FlashProgAPI : public ProgAPI {
public:
    // Socket supplies in units of 10 mV; true applies the value now.
    virtual bool VccSet(uint16_t level, bool apply) = 0;
    virtual bool VppSet(uint16_t level, bool apply) = 0;
    virtual bool VihSet(uint16_t level, bool apply) = 0;
    virtual void PinLevelSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) = 0;
    // Nonzero: the operator asks the running operation to stop.
    virtual int SysEvtPendingGet() = 0;
    virtual void PinModeSet(uint32_t pin, uint32_t mode, uint32_t level) = 0;
    virtual void LongWait(uint32_t count) = 0;
    virtual void ShortWait(uint32_t count) = 0;
    virtual uint32_t AltBaseAddrGet() = 0;
    virtual uint32_t GangBaseAddrGet() = 0;
    virtual uint32_t CompDataAddrGet() = 0;
    virtual uint32_t CompMaskAddrGet() = 0;
    // Id 18: the image size in bytes as decimal text.
    virtual const char* InfoStrGet(uint32_t id) = 0;
    // Id 8: 0 means the 16-bit words of the image are to be swapped.
    virtual int DataFlagGet(uint32_t id) = 0;
    virtual uint32_t SingleBaseAddrGet() = 0;
    virtual void PinGroupSet(uint32_t group, uint32_t we, uint32_t oe, uint32_t ale,
                             uint32_t cle) = 0;
    // Fails the sockets of the DUT mask for the operation; 0 means: end it.
    virtual uint8_t DUTFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                                  uint16_t data) = 0;
    // Kind 0: erase this block; kind 1: program, verify and blank-check it.
    virtual int BlockFlagGet(uint32_t kind, uint32_t block) = 0;
    virtual void BlockFlagSet(uint32_t kind, uint32_t block, uint8_t value) = 0;
    virtual void BusTimingSet(uint32_t timing) = 0;
    // A block of host memory, or null when none is left.
    virtual void* MemAlloc(uint32_t size) = 0;
    virtual void MemFree(void* block) = 0;
    // Nonzero and *value set when the job has the setting; missing: *value kept.
    virtual int SFValueGet(const char* name, uint32_t* value) = 0;
    // Nonzero when the job has the data setting; *data points at its bytes
    // and *length (when asked) says how many there are.
    virtual int SFDataGet(const char* name, void** data, uint32_t* length = nullptr) = 0;
    // One event-log entry.
    virtual void EvtLogPost(const char* text) = 0;
    virtual int PinAvailGet(uint32_t pin) = 0;
    // Reports an error and leaves the caller by an exception: never returns.
    [[noreturn]] virtual void ErrorRaise(uint32_t code, uint16_t line, const char* file,
                                         const char* msg) = 0;
    // State 1 switches socket 1-4 on, 4 off.
    virtual void DUTStateSet(uint32_t state, uint16_t socket) = 0;
    // The first word is the host's current operation (3 program, 10/13 verify).
    virtual const uint32_t* CurOpGet() = 0;
    // 1: the socket takes part in the operation.
    virtual uint32_t DUTStateGet(uint16_t socket) = 0;
    virtual uint32_t WorkSpaceGet(void** buf) = 0;
    // Copies up to length image bytes from the offset into the buffer at *buf;
    // returns how many were copied.
    virtual uint32_t ImageBufGet(uint32_t offset, uint8_t** buf, uint32_t length) = 0;
    // 1: all sockets; 2: one socket.
    virtual void SktModeSet(uint32_t mode) = 0;
    virtual uint32_t RegAddrGet(uint32_t id) = 0;
    virtual void BBScanDoneSet(bool done) = 0;
    virtual void PowerStateSet(bool on) = 0;
    virtual int BlockFlagsUpdate() = 0;
    // 1: a program job.
    virtual uint32_t JobTypeGet() = 0;
    // Command 1 reads the stream state and position, 2 sets the position after
    // a pass, 3 seeks; 0 means failed. position[0] is the high word.
    virtual int MassStorageCtl(uint32_t cmd, uint32_t state[2], uint32_t position[2],
                               uint32_t extra[2]) = 0;
};
