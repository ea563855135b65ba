// The rules of span filling, each written once: which spans lie wholly beside the image, which
// are too near to fill, when a stored depth hides a span's end, the texel a pixel takes and the
// colour beyond the texture. The plain algorithm (rasterplain.cpp) is written with them, and
// the set-up (rastersetup.cpp) and the fill (spanfill.cpp) call the same ones; what the faster
// paths work out another way (the vector kernels' lanes, the depth test's shortcut in double)
// is held to these by the differential tests.
//
// Internal to the rasterizer; not installed. The vector kernels see this header through
// spanfill.h, so it holds only constants and functions of internal linkage, and the kernels use
// none of those working in extended precision (an inline function of extended.h that a kernel
// called would be built there with the kernel's instruction set, and could be picked for any
// caller).
#pragma once

#include "engine/extended.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace engine::spanrules {

// The colour of a pixel whose texture coordinates lie beyond its texture, or whose span names
// no texture: dark green. As a colour (0x00BBGGRR) and as a 32-bit pixel (bytes blue 0,
// green 128, red 0, 0) it is the same word.
constexpr uint32_t DarkGreen = 0x008000;

// A span is filled only when both its ends lie below depth 0.2. 0.2 rounds up to this float,
// so that for floats Z < NearLimit exactly when Z < 0.2.
constexpr float NearLimit = 0.2f;

// 0.01 rounded to 64 significant bits: how far behind the stored depth a span's end must lie
// to be hidden.
constexpr Ext Hundredth = ExtScaled(0xA3D70A3D70A3D70AULL, -70);

namespace {

// Whether a span with its ends in columns X0 and X1 lies wholly beside an image Width columns
// wide, both ends left of it or both right of it: such a span is marked (polygon number -1)
// and never filled.
inline bool WhollyBeside(int32_t X0, int32_t X1, int32_t Width) {
    return (X0 < 0 && X1 < 0) || (X0 > Width - 1 && X1 > Width - 1);
}

// Whether a span with its ends at depths Z0 and Z1 is too near to fill: unless both lie below
// 0.2 (so also when either is not a number).
inline bool TooNear(float Z0, float Z1) { return !(Z0 < NearLimit && Z1 < NearLimit); }

// Whether the stored depth Stored hides a span's end at depth Z: Stored - 0.01 >= Z, the
// difference in extended precision. A span both of whose ends are hidden is skipped.
inline bool Hides(float Stored, float Z) { return Ext(Stored) - Hundredth >= Ext(Z); }

// P rounded to the nearest integer, ties to even (the default rounding mode): for double,
// |P| < 2^62; in extended precision INT64_MIN when P is not a number or out of range.
inline int64_t RoundHalfEven(double P) {
#if defined(__SSE2__)
    return _mm_cvtsd_si64(_mm_set_sd(P));
#else
    return std::llrint(P);
#endif
}
inline int64_t RoundHalfEven(Ext P) { return ExtRoundToInt(P); }

// The texel rule of a TexW x TexH texture, worked out in the precision TReal: At gives the
// texel at texture coordinates (TU, TV), (size - 1) * coordinate rounded half to even, or false
// when either product lies outside [-1, size] (or is not a number) or either index outside the
// texture. The rule is the one in extended precision (Ext); in double the products are exact
// for sizes up to 2^28 (a 24-bit times a 28-bit significand), so that there double gives the
// same texels, faster. The bounds are worked out when it is made, ahead of the loops using it.
template <class TReal>
struct TTexelGrid {
    int32_t TexW, TexH;
    TReal SpanU, SpanV, LimitU, LimitV;
    TTexelGrid(int32_t W, int32_t H) : TexW(W), TexH(H), SpanU(W - 1), SpanV(H - 1), LimitU(W), LimitV(H) {}
    bool At(float TU, float TV, int64_t& TX, int64_t& TY) const {
        const TReal PU = SpanU * TReal(TU), PV = SpanV * TReal(TV);
        if (!(PU >= TReal(-1) && PU <= LimitU && PV >= TReal(-1) && PV <= LimitV)) return false;
        TX = RoundHalfEven(PU);
        TY = RoundHalfEven(PV);
        return static_cast<uint64_t>(TX) < static_cast<uint64_t>(TexW) && static_cast<uint64_t>(TY) < static_cast<uint64_t>(TexH);
    }
};

} // namespace

} // namespace engine::spanrules
