// The busy counted loop that paces playback: time per iteration, and whether
// the time grows in proportion to the count (compare k = 2000000 with
// k = 1000000; the ratio should be 2).

#include <benchmark/benchmark.h>

#include "forms/counted_loop.h"

static void BM_CountedLoop(benchmark::State& state) {
    const float k = static_cast<float>(state.range(0));
    const std::int64_t iterations = forms::counted_loop_iterations(k);
    for (auto _ : state) {
        benchmark::DoNotOptimize(forms::run_counted_loop(iterations));
    }
    // Shown as seconds per loop iteration (inverted rate).
    state.counters["per_iteration"] = benchmark::Counter(
        static_cast<double>(iterations), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_CountedLoop)->Arg(10000)->Arg(1000000)->Arg(2000000)->Unit(benchmark::kMillisecond);
