// Our sine, cosine and tangent: correctly rounded at sample points against a quadruple
// precision reference, and, over a sweep of ticks, the camera's stored floats against those
// the C library's long double functions give.
#include "engine/extended.h"
#include "engine/geometry.h"
#include "support.h"
#include "x87bits.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64

#if defined(ENGINE_HAVE_QUADMATH)
#include <quadmath.h>
#endif

namespace engine::test {
namespace {

// The same value as the x87's long double (Ext is either that or bit-compatible with it).
long double Native(Ext V) {
#if ENGINE_NATIVE_EXTENDED
    return V;
#else
    return NativeFromSoft(V);
#endif
}

Ext FromNative(long double V) {
#if ENGINE_NATIVE_EXTENDED
    return V;
#else
    return SoftFromNative(V);
#endif
}

// The angle of the camera at Tick, as SetUpCamera computes it.
Ext TickAngle(int32_t Tick) { return Ext(Tick) / Ext(10000); }

#if defined(ENGINE_HAVE_QUADMATH)

// Whether Got is Exact rounded to nearest; Close counts the points where Exact lies too near a
// midpoint between two extended values for the reference to decide.
bool RoundedFrom(long double Got, __float128 Exact, int64_t& Close) {
    const long double Want = static_cast<long double>(Exact);
    if (Got == Want && std::signbit(Got) == std::signbit(Want)) return true;
    const long double Other = std::nextafter(Want, Got);
    const __float128 Mid = (static_cast<__float128>(Want) + static_cast<__float128>(Other)) / 2;
    const __float128 Ulp = fabsq(static_cast<__float128>(Other) - static_cast<__float128>(Want));
    if (Got == Other && fabsq(Exact - Mid) < Ulp * static_cast<__float128>(0x1p-40)) {
        ++Close;
        return true;
    }
    return false;
}

TEST(Trig, CorrectlyRoundedAgainstQuadruplePrecision) {
    ExtSetThreadPrecision();
    std::mt19937_64 Random(0x7216);
    const auto Uniform = [&](int64_t Lo, int64_t Hi) { return Lo + static_cast<int64_t>(Random() % static_cast<uint64_t>(Hi - Lo + 1)); };
    constexpr int32_t Points = 60'000;
    int64_t Close = 0, Checked = 0;
    int32_t Failures = 0;
    for (int32_t I = 0; I < Points; ++I) {
        Ext X;
        switch (I % 4) {
        case 0: X = TickAngle(static_cast<int32_t>(Random())); break;       // the camera's angles
        case 1: X = TickAngle(static_cast<int32_t>(Uniform(INT32_MAX - 10000, INT32_MAX)) * (I & 4 ? -1 : 1)); break;
        case 2: {  // near multiples of pi/2, where the reduction cancels most
            const long double K = static_cast<long double>(Uniform(-680000000, 680000000));
            X = FromNative(std::nextafter(K * 1.57079632679489661923132169163975144L, static_cast<long double>(Uniform(-1, 1))));
            break;
        }
        default: {  // any magnitude below 2^30, down to tiny ones
            const long double M = static_cast<long double>(Random() >> 1) * 0x1p-63L;  // [0, 1)
            X = FromNative(std::ldexp(M, static_cast<int>(Uniform(-80, 30))) * (I & 4 ? -1 : 1));
            break;
        }
        }
        const long double NX = Native(X);
        const __float128 QX = static_cast<__float128>(NX);
        const struct {
            const char* Name;
            long double Got;
            __float128 Exact;
        } Results[] = {{"sin", Native(ExtSin(X)), sinq(QX)}, {"cos", Native(ExtCos(X)), cosq(QX)}, {"tan", Native(ExtTan(X)), tanq(QX)}};
        for (const auto& R : Results) {
            ++Checked;
            if (!RoundedFrom(R.Got, R.Exact, Close) && ++Failures <= 5) {
                char Text[200];
                std::snprintf(Text, sizeof Text, "%s(%.21Lg): got %.21Lg, nearest %.21Lg", R.Name, NX, R.Got,
                              static_cast<long double>(R.Exact));
                ADD_FAILURE() << Text;
            }
        }
    }
    EXPECT_EQ(Failures, 0);
    std::printf("trig: %lld results checked against quadruple precision, %d not correctly rounded, %lld too near a "
                "midpoint to tell\n", static_cast<long long>(Checked), Failures, static_cast<long long>(Close));
}

#endif

TEST(Trig, SpecialArguments) {
    const Ext Zero(0), Inf = Ext(1) / Zero;
    EXPECT_TRUE(std::signbit(Native(ExtSin(-Zero))));
    EXPECT_TRUE(std::signbit(Native(ExtTan(-Zero))));
    EXPECT_TRUE(Native(ExtCos(-Zero)) == 1.0L);
    for (const Ext X : {Inf, -Inf, Zero / Zero, ExtScaled(0x8000000000000000ULL, -33), ExtScaled(0x8000000000000000ULL, 40)}) {
        EXPECT_TRUE(ExtIsNaN(ExtSin(X)));
        EXPECT_TRUE(ExtIsNaN(ExtCos(X)));
        EXPECT_TRUE(ExtIsNaN(ExtTan(X)));
    }
    // Just below the limit of 2^30 the reduction still works.
    const Ext Below = ExtScaled(0xFFFFFFFFFFFFFFFFULL, -34);
    EXPECT_NEAR(static_cast<double>(Native(ExtSin(Below))), std::sin(static_cast<double>(Native(Below))), 1e-6);
}

// The eye position and the projection's elements that the C library's sinl and cosl give, as
// the camera and the projection computed them before our own functions.
struct TLibraryCamera {
    float X, Z;
};

TLibraryCamera LibraryCamera(int32_t Tick) {
    const long double A = static_cast<long double>(Tick) / 10000.0L;
    return {static_cast<float>(std::cos(A) * 10.0L), static_cast<float>(std::sin(A) * 10.0L)};
}

using TrigSweep = EngineTest;

TEST_F(TrigSweep, TicksAgainstTheCLibrary) {
    ExtSetThreadPrecision();
    // A million ticks: from 0 on, the largest of either sign, and random ones across the range.
    std::mt19937 Random(0x5EE9);
    constexpr int32_t PerPart = 262'144;
    int64_t Ticks = 0, Different = 0, ExtDifferent = 0;
    for (int32_t Part = 0; Part < 4; ++Part) {
        for (int32_t I = 0; I < PerPart; ++I) {
            const int32_t Tick = Part == 0 ? I : Part == 1 ? INT32_MAX - I : Part == 2 ? INT32_MIN + I : static_cast<int32_t>(Random());
            SetUpCamera(static_cast<uint32_t>(Tick));
            const TLibraryCamera L = LibraryCamera(Tick);
            ++Ticks;
            const long double NA = Native(TickAngle(Tick));
            const long double OurCos = Native(ExtCos(TickAngle(Tick))), OurSin = Native(ExtSin(TickAngle(Tick)));
            if (OurCos != std::cos(NA) || OurSin != std::sin(NA)) {
                ++ExtDifferent;
#if defined(ENGINE_HAVE_QUADMATH)
                // Where the extended results differ, ours are the correctly rounded ones.
                int64_t Close = 0;
                const __float128 QA = static_cast<__float128>(NA);
                EXPECT_TRUE(RoundedFrom(OurCos, cosq(QA), Close) && RoundedFrom(OurSin, sinq(QA), Close)) << "tick " << Tick;
#endif
            }
            if (std::memcmp(&EyeX, &L.X, 4) == 0 && std::memcmp(&EyeZ, &L.Z, 4) == 0) continue;
            ++Different;
            if (Different <= 10) std::printf("tick %d: eye (%.9g, %.9g), with the C library (%.9g, %.9g)\n", Tick, EyeX, EyeZ, L.X, L.Z);
#if defined(ENGINE_HAVE_QUADMATH)
            // Where they differ, ours must be the float nearer the exact value.
            const __float128 QA = static_cast<__float128>(Native(TickAngle(Tick)));
            const __float128 ExactX = cosq(QA) * 10, ExactZ = sinq(QA) * 10;
            EXPECT_LE(fabsq(EyeX - ExactX), fabsq(L.X - ExactX)) << "tick " << Tick;
            EXPECT_LE(fabsq(EyeZ - ExactZ), fabsq(L.Z - ExactZ)) << "tick " << Tick;
#endif
        }
    }
    // The projection's elements, for three image sizes.
    int32_t ProjectionDifferent = 0;
    for (const auto& [W, H] : {std::pair{616, 540}, std::pair{1280, 720}, std::pair{320, 240}}) {
        SetUpProjection(W, H);
        const float Aspect = static_cast<float>(static_cast<long double>(W) / H);
        const float A = static_cast<float>(45.0L / 2.0L * 0xC.90FDAA22168C235p-2L / 180.0L);
        const float Sn = static_cast<float>(std::sin(static_cast<long double>(A)));
        const float Ct = static_cast<float>(std::cos(static_cast<long double>(A)) / Sn);
        const float P0 = static_cast<float>(static_cast<long double>(Ct) / Aspect);
        ProjectionDifferent += std::memcmp(&ProjMatrix[0], &P0, 4) != 0;
        ProjectionDifferent += std::memcmp(&ProjMatrix[5], &Ct, 4) != 0;
    }
    EXPECT_EQ(ProjectionDifferent, 0);
    std::printf("trig sweep: %lld ticks, %lld with another eye position than the C library's sinl and cosl give "
                "(%lld with another extended sine or cosine); projection elements different: %d\n",
                static_cast<long long>(Ticks), static_cast<long long>(Different), static_cast<long long>(ExtDifferent),
                ProjectionDifferent);
}

} // namespace
} // namespace engine::test

#endif
