// The WebAssembly SIMD kernel of span filling: the pixels of a span's run on the image four at
// a time, for 32-bit textures into the 32-bit image. This file alone is compiled with
// -msimd128 (in the web build); a module built so needs a browser with WebAssembly SIMD, which
// every current one has. Elsewhere the file is empty. It holds the lane operations of the
// four-lane driver (spanquads.h), which is built here with them.
//
// It keeps the one pixel rule of spanfill.cpp bit for bit, as the other vector kernels do: the
// running sums are formed one addition after the other; 1 / Z and the products U * W, V * W are
// single float operations, which WebAssembly defines as IEEE 754 ones (subnormals included);
// (Size - 1) * T is exact in double (a 24-bit times a 28-bit significand) and is rounded half to
// even (nearest) before it is converted. Only NaN payloads may differ from the scalar code's,
// and no NaN reaches a stored depth or a texel choice by its payload. A run's last pixels that
// do not fill a group of four go one at a time. The plain algorithm is PlainFillSpans in
// rasterplain.cpp; the page's self-check (web/main.cpp) holds this kernel to it in the browser.
#include "engine/spanfill.h"

#if defined(__wasm_simd128__)
#include "engine/spanquads.h"

#include <wasm_simd128.h>

namespace engine::spanfill {

namespace {

// Texel indexes of coordinates T across Size texels: (Size - 1) * T in double (exact), rounded
// half to even; Inside marks the lanes whose product lies in [-1, Size] (not NaN) and whose index
// lies in 0 .. Size - 1.
inline v128_t TexelIndexes(v128_t T, int32_t Size, v128_t& Inside) {
    const v128_t Span = wasm_f64x2_splat(Size - 1), Low = wasm_f64x2_splat(-1.0), High = wasm_f64x2_splat(Size);
    const v128_t P0 = wasm_f64x2_mul(Span, wasm_f64x2_promote_low_f32x4(T));
    const v128_t P1 = wasm_f64x2_mul(Span, wasm_f64x2_promote_low_f32x4(wasm_i32x4_shuffle(T, T, 2, 3, 0, 1)));
    const v128_t R0 = wasm_v128_and(wasm_f64x2_ge(P0, Low), wasm_f64x2_le(P0, High));
    const v128_t R1 = wasm_v128_and(wasm_f64x2_ge(P1, Low), wasm_f64x2_le(P1, High));
    // Within [-1, Size] the rounded value converts exactly; outside, the lane is masked off.
    const v128_t I0 = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_nearest(P0));
    const v128_t I1 = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_nearest(P1));
    const v128_t I = wasm_i32x4_shuffle(I0, I1, 0, 1, 4, 5);
    const v128_t InRange = wasm_i32x4_shuffle(R0, R1, 0, 2, 4, 6);
    Inside = wasm_v128_and(InRange, wasm_u32x4_le(I, wasm_i32x4_splat(Size - 1)));
    return I;
}

struct TSimd128Lanes {
    using TFloats = v128_t;
    using TInts = v128_t;

    const uint32_t* Texture;  // the run's texels, row by row
    int32_t TexW, TexH;
    v128_t Pitch;
    v128_t Number;

    explicit TSimd128Lanes(const TRunTarget& T)
        : Texture(reinterpret_cast<const uint32_t*>(T.Texels)), TexW(T.TexW), TexH(T.TexH), Pitch(wasm_i32x4_splat(T.Pitch)),
          Number(wasm_i32x4_splat(T.PolyNo)) {}

    static TFloats Zero() { return wasm_f32x4_splat(0); }
    static TFloats Load(const float* P) { return wasm_v128_load(P); }
    static void Store(float* P, TFloats V) { wasm_v128_store(P, V); }
    static TInts LoadInts(const uint32_t* P) { return wasm_v128_load(P); }
    static void StoreInts(uint32_t* P, TInts V) { wasm_v128_store(P, V); }
    static v128_t ReverseFloats(v128_t V) { return wasm_i32x4_shuffle(V, V, 3, 2, 1, 0); }
    static v128_t ReverseInts(v128_t V) { return wasm_i32x4_shuffle(V, V, 3, 2, 1, 0); }
    static TInts Passes(TFloats Stored, TFloats Z) { return wasm_v128_not(wasm_f32x4_ge(Stored, Z)); }
    static bool Any(TInts M) { return wasm_v128_any_true(M); }
    static bool AnyNotAbove0(TInts M, TFloats Z) {
        return wasm_v128_any_true(wasm_v128_andnot(M, wasm_f32x4_gt(Z, wasm_f32x4_splat(0))));
    }
    static TFloats Reciprocal(TFloats Z) { return wasm_f32x4_div(wasm_f32x4_splat(1.0f), Z); }
    static TFloats Mul(TFloats A, TFloats B) { return wasm_f32x4_mul(A, B); }
    static TFloats SelectFloats(TInts M, TFloats A, TFloats B) { return wasm_v128_bitselect(A, B, M); }
    static TInts SelectInts(TInts M, TInts A, TInts B) { return wasm_v128_bitselect(A, B, M); }
    static uint32_t Bits(TInts M) { return wasm_i32x4_bitmask(M); }
    static float Lane(TFloats V, int32_t I) {
        float L[4];
        wasm_v128_store(L, V);
        return L[I];
    }
    TInts Texels(TFloats TU, TFloats TV) const {
        v128_t InX, InY;
        const v128_t TX = TexelIndexes(TU, TexW, InX), TY = TexelIndexes(TV, TexH, InY);
        const v128_t Inside = wasm_v128_and(InX, InY);
        // Lanes outside the texture read texel 0 and are replaced by the dark green.
        const v128_t Index = wasm_v128_and(wasm_i32x4_add(wasm_i32x4_mul(TY, Pitch), TX), Inside);
        v128_t Texel = wasm_i32x4_splat(0);
        Texel = wasm_v128_load32_lane(Texture + wasm_i32x4_extract_lane(Index, 0), Texel, 0);
        Texel = wasm_v128_load32_lane(Texture + wasm_i32x4_extract_lane(Index, 1), Texel, 1);
        Texel = wasm_v128_load32_lane(Texture + wasm_i32x4_extract_lane(Index, 2), Texel, 2);
        Texel = wasm_v128_load32_lane(Texture + wasm_i32x4_extract_lane(Index, 3), Texel, 3);
        return wasm_v128_bitselect(wasm_v128_and(Texel, wasm_i32x4_splat(0x00FFFFFF)),
                                   wasm_i32x4_splat(static_cast<int32_t>(spanrules::DarkGreen)), Inside);
    }
};

} // namespace

void DrawRunSimd128(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                    float DV, TFillState& F) {
    if (Left) DrawQuads<TSimd128Lanes, true>(T, Len, C, Z, U, V, DZ, DU, DV, F);
    else DrawQuads<TSimd128Lanes, false>(T, Len, C, Z, U, V, DZ, DU, DV, F);
}

} // namespace engine::spanfill

#endif
