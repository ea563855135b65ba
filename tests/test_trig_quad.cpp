// Where long double is the IEEE quadruple format (aarch64 Linux), our sine, cosine and tangent
// of the software type against the C library's quadruple functions, rounded to 64 significant
// bits: on the processor the engine runs on there, compiled by its compiler.
#include "engine/extended.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#if LDBL_MANT_DIG == 113 && !ENGINE_NATIVE_EXTENDED && defined(__SIZEOF_INT128__)

namespace engine::test {
namespace {

using Quad = long double;
using U128 = unsigned __int128;

// The quadruple of the same value as V, a normal number or zero (the two formats share the
// exponent's bias; the quadruple keeps 48 more fraction bits).
Quad ToQuad(Ext V) {
    const uint64_t M = V.Significand();
    const U128 SE = V.SignExponent();
    const U128 Bits = M == 0 ? SE << 112 : (SE << 112) | (static_cast<U128>(M & ~(uint64_t{1} << 63)) << 49);
    Quad Q;
    std::memcpy(&Q, &Bits, sizeof Q);
    return Q;
}

// A normal quadruple rounded to 64 significant bits, ties to even, as the software type's
// fields; Near when it lies within 2^-40 of an ulp from a rounding midpoint, where our
// functions may give the other neighbour (and the reference's own error counts as well).
struct TRounded {
    uint16_t SignExponent;
    uint64_t Significand;
    bool Near;
};

TRounded RoundToExt(Quad Q) {
    U128 Bits;
    std::memcpy(&Bits, &Q, sizeof Q);
    uint16_t SE = static_cast<uint16_t>(Bits >> 112);
    const U128 Fraction = Bits & ((U128{1} << 112) - 1);
    uint64_t M = (uint64_t{1} << 63) | static_cast<uint64_t>(Fraction >> 49);
    const uint64_t Rest = static_cast<uint64_t>(Fraction) & ((uint64_t{1} << 49) - 1), Half = uint64_t{1} << 48;
    const bool Near = (Rest > Half ? Rest - Half : Half - Rest) < (uint64_t{1} << 9);
    if (Rest > Half || (Rest == Half && (M & 1))) {
        if (++M == 0) {
            M = uint64_t{1} << 63;
            ++SE;
        }
    }
    return {SE, M, Near};
}

TEST(TrigQuad, CorrectlyRoundedAgainstTheQuadrupleFunctions) {
    // The camera's angles (tick / 10000, over the whole 32-bit tick range and its ends) and
    // arguments of every size below 2^30, both signs.
    std::mt19937_64 Random(0x51E);
    std::vector<Ext> Arguments;
    for (const int64_t Tick : {int64_t{1}, int64_t{-1}, int64_t{5000}, int64_t{52000}, int64_t{INT32_MAX}, int64_t{INT32_MIN}})
        Arguments.push_back(Ext(Tick) / Ext(10000));
    for (int32_t I = 0; I < 12'000; ++I)
        Arguments.push_back(Ext(static_cast<int32_t>(static_cast<uint32_t>(Random()))) / Ext(10000));
    for (int32_t I = 0; I < 12'000; ++I) {
        const double M = std::ldexp(static_cast<double>(Random() >> 11), -53);  // [0, 1)
        const Ext X = Ext(std::ldexp(0.5 + M / 2, static_cast<int>(Random() % 110) - 79));
        Arguments.push_back(I % 2 ? -X : X);
    }

    int64_t Checked = 0, Close = 0;
    int32_t Failures = 0;
    for (const Ext X : Arguments) {
        const Quad QX = ToQuad(X);
        const struct {
            const char* Name;
            Ext Got;
            Quad Exact;
        } Results[] = {{"sin", ExtSin(X), sinl(QX)}, {"cos", ExtCos(X), cosl(QX)}, {"tan", ExtTan(X), tanl(QX)}};
        for (const auto& R : Results) {
            ++Checked;
            const TRounded Want = RoundToExt(R.Exact);
            const bool Same = R.Got.SignExponent() == Want.SignExponent && R.Got.Significand() == Want.Significand;
            const bool Neighbour = R.Got.SignExponent() == Want.SignExponent &&
                                   (R.Got.Significand() == Want.Significand + 1 || R.Got.Significand() == Want.Significand - 1);
            if (Same) continue;
            if (Want.Near && Neighbour) {
                ++Close;
                continue;
            }
            if (++Failures <= 10)
                ADD_FAILURE() << R.Name << "(" << static_cast<double>(X) << "): got " << std::hex << R.Got.SignExponent() << ":"
                              << R.Got.Significand() << ", want " << Want.SignExponent << ":" << Want.Significand << std::dec;
        }
    }
    EXPECT_EQ(Failures, 0);
    std::printf("%lld results checked, %lld next to a midpoint\n", static_cast<long long>(Checked), static_cast<long long>(Close));
}

} // namespace
} // namespace engine::test

#endif
