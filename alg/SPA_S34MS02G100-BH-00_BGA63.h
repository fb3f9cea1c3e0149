// Device file of the 2 Gbit SLC NAND flash with an 8-bit bus and 1.8 V
// supply in a 63-ball BGA: 2048 blocks of 64 pages of 2048 main and 64 spare
// bytes. Its four tables are writable: the algorithm rewrites some DEVPARMS
// fields at run time (overrides at Initialize, the selected die's
// identifier). The first three are handed to the host as they stand.
#pragma once
#include <cstdint>

#include "alg/include/DevTables.h"

// The socket adapter this device is programmed in: one of the programmer's
// known NAND adapters, none of those with special handling.
constexpr uint32_t SPA_S34MS02G100_ADAPTER_CODE = 0x0401u;

// The device's tables at load time: put them back before each job.
void SPA_S34MS02G100_TablesReset();

extern DEVPARMS _parms;
extern DEVPINS _pins;
extern DEVSECTORS _sects;
extern StdNandParamsPins alg_params;
