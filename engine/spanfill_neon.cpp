// The NEON kernel of span filling (aarch64): the pixels of a span's run on the image four at a
// time, for 32-bit textures into the 32-bit image. NEON is part of every aarch64 processor, so
// this file needs no flags of its own; elsewhere it is empty.
//
// It keeps the one pixel rule of spanfill.cpp bit for bit, as the x86 kernels do: the running
// sums are formed one addition after the other; 1 / Z and the products U * W, V * W are single
// float operations (aarch64 rounds them as IEEE 754 does, subnormals included, unless a program
// sets flush-to-zero, which this one never does); (Size - 1) * T is exact in double (a 24-bit
// times a 28-bit significand) and is rounded half to even by the conversion that rounds to
// nearest. A run's last pixels that do not fill a group of four go one at a time. The plain
// algorithm is PlainFillSpans in rasterplain.cpp; the differential, golden and thread tests hold
// this kernel to it (scripts/test-arm64.sh runs them under qemu-user).
#include "engine/spanfill.h"

#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>

namespace engine::spanfill {

namespace {

inline float32x4_t Reverse(float32x4_t V) {
    const float32x4_t R = vrev64q_f32(V);
    return vextq_f32(R, R, 2);
}
inline uint32x4_t Reverse(uint32x4_t V) {
    const uint32x4_t R = vrev64q_u32(V);
    return vextq_u32(R, R, 2);
}

// Texel indexes of coordinates T across Size texels: (Size - 1) * T in double (exact), rounded
// half to even; Inside marks the lanes whose product lies in [-1, Size] (not NaN) and whose index
// lies in 0 .. Size - 1.
inline int32x4_t TexelIndexes(float32x4_t T, int32_t Size, uint32x4_t& Inside) {
    const float64x2_t Span = vdupq_n_f64(Size - 1), Low = vdupq_n_f64(-1.0), High = vdupq_n_f64(Size);
    const float64x2_t P0 = vmulq_f64(Span, vcvt_f64_f32(vget_low_f32(T)));
    const float64x2_t P1 = vmulq_f64(Span, vcvt_high_f64_f32(T));
    const uint64x2_t R0 = vandq_u64(vcgeq_f64(P0, Low), vcleq_f64(P0, High));
    const uint64x2_t R1 = vandq_u64(vcgeq_f64(P1, Low), vcleq_f64(P1, High));
    // Within [-1, Size] the rounded value fits 32 bits; outside, the lane is masked off.
    const int32x4_t I = vcombine_s32(vmovn_s64(vcvtnq_s64_f64(P0)), vmovn_s64(vcvtnq_s64_f64(P1)));
    const uint32x4_t InRange = vcombine_u32(vmovn_u64(R0), vmovn_u64(R1));
    Inside = vandq_u32(InRange, vcleq_u32(vreinterpretq_u32_s32(I), vdupq_n_u32(static_cast<uint32_t>(Size - 1))));
    return I;
}

inline bool Any(uint32x4_t M) { return vmaxvq_u32(M) != 0; }

template <bool Left>
void DrawRun(const TRunTarget& T, int64_t Len, int32_t C, float& ZOut, float& UOut, float& VOut, float DZ, float DU, float DV,
             TFillState& F) {
    float Z = ZOut, U = UOut, V = VOut;  // kept in registers
    uint32_t Count = F.Count;
    // The coordinates of the last drawn pixel are taken from LastTU, LastTV (lane LastLane) when
    // the run ends or a pixel goes one at a time.
    float32x4_t LastTU = vdupq_n_f32(0), LastTV = vdupq_n_f32(0);
    int32_t LastLane = -1;
    const auto Settle = [&] {
        if (LastLane >= 0) {
            float L[4];
            vst1q_f32(L, LastTU);
            F.TU = L[LastLane];
            vst1q_f32(L, LastTV);
            F.TV = L[LastLane];
            LastLane = -1;
        }
        F.Count = Count;
    };
    // The target's fields in registers: the stores below could otherwise be taken to change them.
    const uint32_t* const Texels = reinterpret_cast<const uint32_t*>(T.Texels);
    float* const Depths = T.Depths;
    uint32_t* const Numbers = reinterpret_cast<uint32_t*>(T.Numbers);
    uint32_t* const Pixels = T.Pixels;
    const int32_t TexW = T.TexW, TexH = T.TexH;
    const uint32x4_t LaneBits = {1, 2, 4, 8};
    const int32x4_t Pitch = vdupq_n_s32(T.Pitch);
    const uint32x4_t Outside = vdupq_n_u32(spanrules::DarkGreen), Colour = vdupq_n_u32(0x00FFFFFF);
    const uint32x4_t Number = vdupq_n_u32(static_cast<uint32_t>(T.PolyNo));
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
        const float32x4_t Zs = vld1q_f32(SZ);
        float32x4_t Depth = vld1q_f32(Depths + Base);
        if (Left) Depth = Reverse(Depth);
        const uint32x4_t Pass = vmvnq_u32(vcgeq_f32(Depth, Zs));
        if (!Any(Pass)) continue;
        if (Any(vbicq_u32(Pass, vcgtq_f32(Zs, vdupq_n_f32(0))))) {
            // A passing depth not above 0 keeps the coordinates of the pixel before it: this group
            // goes one pixel at a time.
            Settle();
            for (int32_t I = 0; I < 4; ++I) DrawPixel32(T, Left ? C - I : C + I, SZ[I], SU[I], SV[I], F);
            Count = F.Count;
            continue;
        }
        const float32x4_t W = vdivq_f32(vdupq_n_f32(1.0f), Zs);
        const float32x4_t TU = vmulq_f32(vld1q_f32(SU), W), TV = vmulq_f32(vld1q_f32(SV), W);
        uint32x4_t InX, InY;
        const int32x4_t TX = TexelIndexes(TU, TexW, InX), TY = TexelIndexes(TV, TexH, InY);
        const uint32x4_t Inside = vandq_u32(InX, InY);
        // Lanes outside the texture read texel 0 and are replaced by the dark green.
        const uint32x4_t Index = vandq_u32(vreinterpretq_u32_s32(vmlaq_s32(TX, TY, Pitch)), Inside);
        uint32x4_t Texel = vdupq_n_u32(0);
        Texel = vld1q_lane_u32(Texels + static_cast<int32_t>(vgetq_lane_u32(Index, 0)), Texel, 0);
        Texel = vld1q_lane_u32(Texels + static_cast<int32_t>(vgetq_lane_u32(Index, 1)), Texel, 1);
        Texel = vld1q_lane_u32(Texels + static_cast<int32_t>(vgetq_lane_u32(Index, 2)), Texel, 2);
        Texel = vld1q_lane_u32(Texels + static_cast<int32_t>(vgetq_lane_u32(Index, 3)), Texel, 3);
        uint32x4_t Pixel = vbslq_u32(Inside, vandq_u32(Texel, Colour), Outside);
        float32x4_t NewDepth = vbslq_f32(Pass, Zs, Depth);
        uint32x4_t MemPass = Pass;
        if (Left) {
            Pixel = Reverse(Pixel);
            NewDepth = Reverse(NewDepth);
            MemPass = Reverse(Pass);
        }
        // All four columns lie on the image and belong to this row: blend into what is there.
        vst1q_f32(Depths + Base, NewDepth);
        vst1q_u32(Numbers + Base, vbslq_u32(MemPass, Number, vld1q_u32(Numbers + Base)));
        vst1q_u32(Pixels + Base, vbslq_u32(MemPass, Pixel, vld1q_u32(Pixels + Base)));
        const uint32_t Bits = vaddvq_u32(vandq_u32(Pass, LaneBits));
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

void DrawRunNeon(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                 float DV, TFillState& F) {
    if (Left) DrawRun<true>(T, Len, C, Z, U, V, DZ, DU, DV, F);
    else DrawRun<false>(T, Len, C, Z, U, V, DZ, DU, DV, F);
}

} // namespace engine::spanfill

#endif
