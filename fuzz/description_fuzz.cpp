// Fuzz target: the binary window description, read and built into a window.
#include <cstdio>
#include <cstdlib>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto broken = velq_fuzz::check_description({data, size})) {
        std::fprintf(stderr, "description_fuzz: %s\n", broken->c_str());
        std::abort();
    }
    return 0;
}
