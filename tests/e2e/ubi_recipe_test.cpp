// The UBI header recipe wraps an image that mtd-utils' ubinize made for this
// device's erase blocks, as a layout engineer has one: its erase blocks are
// UBI partition 1's data and its erase-counter header is the partition's
// template for the blank blocks. The job of 260 (H4XX UBIFS Style) places it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/runner/CommandLine.h"
#include "sim/runner/JobRun.h"
#include "sim/runner/SchemeList.h"
#include "tests/e2e_support/Files.h"

using namespace sim::runner;
using testsupport::TempFolder;
using testsupport::Slurp;

namespace {

constexpr size_t kMain = 2048;
constexpr size_t kPage = kMain + 64;
constexpr size_t kPeb = 64 * kMain;

// ubinize as the shell finds it, or in the system folder Debian puts it in.
std::string Ubinize() {
    for (const char* cmd : {"ubinize", "/usr/sbin/ubinize"}) {
        if (std::system(("command -v " + std::string(cmd) + " >/dev/null 2>&1").c_str()) == 0)
            return cmd;
    }
    return "";
}

}  // namespace

TEST(UbiRecipe, AnImageUbinizeMadeIsWrappedAndPlaced) {
    const std::string ubinize = Ubinize();
    if (ubinize.empty()) GTEST_SKIP() << "ubinize (Debian package mtd-utils) is not installed";
    TempFolder folder{"nandjob_ubi"};
    const std::string dir = folder.Path();
    ASSERT_FALSE(dir.empty());

    // A volume of 200000 bytes: two logical erase blocks, so ubinize writes
    // four erase blocks (the two of the volume table, then the volume's).
    {
        std::ofstream vol(dir + "/rootfs.bin", std::ios::binary);
        uint32_t x = 0x12345678;
        for (int i = 0; i < 200000; ++i) {
            x = x * 1103515245u + 12345u;
            vol.put(char(x >> 24));
        }
        std::ofstream(dir + "/ubi.cfg") << "[rootfs]\nmode=ubi\nimage=" << dir
                                        << "/rootfs.bin\nvol_id=0\nvol_type=dynamic\n"
                                           "vol_name=rootfs\nvol_size=1MiB\n";
    }
    const std::string ubi = dir + "/rootfs.ubi";
    ASSERT_EQ(std::system((ubinize + " -o " + ubi + " -p 128KiB -m 2048 -s 2048 " + dir +
                           "/ubi.cfg >/dev/null 2>&1")
                              .c_str()),
              0);
    const std::string ubiBytes = Slurp(ubi);
    const std::vector<uint8_t> pebs(ubiBytes.begin(), ubiBytes.end());
    ASSERT_EQ(pebs.size(), 4 * kPeb);
    ASSERT_EQ(ubiBytes.substr(0, 4), "UBI#");

    const std::string recipe = "python3 " + JobsDir() + "/recipes/ubi_header.py ";
    const std::string image = dir + "/image.bin";
    ASSERT_EQ(std::system((recipe + "26 " + image + " " + ubi).c_str()), 0);
    // A file that is not whole erase blocks of ubinize's is refused.
    std::ofstream(dir + "/odd.bin", std::ios::binary) << ubiBytes.substr(0, kPeb + 5);
    EXPECT_NE(std::system(
                  (recipe + "26 " + dir + "/odd.bin.img " + dir + "/odd.bin 2>/dev/null").c_str()),
              0);

    // Socket 2 has a bad block in the UBI partition (blocks 12-17).
    CommandLine cl = ParseCommandLine({"--settings", JobsDir() + "/260-h4xx-ubifs.ini", "--image",
                                       image, "--bad", "2:13", "--ops", "erase,program,verify"});
    JobRun run(std::move(cl.job));
    const JobResult& r = run.Run();
    ASSERT_EQ(r.ExitStatus(), 0);
    struct Case {
        int socket;
        std::vector<uint32_t> data;   // where the erase blocks of rootfs.ubi went
        std::vector<uint32_t> blank;  // the blank blocks: the header page alone
    };
    const Case cases[] = {{1, {12, 13, 14, 15}, {16, 17}}, {2, {12, 14, 15, 16}, {17}}};
    std::vector<uint8_t> block;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.socket);
        for (size_t n = 0; n < c.data.size(); ++n) {
            run.BlockBytes(c.socket, c.data[n], block);
            for (size_t p = 0; p < 64; ++p) {
                ASSERT_TRUE(std::equal(block.begin() + p * kPage, block.begin() + p * kPage + kMain,
                                       pebs.begin() + n * kPeb + p * kMain))
                    << "erase block " << n << " page " << p;
            }
        }
        for (uint32_t b : c.blank) {
            run.BlockBytes(c.socket, b, block);
            EXPECT_TRUE(std::equal(block.begin(), block.begin() + kMain, pebs.begin())) << b;
            EXPECT_TRUE(std::all_of(block.begin() + kPage, block.end(), [](uint8_t v) {
                return v == 0xFF;
            })) << b;
        }
    }
}
