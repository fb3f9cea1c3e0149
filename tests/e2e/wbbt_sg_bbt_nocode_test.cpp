// Scheme 227 "Skip_SG_BBT" in whole jobs: with "Hardware ECC" not 0 the tables
// carry no code; the rest is as with it.
#include "tests/e2e/wbbt_sg_bbt.h"

using namespace sim::runner;
using namespace sgbbt;

TEST(SgBbtJob, TablesOnTheTopGoodBlocksAndTheDataSkippedWithoutTheTableCode) {
    ExpectTablesAndData(1);
}
