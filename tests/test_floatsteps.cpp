// RepeatAdd gives exactly what the running float sum gives; StepOf exactly what the extended
// division gives.
#include "engine/floatsteps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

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
// neighbours included.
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
    }
}

} // namespace
} // namespace engine
