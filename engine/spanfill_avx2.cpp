// The vector kernel of span filling: the pixels of a span's run on the image eight at a time,
// for 32-bit textures into the 32-bit image. This file alone is compiled with AVX2 enabled
// and is called only where the processor has it (spanfill.cpp asks).
//
// It keeps the one pixel rule of spanfill.cpp bit for bit: every pixel gets the depth test,
// the depth, polygon number, count, texture coordinates and texel that the pixel-by-pixel loop
// would give, in the same order of additions (the running sums are formed one addition after
// the other, never as multiples of a step). The plain algorithm is PlainFillSpans in
// rasterplain.cpp; the differential, golden and thread tests hold this kernel to it.
#include "engine/spanfill.h"

#include <cstring>

#if defined(__AVX2__)
#include <immintrin.h>

namespace engine::spanfill {

namespace {

inline __m256i Reverse(__m256i V) { return _mm256_permutevar8x32_epi32(V, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
inline __m256 Reverse(__m256 V) { return _mm256_permutevar8x32_ps(V, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }

inline float Lane(__m256 V, int32_t I) {
    return _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(V, _mm256_set1_epi32(I))));
}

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

// The running sums of a run, eight pixels at a time: Z, U, V at lanes [First, First + N) of
// one group, moved on by as many additions. Plain additions, one after the other: the loop
// below overlaps them with the work on the group before.
__attribute__((always_inline)) inline void StepSums(float& Z, float& U, float& V, float DZ, float DU, float DV,
                                                                float (&Sums)[3][8], int32_t First, int32_t N) {
    for (int32_t I = First; I < First + N; ++I) {
        Sums[0][I] = Z;
        Sums[1][I] = U;
        Sums[2][I] = V;
        Z = Z + DZ;
        U = U + DU;
        V = V + DV;
    }
}

// Group work on pixels [K, K + 8) of a run, the lanes in Lanes, with the sums of Sums. A run
// moving right covers columns C, C + 1, ..., one moving left C, C - 1, ...; Masked touches only
// the lanes' columns, otherwise all eight columns lie on the image. The depth test, depths and
// polygon numbers are done here; the texels are fetched afterwards for a whole chunk, from
// the codes left in Codes (memory order): a texel index, OutsideCode for the dark green, or
// SkipCode for a column not written. Texel indexes (negative for bottom-up textures) stay
// above both.
constexpr int32_t SkipCode = INT32_MIN, OutsideCode = INT32_MIN + 1;

struct TRunState {
    uint32_t Count;
    int32_t LastLane;     // lane of the last drawn pixel in LastTU, LastTV, or -1
    __m256 LastTU, LastTV;
};

template <bool Left, bool Masked>
__attribute__((always_inline)) inline void TestGroup(const TRunTarget& T, int32_t C, int32_t K,
                                                                 const float (&Sums)[3][8], __m256i Lanes, int32_t* Codes,
                                                                 TRunState& R, TFillState& F) {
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
        // A passing depth not above 0 keeps the coordinates of the pixel before it: this group
        // goes one pixel at a time, pixels included.
        if (R.LastLane >= 0) {
            F.TU = Lane(R.LastTU, R.LastLane);
            F.TV = Lane(R.LastTV, R.LastLane);
            R.LastLane = -1;
        }
        F.Count = R.Count;
        for (int32_t I = 0; I < 8; ++I)
            if (Passed >> I & 1) DrawPixel32(T, Left ? C - K - I : C + K + I, Sums[0][I], Sums[1][I], Sums[2][I], F);
        R.Count = F.Count;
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

// The pixels of one group from its codes; Masked as for TestGroup.
template <bool Masked>
__attribute__((always_inline)) inline void FetchGroup(const TRunTarget& T, int32_t Base, const int32_t* Codes) {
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

constexpr int32_t RunChunk = 256;

// Draws Len pixels of a span lying on the image from column C, moving right (or left when
// Left), with depth, U/W and V/W running from Z, U, V; leaves them at the pixel after the run.
template <bool Left>
void DrawRun(const TRunTarget& T, int64_t Len, int32_t C, float& ZOut, float& UOut, float& VOut, float DZ,
                         float DU, float DV, TFillState& F) {
    float Z = ZOut, U = UOut, V = VOut;  // kept in registers
    alignas(32) float Sums[2][3][8];
    alignas(32) int32_t Codes[RunChunk + 8];
    const __m256i LaneNo = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), All = _mm256_set1_epi32(-1);
    TRunState R{F.Count, -1, _mm256_setzero_ps(), _mm256_setzero_ps()};
    while (Len > 0) {
        // Chunks of RunChunk pixels; a run longer than 8 never ends in a chunk shorter than 8.
        const int32_t M = static_cast<int32_t>(Len <= RunChunk ? Len : (Len - RunChunk < 8 ? Len - 8 : RunChunk));
        if (M < 8) {
            StepSums(Z, U, V, DZ, DU, DV, Sums[0], 0, M);
            TestGroup<Left, true>(T, C, 0, Sums[0], _mm256_cmpgt_epi32(_mm256_set1_epi32(M), LaneNo), Codes, R, F);
            FetchGroup<true>(T, Left ? C - 7 : C, Codes);
        } else {
            const int32_t Groups = M / 8, Tail = M % 8;
            StepSums(Z, U, V, DZ, DU, DV, Sums[0], 0, 8);
            for (int32_t G = 0; G < Groups; ++G) {
                // The sums of the next group first, so that their additions run alongside.
                if (G + 1 < Groups) StepSums(Z, U, V, DZ, DU, DV, Sums[(G + 1) & 1], 0, 8);
                else if (Tail > 0) StepSums(Z, U, V, DZ, DU, DV, Sums[(G + 1) & 1], 8 - Tail, Tail);
                TestGroup<Left, false>(T, C, 8 * G, Sums[G & 1], All, Codes + 8 * G, R, F);
            }
            // The last pixels: the eight ending the chunk, less those already drawn.
            if (Tail > 0)
                TestGroup<Left, false>(T, C, M - 8, Sums[Groups & 1], _mm256_cmpgt_epi32(LaneNo, _mm256_set1_epi32(7 - Tail)),
                                       Codes + 8 * Groups, R, F);
            for (int32_t G = 0; G < 8 * Groups; G += 8) FetchGroup<false>(T, Left ? C - G - 7 : C + G, Codes + G);
            if (Tail > 0) FetchGroup<false>(T, Left ? C - (M - 8) - 7 : C + M - 8, Codes + 8 * Groups);
        }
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

void DrawRunAvx2(const TRunTarget& T, bool Left, int64_t Len, int32_t C, float& Z, float& U, float& V, float DZ, float DU,
                 float DV, TFillState& F) {
    if (Left) DrawRun<true>(T, Len, C, Z, U, V, DZ, DU, DV, F);
    else DrawRun<false>(T, Len, C, Z, U, V, DZ, DU, DV, F);
}

} // namespace engine::spanfill

#endif
