// nandjob: runs one job on the stand-in platform.
#include <cstdio>

int main(int argc, char** argv) {
    std::puts("nandjob: the job runner is not built yet");
    return 2;
}
