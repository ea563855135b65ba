// The driver of the four-lane kernels (spanfill_neon.cpp, spanfill_simd128.cpp): a run's
// pixels four at a time, each group's depth test, texels and stores at once, and the pixels
// that do not fill a group of four one at a time. The kernel file gives the lane operations
// only; this template is built into it, with its instruction-set flags, and into nothing else.
//
// The kernel's lanes (a class TLanes, made from the run's target, whose members keep the run's
// constants): TFloats and TInts, four floats and four 32-bit integers (or lane masks, all ones
// or all zeros), and
//   Zero(), Load(P), Store(P, V), LoadInts(P), StoreInts(P, V)
//   ReverseFloats(V), ReverseInts(V)      the lanes in the other order
//   Passes(Stored, Z)                     the depth test, lane by lane (spanfill.h's Passes)
//   Any(M), AnyNotAbove0(M, Z)            any lane of M; any lane of M whose Z is not above 0
//   Reciprocal(Z), Mul(A, B)              1 / Z and A * B, single float operations
//   Texels(TU, TV)                        the texels at those coordinates, dark green outside
//   SelectFloats(M, A, B), SelectInts(M, A, B)  A where M, B elsewhere
//   Bits(M)                               M as four bits, lane I at bit I
//   Lane(V, I)                            lane I of V
//   Number                                the run's polygon number in every lane
// Internal to the rasterizer; not installed. Only internal linkage here (see spanfill.h).
#pragma once

#include "engine/spanfill.h"

#include <cstdint>

namespace engine::spanfill {

namespace {

// Draws Len pixels of a span lying on the image from column C, moving right (or left when
// Left), with depth, U/W and V/W running from Z, U, V; leaves them at the pixel after the run.
template <class TLanes, bool Left>
void DrawQuads(const TRunTarget& T, int64_t Len, int32_t C, float& ZOut, float& UOut, float& VOut, float DZ, float DU,
               float DV, TFillState& F) {
    using TFloats = typename TLanes::TFloats;
    using TInts = typename TLanes::TInts;
    const TLanes L(T);
    float Z = ZOut, U = UOut, V = VOut;  // kept in registers
    uint32_t Count = F.Count;
    // The coordinates of the last drawn pixel are taken from LastTU, LastTV (lane LastLane) when
    // the run ends or a pixel goes one at a time.
    TFloats LastTU = L.Zero(), LastTV = L.Zero();
    int32_t LastLane = -1;
    const auto Settle = [&] {
        if (LastLane >= 0) {
            F.TU = L.Lane(LastTU, LastLane);
            F.TV = L.Lane(LastTV, LastLane);
            LastLane = -1;
        }
        F.Count = Count;
    };
    // The target's fields in locals: the stores below could otherwise be taken to change them.
    float* const Depths = T.Depths;
    uint32_t* const Numbers = reinterpret_cast<uint32_t*>(T.Numbers);
    uint32_t* const Pixels = T.Pixels;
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
        const TFloats Zs = L.Load(SZ);
        TFloats Depth = L.Load(Depths + Base);
        if (Left) Depth = L.ReverseFloats(Depth);
        const TInts Pass = L.Passes(Depth, Zs);
        if (!L.Any(Pass)) continue;
        if (L.AnyNotAbove0(Pass, Zs)) {
            // A passing depth not above 0 keeps the coordinates of the pixel before it: this group
            // goes one pixel at a time.
            Settle();
            for (int32_t I = 0; I < 4; ++I) DrawPixel32(T, Left ? C - I : C + I, SZ[I], SU[I], SV[I], F);
            Count = F.Count;
            continue;
        }
        const TFloats W = L.Reciprocal(Zs);
        const TFloats TU = L.Mul(L.Load(SU), W), TV = L.Mul(L.Load(SV), W);
        TInts Pixel = L.Texels(TU, TV);
        TFloats NewDepth = L.SelectFloats(Pass, Zs, Depth);
        TInts MemPass = Pass;
        if (Left) {
            Pixel = L.ReverseInts(Pixel);
            NewDepth = L.ReverseFloats(NewDepth);
            MemPass = L.ReverseInts(Pass);
        }
        // All four columns lie on the image and belong to this row: blend into what is there.
        L.Store(Depths + Base, NewDepth);
        L.StoreInts(Numbers + Base, L.SelectInts(MemPass, L.Number, L.LoadInts(Numbers + Base)));
        L.StoreInts(Pixels + Base, L.SelectInts(MemPass, Pixel, L.LoadInts(Pixels + Base)));
        const uint32_t Bits = L.Bits(Pass);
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

} // namespace engine::spanfill
