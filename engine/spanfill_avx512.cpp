// The AVX-512 kernel of span filling: the pixels of a span's run on the image sixteen at a
// time, for 32-bit textures into the 32-bit image. This file alone is compiled with AVX-512
// (F, BW, DQ, VL) enabled and is called only where the processor has it (spanfill.cpp asks).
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
#include <immintrin.h>

namespace engine::spanfill {

namespace {

constexpr int32_t Width = 16;  // pixels per group

inline __m512i Reversal() { return _mm512_setr_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0); }
inline __m512 Reverse(__m512 V) { return _mm512_permutexvar_ps(Reversal(), V); }

inline float Lane(__m512 V, int32_t I) {
    alignas(64) float L[Width];
    _mm512_store_ps(L, V);
    return L[I];
}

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

// The running sums of a run: Z, U, V at lanes [0, N) of one group, moved on by as many
// additions, one after the other.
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

// Codes of a group's columns, in memory order, for the texel pass: a texel index, OutsideCode
// for the dark green, or SkipCode for a column not written. Texel indexes (negative for
// bottom-up textures) stay above both.
constexpr int32_t SkipCode = INT32_MIN, OutsideCode = INT32_MIN + 1;

struct TRunState {
    uint32_t Count;
    int32_t LastLane;  // memory-order lane of the last drawn pixel in LastTU, LastTV, or -1
    __m512 LastTU, LastTV;
};

// Group work on pixels [K, K + 16) of a run, with the sums of Sums (lane I is pixel K + I). A
// run moving right covers columns C, C + 1, ..., one moving left C, C - 1, ...; vectors are
// kept in memory order (the lowest column first), and Valid marks the columns of the run. The
// depth test, depths and polygon numbers are done here; the texels are fetched afterwards for a
// whole chunk, from the codes left in Codes.
template <bool Left>
__attribute__((always_inline)) inline void TestGroup(const TRunTarget& T, int32_t C, int32_t K, const float (&Sums)[3][Width],
                                                     __mmask16 Valid, int32_t* Codes, TRunState& R, TFillState& F) {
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
        // A passing depth not above 0 keeps the coordinates of the pixel before it: this group
        // goes one pixel at a time, in the run's order.
        if (R.LastLane >= 0) {
            F.TU = Lane(R.LastTU, R.LastLane);
            F.TV = Lane(R.LastTV, R.LastLane);
            R.LastLane = -1;
        }
        F.Count = R.Count;
        for (int32_t I = 0; I < Width; ++I)
            if (Pass >> (Left ? Width - 1 - I : I) & 1)
                DrawPixel32(T, Left ? C - K - I : C + K + I, Sums[0][I], Sums[1][I], Sums[2][I], F);
        R.Count = F.Count;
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

// The pixels of one group from its codes.
__attribute__((always_inline)) inline void FetchGroup(const TRunTarget& T, int32_t Base, const int32_t* Codes) {
    const __m512i Code = _mm512_load_si512(Codes);
    const __mmask16 Write = _mm512_cmpgt_epi32_mask(Code, _mm512_set1_epi32(SkipCode));
    if (Write == 0) return;
    const __mmask16 Inside = _mm512_cmpgt_epi32_mask(Code, _mm512_set1_epi32(OutsideCode));
    __m512i Pixel = _mm512_mask_i32gather_epi32(_mm512_set1_epi32(static_cast<int32_t>(spanrules::DarkGreen)), Inside, Code,
                                                T.Texels, 4);
    Pixel = _mm512_and_si512(Pixel, _mm512_set1_epi32(0x00FFFFFF));
    _mm512_mask_storeu_epi32(T.Pixels + Base, Write, Pixel);
}

constexpr int32_t RunChunk = 256;  // pixels whose texels are fetched together

template <bool Left>
void DrawRun(const TRunTarget& T, int64_t Len, int32_t C, float& ZOut, float& UOut, float& VOut, float DZ, float DU, float DV,
             TFillState& F) {
    float Z = ZOut, U = UOut, V = VOut;  // kept in registers
    alignas(64) float Sums[2][3][Width];
    alignas(64) int32_t Codes[RunChunk];
    TRunState R{F.Count, -1, _mm512_setzero_ps(), _mm512_setzero_ps()};
    while (Len > 0) {
        const int32_t M = static_cast<int32_t>(Len < RunChunk ? Len : RunChunk);
        const int32_t Groups = (M + Width - 1) / Width;
        StepSums(Z, U, V, DZ, DU, DV, Sums[0], M < Width ? M : Width);
        for (int32_t G = 0; G < Groups; ++G) {
            const int32_t N = M - Width * G < Width ? M - Width * G : Width;
            // The sums of the next group first, so that their additions run alongside.
            if (G + 1 < Groups) {
                const int32_t Next = M - Width * (G + 1);
                StepSums(Z, U, V, DZ, DU, DV, Sums[(G + 1) & 1], Next < Width ? Next : Width);
            }
            TestGroup<Left>(T, C, Width * G, Sums[G & 1], Left ? LaneMask(Width - N, N) : LaneMask(0, N), Codes + Width * G, R, F);
        }
        for (int32_t G = 0; G < Groups; ++G)
            FetchGroup(T, Left ? C - Width * G - (Width - 1) : C + Width * G, Codes + Width * G);
        C = Left ? C - M : C + M;
        Len -= M;
    }
    if (R.LastLane >= 0) {
        F.TU = Lane(R.LastTU, R.LastLane);
        F.TV = Lane(R.LastTV, R.LastLane);
    }
    F.Count = R.Count;
    ZOut = Z;
    UOut = U;
    VOut = V;
}

} // namespace

void DrawRunAvx512(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                   float DV, TFillState& F) {
    if (Left) DrawRun<true>(T, Len, C, Z, U, V, DZ, DU, DV, F);
    else DrawRun<false>(T, Len, C, Z, U, V, DZ, DU, DV, F);
}

} // namespace engine::spanfill

#endif
