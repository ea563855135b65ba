// The running sums of floatsteps.cpp eight rows at a time. This file alone is compiled with
// AVX2 enabled and is called only where the processor has it (floatsteps.cpp asks); the
// guesses and their check are those of floatsteps.cpp, with a vector per quantity holding eight
// rows, rounded to the rows' layout before they are stored.
#include "engine/floatsteps.h"

#if defined(__AVX2__)
#include <immintrin.h>

#include <cstring>

namespace engine {

namespace {

// FloatBits, compiled here: an inline function of a header, built with AVX2 in this file,
// could be the copy that the whole program links to.
inline uint32_t PatternOf(float X) {
    uint32_t Bits;
    std::memcpy(&Bits, &X, sizeof Bits);
    return Bits;
}

} // namespace

// For finite starts and steps and N >= 8: the rows of RunningSums, eight at a time, as long as
// eight are left; Start becomes the sums after the rows done, whose count is returned.
int32_t RunningSumsAvx2(TFourSums& Start, const TFourSums& Step, int32_t N, TRowSums* Out) {
    const __m256i Ramp = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 DX = _mm256_set1_ps(Step.X), DZ = _mm256_set1_ps(Step.Z), DU = _mm256_set1_ps(Step.U), DV = _mm256_set1_ps(Step.V);
    // One quantity's ramp from F by D over eight rows, and its step.
    const auto Guess = [&Ramp](float F, float D, __m256i& A, __m256i& G) {
        const uint32_t B = PatternOf(F), S = PatternOf(F + D) - B;
        G = _mm256_set1_epi32(static_cast<int32_t>(S));
        A = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int32_t>(B)), _mm256_mullo_epi32(G, Ramp));
    };
    const auto Check = [](__m256i A, __m256 D, __m256i G) {
        return _mm256_cmpeq_epi32(_mm256_castps_si256(_mm256_add_ps(_mm256_castsi256_ps(A), D)), _mm256_add_epi32(A, G));
    };
    const auto Lane = [](__m256 V, int J) {
        return _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(V, _mm256_set1_epi32(J))));
    };
    int32_t K = 0;
    while (N - K >= 8) {
        __m256i AX, AZ, AU, AV, GX, GZ, GU, GV;
        Guess(Start.X, Step.X, AX, GX);
        Guess(Start.Z, Step.Z, AZ, GZ);
        Guess(Start.U, Step.U, AU, GU);
        Guess(Start.V, Step.V, AV, GV);
        for (;;) {
            const int Held = _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(
                _mm256_and_si256(Check(AX, DX, GX), Check(AZ, DZ, GZ)), _mm256_and_si256(Check(AU, DU, GU), Check(AV, DV, GV)))));
            // The columns rounded up: truncated, plus one where that fell below; at 2^31 or more
            // the truncation gives the lowest integer, turned into the highest.
            const __m256 X = _mm256_castsi256_ps(AX);
            const __m256i T = _mm256_cvttps_epi32(X);
            const __m256i Over = _mm256_castps_si256(_mm256_cmp_ps(X, _mm256_set1_ps(2147483648.0f), _CMP_GE_OQ));
            const __m256i Up = _mm256_andnot_si256(Over, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(T), X, _CMP_LT_OQ)));
            const __m256 C = _mm256_castsi256_ps(_mm256_xor_si256(_mm256_sub_epi32(T, Up), Over));
            // Eight rows of (column, depth, U, V): rows R and R + 4 in the halves of each.
            const __m256 XZ0 = _mm256_unpacklo_ps(C, _mm256_castsi256_ps(AZ)), XZ1 = _mm256_unpackhi_ps(C, _mm256_castsi256_ps(AZ));
            const __m256 UV0 = _mm256_unpacklo_ps(_mm256_castsi256_ps(AU), _mm256_castsi256_ps(AV));
            const __m256 UV1 = _mm256_unpackhi_ps(_mm256_castsi256_ps(AU), _mm256_castsi256_ps(AV));
            const __m256 R0 = _mm256_shuffle_ps(XZ0, UV0, 0x44), R1 = _mm256_shuffle_ps(XZ0, UV0, 0xEE);
            const __m256 R2 = _mm256_shuffle_ps(XZ1, UV1, 0x44), R3 = _mm256_shuffle_ps(XZ1, UV1, 0xEE);
            // Every row stored; those after a failed check are stored again later.
            float* const Row = reinterpret_cast<float*>(Out + K);
            _mm256_storeu_ps(Row, _mm256_permute2f128_ps(R0, R1, 0x20));
            _mm256_storeu_ps(Row + 8, _mm256_permute2f128_ps(R2, R3, 0x20));
            _mm256_storeu_ps(Row + 16, _mm256_permute2f128_ps(R0, R1, 0x31));
            _mm256_storeu_ps(Row + 24, _mm256_permute2f128_ps(R2, R3, 0x31));
            if (Held != 0xFF) {
                // The first row whose check failed: its sums with the steps are the true next row.
                const int J = __builtin_ctz(~static_cast<unsigned>(Held));
                Start = {Lane(_mm256_add_ps(_mm256_castsi256_ps(AX), DX), J), Lane(_mm256_add_ps(_mm256_castsi256_ps(AZ), DZ), J),
                         Lane(_mm256_add_ps(_mm256_castsi256_ps(AU), DU), J), Lane(_mm256_add_ps(_mm256_castsi256_ps(AV), DV), J)};
                K += J + 1;
                break;
            }
            K += 8;
            AX = _mm256_add_epi32(AX, _mm256_slli_epi32(GX, 3));
            AZ = _mm256_add_epi32(AZ, _mm256_slli_epi32(GZ, 3));
            AU = _mm256_add_epi32(AU, _mm256_slli_epi32(GU, 3));
            AV = _mm256_add_epi32(AV, _mm256_slli_epi32(GV, 3));
            if (N - K < 8) {
                Start = {Lane(_mm256_castsi256_ps(AX), 0), Lane(_mm256_castsi256_ps(AZ), 0), Lane(_mm256_castsi256_ps(AU), 0),
                         Lane(_mm256_castsi256_ps(AV), 0)};
                break;
            }
        }
    }
    return K;
}

} // namespace engine

#endif
