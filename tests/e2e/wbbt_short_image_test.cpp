// The SG and ST table schemes with a 48-block image: every socket's device
// as with the image padded with erased blocks to the whole device, tables
// included.
#include "tests/e2e/mtdbbt_wbbt_short_image.h"

using namespace shortimg;

namespace {

const Case kCases[] = {
    {227, 48, 2047, [](Job& j) { j.Set("Hardware ECC", 0); }},
    {244, 48, 2046,
     [](Job& j) {
         j.Set("Hardware ECC", 0);
         Qmp(j, kSgLayout, true);
     }},
    {272, 48, 2046,
     [](Job& j) {
         j.Set("bad block detection", 2);
         Qmp(j, kSgLayout, true);
     }},
    {303, 48, 2046,
     [](Job& j) {
         j.Set("bad block detection", 2);
         Qmp(j, kSgLayout, true);
     }},
    {319, 0, 2046,
     [](Job& j) {
         j.Set("bad block detection", 2);
         Qmp(j, {{0, 9, 8}, {10, 39, 24}}, true);
     }},
};

class SgShortImage : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(SgShortImage, TablesAreProgrammedWhateverTheImageLength) {
    ExpectShortImageAsWhole(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Schemes, SgShortImage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) {
                             return "scheme" + std::to_string(i.param.id);
                         });
