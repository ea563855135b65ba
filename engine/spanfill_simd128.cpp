// The WebAssembly SIMD kernel of span filling: the pixels of a span's run on the image four at
// a time, for 32-bit textures into the 32-bit image. This file alone is compiled with
// -msimd128 (in the web build); a module built so needs a browser with WebAssembly SIMD, which
// every current one has. Elsewhere the file is empty.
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
#include <wasm_simd128.h>

namespace engine::spanfill {

namespace {

inline v128_t Reverse(v128_t V) { return wasm_i32x4_shuffle(V, V, 3, 2, 1, 0); }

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

template <bool Left>
void DrawRun(const TRunTarget& T, int64_t Len, int32_t C, float& ZOut, float& UOut, float& VOut, float DZ, float DU, float DV,
             TFillState& F) {
    float Z = ZOut, U = UOut, V = VOut;  // kept in registers
    uint32_t Count = F.Count;
    // The coordinates of the last drawn pixel are taken from LastTU, LastTV (lane LastLane) when
    // the run ends or a pixel goes one at a time.
    v128_t LastTU = wasm_f32x4_splat(0), LastTV = wasm_f32x4_splat(0);
    int32_t LastLane = -1;
    const auto Settle = [&] {
        if (LastLane >= 0) {
            float L[4];
            wasm_v128_store(L, LastTU);
            F.TU = L[LastLane];
            wasm_v128_store(L, LastTV);
            F.TV = L[LastLane];
            LastLane = -1;
        }
        F.Count = Count;
    };
    // The target's fields in locals: the stores below could otherwise be taken to change them.
    const uint32_t* const Texels = reinterpret_cast<const uint32_t*>(T.Texels);
    float* const Depths = T.Depths;
    int32_t* const Numbers = T.Numbers;
    uint32_t* const Pixels = T.Pixels;
    const int32_t TexW = T.TexW, TexH = T.TexH;
    const v128_t Pitch = wasm_i32x4_splat(T.Pitch);
    const v128_t Outside = wasm_i32x4_splat(static_cast<int32_t>(spanrules::DarkGreen)), Colour = wasm_i32x4_splat(0x00FFFFFF);
    const v128_t Number = wasm_i32x4_splat(T.PolyNo);
    for (; Len >= 4; Len -= 4, C = Left ? C - 4 : C + 4) {
        float SZ[4], SU[4], SV[4];
#pragma GCC unroll 4
        for (int32_t I = 0; I < 4; ++I) {
            SZ[I] = Z;
            SU[I] = U;
            SV[I] = V;
            Z = Z + DZ;
            U = U + DU;
            V = V + DV;
        }
        // Lanes in the run's order; memory holds them reversed when moving left.
        const int32_t Base = Left ? C - 3 : C;
        const v128_t Zs = wasm_v128_load(SZ);
        v128_t Depth = wasm_v128_load(Depths + Base);
        if (Left) Depth = Reverse(Depth);
        const v128_t Pass = wasm_v128_not(wasm_f32x4_ge(Depth, Zs));
        if (!wasm_v128_any_true(Pass)) continue;
        if (wasm_v128_any_true(wasm_v128_andnot(Pass, wasm_f32x4_gt(Zs, wasm_f32x4_splat(0))))) {
            // A passing depth not above 0 keeps the coordinates of the pixel before it: this group
            // goes one pixel at a time.
            Settle();
            for (int32_t I = 0; I < 4; ++I) DrawPixel32(T, Left ? C - I : C + I, SZ[I], SU[I], SV[I], F);
            Count = F.Count;
            continue;
        }
        const v128_t W = wasm_f32x4_div(wasm_f32x4_splat(1.0f), Zs);
        const v128_t TU = wasm_f32x4_mul(wasm_v128_load(SU), W), TV = wasm_f32x4_mul(wasm_v128_load(SV), W);
        v128_t InX, InY;
        const v128_t TX = TexelIndexes(TU, TexW, InX), TY = TexelIndexes(TV, TexH, InY);
        const v128_t Inside = wasm_v128_and(InX, InY);
        // Lanes outside the texture read texel 0 and are replaced by the dark green.
        const v128_t Index = wasm_v128_and(wasm_i32x4_add(wasm_i32x4_mul(TY, Pitch), TX), Inside);
        v128_t Texel = wasm_i32x4_splat(0);
        Texel = wasm_v128_load32_lane(Texels + wasm_i32x4_extract_lane(Index, 0), Texel, 0);
        Texel = wasm_v128_load32_lane(Texels + wasm_i32x4_extract_lane(Index, 1), Texel, 1);
        Texel = wasm_v128_load32_lane(Texels + wasm_i32x4_extract_lane(Index, 2), Texel, 2);
        Texel = wasm_v128_load32_lane(Texels + wasm_i32x4_extract_lane(Index, 3), Texel, 3);
        v128_t Pixel = wasm_v128_bitselect(wasm_v128_and(Texel, Colour), Outside, Inside);
        v128_t NewDepth = wasm_v128_bitselect(Zs, Depth, Pass);
        v128_t MemPass = Pass;
        if (Left) {
            Pixel = Reverse(Pixel);
            NewDepth = Reverse(NewDepth);
            MemPass = Reverse(Pass);
        }
        // All four columns lie on the image and belong to this row: blend into what is there.
        wasm_v128_store(Depths + Base, NewDepth);
        wasm_v128_store(Numbers + Base, wasm_v128_bitselect(Number, wasm_v128_load(Numbers + Base), MemPass));
        wasm_v128_store(Pixels + Base, wasm_v128_bitselect(Pixel, wasm_v128_load(Pixels + Base), MemPass));
        const uint32_t Bits = wasm_i32x4_bitmask(Pass);
        Count += static_cast<uint32_t>(__builtin_popcount(Bits));
        LastTU = TU;
        LastTV = TV;
        LastLane = 31 - __builtin_clz(Bits);
    }
    Settle();
    for (; Len > 0; --Len, C = Left ? C - 1 : C + 1) {
        DrawPixel32(T, C, Z, U, V, F);
        Z = Z + DZ;
        U = U + DU;
        V = V + DV;
    }
    ZOut = Z;
    UOut = U;
    VOut = V;
}

} // namespace

void DrawRunSimd128(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                    float DV, TFillState& F) {
    if (Left) DrawRun<true>(T, Len, C, Z, U, V, DZ, DU, DV, F);
    else DrawRun<false>(T, Len, C, Z, U, V, DZ, DU, DV, F);
}

} // namespace engine::spanfill

#endif
