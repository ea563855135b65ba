// Running float sums without running them: the value that N successive additions give.
#pragma once

#include <cstdint>

namespace engine {

// X after N successive float additions X := X + D, each rounded to nearest, ties to even,
// exactly as the loop would give, in time that grows with the number of binades crossed
// rather than with N.
float RepeatAdd(float X, float D, uint64_t N);

} // namespace engine
