// The load module's entry: its one process, the host link through signals 3
// and 4, and the two data blocks the loader reads (the load-module
// configuration block and the identification block).
#pragma once
#include <cstddef>
#include <cstdint>

#include "lm/OsApi.h"

class MHAlgorithm;

// Signal numbers of the host link. Signal 3 from the host carries its
// ProgAPI pointer and is answered with the algorithm's MHAlgorithm part;
// signal 4 destroys the algorithm and is answered with signal 4.
constexpr SIGSELECT LM_SIG_LINK = 3;
constexpr SIGSELECT LM_SIG_DESTROY = 4;

// The module's one statically declared process (a prioritised process in
// the default block).
constexpr const char* LM_ALG_MAIN_NAME = "lm_alg_main";
constexpr int LM_ALG_MAIN_PRIORITY = 13;
constexpr size_t LM_ALG_MAIN_STACK_SIZE = 4000;

// The process body: runs LmAlgInit and stops the process should it return.
void lm_alg_main();
// Builds the algorithm, links it with the host and then serves destroy
// requests; never returns.
[[noreturn]] void LmAlgInit();

// The device file's factory: the algorithm's MHAlgorithm part, or null when
// it could not be built.
MHAlgorithm* AlgoCreate();

// The load-module configuration block: big-endian header words, the module
// name and a text area of "KEY=VALUE\n" lines.
constexpr size_t LM_CONFIGURATION_SIZE = 4164;
constexpr uint32_t LM_CONFIGURATION_MAGIC = 0x2BAD4ADAu;
constexpr uint32_t LM_CONFIGURATION_TEXT_OFFSET = 68;
constexpr uint32_t LM_CONFIGURATION_TEXT_CAPACITY = 0x1000u;
extern uint8_t lm_configuration[LM_CONFIGURATION_SIZE];

// The identification block: a NUL-padded 40-byte title, then the build's
// description lines and its signature, zero-filled.
constexpr size_t ALGO_SIGNATURE_SIZE = 1040;
constexpr size_t ALGO_SIGNATURE_TITLE_SIZE = 40;
constexpr size_t ALGO_SIGNATURE_DIGITS = 44;
extern uint8_t algo_signature[ALGO_SIGNATURE_SIZE];
