#include "engine/floatsteps.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace engine {

namespace {

// The float grid is uniform within a binade and within the band of magnitudes below 2^-125
// (subnormals, zero and the lowest normal binade). Region gives the part of X's binade or band
// that lies two spacings or more inside its ends, as [Low, High].
inline void Region(float X, double& Low, double& High) {
    const uint32_t Biased = FloatBits(X) >> 23 & 0xFF;
    if (Biased <= 1) {
        High = 0x1p-125 - 0x1p-148;
        Low = -High;
        return;
    }
    const double Bottom = BitsFloat(Biased << 23);  // the binade is [Bottom, 2 * Bottom)
    const double Margin = Bottom * 0x1p-22;                     // two spacings
    if (X > 0) {
        Low = Bottom + Margin;
        High = 2 * Bottom - Margin;
    } else {
        Low = -(2 * Bottom - Margin);
        High = -(Bottom + Margin);
    }
}

} // namespace

TSteadyRun SteadyRun(float X, float D) {
    const float X1 = X + D, X2 = X1 + D;
    double Low, High;
    Region(X, Low, High);
    // With X1 inside the region the exact sum X + D lies in the uniform part of the grid, so
    // the addition rounds to it: X1 - X is exact and differs from D by half a spacing at most.
    const float S = X1 - X;
    if (!(X >= Low && X <= High && X1 >= Low && X1 <= High && X2 >= Low && X2 <= High && X2 - X1 == S) || S == 0.0f)
        return {};
    // Every later sum that stays inside rounds by the same step: a sum halfway between two grid
    // points goes to the even one, so only the first step could depend on the parity of X, and
    // the first two steps are equal.
    const double Room = S > 0 ? (High - X) / S : (Low - X) / S;
    uint64_t Count = static_cast<uint64_t>(Room);
    // The quotient may have rounded up to a whole number; the product below is exact.
    const double Last = static_cast<double>(X) + static_cast<double>(Count) * S;
    if (Last < Low || Last > High) --Count;
    return {S, Count};
}

float RepeatAdd(float X, float D, uint64_t N) {
    if (N == 0) return X;
    // Infinite or NaN operands, and a zero step, reach their fixed point in one addition.
    if (!std::isfinite(X) || !std::isfinite(D) || D == 0.0f) return X + D;
    while (N > 0) {
        if (N <= 16) {
            for (; N > 0; --N) X = X + D;
            return X;
        }
        const float Next = X + D;
        if (Next == X) return X;                    // a fixed point: every later step gives X again
        if (!std::isfinite(Next)) return Next;      // infinity stays
        const TSteadyRun Run = SteadyRun(X, D);
        if (Run.Count == 0) {
            X = Next;
            --N;
            continue;
        }
        const uint64_t K = Run.Count < N ? Run.Count : N;
        X = static_cast<float>(static_cast<double>(X) + static_cast<double>(K) * Run.Step);  // exact
        N -= K;
    }
    return X;
}

namespace {

// The plain loop, for what the vector form leaves.
TFourSums SumsOneByOne(TFourSums S, const TFourSums& Step, int32_t N, TRowSums* Out) { return RunningSumsOneByOne(S, Step, N, Out); }

} // namespace

// Running sums, guessed several rows at a time and then checked.
//
// Within one binade the floats are evenly spaced, and so are their bit patterns: while the
// rounded step stays the same, a sum's patterns form a ramp, A_K = bits(S) + K * G with
// G = bits(S + D) - bits(S) (in 32-bit unsigned arithmetic, wrapping). The guesses A_0 .. A_4
// (A_0 = S) are the loop's sums exactly when, for every K < 4, A_K + D rounded has the bits of
// A_(K+1): by induction from A_0, A_K is then the K-th sum, so A_K + D is the (K+1)-th, which
// the check holds equal to A_(K+1) bit for bit. The four additions do not depend on one
// another. Where the check first fails, at K = J, A_0 .. A_J are still right (the checks before
// J held) and A_J + D, formed from the true A_J, is the true next sum: the ramps start again
// there, so each group yields at least one row and the start of the next. A wrong guess (a
// binade crossed, a step that rounds differently from one sum to the next, zero crossed, a
// pattern that wrapped or that is no number) costs time, never bits: only checks made on sums
// already shown true are believed, and patterns are compared as integers, so -0 and +0 stay
// apart. With starts and steps finite no sum is NaN (an overflow gives an infinity, which a
// finite step leaves as it is); other operands take the plain loop.
//
// A vector holds one row's four sums (column, depth, U, V), so that a row is stored as it
// stands, its column rounded up in place as CeilInt32 rounds it, and a new start is a vector
// already.
#if defined(__SSE2__) || (defined(__aarch64__) && defined(__ARM_NEON))

namespace {

// Whether every start and step is a finite number.
inline bool Finite(const TFourSums& A, const TFourSums& B) {
    return std::isfinite(A.X) & std::isfinite(A.Z) & std::isfinite(A.U) & std::isfinite(A.V) & std::isfinite(B.X) &
           std::isfinite(B.Z) & std::isfinite(B.U) & std::isfinite(B.V);
}

// For finite starts and steps: RunningSums four rows at a time, then the rest one by one.
TFourSums FourAtATime(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out);

} // namespace

#if defined(ENGINE_AVX2_SUMS) && defined(__GNUC__)
// floatsteps_avx2.cpp, for a processor with AVX2: the same eight rows at a time.
int32_t RunningSumsAvx2(TFourSums& Start, const TFourSums& Step, int32_t N, TRowSums* Out);

namespace {

bool HaveAvx2() {
    // Asked first from a static initialiser, perhaps before the processor's features are read.
    static const bool Have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return Have;
}

} // namespace

TFourSums RunningSumsInGroups(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out) {
    if (N < 8 || !Finite(Start, Step)) return SumsOneByOne(Start, Step, N, Out);
    const int32_t K = HaveAvx2() ? RunningSumsAvx2(Start, Step, N, Out) : 0;
    return FourAtATime(Start, Step, N - K, Out + K);
}

#else

TFourSums RunningSumsInGroups(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out) {
    if (N < 4 || !Finite(Start, Step)) return SumsOneByOne(Start, Step, N, Out);
    return FourAtATime(Start, Step, N, Out);
}

#endif

TFourSums RunningSumsNarrow(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out) {
    if (N < 4 || !Finite(Start, Step)) return SumsOneByOne(Start, Step, N, Out);
    return FourAtATime(Start, Step, N, Out);
}

namespace {

TFourSums FourAtATime(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out) {
    int32_t K = 0;
    float Last[4];
#if defined(__SSE2__)
    const __m128 D = _mm_setr_ps(Step.X, Step.Z, Step.U, Step.V);
    __m128i A0 = _mm_castps_si128(_mm_setr_ps(Start.X, Start.Z, Start.U, Start.V));
    __m128i G = _mm_sub_epi32(_mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(A0), D)), A0);
    const auto Check = [&D](__m128i A, __m128i Next) { return _mm_cmpeq_epi32(_mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(A), D)), Next); };
    while (N - K >= 4) {
        const __m128i A1 = _mm_add_epi32(A0, G), A2 = _mm_add_epi32(A1, G), A3 = _mm_add_epi32(A2, G);
        const __m128i A4 = _mm_add_epi32(A3, G);
        const __m128i Held = _mm_and_si128(_mm_and_si128(Check(A0, A1), Check(A1, A2)), _mm_and_si128(Check(A2, A3), Check(A3, A4)));
        // The four rows' columns, rounded up: truncated, plus one where that fell below; at 2^31
        // or more the truncation gives the lowest integer, turned into the highest.
        const __m128 R0 = _mm_castsi128_ps(A0), R1 = _mm_castsi128_ps(A1), R2 = _mm_castsi128_ps(A2), R3 = _mm_castsi128_ps(A3);
        const __m128 X = _mm_movelh_ps(_mm_unpacklo_ps(R0, R1), _mm_unpacklo_ps(R2, R3));
        const __m128i T = _mm_cvttps_epi32(X);
        const __m128i Over = _mm_castps_si128(_mm_cmpge_ps(X, _mm_set1_ps(2147483648.0f)));
        const __m128i Up = _mm_andnot_si128(Over, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(T), X)));
        const __m128 C = _mm_castsi128_ps(_mm_xor_si128(_mm_sub_epi32(T, Up), Over));
        // Every row stored; those after a failed check are stored again later.
        float* const Row = reinterpret_cast<float*>(Out + K);
        _mm_storeu_ps(Row, _mm_move_ss(R0, C));
        _mm_storeu_ps(Row + 4, _mm_move_ss(R1, _mm_shuffle_ps(C, C, 1)));
        _mm_storeu_ps(Row + 8, _mm_move_ss(R2, _mm_movehl_ps(C, C)));
        _mm_storeu_ps(Row + 12, _mm_move_ss(R3, _mm_shuffle_ps(C, C, 3)));
        if (_mm_movemask_ps(_mm_castsi128_ps(Held)) == 0xF) {
            A0 = A4;
            K += 4;
            continue;
        }
        // The first row whose check failed: its sum with the steps is the true next row.
        const auto Holds = [&Check](__m128i A, __m128i Next) { return _mm_movemask_ps(_mm_castsi128_ps(Check(A, Next))) == 0xF; };
        const __m128i From = !Holds(A0, A1) ? A0 : !Holds(A1, A2) ? A1 : !Holds(A2, A3) ? A2 : A3;
        K += !Holds(A0, A1) ? 1 : !Holds(A1, A2) ? 2 : !Holds(A2, A3) ? 3 : 4;
        A0 = _mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(From), D));
        G = _mm_sub_epi32(_mm_castps_si128(_mm_add_ps(_mm_castsi128_ps(A0), D)), A0);
    }
    _mm_storeu_ps(Last, _mm_castsi128_ps(A0));
#else
    const float Steps[4] = {Step.X, Step.Z, Step.U, Step.V}, Starts[4] = {Start.X, Start.Z, Start.U, Start.V};
    const float32x4_t D = vld1q_f32(Steps);
    uint32x4_t A0 = vreinterpretq_u32_f32(vld1q_f32(Starts));
    uint32x4_t G = vsubq_u32(vreinterpretq_u32_f32(vaddq_f32(vreinterpretq_f32_u32(A0), D)), A0);
    const auto Sum = [&D](uint32x4_t A) { return vreinterpretq_u32_f32(vaddq_f32(vreinterpretq_f32_u32(A), D)); };
    // Row A with its column rounded up in place: the conversion rounds towards +infinity and
    // saturates, and no sum here is NaN.
    const auto Rounded = [](uint32x4_t A) {
        return vcopyq_laneq_u32(A, 0, vreinterpretq_u32_s32(vcvtpq_s32_f32(vreinterpretq_f32_u32(A))), 0);
    };
    while (N - K >= 4) {
        const uint32x4_t A1 = vaddq_u32(A0, G), A2 = vaddq_u32(A1, G), A3 = vaddq_u32(A2, G), A4 = vaddq_u32(A3, G);
        const uint32x4_t Held = vandq_u32(vandq_u32(vceqq_u32(Sum(A0), A1), vceqq_u32(Sum(A1), A2)),
                                          vandq_u32(vceqq_u32(Sum(A2), A3), vceqq_u32(Sum(A3), A4)));
        // Every row stored; those after a failed check are stored again later.
        uint32_t* const Row = reinterpret_cast<uint32_t*>(Out + K);
        vst1q_u32(Row, Rounded(A0));
        vst1q_u32(Row + 4, Rounded(A1));
        vst1q_u32(Row + 8, Rounded(A2));
        vst1q_u32(Row + 12, Rounded(A3));
        if (vminvq_u32(Held) != 0) {
            A0 = A4;
            K += 4;
            continue;
        }
        // The first row whose check failed: its sum with the steps is the true next row.
        for (int32_t R = 1;; ++R) {
            const uint32x4_t Next = vaddq_u32(A0, G);
            A0 = Sum(A0);
            if (vminvq_u32(vceqq_u32(A0, Next)) == 0) {
                K += R;
                break;
            }
        }
        G = vsubq_u32(Sum(A0), A0);
    }
    vst1q_f32(Last, vreinterpretq_f32_u32(A0));
#endif
    return SumsOneByOne({Last[0], Last[1], Last[2], Last[3]}, Step, N - K, Out + K);
}

} // namespace

#else

TFourSums RunningSumsInGroups(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out) {
    return SumsOneByOne(Start, Step, N, Out);
}

TFourSums RunningSumsNarrow(TFourSums Start, const TFourSums& Step, int32_t N, TRowSums* Out) {
    return SumsOneByOne(Start, Step, N, Out);
}

#endif

} // namespace engine
