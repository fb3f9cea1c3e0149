// The MTD-style table schemes with a 48-block image: every socket's device
// as with the image padded with erased blocks to the whole device, tables
// included.
#include "tests/e2e/mtdbbt_wbbt_short_image.h"

using namespace shortimg;

namespace {

const Case kCases[] = {
    {117, 0, 2047, [](Job& j) { e2e::PartitionSettingsSet(j, "SMP", 1, 16, kGapLayout); }},
    {184, 0, 2047,
     [](Job& j) {
         Qmp(j, {{0, 9, 8}, {10, 19, 6}});
     }},
    {234, 0, 2046, MtdTables},
    {285, 0, 2047, [](Job&) {}},
    {289, 0, 2046, MtdTables},
    {291, 0, 2046, MtdTables},
    {304, 0, 2046, MtdTables},
    {308, 0, 2046, [](Job& j) { Qmp(j, kGapLayout); }},
    {318, 0, 2046, MtdTables},
};

class MtdShortImage : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(MtdShortImage, TablesAreProgrammedWhateverTheImageLength) {
    ExpectShortImageAsWhole(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Schemes, MtdShortImage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return "scheme" + std::to_string(i.param.id);
                         });
