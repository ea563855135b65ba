#include "engine/softext.h"

#include <cmath>
#include <cstring>

namespace engine {

namespace {

using U128 = unsigned __int128;

constexpr int32_t Bias = 16383;
constexpr int32_t MaxField = 0x7FFF;  // exponent field of infinities and NaNs
constexpr uint64_t Top = 0x8000000000000000ULL;
constexpr uint64_t QuietBit = 0x4000000000000000ULL;
constexpr uint64_t DefaultNaNSignificand = 0xC000000000000000ULL;

// A finite value taken apart: (-1)^Negative x Significand x 2^(Exponent - 63), the significand
// normalized (top bit set) unless the value is zero.
struct TParts {
    bool Negative;
    int32_t Exponent;
    uint64_t Significand;
};

inline bool IsNaN(SoftExt V) {
    return (V.SignExponent() & MaxField) == MaxField && (V.Significand() << 1) != 0;
}
inline bool IsInf(SoftExt V) {
    return (V.SignExponent() & MaxField) == MaxField && (V.Significand() << 1) == 0;
}
inline bool IsZero(SoftExt V) { return V.Significand() == 0 && (V.SignExponent() & MaxField) != MaxField; }
inline bool SignOf(SoftExt V) { return V.SignExponent() >> 15; }

inline int CountLeadingZeros(uint64_t V) { return __builtin_clzll(V); }
inline int CountLeadingZeros(U128 V) {
    const uint64_t Hi = static_cast<uint64_t>(V >> 64);
    return Hi ? __builtin_clzll(Hi) : 64 + __builtin_clzll(static_cast<uint64_t>(V));
}

// A finite nonzero value's parts (subnormals normalized).
inline TParts Unpack(SoftExt V) {
    const int32_t Field = V.SignExponent() & MaxField;
    uint64_t M = V.Significand();
    int32_t E = Field - Bias;
    if (Field == 0) {  // subnormal: the exponent of the smallest normal
        const int Shift = CountLeadingZeros(M);
        M <<= Shift;
        E = 1 - Bias - Shift;
    }
    return {SignOf(V), E, M};
}

inline SoftExt Make(bool Negative, int32_t Field, uint64_t Significand) {
    return SoftExt::FromBits(static_cast<uint16_t>((Negative ? 0x8000 : 0) | Field), Significand);
}

inline SoftExt Infinity(bool Negative) { return Make(Negative, MaxField, Top); }
inline SoftExt Zero(bool Negative) { return Make(Negative, 0, 0); }
inline SoftExt DefaultNaN() { return Make(true, MaxField, DefaultNaNSignificand); }
inline SoftExt Quiet(SoftExt V) { return SoftExt::FromBits(V.SignExponent(), V.Significand() | QuietBit); }

// The NaN an operation on A and B gives when one of them is NaN: the quiet NaN if only one is
// signalling, else the one with the larger significand, quieted.
inline SoftExt PropagateNaN(SoftExt A, SoftExt B) {
    if (!IsNaN(B)) return Quiet(A);
    if (!IsNaN(A)) return Quiet(B);
    const bool QuietA = A.Significand() & QuietBit, QuietB = B.Significand() & QuietBit;
    if (QuietA != QuietB) return QuietA ? A : B;
    if (A.Significand() != B.Significand()) return Quiet(A.Significand() > B.Significand() ? A : B);
    return Quiet(SignOf(A) ? B : A);  // equal significands: the positive one
}

// Shifts V right by Shift bits, keeping whether any bit fell off in bit 0.
inline U128 ShiftRightSticky(U128 V, int32_t Shift) {
    if (Shift <= 0) return V;
    if (Shift >= 128) return V != 0;
    return (V >> Shift) | ((V << (128 - Shift)) != 0);
}

// (-1)^Negative x Sig x 2^(Exponent - 127), Sig normalized (bit 127 set), rounded to the format:
// to nearest, ties to even, into the subnormals below the normal range, to infinity above it.
SoftExt Round(bool Negative, int32_t Exponent, U128 Sig) {
    int32_t Field = Exponent + Bias;
    if (Field <= 0) {
        Sig = ShiftRightSticky(Sig, 1 - Field);
        Field = 0;
    }
    uint64_t M = static_cast<uint64_t>(Sig >> 64);
    const uint64_t Rest = static_cast<uint64_t>(Sig);
    if (Rest > Top || (Rest == Top && (M & 1))) {
        if (++M == 0) {
            M = Top;
            ++Field;
        } else if (Field == 0 && (M & Top)) {
            Field = 1;  // rounded up from the subnormals to the smallest normal
        }
    }
    if (Field >= MaxField) return Infinity(Negative);
    return Make(Negative, Field, M);
}

SoftExt AddMagnitudes(SoftExt A, SoftExt B, bool NegateB) {
    const bool SignA = SignOf(A), SignB = SignOf(B) != NegateB;
    if (IsNaN(A) || IsNaN(B)) return PropagateNaN(A, B);
    if (IsInf(A)) {
        if (IsInf(B) && SignA != SignB) return DefaultNaN();
        return A;
    }
    if (IsInf(B)) return Infinity(SignB);
    if (IsZero(A)) {
        if (IsZero(B)) return Zero(SignA && SignB);
        return NegateB ? -B : B;
    }
    if (IsZero(B)) return A;
    TParts X = Unpack(A), Y = Unpack(B);
    Y.Negative = SignB;
    if (X.Exponent < Y.Exponent || (X.Exponent == Y.Exponent && X.Significand < Y.Significand)) {
        const TParts T = X;
        X = Y;
        Y = T;
    }
    // Bit 126 holds the top bit, so that a sum cannot overflow; 63 bits below the significand
    // and a sticky bit settle the rounding.
    const U128 SX = static_cast<U128>(X.Significand) << 63;
    const U128 SY = ShiftRightSticky(static_cast<U128>(Y.Significand) << 63, X.Exponent - Y.Exponent);
    U128 S;
    if (X.Negative == Y.Negative) {
        S = SX + SY;
    } else {
        S = SX - SY;
        if (S == 0) return Zero(false);
    }
    const int Shift = CountLeadingZeros(S);
    return Round(X.Negative, X.Exponent + 1 - Shift, S << Shift);
}

} // namespace

SoftExt::SoftExt(double V) {
    uint64_t Bits;
    std::memcpy(&Bits, &V, sizeof Bits);
    const bool Negative = Bits >> 63;
    const int32_t Field = static_cast<int32_t>(Bits >> 52 & 0x7FF);
    const uint64_t Fraction = Bits & 0xFFFFFFFFFFFFFULL;
    if (Field == 0x7FF) {
        *this = Make(Negative, MaxField, Top | Fraction << 11);
        if (Fraction) *this = Quiet(*this);
        return;
    }
    if (Field == 0) {
        if (Fraction == 0) {
            *this = Zero(Negative);
            return;
        }
        const int Shift = CountLeadingZeros(Fraction);  // at least 12
        // Fraction x 2^-1074 = (Fraction << Shift) x 2^(-1074 - Shift), top bit at 63.
        *this = Make(Negative, -1074 - Shift + 63 + Bias, Fraction << Shift);
        return;
    }
    *this = Make(Negative, Field - 1023 + Bias, Top | Fraction << 11);
}

SoftExt::SoftExt(float V) {
    uint32_t Bits;
    std::memcpy(&Bits, &V, sizeof Bits);
    const bool Negative = Bits >> 31;
    const int32_t Field = static_cast<int32_t>(Bits >> 23 & 0xFF);
    const uint64_t Fraction = Bits & 0x7FFFFF;
    if (Field == 0xFF) {
        *this = Make(Negative, MaxField, Top | Fraction << 40);
        if (Fraction) *this = Quiet(*this);
        return;
    }
    if (Field == 0) {
        if (Fraction == 0) {
            *this = Zero(Negative);
            return;
        }
        const int Shift = CountLeadingZeros(Fraction);
        *this = Make(Negative, -149 - Shift + 63 + Bias, Fraction << Shift);
        return;
    }
    *this = Make(Negative, Field - 127 + Bias, Top | Fraction << 40);
}

namespace {

// The value rounded to an IEEE binary format of Precision significand bits (implicit bit
// included) and exponent field width ExpBits, as its bit pattern.
uint64_t ToBinary(SoftExt V, int32_t Precision, int32_t ExpBits) {
    const int32_t FieldMax = (1 << ExpBits) - 1, BinaryBias = FieldMax >> 1;
    const uint64_t SignBit = static_cast<uint64_t>(SignOf(V)) << (Precision - 1 + ExpBits);
    if (IsNaN(V)) {
        const uint64_t Fraction = (V.Significand() << 1) >> (64 - (Precision - 1));
        return SignBit | static_cast<uint64_t>(FieldMax) << (Precision - 1) | Fraction |
               uint64_t{1} << (Precision - 2);
    }
    if (IsInf(V)) return SignBit | static_cast<uint64_t>(FieldMax) << (Precision - 1);
    if (IsZero(V)) return SignBit;
    const TParts P = Unpack(V);
    const uint64_t InfinityBits = SignBit | static_cast<uint64_t>(FieldMax) << (Precision - 1);
    int32_t Field = P.Exponent + BinaryBias;
    if (Field >= FieldMax) return InfinityBits;
    int32_t Shift = 64 - Precision;
    if (Field <= 0) {
        Shift += 1 - Field;
        Field = 1;
    }
    uint64_t M = 0, Rest = 0, Half = 1;  // beyond 64 places the value is below half the unit
    if (Shift == 64) {
        Rest = P.Significand;
        Half = Top;
    } else if (Shift < 64) {
        M = P.Significand >> Shift;
        Rest = P.Significand & ((uint64_t{1} << Shift) - 1);
        Half = uint64_t{1} << (Shift - 1);
    }
    if (Rest > Half || (Rest == Half && (M & 1))) ++M;
    // The implicit bit adds one to the field; a carry out of the significand adds one more.
    const uint64_t Bits = (static_cast<uint64_t>(Field - 1) << (Precision - 1)) + M;
    if ((Bits >> (Precision - 1)) >= static_cast<uint64_t>(FieldMax)) return InfinityBits;
    return SignBit | Bits;
}

} // namespace

SoftExt::operator float() const {
    const uint32_t Bits = static_cast<uint32_t>(ToBinary(*this, 24, 8));
    float F;
    std::memcpy(&F, &Bits, sizeof F);
    return F;
}

SoftExt::operator double() const {
    const uint64_t Bits = ToBinary(*this, 53, 11);
    double D;
    std::memcpy(&D, &Bits, sizeof D);
    return D;
}

SoftExt operator+(SoftExt A, SoftExt B) { return AddMagnitudes(A, B, false); }
SoftExt operator-(SoftExt A, SoftExt B) { return AddMagnitudes(A, B, true); }

SoftExt operator*(SoftExt A, SoftExt B) {
    const bool Negative = SignOf(A) != SignOf(B);
    if (IsNaN(A) || IsNaN(B)) return PropagateNaN(A, B);
    if (IsInf(A) || IsInf(B)) {
        if (IsZero(A) || IsZero(B)) return DefaultNaN();
        return Infinity(Negative);
    }
    if (IsZero(A) || IsZero(B)) return Zero(Negative);
    const TParts X = Unpack(A), Y = Unpack(B);
    U128 P = static_cast<U128>(X.Significand) * Y.Significand;  // top bit at 127 or 126
    int32_t E = X.Exponent + Y.Exponent + 1;
    if (!(P >> 127)) {
        P <<= 1;
        --E;
    }
    return Round(Negative, E, P);
}

SoftExt operator/(SoftExt A, SoftExt B) {
    const bool Negative = SignOf(A) != SignOf(B);
    if (IsNaN(A) || IsNaN(B)) return PropagateNaN(A, B);
    if (IsInf(A)) return IsInf(B) ? DefaultNaN() : Infinity(Negative);
    if (IsInf(B)) return Zero(Negative);
    if (IsZero(B)) return IsZero(A) ? DefaultNaN() : Infinity(Negative);
    if (IsZero(A)) return Zero(Negative);
    const TParts X = Unpack(A), Y = Unpack(B);
    // A quotient of 64 bits with its top bit set, then 64 more bits and whether any remain.
    const bool Larger = X.Significand >= Y.Significand;
    const U128 N = static_cast<U128>(X.Significand) << (Larger ? 63 : 64);
    const uint64_t Q1 = static_cast<uint64_t>(N / Y.Significand);
    const U128 R1 = N % Y.Significand;
    const U128 N2 = R1 << 64;
    const uint64_t Q2 = static_cast<uint64_t>(N2 / Y.Significand);
    const bool Sticky = N2 % Y.Significand != 0;
    const U128 Sig = (static_cast<U128>(Q1) << 64) | Q2 | Sticky;
    return Round(Negative, X.Exponent - Y.Exponent - (Larger ? 0 : 1), Sig);
}

SoftExt SoftExt::Sqrt(SoftExt V) {
    if (IsNaN(V)) return Quiet(V);
    if (IsZero(V)) return V;
    if (SignOf(V)) return DefaultNaN();
    if (IsInf(V)) return V;
    const TParts P = Unpack(V);
    // V = Significand x 2^(Exponent - 63); with an even power of two left over, the root of a
    // 127- or 128-bit integer N has exactly 64 bits.
    const bool Odd = (P.Exponent - 63) & 1;
    const U128 N = static_cast<U128>(P.Significand) << (Odd ? 63 : 64);
    const int32_t E = (P.Exponent - 63 - (Odd ? 63 : 64)) / 2;  // root = sqrt(N) x 2^E
    // Integer square root: a double estimate, then exact correction.
    // The estimate is within 2^12 of the root; one Newton step brings it within 1.
    const double Estimate = std::sqrt(static_cast<double>(N));
    uint64_t S = Estimate >= 0x1p64 ? ~uint64_t{0} : Estimate < 0x1p63 ? Top : static_cast<uint64_t>(Estimate);
    const U128 Next = (static_cast<U128>(S) + N / S) >> 1;
    S = Next > ~uint64_t{0} ? ~uint64_t{0} : static_cast<uint64_t>(Next);
    while (static_cast<U128>(S) * S > N) --S;
    while (S != ~uint64_t{0} && static_cast<U128>(S + 1) * (S + 1) <= N) ++S;
    const U128 R = N - static_cast<U128>(S) * S;
    // sqrt(N) is above S + 1/2 exactly when R > S (it never equals it).
    const uint64_t Rest = R > S ? Top | 1 : (R != 0 ? 1 : 0);
    return Round(false, E + 63, (static_cast<U128>(S) << 64) | Rest);
}

int SoftExt::Compare(SoftExt A, SoftExt B) {
    if (IsNaN(A) || IsNaN(B)) return 2;
    if (IsZero(A) && IsZero(B)) return 0;
    const bool SA = SignOf(A), SB = SignOf(B);
    if (SA != SB) return SA ? -1 : 1;
    const U128 MA = static_cast<U128>(A.SignExponent_ & MaxField) << 64 | A.Significand_;
    const U128 MB = static_cast<U128>(B.SignExponent_ & MaxField) << 64 | B.Significand_;
    if (MA == MB) return 0;
    return (MA < MB) != SA ? -1 : 1;
}

namespace {

// Rounded to an integer (to nearest, ties to even, or toward zero); false when the value is
// NaN or its magnitude is at least 2^Bits.
bool ToInteger(SoftExt V, bool Nearest, bool& Negative, uint64_t& Magnitude) {
    if (IsNaN(V) || IsInf(V)) return false;
    Negative = SignOf(V);
    if (IsZero(V)) {
        Magnitude = 0;
        return true;
    }
    const TParts P = Unpack(V);
    if (P.Exponent >= 64) return false;
    const int32_t Shift = 63 - P.Exponent;  // bits below the units
    uint64_t M = 0, Rest = 0, Half = 1;  // beyond 64 places the value is below one half
    if (Shift == 64) {
        Rest = P.Significand;
        Half = Top;
    } else if (Shift == 0) {
        M = P.Significand;
    } else if (Shift < 64) {
        M = P.Significand >> Shift;
        Rest = P.Significand & ((uint64_t{1} << Shift) - 1);
        Half = uint64_t{1} << (Shift - 1);
    }
    if (Nearest && (Rest > Half || (Rest == Half && (M & 1)))) {
        if (++M == 0) return false;
    }
    Magnitude = M;
    return true;
}

// The signed integer of Bits bits for Negative and Magnitude; false when it does not fit.
bool Fits(bool Negative, uint64_t Magnitude, int32_t Bits, int64_t& Out) {
    const uint64_t Limit = uint64_t{1} << (Bits - 1);
    if (Negative ? Magnitude > Limit : Magnitude >= Limit) return false;
    Out = Negative ? static_cast<int64_t>(0 - Magnitude) : static_cast<int64_t>(Magnitude);
    return true;
}

} // namespace

int64_t SoftExt::RoundToInt(SoftExt V) {
    bool Negative;
    uint64_t Magnitude;
    int64_t Out;
    if (ToInteger(V, true, Negative, Magnitude) && Fits(Negative, Magnitude, 64, Out)) return Out;
    return INT64_MIN;
}

int32_t SoftExt::ToInt32() const {
    bool Negative;
    uint64_t Magnitude;
    int64_t Out;
    if (ToInteger(*this, false, Negative, Magnitude) && Fits(Negative, Magnitude, 32, Out)) return static_cast<int32_t>(Out);
    return INT32_MIN;
}

int64_t SoftExt::ToInt64() const {
    bool Negative;
    uint64_t Magnitude;
    int64_t Out;
    if (ToInteger(*this, false, Negative, Magnitude) && Fits(Negative, Magnitude, 64, Out)) return Out;
    return INT64_MIN;
}

} // namespace engine
