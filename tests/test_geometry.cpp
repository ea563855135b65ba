// Matrices, camera and vertex projection, compared to the bit.
#include "support.h"

#include "engine/extended.h"

#include <cmath>
#include <random>

namespace engine::test {
namespace {

// Checks the path of a vertex from matrix building to window coordinates. The engine functions
// share global state: MultMatrix, Translate and LookAt change ModelView, Perspective changes
// ProjMatrix, SetUpCamera also sets the eye, and ProjectVertex depends on both matrices and the
// viewport, so tests prepare those globals before they call. Matrices are stored by columns, with
// the translation in elements 12 to 14. SameBits demands identical floats, EXPECT_EQ lets -0 pass
// as 0, and EXPECT_NEAR is kept for camera results that go through sine and cosine.
class Geometry : public EngineTest {};

TMatrix Identity() {
    TMatrix M;
    LoadIdentity(M);
    return M;
}

void ExpectMatrix(const TMatrix& Actual, const TMatrix& Expected, const char* What) {
    for (int I = 0; I < 16; ++I) EXPECT_TRUE(SameBits(Actual[I], Expected[I])) << What << ", element " << I;
}

TEST_F(Geometry, IdentityTimesMatrixIsTheMatrix) {
    TMatrix M;
    // Steps of one half from -3.25 to 4.25: exact in a float and never zero (element 6 is -0.25,
    // element 7 is 0.25), so the sign of a zero cannot upset the bit comparison.
    for (int I = 0; I < 16; ++I) M[I] = 0.5f * I - 3.25f;
    LoadIdentity(ModelView);
    MultMatrix(M);
    ExpectMatrix(ModelView, M, "ModelView");
}

TEST_F(Geometry, LaterMatricesApplyFirst) {
    TMatrix Scale = Identity();
    Scale[0] = Scale[5] = Scale[10] = 2.0f;

    LoadIdentity(ModelView);
    MultMatrix(Scale);
    // ModelView is now Scale x Translation, so the shift is scaled too: 2 x 1 = 2 in element 12.
    Translate(1, 0, 0);
    EXPECT_EQ(ModelView[12], 2.0f);
    EXPECT_EQ(ModelView[13], 0.0f);
    EXPECT_EQ(ModelView[14], 0.0f);

    LoadIdentity(ModelView);
    Translate(1, 0, 0);
    // In the other order the scale acts on the vertex before the shift, and the translation column
    // stays at 1.
    MultMatrix(Scale);
    EXPECT_EQ(ModelView[12], 1.0f);
    EXPECT_EQ(ModelView[13], 0.0f);
    EXPECT_EQ(ModelView[14], 0.0f);
}

TEST_F(Geometry, TranslationsAccumulate) {
    LoadIdentity(ModelView);
    Translate(1, 2, 3);
    TMatrix Expected = Identity();
    Expected[12] = 1;
    Expected[13] = 2;
    Expected[14] = 3;
    ExpectMatrix(ModelView, Expected, "after Translate(1, 2, 3)");
    Translate(1, 0, 0);
    EXPECT_EQ(ModelView[12], 2.0f);
}

TEST_F(Geometry, NormalizeAndCrossProduct) {
    // A 3-4-5 triangle: the length is exactly 5, so the results must be the floats nearest to 3/5
    // and 4/5.
    TVect V{3, 4, 0};
    Normalize(V);
    EXPECT_TRUE(SameBits(V.X, 0.6f));
    EXPECT_TRUE(SameBits(V.Y, 0.8f));
    EXPECT_TRUE(SameBits(V.Z, 0.0f));

    // A vector of length 0 has no direction; it must come back as zeros, not as the NaN that 0 / 0
    // would give.
    TVect Zero{0, 0, 0};
    Normalize(Zero);
    EXPECT_TRUE(SameBits(Zero.X, 0.0f) && SameBits(Zero.Y, 0.0f) && SameBits(Zero.Z, 0.0f));

    const TVect C = CrossProduct({1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(C.X, 0.0f);
    EXPECT_EQ(C.Y, 0.0f);
    EXPECT_EQ(C.Z, 1.0f);
    // Swapping the operands flips the sign, which pins down the handedness.
    const TVect D = CrossProduct({0, 1, 0}, {1, 0, 0});
    EXPECT_EQ(D.Z, -1.0f);
}

TEST_F(Geometry, LookAtDownTheZAxis) {
    LoadIdentity(ModelView);
    LookAt(0, 0, 10, 0, 0, 0, 0, 1, 0);
    for (int I = 0; I < 16; ++I) {
        // I % 5 == 0 picks the diagonal 0, 5, 10, 15. The eye already looks down -Z with Y up, so
        // no rotation is left, only the shift by -10 in element 14.
        const float Expected = I == 14 ? -10.0f : (I % 5 == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(ModelView[I], Expected) << "element " << I;  // -0 equals 0 here
    }
}

TEST_F(Geometry, LookAtUsesOnlyTheDirectionOfUp) {
    LoadIdentity(ModelView);
    LookAt(3, 1, 7, 0.5f, 0.25f, -2, 0, 1, 0);
    const TMatrix WithUnitUp = ModelView;
    LoadIdentity(ModelView);
    // Doubling a float changes only its exponent, so once the length of Up is divided out the
    // result can agree to the bit.
    LookAt(3, 1, 7, 0.5f, 0.25f, -2, 0, 2, 0);
    ExpectMatrix(ModelView, WithUnitUp, "Up = (0, 2, 0)");
}

TEST_F(Geometry, PerspectiveMatrices) {
    Perspective(90, 1, 1, 3);
    // Only the non-zero elements are set below; the test relies on a default TMatrix holding zeros
    // elsewhere, element 15 included.
    TMatrix Expected;
    Expected[0] = 1;
    Expected[5] = 1;
    // (ZFar + ZNear) / (ZNear - ZFar) = 4 / -2 = -2; element 14 is 2 x 3 x 1 / (1 - 3) = -3.
    // Elements 0 and 5 are cot(45 degrees) = 1.
    Expected[10] = -2;
    Expected[11] = -1;
    Expected[14] = -3;
    ExpectMatrix(ProjMatrix, Expected, "Perspective(90, 1, 1, 3)");

    Perspective(45, 1.1407408f, 1, 1000);
    EXPECT_TRUE(SameBits(ProjMatrix[0], 2.1163559f));
    EXPECT_TRUE(SameBits(ProjMatrix[5], 2.4142134f));
    // The expected quotients are formed in long double and rounded to float once, at the end.
    EXPECT_TRUE(SameBits(ProjMatrix[10], static_cast<float>(-1001.0L / 999.0L)));
    EXPECT_TRUE(SameBits(ProjMatrix[14], static_cast<float>(-2000.0L / 999.0L)));
    EXPECT_TRUE(SameBits(ProjMatrix[11], -1.0f));
    EXPECT_TRUE(SameBits(ProjMatrix[15], 0.0f));
}

TEST_F(Geometry, StartUpProjectionTakesTheAspectFromTheImage) {
    // 616 / 540 = 1.1407407, the aspect passed by hand in PerspectiveMatrices, so element 0 must
    // be the same float.
    SetUpProjection(616, 540);
    EXPECT_TRUE(SameBits(ProjMatrix[0], 2.1163559f));
    SetViewport(616, 540);
    EXPECT_EQ(ViewX, 0.0f);
    EXPECT_EQ(ViewY, 0.0f);
    EXPECT_EQ(ViewW, 616.0f);
    EXPECT_EQ(ViewH, 540.0f);
}

TEST_F(Geometry, DegeneratePerspectiveLeavesTheMatrixAlone) {
    struct Case { const char* Name; float FovY, Aspect, ZNear, ZFar; };
    // Each case makes one divisor zero: the depth range, the sine of the half angle, or the
    // aspect.
    const Case Cases[] = {{"ZNear = ZFar", 45, 1, 5, 5}, {"FovY = 0", 0, 1, 1, 3}, {"Aspect = 0", 45, 0, 1, 3}};
    for (const Case& C : Cases) {
        // Reset for each case, so that a matrix written by one case cannot affect the next.
        ProjMatrix = TMatrix();
        Perspective(C.FovY, C.Aspect, C.ZNear, C.ZFar);
        ExpectMatrix(ProjMatrix, TMatrix(), C.Name);
    }
}

TEST_F(Geometry, CameraCirclesAtRadiusTen) {
    struct Case { uint32_t Tick; float X, Z; };
    // The angle is Tick / 10000 rad, with X = 10 cos and Z = 10 sin. Tick 15708 is slightly past a
    // quarter turn, hence the tiny negative X; 31416 is slightly past a half turn.
    const Case Cases[] = {{0, 10, 0}, {15708, -0.0000367f, 10}, {31416, -10, -0.0000735f}};
    for (const Case& C : Cases) {
        SetUpCamera(C.Tick);
        // The tolerance is a thousandth of the expected value plus 1e-7, so the near-zero
        // coordinates are held far tighter than the large ones: about 1.4e-7 for -0.0000367, but
        // 0.01 for 10.
        EXPECT_NEAR(EyeX, C.X, 1e-7 + 1e-3 * std::fabs(C.X)) << "tick " << C.Tick;
        EXPECT_EQ(EyeY, 0.0f) << "tick " << C.Tick;
        EXPECT_NEAR(EyeZ, C.Z, 1e-7 + 1e-3 * std::fabs(C.Z)) << "tick " << C.Tick;
    }
    // At tick 0 the eye sits at (10, 0, 0) looking at the origin: the scene point (2.5, 2.5, 0)
    // lands on the viewing axis, 10 units ahead.
    SetUpCamera(0);
    // This holds only if ModelView also contains the scene's own placement, which brings the point
    // to the origin; the look-at alone would leave it 7.5 units ahead.
    const TVect4 E = TransformVector(ModelView, {2.5f, 2.5f, 0, 1});
    EXPECT_NEAR(E.X, 0, 1e-6);
    EXPECT_NEAR(E.Y, 0, 1e-6);
    EXPECT_NEAR(E.Z, -10, 1e-5);
}

TEST_F(Geometry, TicksFromTwoToTheThirtyFirstAreNegativeAngles) {
    SetUpCamera(0x80000000u);  // -2^31 ms: a = -214748.3648 rad
    // Cosine is even, so EyeX is the same for either sign of the angle; only the sine in EyeZ
    // tells them apart.
    EXPECT_NEAR(EyeX, 10 * std::cos(-214748.3648), 1e-4);
    EXPECT_NEAR(EyeZ, 10 * std::sin(-214748.3648), 1e-4);
    EXPECT_LT(EyeZ * std::sin(214748.3648), 0.0) << "the angle's sign must follow the signed tick";
}

// TransformVector takes the double sum where it settles the float; it must give exactly the
// extended sum rounded once. Random operands, and sums built to fall on or beside a float's
// rounding midpoint, to cancel, or to overflow.
TEST_F(Geometry, TransformVectorIsTheExtendedSumRoundedOnce) {
    // The fixed seed gives the same operands on every run, so a reported case number can be found
    // again.
    std::mt19937 Random(0x6E0);
    const auto Any = [&] {
        // A power of two from 2^-30 to 2^29, so the four products of a sum can differ widely in
        // size.
        const float Scale = std::ldexp(1.0f, static_cast<int>(Random() % 60) - 30);
        return (static_cast<float>(Random() % 2000001) / 1000000.0f - 1.0f) * Scale;
    };
    int32_t Failures = 0;
    for (int32_t I = 0; I < 300'000; ++I) {
        TMatrix M;
        for (int K = 0; K < 16; ++K) M[K] = Any();
        TVect4 V{Any(), Any(), Any(), Any()};
        // Cases 0 to 2 shape row 0; the remaining two fifths of the rounds keep purely random
        // operands.
        switch (I % 5) {
        case 0: {  // X x M[0] + W x M[12] on a midpoint, just below or just above it
            const float X = 1.0f + std::ldexp(static_cast<float>(Random() % 1024), -10);
            V = {X, 0, 0, 1};
            M[0] = 1;
            M[12] = std::ldexp(1.0f, -24) * X * (Random() % 2 ? 1 : -1);
            // One float step away from the value above: towards 0 or its half it shrinks, towards
            // its double it grows. With X = 1 and a plus sign, 1 + 2^-24 is the midpoint between 1
            // and 1 + 2^-23, so this step alone decides which of the two is right.
            M[12] = std::nextafter(M[12], Random() % 3 == 0 ? 0.0f : M[12] * (Random() % 2 ? 2 : 0.5f));
            M[4] = M[8] = 0;
            break;
        }
        case 1:  // cancellation: the last product undoes the first
            // The sum of the first and last products is then only rounding residue, so errors in
            // the middle terms show. W can be 0, hence the guard on the divisor.
            M[12] = -M[0] * V.X / (V.W == 0 ? 1 : V.W);
            break;
        case 2:  // products near the float range's top
            // M[0] can reach 2^31 in size, so many products pass the float range and the result
            // must become the same infinity as the reference.
            V.X = 3e38f;
            M[0] = Any() * 4;
            break;
        default: break;
        }
        const TVect4 R = TransformVector(M, V);
        const float* Got[4] = {&R.X, &R.Y, &R.Z, &R.W};
        for (int Row = 0; Row < 4; ++Row) {
            // The reference adds the products from X to W in Ext and rounds to float once.
            // Rounding to double first could land on a midpoint and then go the wrong way.
            const float Want = static_cast<float>(Ext(V.X) * M[Row] + Ext(V.Y) * M[4 + Row] + Ext(V.Z) * M[8 + Row] +
                                                  Ext(V.W) * M[12 + Row]);
            // Failures counts every mismatch, but only the first five are printed; the total is
            // checked after the loop.
            if (!SameBits(*Got[Row], Want) && ++Failures <= 5) ADD_FAILURE() << "case " << I << ", row " << Row << ": " << SameBits(*Got[Row], Want).message();
        }
    }
    EXPECT_EQ(Failures, 0);
}

TEST_F(Geometry, TransformVector) {
    const TVect4 V{1.5f, -2, 3.25f, 2};
    const TVect4 Same = TransformVector(Identity(), V);
    EXPECT_TRUE(SameBits(Same.X, V.X) && SameBits(Same.Y, V.Y) && SameBits(Same.Z, V.Z) && SameBits(Same.W, V.W));
    TMatrix T = Identity();
    T[12] = 1;
    T[13] = 2;
    T[14] = 3;
    const TVect4 R = TransformVector(T, V);
    // W = 2 doubles the translation: 1.5 + 1 x 2 = 3.5, and likewise for Y and Z.
    EXPECT_EQ(R.X, 1.5f + 2);
    EXPECT_EQ(R.Y, -2 + 4.0f);
    EXPECT_EQ(R.Z, 3.25f + 6);
    EXPECT_EQ(R.W, 2.0f);
}

TEST_F(Geometry, ProjectVertexThroughTheViewport) {
    LoadIdentity(ModelView);
    Perspective(90, 1, 1, 3);
    ViewX = 0;
    ViewY = 0;
    ViewW = 100;
    ViewH = 100;
    struct Case { TVect In; TVect Out; };
    // Out.Z is the clip W, here -z. For (1, 1, -2), W = 2, so X is 1 / 2 = 0.5 and lands at (0.5 +
    // 1) x 50 = 75. The last case lies behind the eye and is still projected, with a negative W.
    const Case Cases[] = {{{0, 0, -2}, {50, 50, 2}}, {{1, 1, -2}, {75, 75, 2}},
                          {{0, 0, -1}, {50, 50, 1}}, {{0, 0, 2}, {50, 50, -2}}};
    for (const Case& C : Cases) {
        // A value no case expects, so a vertex that is not written is noticed.
        TVect D{-7, -7, -7};
        ProjectVertex(C.In, D);
        EXPECT_TRUE(SameBits(D.X, C.Out.X) && SameBits(D.Y, C.Out.Y) && SameBits(D.Z, C.Out.Z))
            << "vertex (" << C.In.X << ", " << C.In.Y << ", " << C.In.Z << ") gave (" << D.X << ", " << D.Y
            << ", " << D.Z << ")";
    }
    // W = 0: no output, Dest untouched.
    TVect D{1.25f, -3.5f, 9};
    ProjectVertex({0, 0, 0}, D);
    EXPECT_TRUE(SameBits(D.X, 1.25f) && SameBits(D.Y, -3.5f) && SameBits(D.Z, 9));
    // No projection yet: nothing is ever projected.
    ProjMatrix = TMatrix();
    // A matrix of zeros gives W = 0 even for a vertex in front of the eye, so this takes the same
    // way out as above.
    ProjectVertex({1, 2, -5}, D);
    EXPECT_TRUE(SameBits(D.X, 1.25f) && SameBits(D.Y, -3.5f) && SameBits(D.Z, 9));
}

} // namespace
} // namespace engine::test
