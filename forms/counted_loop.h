#pragma once
// The busy counted loop that paces playback. It reads no clock and never
// sleeps: the time it takes is proportional to the number of iterations.

#include <cstdint>

namespace forms {

// Iterations a count from 0 by 1 makes while it does not exceed `bound`:
// floor(bound) + 1 for bound >= 0, none below 0 (and none for NaN).
std::int64_t counted_loop_iterations(float bound);

// Spends kCountedLoopWork steps of dependent arithmetic per iteration.
// Returns a value derived from the work so that no compiler can drop it.
std::uint32_t run_counted_loop(std::int64_t iterations);

}  // namespace forms
