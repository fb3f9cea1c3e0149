// Enumerations shared by the algorithm classes and the host.
#pragma once
#include <cstdint>

struct AlgorithmTypes {
    // The algorithm kind; bit 31 of the member that holds it marks an object
    // placed in LM_Phapi's aligned buffer (compare kinds without it).
    enum ALGO_TYPE_E : uint32_t {
        ALGO_MH = 1,
        ALGO_FLASH = 2,
        ALGO_FLASH_DERIVED_3 = 3,
        ALGO_FLASH_DERIVED_4 = 4,
        ALGO_STDNAND = 5,
        ALGO_FLASH64_6 = 6,
        ALGO_FLASH64_8 = 8,
        ALGO_FLASH64_9 = 9,
    };
    static constexpr uint32_t ALGO_IN_ALIGNED_BUF = 0x80000000u;

    // The device operation named in failure reports, busy waits and the
    // socket fail status.
    enum DEV_OP_E : uint32_t {
        IDCHECK = 0,
        BLANKCHECK = 1,
        ERASE = 2,
        PROGRAM = 3,
        VERIFY = 5,
        READ = 6,
        BBSCAN = 7,
        NO_DEV_OP = 23,
    };

    // The questions of IsSupported.
    enum ALG_SUPPORT_QUERY_E : uint32_t {
        ALG_SUPPORTED = 0,
        ALG_QUICKLINE = 2,
    };

    // An oscillator frequency code, passed as a number into the FPGA.
    enum OSC_FREQ_E : uint32_t {
        OSC_FREQ_DEFAULT = 0,
    };
};

// Which host interface the algorithm was given.
enum PROG_API_TYPE_E : uint32_t {
    PROG_API_PLAIN = 1,
    PROG_API_FLASH = 2,
};

// At most four sockets; per-socket arrays have four entries.
constexpr int MAX_SOCKET_NUM = 4;
