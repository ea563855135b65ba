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

// How many of the N running sums X, X + D, X + D + D, ... (each rounded to a float) lie above
// 0, where a bound settles it without forming them; -1 where it does not (then at least one
// sum may lie on each side).
//
// Sums with a step not below 0 never fall (X + D is at least X and X is a float), nor rise
// with one not above 0. Falling from X above 0, each sum that stays above 0 is at most X, so
// its rounding costs at most 2^-24 X, or 2^-149 among the subnormals: after k steps the sum is
// at least X + k (D - 2^-24 X - 2^-149). The bound below doubles both allowances, which more
// than covers the double arithmetic's own roundings (each within 2^-53 of what it rounds).
inline int64_t SumsAboveZero(float X, float D, uint64_t N) {
    if (N == 0) return 0;
    if (X > 0.0f && D >= 0.0f) return static_cast<int64_t>(N);
    if (X <= 0.0f && D <= 0.0f) return 0;
    if (X > 0.0f && N < (uint64_t{1} << 40)) {
        const double X0 = X;
        const double Fall = static_cast<double>(D) - 0x1p-23 * X0 - 0x1p-148;
        if (X0 + static_cast<double>(N - 1) * Fall > 0) return static_cast<int64_t>(N);
    }
    return -1;
}

// The smallest integer not below V, saturated to the 32-bit range (the lowest for NaN).
// Inside the range the truncation is exact, and a float of 2^24 or more is a whole number.
inline int32_t CeilInt32(float V) {
    if (!(V > -2147483648.0f)) return INT32_MIN;
    if (!(V < 2147483648.0f)) return INT32_MAX;
    const int32_t T = static_cast<int32_t>(V);
    return T + (static_cast<float>(T) < V);
}

// Four running sums side by side, as an edge steps them from row to row: its column, depth and
// two texture coordinates. TRowSums is one row's, the column rounded up (CeilInt32).
struct TFourSums {
    float X, Z, U, V;
};
struct TRowSums {
    int32_t X;
    float Z, U, V;
};
// For K < N, Out[K] = the sums after K additions of Step to Start, each addition rounded to a
// float as the loop S := S + Step rounds it; returns the sums after N. RunningSumsOneByOne is
// that loop; RunningSums gives exactly its bits (signed zeros, subnormals and infinities
// included), over more than a few rows with several rows added side by side where the
// processor has vector instructions (RunningSumsInGroups; see floatsteps.cpp).
inline TFourSums RunningSumsOneByOne(TFourSums S, const TFourSums& Step, int32_t N, TRowSums* Out) {
    for (int32_t K = 0; K < N; ++K) {
        Out[K] = {CeilInt32(S.X), S.Z, S.U, S.V};
        S.X = S.X + Step.X;
        S.Z = S.Z + Step.Z;
        S.U = S.U + Step.U;
        S.V = S.V + Step.V;
    }
    return S;
}
TFourSums RunningSumsInGroups(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out);
inline TFourSums RunningSums(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out) {
    return N < 8 ? RunningSumsOneByOne(Start, Step, N, Out) : RunningSumsInGroups(Start, Step, N, Out);
}
// RunningSumsInGroups without the wider vector units a processor may have (AVX2): what one
// without them runs.
TFourSums RunningSumsNarrow(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out);

// A steady stretch of the running sum from X: the next Count additions each add exactly Step,
// so that after K of them (K <= Count) the sum is X + K * Step. Count is 0 when no stretch
// could be shown to start at X (then at least 2, and Step is never 0).
struct TSteadyRun {
    float Step = 0;
    uint64_t Count = 0;
};
TSteadyRun SteadyRun(float X, float D);

// (B - A) / N rounded once to a float from extended precision, with Reciprocal the double
// nearest 1 / N (one division serves every step over the same N).
//
// Why the shortcut is exact. When B - A is exact in double (the operands' exponents at most
// 29 apart, or one of them 0), call it D and the exact quotient q = D / N. Reciprocal is
// (1 / N)(1 + e1) and the product Q = D * Reciprocal rounds once more, so Q = q (1 + e1)(1 + e2)
// with |e1|, |e2| <= 2^-53: |Q - q| < 2^-51 |Q|, nowhere near the double range's ends (|D| lies
// in [2^-149, 2^129] or is 0, 1 / N in [2^-63, 1]). The extended quotient (B - A exact in 64
// bits, then one rounding to 64 bits) lies within another 2^-64 |q| of q, so it too is within
// 2^-51 |Q| of Q. The two checks below round Q (1 - 2^-50) and Q (1 + 2^-50), which stay
// beyond Q (1 -+ 2^-51) after their own rounding to double; when both round to the same float
// F, every value between them does (rounding to float never decreases), the extended
// quotient included, and F is its float. Otherwise the extended division decides.
inline float StepOf(float A, float B, int64_t N, double Reciprocal) {
    const int32_t EA = FloatBits(A) >> 23 & 0xFF, EB = FloatBits(B) >> 23 & 0xFF;
    if (EA != 0xFF && EB != 0xFF && (A == 0.0f || B == 0.0f || std::abs(EA - EB) <= 29)) {
        const double Q = (static_cast<double>(B) - static_cast<double>(A)) * Reciprocal;
        const float F = static_cast<float>(Q);
        if (static_cast<float>(Q * (1 + 0x1p-50)) == F && static_cast<float>(Q * (1 - 0x1p-50)) == F) return F;
    }
    return static_cast<float>((Ext(B) - A) / Ext(N));
}
// StepOf over N = 1: B - A rounded once to a float. Where StepOf's shortcut applies, B - A is
// exact in double (Q itself, since Reciprocal is 1) and in extended precision, so that both of
// its ways round that one exact value: its two checks can only agree, and are left out. The
// other way is StepOf's own.
inline float StepOfOne(float A, float B) {
    const int32_t EA = FloatBits(A) >> 23 & 0xFF, EB = FloatBits(B) >> 23 & 0xFF;
    if (EA != 0xFF && EB != 0xFF && (A == 0.0f || B == 0.0f || std::abs(EA - EB) <= 29))
        return static_cast<float>(static_cast<double>(B) - static_cast<double>(A));
    return static_cast<float>((Ext(B) - A) / Ext(int64_t{1}));
}
// The same, working out the reciprocal of N itself.
inline float StepOf(float A, float B, int64_t N) { return StepOf(A, B, N, 1.0 / static_cast<double>(N)); }

} // namespace engine
