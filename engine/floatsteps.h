// Running float sums without running them: the value that N successive additions give.
#pragma once

#include <cstdint>
#include <cstring>

namespace engine {

// The bit pattern of a float, and the float of a bit pattern (std::bit_cast, which not every
// C++ library this builds with offers).
inline uint32_t FloatBits(float X) {
    uint32_t Bits;
    std::memcpy(&Bits, &X, sizeof Bits);
    return Bits;
}
inline float BitsFloat(uint32_t Bits) {
    float X;
    std::memcpy(&X, &Bits, sizeof X);
    return X;
}

// X after N successive float additions X := X + D, each rounded to nearest, ties to even,
// exactly as the loop would give, in time that grows with the number of binades crossed
// rather than with N.
float RepeatAdd(float X, float D, uint64_t N);

// A steady stretch of the running sum from X: the next Count additions each add exactly Step,
// so that after K of them (K <= Count) the sum is X + K * Step. Count is 0 when no stretch
// could be shown to start at X (then at least 2, and Step is never 0).
struct TSteadyRun {
    float Step = 0;
    uint64_t Count = 0;
};
TSteadyRun SteadyRun(float X, float D);

} // namespace engine
