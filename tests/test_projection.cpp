// ProjectVertex (binary64, extended precision only near rounding boundaries) against
// ProjectVertexExt (every sum in extended precision), bit for bit, over the demo camera,
// arbitrary LookAt and Perspective cameras, raw matrices and hand-made ties.
#include "support.h"

#include "engine/extended.h"

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace engine::test {
namespace {

class Projection : public EngineTest {};

constexpr float Inf = std::numeric_limits<float>::infinity();
const float NaN = std::numeric_limits<float>::quiet_NaN();

// Both projections of V from the same starting Dest: the three floats alike, bit for bit, and
// Dest left alone by both or by neither.
::testing::AssertionResult SameProjection(TVect V) {
    const TVect Start{-7.25f, 1e-40f, NaN};
    TVect Fast = Start, Ref = Start;
    ProjectVertex(V, Fast);
    ProjectVertexExt(V, Ref);
    const float F[3] = {Fast.X, Fast.Y, Fast.Z}, R[3] = {Ref.X, Ref.Y, Ref.Z};
    for (int K = 0; K < 3; ++K) {
        const ::testing::AssertionResult Same = SameBits(F[K], R[K]);
        if (!Same)
            return ::testing::AssertionFailure() << "vertex (" << V.X << ", " << V.Y << ", " << V.Z << "), "
                                                 << "XYZ"[K] << ": " << Same.message();
    }
    return ::testing::AssertionSuccess();
}

// Floats of every kind: signed zeros, the extremes of the normal and subnormal ranges,
// infinities, NaN, and ordinary values.
const std::vector<float>& EdgeValues() {
    static const std::vector<float> Values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 2.5f, -5.0f, 1000.0f,
                                              FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN,
                                              std::numeric_limits<float>::denorm_min(),
                                              -std::numeric_limits<float>::denorm_min(), 1e-30f, -3e30f,
                                              1.0000001f, 16777215.0f, Inf, -Inf, NaN};
    return Values;
}

// A float of random sign and a random exponent from 2^-Spread to 2^Spread.
float AnyFloat(std::mt19937& Random, int Spread) {
    const float Unit = static_cast<float>(Random() % 0x1000000) / 0x1000000;
    return std::ldexp(Unit, static_cast<int>(Random() % (2 * Spread + 1)) - Spread) * (Random() % 2 ? 1.0f : -1.0f);
}

float AnyBits(std::mt19937& Random) { return std::bit_cast<float>(static_cast<uint32_t>(Random())); }

// Every edge vertex, then random ones: ordinary coordinates, a wide range of exponents, and
// raw bit patterns. Returns the count of vertices whose projections differ (first failures
// reported).
int32_t CompareOver(const std::string& What, std::mt19937& Random, int32_t RandomCount) {
    std::vector<TVect> Vertices;
    for (float X : EdgeValues())
        for (float Z : {X, 0.0f, -5.0f}) Vertices.push_back({X, -X, Z});
    for (float X : EdgeValues())
        for (float Y : EdgeValues()) Vertices.push_back({X, Y, 1.5f});
    for (int32_t I = 0; I < RandomCount; ++I) {
        switch (I % 4) {
        case 0: Vertices.push_back({AnyFloat(Random, 3), AnyFloat(Random, 3), AnyFloat(Random, 3)}); break;
        case 1: Vertices.push_back({AnyFloat(Random, 40), AnyFloat(Random, 40), AnyFloat(Random, 40)}); break;
        case 2: Vertices.push_back({AnyBits(Random), AnyBits(Random), AnyBits(Random)}); break;
        default:  // a grid point, as models and the demo's squares have
            Vertices.push_back({static_cast<float>(static_cast<int>(Random() % 201) - 100) / 8,
                                static_cast<float>(static_cast<int>(Random() % 201) - 100) / 8,
                                static_cast<float>(static_cast<int>(Random() % 201) - 100) / 16});
        }
    }
    int32_t Failures = 0;
    for (const TVect& V : Vertices) {
        const ::testing::AssertionResult Same = SameProjection(V);
        if (!Same && ++Failures <= 5) ADD_FAILURE() << What << ": " << Same.message();
    }
    return Failures;
}

void SetViewportTo(float X, float Y, float W, float H) {
    ViewX = X;
    ViewY = Y;
    ViewW = W;
    ViewH = H;
}

TEST_F(Projection, DemoCameraAtEveryImageSize) {
    std::mt19937 Random(24);
    struct Size { int32_t W, H; };
    const Size Sizes[] = {{616, 540}, {1920, 1080}, {301, 163}, {2, 2}, {3840, 2160}};
    const uint32_t Ticks[] = {0, 5000, 15708, 20000, 31416, 40000, 52000, 1000000007u, 2147483648u, 4294967295u};
    for (const Size& S : Sizes)
        for (uint32_t Tick : Ticks) {
            ResetEngine();
            SetViewport(S.W, S.H);
            SetUpProjection(S.W, S.H);
            SetUpCamera(Tick);
            EXPECT_EQ(CompareOver("demo camera, " + std::to_string(S.W) + "x" + std::to_string(S.H) + ", tick " +
                                      std::to_string(Tick),
                                  Random, 2000),
                      0);
        }
}

TEST_F(Projection, ArbitraryLookAtAndPerspective) {
    std::mt19937 Random(0x10CA7);
    for (int32_t Case = 0; Case < 150; ++Case) {
        ResetEngine();
        const float Fov = 1.0f + static_cast<float>(Random() % 17800) / 100;
        const float Aspect = 0.1f + static_cast<float>(Random() % 1000) / 100;
        const float Near = std::ldexp(1.0f + static_cast<float>(Random() % 100) / 100, static_cast<int>(Random() % 12) - 6);
        const float Far = Near * (1.5f + static_cast<float>(Random() % 10000));
        Perspective(Fov, Aspect, Near, Far);
        LoadIdentity(ModelView);
        LookAt(AnyFloat(Random, 6), AnyFloat(Random, 6), AnyFloat(Random, 6), AnyFloat(Random, 3),
               AnyFloat(Random, 3), AnyFloat(Random, 3), AnyFloat(Random, 1), AnyFloat(Random, 1), AnyFloat(Random, 1));
        if (Case % 3 == 0) Translate(AnyFloat(Random, 4), AnyFloat(Random, 4), AnyFloat(Random, 4));
        if (Case % 2 == 0) SetViewport(static_cast<int32_t>(1 + Random() % 5000), static_cast<int32_t>(2 + Random() % 5000));
        else SetViewportTo(AnyFloat(Random, 10), AnyFloat(Random, 10), AnyFloat(Random, 12), AnyFloat(Random, 12));
        EXPECT_EQ(CompareOver("LookAt/Perspective case " + std::to_string(Case), Random, 1000), 0);
    }
}

// Raw matrices: random entries over a wide range, with zeros, subnormals, the largest floats,
// infinities and NaN dropped in; also matrices of only a translation, whose sums are exact
// and fall on rounding midpoints often.
TEST_F(Projection, RawMatricesWithSpecialEntries) {
    std::mt19937 Random(0xBAD);
    for (int32_t Case = 0; Case < 150; ++Case) {
        ResetEngine();
        TMatrix* Both[2] = {&ModelView, &ProjMatrix};
        for (TMatrix* M : Both) {
            if (Case % 5 == 0) {
                LoadIdentity(*M);
                for (int K = 12; K < 15; ++K) (*M)[K] = AnyFloat(Random, 5);
                continue;
            }
            for (int K = 0; K < 16; ++K) (*M)[K] = AnyFloat(Random, Case % 2 ? 4 : 60);
            for (int Drop = static_cast<int>(Random() % 4); Drop > 0; --Drop)
                (*M)[Random() % 16] = EdgeValues()[Random() % EdgeValues().size()];
        }
        SetViewportTo(Case % 3 ? 0.0f : AnyFloat(Random, 8), Case % 3 ? 0.0f : AnyFloat(Random, 8),
                      static_cast<float>(1 + Random() % 4000), static_cast<float>(1 + Random() % 4000));
        EXPECT_EQ(CompareOver("raw matrices, case " + std::to_string(Case), Random, 1000), 0);
    }
}

// Sums built on a float's rounding midpoint: X + T is the midpoint exactly, and Y x M[4]
// moves it by less than half a binary64 unit (lost in the binary64 sum, kept in the extended
// one) or by less than half an extended unit (lost in both), to either side. Rounding the
// binary64 sum alone would give the other float for some; both paths must agree throughout.
TEST_F(Projection, SumsOnAndBesideRoundingMidpoints) {
    std::mt19937 Random(0x71E);
    int32_t Failures = 0, NaiveWrong = 0, Cases = 0;
    for (int32_t I = 0; I < 20000; ++I) {
        LoadIdentity(ModelView);
        LoadIdentity(ProjMatrix);
        ProjMatrix[11] = -1;
        ProjMatrix[15] = 0;
        SetViewport(1920, 1080);
        // X has 24 bits at exponent 0; T one lower half unit: X + T needs exactly 25 bits.
        const float X = 1.0f + static_cast<float>(Random() % 0x800000) * 0x1p-23f;
        const float T = (Random() % 2 ? 1.0f : -1.0f) * 0x1p-24f * (1 + 2 * static_cast<float>(Random() % 4));
        const int Shift = static_cast<int>(Random() % 3);  // 0: beyond binary64, 1: beyond extended, 2: none
        const float Delta = Shift == 2 ? 0.0f : std::ldexp(Random() % 2 ? 1.0f : -1.0f, Shift == 0 ? -58 : -70);
        const float Y = 1.0f;
        ModelView[4] = Delta;
        ModelView[12] = T;
        const TVect V{X, Y, -2.0f};
        ++Cases;
        const ::testing::AssertionResult Same = SameProjection(V);
        if (!Same && ++Failures <= 5) ADD_FAILURE() << "case " << I << ": " << Same.message();
        // What a plain binary64 sum rounded to float would have stored for E.X.
        const float Naive = static_cast<float>(((static_cast<double>(X) + static_cast<double>(Y) * Delta) + 0.0) + T);
        const float Want = static_cast<float>(Ext(X) * 1.0f + Ext(Y) * Delta + Ext(-2.0f) * 0.0f + Ext(1.0f) * T);
        if (!SameBits(Naive, Want)) ++NaiveWrong;
    }
    EXPECT_EQ(Failures, 0);
    EXPECT_GT(NaiveWrong, Cases / 20) << "the cases must include sums that binary64 alone rounds wrongly";
}

// The viewport's steps, N x 0.5 + 0.5 and T x W + X: N over its whole range, near the edges
// and the centre, for odd and even widths; origins that offset the sum, and tiny ones that the
// binary64 sum loses where T x W is a midpoint but the extended sum keeps.
TEST_F(Projection, ViewportStepsNearTies) {
    std::mt19937 Random(0x5EE);
    int32_t Failures = 0;
    const float Widths[] = {616, 1920, 301, 3, 4096, 1e7f};
    for (float W : Widths)
        for (float Origin : {0.0f, 0.5f, -37.25f, 1e-3f, 1e-17f, -1e-15f, 3e-13f, -3e-30f}) {
            SetViewportTo(Origin, -Origin, W, W * 0.75f);
            LoadIdentity(ModelView);
            LoadIdentity(ProjMatrix);
            ProjMatrix[11] = -1;
            ProjMatrix[15] = 0;
            for (int32_t I = 0; I < 2000; ++I) {
                // Clip-space X / W near the edges, near the centre and anywhere.
                float N = I % 3 == 0 ? 1.0f - std::ldexp(static_cast<float>(Random() % 64), -24)
                        : I % 3 == 1 ? std::ldexp(static_cast<float>(Random() % 0x1000000), -24 - static_cast<int>(Random() % 40))
                                     : static_cast<float>(Random() % 0x1000000) / 0x800000 - 1.0f;
                if (Random() % 2) N = -N;
                const ::testing::AssertionResult Same = SameProjection({N * 4, -N * 4, -4});
                if (!Same && ++Failures <= 5) ADD_FAILURE() << "width " << W << ", origin " << Origin << ": " << Same.message();
            }
        }
    EXPECT_EQ(Failures, 0);
}

} // namespace
} // namespace engine::test
