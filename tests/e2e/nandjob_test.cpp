// The command-line front end end to end: the demo, a job from a settings
// file, and what --out writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "sim/runner/CommandLine.h"
#include "sim/runner/Demo.h"
#include "sim/runner/PatternImage.h"
#include "sim/runner/SchemeList.h"
#include "tests/e2e_support/Files.h"

using namespace sim::runner;
using testsupport::Slurp;
using testsupport::Has;

namespace {

std::string TempDir() {
    char tmpl[] = "/tmp/nandjob_e2e_XXXXXX";
    const char* d = mkdtemp(tmpl);
    return d ? d : "/tmp";
}

constexpr size_t kBlockBytes = 64 * 2112;

}  // namespace

TEST(NandJob, DemoProgramsVerifiesAndReadsBackOnFourSocketsAndSummarisesEach) {
    std::ostringstream out, err;
    ASSERT_EQ(NandJobMain({"--demo"}, out, err), 0) << out.str() << err.str();
    const std::string o = out.str();
    for (const char* line :
         {"socket 1: PASS  bad blocks found: 3, 17", "socket 2: PASS  bad blocks found: 5",
          "socket 3: PASS  bad blocks found: none",
          "socket 4: PASS  bad blocks found: 1-2, 9, 2047",
          // Where the 24 image blocks went, read off the devices.
          "image on blocks 0-2, 4-16, 18-25\n", "image on blocks 0-4, 6-24\n",
          "image on blocks 0-23\n", "image on blocks 0, 3-8, 10-26\n",
          "read back: equals the image", "host memory still allocated: 0 bytes in 0 blocks\n",
          "simulated time: "}) {
        EXPECT_TRUE(Has(o, line)) << line << "\n" << o;
    }
}

TEST(NandJob, SettingsFileJobWritesItsOutputFolder) {
    const std::string dir = TempDir();
    {
        std::ofstream ini(dir + "/job.ini");
        ini << "# skip bad blocks\nBad block handling type = 0x1\n";
    }
    const std::string outDir = dir + "/out/nested";
    std::ostringstream out, err;
    int status = NandJobMain({"--settings", dir + "/job.ini", "--bad", "2:1,6", "--bad", "4:1",
                              "--sockets", "1,2,4", "--out", outDir, "--dump", "0-1"},
                             out, err);
    ASSERT_EQ(status, 0) << out.str() << err.str();

    const std::string report = Slurp(outDir + "/report.json");
    for (const char* part : {"\"exit_status\": 0",
                             "{\"socket\": 2, \"in_job\": true, \"passed\": true, "
                             "\"factory_bad_blocks\": [1, 6], \"detected_bad_blocks\": [1, 6]}",
                             "{\"socket\": 3, \"in_job\": false",
                             "\"name\": \"idcheck\", \"passed\": true, \"result\": 1",
                             "\"dump\": {\"first_block\": 0, \"last_block\": 1}"}) {
        EXPECT_TRUE(Has(report, part)) << part << "\n" << report;
    }
    EXPECT_TRUE(Has(Slurp(outDir + "/eventlog.txt"), "Bad blocking scheme = Skip Bad Blocks\n"));
    EXPECT_TRUE(Has(Slurp(outDir + "/debug.txt"), "StdNand::PowerUp()"));

    // Each dump holds blocks 0 and 1 page after page; block 1 of sockets 2
    // and 4 carries the factory's mark at the first spare byte of its first
    // page.
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        const std::string bin = Slurp(outDir + "/socket" + std::to_string(s) + ".bin");
        ASSERT_EQ(bin.size(), 2 * kBlockBytes);
        const uint8_t mark = uint8_t(bin[kBlockBytes + 2048]);
        EXPECT_EQ(mark, (s == 2 || s == 4) ? 0x00 : 0xFF);
        EXPECT_EQ(uint8_t(bin[2048]), 0xFF);
        EXPECT_EQ(uint8_t(bin[0]), 0xFF);
    }
}

// Without --dump the dumps hold the blocks that hold anything on some
// socket: an ID check writes nothing, so only the factory's marks are
// dumped; with no mark nothing is.
TEST(NandJob, WithoutDumpRangeTheBlocksHoldingAnythingAreDumped) {
    const std::string outDir = TempDir();
    std::ostringstream out, err;
    ASSERT_EQ(NandJobMain({"--set", "Bad block handling type=1", "--bad", "1:5", "--bad", "3:5,9",
                           "--out", outDir},
                          out, err),
              0)
        << err.str();
    EXPECT_TRUE(Has(Slurp(outDir + "/report.json"),
                    "\"dump\": {\"runs\": [{\"first_block\": 5, \"last_block\": 5}, "
                    "{\"first_block\": 9, \"last_block\": 9}]}"));
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        const std::string bin = Slurp(outDir + "/socket" + std::to_string(s) + ".bin");
        ASSERT_EQ(bin.size(), 2 * kBlockBytes);
        EXPECT_EQ(uint8_t(bin[2048]), (s == 1 || s == 3) ? 0x00 : 0xFF);
        EXPECT_EQ(uint8_t(bin[kBlockBytes + 2048]), s == 3 ? 0x00 : 0xFF);
    }

    const std::string none = TempDir();
    std::ostringstream out2, err2;
    ASSERT_EQ(NandJobMain({"--set", "Bad block handling type=1", "--out", none}, out2, err2), 0);
    for (int s = 1; s <= 4; ++s)
        EXPECT_EQ(Slurp(none + "/socket" + std::to_string(s) + ".bin").size(), 0u);
    EXPECT_TRUE(Has(Slurp(none + "/report.json"), "\"dump\": null"));
}

TEST(NandJob, ASocketThatFailsGivesStatusOneAndAnErrorGivesTwo) {
    std::ostringstream out1, err1;
    EXPECT_EQ(NandJobMain({"--set", "Bad block handling type=1", "--fault", "3:id:0x01:0xDC"}, out1,
                          err1),
              1)
        << out1.str() << err1.str();
    EXPECT_TRUE(Has(out1.str(), "socket 3: FAIL")) << out1.str();
    EXPECT_TRUE(Has(out1.str(), "socket 2: PASS")) << out1.str();

    std::ostringstream out2, err2;
    EXPECT_EQ(NandJobMain({"--set", "Bad block handling type=4660"}, out2, err2), 2);
    EXPECT_TRUE(Has(err2.str(), "error 553: Unsupported Bad block handling type ID=0x1234"))
        << err2.str();
}

TEST(NandJob, DemoOutputDumpsEveryBlockWrittenOnAnySocket) {
    const std::string outDir = TempDir();
    std::ostringstream out, err;
    ASSERT_EQ(NandJobMain({"--demo", "--out", outDir}, out, err), 0) << err.str();
    // Socket 4 holds the image's last block on block 26 and its factory's
    // mark on block 2047: every dump holds blocks 0 to 26, then block 2047.
    const std::string s1 = Slurp(outDir + "/socket1.bin");
    const std::string s3 = Slurp(outDir + "/socket3.bin");
    const std::string s4 = Slurp(outDir + "/socket4.bin");
    ASSERT_EQ(s1.size(), 28 * kBlockBytes);
    ASSERT_EQ(s3.size(), 28 * kBlockBytes);
    ASSERT_EQ(s4.size(), 28 * kBlockBytes);
    EXPECT_EQ(uint8_t(s4[27 * kBlockBytes + 2048]), 0x00);
    EXPECT_EQ(uint8_t(s1[27 * kBlockBytes + 2048]), 0xFF);
    // Socket 3 has no bad blocks: its dump starts with the image as it is;
    // socket 1 skips its bad block 3, so image block 3 is its block 4.
    EXPECT_EQ(s3.substr(3 * kBlockBytes, kBlockBytes), s1.substr(4 * kBlockBytes, kBlockBytes));
    EXPECT_EQ(s3.substr(0, 3 * kBlockBytes), s1.substr(0, 3 * kBlockBytes));
    const std::vector<uint8_t> image = DemoImage(kDemoImageBlocks);
    EXPECT_EQ(s3.substr(0, image.size()), std::string(image.begin(), image.end()));
    // Socket 3 ends with erased blocks after the image's 24.
    EXPECT_EQ(s3.substr(24 * kBlockBytes), std::string(4 * kBlockBytes, '\xFF'));
    EXPECT_TRUE(Has(Slurp(outDir + "/report.json"),
                    "\"dump\": {\"runs\": [{\"first_block\": 0, \"last_block\": 26}, "
                    "{\"first_block\": 2047, \"last_block\": 2047}]}"));
}

// An image file with data in its spare bytes, a bad block on one socket and a
// read: the dumps hold each device's blocks in the page+spare layout (spare
// bytes as the image has them, the bad block with its mark), the default
// range covers every block written, and read.bin is what the read gave back.
TEST(NandJob, ImageFileJobDumpsTheLayoutAndTheReadBack) {
    const std::string dir = TempDir();
    std::vector<uint8_t> image = DemoImage(3);
    for (size_t page = 0; page < image.size() / 2112; ++page) {
        for (size_t i = 2048; i < 2112; ++i) image[page * 2112 + i] = uint8_t(page * 3 + i);
        image[page * 2112 + 2048] = 0xFF;  // the mark byte stays good
    }
    std::ofstream(dir + "/image.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    const std::string outDir = dir + "/out";
    std::ostringstream out, err;
    ASSERT_EQ(
        NandJobMain({"--set", "Bad block handling type=1", "--image", dir + "/image.bin", "--bad",
                     "2:1", "--ops", "idcheck,erase,program,verify,read", "--out", outDir},
                    out, err),
        0)
        << out.str() << err.str();
    EXPECT_TRUE(Has(out.str(), "read back: equals the image\n")) << out.str();
    EXPECT_TRUE(Has(out.str(), "host memory still allocated: 0 bytes in 0 blocks\n")) << out.str();
    EXPECT_EQ(Slurp(outDir + "/read.bin"), std::string(image.begin(), image.end()));
    EXPECT_TRUE(Has(Slurp(outDir + "/report.json"),
                    "\"dump\": {\"runs\": [{\"first_block\": 0, \"last_block\": 3}]}"));

    const std::string img(image.begin(), image.end());
    auto block = [&](size_t b) { return img.substr(b * kBlockBytes, kBlockBytes); };
    const std::string erased(kBlockBytes, '\xFF');
    struct Case {
        int socket;
        int images[4];  // image block on device blocks 0-3; -1 erased, -2 the factory's mark
    };
    const Case cases[] = {
        {1, {0, 1, 2, -1}}, {2, {0, -2, 1, 2}}, {3, {0, 1, 2, -1}}, {4, {0, 1, 2, -1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.socket);
        const std::string bin = Slurp(outDir + "/socket" + std::to_string(c.socket) + ".bin");
        ASSERT_EQ(bin.size(), 4 * kBlockBytes);
        for (int b = 0; b < 4; ++b) {
            SCOPED_TRACE(b);
            const std::string got = bin.substr(size_t(b) * kBlockBytes, kBlockBytes);
            if (c.images[b] >= 0)
                EXPECT_TRUE(got == block(size_t(c.images[b])));
            else if (c.images[b] == -1)
                EXPECT_TRUE(got == erased);
            else
                EXPECT_EQ(uint8_t(got[2048]), 0x00);
        }
    }
}

// An image that ends inside a block (3 blocks and 1 page of the skip job
// file) is named, and the host serves the rest of its last block erased, as
// it serves the blocks past the image: the job passes, every socket holds
// the page and no more of block 3, and each reads the padded image back.
TEST(NandJob, AnImageEndingInsideABlockIsPaddedWithErasedBytes) {
    const std::string dir = TempDir();
    const std::vector<uint8_t> four = PatternImage(4);
    const size_t bytes = 3 * kBlockBytes + 2112;
    std::vector<uint8_t> image(four.begin(), four.begin() + ptrdiff_t(bytes));
    std::ofstream(dir + "/short.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    std::ostringstream out, err;
    EXPECT_EQ(
        NandJobMain({"--settings", JobsDir() + "/1-skip.ini", "--image", dir + "/short.bin",
                     "--bad", "2:1", "--ops", "erase,program,verify,read", "--out", dir + "/out"},
                    out, err),
        0)
        << out.str() << err.str();
    EXPECT_TRUE(Has(err.str(),
                    "nandjob: note: the image has 407616 bytes, not a whole number of blocks of "
                    "135168: the host pads its last block 3 with erased (0xFF) bytes\n"))
        << err.str();
    size_t readBacks = 0;
    for (size_t at = out.str().find("read back: equals the image\n"); at != std::string::npos;
         at = out.str().find("read back: equals the image\n", at + 1))
        ++readBacks;
    EXPECT_EQ(readBacks, 4u) << out.str();
    std::vector<uint8_t> padded = image;
    padded.resize(4 * kBlockBytes, 0xFF);
    EXPECT_TRUE(Slurp(dir + "/out/read.bin") == std::string(padded.begin(), padded.end()));
    for (int s = 1; s <= 4; ++s) {
        SCOPED_TRACE(s);
        const std::string bin = Slurp(dir + "/out/socket" + std::to_string(s) + ".bin");
        // Socket 2 skips its bad block 1: image block 3 is on its block 4.
        const size_t at = (s == 2 ? 4 : 3) * kBlockBytes;
        ASSERT_GE(bin.size(), at + kBlockBytes);
        EXPECT_TRUE(bin.substr(at, 2112) ==
                    std::string(four.begin() + 3 * kBlockBytes, four.begin() + ptrdiff_t(bytes)));
        EXPECT_EQ(bin.substr(at + 2112, kBlockBytes - 2112),
                  std::string(kBlockBytes - 2112, '\xFF'));
    }

    std::ostringstream out2, err2;
    EXPECT_EQ(NandJobMain({"--demo"}, out2, err2), 0);
    EXPECT_FALSE(Has(err2.str(), "note:")) << err2.str();
}
