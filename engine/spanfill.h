// What span filling shares with its vector kernels (spanfill_avx2.cpp, spanfill_avx512.cpp,
// spanfill_neon.cpp, spanfill_simd128.cpp, each compiled with its own instruction-set flags):
// the state carried from pixel to pixel and the target of one run.
// Internal to the rasterizer; not installed. Keep this header free of anything that a
// translation unit built for another instruction set could share by name (only plain
// structures, constants and functions of internal linkage), so that no AVX2 code is ever
// picked for a caller on a processor without it (or AVX-512 code for one with only AVX2).
#pragma once

#include <cstdint>
#include <cstring>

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

// The pixel-by-pixel loop's pixel at column C of a run with the given depth and coordinates,
// for the vector kernels' lanes that need it one at a time.
namespace {
inline void DrawPixel32(const TRunTarget& T, int32_t C, float Z, float U, float V, TFillState& F) {
    if (T.Depths[C] >= Z) return;
    T.Depths[C] = Z;
    T.Numbers[C] = T.PolyNo;
    ++F.Count;
    if (Z > 0.0f) {
        const float W = 1.0f / Z;
        F.TU = U * W;
        F.TV = V * W;
    }
    const double PU = static_cast<double>(T.TexW - 1) * F.TU, PV = static_cast<double>(T.TexH - 1) * F.TV;
    uint32_t Pixel = OutsidePixel;
    if (PU >= -1.0 && PU <= T.TexW && PV >= -1.0 && PV <= T.TexH) {
        const int64_t TX = RoundHalfEven(PU), TY = RoundHalfEven(PV);
        if (static_cast<uint64_t>(TX) < static_cast<uint64_t>(T.TexW) && static_cast<uint64_t>(TY) < static_cast<uint64_t>(T.TexH)) {
            std::memcpy(&Pixel, T.Texels + 4 * (TY * T.Pitch + TX), 4);
            Pixel &= 0x00FFFFFF;
        }
    }
    T.Pixels[C] = Pixel;
}
} // namespace

// A vector kernel: draws Len pixels of a span lying on the image from column C, moving right
// (or left when Left), with depth, U/W and V/W running from Z, U, V; leaves them at the pixel
// after the run.
using TDrawRun = void (*)(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V,
                          float DZ, float DU, float DV, TFillState& F);

// Whether each vector kernel was built and the machine runs it (asked once). AVX-512 needs
// its F, BW, DQ and VL parts; NEON is part of every aarch64 processor; WebAssembly SIMD is
// fixed when the module is built.
bool HaveAvx2();
bool HaveAvx512();
bool HaveNeon();
bool HaveSimd128();

// The vector kernels, each in its own file built for its instruction set; call one only where
// its Have... says so.
void DrawRunAvx2(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                 float DV, TFillState& F);
void DrawRunAvx512(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                   float DV, TFillState& F);
void DrawRunNeon(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                 float DV, TFillState& F);
void DrawRunSimd128(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                    float DV, TFillState& F);

} // namespace engine::spanfill
