// What span filling shares with its vector kernel (spanfill_avx2.cpp, compiled with its own
// instruction-set flags): the state carried from pixel to pixel and the target of one run.
// Internal to the rasterizer; not installed. Keep this header free of anything that a
// translation unit built for another instruction set could share by name (only plain
// structures, constants and functions of internal linkage), so that no AVX2 code is ever
// picked for a caller on a processor without it.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#else
#include <cmath>
#endif

namespace engine::spanfill {

// A span is filled only when both its ends lie below this depth: 0.2 rounds up to this float,
// so that for floats Z < NearLimit exactly when Z < 0.2.
constexpr float NearLimit = 0.2f;

constexpr uint32_t OutsidePixel = 0x00008000;  // the 32-bit pixel of dark green: bytes blue 0, green 128, red 0, 0

// State that span filling carries from pixel to pixel within one run over rows.
struct TFillState {
    uint32_t Count = 0;        // pixels that passed the depth test (wraps like the 32-bit count)
    float TU = 0, TV = 0;      // texture coordinates of the last drawn pixel with depth above 0
};

namespace {

// P rounded to the nearest integer, ties to even (the default rounding mode); |P| < 2^62.
inline int64_t RoundHalfEven(double P) {
#if defined(__SSE2__)
    return _mm_cvtsd_si64(_mm_set_sd(P));
#else
    return std::llrint(P);
#endif
}

} // namespace

// One span's row and texture, for pixels drawn eight at a time: 32-bit texels addressed by
// row * Pitch + column, in texels, within the 32-bit range.
struct TRunTarget {
    float* Depths;
    int32_t* Numbers;
    uint32_t* Pixels;
    const uint8_t* Texels;
    int32_t Pitch;
    int32_t TexW, TexH;
    int32_t PolyNo;
};

// Whether the vector kernel was built and the machine runs AVX2 code (asked once).
bool HaveAvx2();

// Draws Len pixels of a span lying on the image from column C, moving right (or left when
// Left), with depth, U/W and V/W running from Z, U, V; leaves them at the pixel after the run.
// Only where HaveAvx2().
void DrawRunAvx2(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                 float DV, TFillState& F);

} // namespace engine::spanfill
