// The AVX-512 kernel of span filling: the pixels of a span's run on the image sixteen at a
// time, for 32-bit textures into the 32-bit image. This file alone is compiled with AVX-512
// (F, BW, DQ, VL) enabled and is called only where the processor has it (spanfill.cpp asks);
// it holds the lane operations of the masked-group driver (spangroups.h), built here with them.
//
// It keeps the one pixel rule of spanfill.cpp bit for bit, as the AVX2 kernel does: the running
// sums are formed one addition after the other; 1 / Z and the products U * W, V * W are single
// float operations rounded as the scalar ones; (Size - 1) * T is exact in double (a 24-bit
// times a 28-bit significand), eight lanes at a time, and rounds half to even by the processor's
// default rounding. Runs that do not fill a group of sixteen end in a masked group instead of
// pixel by pixel; masked lanes neither read nor write memory. The plain algorithm is
// PlainFillSpans in rasterplain.cpp; the differential, golden and thread tests hold this kernel
// to it.
#include "engine/spanfill.h"

#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
// GCC 12's intrinsics make the unused lanes of some results "undefined" by reading a variable
// before it is set, and then warn about it at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "engine/spangroups.h"

#include <immintrin.h>

namespace engine::spanfill {

namespace {

inline __m512i Reversal() { return _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0); }
inline __m512 Reverse(__m512 V) { return _mm512_permutexvar_ps(Reversal(), V); }

// N lanes from lane Low, as a mask.
inline __mmask16 LaneMask(int32_t Low, int32_t N) { return static_cast<__mmask16>(((1u << N) - 1) << Low); }

// Texel indexes of coordinates T across Size texels: (Size - 1) * T in double (exact), rounded
// half to even; Inside marks the lanes whose index lies in 0 .. Size - 1. Out-of-range and NaN
// products convert to INT32_MIN, which fails the unsigned test.
inline __m512i TexelIndexes(__m512 T, __m512d Span, __m512i Top, __mmask16& Inside) {
    const __m256i Lo = _mm512_cvtpd_epi32(_mm512_mul_pd(Span, _mm512_cvtps_pd(_mm512_castps512_ps256(T))));
    const __m256i Hi = _mm512_cvtpd_epi32(_mm512_mul_pd(Span, _mm512_cvtps_pd(_mm512_extractf32x8_ps(T, 1))));
    const __m512i I = _mm512_inserti64x4(_mm512_castsi256_si512(Lo), Hi, 1);
    Inside = _mm512_cmple_epu32_mask(I, Top);
    return I;
}

// Sixteen lanes kept in memory order (the lowest column first); the sums come in the run's
// order (lane I is pixel K + I) and are reversed when moving left. A lane set is a mask of the
// run's columns, and every access is masked by it, so that masked lanes neither read nor write
// memory.
struct TAvx512Lanes {
    static constexpr int32_t Width = 16;
    using TFloats = __m512;
    using TValid = __mmask16;

    static TFloats Zero() { return _mm512_setzero_ps(); }
    static TValid All() { return static_cast<__mmask16>(0xFFFF); }
    template <bool Left>
    static TValid Valid(int32_t N) {
        return Left ? LaneMask(Width - N, N) : LaneMask(0, N);
    }
    static float Lane(TFloats V, int32_t I) {
        alignas(64) float L[Width];
        _mm512_store_ps(L, V);
        return L[I];
    }

    template <bool Left, bool Masked>
    __attribute__((always_inline)) static void Test(const TRunTarget& T, int32_t C, int32_t K, const float (&Sums)[3][Width],
                                                    TValid Valid, int32_t* Codes, TGroupRun<TAvx512Lanes>& R, TFillState& F) {
        const int32_t Base = Left ? C - K - (Width - 1) : C + K;  // lowest column of the sixteen
        const __m512i Skip = _mm512_set1_epi32(SkipCode);
        __m512 Z = _mm512_load_ps(Sums[0]);
        if (Left) Z = Reverse(Z);
        const __m512 Depth = _mm512_maskz_loadu_ps(Valid, T.Depths + Base);
        const __mmask16 Pass = _mm512_mask_cmp_ps_mask(Valid, Depth, Z, _CMP_NGE_UQ);
        if (Pass == 0) {
            _mm512_store_si512(Codes, Skip);
            return;
        }
        const __mmask16 Positive = _mm512_cmp_ps_mask(Z, _mm512_setzero_ps(), _CMP_GT_OQ);
        if ((Pass & ~Positive) != 0) {
            OneByOne<TAvx512Lanes, Left, Left>(T, C, K, Sums, Pass, R, F);
            _mm512_store_si512(Codes, Skip);
            return;
        }
        __m512 U = _mm512_load_ps(Sums[1]), V = _mm512_load_ps(Sums[2]);
        if (Left) {
            U = Reverse(U);
            V = Reverse(V);
        }
        const __m512 W = _mm512_div_ps(_mm512_set1_ps(1.0f), Z);
        const __m512 TU = _mm512_mul_ps(U, W), TV = _mm512_mul_ps(V, W);
        __mmask16 InX, InY;
        const __m512i TX = TexelIndexes(TU, _mm512_set1_pd(T.TexW - 1), _mm512_set1_epi32(T.TexW - 1), InX);
        const __m512i TY = TexelIndexes(TV, _mm512_set1_pd(T.TexH - 1), _mm512_set1_epi32(T.TexH - 1), InY);
        const __m512i Index = _mm512_add_epi32(_mm512_mullo_epi32(TY, _mm512_set1_epi32(T.Pitch)), TX);
        const __m512i Code = _mm512_mask_blend_epi32(InX & InY, _mm512_set1_epi32(OutsideCode), Index);
        _mm512_store_si512(Codes, _mm512_mask_blend_epi32(Pass, Skip, Code));
        _mm512_mask_storeu_ps(T.Depths + Base, Pass, Z);
        _mm512_mask_storeu_epi32(T.Numbers + Base, Pass, _mm512_set1_epi32(T.PolyNo));
        R.Count += static_cast<uint32_t>(__builtin_popcount(Pass));
        R.LastTU = TU;
        R.LastTV = TV;
        // The last pixel of the run's order: the highest column moving right, the lowest moving left.
        R.LastLane = Left ? __builtin_ctz(Pass) : 31 - __builtin_clz(Pass);
    }

    template <bool Masked>
    __attribute__((always_inline)) static void Fetch(const TRunTarget& T, int32_t Base, const int32_t* Codes) {
        const __m512i Code = _mm512_load_si512(Codes);
        const __mmask16 Write = _mm512_cmpgt_epi32_mask(Code, _mm512_set1_epi32(SkipCode));
        if (Write == 0) return;
        const __mmask16 Inside = _mm512_cmpgt_epi32_mask(Code, _mm512_set1_epi32(OutsideCode));
        __m512i Pixel = _mm512_mask_i32gather_epi32(_mm512_set1_epi32(static_cast<int32_t>(spanrules::DarkGreen)), Inside,
                                                    Code, T.Texels, 4);
        Pixel = _mm512_and_si512(Pixel, _mm512_set1_epi32(0x00FFFFFF));
        _mm512_mask_storeu_epi32(T.Pixels + Base, Write, Pixel);
    }
};

} // namespace

void DrawRunAvx512(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                   float DV, TFillState& F) {
    if (Left) DrawGroups<TAvx512Lanes, true>(T, Len, C, Z, U, V, DZ, DU, DV, F);
    else DrawGroups<TAvx512Lanes, false>(T, Len, C, Z, U, V, DZ, DU, DV, F);
}

} // namespace engine::spanfill

#endif
