// The set-up's shortcut for polygons of few rows, and for those with no row in the image,
// leaves exactly what the full walk leaves: spans and their order, red edge points, written
// columns, PolyCount and whole frames, on one thread and on several, binned and by rows.
#include "support.h"

#include "engine/frame.h"
#include "engine/parallel.h"
#include "engine/rasterparts.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace engine::test {
namespace {

// The viewport is 32 x 32 whatever the image: a vertex (x, y, z) goes to the screen point
// (16 x / W + 16, 16 y / W + 16) at clip-space W = -z, exactly for W a power of two and
// screen points on a grid of 2^-3 (integers among them) within the 32-bit range.
constexpr float ViewSize = 32;

// One triangle by its screen corners, each at its own W, with texture coordinates that may be
// infinite or not a number.
struct TScreenTriangle {
    float X[3], Y[3], W[3];
    TTexCoords T;
    int32_t Tex;
};

void AddScreenTriangle(const TScreenTriangle& S) {
    TVect V[6];
    for (int I = 0; I < 3; ++I) {
        const float Scale = S.W[I] / 16;
        V[I] = MakeVect((S.X[I] - ViewSize / 2) * Scale, (S.Y[I] - ViewSize / 2) * Scale, -S.W[I]);
        V[3 + I] = MakeVect(0, 0, 1);
    }
    AddTriangle(V, S.Tex, S.T);
}

const float Inf = std::numeric_limits<float>::infinity(), NaN = std::numeric_limits<float>::quiet_NaN();

// Random triangles of a pixel or a few around the image of Width x Height, at its edges and
// beyond them: corners on whole and half pixels, two or three corners alike, collinear ones,
// far columns, depths from near to subnormal, texture coordinates not finite; now and then a
// larger one, and rows beside the image.
std::vector<TScreenTriangle> RandomTriangles(std::mt19937& Random, int32_t Count, int32_t Width, int32_t Height) {
    std::uniform_real_distribution<float> Unit(0.0f, 1.0f);
    const auto Pick = [&](int32_t N) { return static_cast<int32_t>(Random() % static_cast<uint32_t>(N)); };
    std::vector<TScreenTriangle> Out;
    for (int32_t I = 0; I < Count; ++I) {
        TScreenTriangle S;
        // The centre: within the image or a few rows and columns beyond, sometimes far aside.
        float CX = -4 + (Width + 8) * Unit(Random), CY = -4 + (Height + 8) * Unit(Random);
        if (Pick(12) == 0) CX = (Pick(2) ? 1 : -1) * (1e5f + 2e9f * Unit(Random));
        if (Pick(16) == 0) CY = Pick(2) ? -40.0f - 1e6f * Unit(Random) : Height + 40 + 1e6f * Unit(Random);
        const float Reach = Pick(8) == 0 ? 5.0f : 1.6f;
        const bool Exact = Pick(3) == 0;  // corners at W a power of two on whole, half or eighth pixels
        const float Grid = Pick(2) ? 1.0f : 0.125f;
        for (int K = 0; K < 3; ++K) {
            float X = CX + Reach * (2 * Unit(Random) - 1), Y = CY + Reach * (2 * Unit(Random) - 1);
            if (Exact) {
                X = std::round(X / Grid) * Grid;
                Y = std::round(Y / Grid) * Grid;
            }
            S.X[K] = X;
            S.Y[K] = Y;
            const float Powers[] = {2, 4, 8, 64};
            if (Exact) S.W[K] = Powers[Pick(4)];
            else {
                const int32_t Kind = Pick(10);
                S.W[K] = Kind == 0 ? 1e30f : Kind == 1 ? 3e38f : 1.01f + 60 * Unit(Random);
            }
        }
        switch (Pick(8)) {
        case 0:  // two corners alike
            S.X[1] = S.X[0];
            S.Y[1] = S.Y[0];
            S.W[1] = S.W[0];
            break;
        case 1:  // all three alike
            for (int K = 1; K < 3; ++K) {
                S.X[K] = S.X[0];
                S.Y[K] = S.Y[0];
                S.W[K] = S.W[0];
            }
            break;
        case 2:  // collinear: the third corner halfway between the others
            S.X[2] = (S.X[0] + S.X[1]) / 2;
            S.Y[2] = (S.Y[0] + S.Y[1]) / 2;
            S.W[2] = S.W[0] = S.W[1];
            break;
        case 3:  // all three in one row, maybe on it exactly
            S.Y[1] = S.Y[2] = S.Y[0];
            break;
        default:
            break;
        }
        float UV[6];
        for (float& C : UV) {
            const int32_t Kind = Pick(40);
            C = Kind == 0 ? NaN : Kind == 1 ? Inf : Kind == 2 ? -Inf : 2 * Unit(Random) - 0.5f;
        }
        S.T = MakeTexCoords(UV[0], UV[1], UV[2], UV[3], UV[4], UV[5]);
        S.Tex = Pick(3);
        Out.push_back(S);
    }
    return Out;
}

// Hand-picked triangles: corners exactly on rows, at the image's first and last rows and just
// beyond them, within one row, down to a point, at the 32-bit column limits.
std::vector<TScreenTriangle> PickedTriangles(int32_t Width, int32_t Height) {
    const float H = static_cast<float>(Height), W = static_cast<float>(Width);
    const TTexCoords T = MakeTexCoords(0, 0, 1, 0, 0, 1);
    const auto Make = [&](float X0, float Y0, float X1, float Y1, float X2, float Y2) {
        return TScreenTriangle{{X0, X1, X2}, {Y0, Y1, Y2}, {4, 4, 4}, T, 0};
    };
    std::vector<TScreenTriangle> Out = {
        Make(3, 5, 3, 5, 3, 5),                       // a point on a row, on the image
        Make(3.5f, 5, 4.5f, 5, 4, 5),                 // three corners on one row exactly
        Make(3, 5, 4, 5, 3, 5),                       // two corners alike, one row
        Make(2.25f, 4.125f, 4.5f, 4.875f, 7.75f, 4.5f),  // one row, the third replacing end 1
        Make(5, 4.5f, 2, 4.25f, 5, 4.75f),            // one row, the third on end 0's column
        Make(1, 0, 2, 0, 1.5f, 0.5f),                 // rows 0 and 1
        Make(1, -1, 2, -0.5f, 1.5f, 0),               // rows -1 and 0
        Make(1, -2, 2, -1.5f, 1.5f, -1),              // rows -2 and -1: beside the image
        Make(1, H - 1, 2, H - 0.5f, 1.5f, H),         // the last row and the one beyond
        Make(1, H, 2, H + 0.5f, 1.5f, H + 1),         // beyond the last row
        Make(1, H - 2, 1, H + 1, 2, H - 1),           // four rows across the last
        Make(-3, 2, -1, 3, -2, 2.5f),                 // left of the image
        Make(W, 2, W + 1, 3, W + 0.5f, 2.5f),         // right of the image
        Make(-1, 2, W + 1, 3, 0.5f, 2.5f),            // across the image in two rows
        Make(-2.1e9f, 6, 2.1e9f, 6.5f, 0, 7),         // columns near the 32-bit limits
        Make(0, 2, 10, 4, 20, 6),                     // collinear, five rows
        Make(4, 3, 4, 3.5f, 4, 4),                    // collinear, upright
        Make(6, 8, 3, 6, 9, 7),                       // three rows, a corner in each
        Make(6, 8, 3, 6, 9, 5),                       // four rows
        Make(6, 9, 3, 6, 9, 4),                       // six rows: the full walk
    };
    TScreenTriangle Odd = Make(3, 5, 4, 6, 5, 5);
    Odd.T = MakeTexCoords(NaN, Inf, 0, -Inf, NaN, 1);
    Out.push_back(Odd);
    return Out;
}

// Everything a set-up leaves: the back buffer (spans, red pixels, counts), the written columns
// of every row and the corners of the last polygon.
struct TLeft {
    TBackSnapshot Back;
    std::vector<TColumns> Written;
    TTriVert Corners[3];
};

TLeft Left() {
    TLeft L;
    L.Back = SnapshotBackBuffer();
    L.Written = BackBuffer.Written;
    std::memcpy(L.Corners, TriVerts, sizeof TriVerts);
    return L;
}

::testing::AssertionResult SameLeft(const TLeft& Got, const TLeft& Expected) {
    if (!SameSnapshot(Got.Back, Expected.Back)) return SameSnapshot(Got.Back, Expected.Back);
    if (Got.Written.size() != Expected.Written.size()) return ::testing::AssertionFailure() << "written rows differ";
    for (size_t R = 0; R < Got.Written.size(); ++R)
        if (Got.Written[R].Low != Expected.Written[R].Low || Got.Written[R].High != Expected.Written[R].High)
            return ::testing::AssertionFailure() << "written columns of row " << R << " differ: " << Got.Written[R].Low << ".."
                                                 << Got.Written[R].High << ", expected " << Expected.Written[R].Low << ".."
                                                 << Expected.Written[R].High;
    if (std::memcmp(Got.Corners, Expected.Corners, sizeof Got.Corners) != 0)
        return ::testing::AssertionFailure() << "the last corners differ";
    return ::testing::AssertionSuccess();
}

// How the polygons are set up: one by one (DrawPoly), as a batch (DrawPolys: by rows for a
// few polygons on several threads, in blocks for many), or in a whole frame (DrawFrame, which
// on one thread too sets up many polygons in blocks).
enum class TWay { OneByOne, Batch, Frame };
const char* WayName(TWay W) { return W == TWay::OneByOne ? "one by one" : W == TWay::Batch ? "batch" : "frame"; }

TLeft SetUpEvery(TWay Way, int32_t Count) {
    if (Way == TWay::Frame) {
        DrawFrame(0, Count);
    } else {
        ClearBackBuffer();
        if (Way == TWay::OneByOne)
            for (int32_t I = 0; I < Count; ++I) DrawPoly(I);
        else
            DrawPolys(0, Count);
    }
    TLeft L = Left();
    ReleaseBackPixels();
    return L;
}

class SmallTriangles : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        LoadIdentity(ModelView);
        ProjMatrix = TMatrix();
        ProjMatrix[0] = ProjMatrix[5] = ProjMatrix[10] = 1;
        ProjMatrix[11] = -1;
        SetViewport(static_cast<int32_t>(ViewSize), static_cast<int32_t>(ViewSize));
        for (int32_t Tex = 0; Tex < 2; ++Tex)
            AddPatternTexture(4 + Tex, 3, [Tex](int32_t X, int32_t Y) { return 0x203040u * (Tex + 1) + 0x010101u * (Y * 5 + X); });
    }
    void TearDown() override {
        rasterparts::FewRowsShortcut = true;
        SetThreadCount(1);
        EngineTest::TearDown();
    }
    // Sets up the polygons every way, on 1, 3 and 8 threads, with the shortcut and without it,
    // and holds each to the full walk of the same way; whole frames to the plain kernel's too.
    void ExpectSameAsFullWalk(int32_t Width, int32_t Height, const std::string& Name) {
        CreateBackBuffer(Width, Height);
        const int32_t Count = static_cast<int32_t>(Polys.size());
        for (const TWay Way : {TWay::OneByOne, TWay::Batch, TWay::Frame})
            for (const int32_t Threads : {1, 3, 8}) {
                if (Way == TWay::OneByOne && Threads > 1) continue;
                SetThreadCount(Threads);
                rasterparts::FewRowsShortcut = false;
                const TLeft Full = SetUpEvery(Way, Count);
                rasterparts::FewRowsShortcut = true;
                const TLeft Short = SetUpEvery(Way, Count);
                EXPECT_TRUE(SameLeft(Short, Full)) << Name << ", " << WayName(Way) << ", " << Threads << " threads";
                if (Way == TWay::Frame && Threads == 1) {
                    SetFillKernel(TFillKernel::Plain);
                    const TLeft Plain = SetUpEvery(Way, Count);
                    SetFillKernel(FastestFillKernel());
                    EXPECT_TRUE(SameSnapshot(Short.Back, Plain.Back)) << Name << ", frame against the plain kernel";
                }
            }
        SetThreadCount(1);
    }
};

// The stores emptied of polygons and their corners; the textures stay.
void ClearScene() {
    Vects.clear();
    AuxVects.clear();
    Polys.clear();
}

TEST_F(SmallTriangles, PickedCasesAsTheFullWalk) {
    for (const auto& [W, H] : {std::pair{24, 16}, std::pair{7, 3}}) {
        ClearScene();
        for (const TScreenTriangle& S : PickedTriangles(W, H)) AddScreenTriangle(S);
        ExpectSameAsFullWalk(W, H, "picked, " + std::to_string(W) + "x" + std::to_string(H));
    }
}

TEST_F(SmallTriangles, OneRowWorkedExample) {
    // Corners in columns 3, 5 and 8 of row 5: the edges store 3, 5 | 5, 8 | 8, 3; 8 replaces
    // end 1, the rest are dropped. All three are red.
    CreateBackBuffer(24, 16);
    const TTexCoords T = MakeTexCoords(0, 0, 1, 0, 0, 1);
    AddScreenTriangle({{2.25f, 4.5f, 7.75f}, {4.125f, 4.875f, 4.5f}, {4, 4, 4}, T, 1});
    ClearBackBuffer();
    DrawPoly(0);
    EXPECT_EQ(BackBuffer.PolyCount, 1);
    for (int32_t R = 0; R < 16; ++R) {
        const TScanLine& L = BackBuffer.ScanLines[R];
        if (R != 5) {
            EXPECT_TRUE(L.empty()) << "row " << R;
            continue;
        }
        ASSERT_EQ(L.size(), 1u);
        EXPECT_EQ(L[0].X[0], 3);
        EXPECT_EQ(L[0].X[1], 8);
        EXPECT_TRUE(SameBits(L[0].Z[0], 0.25f) && SameBits(L[0].Z[1], 0.25f));
        EXPECT_EQ(L[0].Tex, 1);
    }
    for (int32_t C = 0; C < 24; ++C) EXPECT_EQ(BackPixel(C, 5) == 0x0000FF, C == 3 || C == 5 || C == 8) << "column " << C;
    EXPECT_EQ(BackBuffer.Written[5].Low, 3);
    EXPECT_EQ(BackBuffer.Written[5].High, 8);
    ReleaseBackPixels();
}

TEST_F(SmallTriangles, RandomTrianglesAsTheFullWalk) {
    // Few polygons (set up by rows on several threads) and many (in blocks); images of a few
    // rows, where most triangles reach the first or the last.
    struct Case {
        int32_t W, H, Count;
    };
    const Case Cases[] = {{24, 16, 300}, {24, 16, 2500}, {31, 5, 2500}, {9, 2, 1500}, {40, 30, 4000}};
    std::mt19937 Random(24);
    for (const Case& C : Cases)
        for (int Round = 0; Round < 3; ++Round) {
            ClearScene();
            for (const TScreenTriangle& S : RandomTriangles(Random, C.Count, C.W, C.H)) AddScreenTriangle(S);
            ExpectSameAsFullWalk(C.W, C.H, std::to_string(C.W) + "x" + std::to_string(C.H) + ", " + std::to_string(C.Count) +
                                               " triangles, round " + std::to_string(Round));
        }
}

} // namespace
} // namespace engine::test
