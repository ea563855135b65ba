// A batch whose polygons share positions has each position projected once, ahead of the
// corners (rastersetup.cpp, ProjectPositions): what it leaves is, bit for bit, what projecting
// every corner on its own leaves, on one thread and on several.
#include "support.h"

#include "engine/frame.h"
#include "engine/parallel.h"
#include "engine/rasterparts.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace engine::test {
namespace {

class PositionPass : public EngineTest {
protected:
    void TearDown() override {
        SetThreadCount(1);
        EngineTest::TearDown();
    }
};

// A curved N x N grid of squares (two triangles each, sharing the grid's positions) about
// (0, 0, -9), looked at down -Z from the origin, with positions no polygon names stored before,
// among and after the grid's, and some of the grid's positions bad: not numbers, infinite,
// at W = 0 (the eye's plane, where ProjectVertex leaves its result alone) or behind the eye.
void AddMesh(int32_t N, std::mt19937& Random, bool BadPositions) {
    std::uniform_real_distribution<float> Jitter(-0.02f, 0.02f), Anywhere(-50.0f, 50.0f);
    for (int32_t K = 0; K < 9; ++K) AddVect(MakeVect(Anywhere(Random), Anywhere(Random), Anywhere(Random)));
    std::vector<int32_t> Index(static_cast<size_t>((N + 1) * (N + 1)));
    const float Step = 8.0f / static_cast<float>(N);
    for (int32_t J = 0; J <= N; ++J)
        for (int32_t I = 0; I <= N; ++I) {
            if ((I + J) % 7 == 3) AddVect(MakeVect(Anywhere(Random), 0.5f, -3.0f));  // named by none
            const float X = -4.0f + Step * static_cast<float>(I) + Jitter(Random);
            const float Y = -4.0f + Step * static_cast<float>(J) + Jitter(Random);
            Index[static_cast<size_t>(J * (N + 1) + I)] = AddVect(MakeVect(X, Y, -9.0f + 0.05f * X * X - 0.03f * X * Y));
        }
    if (BadPositions) {
        const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();
        const TVect Bad[] = {MakeVect(NaN, 0, -9),     MakeVect(0, Inf, -9),  MakeVect(-Inf, 1, -9),
                             MakeVect(0.5f, 0.5f, 0),  MakeVect(1, -2, 0),    MakeVect(0, 0, 4),
                             MakeVect(3, 3, 0.001f),   MakeVect(1e30f, 0, -9), MakeVect(0, 0, -1e-30f)};
        for (const TVect& V : Bad) Vects[static_cast<size_t>(Index[Random() % Index.size()])] = V;
    }
    for (int32_t K = 0; K < 5; ++K) AddVect(MakeVect(Anywhere(Random), Anywhere(Random), -9.0f));
    const int32_t Normal = AddAuxVect(MakeVect(0, 0, 1));
    for (int32_t J = 0; J < N; ++J)
        for (int32_t I = 0; I < N; ++I) {
            const auto At = [&](int32_t DI, int32_t DJ) { return Index[static_cast<size_t>((J + DJ) * (N + 1) + I + DI)]; };
            const int32_t Tex = (I + J) % 3;
            const float U0 = static_cast<float>(I) / N, U1 = static_cast<float>(I + 1) / N;
            const float V0 = static_cast<float>(J) / N, V1 = static_cast<float>(J + 1) / N;
            AddPoly({At(0, 0), At(1, 0), At(1, 1), Normal, Normal, Normal, Tex}, MakeTexCoords(U0, V0, U1, V0, U1, V1));
            AddPoly({At(0, 0), At(1, 1), At(0, 1), Normal, Normal, Normal, Tex}, MakeTexCoords(U0, V0, U1, V1, U0, V1));
        }
}

// Triangles with positions of their own, as the demo scene stores them.
void AddOwnTriangles(int32_t Count, std::mt19937& Random) {
    std::uniform_real_distribution<float> Near(-4.0f, 4.0f);
    for (int32_t I = 0; I < Count; ++I) {
        TVect V[6];
        for (int K = 0; K < 3; ++K) V[K] = MakeVect(Near(Random), Near(Random), Near(Random) - 9.0f);
        for (int K = 3; K < 6; ++K) V[K] = MakeVect(0, 0, 1);
        AddTriangle(V, I % 3, MakeTexCoords(0, 0, 1, 0, 1, 1));
    }
}

struct TCase {
    const char* Name;
    int32_t W, H;
    int32_t Grid;       // squares per side of the mesh; 0 for triangles with positions of their own
    int32_t Own;        // how many of those
    bool Bad;           // bad positions in the mesh
    int32_t First, Count;  // the batch
    float Azimuth;      // of an orbit about the mesh, or NaN for the eye at the origin
    bool Positioned;    // whether the batch projects its positions once
};

const TCase Cases[] = {
    // By rows on several threads (few polygons, few rows).
    {"whole mesh", 97, 61, 14, 0, false, 0, 392, NAN, true},
    {"bad positions", 97, 61, 14, 0, true, 0, 392, NAN, true},
    {"sub-range", 97, 61, 14, 0, true, 41, 300, 30.0f, true},
    // By blocks on several threads.
    {"large mesh", 333, 200, 40, 0, true, 0, 3200, NAN, true},
    {"large sub-range", 333, 200, 40, 0, true, 777, 1500, -120.0f, true},
    {"seen from behind", 333, 200, 40, 0, true, 100, 3000, 180.0f, true},
    // Too few polygons, or positions of their own: every corner projected.
    {"small batch", 97, 61, 14, 0, true, 10, 255, NAN, false},
    {"own positions", 333, 200, 0, 600, false, 0, 600, NAN, false},
};

void SetUpCase(const TCase& C, std::mt19937& Random) {
    ResetEngine();
    SetViewport(C.W, C.H);
    SetUpProjection(C.W, C.H);
    CreateBackBuffer(C.W, C.H);
    AddStandardTextures();
    if (C.Grid > 0)
        AddMesh(C.Grid, Random, C.Bad);
    else
        AddOwnTriangles(C.Own, Random);
    if (std::isnan(C.Azimuth))
        LoadIdentity(ModelView);
    else
        SetUpOrbitCamera(C.Azimuth, 20.0f, 9.0f, MakeVect(0, 0, -9));
}

// The set-up alone (DrawPolys: the polygon by polygon walk on one thread, by rows or by blocks
// on several) against DrawPoly, polygon by polygon, each corner projected on its own.
TEST_F(PositionPass, SetUpMatchesCornersProjectedOneByOne) {
    std::mt19937 Random(24);
    for (const TCase& C : Cases) {
        SetUpCase(C, Random);
        ClearBackBuffer();
        for (int32_t I = C.First; I < C.First + C.Count; ++I) DrawPoly(I);
        const TSetUp Expected = SetUpState();
        ReleaseBackPixels();
        EXPECT_GT(Expected.Back.Polys, C.Count / 4) << C.Name << ": too few polygons drawn to tell";
        for (const int32_t Threads : {1, 3, 8}) {
            SetThreadCount(Threads);
            // Twice: what one frame's pass leaves behind must not reach the next.
            for (int Round = 0; Round < 2; ++Round) {
                ClearBackBuffer();
                DrawPolys(C.First, C.Count);
                const std::string Where = std::string(C.Name) + ", " + std::to_string(Threads) + " threads";
                EXPECT_EQ(rasterparts::FrameScratch().Positioned, C.Positioned) << Where;
                ExpectSame(SetUpState(), Expected, Where);
                ReleaseBackPixels();
            }
        }
        SetThreadCount(1);
    }
}

// Whole frames, unshaded and smooth-shaded (the set-up noting which polygons it accepts),
// against the plain kernel's, which projects every corner on its own.
TEST_F(PositionPass, FramesMatchThePlainKernel) {
    std::mt19937 Random(42);
    for (const TCase& C : Cases) {
        SetUpCase(C, Random);
        for (const TShading Mode : {TShading::None, TShading::Smooth}) {
            SetShading(Mode);
            SetThreadCount(1);
            SetFillKernel(TFillKernel::Plain);
            DrawFrame(C.First, C.Count);
            const TBackSnapshot Plain = SnapshotBackBuffer();
            SetFillKernel(FastestFillKernel());
            for (const int32_t Threads : {1, 3, 8}) {
                SetThreadCount(Threads);
                DrawFrame(C.First, C.Count);
                const std::string Where = std::string(C.Name) + ", shading " + ShadingName(Mode) + ", " +
                                          std::to_string(Threads) + " threads";
                EXPECT_EQ(rasterparts::FrameScratch().Positioned, C.Positioned) << Where;
                EXPECT_TRUE(SameSnapshot(SnapshotBackBuffer(), Plain)) << Where;
            }
        }
        SetShading(TShading::None);
        SetThreadCount(1);
    }
}

// The choice itself: every position stored, and at most two per polygon.
TEST(PositionPassChoice, NeedsStoredPositionsAndSharing) {
    Vects.assign(1000, TVect{});
    struct Case {
        int32_t Count;
        int64_t Low, High;
        bool Projects;
    } const Cases[] = {
        {500, 0, 999, true},     {500, 1, 999, true},    {499, 0, 999, false},  {500, -1, 998, false},
        {500, 0, 1000, false},   {300, 400, 999, true},  {300, 399, 999, false}, {256, 7, 7, true},
        {256, 8, 7, false},
    };
    for (const Case& C : Cases)
        EXPECT_EQ(rasterparts::ProjectsPositions(C.Count, C.Low, C.High), C.Projects)
            << C.Count << " polygons, positions " << C.Low << " to " << C.High;
    Vects.clear();
}

} // namespace
} // namespace engine::test
