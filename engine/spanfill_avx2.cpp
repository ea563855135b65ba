// The AVX2 kernel of span filling: the pixels of a span's run on the image eight at a time, for
// 32-bit textures into the 32-bit image. This file alone is compiled with AVX2 enabled and is
// called only where the processor has it (spanfill.cpp asks); it holds the lane operations of
// the masked-group driver (spangroups.h), which is built here with them.
//
// It keeps the one pixel rule of spanfill.cpp bit for bit: every pixel gets the depth test,
// the depth, polygon number, count, texture coordinates and texel that the pixel-by-pixel loop
// would give, in the same order of additions; 1 / Z and the products U * W, V * W are single
// float operations rounded as the scalar ones; (Size - 1) * T is exact in double (a 24-bit
// times a 28-bit significand) and rounds half to even by the processor's default rounding. The
// plain algorithm is PlainFillSpans in rasterplain.cpp; the differential, golden and thread
// tests hold this kernel to it.
#include "engine/spanfill.h"

#if defined(__AVX2__)
#include "engine/spangroups.h"

#include <immintrin.h>

namespace engine::spanfill {

namespace {

inline __m256i Reverse(__m256i V) { return _mm256_permutevar8x32_epi32(V, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
inline __m256 Reverse(__m256 V) { return _mm256_permutevar8x32_ps(V, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }

// Texel indexes of coordinates T across Size texels: (Size - 1) * T in double (exact), rounded
// half to even; Inside marks the lanes whose index lies in 0 .. Size - 1.
inline __m256i TexelIndexes(__m256 T, __m256d Span, __m256i Top, __m256i& Inside) {
    const __m128i Lo = _mm256_cvtpd_epi32(_mm256_mul_pd(Span, _mm256_cvtps_pd(_mm256_castps256_ps128(T))));
    const __m128i Hi = _mm256_cvtpd_epi32(_mm256_mul_pd(Span, _mm256_cvtps_pd(_mm256_extractf128_ps(T, 1))));
    const __m256i I = _mm256_inserti128_si256(_mm256_castsi128_si256(Lo), Hi, 1);
    // Out-of-range and NaN products convert to INT32_MIN, which fails the unsigned test.
    Inside = _mm256_cmpeq_epi32(_mm256_min_epu32(I, Top), I);
    return I;
}

// Eight lanes in the run's order (lane I is pixel K + I); memory holds them reversed when
// moving left. A lane set is a vector of all-ones lanes.
struct TAvx2Lanes {
    static constexpr int32_t Width = 8;
    using TFloats = __m256;
    using TValid = __m256i;

    static TFloats Zero() { return _mm256_setzero_ps(); }
    static TValid All() { return _mm256_set1_epi32(-1); }
    template <bool Left>
    static TValid Valid(int32_t N) {
        return _mm256_cmpgt_epi32(_mm256_set1_epi32(N), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static float Lane(TFloats V, int32_t I) {
        return _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(V, _mm256_set1_epi32(I))));
    }

    template <bool Left, bool Masked>
    __attribute__((always_inline)) static void Test(const TRunTarget& T, int32_t C, int32_t K, const float (&Sums)[3][Width],
                                                    TValid Lanes, int32_t* Codes, TGroupRun<TAvx2Lanes>& R, TFillState& F) {
        const int32_t Base = Left ? C - K - 7 : C + K;  // lowest column of the eight
        const __m256i Skip = _mm256_set1_epi32(SkipCode);
        const __m256 Z = _mm256_load_ps(Sums[0]);
        const __m256i MemLanes = Left ? Reverse(Lanes) : Lanes;
        __m256 Depth = Masked ? _mm256_maskload_ps(T.Depths + Base, MemLanes) : _mm256_loadu_ps(T.Depths + Base);
        if (Left) Depth = Reverse(Depth);
        const __m256 Pass = _mm256_and_ps(_mm256_cmp_ps(Depth, Z, _CMP_NGE_UQ), _mm256_castsi256_ps(Lanes));
        const uint32_t Passed = static_cast<uint32_t>(_mm256_movemask_ps(Pass));
        if (Passed == 0) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(Codes), Skip);
            return;
        }
        const uint32_t Positive = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(Z, _mm256_setzero_ps(), _CMP_GT_OQ)));
        if ((Passed & ~Positive) != 0) {
            OneByOne<TAvx2Lanes, Left, false>(T, C, K, Sums, Passed, R, F);
            _mm256_store_si256(reinterpret_cast<__m256i*>(Codes), Skip);
            return;
        }
        const __m256 W = _mm256_div_ps(_mm256_set1_ps(1.0f), Z);
        const __m256 TU = _mm256_mul_ps(_mm256_load_ps(Sums[1]), W), TV = _mm256_mul_ps(_mm256_load_ps(Sums[2]), W);
        __m256i InX, InY;
        const __m256i TX = TexelIndexes(TU, _mm256_set1_pd(T.TexW - 1), _mm256_set1_epi32(T.TexW - 1), InX);
        const __m256i TY = TexelIndexes(TV, _mm256_set1_pd(T.TexH - 1), _mm256_set1_epi32(T.TexH - 1), InY);
        const __m256i PassI = _mm256_castps_si256(Pass);
        const __m256i Index = _mm256_add_epi32(_mm256_mullo_epi32(TY, _mm256_set1_epi32(T.Pitch)), TX);
        __m256i Code = _mm256_blendv_epi8(_mm256_set1_epi32(OutsideCode), Index, _mm256_and_si256(InX, InY));
        Code = _mm256_blendv_epi8(Skip, Code, PassI);
        const __m256i MemPass = Left ? Reverse(PassI) : PassI;
        _mm256_store_si256(reinterpret_cast<__m256i*>(Codes), Left ? Reverse(Code) : Code);
        int32_t* const Numbers = T.Numbers + Base;
        const __m256i Number = _mm256_set1_epi32(T.PolyNo);
        if (Masked) {
            _mm256_maskstore_ps(T.Depths + Base, MemPass, Left ? Reverse(Z) : Z);
            _mm256_maskstore_epi32(Numbers, MemPass, Number);
        } else {
            // All eight columns lie on the image and belong to this row: blend into what is there.
            const __m256 NewDepth = _mm256_blendv_ps(Depth, Z, Pass);
            _mm256_storeu_ps(T.Depths + Base, Left ? Reverse(NewDepth) : NewDepth);
            const __m256i OldNumber = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Numbers));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Numbers), _mm256_blendv_epi8(OldNumber, Number, MemPass));
        }
        R.Count += static_cast<uint32_t>(__builtin_popcount(Passed));
        R.LastTU = TU;
        R.LastTV = TV;
        R.LastLane = 31 - __builtin_clz(Passed);
    }

    template <bool Masked>
    __attribute__((always_inline)) static void Fetch(const TRunTarget& T, int32_t Base, const int32_t* Codes) {
        const __m256i Code = _mm256_load_si256(reinterpret_cast<const __m256i*>(Codes));
        const __m256i Write = _mm256_cmpgt_epi32(Code, _mm256_set1_epi32(SkipCode));
        if (_mm256_testz_si256(Write, Write)) return;
        const __m256i Inside = _mm256_cmpgt_epi32(Code, _mm256_set1_epi32(OutsideCode));
        __m256i Pixel = _mm256_mask_i32gather_epi32(_mm256_set1_epi32(static_cast<int32_t>(spanrules::DarkGreen)),
                                                    reinterpret_cast<const int*>(T.Texels), Code, Inside, 4);
        Pixel = _mm256_and_si256(Pixel, _mm256_set1_epi32(0x00FFFFFF));
        int32_t* const Pixels = reinterpret_cast<int32_t*>(T.Pixels + Base);
        if (Masked) {
            _mm256_maskstore_epi32(Pixels, Write, Pixel);
        } else {
            const __m256i Old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Pixels));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(Pixels), _mm256_blendv_epi8(Old, Pixel, Write));
        }
    }
};

} // namespace

void DrawRunAvx2(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                 float DV, TFillState& F) {
    if (Left) DrawGroups<TAvx2Lanes, true>(T, Len, C, Z, U, V, DZ, DU, DV, F);
    else DrawGroups<TAvx2Lanes, false>(T, Len, C, Z, U, V, DZ, DU, DV, F);
}

} // namespace engine::spanfill

#endif
