// The engine's extended precision: a 64-bit significand, a 15-bit exponent, rounding to
// nearest with ties to even, on every processor.
//
// Where long double is the x87 80-bit format (x86-64 and x86 with GCC or Clang, MinGW-w64)
// Ext is long double itself; elsewhere, or when the build defines ENGINE_SOFT_EXTENDED, it is
// SoftExt (engine/softext.h), which gives the same results bit for bit. Code on Ext uses
// only the operators and the functions below, never long double literals or <cmath>. On the
// x87 this holds with the precision control at 64 bits: see ExtSetThreadPrecision.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

#if !defined(ENGINE_SOFT_EXTENDED) && (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#define ENGINE_NATIVE_EXTENDED 1
#else
#define ENGINE_NATIVE_EXTENDED 0
#include "engine/softext.h"
#endif

namespace engine {

#if ENGINE_NATIVE_EXTENDED
using Ext = long double;
#else
using Ext = SoftExt;
#endif

// Significand x 2^Exponent, for constants; exact when Significand has its top bit set (or is 0)
// and the value lies in the normal range.
constexpr Ext ExtScaled(uint64_t Significand, int32_t Exponent) {
#if ENGINE_NATIVE_EXTENDED
    long double V = static_cast<long double>(Significand);
    for (; Exponent > 0; --Exponent) V *= 2.0L;
    for (; Exponent < 0; ++Exponent) V *= 0.5L;
    return V;
#else
    return SoftExt::Scaled(Significand, Exponent);
#endif
}

// Sine, cosine and tangent, our own on every platform: the exact result rounded once, to
// nearest, but for arguments within about 2^-40 ulp of a rounding midpoint (then the other
// neighbour). Accurate for |X| < 2^30; beyond that the result is NaN.
Ext ExtSin(Ext X);
Ext ExtCos(Ext X);
Ext ExtTan(Ext X);

// The square root, correctly rounded; -0 for -0, NaN below zero.
inline Ext ExtSqrt(Ext X) {
#if ENGINE_NATIVE_EXTENDED
    return __builtin_sqrtl(X);
#else
    return SoftExt::Sqrt(X);
#endif
}

// X rounded to the nearest integer, ties to even; INT64_MIN when X is NaN or the result falls
// outside the 64-bit range (as the x87 stores it).
inline int64_t ExtRoundToInt(Ext X) {
#if ENGINE_NATIVE_EXTENDED
    return __builtin_llrintl(X);
#else
    return SoftExt::RoundToInt(X);
#endif
}

// Whether X is not a number.
inline bool ExtIsNaN(Ext X) { return !(X == X); }

// |X|.
inline Ext ExtAbs(Ext X) {
#if ENGINE_NATIVE_EXTENDED
    return __builtin_fabsl(X);
#else
    return SoftExt::Abs(X);
#endif
}

// Sets the x87 precision control of the calling thread to 64 bits, where the processor has an
// x87 unit (a thread may start at 53 bits, as on Windows); does nothing elsewhere. Every
// thread that renders calls it before its first frame.
inline void ExtSetThreadPrecision() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
    uint16_t Control;
    __asm__ __volatile__("fnstcw %0" : "=m"(Control));
    const uint16_t Wanted = static_cast<uint16_t>(Control | 0x0300);  // bits 8-9: 11 = 64 bits
    if (Wanted != Control) __asm__ __volatile__("fldcw %0" : : "m"(Wanted));
#endif
}

} // namespace engine
