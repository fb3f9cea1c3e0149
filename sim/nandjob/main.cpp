// nandjob: runs one job on the stand-in platform (see sim/runner).
#include <iostream>
#include <string>
#include <vector>

#include "sim/runner/CommandLine.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return sim::runner::NandJobMain(args, std::cout, std::cerr);
}
