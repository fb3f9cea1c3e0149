// The job settings file and the command line as the operator writes them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "sim/runner/CommandLine.h"
#include "sim/runner/Settings.h"

using namespace sim::runner;

namespace {

// The static initializer runs once per process, so the tests share one directory. mkdtemp rewrites
// the X characters in place, hence the writable array; if it fails, the files go straight into
// /tmp.
std::string TempDir() {
    static std::string dir = [] {
        char tmpl[] = "/tmp/nandjob_settings_XXXXXX";
        const char* d = mkdtemp(tmpl);
        return std::string(d ? d : "/tmp");
    }();
    return dir;
}

// The temporary stream is closed at the end of its statement, so the bytes are written out before
// the path is returned. A second call with the same name replaces the file, and a name with a
// subdirectory needs that directory to exist already.
std::string WriteTemp(const std::string& name, const std::string& bytes) {
    std::string path = TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// One line and the setting it must give. isData decides which of the last two fields is compared:
// data for quoted text, value for a number.
struct GoodLine {
    const char* line;
    const char* name;
    bool isData;
    uint32_t value;
    const char* data;
};

}  // namespace

TEST(SettingsFile, ParsesEachValueForm) {
    // Numbers reach up to 4294967295, the largest 32-bit value, in decimal or hex with either case
    // of the prefix. Inside quotes '#' and '=' are ordinary characters, and a backslash escapes a
    // quote or another backslash.
    const GoodLine cases[] = {
        {"Bad block handling type = 1", "Bad block handling type", false, 1, ""},
        {"BB: max allowed=40", "BB: max allowed", false, 40, ""},
        {"  SFSPCFY: reserved4 = 0x80000000  ", "SFSPCFY: reserved4", false, 0x80000000u, ""},
        {"Mask = 0XfFfF", "Mask", false, 0xFFFF, ""},
        {"Largest = 4294967295", "Largest", false, 0xFFFFFFFFu, ""},
        {"Hex largest = 0xFFFFFFFF", "Hex largest", false, 0xFFFFFFFFu, ""},
        {"Zero = 0", "Zero", false, 0, ""},
        {"Verify Level = 25 # a trailing comment", "Verify Level", false, 25, ""},
        {"Name = \"boot # not a comment\"", "Name", true, 0, "boot # not a comment"},
        {"Quoted = \"a \\\"b\\\" \\\\ c\"", "Quoted", true, 0, "a \"b\" \\ c"},
        {"Empty text = \"\"", "Empty text", true, 0, ""},
        {"With equals = \"x=y\"", "With equals", true, 0, "x=y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Settings s;
        ParseSettingLine(c.line, "", "t", s);
        // The asserts stop here before the iterator is used; exactly one setting also rules out a
        // stray name made from a comment or from text after a second '='.
        ASSERT_EQ(s.size(), 1u);
        auto it = s.find(c.name);
        ASSERT_NE(it, s.end());
        EXPECT_EQ(it->second.isData, c.isData);
        if (c.isData) {
            EXPECT_EQ(std::string(it->second.data.begin(), it->second.data.end()), c.data);
        } else {
            EXPECT_EQ(it->second.value, c.value);
        }
    }
}

TEST(SettingsFile, SkipsCommentsAndBlankLinesAndLaterLinesWin) {
    // Three of these lines assign a value but only two names result, as 0x2 replaces the earlier
    // 1. One line ends in "\r\n" to show that the carriage return does not become part of the
    // number.
    std::string text =
        "# a job\n"
        "\n"
        "   # indented comment\n"
        "Bad block handling type = 1\r\n"
        "Fill bad block with zero = 0\n"
        "Bad block handling type = 0x2   # replaced\n";
    Settings s;
    ParseSettingsText(text, "job.ini", "", s);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.at("Bad block handling type").value, 2u);
    EXPECT_EQ(s.at("Fill bad block with zero").value, 0u);
}

TEST(SettingsFile, DataFromAFileNextToTheSettings) {
    // The length is given because the data starts with a zero byte; built from the literal alone,
    // the string would be empty.
    std::string blob("\x00\x01\xFF\x7F", 4);
    WriteTemp("table.bin", blob);
    // The file name after '@' has no directory. It is found because ParseSettingsFile looks beside
    // job.ini, not in the directory the test runs from.
    std::string path = WriteTemp("job.ini", "Special table = @table.bin\nCount = 3\n");
    Settings s;
    ParseSettingsFile(path, s);
    ASSERT_TRUE(s.at("Special table").isData);
    EXPECT_EQ(std::string(s.at("Special table").data.begin(), s.at("Special table").data.end()),
              blob);
    // The line after the '@' value must still be read as an ordinary setting.
    EXPECT_EQ(s.at("Count").value, 3u);
}

TEST(SettingsFile, BadLinesNameTheLineAndTheFault) {
    struct Bad {
        const char* line;
        const char* expect;  // part of the message
    };
    // 4294967296 and 0x100000000 are both one more than 32 bits can hold, and must be refused
    // instead of wrapping to 0. A bare "0x" has no digits and is refused too.
    const Bad cases[] = {
        {"no equals sign here", "expected 'display name = value'"},
        {"= 5", "missing setting name"},
        {"Name =", "missing value"},
        {"Name = 12abc", "bad value '12abc'"},
        {"Name = -1", "bad value '-1'"},
        {"Name = 4294967296", "bad value"},
        {"Name = 0x100000000", "bad value"},
        {"Name = 0x", "bad value"},
        {"Name = 1 2", "bad value '1 2'"},
        {"Name = \"open", "unterminated string"},
        {"Name = \"a\" b", "text after the closing quote"},
        {"Name = \"bad \\q escape\"", "unknown escape"},
        {"Name = @", "missing file name"},
        {"Name = @does-not-exist.bin", "cannot read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Settings s;
        try {
            // The comment in front puts the bad line second, so finding "job.ini:2" proves that
            // skipped lines are counted as well.
            ParseSettingsText(std::string("# first\n") + c.line + "\n", "job.ini", TempDir(), s);
            // Reached only if the parser threw nothing. An exception of another type is not caught
            // below and fails the test on its own.
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            std::string msg = e.what();
            EXPECT_NE(msg.find("job.ini:2"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
        }
    }
}

TEST(CommandLine, ReadsEveryOption) {
    std::string ini = WriteTemp("cl.ini", "Bad block handling type = 1\n");
    // One block's worth of data: 64 pages of 2112 bytes, 135168 bytes in all.
    std::string img = WriteTemp("img.bin", std::string(2112 * 64, '\x5A'));
    // Options that may be repeated add to what came before. Block 10 of socket 1 is given twice to
    // show that duplicates collapse, and "4:7-9,3" mixes a range with a single block out of order.
    CommandLine cl = ParseCommandLine({"--settings", ini,
                                       "--set",      "Verify Level = 50",
                                       "--image",    img,
                                       "--sockets",  "1,3,4",
                                       "--bad",      "1:10,200",
                                       "--bad",      "3:5",
                                       "--bad",      "1:10",
                                       "--bad",      "4:7-9,3",
                                       "--fault",    "3:program:4:7",
                                       "--fault",    "2:id:0x2C:0xDA",
                                       "--fpga",     "0xF116:5",
                                       "--window",   "0x21000",
                                       "--ops",      "idcheck,program,verify",
                                       "--out",      "outdir",
                                       "--dump",     "0-31"});
    const Job& j = cl.job;
    EXPECT_EQ(j.settings.at("Bad block handling type").value, 1u);
    EXPECT_EQ(j.settings.at("Verify Level").value, 50u);
    EXPECT_EQ(j.image.size(), 2112u * 64);
    // Socket n sets bit n - 1: sockets 1, 3 and 4 give 1 + 4 + 8 = 0xD.
    EXPECT_EQ(j.socketMask, 0xDu);
    // factoryBad is indexed from 0, so entry 0 belongs to socket 1. The lists come out ascending
    // and without repeats whatever order the operator used.
    EXPECT_EQ(j.factoryBad[0], (std::vector<uint32_t>{10, 200}));
    EXPECT_TRUE(j.factoryBad[1].empty());
    EXPECT_EQ(j.factoryBad[2], (std::vector<uint32_t>{5}));
    EXPECT_EQ(j.factoryBad[3], (std::vector<uint32_t>{3, 7, 8, 9}));
    ASSERT_EQ(j.faults.size(), 2u);
    EXPECT_EQ(j.faults[0].kind, Fault::ProgramFail);
    // Unlike the index into factoryBad, a fault keeps the socket number as the operator wrote it,
    // counted from 1.
    EXPECT_EQ(j.faults[0].socket, 3);
    EXPECT_EQ(j.faults[0].block, 4u);
    EXPECT_EQ(j.faults[0].page, 7u);
    EXPECT_EQ(j.faults[1].kind, Fault::WrongId);
    EXPECT_EQ(j.faults[1].maker, 0x2C);
    EXPECT_EQ(j.faults[1].device, 0xDA);
    EXPECT_TRUE(j.fpgaGiven);
    EXPECT_EQ(j.fpgaVersion, 0xF116u);
    EXPECT_EQ(j.fpgaRevision, 5u);
    EXPECT_EQ(j.windowBytes, 0x21000u);
    EXPECT_EQ(j.ops, (std::vector<OpKind>{OpKind::IdCheck, OpKind::Program, OpKind::Verify}));
    EXPECT_EQ(cl.outDir, "outdir");
    EXPECT_TRUE(cl.dumpGiven);
    EXPECT_EQ(cl.dumpFirst, 0u);
    EXPECT_EQ(cl.dumpLast, 31u);
}

// The value is COUNT:SEED. Two runs share seed 7 and the third uses 8, so the lists can be
// compared for being both repeatable and dependent on the seed.
TEST(CommandLine, RandomBadBlocksAreDistinctRepeatableAndAddToTheGivenOnes) {
    CommandLine a = ParseCommandLine({"--bad-random", "12:7", "--bad", "2:0"});
    CommandLine b = ParseCommandLine({"--bad-random", "12:7"});
    CommandLine c = ParseCommandLine({"--bad-random", "12:8"});
    for (int s = 0; s < kSockets; ++s) {
        const auto& list = b.job.factoryBad[s];
        ASSERT_EQ(list.size(), 12u);
        // A strictly rising list is sorted and free of duplicates, so this one comparison proves
        // the 12 blocks distinct.
        for (size_t i = 1; i < list.size(); ++i) EXPECT_LT(list[i - 1], list[i]);
        for (uint32_t blk : list) {
            // Block 0 is kept out of the random choice. That is why adding "2:0" in the first
            // command line must give 13 entries rather than meet a block already drawn.
            EXPECT_GE(blk, 1u);
            EXPECT_LT(blk, kDeviceBlocks);
        }
    }
    // The explicit block was given for socket 2, so socket 1 must keep exactly the list it has
    // without it.
    EXPECT_EQ(a.job.factoryBad[0], b.job.factoryBad[0]);
    EXPECT_EQ(a.job.factoryBad[1].size(), 13u);
    EXPECT_EQ(a.job.factoryBad[1].front(), 0u);
    EXPECT_NE(b.job.factoryBad, c.job.factoryBad);
    // Within one run the sockets get different lists, not one list copied to each.
    EXPECT_NE(b.job.factoryBad[0], b.job.factoryBad[1]);
}

// With no image there is nothing to program, so the job falls back to the id check alone. A window
// of 0 here means none was given; the operator may not write 0 himself.
TEST(CommandLine, DefaultsAreAllSocketsAndAnIdCheck) {
    CommandLine cl = ParseCommandLine({});
    EXPECT_EQ(cl.job.socketMask, 0xFu);
    EXPECT_EQ(cl.job.ops, std::vector<OpKind>{OpKind::IdCheck});
    EXPECT_FALSE(cl.dumpGiven);
    EXPECT_TRUE(cl.outDir.empty());
    EXPECT_EQ(cl.job.windowBytes, 0u);
    EXPECT_FALSE(cl.job.fpgaGiven);
}

TEST(CommandLine, BadArgumentsExitTwoWithAMessage) {
    std::string badIni = WriteTemp("bad.ini", "Bad block handling type = one\n");
    // One byte more than the device holds (sparse: nothing is stored).
    std::string tooBig = WriteTemp("too_big.bin", "");
    // truncate lengthens the empty file to the wanted size. The device holds 2048 * 135168 =
    // 276824064 bytes, the number the message must quote, and this file has one more.
    ASSERT_EQ(truncate(tooBig.c_str(), off_t(kDeviceImageBytes + 1)), 0);
    const std::string empty = WriteTemp("empty.bin", "");
    // A file of valid size, so the --device cases can fail only for naming a socket twice.
    const std::string block = WriteTemp("block.bin", std::string(kBlockImageBytes, '\xFF'));
    const std::string devices = TempDir() + "/devices";
    ::mkdir(devices.c_str(), 0777);
    // These files stay empty; the cases that use them expect the complaint about a socket given
    // twice, not one about their content.
    for (int s = 1; s <= 4; ++s) WriteTemp("devices/socket" + std::to_string(s) + ".bin", "");
    // One whole command line and a part of the error it must print. The part is a std::string
    // because several messages quote paths made at run time.
    struct Bad {
        std::vector<std::string> args;
        std::string expect;
    };
    // Blocks run from 0 to 2047, so 2048 is the first one refused, alone or as the end of a range.
    // Conflicts between options are tried in both orders: --bad before or after --sockets, and
    // --device before or after --devices, where the message lists them in the order given.
    const Bad cases[] = {
        {{"--frobnicate"}, "unknown argument '--frobnicate'"},
        {{"--settings"}, "--settings needs a value"},
        {{"--settings", badIni}, "bad.ini:1: Bad block handling type: bad value 'one'"},
        {{"--settings", TempDir() + "/missing.ini"}, "cannot read"},
        {{"--set", "no equals"}, "expected 'display name = value'"},
        {{"--set", "#Bad block handling type=1"}, "--set needs 'name=value'"},
        {{"--set", "  "}, "--set needs 'name=value'"},
        {{"--image", TempDir() + "/missing.bin"}, "cannot read"},
        {{"--image", tooBig}, "bytes, more than the device holds (276824064)"},
        {{"--sockets", "1,5"}, "bad socket '5'"},
        {{"--sockets", ""}, "names no socket"},
        {{"--bad", "1"}, "--bad needs S:B"},
        {{"--bad", "0:4"}, "bad socket '0'"},
        {{"--bad", "1:2048"}, "block 2048 is not on the device"},
        {{"--bad", "1:x"}, "bad block 'x'"},
        {{"--bad", "1:9-3"}, "the range 9-3 ends before it starts"},
        {{"--bad", "1:5-2048"}, "block 2048 is not on the device"},
        {{"--bad", "1:5-"}, "bad block ''"},
        {{"--bad-random", "2048"}, "too many blocks"},
        {{"--fault", "1:melt:3"}, "unknown fault kind 'melt'"},
        {{"--fault", "1:program:3"}, "bad fault '1:program:3'"},
        {{"--fault", "1:id:0x100:1"}, "ids are bytes"},
        {{"--fpga", "a:b"}, "bad FPGA version"},
        {{"--fpga", "0x10000"}, "the version is 16 bits"},
        {{"--fpga", "8:256"}, "the revision 8 bits"},
        {{"--window", "big"}, "bad window size"},
        {{"--ops", "idcheck,format"}, "unknown operation 'format'"},
        {{"--ops", "idcheck,verify"}, "--ops verify needs an --image"},
        {{"--dump", "10"}, "--dump needs FIRST-LAST"},
        {{"--demo", "--bad", "1:5"},
         "--demo runs its own job (only --out and --dump go with it), not --bad"},
        {{"--out", "/tmp/x", "--demo", "--set", "a=1"}, "not --set"},
        {{"--dump", "10-5"}, "FIRST is after LAST"},
        {{"--dump", "0-2048"}, "block 2048 is not on the device"},
        // Input the job would drop or read otherwise without a word.
        {{"--set", "Kernel Block #=20"},
         "expected 'display name = value', not 'Kernel Block' (a '#' outside quotes starts a "
         "comment: quote a name that holds one, \"Kernel Block #\" = 20)"},
        {{"--set", "Part {a..b} Start=1"},
         "the range {a..b} does not count from one decimal number to another"},
        {{"--window", "0"}, "--window 0: a request covers at least one block"},
        {{"--image", empty}, "--image " + empty + " is an empty file"},
        {{"--sockets", "1,2", "--bad", "3:4"},
         "--bad names socket 3, which --sockets leaves out of the job"},
        {{"--bad", "4:1", "--sockets", "1-3"}, "bad socket '1-3'"},
        {{"--bad", "4:1", "--sockets", "1,2,3"}, "--bad names socket 4"},
        {{"--device", "2:" + block, "--device", "2:" + block + "@5"},
         "socket 2's device is given twice (--device 2:" + block + ", then --device 2:" + block +
             "@5)"},
        {{"--device", "1:" + block, "--devices", devices},
         "socket 1's device is given twice (--device 1:" + block + ", then --devices " + devices +
             ")"},
        {{"--devices", devices, "--device", "3:" + block},
         "socket 3's device is given twice (--devices " + devices + ", then --device 3:"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        std::ostringstream out, err;
        // NandJobMain turns a bad argument into status 2 and text on the error stream; an
        // exception leaving it would fail the test.
        EXPECT_EQ(NandJobMain(c.args, out, err), 2);
        EXPECT_NE(err.str().find(c.expect), std::string::npos) << err.str();
        // The reason and where to look, not the whole usage.
        EXPECT_NE(err.str().find("\nsee nandjob --help\n"), std::string::npos) << err.str();
        EXPECT_EQ(err.str().find("usage: nandjob"), std::string::npos) << err.str();
    }
}

// Names a scheme asks for as written: a quoted name keeps its '#' and its
// outer blanks, a '#' outside quotes starts a comment, and a numbered range
// gives one setting per number.
TEST(SettingsFile, QuotedNamesCommentsAndNumberedRanges) {
    // The names are those the parser must store, after quotes and escapes are resolved and ranges
    // expanded. All names from one line share the same value.
    struct Case {
        const char* line;
        std::vector<std::string> names;  // every setting the line gives, in order
        uint32_t value;
    };
    // Blanks at the ends of a name survive only inside quotes. Two ranges in one name combine, so
    // {1..2}.{3..4} gives 2 * 2 = 4 names, while braces without ".." are left as part of the name.
    const Case cases[] = {
        {"\"Kernel Block #\" = 20", {"Kernel Block #"}, 20},
        {"  \"# of Allowable Bad Blocks in Boot Area\"=3  # a comment",
         {"# of Allowable Bad Blocks in Boot Area"},
         3},
        {"\"ARMDSP Checksum 0 \" = 0x1234", {"ARMDSP Checksum 0 "}, 0x1234},
        {"\"  lead and trail  \" = 1", {"  lead and trail  "}, 1},
        {"\"Internal ECC Starting Block #\"\t=\t7#comment right after",
         {"Internal ECC Starting Block #"},
         7},
        {"Plain name = 9#no blank before the comment", {"Plain name"}, 9},
        {"\"Escaped \\\" quote\" = 2", {"Escaped \" quote"}, 2},
        {"Part {1..3} Start = 0xFFFFFFFF",
         {"Part 1 Start", "Part 2 Start", "Part 3 Start"},
         0xFFFFFFFFu},
        {"\"ARMDSP Checksum {0..1} \" = 5", {"ARMDSP Checksum 0 ", "ARMDSP Checksum 1 "}, 5},
        {"Only {7..7} = 1", {"Only 7"}, 1},
        {"Grid {1..2}.{3..4} = 6", {"Grid 1.3", "Grid 1.4", "Grid 2.3", "Grid 2.4"}, 6},
        {"Braces {kept} = 4", {"Braces {kept}"}, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Settings s;
        ParseSettingLine(c.line, "", "t", s);
        std::vector<std::string> want = c.names;
        // The loop below meets the settings in sorted order of their names, so the wanted list has
        // to be sorted the same way before the two are compared.
        std::sort(want.begin(), want.end());
        std::vector<std::string> got;
        for (const auto& kv : s) {
            got.push_back(kv.first);
            EXPECT_FALSE(kv.second.isData);
            EXPECT_EQ(kv.second.value, c.value);
        }
        EXPECT_EQ(got, want);
    }
    // A wide range: exactly the numbers from A to B, each once.
    Settings wide;
    ParseSettingLine("\"QMP Partition {5..256} Start\" = 0xFFFFFFFF", "", "t", wide);
    // Both ends belong to the range: 256 - 5 + 1 = 252 names. The neighbours 4 and 257 are checked
    // below to catch an end that is off by one.
    EXPECT_EQ(wide.size(), 252u);
    EXPECT_EQ(wide.count("QMP Partition 4 Start"), 0u);
    EXPECT_EQ(wide.at("QMP Partition 5 Start").value, 0xFFFFFFFFu);
    EXPECT_EQ(wide.at("QMP Partition 256 Start").value, 0xFFFFFFFFu);
    EXPECT_EQ(wide.count("QMP Partition 257 Start"), 0u);
    // A data value goes to every name of the range.
    Settings data;
    // The braces expand in the name only, and the '#' in the quoted value is data, so both labels
    // must hold "a#b".
    ParseSettingLine("Label {1..2} = \"a#b\"", "", "t", data);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(std::string(data.at("Label 2").data.begin(), data.at("Label 2").data.end()), "a#b");
}

TEST(SettingsFile, BadNamesAndRangesNameTheLine) {
    struct Bad {
        const char* line;
        const char* expect;
    };
    // The limit applies to the names a line makes in total. {0..70000} alone passes it with 70001;
    // {0..300}{0..300} has two small ranges but their product is 301 * 301 = 90601.
    const Bad cases[] = {
        {"\"Kernel Block # = 20", "unterminated string"},
        {"\"Kernel Block #\" 20", "after the quoted name"},
        {"\"Kernel Block #\" x = 20", "after the quoted name"},
        {"\"\" = 1", "missing setting name"},
        {"Kernel Block # = 20",
         "expected 'display name = value', not 'Kernel Block' (a '#' outside quotes starts a "
         "comment: quote a name that holds one, \"Kernel Block #\" = 20)"},
        // A range that does not count would be kept as a name of its own.
        {"Not a range {a..b} = 4", "the range {a..b} does not count from one decimal number"},
        {"Half {1..} = 4", "the range {1..} does not count"},
        {"Hex {0x1..0x3} = 4", "the range {0x1..0x3} does not count"},
        {"Part {5..3} = 1", "counts down"},
        {"Part {0..70000} = 1", "more than 65536 names"},
        {"P {0..300}{0..300} = 1", "more than 65536 names"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        Settings s;
        try {
            ParseSettingsText(std::string("# first\n") + c.line + "\n", "job.ini", "", s);
            ADD_FAILURE() << "accepted";
        } catch (const SettingsError& e) {
            std::string msg = e.what();
            EXPECT_NE(msg.find("job.ini:2"), std::string::npos) << msg;
            EXPECT_NE(msg.find(c.expect), std::string::npos) << msg;
        }
    }
}

TEST(CommandLine, SetTakesQuotedNamesAndRanges) {
    // The inner quotes are part of the argument, as the program receives it once a shell has
    // removed its own. The text then follows the rules of a settings line, trailing comment
    // included.
    CommandLine cl = ParseCommandLine({"--set", "\"# of Allowable Bad Blocks in Boot Area\"=4",
                                       "--set", "\"Kernel Block #\" = 20 # comment", "--set",
                                       "\"ARMDSP Checksum {0..2} \"=0x10"});
    const Settings& s = cl.job.settings;
    EXPECT_EQ(s.at("# of Allowable Bad Blocks in Boot Area").value, 4u);
    EXPECT_EQ(s.at("Kernel Block #").value, 20u);
    // The blank before the closing quote belongs to the name; looking it up without that blank
    // would throw.
    EXPECT_EQ(s.at("ARMDSP Checksum 2 ").value, 0x10u);
    // One setting from each of the first two options and three from the range 0 to 2.
    EXPECT_EQ(s.size(), 5u);
}

TEST(CommandLine, HelpAndMakeImage) {
    std::ostringstream out, err;
    EXPECT_EQ(NandJobMain({"--help"}, out, err), 0);
    // Help that was asked for goes to the output stream, starts with the usage and leaves the
    // error stream empty, unlike the usage that errors must not print.
    EXPECT_EQ(out.str().find("usage: nandjob"), 0u);
    EXPECT_TRUE(err.str().empty());

    const std::string path = TempDir() + "/pattern.bin";
    std::ostringstream out2, err2;
    // --make-image takes two values, a block count and a path. The assert prints the error text
    // and stops before a missing file is read.
    ASSERT_EQ(NandJobMain({"--make-image", "3", path}, out2, err2), 0) << err2.str();
    std::ifstream f(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // Three blocks of 135168 bytes make 405504; the file is read in binary so that no byte is
    // translated.
    EXPECT_EQ(bytes.size(), 3u * kBlockImageBytes);

    struct Bad {
        std::vector<std::string> args;
        const char* expect;
    };
    // The count is checked on both sides of its range, with 0 and 2049. A command line with the
    // path left out must be refused, and so must one that adds a job option such as --bad.
    const Bad cases[] = {
        {{"--make-image", "0", path}, "1 to 2048 blocks"},
        {{"--make-image", "2049", path}, "1 to 2048 blocks"},
        {{"--make-image", "x", path}, "bad block count"},
        {{"--make-image", "2"}, "--make-image needs a value"},
        {{"--make-image", "2", path, "--bad", "1:3"}, "not with --bad"},
        {{"--make-image", "2", "/nonexistent-dir/x.bin"}, "cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        std::ostringstream o, e;
        // These errors use the same status 2 as a bad job command line, including the path that
        // cannot be written.
        EXPECT_EQ(NandJobMain(c.args, o, e), 2);
        EXPECT_NE(e.str().find(c.expect), std::string::npos) << e.str();
    }
}
