// SoftExt against the processor's own x87 extended arithmetic, bit for bit, over millions of
// operands drawn at random with the hard cases on purpose: ties at the rounding point,
// cancellation, the edges of overflow and of the subnormals, NaN, infinities, signed zeros
// and the limits of the integer conversions. Built only where long double is the x87 format.
#include "engine/extended.h"
#include "engine/softext.h"
#include "x87bits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64

namespace engine::test {
namespace {

constexpr uint64_t Top = 0x8000000000000000ULL;
constexpr int32_t Bias = 16383;

SoftExt FromNative(long double V) { return SoftFromNative(V); }
long double ToNative(SoftExt V) { return NativeFromSoft(V); }

std::string Hex(SoftExt V) {
    char Text[40];
    std::snprintf(Text, sizeof Text, "%04X:%016llX", V.SignExponent(), static_cast<unsigned long long>(V.Significand()));
    return Text;
}

bool Same(SoftExt A, SoftExt B) { return A.SignExponent() == B.SignExponent() && A.Significand() == B.Significand(); }

// x87 conversions to integers as the processor does them, without the undefined behaviour of
// a C++ conversion out of range: truncating, and rounding in the current (nearest) mode.
template <class T>
T NativeTruncate(long double V) {
    T Out;
    uint16_t Control, Truncating;
    __asm__ __volatile__("fnstcw %0" : "=m"(Control));
    Truncating = Control | 0x0C00;
    __asm__ __volatile__("fldcw %0" : : "m"(Truncating));
    if constexpr (sizeof(T) == 4) __asm__ __volatile__("fistpl %0" : "=m"(Out) : "t"(V) : "st");
    else __asm__ __volatile__("fistpll %0" : "=m"(Out) : "t"(V) : "st");
    __asm__ __volatile__("fldcw %0" : : "m"(Control));
    return Out;
}

int64_t NativeRound(long double V) {
    int64_t Out;
    __asm__ __volatile__("fistpll %0" : "=m"(Out) : "t"(V) : "st");
    return Out;
}

long double Opaque(long double V) {
    volatile long double X = V;
    return X;
}

long double NativeSqrt(long double V) {
    __asm__("fsqrt" : "+t"(V));
    return V;
}

// Operands with the hard cases drawn on purpose. The seed is fixed: every run checks the same
// operands.
class TDraw {
public:
    explicit TDraw(uint64_t Seed) : R_(Seed) {}

    uint64_t Bits() { return R_(); }
    uint32_t Below(uint32_t N) { return static_cast<uint32_t>(R_() % N); }

    // A significand with its top bit set: random, or with a pattern that makes ties and exact
    // results likely (few bits, runs of ones, trailing zeros).
    uint64_t Significand() {
        switch (Below(8)) {
        case 0: return Top;
        case 1: return ~uint64_t{0};
        case 2: return Top | (Bits() << Below(64));                          // trailing zeros
        case 3: return Top | (uint64_t{1} << Below(63)) | (uint64_t{1} << Below(63));  // sparse
        case 4: return ~uint64_t{0} << Below(64) | Top;                        // ones, then zeros
        case 5: return Top | (Bits() >> Below(64));                          // leading zeros
        default: return Top | Bits();
        }
    }

    // Any value: mostly moderate, often near the ends of the range or special.
    SoftExt Value() {
        const bool Negative = Below(2);
        const uint16_t Sign = Negative ? 0x8000 : 0;
        switch (Below(20)) {
        case 0: return Special();
        case 1:
        case 2: {  // subnormal
            const uint64_t M = Significand() >> (1 + Below(63));
            return SoftExt::FromBits(Sign, M == 0 ? 1 : M);
        }
        case 3:
        case 4: return SoftExt::FromBits(static_cast<uint16_t>(Sign | (1 + Below(80))), Significand());
        case 5:
        case 6: return SoftExt::FromBits(static_cast<uint16_t>(Sign | (0x7FFE - Below(80))), Significand());
        case 7: return SoftExt::FromBits(static_cast<uint16_t>(Sign | (1 + Below(0x7FFE))), Significand());
        default: return SoftExt::FromBits(static_cast<uint16_t>(Sign | (Bias - 70 + Below(140))), Significand());
        }
    }

    SoftExt Special() {
        const uint16_t Sign = Below(2) ? 0x8000 : 0;
        switch (Below(10)) {
        case 0: return SoftExt::FromBits(Sign, 0);                                   // zero
        case 1: return SoftExt::FromBits(Sign | 0x7FFF, Top);                        // infinity
        case 2: return SoftExt::FromBits(Sign | 0x7FFF, Top | 0x4000000000000000ULL | (Bits() >> 2));  // quiet NaN
        case 3: return SoftExt::FromBits(Sign | 0x7FFF, Top | ((Bits() >> 2) | 1));  // signalling NaN
        case 4: return SoftExt::FromBits(0xFFFF, 0xC000000000000000ULL);             // the default NaN
        case 5: return SoftExt::FromBits(Sign, 1);                                   // smallest subnormal
        case 6: return SoftExt::FromBits(Sign, Top - 1);                             // largest subnormal
        case 7: return SoftExt::FromBits(Sign | 1, Top);                             // smallest normal
        case 8: return SoftExt::FromBits(Sign | 0x7FFE, ~uint64_t{0});               // largest finite
        default: return SoftExt::FromBits(Sign | Bias, Top);                         // one
        }
    }

    // A second operand for A: often close to it (cancellation, ties at the rounding point after
    // alignment), or placed so that a product or quotient lands near overflow or the subnormals.
    SoftExt Partner(SoftExt A) {
        const int32_t FieldA = A.SignExponent() & 0x7FFF;
        if (FieldA == 0 || FieldA == 0x7FFF) return Value();
        const uint16_t Sign = Below(2) ? 0x8000 : 0;
        switch (Below(8)) {
        case 0: {  // a few units in the last place away: cancellation
            const uint64_t M = A.Significand() + Below(5) - 2;
            return SoftExt::FromBits(Sign | FieldA, M | Top);
        }
        case 1: {  // the same significand shifted by up to 70 places: ties after alignment
            const int32_t Field = std::clamp(FieldA - 70 + static_cast<int32_t>(Below(141)), 1, 0x7FFE);
            return SoftExt::FromBits(static_cast<uint16_t>(Sign | Field), Below(2) ? A.Significand() : Significand());
        }
        case 2:
        case 3: {  // exponents adding up to the top or the bottom of the range (products)
            const int32_t Sum = Below(2) ? 16382 + static_cast<int32_t>(Below(3)) : -16382 - static_cast<int32_t>(Below(70));
            const int32_t Field = std::clamp(Sum + 2 * Bias - FieldA, 1, 0x7FFE);
            return SoftExt::FromBits(static_cast<uint16_t>(Sign | Field), Significand());
        }
        case 4: {  // exponents differing by the top or the bottom of the range (quotients)
            const int32_t Difference = Below(2) ? 16383 - static_cast<int32_t>(Below(3)) : -16382 - static_cast<int32_t>(Below(70));
            const int32_t Field = std::clamp(FieldA - Difference, 1, 0x7FFE);
            return SoftExt::FromBits(static_cast<uint16_t>(Sign | Field), Significand());
        }
        default: return Value();
        }
    }

private:
    std::mt19937_64 R_;
};

// What kinds of results a run produced, to show that the hard cases were reached.
struct TKinds {
    uint64_t Count = 0, NaN = 0, Infinite = 0, Zero = 0, Subnormal = 0;
    void Add(SoftExt V) {
        ++Count;
        const int32_t Field = V.SignExponent() & 0x7FFF;
        if (Field == 0x7FFF) ++((V.Significand() << 1) ? NaN : Infinite);
        else if (Field == 0) ++(V.Significand() ? Subnormal : Zero);
    }
    std::string Text() const {
        return std::to_string(Count) + " operations: " + std::to_string(NaN) + " NaN, " + std::to_string(Infinite) +
               " infinite, " + std::to_string(Zero) + " zero, " + std::to_string(Subnormal) + " subnormal results";
    }
};

struct TBinary {
    const char* Name;
    long double (*Native)(long double, long double);
    SoftExt (*Soft)(SoftExt, SoftExt);
};

const TBinary Binaries[] = {
    {"+", [](long double A, long double B) { return A + B; }, [](SoftExt A, SoftExt B) { return A + B; }},
    {"-", [](long double A, long double B) { return A - B; }, [](SoftExt A, SoftExt B) { return A - B; }},
    {"*", [](long double A, long double B) { return A * B; }, [](SoftExt A, SoftExt B) { return A * B; }},
    {"/", [](long double A, long double B) { return A / B; }, [](SoftExt A, SoftExt B) { return A / B; }},
};

constexpr int32_t PairsPerOperation = 2'600'000;  // 4 operations: 10.4 million results

TEST(SoftExt, ArithmeticMatchesTheX87BitForBit) {
    ExtSetThreadPrecision();
    for (const TBinary& Op : Binaries) {
        TDraw Draw(0x5EED0000 + static_cast<uint64_t>(Op.Name[0]));
        TKinds Kinds;
        int32_t Failures = 0;
        for (int32_t I = 0; I < PairsPerOperation; ++I) {
            const SoftExt A = Draw.Value();
            const SoftExt B = Draw.Below(2) ? Draw.Partner(A) : Draw.Value();
            const SoftExt Want = FromNative(Op.Native(ToNative(A), ToNative(B)));
            const SoftExt Got = Op.Soft(A, B);
            Kinds.Add(Got);
            if (!Same(Got, Want) && ++Failures <= 5)
                ADD_FAILURE() << Hex(A) << " " << Op.Name << " " << Hex(B) << ": got " << Hex(Got) << ", x87 " << Hex(Want);
        }
        EXPECT_EQ(Failures, 0) << "operation " << Op.Name;
        std::printf("SoftExt %s: %s, %d differ\n", Op.Name, Kinds.Text().c_str(), Failures);
    }
}

TEST(SoftExt, SquareRootAndComparisonsMatchTheX87) {
    ExtSetThreadPrecision();
    TDraw Draw(0x5EED0100);
    TKinds Kinds;
    int32_t Failures = 0;
    for (int32_t I = 0; I < 1'000'000; ++I) {
        const SoftExt Any = Draw.Value();
        const SoftExt A = Draw.Below(10) == 0 ? Any : SoftExt::Abs(Any);  // mostly positive operands
        const SoftExt Want = FromNative(NativeSqrt(ToNative(A)));
        const SoftExt Got = SoftExt::Sqrt(A);
        Kinds.Add(Got);
        if (!Same(Got, Want) && ++Failures <= 5) ADD_FAILURE() << "sqrt " << Hex(A) << ": got " << Hex(Got) << ", x87 " << Hex(Want);
        // Comparisons: near values, equal values of either sign of zero, NaN.
        const SoftExt B = Draw.Below(4) == 0 ? A : Draw.Below(2) ? Draw.Partner(A) : Draw.Value();
        const long double NA = ToNative(A), NB = ToNative(B);
        const bool Native[6] = {NA == NB, NA != NB, NA < NB, NA <= NB, NA > NB, NA >= NB};
        const bool Soft[6] = {A == B, A != B, A < B, A <= B, A > B, A >= B};
        for (int K = 0; K < 6; ++K)
            if (Native[K] != Soft[K] && ++Failures <= 5) ADD_FAILURE() << "comparison " << K << " of " << Hex(A) << " and " << Hex(B);
    }
    EXPECT_EQ(Failures, 0);
    std::printf("SoftExt sqrt: %s; 6,000,000 comparisons; %d differ\n", Kinds.Text().c_str(), Failures);
}

// Random bits, often a special pattern of the format.
template <class TBits>
TBits FormatBits(TDraw& Draw, int32_t FractionBits, int32_t ExponentBits) {
    const TBits Sign = static_cast<TBits>(Draw.Below(2)) << (FractionBits + ExponentBits);
    const TBits FieldMax = (TBits{1} << ExponentBits) - 1;
    const TBits Fraction = static_cast<TBits>(Draw.Bits()) & ((TBits{1} << FractionBits) - 1);
    switch (Draw.Below(6)) {
    case 0: return Sign | (FieldMax << FractionBits) | (Draw.Below(3) == 0 ? 0 : Fraction);  // infinity, NaN
    case 1: return Sign | Fraction >> Draw.Below(FractionBits);                                // subnormal
    case 2: return Sign;                                                                        // zero
    default: return Sign | (static_cast<TBits>(Draw.Below(static_cast<uint32_t>(FieldMax))) << FractionBits) | Fraction;
    }
}

TEST(SoftExt, ConversionsMatchTheX87) {
    ExtSetThreadPrecision();
    TDraw Draw(0x5EED0200);
    TKinds Kinds;
    int32_t Failures = 0;
    const auto Check = [&](bool Ok, const char* What, uint64_t Operand) {
        if (!Ok && ++Failures <= 5) ADD_FAILURE() << What << " 0x" << std::hex << Operand;
    };
    const auto Check80 = [&](bool Ok, const char* What, SoftExt Operand) {
        if (!Ok && ++Failures <= 5) ADD_FAILURE() << What << " " << Hex(Operand);
    };
    constexpr int32_t Rounds = 1'000'000;
    for (int32_t I = 0; I < Rounds; ++I) {
        // From float and double: every class of input, NaN payloads included.
        const uint32_t FB = FormatBits<uint32_t>(Draw, 23, 8);
        const uint64_t DB = FormatBits<uint64_t>(Draw, 52, 11);
        float F;
        double D;
        std::memcpy(&F, &FB, 4);
        std::memcpy(&D, &DB, 8);
        Check(Same(SoftExt(F), FromNative(F)), "from float", FB);
        Check(Same(SoftExt(D), FromNative(D)), "from double", DB);

        // To float and double: values near their rounding points, overflow and subnormals.
        SoftExt V = Draw.Value();
        if (Draw.Below(2)) {  // near the float or double range ends
            const int32_t Field = Draw.Below(2) ? Bias + (Draw.Below(2) ? 127 : 1023) - 1 + static_cast<int32_t>(Draw.Below(3))
                                                : Bias - (Draw.Below(2) ? 126 + 24 : 1022 + 53) + static_cast<int32_t>(Draw.Below(30));
            V = SoftExt::FromBits(static_cast<uint16_t>((V.SignExponent() & 0x8000) | Field), Draw.Significand());
        }
        const long double NV = ToNative(V);
        const float SF = static_cast<float>(V), NF = static_cast<float>(NV);
        const double SD = static_cast<double>(V), ND = static_cast<double>(NV);
        Check80(std::memcmp(&SF, &NF, 4) == 0, "to float", V);
        Check80(std::memcmp(&SD, &ND, 8) == 0, "to double", V);

        // Integers: random, and at the limits of 32 and 64 bits (beyond them the x87's
        // "integer indefinite").
        const int64_t L = Draw.Below(4) == 0 ? (Draw.Below(2) ? std::numeric_limits<int64_t>::min() + Draw.Below(3)
                                                              : std::numeric_limits<int64_t>::max() - Draw.Below(3))
                                             : static_cast<int64_t>(Draw.Bits()) >> Draw.Below(64);
        const int32_t K = Draw.Below(4) == 0 ? std::numeric_limits<int32_t>::max() - static_cast<int32_t>(Draw.Below(3))
                                             : static_cast<int32_t>(Draw.Bits());
        const uint64_t U = Draw.Bits() >> Draw.Below(64);
        Check(Same(SoftExt(L), FromNative(static_cast<long double>(L))), "from int64", static_cast<uint64_t>(L));
        Check(Same(SoftExt(K), FromNative(static_cast<long double>(K))), "from int32", static_cast<uint32_t>(K));
        Check(Same(SoftExt(U), FromNative(static_cast<long double>(U))), "from uint64", U);

        SoftExt W = Draw.Value();
        switch (Draw.Below(4)) {
        case 0:  // near 2^31 and 2^63 of either sign, with halves
            W = SoftExt::FromBits(static_cast<uint16_t>((W.SignExponent() & 0x8000) | (Bias + (Draw.Below(2) ? 31 : 63) - static_cast<int32_t>(Draw.Below(2)))),
                                  Draw.Below(2) ? ~uint64_t{0} << Draw.Below(3) : Top | Draw.Below(3));
            break;
        case 1:  // small, with halves and near halves
            W = SoftExt(static_cast<double>(static_cast<int32_t>(Draw.Below(41)) - 20) / 2) + SoftExt::FromBits(Bias - 64, Top) * SoftExt(static_cast<int32_t>(Draw.Below(3)) - 1);
            break;
        case 2:  // anywhere up to 2^64
            W = SoftExt::FromBits(static_cast<uint16_t>((W.SignExponent() & 0x8000) | (Bias - 2 + Draw.Below(67))), Draw.Significand());
            break;
        default: break;
        }
        const long double NW = ToNative(W);
        Check80(SoftExt::RoundToInt(W) == NativeRound(NW), "round", W);
        Check80(static_cast<int32_t>(W) == NativeTruncate<int32_t>(NW), "to int32", W);
        Check80(static_cast<int64_t>(W) == NativeTruncate<int64_t>(NW), "to int64", W);
        Kinds.Add(W);
    }
    EXPECT_EQ(Failures, 0);
    std::printf("SoftExt conversions: %d rounds of 10 conversions (from float, double, int32, int64, uint64; to float, "
                "double, int32, int64; rounding to int64); %d differ\n", Rounds, Failures);
}

// The sign of zero, NaN and infinity rules, and ties, as fixed cases beside the random ones.
TEST(SoftExt, FixedCases) {
    ExtSetThreadPrecision();
    const SoftExt One = 1, Two = 2, Zero = 0, NegZero = -Zero;
    const SoftExt Inf = SoftExt::FromBits(0x7FFF, Top);
    const SoftExt Max = SoftExt::FromBits(0x7FFE, ~uint64_t{0});
    const SoftExt HalfUlp = SoftExt::FromBits(Bias - 64, Top);  // 2^-64: half an ulp of one
    const SoftExt QNaN = SoftExt::FromBits(0x7FFF, 0xC000000000000000ULL);
    const SoftExt DefaultNaN = SoftExt::FromBits(0xFFFF, 0xC000000000000000ULL);
    const SoftExt SNaN = SoftExt::FromBits(0x7FFF, 0xA000000000000000ULL);
    struct TCase {
        const char* What;
        SoftExt Got;
        long double Want;
    };
    // The x87 operands pass through memory, so that the compiler cannot fold the operations.
    const long double NOne = Opaque(1), NZero = Opaque(0), NInf = Opaque(ToNative(Inf)), NMax = Opaque(ToNative(Max)),
                      NHalfUlp = Opaque(ToNative(HalfUlp)), NQNaN = Opaque(ToNative(QNaN)), NSNaN = Opaque(ToNative(SNaN)),
                      NDefaultNaN = Opaque(ToNative(DefaultNaN));
    const TCase Cases[] = {
        {"1 + 2^-64 (tie, to even)", One + HalfUlp, NOne + NHalfUlp},
        {"1 + 3 x 2^-64 (tie, up)", One + HalfUlp * SoftExt(3), NOne + NHalfUlp * 3},
        {"-0 + -0", NegZero + NegZero, -NZero + -NZero},
        {"-0 - 0", NegZero - Zero, -NZero - NZero},
        {"1 - 1", One - One, NOne - NOne},
        {"-0 * 2", NegZero * Two, -NZero * 2},
        {"1 / -0", One / NegZero, NOne / -NZero},
        {"0 / 0", Zero / Zero, NZero / NZero},
        {"inf - inf", Inf - Inf, NInf - NInf},
        {"inf * 0", Inf * Zero, NInf * NZero},
        {"max + max", Max + Max, NMax + NMax},
        {"max * (1 + 2^-63)", Max * (One + HalfUlp * Two), NMax * (NOne + NHalfUlp * 2)},
        {"sqrt -0", SoftExt::Sqrt(NegZero), NativeSqrt(-NZero)},
        {"sqrt -1", SoftExt::Sqrt(-One), NativeSqrt(-NOne)},
        {"sqrt 2", SoftExt::Sqrt(Two), NativeSqrt(Opaque(2))},
        {"NaN + NaN of the same significand", QNaN + DefaultNaN, NQNaN + NDefaultNaN},
        {"NaN + NaN, the other way round", DefaultNaN + QNaN, NDefaultNaN + NQNaN},
        {"signalling NaN + quiet NaN", SNaN + DefaultNaN, NSNaN + NDefaultNaN},
        {"signalling NaN * 1", SNaN * One, NSNaN * NOne},
        {"-NaN", -QNaN, -NQNaN},
    };
    for (const TCase& C : Cases) EXPECT_TRUE(Same(C.Got, FromNative(C.Want))) << C.What << ": got " << Hex(C.Got) << ", x87 " << Hex(FromNative(C.Want));
    EXPECT_FALSE(Inf * Zero == Inf * Zero) << "NaN compares unordered";
    // The constants the engine writes as bits are the long double literals they stand for.
    EXPECT_TRUE(Same(SoftExt::Scaled(0xA3D70A3D70A3D70AULL, -70), FromNative(0.01L)));
    EXPECT_TRUE(Same(SoftExt::Scaled(0xC90FDAA22168C235ULL, -62), FromNative(0xC.90FDAA22168C235p-2L)));
}

} // namespace
} // namespace engine::test

#endif
