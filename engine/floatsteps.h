// Running float sums without running them: the value that N successive additions give.
#pragma once

#include "engine/extended.h"

#include <cstdint>
#include <cstdlib>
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

// (B - A) / N rounded once to a float from extended precision. The double quotient is within
// 2^-53 of the exact one when B - A is exact in double (the operands' exponents at most 29
// apart); when every value within 2^-50 of it rounds to the same float, so do the exact and
// the extended quotients.
inline float StepOf(float A, float B, int64_t N) {
    const int32_t EA = FloatBits(A) >> 23 & 0xFF, EB = FloatBits(B) >> 23 & 0xFF;
    if (EA != 0xFF && EB != 0xFF && (A == 0.0f || B == 0.0f || std::abs(EA - EB) <= 29)) {
        const double Q = (static_cast<double>(B) - static_cast<double>(A)) / static_cast<double>(N);
        const float F = static_cast<float>(Q);
        if (static_cast<float>(Q * (1 + 0x1p-50)) == F && static_cast<float>(Q * (1 - 0x1p-50)) == F) return F;
    }
    return static_cast<float>((Ext(B) - A) / Ext(N));
}

} // namespace engine
