// Image pages that a layout leaves off the device on purpose (a table block
// in the place of image block 0, a list page in the place of an image page,
// the reserve the image also covers, the pages a setting leaves erased):
// when they carry data the event log names them and says why, so no data is
// dropped without a word; when they are erased nothing is said.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/SchemeFixture.h"

using testsupport::SchemeFixture;

namespace {

struct Case {
    const char* what;
    uint32_t id;
    std::vector<std::pair<std::string, uint32_t>> settings;
    uint32_t devBlocks;
    uint32_t imageBlocks;
    uint32_t firstBlock, lastBlock;  // the image blocks left out
    uint32_t firstPage, lastPage;    // their pages left out
    const char* text;
};

const Case kCases[] = {
    {"344's block 0", 344,
     {{"FreePoolBlks MAX", 1}, {"FreePoolBlks 0", 2040}, {"onfi_id 0", 255}, {"onfi_id 1", 255},
      {"onfi_id 2", 255}, {"onfi_id 3", 255}, {"onfi_id 4", 255},
      {"Erase mark programming - Conti", 0}, {"Bad block allowed per chip-Conti", 1}},
     2048, 24, 0, 0, 0, 63,
     "Image block 0 carries data the layout does not program: block 0 holds each socket's "
     "bad-block table in page 0, its other pages stay erased"},
    {"277's block 0", 277, {}, 2048, 24, 0, 0, 0, 63,
     "Image block 0 carries data the layout does not program: device block 0 holds each "
     "socket's remap table and the filler pages"},
    {"247's block 0", 247, {}, 2048, 24, 0, 0, 0, 63,
     "Image block 0 carries data the layout does not program: logical block 0 holds each "
     "socket's block-number table"},
    {"39's page 15 of block 0", 39, {}, 2048, 24, 0, 0, 15, 15,
     "Image block 0 page 15 carries data the layout does not program: it holds each socket's "
     "bad-block list"},
    {"101's page 1 of block 0", 101, {}, 2048, 24, 0, 0, 1, 1,
     "Image block 0 page 1 carries data the layout does not program: it holds each socket's "
     "bad-block list"},
    {"148's reserve", 148, {{"Bad Block Table Size", 40}, {"Bit Mask Table Size", 32}}, 256, 256,
     214, 253, 0, 63,
     "Image blocks 214-253 carry data the layout does not program: they lie in the reserve "
     "area, which holds replacements"},
    {"108's pages before the table page", 108,
     {{"MON: Number of Reserved blocks", 16},
      {"MON: Force filling FF to reserved bad block tables", 1}},
     2048, 24, 0, 0, 40, 62,
     "Image block 0 pages 40-62 carries data the layout does not program: the pages before "
     "block 0's table page stay erased"},
};

}  // namespace

TEST(ImageLeftOut, PagesTheLayoutLeavesOutAreNamedWhenTheyCarryData) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        for (const bool erased : {false, true}) {
            SCOPED_TRACE(erased ? "those pages erased" : "those pages hold data");
            SchemeFixture fx;
            fx.geometry.dev_blocks = c.devBlocks;
            fx.geometry.img_blocks = c.imageBlocks;
            const uint64_t pageBytes = fx.geometry.PageBytes();
            const uint64_t blockBytes = fx.geometry.BlockBytes();
            std::vector<uint8_t> img(size_t(c.imageBlocks * blockBytes));
            for (uint64_t o = 0; o < img.size(); ++o) img[size_t(o)] = uint8_t(o * 7 + o / 2112);
            if (erased)
                for (uint32_t b = c.firstBlock; b <= c.lastBlock; ++b)
                    for (uint32_t p = c.firstPage; p <= c.lastPage; ++p)
                        std::fill_n(img.begin() + b * blockBytes + p * pageBytes, pageBytes, 0xFF);
            fx.ImageSet(std::move(img));
            for (const auto& [name, value] : c.settings) fx.Set(name, value);
            fx.Construct(c.id);
            EXPECT_EQ(fx.EventLogHas(c.text), !erased);
            EXPECT_FALSE(fx.Host().EventLogContains("data the layout does not program") && erased);
        }
    }
}
