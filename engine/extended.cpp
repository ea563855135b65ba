#include "engine/extended.h"

#include <array>
#include <cstddef>

namespace engine {

namespace {

// A value carried as the unevaluated sum Hi + Lo of two extended numbers, |Lo| <= ulp(Hi) / 2:
// about 128 significant bits. Every step below is an error-free transformation or a
// double-length operation on round-to-nearest arithmetic, so native and software extended
// types give the same bits.
struct TTwo {
    Ext Hi, Lo;
};

// S + E == A + B exactly, S = A + B rounded.
inline TTwo TwoSum(Ext A, Ext B) {
    const Ext S = A + B;
    const Ext V = S - A;
    return {S, (A - (S - V)) + (B - V)};
}

// The same when |A| >= |B| (or A is 0).
inline TTwo FastTwoSum(Ext A, Ext B) {
    const Ext S = A + B;
    return {S, B - (S - A)};
}

// A = Hi + Lo with 32 significant bits each (Veltkamp's split for a 64-bit significand).
constexpr Ext SplitFactor = ExtScaled(0x8000000100000000ULL, -31);  // 2^32 + 1

inline TTwo Split(Ext A) {
    const Ext G = A * SplitFactor;
    const Ext Hi = G - (G - A);
    return {Hi, A - Hi};
}

// P + E == A * B exactly (Dekker's product), P = A * B rounded.
inline TTwo TwoProduct(Ext A, Ext B) {
    const Ext P = A * B;
    const TTwo SA = Split(A), SB = Split(B);
    const Ext E = ((SA.Hi * SB.Hi - P) + SA.Hi * SB.Lo + SA.Lo * SB.Hi) + SA.Lo * SB.Lo;
    return {P, E};
}

inline TTwo Add(TTwo A, TTwo B) {
    TTwo S = TwoSum(A.Hi, B.Hi);
    const TTwo T = TwoSum(A.Lo, B.Lo);
    S = FastTwoSum(S.Hi, S.Lo + T.Hi);
    return FastTwoSum(S.Hi, S.Lo + T.Lo);
}

inline TTwo Add(TTwo A, Ext B) {
    const TTwo S = TwoSum(A.Hi, B);
    return FastTwoSum(S.Hi, S.Lo + A.Lo);
}

inline TTwo Mul(TTwo A, TTwo B) {
    const TTwo P = TwoProduct(A.Hi, B.Hi);
    return FastTwoSum(P.Hi, P.Lo + (A.Hi * B.Lo + A.Lo * B.Hi));
}

// A / B to about 2^-120 relative.
inline TTwo Div(TTwo A, TTwo B) {
    const Ext Q1 = A.Hi / B.Hi;
    TTwo R = Add(A, Mul(B, TTwo{-Q1, Ext(0)}));
    const Ext Q2 = R.Hi / B.Hi;
    R = Add(R, Mul(B, TTwo{-Q2, Ext(0)}));
    const Ext Q3 = R.Hi / B.Hi;
    const TTwo Q = FastTwoSum(Q1, Q2);
    return Add(Q, Q3);
}

struct TConst {
    bool Negative;
    uint64_t Significand;
    int32_t Exponent;
};

constexpr Ext Value(const TConst& C) {
    const Ext V = ExtScaled(C.Significand, C.Exponent);
    return C.Negative ? -V : V;
}

// 2/pi rounded to 64 bits, used only to pick the quadrant.
constexpr Ext TwoOverPi = Value({false, 0xA2F9836E4E44152AULL, -64});

// pi/2 as a sum of seven pieces of 34 significant bits each (about 240 bits): Q times a piece
// is exact for |Q| < 2^30.
constexpr TConst HalfPiBits[7] = {
    {false, 0x00000003243F6A89ULL, -33}, {true, 0x00000003D2E7B967ULL, -68},
    {true, 0x00000003399D747FULL, -103}, {true, 0x000000023E32ED70ULL, -139},
    {false, 0x000000024E088A68ULL, -175}, {true, 0x0000000338BFDF44ULL, -211},
    {true, 0x00000002B389D8CAULL, -248},
};

// (-1)^(k/2) / k! for k = 0 to 25 (the Taylor coefficients of cos for even k, sin for odd k),
// each as the nearest 64-bit value and the nearest 64-bit value of what remains.
constexpr TConst TaylorBits[26][2] = {
    {{false, 0x8000000000000000ULL, -63}, {false, 0, 0}},
    {{false, 0x8000000000000000ULL, -63}, {false, 0, 0}},
    {{true, 0x8000000000000000ULL, -64}, {false, 0, 0}},
    {{true, 0xAAAAAAAAAAAAAAABULL, -66}, {false, 0xAAAAAAAAAAAAAAABULL, -131}},
    {{false, 0xAAAAAAAAAAAAAAABULL, -68}, {true, 0xAAAAAAAAAAAAAAABULL, -133}},
    {{false, 0x8888888888888889ULL, -70}, {true, 0xEEEEEEEEEEEEEEEFULL, -135}},
    {{true, 0xB60B60B60B60B60BULL, -73}, {true, 0xC16C16C16C16C16CULL, -138}},
    {{true, 0xD00D00D00D00D00DULL, -76}, {true, 0xD00D00D00D00D00DULL, -148}},
    {{false, 0xD00D00D00D00D00DULL, -79}, {false, 0xD00D00D00D00D00DULL, -151}},
    {{false, 0xB8EF1D2AB6399C7DULL, -82}, {false, 0xAC1C88E500171DE4ULL, -147}},
    {{true, 0x93F27DBBC4FAE397ULL, -85}, {true, 0xF016D3EA6678E4B6ULL, -150}},
    {{true, 0xD7322B3FAA271C7FULL, -89}, {true, 0xE8FC9706FB8E3C40ULL, -155}},
    {{false, 0x8F76C77FC6C4BDAAULL, -92}, {false, 0x9B530F59FD097D80ULL, -158}},
    {{false, 0xB092309D43684BE5ULL, -96}, {false, 0xE0CC748EBDA134EDULL, -163}},
    {{true, 0xC9CBA54603E4E906ULL, -100}, {false, 0xA41D7440B8362AE6ULL, -166}},
    {{true, 0xD73F9F399DC0F88FULL, -104}, {false, 0xF3529E22E6A02DC3ULL, -170}},
    {{false, 0xD73F9F399DC0F88FULL, -108}, {true, 0xF3529E22E6A02DC3ULL, -174}},
    {{false, 0xCA963B81856A5359ULL, -112}, {false, 0xC0A32EEE35FFD4EFULL, -178}},
    {{true, 0xB413C31DCBECBBDEULL, -116}, {false, 0xFFB7795D3D55687AULL, -181}},
    {{true, 0x97A4DA340A0AB926ULL, -120}, {true, 0xA1EC3B7B9674B57FULL, -185}},
    {{false, 0xF2A15D201011283DULL, -125}, {false, 0x9CAD2BF8F0BABBFEULL, -190}},
    {{false, 0xB8DC77B6E7AB8C5FULL, -129}, {false, 0xF146FCEE6E452185ULL, -194}},
    {{true, 0x8671CB6DBFC294A3ULL, -133}, {false, 0xF36F480CC7138A88ULL, -198}},
    {{true, 0xBB0DA098B1C0CECCULL, -138}, {false, 0x8F1F645013B0CF65ULL, -204}},
    {{false, 0xF96780CB97ABBE65ULL, -143}, {false, 0x9680CF953B1440CEULL, -209}},
    {{false, 0x9F9E66E8B2FD46A7ULL, -147}, {false, 0x894832EEDE217128ULL, -213}},
};

template <size_t N>
constexpr std::array<Ext, N> Values(const TConst (&Bits)[N]) {
    std::array<Ext, N> V{};
    for (size_t I = 0; I < N; ++I) V[I] = Value(Bits[I]);
    return V;
}

constexpr std::array<Ext, 7> HalfPi = Values(HalfPiBits);

struct TTaylor {
    std::array<Ext, 26> Hi, Lo;
};

constexpr TTaylor MakeTaylor() {
    TTaylor T{};
    for (size_t I = 0; I < 26; ++I) {
        T.Hi[I] = Value(TaylorBits[I][0]);
        T.Lo[I] = Value(TaylorBits[I][1]);
    }
    return T;
}

constexpr TTaylor Taylor = MakeTaylor();

// Terms of the series from this order on are summed in plain extended precision: for
// |R| <= 0.8 each is below 2^-17 of the first term, so their rounding errors stay below 2^-78
// of the result.
constexpr int32_t FirstPlainTerm = 8;

// Sum of Taylor[K] R^K for K = First, First + 2, ... up to 25, in double length, with S = R^2.
TTwo Series(int32_t First, TTwo S) {
    int32_t Last = 25 - ((25 - First) & 1);
    Ext Tail = Taylor.Hi[Last];
    for (Last -= 2; Last >= FirstPlainTerm; Last -= 2) Tail = Tail * S.Hi + Taylor.Hi[Last];
    TTwo P{Tail, Ext(0)};
    for (; Last >= First; Last -= 2) P = Add(Mul(P, S), TTwo{Taylor.Hi[Last], Taylor.Lo[Last]});
    return P;
}

constexpr Ext ReduceLimit = ExtScaled(0x8000000000000000ULL, -33);  // 2^30

// X = R + Quadrant * pi/2 with |R| <= about pi/4; false when |X| >= 2^30 or X is not finite.
bool Reduce(Ext X, TTwo& R, int64_t& Quadrant) {
    if (!(ExtAbs(X) < ReduceLimit)) return false;
    const int64_t Q = ExtRoundToInt(X * TwoOverPi);
    Quadrant = Q;
    if (Q == 0) {
        R = {X, Ext(0)};
        return true;
    }
    const Ext K(Q);
    // K times the first piece is a multiple of 2^-33, so of ulp(X), and the difference is at
    // most |X|: it is exact.
    R = {X - K * HalfPi[0], Ext(0)};
    for (int32_t I = 1; I < 7; ++I) R = Add(R, -(K * HalfPi[I]));
    return true;
}

TTwo SinOf(TTwo R) {
    const TTwo S = Mul(R, R);
    return Mul(R, Series(1, S));
}

TTwo CosOf(TTwo R) { return Series(0, Mul(R, R)); }

inline Ext Round(TTwo V) { return V.Hi + V.Lo; }

inline TTwo Negate(TTwo V) { return {-V.Hi, -V.Lo}; }

Ext NotANumber() {
    const Ext Zero(0);
    return Zero / Zero;
}

} // namespace

Ext ExtSin(Ext X) {
    if (X == Ext(0)) return X;  // keeps the sign of zero
    TTwo R;
    int64_t Q;
    if (!Reduce(X, R, Q)) return ExtIsNaN(X) ? X + X : NotANumber();
    switch (Q & 3) {
    case 0: return Round(SinOf(R));
    case 1: return Round(CosOf(R));
    case 2: return Round(Negate(SinOf(R)));
    default: return Round(Negate(CosOf(R)));
    }
}

Ext ExtCos(Ext X) {
    TTwo R;
    int64_t Q;
    if (!Reduce(X, R, Q)) return ExtIsNaN(X) ? X + X : NotANumber();
    switch (Q & 3) {
    case 0: return Round(CosOf(R));
    case 1: return Round(Negate(SinOf(R)));
    case 2: return Round(Negate(CosOf(R)));
    default: return Round(SinOf(R));
    }
}

Ext ExtTan(Ext X) {
    if (X == Ext(0)) return X;
    TTwo R;
    int64_t Q;
    if (!Reduce(X, R, Q)) return ExtIsNaN(X) ? X + X : NotANumber();
    const TTwo S = SinOf(R), C = CosOf(R);
    return Round((Q & 1) == 0 ? Div(S, C) : Negate(Div(C, S)));
}

} // namespace engine
