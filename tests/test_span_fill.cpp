// Span filling by every kernel (the vector kernels, the scalar loops), on one thread or
// several and over every texture depth, gives exactly what the plain pixel-by-pixel algorithm
// gives.
#include "support.h"

#include "engine/parallel.h"

#include <cmath>
#include <limits>
#include <random>

namespace engine::test {
namespace {

constexpr int32_t Width = 300, Height = 6;

// The standard textures (harness/textures.h: 5 x 4 with ties at quarter coordinates, 256 x 256,
// 1 x 2 and 33 x 7, two of them laid out top row first), made at 32 bits and converted to the
// depth of the test's parameter.
class SpanFill : public EngineTest, public ::testing::WithParamInterface<int32_t> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CreateBackBuffer(Width, Height);
        AddStandardTextures();
        ConvertTextures(GetParam());
    }
    void TearDown() override {
        SetThreadCount(1);
        EngineTest::TearDown();
    }

    // Fills Rows (over the stored depths Preset) with the reference and then with FillSpans by
    // every kernel on 1 and on 4 threads; all must agree.
    static void Check(const std::vector<std::vector<TSpan>>& Rows, const std::vector<TStoredDepth>& Preset, const std::string& Where) {
        EXPECT_EQ(CompareKernels(Rows, Preset, {1, 4}), "") << Where;
    }
};

TEST_P(SpanFill, HandPickedSpans) {
    const float NaN = std::numeric_limits<float>::quiet_NaN(), Inf = std::numeric_limits<float>::infinity();
    const float Hide = 0.15f - 0.01f;  // near the hiding limit in front of a stored 0.15
    struct Case {
        const char* Name;
        TSpan Span;
    };
    const Case Cases[] = {
        // Texels exactly halfway: (5 - 1) * U / Z = k + 1/2 at every pixel.
        {"texel ties", MakeSpan(10, 14, 0.125f, 0.125f, 0.5f / 32, 4.5f / 32, 1.5f / 32, 1.5f / 32, 0)},
        {"texel ties leftwards", MakeSpan(40, 30, 0.125f, 0.125f, 4.5f / 32, -5.5f / 32, 0.5f / 32, 3.5f / 32, 0)},
        // (Z[1] - Z[0]) / 2 exactly halfway between two floats: the quotient rounds once.
        {"step halfway", MakeSpan(0, 2, 0x1p-27f, 0.125f + 0x1p-26f, 0x1p-27f, 0.125f + 0x1p-26f, 0, 0x1p-30f, 1)},
        {"across the image", MakeSpan(-350, 700, 0.01f, 0.19f, -0.3f, 0.35f, 0.19f, -0.01f, 1)},
        {"across the image leftwards", MakeSpan(650, -20, 0.199f, 0.0006f, 0.0f, 0.2f, 1e-7f, 0.1f, 1)},
        {"far beside, left", MakeSpan(-5000, 5, 0.05f, 0.06f, 0.1f, 0.0f, 0.0f, 0.1f, 3)},
        {"far beside, right", MakeSpan(290, 9000, 0.05f, 0.1f, 0.1f, 0.0f, 0.0f, 0.1f, 3)},
        {"one pixel", MakeSpan(299, 299, 0.1f, 0.1f, 0.05f, 0.05f, 0.02f, 0.02f, 2)},
        {"no texture by that index", MakeSpan(-3, 40, 0.1f, 0.12f, 0.05f, 0.0f, 0.02f, 0.03f, 4)},
        {"a negative texture index", MakeSpan(50, 10, 0.1f, 0.12f, 0.05f, 0.0f, 0.02f, 0.03f, -1)},
        {"seven pixels", MakeSpan(3, 9, 0.1f, 0.11f, 0.05f, 0.06f, 0.02f, 0.02f, 3)},
        {"nine pixels leftwards", MakeSpan(8, 0, 0.1f, 0.11f, 0.05f, 0.06f, 0.02f, 0.02f, 3)},
        // A long run whose U/W step is half a spacing of the floats it runs through: every
        // addition is a tie, rounded to even, so the sums do not move in equal steps.
        {"ties all along a long run", MakeSpan(0, 200, 0.1f, 0.1f, 0.25f + 0x1p-25f, 0.25f + 101 * 0x1p-25f, 0.02f, 0.02f, 1)},
        // Depths in steps of the least subnormal up through 0 over stored depths below 0: the
        // 17th pixel's depth is exactly 0, which is +0 (not -0) in the depth buffer.
        {"depths up through 0 by the least step", MakeSpan(0, 199, -16 * 0x1p-149f, 183 * 0x1p-149f, 0.01f, 0.02f, 0.01f, 0.01f, 1)},
        {"depths tiny to large", MakeSpan(0, 299, 1e-30f, 0.19f, 1e-30f, 0.1f, 0.1f, 1e-30f, 1)},
        {"U through zero in tiny steps", MakeSpan(0, 280, 0.05f, 0.05f, -1e-6f, 1e-6f, 0.0f, 0.0f, 1)},
        {"hidden: just in front", MakeSpan(20, 60, Hide, Hide, 0.01f, 0.02f, 0.01f, 0.01f, 3)},
        {"hidden: just behind", MakeSpan(20, 60, std::nextafter(Hide, 1.0f), std::nextafter(Hide, 0.0f), 0.01f, 0.02f, 0.01f, 0.01f, 3)},
        {"hidden: the limit", MakeSpan(20, 60, std::nextafter(Hide, 0.0f), std::nextafter(Hide, 1.0f), 0.01f, 0.02f, 0.01f, 0.01f, 3)},
        {"an end of depth 0", MakeSpan(100, 200, 0.1f, 0.0f, 0.1f, 0.0f, 0.05f, 0.0f, 1)},
        {"negative depths", MakeSpan(100, 200, -0.1f, 0.05f, 0.1f, 0.0f, 0.05f, 0.0f, 1)},
        {"a depth that is not a number", MakeSpan(100, 200, NaN, 0.05f, 0.1f, 0.0f, 0.05f, 0.0f, 1)},
        // From minus infinity every depth is not a number: each pixel passes with the
        // coordinates of the pixel drawn before it.
        {"a depth of minus infinity", MakeSpan(100, 200, -Inf, 0.05f, 0.1f, 0.0f, 0.05f, 0.0f, 1)},
    };
    for (const Case& C : Cases) {
        // The span in rows 0 and 3, over a span drawn before it in row 3.
        std::vector<std::vector<TSpan>> Rows(Height);
        Rows[0].push_back(C.Span);
        Rows[3].push_back(MakeSpan(0, 299, 0.06f, 0.07f, 0.2f, 0.0f, 0.1f, 0.1f, 1, 0));
        TSpan Later = C.Span;
        Later.PolyNo = 1;
        Rows[3].push_back(Later);
        // Stored depths: 0.15 at the hiding test's ends, and below 0 under the pixels of the
        // depth tests that can pass with a depth not above 0.
        std::vector<TStoredDepth> Preset = {{20, 0, 0.15f}, {60, 0, 0.15f}, {20, 3, 0.15f}, {60, 3, 0.15f}};
        if (std::string(C.Name) == "negative depths")
            for (int32_t X = 100; X <= 200; ++X) Preset.push_back({X, 5, -1.0f});
        if (std::string(C.Name) == "depths up through 0 by the least step")
            for (int32_t X = 0; X <= 199; ++X) Preset.push_back({X, 5, -1.0f});
        Rows[5].push_back(C.Span);
        Check(Rows, Preset, C.Name);
    }
}

TEST_P(SpanFill, RandomSpansOverManyRows) {
    // Random rows of spans (harness/spans.h), over an empty depth buffer and then over random
    // stored depths.
    std::mt19937 Random(31);
    for (int Case = 0; Case < 60; ++Case) {
        std::vector<std::vector<TSpan>> Rows(Height);
        for (auto& Row : Rows) Row = harness::RandomRow(Random);
        Check(Rows, {}, "random case " + std::to_string(Case));
        Check(Rows, harness::RandomStoredDepths(Random, Width, Height, 200), "random case " + std::to_string(Case) + ", stored depths");
    }
}

TEST_P(SpanFill, RunsOfEveryLengthBothWays) {
    // Every run length the image holds, rightwards and leftwards, ending at either edge and in
    // the middle, over stored depths that hide every third column: each vector kernel's groups,
    // masked tails and chunk ends, and its reversed lanes. Where the run leaves the last column
    // free, a pixel of depth below 0 over a stored -1 follows it and shows the texel of the
    // run's last drawn pixel.
    std::vector<TStoredDepth> Preset;
    for (int32_t R = 0; R < Height; ++R)
        for (int32_t X = R % 3; X < Width - 1; X += 3) Preset.push_back({X, R, 0.1f});
    for (int32_t R = 0; R < Height; ++R) Preset.push_back({Width - 1, R, -1.0f});
    for (int32_t Length = 1; Length <= Width; ++Length) {
        std::vector<std::vector<TSpan>> Rows(Height);
        const int32_t Last = Length - 1, Middle = (Width - Length) / 2;
        Rows[0].push_back(MakeSpan(0, Last, 0.05f, 0.15f, 0.0f, 0.12f, 0.04f, 0.0f, 1));
        Rows[1].push_back(MakeSpan(Last, 0, 0.05f, 0.15f, 0.0f, 0.12f, 0.04f, 0.0f, 1));
        Rows[2].push_back(MakeSpan(Width - Length, Width - 1, 0.15f, 0.05f, 0.12f, 0.0f, 0.0f, 0.04f, 3));
        Rows[3].push_back(MakeSpan(Width - 1, Width - Length, 0.15f, 0.05f, 0.12f, 0.0f, 0.0f, 0.04f, 3));
        Rows[4].push_back(MakeSpan(Middle, Middle + Last, 0.12f, 0.08f, -0.01f, 0.06f, 0.05f, 0.05f, 0));
        Rows[5].push_back(MakeSpan(Middle + Last, Middle, 0.12f, 0.08f, -0.01f, 0.06f, 0.05f, 0.05f, 0));
        if (Length < Width)
            for (const int32_t R : {0, 1, 4, 5}) Rows[R].push_back(MakeSpan(Width - 1, Width - 1, -0.05f, -0.05f, 0, 0, 0, 0, 1));
        Check(Rows, Preset, "length " + std::to_string(Length));
    }
}

INSTANTIATE_TEST_SUITE_P(TextureDepths, SpanFill, ::testing::ValuesIn(TextureDepths()), DepthName);

} // namespace
} // namespace engine::test
