// A programmer with four sockets for tests of the NAND algorithm: the
// stand-in platform (host, memory controller), the simulated FPGA and one
// behavioural NAND device per socket, and the algorithm object built from
// the device file's tables and driven the way the host drives it.
//
//   StdNandRig rig;                          // standard FPGA, four sockets
//   rig.Host().SettingSet("Bad block handling type", 0);
//   rig.Dut(1).FactoryBadSet(17);            // DUT 2 (socket 3)
//   rig.Alg().Initialize();
//   rig.Alg().PowerUp();
//
// DUT k (0-3) is socket 4 - k as the operator sees it, bit 1 << k of every
// socket mask. Header only: the support library goes into every test.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "alg/SPA_S34MS02G100-BH-00_BGA63.h"
#include "alg/stdnand.h"
#include "sim/Platform.h"
#include "sim/fpga/Fpga.h"
#include "sim/nand/NandDevice.h"

namespace testsupport {

struct StdNandRigConfig {
    uint16_t fpgaVersion = 8;  // a standard FPGA: the bit-driven path
    uint8_t fpgaRevision = 0;
    uint8_t activeSockets = 0xF;  // bit s - 1 = socket s
    // Another device: its tables (changed from the device file's before the
    // object is built) and the devices in the sockets.
    std::function<void(DEVPARMS&, StdNandParamsPins&)> tables;
    sim::NandConfig nand;
    // A device record of the OTP area (null: the device file's, which has none).
    NAND_OTP_Info* otp = nullptr;
};

// GCC's flow analysis reports the default identifier bytes of NandConfig as
// possibly uninitialised once the device constructor is inlined here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

class StdNandRig {
public:
    explicit StdNandRig(const StdNandRigConfig& cfg = StdNandRigConfig())
        : plat_(PlatformCfg(cfg)), fpga_(FpgaCfg(cfg)) {
        SPA_S34MS02G100_TablesReset();
        fpga_.Install();
        for (int k = 0; k < 4; ++k) {
            dev_[k] = std::make_unique<sim::NandDevice>(cfg.nand);
            dev_[k]->PowerSourceSet([this] { return plat_.Host().Vcc() > 0; });
            fpga_.DeviceSet(k, dev_[k].get());
        }
        plat_.Host().BusAttach(true);
        plat_.Host().ActiveSocketsSet(cfg.activeSockets);
        if (cfg.tables) cfg.tables(_parms, alg_params);
        alg_ = cfg.otp ? StdNand::CreateObj(&_parms, &_pins, &_sects, &alg_params, cfg.otp, 0, 0, 0,
                                            0, 0, false)
                       : StdNand::CreateObj(&_parms, &_pins, &_sects, &alg_params, 0, 0, 0, 0, 0,
                                            false);
        alg_->ProgApiPtrSet(&plat_.Host());
    }
    ~StdNandRig() {
        MHAlgorithm::AlgorithmDestruct(alg_);
        plat_.Host().BusAttach(false);
        fpga_.Uninstall();
    }
    StdNandRig(const StdNandRig&) = delete;
    StdNandRig& operator=(const StdNandRig&) = delete;

    sim::SimHost& Host() { return plat_.Host(); }
    sim::Fpga& Fpga() { return fpga_; }
    sim::NandDevice& Dut(int k) { return *dev_[k & 3]; }
    StdNand& Alg() { return *alg_; }

    // Bad blocks of DUT k as the algorithm's power-up map has them.
    std::vector<uint32_t> MapBad(int k) {
        std::vector<uint32_t> out;
        for (uint32_t b = 0; b < alg_->m_DevBlocks; ++b)
            if (alg_->m_PrimaryBadBlockInfo_p[b] & (1u << k)) out.push_back(b);
        return out;
    }

private:
    static sim::PlatformConfig PlatformCfg(const StdNandRigConfig& cfg) {
        sim::PlatformConfig p;
        p.plainRegs = false;
        p.activeSockets = cfg.activeSockets;
        return p;
    }
    static sim::FpgaConfig FpgaCfg(const StdNandRigConfig& cfg) {
        sim::FpgaConfig f;
        f.version = cfg.fpgaVersion;
        f.revision = cfg.fpgaRevision;
        return f;
    }

    sim::Platform plat_;
    sim::Fpga fpga_;
    std::unique_ptr<sim::NandDevice> dev_[4];
    StdNand* alg_ = nullptr;
};

#pragma GCC diagnostic pop

}  // namespace testsupport
