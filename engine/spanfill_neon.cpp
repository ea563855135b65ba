// The NEON kernel of span filling (aarch64): the pixels of a span's run on the image four at a
// time, for 32-bit textures into the 32-bit image. NEON is part of every aarch64 processor, so
// this file needs no flags of its own; elsewhere it is empty. It holds the lane operations of
// the four-lane driver (spanquads.h), which is built here with them.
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
#include "engine/spanquads.h"

#include <arm_neon.h>

namespace engine::spanfill {

namespace {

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

struct TNeonLanes {
    using TFloats = float32x4_t;
    using TInts = uint32x4_t;

    const uint32_t* Texture;  // the run's texels, row by row
    int32_t TexW, TexH;
    int32x4_t Pitch;
    uint32x4_t Number;

    explicit TNeonLanes(const TRunTarget& T)
        : Texture(reinterpret_cast<const uint32_t*>(T.Texels)), TexW(T.TexW), TexH(T.TexH), Pitch(vdupq_n_s32(T.Pitch)),
          Number(vdupq_n_u32(static_cast<uint32_t>(T.PolyNo))) {}

    static TFloats Zero() { return vdupq_n_f32(0); }
    static TFloats Load(const float* P) { return vld1q_f32(P); }
    static void Store(float* P, TFloats V) { vst1q_f32(P, V); }
    static TInts LoadInts(const uint32_t* P) { return vld1q_u32(P); }
    static void StoreInts(uint32_t* P, TInts V) { vst1q_u32(P, V); }
    static TFloats ReverseFloats(TFloats V) {
        const float32x4_t R = vrev64q_f32(V);
        return vextq_f32(R, R, 2);
    }
    static TInts ReverseInts(TInts V) {
        const uint32x4_t R = vrev64q_u32(V);
        return vextq_u32(R, R, 2);
    }
    static TInts Passes(TFloats Stored, TFloats Z) { return vmvnq_u32(vcgeq_f32(Stored, Z)); }
    static bool Any(TInts M) { return vmaxvq_u32(M) != 0; }
    static bool AnyNotAbove0(TInts M, TFloats Z) { return Any(vbicq_u32(M, vcgtq_f32(Z, vdupq_n_f32(0)))); }
    static TFloats Reciprocal(TFloats Z) { return vdivq_f32(vdupq_n_f32(1.0f), Z); }
    static TFloats Mul(TFloats A, TFloats B) { return vmulq_f32(A, B); }
    static TFloats SelectFloats(TInts M, TFloats A, TFloats B) { return vbslq_f32(M, A, B); }
    static TInts SelectInts(TInts M, TInts A, TInts B) { return vbslq_u32(M, A, B); }
    static uint32_t Bits(TInts M) { return vaddvq_u32(vandq_u32(M, TInts{1, 2, 4, 8})); }
    static float Lane(TFloats V, int32_t I) {
        float L[4];
        vst1q_f32(L, V);
        return L[I];
    }
    TInts Texels(TFloats TU, TFloats TV) const {
        uint32x4_t InX, InY;
        const int32x4_t TX = TexelIndexes(TU, TexW, InX), TY = TexelIndexes(TV, TexH, InY);
        const uint32x4_t Inside = vandq_u32(InX, InY);
        // Lanes outside the texture read texel 0 and are replaced by the dark green.
        const uint32x4_t Index = vandq_u32(vreinterpretq_u32_s32(vmlaq_s32(TX, TY, Pitch)), Inside);
        uint32x4_t Texel = vdupq_n_u32(0);
        Texel = vld1q_lane_u32(Texture + static_cast<int32_t>(vgetq_lane_u32(Index, 0)), Texel, 0);
        Texel = vld1q_lane_u32(Texture + static_cast<int32_t>(vgetq_lane_u32(Index, 1)), Texel, 1);
        Texel = vld1q_lane_u32(Texture + static_cast<int32_t>(vgetq_lane_u32(Index, 2)), Texel, 2);
        Texel = vld1q_lane_u32(Texture + static_cast<int32_t>(vgetq_lane_u32(Index, 3)), Texel, 3);
        return vbslq_u32(Inside, vandq_u32(Texel, vdupq_n_u32(0x00FFFFFF)), vdupq_n_u32(spanrules::DarkGreen));
    }
};

} // namespace

void DrawRunNeon(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                 float DV, TFillState& F) {
    if (Left) DrawQuads<TNeonLanes, true>(T, Len, C, Z, U, V, DZ, DU, DV, F);
    else DrawQuads<TNeonLanes, false>(T, Len, C, Z, U, V, DZ, DU, DV, F);
}

} // namespace engine::spanfill

#endif
