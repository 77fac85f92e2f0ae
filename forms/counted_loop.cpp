#include "forms/counted_loop.h"

#include <cmath>

namespace forms {

namespace {
// Chained multiply-adds per iteration. Each step depends on the one before,
// so the chain runs at the multiplier's latency (about 4 cycles) whatever the
// compiler does: 64 steps make roughly 70-100 ns on a current desktop core,
// which at the start count of 1000000 plays about 10-15 frames a second.
constexpr int kCountedLoopWork = 64;

// Kept outside the optimiser's view so the work can't be folded away.
volatile std::uint32_t g_sink = 0;
}  // namespace

std::int64_t counted_loop_iterations(float bound) {
    if (!(bound >= 0.0f)) return 0;  // negative, or NaN
    return static_cast<std::int64_t>(std::floor(static_cast<double>(bound))) + 1;
}

std::uint32_t run_counted_loop(std::int64_t iterations) {
    std::uint32_t x = g_sink | 1u;
    for (std::int64_t i = 0; i < iterations; ++i) {
        for (int j = 0; j < kCountedLoopWork; ++j) {
            x = x * 1664525u + 1013904223u;
            // An empty asm that claims to change x: the chain stays a chain.
            asm volatile("" : "+r"(x));
        }
    }
    g_sink = x;
    return x;
}

}  // namespace forms
