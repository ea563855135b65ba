// Steady stretches of running float sums, and RepeatAdd built on them, against the plain loop.
#include "engine/floatsteps.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace engine {
namespace {

uint32_t Bits(float F) { return std::bit_cast<uint32_t>(F); }

// Hard starting points and steps: binade edges, ties, the band below 2^-125, through zero.
struct TStepCase {
    float X, D;
    uint64_t N;
};
const TStepCase HardCases[] = {
    {1.0f - 0x1p-24f, 0x1p-24f, 100},           // onto a binade edge from below
    {2.0f - 4 * 0x1p-23f, 0x1p-23f, 100},        // within two spacings of the top
    {1.0f + 0x1p-23f, 0x1p-24f, 100},            // a tie from an odd value
    {1.0f, 5 * 0x1p-25f, 100000},                // 2.5 spacings: ties that settle after one step
    {-1.0f, 0x1p-26f, 100000},                   // a quarter spacing: a fixed point
    {-3.0f, 0.0007f, 100000},                    // upwards through zero
    {0.2f, -0.0003f, 2000},                      // down through zero into negatives
    {0x1p-126f, -0x1p-149f, 100000},             // the lowest normals into the subnormals
    {-0x1p-130f, 3 * 0x1p-149f, 200000},         // through zero in the subnormal band
    {0x1p-125f - 0x1p-149f, 0x1p-149f, 10},      // out of the band into the next binade
    {3e38f, 3e37f, 100},                         // to infinity
    {-7.0f, 1e-3f, 150000},
    {0.15f, 1.2e-7f, 200000},
};

TEST(SteadyRuns, AreWhatTheLoopGives) {
    std::mt19937_64 Random(2024);
    std::uniform_real_distribution<double> M(-1.0, 1.0);
    std::uniform_int_distribution<int> E(-150, 60), Ratio(1, 16);
    int Checked = 0;
    for (int I = 0; I < 3000; ++I) {
        float X = static_cast<float>(std::ldexp(M(Random), E(Random)));
        if (X == 0.0f) X = 0x1p-149f;
        // Steps from about X / 2 down to X / 2^16: stretches of up to some 10^5 additions.
        const int LogX = X == 0.0f ? -149 : std::ilogb(X);  // ilogb(0) is INT_MIN
        float D = static_cast<float>(std::ldexp(M(Random), LogX - Ratio(Random)));
        if (I % 4 == 0) D = std::ldexp(static_cast<float>(Random() % 7 + 1), LogX - 25);  // ties
        if (I < static_cast<int>(std::size(HardCases))) {
            X = HardCases[I].X;
            D = HardCases[I].D;
        }
        const TSteadyRun Run = SteadyRun(X, D);
        if (Run.Count == 0 || Run.Count > (1u << 20)) continue;
        ASSERT_GE(Run.Count, 2u) << X << " " << D;
        ASSERT_NE(Run.Step, 0.0f);
        ++Checked;
        float Y = X;
        for (uint64_t K = 1; K <= Run.Count; ++K) {
            Y = Y + D;
            const float Closed = static_cast<float>(static_cast<double>(X) + static_cast<double>(K) * Run.Step);
            ASSERT_EQ(Bits(Y), Bits(Closed)) << std::hexfloat << "X = " << X << ", D = " << D << ", k = " << K;
        }
    }
    EXPECT_GT(Checked, 500);  // the stretches were found, not skipped
}

TEST(SteadyRuns, RepeatAddMatchesTheLoopOnHardSums) {
    std::mt19937_64 Random(77);
    std::uniform_int_distribution<uint64_t> Length(0, 3000);
    for (const TStepCase& C : HardCases) {
        for (const uint64_t N : {C.N, Length(Random), uint64_t{17}, uint64_t{3}})
            for (const float D : {C.D, -C.D}) {
                float Loop = C.X;
                for (uint64_t I = 0; I < N; ++I) Loop = Loop + D;
                EXPECT_EQ(Bits(RepeatAdd(C.X, D, N)), Bits(Loop)) << std::hexfloat << "X = " << C.X << ", D = " << D << ", N = " << N;
            }
    }
}

} // namespace
} // namespace engine
