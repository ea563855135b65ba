// SoftExt: the x87 80-bit extended format in software, for processors without it.
//
// A value is a sign, a 15-bit biased exponent and a 64-bit significand with an explicit
// integer bit, laid out as the x87 stores it (significand, then sign and exponent). Every
// operation gives the bits an x87 unit gives with 64-bit precision control and rounding to
// nearest, ties to even: +, -, *, /, square root, comparisons, conversions from and to float,
// double and integers, rounding to an integer; with signed zeros, subnormals, infinities and
// overflow to infinity. NaN: a NaN operand gives a quiet NaN (the one with the larger
// significand of two), an invalid operation the x87 default NaN (negative, significand
// C000000000000000); NaN compares unordered. Only canonical encodings are expected as input
// (those the x87 itself produces: no pseudo-denormals, unnormals or pseudo-infinities).
#pragma once

#include <concepts>
#include <cstdint>
#include <type_traits>

namespace engine {

class SoftExt {
public:
    constexpr SoftExt() = default;
    SoftExt(float V);
    SoftExt(double V);
    template <std::integral T>
    constexpr SoftExt(T V) {
        if constexpr (std::is_signed_v<T>) FromInt(static_cast<int64_t>(V));
        else FromUint(static_cast<uint64_t>(V));
    }

    // The value with these fields (sign in bit 15 of SignExponent).
    static constexpr SoftExt FromBits(uint16_t SignExponent, uint64_t Significand) {
        SoftExt V;
        V.Significand_ = Significand;
        V.SignExponent_ = SignExponent;
        return V;
    }
    constexpr uint16_t SignExponent() const { return SignExponent_; }
    constexpr uint64_t Significand() const { return Significand_; }

    // Significand x 2^Exponent, exact when Significand has its top bit set (or is 0) and the
    // value lies in the normal range.
    static constexpr SoftExt Scaled(uint64_t Significand, int32_t Exponent) {
        if (Significand == 0) return SoftExt();
        while (!(Significand >> 63)) {
            Significand <<= 1;
            --Exponent;
        }
        return FromBits(static_cast<uint16_t>(Exponent + 63 + Bias), Significand);
    }

    // Rounded to the nearest float or double, ties to even (overflow to infinity).
    explicit operator float() const;
    explicit operator double() const;
    // Truncated toward zero; the type's smallest value when out of range or NaN.
    template <std::signed_integral T>
        requires(sizeof(T) == 4 || sizeof(T) == 8)
    explicit operator T() const {
        if constexpr (sizeof(T) == 4) return static_cast<T>(ToInt32());
        else return static_cast<T>(ToInt64());
    }

    constexpr SoftExt operator-() const { return FromBits(SignExponent_ ^ 0x8000, Significand_); }
    constexpr SoftExt operator+() const { return *this; }

    friend SoftExt operator+(SoftExt A, SoftExt B);
    friend SoftExt operator-(SoftExt A, SoftExt B);
    friend SoftExt operator*(SoftExt A, SoftExt B);
    friend SoftExt operator/(SoftExt A, SoftExt B);
    SoftExt& operator+=(SoftExt B) { return *this = *this + B; }
    SoftExt& operator-=(SoftExt B) { return *this = *this - B; }
    SoftExt& operator*=(SoftExt B) { return *this = *this * B; }
    SoftExt& operator/=(SoftExt B) { return *this = *this / B; }

    friend bool operator==(SoftExt A, SoftExt B) { return Compare(A, B) == 0; }
    friend bool operator!=(SoftExt A, SoftExt B) { return Compare(A, B) != 0; }
    friend bool operator<(SoftExt A, SoftExt B) { return Compare(A, B) == -1; }
    friend bool operator>(SoftExt A, SoftExt B) { return Compare(A, B) == 1; }
    friend bool operator<=(SoftExt A, SoftExt B) { const int C = Compare(A, B); return C == -1 || C == 0; }
    friend bool operator>=(SoftExt A, SoftExt B) { const int C = Compare(A, B); return C == 1 || C == 0; }

    // The square root, correctly rounded.
    static SoftExt Sqrt(SoftExt V);
    // Rounded to the nearest integer, ties to even; INT64_MIN when out of range or NaN.
    static int64_t RoundToInt(SoftExt V);
    static constexpr SoftExt Abs(SoftExt V) { return FromBits(V.SignExponent_ & 0x7FFF, V.Significand_); }

private:
    static constexpr int32_t Bias = 16383;

    // -1, 0 or 1 as A is below, equal to or above B; 2 when unordered.
    static int Compare(SoftExt A, SoftExt B);
    int32_t ToInt32() const;
    int64_t ToInt64() const;

    constexpr void FromUint(uint64_t M, bool Negative = false) {
        if (M == 0) {
            SignExponent_ = Negative ? 0x8000 : 0;
            return;
        }
        int32_t Exponent = 63;
        while (!(M >> 63)) {
            M <<= 1;
            --Exponent;
        }
        Significand_ = M;
        SignExponent_ = static_cast<uint16_t>((Negative ? 0x8000 : 0) | (Exponent + Bias));
    }
    constexpr void FromInt(int64_t V) {
        FromUint(V < 0 ? 0 - static_cast<uint64_t>(V) : static_cast<uint64_t>(V), V < 0);
        if (V == 0) SignExponent_ = 0;
    }

    uint64_t Significand_ = 0;
    uint16_t SignExponent_ = 0;
};

} // namespace engine
