// RepeatAdd gives exactly what the running float sum gives; StepOf exactly what the extended
// division gives.
#include "engine/floatsteps.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

namespace engine {
namespace {

float Loop(float X, float D, uint64_t N) {
    for (uint64_t I = 0; I < N; ++I) X = X + D;
    return X;
}

void ExpectSame(float X, float D, uint64_t N) {
    const float Fast = RepeatAdd(X, D, N), Slow = Loop(X, D, N);
    EXPECT_EQ(std::bit_cast<uint32_t>(Fast), std::bit_cast<uint32_t>(Slow))
        << std::hexfloat << "X = " << X << ", D = " << D << ", N = " << N << ": got " << Fast << ", loop gives " << Slow;
}

TEST(FloatSteps, HandPickedSums) {
    struct Case { float X, D; uint64_t N; };
    const Case Cases[] = {
        {0.0f, 0.1f, 100000},            // crosses many binades upwards
        {1000.0f, -0.3f, 100000},        // through zero, from large to small and back
        {12.5f, -0.5f, 10},              // exact steps
        {1.0f, 0x1p-24f, 1000},          // a tie at 1: rounds to even, X never moves
        {1.0f + 0x1p-23f, 0x1p-24f, 1000},   // a tie from an odd value: one step, then fixed
        {1.0f, 3 * 0x1p-24f, 50000},     // ties that alternate until settled
        {-5.0f, 0x1p-149f, 100000},      // a step far below the grid
        {0x1p-140f, -0x1p-149f, 100000}, // subnormals, through zero
        {0.0f, 0x1p-149f, 100000},
        {3e38f, 1e38f, 10},              // overflow to infinity
        {-0.0f, 0.0f, 5},
        {16777216.0f, 1.0f, 1000},       // 2^24 + 1 rounds back: fixed
        {16777216.0f, 3.0f, 100000},
        {0.1f, 0.1f, 0},
    };
    for (const Case& C : Cases) ExpectSame(C.X, C.D, C.N);
}

TEST(FloatSteps, RandomSumsMatchTheLoop) {
    std::mt19937_64 Random(12345);
    std::uniform_int_distribution<int> Exponent(-30, 30), Steps(0, 20000);
    std::uniform_real_distribution<double> Mantissa(-1.0, 1.0);
    for (int I = 0; I < 3000; ++I) {
        const float X = static_cast<float>(std::ldexp(Mantissa(Random), Exponent(Random)));
        float D = static_cast<float>(std::ldexp(Mantissa(Random), Exponent(Random) / 2 - 8));
        if (I % 3 == 0) {
            // A step of a whole number of half-spacings of X's binade: ties and exact steps.
            int E = 0;
            std::frexp(X, &E);
            D = static_cast<float>(std::ldexp(static_cast<double>(Steps(Random) % 9 + 1), E - 25)) *
                (I % 2 ? 1.0f : -1.0f);
        }
        ExpectSame(X, D, static_cast<uint64_t>(Steps(Random)));
    }
}

// RunningSums (and RunningSumsNarrow, what a processor without the wider vector units runs)
// gives every row of the loop, bit for bit, and the sums after the last: starts
// and steps that cross binades both ways, ties that round to even and settle, steps below half
// a spacing (fixed points), zero crossed from either side (and -0 reached), the subnormals,
// overflow to infinity, infinities and NaN, ramps of patterns that wrap around, columns beyond
// the 32-bit range; then random ones. Each quantity of a row takes its own case, so that the
// four fail at different rows; lengths end inside and outside a group of rows.
TEST(FloatSteps, RunningSumsMatchTheLoop) {
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case { float X, D; };
    std::vector<Case> Cases = {
        {1.0f - 8 * 0x1p-24f, 0x1p-24f},         // onto the binade edge at 1 from below
        {2.0f - 8 * 0x1p-23f, 0x1p-23f},         // across 2: the spacing doubles
        {1.0f + 8 * 0x1p-23f, -0x1p-23f},        // down across 1: the spacing halves
        {1.0f, 0x1p-24f},                        // a tie at an even value: fixed
        {1.0f + 0x1p-23f, 0x1p-24f},             // a tie at an odd value: one step, then fixed
        {1.0f, 3 * 0x1p-24f},                    // ties that alternate
        {1.0f, 5 * 0x1p-25f},
        {-1.0f, 0x1p-26f},                       // below half a spacing: fixed
        {0.2f, -0.013f},                         // down through zero
        {-0.2f, 0.013f},                         // up through zero
        {3 * 0x1p-149f, -0x1p-149f},             // subnormals down to +0, then negative
        {-3 * 0x1p-149f, 0x1p-149f},             // up through -0 + ... = +0
        {-0.0f, 0.0f}, {0.0f, -0.0f}, {-0.0f, -0.0f}, {0.0f, 0.0f},
        {-0.0f, 0x1p-149f}, {0.0f, -0x1p-149f},
        {0x1p-126f, -0x1p-149f},                 // the lowest normals into the subnormals
        {0x1p-125f - 4 * 0x1p-149f, 0x1p-149f},  // out of the band into the next binade
        {3e38f, 1e37f},                          // to infinity
        {-3e38f, -1e37f},
        {Inf, 1.0f}, {-Inf, 1.0f}, {1.0f, Inf}, {Inf, -Inf}, {NaN, 1.0f}, {1.0f, NaN},
        {BitsFloat(0x7F7FFFF0u), 0x1p104f},      // the largest finite floats: a ramp into infinity's pattern
        {BitsFloat(0x00000002u), -0x1p-148f},    // a ramp below the pattern of +0
        {2147483000.0f, 128.0f},                 // columns across 2^31 and beyond
        {-2147483000.0f, -128.0f},
        {16777216.0f, 1.0f},                     // 2^24 + 1 rounds back: fixed
        {16777216.0f, 3.0f},
        {-7.0f, 1e-3f}, {0.15f, 1.2e-7f}, {100.25f, -0.75f}, {-616.5f, 3.0625f}, {-3.5f, 0.5f},
    };
    std::mt19937_64 Random(4242);
    std::uniform_int_distribution<int> Exponent(-140, 40), Gap(0, 30);
    std::uniform_real_distribution<double> Mantissa(-1.0, 1.0);
    for (int I = 0; I < 2000; ++I) {
        const float X = static_cast<float>(std::ldexp(Mantissa(Random), Exponent(Random)));
        int E = 0;
        std::frexp(X, &E);
        float D = static_cast<float>(std::ldexp(Mantissa(Random), E - Gap(Random)));
        if (I % 3 == 0) D = std::ldexp(static_cast<float>(Random() % 9 + 1), E - 25) * (I % 2 ? 1.0f : -1.0f);  // ties
        Cases.push_back({X, D});
    }
    const size_t Count = Cases.size();
    std::vector<TRowSums> Fast(301), Loop(301);
    for (size_t I = 0; I < Count; ++I) {
        // Each case as the column, with three others as depth and coordinates.
        const Case& C0 = Cases[I];
        const Case& C1 = Cases[(I * 7 + 1) % Count];
        const Case& C2 = Cases[(I * 13 + 2) % Count];
        const Case& C3 = Cases[(I * 31 + 3) % Count];
        const TFourSums Start{C0.X, C1.X, C2.X, C3.X}, Step{C0.D, C1.D, C2.D, C3.D};
        for (const int32_t N : {0, 1, 3, 4, 5, 7, 8, 9, 12, 15, 64, 301}) {
            TFourSums S = Start;
            for (int32_t K = 0; K < N; ++K) {
                Loop[static_cast<size_t>(K)] = {CeilInt32(S.X), S.Z, S.U, S.V};
                S = {S.X + Step.X, S.Z + Step.Z, S.U + Step.U, S.V + Step.V};
            }
            for (const bool Narrow : {false, true}) {
                const TFourSums End = (Narrow ? RunningSumsNarrow : RunningSums)(Start, Step, N, Fast.data());
                const auto Where = [&](int32_t K) {
                    std::ostringstream O;
                    O << std::hexfloat << (Narrow ? "narrow, " : "") << "from (" << Start.X << ", " << Start.Z << ", " << Start.U
                      << ", " << Start.V << ") by (" << Step.X << ", " << Step.Z << ", " << Step.U << ", " << Step.V << "), N = " << N
                      << ", row " << K;
                    return O.str();
                };
                const auto Bits = [](const TFourSums& F) {
                    return std::array<uint32_t, 4>{FloatBits(F.X), FloatBits(F.Z), FloatBits(F.U), FloatBits(F.V)};
                };
                ASSERT_EQ(Bits(End), Bits(S)) << Where(N);
                for (int32_t K = 0; K < N; ++K) {
                    const TRowSums &A = Fast[static_cast<size_t>(K)], &B = Loop[static_cast<size_t>(K)];
                    ASSERT_EQ(A.X, B.X) << Where(K);
                    ASSERT_EQ(Bits({0, A.Z, A.U, A.V}), Bits({0, B.Z, B.U, B.V})) << Where(K);
                }
            }
        }
    }
}

// SumsAboveZero, where it answers, against the sums formed one by one: steps that carry the sum
// across 0, or to just above it after long runs, and steps far below the sum's spacing.
TEST(FloatSteps, SumsAboveZeroMatchTheLoop) {
    std::mt19937_64 Random(31);
    std::uniform_int_distribution<int> Exponent(-140, 20), Steps(1, 5000);
    std::uniform_real_distribution<double> Mantissa(-1.0, 1.0);
    int Answered = 0, Crossing = 0;
    for (int I = 0; I < 20000; ++I) {
        const float X = static_cast<float>(std::ldexp(Mantissa(Random), Exponent(Random)));
        const uint64_t N = static_cast<uint64_t>(Steps(Random));
        // Mostly a step that ends the run near 0: -X / (N - 1) give or take a little.
        float D = static_cast<float>(std::ldexp(Mantissa(Random), Exponent(Random)));
        if (I % 4 != 0 && N > 1) D = static_cast<float>(-static_cast<double>(X) / (N - 1) * (1 + std::ldexp(Mantissa(Random), -(I % 30))));
        uint64_t Loop = 0;
        float Sum = X;
        for (uint64_t K = 0; K < N; ++K, Sum = Sum + D) Loop += Sum > 0.0f;
        const int64_t Fast = SumsAboveZero(X, D, N);
        if (Loop != 0 && Loop != N) ++Crossing;
        if (Fast < 0) continue;
        ++Answered;
        ASSERT_EQ(static_cast<uint64_t>(Fast), Loop) << std::hexfloat << "X = " << X << ", D = " << D << ", N = " << N;
    }
    // The cases reach both answers and runs that cross 0.
    EXPECT_GT(Answered, 2000);
    EXPECT_GT(Crossing, 1000);
}

// StepOf, through the double product with the reciprocal, against (B - A) / N worked out in
// extended precision and rounded once, over ends of every size apart (zeros, subnormals,
// infinities and NaN among them) and counts from 1 to past 2^32, powers of two and their
// neighbours included; and StepOfOne against StepOf over one step.
TEST(FloatSteps, StepsMatchTheExtendedDivision) {
    std::mt19937_64 Random(2718);
    std::uniform_int_distribution<int> Exponent(-150, 128), Near(-12, 12), Kind(0, 15);
    std::uniform_real_distribution<double> Mantissa(-1.0, 1.0);
    std::uniform_int_distribution<uint32_t> Bits;
    const auto End = [&](float Other) {
        switch (Kind(Random)) {
        case 0: return 0.0f;
        case 1: return BitsFloat(Bits(Random));  // any pattern: subnormals, infinities, NaN
        case 2: return static_cast<float>(static_cast<int32_t>(Bits(Random) % 2001) - 1000);
        case 3: case 4: case 5: {
            // Within a few binades of the other end: long differences, near ties.
            int E = 0;
            std::frexp(Other, &E);
            return static_cast<float>(std::ldexp(Mantissa(Random), E + Near(Random)));
        }
        default: return static_cast<float>(std::ldexp(Mantissa(Random), Exponent(Random) / 4));
        }
    };
    for (int I = 0; I < 400000; ++I) {
        const float A = End(1.0f), B = End(A);
        int64_t N = 1 + static_cast<int64_t>(Bits(Random) % 1000);
        if (I % 4 == 1) N = int64_t{1} << (Bits(Random) % 34);
        if (I % 4 == 2) N = (int64_t{1} << (Bits(Random) % 34)) + static_cast<int32_t>(Bits(Random) % 5) - 2;
        if (I % 4 == 3) N = 1 + static_cast<int64_t>(Bits(Random)) * 3;
        if (N < 1) N = 1;
        const float Fast = StepOf(A, B, N), Exact = static_cast<float>((Ext(B) - A) / Ext(N));
        if (std::isnan(Exact)) EXPECT_TRUE(std::isnan(Fast));
        else
            ASSERT_EQ(FloatBits(Fast), FloatBits(Exact)) << std::hexfloat << "A = " << A << ", B = " << B << ", N = " << N;
        // Over one step, StepOfOne gives StepOf's bits, NaN included (the fill takes either).
        ASSERT_EQ(FloatBits(StepOfOne(A, B)), FloatBits(StepOf(A, B, 1))) << std::hexfloat << "A = " << A << ", B = " << B;
    }
}

} // namespace
} // namespace engine
