// The device file's factory: the NAND algorithm built from this device's
// compiled-in tables, handed out as its MHAlgorithm part.
#include "alg/SPA_S34MS02G100-BH-00_BGA63.h"
#include "alg/stdnand.h"
#include "lm/entry/LmEntry.h"

MHAlgorithm* AlgoCreate() {
    StdNand* nand = StdNand::CreateObj(&_parms, &_pins, &_sects, &alg_params, 0, 0, 0, 0, 0, false);
    if (nand == nullptr) return nullptr;
    return nand;
}
