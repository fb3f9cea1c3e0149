// The runner's listing of the registered schemes (nandjob --list-schemes).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "bbm/BBSchemeRegistry.h"
#include "sim/runner/SchemeList.h"

// One line per registration in id order, id then display name.
TEST(SchemeList, OneLinePerRegistration) {
    // The listing is taken once as text, so its order, its content and its line count are judged
    // on the same string, and the printed form is compared with it at the end.
    const std::string list = sim::runner::SchemeListText();
    std::istringstream lines(list);
    std::string line;
    // Starting below id 0 lets the first line pass the strict comparison, which also rejects an id
    // listed twice.
    long before = -1;
    while (std::getline(lines, line)) {
        // The id fills the first five columns, padded with blanks that stol skips: "  181" gives
        // 181.
        const long id = std::stol(line.substr(0, 5));
        EXPECT_LT(before, id) << line;
        before = id;
    }
    // The catalogue's listing alike.
    std::istringstream catalogue(sim::runner::SchemeCatalogueText("/nonexistent"));
    // Without this reset the catalogue's first id would be compared with the last id of the list.
    before = -1;
    while (std::getline(catalogue, line)) {
        const long id = std::stol(line.substr(0, 5));
        EXPECT_LT(before, id) << line;
        before = id;
    }
    EXPECT_EQ(list.rfind("    0  None\n    1  Skip Bad Blocks\n", 0), 0u);
    for (const char* line :
         {"    6  Qualcomm MSM6100 style\n", "  181  Skip with Atmel BBM Largepage\n",
          "  251  Skip BCH24-EC\n", "  278  Skip With 3 ByteECC\n",
          "  299  Skip Bad Blocks with ECC\n", "  315  Skip BB With Hamming Ecc\n",
          "  322  Skip BB With BBT With BCH4 Ecc\n", "  329  Skip SG BCH4 32B Spare\n"})
        EXPECT_NE(list.find(line), std::string::npos) << line;
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), BBSchemeTableGet().iNumBBQEntries);
    std::ostringstream out;
    sim::runner::PrintSchemeList(out);
    EXPECT_EQ(out.str(), list);
}
