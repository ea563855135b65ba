// The driver of the masked-group kernels (spanfill_avx2.cpp, eight lanes; spanfill_avx512.cpp,
// sixteen): a run cut into chunks of RunChunk pixels, each chunk into groups of the kernel's
// width whose last may be partial (masked), the depth test of every group first and then the
// texels of the whole chunk. The kernel file gives the lane operations only; this template is
// built into it, with its instruction-set flags, and into nothing else.
//
// The kernel's lanes (a class TLanes of static members):
//   Width                      pixels per group
//   TFloats, TValid            a group's floats, and which lanes of it belong to the run
//   Zero()                     floats of 0
//   All(), Valid<Left>(N)      every lane; the run's first N pixels of a group
//   Lane(V, I)                 lane I of V, in the kernel's own lane order
//   Test<Left, Masked>(T, C, K, Sums, Valid, Codes, R, F)
//                              the depth test, depths, polygon numbers and count of pixels
//                              [K, K + Width) of the run (the sums of Sums, lane I pixel K + I);
//                              leaves the group's codes (memory order) in Codes, and the last
//                              drawn pixel's coordinates in R. Masked: only the Valid lanes'
//                              columns may be touched; otherwise every column lies on the image.
//   Fetch<Masked>(T, Base, Codes)
//                              the pixels of the group whose lowest column is Base, from Codes
// Internal to the rasterizer; not installed. Only internal linkage here (see spanfill.h).
#pragma once

#include "engine/spanfill.h"

#include <cstdint>

namespace engine::spanfill {

namespace {

// A column's code for the texel pass: a texel index, OutsideCode for the dark green, or
// SkipCode for a column not written. Texel indexes (negative for bottom-up textures) stay above
// both.
constexpr int32_t SkipCode = INT32_MIN, OutsideCode = INT32_MIN + 1;

constexpr int32_t RunChunk = 256;  // pixels whose texels are fetched together

// What a run carries from group to group: the count, and the lane of the last drawn pixel in
// LastTU, LastTV (or -1 while those are already in the fill state). Made from the lanes rather
// than their vector type, whose attributes a template argument would drop.
template <class TLanes>
struct TGroupRun {
    uint32_t Count;
    int32_t LastLane;
    typename TLanes::TFloats LastTU, LastTV;
};

// The running sums of a run: Z, U, V at lanes [0, N) of one group, moved on by as many
// additions, one after the other (never as multiples of a step).
template <int32_t Width>
__attribute__((always_inline)) inline void StepSums(float& Z, float& U, float& V, float DZ, float DU, float DV,
                                                    float (&Sums)[3][Width], int32_t N) {
#pragma GCC unroll 16
    for (int32_t I = 0; I < N; ++I) {
        Sums[0][I] = Z;
        Sums[1][I] = U;
        Sums[2][I] = V;
        Z = Z + DZ;
        U = U + DU;
        V = V + DV;
    }
}

// The sums of the next group: a whole one (unrolled) or the run's last N < Width pixels.
template <int32_t Width>
__attribute__((always_inline)) inline void StepGroup(float& Z, float& U, float& V, float DZ, float DU, float DV,
                                                     float (&Sums)[3][Width], int32_t N) {
    if (N >= Width) StepSums<Width>(Z, U, V, DZ, DU, DV, Sums, Width);
    else StepSums<Width>(Z, U, V, DZ, DU, DV, Sums, N);
}

// Hands the run's count and last coordinates over to the fill state.
template <class TLanes>
__attribute__((always_inline)) inline void Settle(TGroupRun<TLanes>& R, TFillState& F) {
    if (R.LastLane >= 0) {
        F.TU = TLanes::Lane(R.LastTU, R.LastLane);
        F.TV = TLanes::Lane(R.LastTV, R.LastLane);
        R.LastLane = -1;
    }
    F.Count = R.Count;
}

// A group in which a passing depth is not above 0 (and so keeps the coordinates of the pixel
// before it) goes one pixel at a time in the run's order: the pixels of Passed (bit I pixel K + I,
// or bit Width - 1 - I when Reversed) by the one pixel rule.
template <class TLanes, bool Left, bool Reversed>
inline void OneByOne(const TRunTarget& T, int32_t C, int32_t K, const float (&Sums)[3][TLanes::Width], uint32_t Passed,
                     TGroupRun<TLanes>& R, TFillState& F) {
    constexpr int32_t Width = TLanes::Width;
    Settle<TLanes>(R, F);
    for (int32_t I = 0; I < Width; ++I)
        if (Passed >> (Reversed ? Width - 1 - I : I) & 1)
            DrawPixel32(T, Left ? C - K - I : C + K + I, Sums[0][I], Sums[1][I], Sums[2][I], F);
    R.Count = F.Count;
}

// Draws Len pixels of a span lying on the image from column C, moving right (or left when
// Left), with depth, U/W and V/W running from Z, U, V; leaves them at the pixel after the run.
template <class TLanes, bool Left>
void DrawGroups(const TRunTarget& T, int64_t Len, int32_t C, float& ZOut, float& UOut, float& VOut, float DZ, float DU,
                float DV, TFillState& F) {
    constexpr int32_t Width = TLanes::Width;
    static_assert(RunChunk % Width == 0, "a chunk holds whole groups");
    float Z = ZOut, U = UOut, V = VOut;  // kept in registers
    alignas(64) float Sums[2][3][Width];
    alignas(64) int32_t Codes[RunChunk];
    TGroupRun<TLanes> R{F.Count, -1, TLanes::Zero(), TLanes::Zero()};
    while (Len > 0) {
        const int32_t M = static_cast<int32_t>(Len < RunChunk ? Len : RunChunk);
        const int32_t Groups = (M + Width - 1) / Width;
        StepGroup<Width>(Z, U, V, DZ, DU, DV, Sums[0], M);
        for (int32_t G = 0; G < Groups; ++G) {
            const int32_t N = M - Width * G;  // pixels left in the chunk
            // The sums of the next group first, so that their additions run alongside.
            if (G + 1 < Groups) StepGroup<Width>(Z, U, V, DZ, DU, DV, Sums[(G + 1) & 1], N - Width);
            if (N >= Width)
                TLanes::template Test<Left, false>(T, C, Width * G, Sums[G & 1], TLanes::All(), Codes + Width * G, R, F);
            else
                TLanes::template Test<Left, true>(T, C, Width * G, Sums[G & 1], TLanes::template Valid<Left>(N),
                                                  Codes + Width * G, R, F);
        }
        for (int32_t G = 0; G < Groups; ++G) {
            const int32_t Base = Left ? C - Width * G - (Width - 1) : C + Width * G;  // lowest column of the group
            if (M - Width * G >= Width) TLanes::template Fetch<false>(T, Base, Codes + Width * G);
            else TLanes::template Fetch<true>(T, Base, Codes + Width * G);
        }
        C = Left ? C - M : C + M;
        Len -= M;
    }
    Settle<TLanes>(R, F);
    ZOut = Z;
    UOut = U;
    VOut = V;
}

} // namespace

} // namespace engine::spanfill
