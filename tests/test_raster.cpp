// Triangle set-up, edge walking and span filling, by every kernel.
#include "support.h"

#include "engine/extended.h"
#include "engine/spanrules.h"

#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

namespace engine::test {
namespace {

// A projection that maps the vertex (x, y, z) to the screen point (x + 10, y + 10) at clip-space
// W = -z when z = -10, with a 20 x 20 viewport and back buffer; the kernel is the parameter.
class Raster : public EngineTest, public ::testing::WithParamInterface<TFillKernel> {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ENGINE_USE_KERNEL(GetParam());
        LoadIdentity(ModelView);
        ProjMatrix = TMatrix();
        ProjMatrix[0] = ProjMatrix[5] = ProjMatrix[10] = 1;
        ProjMatrix[11] = -1;
        SetViewport(20, 20);
        CreateBackBuffer(20, 20);
        ClearBackBuffer();
    }
    // Stores a triangle by screen corners (at W = 10 unless a corner's W is given).
    static int32_t AddScreenTriangle(const float (&Corners)[3][2], const TTexCoords& T, int32_t Tex = 0,
                                     const float (&W)[3] = {10, 10, 10}) {
        TVect Verts[6];
        for (int I = 0; I < 3; ++I) {
            Verts[I] = {(Corners[I][0] - 10) * W[I] / 10, (Corners[I][1] - 10) * W[I] / 10, -W[I]};
            Verts[3 + I] = {0, 0, 1};
        }
        AddTriangle(Verts, Tex, T);
        return static_cast<int32_t>(Polys.size() - 1);
    }
    static std::set<std::pair<int32_t, int32_t>> RedPixels() {
        std::set<std::pair<int32_t, int32_t>> Red;
        for (int32_t R = 0; R < 20; ++R)
            for (int32_t C = 0; C < 20; ++C) {
                const TColor P = BackPixel(C, R);
                if (P == 0x0000FF) Red.insert({C, R});
                else EXPECT_EQ(P, clWhite) << "pixel " << C << ", " << R;
            }
        return Red;
    }
    static size_t SpanCount() {
        size_t N = 0;
        for (const TScanLine& L : BackBuffer.ScanLines) N += L.size();
        return N;
    }
};

TEST_P(Raster, WorkedTriangleSpansAndEdgePoints) {
    DrawPoly(AddScreenTriangle({{2.5f, 2.5f}, {12.5f, 2.5f}, {7.5f, 12.5f}}, MakeTexCoords(0, 0, 1, 0, 0.5f, 1)));
    EXPECT_EQ(BackBuffer.PolyCount, 1);
    // Edge 1->2 and edge 2->0, by row from 3 to 13.
    const int32_t Edge12[11] = {13, 12, 12, 11, 11, 10, 10, 9, 9, 8, 8};
    const int32_t Edge20[11] = {3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8};
    for (int32_t R = 0; R < 20; ++R) {
        const TScanLine& L = BackBuffer.ScanLines[R];
        if (R < 3 || R > 13) {
            EXPECT_TRUE(L.empty()) << "row " << R;
            continue;
        }
        ASSERT_EQ(L.size(), 1u) << "row " << R;
        const TSpan& S = L[0];
        const int32_t X0 = R == 3 ? 3 : Edge12[R - 3], X1 = R == 3 ? 13 : Edge20[R - 3];
        EXPECT_EQ(S.X[0], X0) << "row " << R;
        EXPECT_EQ(S.X[1], X1) << "row " << R;
        EXPECT_TRUE(SameBits(S.Z[0], 0.1f) && SameBits(S.Z[1], 0.1f)) << "row " << R;
        EXPECT_EQ(S.PolyNo, 0);
        EXPECT_EQ(S.Tex, 0);
    }
    const TSpan& Row4 = BackBuffer.ScanLines[4][0];
    // Running sums of float increments: close to the exact values, not equal to them.
    EXPECT_NEAR(Row4.U[0], 0.095, 1e-7);
    EXPECT_NEAR(Row4.U[1], 0.005, 1e-7);
    EXPECT_NEAR(Row4.V[0], 0.01, 1e-7);
    EXPECT_NEAR(Row4.V[1], 0.01, 1e-7);
    // Every point passed on is red, the dropped duplicates of row 3 included.
    std::set<std::pair<int32_t, int32_t>> Expected = {{3, 3}, {13, 3}};
    for (int32_t R = 3; R <= 13; ++R) {
        Expected.insert({Edge12[R - 3], R});
        Expected.insert({Edge20[R - 3], R});
    }
    EXPECT_EQ(RedPixels(), Expected);
    for (int32_t Fill : BackBuffer.LineFill) EXPECT_EQ(Fill, 0);
}

TEST_P(Raster, RejectedTrianglesUseNoNumber) {
    const TTexCoords T = MakeTexCoords(0, 0, 1, 0, 0, 1);
    const float Corners[3][2] = {{2.5f, 2.5f}, {12.5f, 2.5f}, {7.5f, 12.5f}};
    struct Case { const char* Name; float W[3]; };
    const Case Cases[] = {{"a corner at W = 1", {10, 1, 10}}, {"a corner at W = 0", {10, 10, 0}},
                          {"a corner behind the camera", {-3, 10, 10}}};
    for (const Case& C : Cases) {
        DrawPoly(AddScreenTriangle(Corners, T, 0, C.W));
        EXPECT_EQ(BackBuffer.PolyCount, 0) << C.Name;
        EXPECT_EQ(SpanCount(), 0u) << C.Name;
        EXPECT_TRUE(RedPixels().empty()) << C.Name;
    }
    DrawPoly(AddScreenTriangle(Corners, T));
    DrawPoly(AddScreenTriangle({{2.5f, 5.5f}, {12.5f, 5.5f}, {7.5f, 15.5f}}, T));
    EXPECT_EQ(BackBuffer.PolyCount, 2);
    // Row 6 holds both triangles' spans, in set-up order, numbered 0 and 1.
    ASSERT_EQ(BackBuffer.ScanLines[6].size(), 2u);
    EXPECT_EQ(BackBuffer.ScanLines[6][0].PolyNo, 0);
    EXPECT_EQ(BackBuffer.ScanLines[6][1].PolyNo, 1);
}

TEST_P(Raster, CornersThatDoNotFitTheIntegerRangeDropTheTriangle) {
    const TTexCoords T = MakeTexCoords(0, 0, 1, 0, 0, 1);
    struct Case { const char* Name; float Corners[3][2]; };
    const Case Cases[] = {
        {"x beyond 2^31", {{2.5f, 2.5f}, {3e9f, 2.5f}, {7.5f, 12.5f}}},
        {"y below -2^31", {{2.5f, -3e9f}, {12.5f, 2.5f}, {7.5f, 12.5f}}},
        {"infinite x", {{2.5f, 2.5f}, {12.5f, 2.5f}, {INFINITY, 12.5f}}},
    };
    for (const Case& C : Cases) {
        DrawPoly(AddScreenTriangle(C.Corners, T));
        EXPECT_EQ(BackBuffer.PolyCount, 0) << C.Name;
        EXPECT_EQ(SpanCount(), 0u) << C.Name;
    }
    // A NaN corner: its projection carries the NaN through.
    const TVect Verts[6] = {{0, 0, -10}, {NAN, 0, -10}, {1, 1, -10}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    AddTriangle(Verts, 0, T);
    DrawPoly(static_cast<int32_t>(Polys.size() - 1));
    EXPECT_EQ(BackBuffer.PolyCount, 0);
    EXPECT_EQ(SpanCount(), 0u);
}

TEST_P(Raster, TrianglesBesideTheImage) {
    const TTexCoords T = MakeTexCoords(0, 0, 1, 0, 0, 1);
    // Wholly above and wholly below: accepted, but nothing is stored or drawn.
    DrawPoly(AddScreenTriangle({{2.5f, 22.5f}, {12.5f, 22.5f}, {7.5f, 29.5f}}, T));
    DrawPoly(AddScreenTriangle({{2.5f, -9.5f}, {12.5f, -9.5f}, {7.5f, -2.5f}}, T));
    EXPECT_EQ(BackBuffer.PolyCount, 2);
    EXPECT_EQ(SpanCount(), 0u);
    EXPECT_TRUE(RedPixels().empty());
    // Partly left of the image: negative ends are kept; only on-image points are red.
    DrawPoly(AddScreenTriangle({{-5.5f, 2.5f}, {4.5f, 2.5f}, {-0.5f, 6.5f}}, T));
    ASSERT_EQ(BackBuffer.ScanLines[3].size(), 1u);
    EXPECT_EQ(BackBuffer.ScanLines[3][0].X[0], -5);
    EXPECT_EQ(BackBuffer.ScanLines[3][0].X[1], 5);
    EXPECT_EQ(BackBuffer.ScanLines[3][0].PolyNo, 2);
    for (const auto& [C, R] : RedPixels()) EXPECT_GE(C, 0);
}

TEST_P(Raster, ThreeCornersInOneRow) {
    DrawPoly(AddScreenTriangle({{2.5f, 5.2f}, {9.5f, 5.6f}, {6.5f, 5.9f}}, MakeTexCoords(0, 0, 1, 0, 0, 1)));
    // Points in arrival order: 3, 10 (edge 0->1); 10 dropped, 7 replaces end 1 (edge 1->2);
    // 7 and 3 dropped (edge 2->0).
    ASSERT_EQ(BackBuffer.ScanLines[6].size(), 1u);
    EXPECT_EQ(BackBuffer.ScanLines[6][0].X[0], 3);
    EXPECT_EQ(BackBuffer.ScanLines[6][0].X[1], 7);
    EXPECT_EQ(SpanCount(), 1u);
    const std::set<std::pair<int32_t, int32_t>> Expected = {{3, 6}, {10, 6}, {7, 6}};
    EXPECT_EQ(RedPixels(), Expected);
}

// Span filling on a 10-pixel-wide image (row 0 of a 10 x 2 back buffer) with a 4 x 4 texture
// (texture 0) and a 6 x 4 one (texture 1), each texel a distinct colour; the kernel is the
// parameter.
class Fill : public EngineTest, public ::testing::WithParamInterface<TFillKernel> {
protected:
    static TColor Texel(int32_t Tex, int32_t X, int32_t Y) { return 0x100000u * (Tex + 1) + 0x100u * Y + X + 1; }
    void SetUp() override {
        EngineTest::SetUp();
        ENGINE_USE_KERNEL(GetParam());
        CreateBackBuffer(10, 2);
        ClearBackBuffer();
        for (int32_t Tex = 0; Tex < 2; ++Tex)
            AddPatternTexture(Tex == 0 ? 4 : 6, 4, [Tex](int32_t X, int32_t Y) { return Texel(Tex, X, Y); });
    }
    static TSpan& AddSpan(int32_t X0, int32_t X1, float Z0, float Z1, float U0 = 0, float U1 = 0, int32_t Tex = 0) {
        BackBuffer.ScanLines[0].push_back(MakeSpan(X0, X1, Z0, Z1, U0, U1, 0, 0, Tex));
        return BackBuffer.ScanLines[0].back();
    }
    // Columns of row 0 that were drawn, left to right.
    static std::vector<int32_t> Drawn() {
        std::vector<int32_t> Out;
        for (int32_t C = 0; C < 10; ++C)
            if (BackBuffer.PolyBuffer[0][C] >= 0) Out.push_back(C);
        return Out;
    }
};

TEST_P(Fill, SpanCases) {
    struct Case {
        const char* Name;
        int32_t X0, X1;
        float Z0, Z1, U0, U1;
        int32_t Tex;
        int32_t Count;
        std::vector<std::pair<int32_t, TColor>> Pixels;  // drawn columns with their colours
    };
    const TColor Green = 0x008000;
    const float Below02 = std::nextafter(0.2f, 0.0f);
    const std::vector<Case> Cases = {
        {"off the left edge", -5, 4, 0.1f, 0.1f, 0, 0, 0, 10,
         {{0, Texel(0, 0, 0)}, {1, Texel(0, 0, 0)}, {2, Texel(0, 0, 0)}, {3, Texel(0, 0, 0)}, {4, Texel(0, 0, 0)}}},
        {"1.5 rounds to 2", 0, 0, 0.125f, 0.125f, 0.0625f, 0.0625f, 0, 1, {{0, Texel(0, 2, 0)}}},
        {"2.5 rounds to 2", 0, 0, 0.125f, 0.125f, 0.0625f, 0.0625f, 1, 1, {{0, Texel(1, 2, 0)}}},
        {"right to left", 5, 2, 0.125f, 0.125f, 0, 0.125f, 0, 4,
         {{2, Texel(0, 3, 0)}, {3, Texel(0, 2, 0)}, {4, Texel(0, 1, 0)}, {5, Texel(0, 0, 0)}}},
        {"beyond the texture is dark green", 0, 0, 0.125f, 0.125f, 0.15f, 0.15f, 0, 1, {{0, Green}}},
        {"an end at the float nearest 0.2", 0, 3, 0.2f, 0.1f, 0, 0, 0, 0, {}},
        {"ends just below 0.2", 0, 1, Below02, Below02, 0, 0, 0, 2, {{0, Texel(0, 0, 0)}, {1, Texel(0, 0, 0)}}},
        {"wholly right of the image", 12, 15, 0.1f, 0.1f, 0, 0, 0, 0, {}},
        {"wholly left of the image", -3, -1, 0.1f, 0.1f, 0, 0, 0, 0, {}},
        {"a texture index with no texture", 0, 0, 0.1f, 0.1f, 0, 0, 5, 1, {{0, Green}}},
    };
    for (const Case& C : Cases) {
        ClearBackBuffer();
        AddSpan(C.X0, C.X1, C.Z0, C.Z1, C.U0, C.U1, C.Tex);
        FillSpans();
        EXPECT_EQ(PixelCount, C.Count) << C.Name;
        std::vector<int32_t> Columns;
        for (const auto& [Column, Colour] : C.Pixels) {
            Columns.push_back(Column);
            EXPECT_EQ(BackPixel(Column, 0), Colour) << C.Name << ", column " << Column;
        }
        EXPECT_EQ(Drawn(), Columns) << C.Name;
        const bool Beside = (C.X0 < 0 && C.X1 < 0) || (C.X0 > 9 && C.X1 > 9);
        EXPECT_EQ(BackBuffer.ScanLines[0][0].PolyNo, Beside ? -1 : 0) << C.Name;
    }
}

TEST_P(Fill, HiddenSpansAndDepthTies) {
    // Both ends nearer by at least 0.01 already: skipped whole, its empty middle included.
    SetDepth(0, 0, 0.125f);
    SetDepth(3, 0, 0.125f);
    AddSpan(0, 3, 0.1f, 0.1f);
    FillSpans();
    EXPECT_EQ(PixelCount, 0);

    // One end not hidden: filled, but the covered ends fail the per-pixel test.
    ClearBackBuffer();
    SetDepth(0, 0, 0.105f);
    SetDepth(3, 0, 0.125f);
    AddSpan(0, 3, 0.1f, 0.1f);
    FillSpans();
    EXPECT_EQ(PixelCount, 2);
    EXPECT_EQ(Drawn(), (std::vector<int32_t>{1, 2}));

    // Equal depth: the pixel already there stays.
    ClearBackBuffer();
    SetDepth(4, 0, 0.1f);
    AddSpan(4, 5, 0.1f, 0.1f);
    FillSpans();
    EXPECT_EQ(PixelCount, 1);
    EXPECT_EQ(Drawn(), (std::vector<int32_t>{5}));
}

TEST_P(Fill, HiddenTestUsesAnExtendedToleranceOfOneHundredth) {
    // A far span whose ends lie behind depth D by less than 0.01 but by at least the float
    // 0.01f: not hidden, so its middle is drawn.
    const float D = 0.011f;
    const Ext Hundredth = ExtScaled(0xA3D70A3D70A3D70AULL, -70);  // 0.01 to 64 bits, as 0.01L
    float Z = static_cast<float>(Ext(D) - Hundredth);
    while (Ext(D) - Hundredth >= Z) Z = std::nextafter(Z, 1.0f);
    ASSERT_GE(Ext(D) - Ext(0.01f), Ext(Z));
    SetDepth(0, 0, D);
    SetDepth(3, 0, D);
    AddSpan(0, 3, Z, Z);
    FillSpans();
    EXPECT_EQ(PixelCount, 2);
    EXPECT_EQ(Drawn(), (std::vector<int32_t>{1, 2}));
}

// The texel rule worked out in integers, apart from the engine's code: the index of coordinate
// T across Size texels, (Size - 1) * T rounded half to even, or -1 when the product lies
// outside [-1, Size] or the index outside the texture. T is finite.
int64_t TexelByIntegers(int32_t Size, float T) {
    int E = 0;
    const float Fraction = std::frexp(T, &E);
    const int64_t M = static_cast<int64_t>(std::ldexp(Fraction, 24));  // T = M * 2^(E - 24), exactly
    const __int128 P = static_cast<__int128>(Size - 1) * M;
    const int Shift = 24 - E;                                           // the product is P / 2^Shift
    if (Shift <= 0) {
        const __int128 V = Shift < -60 ? (P == 0 ? 0 : __int128{1} << 100) : P * (__int128{1} << -Shift);
        return V >= 0 && V <= Size - 1 ? static_cast<int64_t>(V) : -1;
    }
    if (Shift > 100) return 0;  // |product| below 2^-50: rounds to 0, within the bounds
    const __int128 One = __int128{1} << Shift;
    if (P < -One || P > static_cast<__int128>(Size) * One) return -1;
    __int128 Q = P >= 0 ? P / One : -((-P + One - 1) / One);  // rounded down
    const __int128 R2 = 2 * (P - Q * One);
    if (R2 > One || (R2 == One && (Q & 1) != 0)) ++Q;
    return Q >= 0 && Q <= Size - 1 ? static_cast<int64_t>(Q) : -1;
}

// The texel rule, (size - 1) * coordinate rounded half to even within [-1, size]: in extended
// precision (the rule) and in double (the faster paths, for sizes up to 2^28) alike, at the ties
// and bounds of small textures, next to the ties of large ones, and for coordinates that are
// not finite.
TEST(TexelRule, TiesAndBoundsInDoubleAndExtended) {
    using spanrules::TTexelGrid;
    const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
    struct Case { int32_t Size; float T; int64_t Index; };  // -1: outside
    std::vector<Case> Cases = {
        {3, 0.25f, 0},     // 0.5 to even: 0
        {3, 0.75f, 2},     // 1.5 to even: 2
        {3, 1.25f, 2},     // 2.5 to even: 2, the last texel
        {3, 1.375f, -1},   // 2.75 rounds to 3: beyond the texture
        {3, 1.5f, -1},     // 3, the bound itself: rounds beyond
        {3, -0.25f, 0},    // -0.5 rounds to 0
        {3, -0.375f, -1},  // -0.75 rounds to -1
        {3, -0.625f, -1},  // below the bound -1
        {1, 1e30f, 0},     // a single texel: (1 - 1) * T is 0 for every finite T
        {1, Inf, -1},      // 0 * infinity is not a number
        {256, NaN, -1},
        {256, Inf, -1},
        {256, -Inf, -1},
    };
    // The floats next to (K + 1/2) / (size - 1) for ties K across the texture, by the integers.
    for (const int32_t Size : {2, 255, 256, 1000003, (1 << 24) + 1, (1 << 28) - 1, 1 << 28})
        for (const int64_t K : {int64_t{-1}, int64_t{0}, int64_t{1}, int64_t{Size / 3}, int64_t{Size - 2}, int64_t{Size - 1}}) {
            const float Tie = static_cast<float>((Ext(K) + Ext(1) / Ext(2)) / Ext(Size - 1));
            for (const float T : {std::nextafter(Tie, -Inf), Tie, std::nextafter(Tie, Inf)})
                Cases.push_back({Size, T, TexelByIntegers(Size, T)});
        }
    for (const Case& C : Cases) {
        for (const bool Across : {true, false}) {  // the coordinate as U, then as V
            const int32_t W = Across ? C.Size : 5, H = Across ? 5 : C.Size;
            const float TU = Across ? C.T : 0.5f, TV = Across ? 0.5f : C.T;
            int64_t DX = -7, DY = -7, EX = -7, EY = -7;
            const bool Double = TTexelGrid<double>(W, H).At(TU, TV, DX, DY);
            const bool Extended = TTexelGrid<Ext>(W, H).At(TU, TV, EX, EY);
            EXPECT_EQ(Extended, C.Index >= 0) << C.Size << " texels, coordinate " << C.T << (Across ? " as U" : " as V");
            EXPECT_EQ(Double, C.Index >= 0) << C.Size << " texels, coordinate " << C.T << (Across ? " as U" : " as V");
            if (C.Index >= 0) {
                EXPECT_EQ(Across ? EX : EY, C.Index) << C.Size << " texels, coordinate " << C.T;
                EXPECT_EQ(Across ? DX : DY, C.Index) << C.Size << " texels, coordinate " << C.T;
                EXPECT_EQ(Across ? EY : EX, 2);  // 0.5 across 5 texels
            }
        }
    }
}

TEST_P(Fill, CountsAccumulateOverRowsAndSpans) {
    AddSpan(0, 2, 0.1f, 0.1f);
    AddSpan(1, 3, 0.15f, 0.15f);  // nearer: overdraws 1 and 2
    TSpan S;
    S.X[0] = 0;
    S.X[1] = 9;
    S.Z[0] = S.Z[1] = 0.05f;
    S.PolyNo = 3;
    BackBuffer.ScanLines[1].push_back(S);
    BackBuffer.ScanLines[0][1].PolyNo = 1;
    FillSpans();
    EXPECT_EQ(PixelCount, 3 + 3 + 10);
    EXPECT_EQ(BackBuffer.PolyBuffer[0][0], 0);
    EXPECT_EQ(BackBuffer.PolyBuffer[0][1], 1);
    EXPECT_EQ(BackBuffer.PolyBuffer[0][3], 1);
    EXPECT_EQ(BackBuffer.PolyBuffer[1][9], 3);
}

INSTANTIATE_TEST_SUITE_P(Kernels, Raster, ::testing::ValuesIn(AllFillKernels()), KernelName);
INSTANTIATE_TEST_SUITE_P(Kernels, Fill, ::testing::ValuesIn(AllFillKernels()), KernelName);

} // namespace
} // namespace engine::test
