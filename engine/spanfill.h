// What span filling shares with its vector kernels (spanfill_avx2.cpp, spanfill_avx512.cpp,
// spanfill_neon.cpp, spanfill_simd128.cpp, each compiled with its own instruction-set flags):
// the state carried from pixel to pixel, the target of one run, and the one pixel rule of the
// scalar paths, which the kernels take for their lanes one at a time; the rules it is made of
// (the texel, dark green) are those of spanrules.h.
// Internal to the rasterizer; not installed. Keep this header free of anything that a
// translation unit built for another instruction set could share by name (only plain
// structures, constants and functions of internal linkage), so that no AVX2 code is ever
// picked for a caller on a processor without it (or AVX-512 code for one with only AVX2);
// spanrules.h keeps to the same, and the kernels call none of its rules in extended precision.
#pragma once

#include "engine/spanrules.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace engine::spanfill {

// State that span filling carries from pixel to pixel within one run over rows.
struct TFillState {
    uint32_t Count = 0;        // pixels that passed the depth test (wraps like the 32-bit count)
    float TU = 0, TV = 0;      // texture coordinates of the last drawn pixel with depth above 0
};

// One span's row and texture, for the pixels a vector kernel draws several at a time: 32-bit
// texels addressed by row * Pitch + column, in texels, within the 32-bit range.
struct TRunTarget {
    float* Depths;
    int32_t* Numbers;
    uint32_t* Pixels;
    const uint8_t* Texels;
    int32_t Pitch;
    int32_t TexW, TexH;
    int32_t PolyNo;
};

namespace {

// The one pixel rule, the part that every path shares (the plain reference in rasterplain.cpp
// apart): the depth test, the count and the texture coordinates, here; the texel and the pixel
// written, by the texel source of each path. Beside the image the stored depth reads 0 and
// nothing is written.

// The depth test: a pixel whose stored depth is Stored is drawn at depth Z unless Stored is at
// least Z (so also when either is not a number).
inline bool Passes(float Stored, float Z) { return !(Stored >= Z); }

// A drawn pixel's texture coordinates: U/W and V/W at a depth Z above 0, as U * (1 / Z); at
// any other depth those of the pixel drawn before it stay.
inline void TakeCoordinates(float Z, float U, float V, TFillState& F) {
    if (Z > 0.0f) {
        const float W = 1.0f / Z;
        F.TU = U * W;
        F.TV = V * W;
    }
}

// The test, the count and the coordinates of one pixel at depth Z with U/W and V/W at U, V;
// whether it is drawn.
inline bool PassPixel(float Stored, float Z, float U, float V, TFillState& F) {
    if (!Passes(Stored, Z)) return false;
    ++F.Count;
    TakeCoordinates(Z, U, V, F);
    return true;
}

// The texel source of 32-bit texels (Stride bytes from row to row) into a row of 32-bit pixels:
// the same bytes with the fourth one cleared, or dark green outside the texture. Its texel
// indexes are worked out in double: for textures up to 2^28 texels wide and tall.
struct TCopy32 {
    const uint8_t* Texels;
    ptrdiff_t Stride;
    spanrules::TTexelGrid<double> Grid;
    uint32_t* Pixels;
    void Put(int32_t C, float TU, float TV) const {
        uint32_t Pixel = spanrules::DarkGreen;
        int64_t TX, TY;
        if (Grid.At(TU, TV, TX, TY)) {
            std::memcpy(&Pixel, Texels + TY * Stride + 4 * TX, 4);
            Pixel &= 0x00FFFFFF;
        }
        Pixels[C] = Pixel;
    }
};

// The pixel at column C of a row with depths Depths and polygon numbers Numbers, at depth Z
// with U/W and V/W at U, V, by the one pixel rule; Texels.Put(C, TU, TV) writes its colour.
template <class TTexels>
inline void DrawPixel(float* Depths, int32_t* Numbers, int32_t PolyNo, int32_t C, float Z, float U, float V, TFillState& F,
                      const TTexels& Texels) {
    if (!PassPixel(Depths[C], Z, U, V, F)) return;
    Depths[C] = Z;
    Numbers[C] = PolyNo;
    Texels.Put(C, F.TU, F.TV);
}

// The pixel at column C of a run with the given depth and coordinates, for the vector kernels'
// lanes that need it one at a time.
inline void DrawPixel32(const TRunTarget& T, int32_t C, float Z, float U, float V, TFillState& F) {
    DrawPixel(T.Depths, T.Numbers, T.PolyNo, C, Z, U, V, F, TCopy32{T.Texels, ptrdiff_t{4} * T.Pitch, {T.TexW, T.TexH}, T.Pixels});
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
