// The stand-in host: implements every operation of the host interface the
// way a production host answers it, keeps what the algorithm did (settings
// asked, event log, errors, failure reports, supplies and pins, memory) and
// lets a test or the job runner arrange the job (settings, image, flags,
// answers, limits).
//
// Units and choices of this host:
// - LongWait counts microseconds, ShortWait counts 100 ns; both advance the
//   simulated clock.
// - Data settings: the bytes stay valid for the whole job and belong to the
//   host (a NUL follows them, so text settings read as C strings). A MemFree
//   of such a pointer is accepted and ignored.
// - Per-block flags: at the start of a job the erase flags (kind 0) are 1
//   for every device block and the program flags (kind 1) are 1 for every
//   block the image covers and 0 beyond it. BlockFlagSet changes the working flags
//   that BlockFlagGet answers; BlockFlagsUpdate takes them over into the
//   job's flags (what the operator would see).
// - Sockets 1-4; DUT = 5 - socket. The active set is mirrored into the
//   FPGA's active-DUT mask (register 6 bits 12-15) once the host is attached
//   to the bus.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "alg/include/ImagePageInfo.h"
#include "alg/include/ProgAPI.h"

namespace sim {

class SimHost : public FlashProgAPI {
public:
    SimHost();
    ~SimHost() override;
    SimHost(const SimHost&) = delete;
    SimHost& operator=(const SimHost&) = delete;

    // ---- the host interface ---------------------------------------------
    bool VccSet(uint16_t level, bool apply) override;
    bool VppSet(uint16_t level, bool apply) override;
    bool VihSet(uint16_t level, bool apply) override;
    void PinLevelSet(uint32_t pin, uint32_t level, uint32_t a, uint32_t b) override;
    int SysEvtPendingGet() override;
    void PinModeSet(uint32_t pin, uint32_t mode, uint32_t level) override;
    void LongWait(uint32_t count) override;
    void ShortWait(uint32_t count) override;
    uint32_t AltBaseAddrGet() override;
    uint32_t GangBaseAddrGet() override;
    uint32_t CompDataAddrGet() override;
    uint32_t CompMaskAddrGet() override;
    const char* InfoStrGet(uint32_t id) override;
    int DataFlagGet(uint32_t id) override;
    uint32_t SingleBaseAddrGet() override;
    void PinGroupSet(uint32_t group, uint32_t we, uint32_t oe, uint32_t ale, uint32_t cle) override;
    uint8_t DUTFailReport(AlgorithmTypes::DEV_OP_E op, uint8_t dutMask, uint32_t address,
                          uint16_t data) override;
    int BlockFlagGet(uint32_t kind, uint32_t block) override;
    void BlockFlagSet(uint32_t kind, uint32_t block, uint8_t value) override;
    void BusTimingSet(uint32_t timing) override;
    void* MemAlloc(uint32_t size) override;
    void MemFree(void* block) override;
    int SFValueGet(const char* name, uint32_t* value) override;
    int SFDataGet(const char* name, void** data, uint32_t* length = nullptr) override;
    void EvtLogPost(const char* text) override;
    int PinAvailGet(uint32_t pin) override;
    [[noreturn]] void ErrorRaise(uint32_t code, uint16_t line, const char* file,
                                 const char* msg) override;
    void DUTStateSet(uint32_t state, uint16_t socket) override;
    const uint32_t* CurOpGet() override;
    uint32_t DUTStateGet(uint16_t socket) override;
    uint32_t WorkSpaceGet(void** buf) override;
    uint32_t ImageBufGet(uint32_t offset, uint8_t** buf, uint32_t length) override;
    void SktModeSet(uint32_t mode) override;
    uint32_t RegAddrGet(uint32_t id) override;
    void BBScanDoneSet(bool done) override;
    void PowerStateSet(bool on) override;
    int BlockFlagsUpdate() override;
    uint32_t JobTypeGet() override;
    int MassStorageCtl(uint32_t cmd, uint32_t state[2], uint32_t position[2],
                       uint32_t extra[2]) override;

    // ---- settings --------------------------------------------------------
    void SettingSet(const std::string& name, uint32_t value);
    void DataSettingSet(const std::string& name, const std::vector<uint8_t>& bytes);
    void DataSettingSet(const std::string& name, const std::string& text);
    void SettingRemove(const std::string& name);
    // Every name the algorithm asked for, in order (both kinds).
    const std::vector<std::string>& SettingsAsked() const { return settingsAsked_; }
    bool SettingAsked(const std::string& name) const;

    // ---- event log and errors -------------------------------------------
    const std::vector<std::string>& EventLog() const { return eventLog_; }
    bool EventLogContains(const std::string& needle) const;
    void EventLogClear() { eventLog_.clear(); }
    struct RaisedError {
        uint32_t code;
        uint16_t line;
        std::string file;
        std::string message;
    };
    const std::vector<RaisedError>& Errors() const { return errors_; }

    // ---- memory ----------------------------------------------------------
    // At most this many bytes outstanding (0: no limit).
    void MemLimitSet(uint64_t bytes) { memLimit_ = bytes; }
    // The next n allocations succeed, the ones after fail (-1: never fail).
    void MemFailAfterSet(int64_t n) { memFailAfter_ = n; }
    uint64_t MemBytesInUse() const { return memBytes_; }
    size_t MemBlocksInUse() const { return memBlocks_.size(); }
    uint64_t MemAllocCount() const { return memAllocs_; }
    uint64_t MemAllocRefused() const { return memRefused_; }
    // Frees of data-setting pointers (accepted and ignored).
    uint64_t MemFreeOfSettingCount() const { return memFreeSetting_; }
    void WorkSpaceSizeSet(uint32_t bytes);

    // ---- image -----------------------------------------------------------
    // The job's image and the device geometry the flags are counted in. A
    // data file that ends inside a sector (block) is served padded with
    // erased (0xFF) bytes to the sector's end: Image() and the requests
    // cover whole sectors, while ImageBufGet and the image size of
    // InfoStrGet(18) end with the file's own bytes (ImageFileBytes).
    void ImageSet(std::vector<uint8_t> bytes);
    const std::vector<uint8_t>& Image() const { return image_; }
    uint64_t ImageFileBytes() const { return fileBytes_; }
    void GeometrySet(uint32_t deviceBlocks, uint32_t sectorBytes);
    uint32_t ImageBlocks() const;
    // A request over image bytes [offset, offset + length) naming the given
    // sectors; the window points into the host's own copy of the image.
    ImagePageInfo ImageWindow(uint64_t offset, uint64_t length, uint32_t startSector,
                              uint32_t numSectors,
                              uint32_t mode = ImagePageInfo::IMAGE_MODE_NORMAL);
    // The whole image as requests of whole sectors, each covering at most
    // windowBytes of image (at least one sector; 0: one request). With
    // padFlagged, blocks past the image's end that are flagged for
    // programming follow, as a production host pads a short data file: each
    // run of them in requests over erased (0xFF) bytes of the host's own, of
    // at most kPadWindowBlocks sectors (and windowBytes) each, in the normal
    // mode. Blank blocks between stay unrequested.
    std::vector<ImagePageInfo> ImageRequests(uint32_t windowBytes,
                                             uint32_t mode = ImagePageInfo::IMAGE_MODE_NORMAL,
                                             bool padFlagged = true);
    static constexpr uint32_t kPadWindowBlocks = 16;
    void InfoStrSet(uint32_t id, const std::string& text);

    // ---- per-block flags -------------------------------------------------
    // The working flags (what BlockFlagGet answers) and the taken-over ones.
    int FlagGet(uint32_t kind, uint32_t block) const;
    int FlagCommittedGet(uint32_t kind, uint32_t block) const;
    void FlagSetAll(uint32_t kind, uint8_t value);
    uint32_t FlagsUpdateCount() const { return flagsUpdates_; }

    // ---- failure reports, host events ------------------------------------
    struct FailReport {
        AlgorithmTypes::DEV_OP_E op;
        uint8_t dutMask;
        uint32_t address;
        uint16_t data;
    };
    const std::vector<FailReport>& FailReports() const { return failReports_; }
    void FailReportClear() { failReports_.clear(); }
    // The answer to every report (0: end the operation; default 1: go on).
    void FailAnswerSet(uint8_t answer);
    void FailPolicySet(std::function<uint8_t(const FailReport&)> policy);
    // SysEvtPendingGet answers 0 for the next n calls and nonzero after them
    // (-1: never).
    void AbortAfterSet(int64_t n);
    uint64_t SysEvtCalls() const { return sysEvtCalls_; }

    // ---- sockets ---------------------------------------------------------
    // Sockets as a 4-bit mask, bit s - 1 = socket s.
    void ActiveSocketsSet(uint8_t socketMask);
    uint8_t ActiveSocketsGet() const { return activeSockets_; }
    // Sockets the host has failed out of the job: like a production host,
    // DUTStateSet(1, s) does not bring such a socket back.
    void SocketsOutOfJobSet(uint8_t socketMask) { outOfJob_ = socketMask & 0xF; }
    uint8_t SocketsOutOfJobGet() const { return outOfJob_; }
    static uint8_t SocketMaskToDutMask(uint8_t socketMask);
    // Mirrors the active set into register 6 over the bus from now on.
    void BusAttach(bool attached);
    // The socket single-socket mode reads (0: the first active one).
    void ReadSocketSet(uint16_t socket) { readSocket_ = socket; }
    uint16_t ReadSocketGet() const;
    bool SingleSocketMode() const { return singleMode_; }
    const std::vector<uint32_t>& SktModeCalls() const { return sktModeCalls_; }

    // ---- supplies, pins and timing ---------------------------------------
    struct SupplyCall {
        char supply;  // 'c' Vcc, 'p' Vpp, 'i' Vih
        uint16_t level;
        bool apply;
    };
    const std::vector<SupplyCall>& SupplyCalls() const { return supplyCalls_; }
    uint16_t Vcc() const { return vcc_; }
    uint16_t Vpp() const { return vpp_; }
    uint16_t Vih() const { return vih_; }
    // The device's limits in 10 mV; a level above one is recorded as a fault.
    void SupplyMaxSet(uint16_t vcc, uint16_t vpp, uint16_t vih);
    // Everything the host found wrong (supplies above limits, bad sockets,
    // frees of unknown blocks, ...), one text each.
    const std::vector<std::string>& Faults() const { return faults_; }
    // The last level of a pin (-1: never set).
    int64_t PinLevel(uint32_t pin) const;
    struct PinCall {
        uint32_t pin, level, a, b;
    };
    const std::vector<PinCall>& PinCalls() const { return pinCalls_; }
    struct PinModeCall {
        uint32_t pin, mode, level;
    };
    const std::vector<PinModeCall>& PinModeCalls() const { return pinModeCalls_; }
    struct PinGroupCall {
        uint32_t group, we, oe, ale, cle;
    };
    const std::vector<PinGroupCall>& PinGroupCalls() const { return pinGroupCalls_; }
    const std::vector<uint32_t>& BusTimings() const { return busTimings_; }
    void PinAvailSet(uint32_t pin, bool available);
    uint64_t WaitedNs() const { return waitedNs_; }

    // ---- job values ------------------------------------------------------
    void JobTypeSet(uint32_t type) { jobType_ = type; }
    void CurOpSet(uint32_t op) { curOp_[0] = op; }
    void DataFlagSet(uint32_t id, int value) { dataFlags_[id] = value; }
    const std::vector<bool>& BBScanDoneCalls() const { return bbScanDone_; }
    const std::vector<bool>& PowerStateCalls() const { return powerState_; }
    bool Powered() const { return !powerState_.empty() && powerState_.back(); }

    // ---- mass-storage stream ---------------------------------------------
    // The host's stream: a byte position; cmd 1 answers it (state {0, 1}),
    // cmd 2 and cmd 3 (seek) set it; a seek fails when told to.
    struct StreamCall {
        uint32_t cmd;
        uint64_t position;
    };
    uint64_t StreamPosition() const { return streamPos_; }
    void StreamPositionSet(uint64_t pos) { streamPos_ = pos; }
    void StreamSeekFailSet(bool fail) { seekFail_ = fail; }
    void StreamStateSet(uint32_t s0, uint32_t s1) {
        streamState_[0] = s0;
        streamState_[1] = s1;
    }
    const std::vector<StreamCall>& StreamCalls() const { return streamCalls_; }

    // How often the algorithm called a host operation, by its name
    // ("AltBaseAddrGet", "PinAvailGet", ...).
    uint64_t Calls(const std::string& op) const;

private:
    void Count(const char* op) { ++calls_[op]; }
    void Fault(const std::string& text);
    void SupplySet(char which, uint16_t level, bool apply, uint16_t max, uint16_t& store);
    void MirrorDutMask();
    uint16_t Reg16(uint32_t addr);
    void Reg16Set(uint32_t addr, uint16_t v);
    void FlagsInit();
    void ImagePad();

    std::map<std::string, uint32_t> values_;
    std::map<std::string, std::vector<uint8_t>> data_;  // bytes plus a NUL
    std::vector<std::string> settingsAsked_;

    std::vector<std::string> eventLog_;
    std::vector<RaisedError> errors_;
    std::vector<std::string> faults_;

    std::map<void*, uint32_t> memBlocks_;
    uint64_t memBytes_ = 0, memLimit_ = 0, memAllocs_ = 0, memRefused_ = 0, memFreeSetting_ = 0;
    int64_t memFailAfter_ = -1;
    std::vector<uint8_t> workspace_;  // taken at the first WorkSpaceGet
    uint32_t workspaceSize_;

    std::vector<uint8_t> image_;   // the data file, padded to whole sectors
    uint64_t fileBytes_ = 0;       // the data file's own bytes
    std::vector<uint8_t> erased_;  // the erased bytes of the padding requests
    uint32_t deviceBlocks_ = 2048;
    uint32_t sectorBytes_ = 0x21000;
    std::map<uint32_t, std::string> infoStr_;
    std::vector<uint8_t> flags_[2], committed_[2];
    uint32_t flagsUpdates_ = 0;

    std::vector<FailReport> failReports_;
    std::function<uint8_t(const FailReport&)> failPolicy_;
    int64_t abortAfter_ = -1;
    uint64_t sysEvtCalls_ = 0;

    uint8_t activeSockets_ = 0xF;
    uint8_t outOfJob_ = 0;
    bool busAttached_ = false;
    bool singleMode_ = false;
    uint16_t readSocket_ = 0;
    std::vector<uint32_t> sktModeCalls_;

    std::vector<SupplyCall> supplyCalls_;
    uint16_t vcc_ = 0, vpp_ = 0, vih_ = 0;
    uint16_t vccMax_ = 195, vppMax_ = 0, vihMax_ = 195;
    std::map<uint32_t, uint32_t> pinLevels_;
    std::vector<PinCall> pinCalls_;
    std::vector<PinModeCall> pinModeCalls_;
    std::vector<PinGroupCall> pinGroupCalls_;
    std::vector<uint32_t> busTimings_;
    std::set<uint32_t> pinsUnavailable_;
    uint64_t waitedNs_ = 0;

    uint32_t jobType_ = 1;
    uint32_t curOp_[4] = {3, 0, 0, 0};
    std::map<uint32_t, int> dataFlags_;
    std::vector<bool> bbScanDone_, powerState_;

    uint64_t streamPos_ = 0;
    bool seekFail_ = false;
    uint32_t streamState_[2] = {0, 1};
    std::vector<StreamCall> streamCalls_;

    std::map<std::string, uint64_t> calls_;
};

}  // namespace sim
