#include "engine/floatsteps.h"

#include <cmath>

namespace engine {

namespace {

// The float grid is uniform within a binade and within the band of magnitudes below 2^-125
// (subnormals, zero and the lowest normal binade). Region gives the part of X's binade or band
// that lies two spacings or more inside its ends, as [Low, High].
inline void Region(float X, double& Low, double& High) {
    const uint32_t Biased = FloatBits(X) >> 23 & 0xFF;
    if (Biased <= 1) {
        High = 0x1p-125 - 0x1p-148;
        Low = -High;
        return;
    }
    const double Bottom = BitsFloat(Biased << 23);  // the binade is [Bottom, 2 * Bottom)
    const double Margin = Bottom * 0x1p-22;                     // two spacings
    if (X > 0) {
        Low = Bottom + Margin;
        High = 2 * Bottom - Margin;
    } else {
        Low = -(2 * Bottom - Margin);
        High = -(Bottom + Margin);
    }
}

} // namespace

TSteadyRun SteadyRun(float X, float D) {
    const float X1 = X + D, X2 = X1 + D;
    double Low, High;
    Region(X, Low, High);
    // With X1 inside the region the exact sum X + D lies in the uniform part of the grid, so
    // the addition rounds to it: X1 - X is exact and differs from D by half a spacing at most.
    const float S = X1 - X;
    if (!(X >= Low && X <= High && X1 >= Low && X1 <= High && X2 >= Low && X2 <= High && X2 - X1 == S) || S == 0.0f)
        return {};
    // Every later sum that stays inside rounds by the same step: a sum halfway between two grid
    // points goes to the even one, so only the first step could depend on the parity of X, and
    // the first two steps are equal.
    const double Room = S > 0 ? (High - X) / S : (Low - X) / S;
    uint64_t Count = static_cast<uint64_t>(Room);
    // The quotient may have rounded up to a whole number; the product below is exact.
    const double Last = static_cast<double>(X) + static_cast<double>(Count) * S;
    if (Last < Low || Last > High) --Count;
    return {S, Count};
}

float RepeatAdd(float X, float D, uint64_t N) {
    if (N == 0) return X;
    // Infinite or NaN operands, and a zero step, reach their fixed point in one addition.
    if (!std::isfinite(X) || !std::isfinite(D) || D == 0.0f) return X + D;
    while (N > 0) {
        if (N <= 16) {
            for (; N > 0; --N) X = X + D;
            return X;
        }
        const float Next = X + D;
        if (Next == X) return X;                    // a fixed point: every later step gives X again
        if (!std::isfinite(Next)) return Next;      // infinity stays
        const TSteadyRun Run = SteadyRun(X, D);
        if (Run.Count == 0) {
            X = Next;
            --N;
            continue;
        }
        const uint64_t K = Run.Count < N ? Run.Count : N;
        X = static_cast<float>(static_cast<double>(X) + static_cast<double>(K) * Run.Step);  // exact
        N -= K;
    }
    return X;
}

} // namespace engine
