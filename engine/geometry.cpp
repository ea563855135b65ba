#include "engine/geometry.h"

#include "engine/extended.h"

#include <cmath>
#include <cstring>

namespace engine {

TMatrix ModelView;
TMatrix ProjMatrix;
float EyeX = 0, EyeY = 0, EyeZ = 0;
float ViewX = 0, ViewY = 0, ViewW = 0, ViewH = 0;

namespace {

// Pi to 64 significant bits: significand C90FDAA22168C235, exponent 1.
constexpr Ext Pi = ExtScaled(0xC90FDAA22168C235ULL, -62);

inline float Store(Ext V) { return static_cast<float>(V); }

// Store(A[0] B[0] + A[1] B[1] + ... + A[N-1] B[N-1]), the products and the sums from the left
// in extended precision. Products of floats are exact in double as in extended precision, and
// the double sum is within 3 x 2^-53 of the sum of magnitudes M from the exact one, the extended
// sum within 3 x 2^-64 of M: when every value within M x 2^-50 of the double sum rounds to the
// same float, so does the extended sum. Otherwise (ties, cancellation, infinities, NaN) the sum
// is taken in extended precision.
template <int N>
inline float StoreSumOfProducts(const float (&A)[N], const float (&B)[N]) {
    double Sum = static_cast<double>(A[0]) * B[0], Size = std::fabs(Sum);
    for (int K = 1; K < N; ++K) {
        const double P = static_cast<double>(A[K]) * B[K];
        Sum += P;
        Size += std::fabs(P);
    }
    const double Margin = Size * 0x1p-50;
    const float F = static_cast<float>(Sum);
    if (static_cast<float>(Sum - Margin) == F && static_cast<float>(Sum + Margin) == F) return F;
    Ext E = Ext(A[0]) * B[0];
    for (int K = 1; K < N; ++K) E = E + Ext(A[K]) * B[K];
    return Store(E);
}

} // namespace

TVect MakeVect(float X, float Y, float Z) { return {X, Y, Z}; }

void LoadIdentity(TMatrix& M) {
    for (int I = 0; I < 16; ++I) M[I] = 0.0f;
    M[0] = M[5] = M[10] = M[15] = 1.0f;
}

void MultMatrix(TMatrix M) {
    const TMatrix& A = ModelView;
    TMatrix R;
    for (int C = 0; C < 4; ++C)
        for (int Row = 0; Row < 4; ++Row)
            R[4 * C + Row] = StoreSumOfProducts<4>({A[Row], A[4 + Row], A[8 + Row], A[12 + Row]},
                                                   {M[4 * C], M[4 * C + 1], M[4 * C + 2], M[4 * C + 3]});
    ModelView = R;
}

void Translate(float X, float Y, float Z) {
    TMatrix T;
    LoadIdentity(T);
    T[12] = X;
    T[13] = Y;
    T[14] = Z;
    MultMatrix(T);
}

void Normalize(TVect& V) {
    const float L = Store(ExtSqrt(Ext(V.X) * V.X + Ext(V.Y) * V.Y + Ext(V.Z) * V.Z));
    if (L == 0.0f || std::isnan(L)) return;
    V.X = V.X / L;
    V.Y = V.Y / L;
    V.Z = V.Z / L;
}

TVect CrossProduct(TVect A, TVect B) {
    return {Store(Ext(A.Y) * B.Z - Ext(A.Z) * B.Y), Store(Ext(A.Z) * B.X - Ext(A.X) * B.Z),
            Store(Ext(A.X) * B.Y - Ext(A.Y) * B.X)};
}

void LookAt(float EyeX, float EyeY, float EyeZ, float CenterX, float CenterY, float CenterZ,
            float UpX, float UpY, float UpZ) {
    TVect F{CenterX - EyeX, CenterY - EyeY, CenterZ - EyeZ};
    Normalize(F);
    TVect S = CrossProduct(F, TVect{UpX, UpY, UpZ});
    Normalize(S);
    const TVect U = CrossProduct(S, F);
    TMatrix R;
    LoadIdentity(R);
    R[0] = S.X; R[4] = S.Y; R[8] = S.Z;
    R[1] = U.X; R[5] = U.Y; R[9] = U.Z;
    R[2] = -F.X; R[6] = -F.Y; R[10] = -F.Z;
    MultMatrix(R);
    Translate(-EyeX, -EyeY, -EyeZ);
}

void Perspective(float FovY, float Aspect, float ZNear, float ZFar) {
    const float A = Store(Ext(FovY) / Ext(2) * Pi / Ext(180));
    const float D = ZFar - ZNear;
    const float Sn = Store(ExtSin(Ext(A)));
    if (D == 0.0f) return;
    if (Sn == 0.0f) return;
    if (Aspect == 0.0f) return;
    const float Ct = Store(ExtCos(Ext(A)) / Sn);
    TMatrix& P = ProjMatrix;
    LoadIdentity(P);
    P[0] = Store(Ext(Ct) / Aspect);
    P[5] = Ct;
    P[10] = Store(-(Ext(ZFar) + ZNear) / D);
    P[11] = -1.0f;
    P[14] = Store(Ext(-2) * ZNear * ZFar / D);
    P[15] = 0.0f;
}

TVect4 TransformVector(TMatrix M, TVect4 V) {
    TVect4 R;
    float* Out[4] = {&R.X, &R.Y, &R.Z, &R.W};
    for (int I = 0; I < 4; ++I)
        *Out[I] = StoreSumOfProducts<4>({V.X, V.Y, V.Z, V.W}, {M[I], M[4 + I], M[8 + I], M[12 + I]});
    return R;
}

// The reference: every sum of products in extended precision, from the left, rounded to float
// where it is stored. ProjectVertex gives the same bits (see below).
void ProjectVertexExt(TVect V, TVect& Dest) {
    const TMatrix& A = ModelView;
    const TMatrix& P = ProjMatrix;
    float E[4], C[4];
    for (int R = 0; R < 4; ++R)
        E[R] = Store(Ext(V.X) * A[R] + Ext(V.Y) * A[4 + R] + Ext(V.Z) * A[8 + R] + Ext(1.0f) * A[12 + R]);
    for (int R = 0; R < 4; ++R)
        C[R] = Store(Ext(E[0]) * P[R] + Ext(E[1]) * P[4 + R] + Ext(E[2]) * P[8 + R] + Ext(E[3]) * P[12 + R]);
    if (C[3] == 0.0f) return;
    const float NX = Store(Ext(C[0] / C[3]) * 0.5f + Ext(0.5f) * 1.0f);
    const float NY = Store(Ext(C[1] / C[3]) * 0.5f + Ext(0.5f) * 1.0f);
    Dest.X = Store(Ext(NX) * ViewW + Ext(ViewX) * 1.0f);
    Dest.Y = Store(Ext(NY) * ViewH + Ext(ViewY) * 1.0f);
    Dest.Z = C[3];
}

namespace {

// ProjectVertex in binary64: why it stores the same floats as ProjectVertexExt.
//
// Every float ProjectVertexExt stores is RN(e), e the extended sum, from the left, of n float
// products a_k b_k (n = 4 for the two matrices, 2 for the viewport), RN the rounding to float
// (to nearest, ties to even, subnormals and overflow to infinity included). ProjectVertex sums
// the same products in binary64 (S) beside the sum of their magnitudes (Size), and takes
// Margin = Size x 2^-50, Lo = S - Margin and Hi = S + Margin, each rounded to binary64. When
// RN(Lo) and RN(Hi) are the same float, bit for bit, that float is RN(e):
//
// 1. A product of two floats has at most 48 significant bits and lies between 2^-298 and 2^256
//    in magnitude (or is 0): it is exact in binary64 as in extended precision. Every sum of
//    such products is a multiple of 2^-298, so no step underflows; with finite inputs none
//    overflows.
// 2. Let P = sum |a_k b_k|, x the exact sum, u = 2^-53. Recursive summation of n <= 4 terms
//    errs by at most (n - 1) u / (1 - (n - 1) u) P: |S - x| <= 3.001 u P in binary64,
//    |e - x| <= 3.001 x 2^-64 P in extended precision, so |S - e| < 3.003 u P.
// 3. Size, summed the same way, is at least (1 - 3.001 u) P; Margin = Size x 2^-50 = 8 u Size
//    is exact (a power of two, no underflow by 1.) and at least 7.99 u P. |S| <= 1.001 P.
// 4. Lo is S - Margin rounded once: it exceeds S - Margin by at most u (|S| + Margin)
//    <= 1.01 u P, so Lo <= S - 6.9 u P < e; likewise Hi > e.
// 5. RN is non-decreasing on the reals: RN(Lo) <= RN(e) <= RN(Hi), so when RN(Lo) and RN(Hi)
//    have the same bits, RN(e) has them too, whether or not e is a tie. Signs of zeros: a sum
//    rounded to nearest is -0 only when both operands are, so e is -0 only when every product
//    is -0; then Margin is 0 and S is -0 as well, Hi = S + 0 is +0 and the bits differ. In
//    every other case a zero e is +0, and same bits with a zero in [Lo, Hi] mean Lo = +0
//    (RN of anything below 0 is -0 or negative): RN(e) = +0.
// 6. A NaN or an infinite product makes Margin a NaN or +infinity and S a NaN or an infinity,
//    so that Lo or Hi is a NaN and may pass with the same NaN in both. A NaN reaches Dest
//    through every later product and sum (the clip-space W, or the row it came from, and
//    the division), so a NaN in Dest sends the whole vertex to ProjectVertexExt. A finite S
//    whose float overflows settles only when Lo overflows as well.
//
// Rows that do not settle are near a rounding boundary: about one value in 2^25 x |S| / P of
// random ones, but often ties of sums that are exact, as the demo camera's second row (about
// 0, 1, 0, -2.5) and any matrix without rotation give. Those take the exact binary64 sum when every step
// was exact (TwoSum: the error of each addition is computed exactly, and when all are 0 the
// extended steps are exact too, e = S), else extended precision; the next step goes on from
// their floats. The viewport's sums (N x 0.5 + 0.5 x 1, then T x ViewW + ViewX x 1) mostly fit
// 53 bits and tie often, so their TwoSum is taken first: Margin is 0 when it is exact.
// C.X / C.W and C.Y / C.W are the same IEEE float divisions in both.

using TD2 = double __attribute__((vector_size(16)));
using TF2 = float __attribute__((vector_size(8)));
using TI2 = int64_t __attribute__((vector_size(16)));

inline TD2 Abs(TD2 X) { return reinterpret_cast<TD2>(reinterpret_cast<TI2>(X) & INT64_MAX); }
inline TD2 Pair(float A, float B) { return TD2{static_cast<double>(A), static_cast<double>(B)}; }
inline TD2 Both(float A) { return Pair(A, A); }

// RN of both lanes, as their 64 bits.
inline uint64_t FloatBits(TD2 X) {
    const TF2 F = __builtin_convertvector(X, TF2);
    uint64_t Bits;
    std::memcpy(&Bits, &F, sizeof Bits);
    return Bits;
}

// S := A + B in binary64; returns the exact error A + B - S (TwoSum, no fused operations).
inline double TwoSum(double A, double B, double& S) {
    S = A + B;
    const double Back = S - A;
    return (A - (S - Back)) + (B - Back);
}

// Out := M x In, each row the extended sum rounded once: the binary64 sum where it was exact
// at every step, else the extended sum.
[[gnu::noinline]] void RowsNearBoundary(const TMatrix& M, const float (&In)[4], float (&Out)[4]) {
    for (int R = 0; R < 4; ++R) {
        double S = static_cast<double>(In[0]) * M[R], T;
        const double E1 = TwoSum(S, static_cast<double>(In[1]) * M[4 + R], T);
        const double E2 = TwoSum(T, static_cast<double>(In[2]) * M[8 + R], S);
        const double E3 = TwoSum(S, static_cast<double>(In[3]) * M[12 + R], T);
        if (E1 == 0 && E2 == 0 && E3 == 0) {
            Out[R] = static_cast<float>(T);
            continue;
        }
        Out[R] = Store(Ext(In[0]) * M[R] + Ext(In[1]) * M[4 + R] + Ext(In[2]) * M[8 + R] + Ext(In[3]) * M[12 + R]);
    }
}

// Out := M x In as above, in binary64 where that settles every row; X, Y, Z, W hold In.
inline void Rows(const TMatrix& M, const float (&In)[4], TD2 X, TD2 Y, TD2 Z, TD2 W, float (&Out)[4]) {
    uint64_t Lo[2], Hi[2];
    for (int R = 0; R < 4; R += 2) {
        const TD2 P0 = X * Pair(M[R], M[R + 1]), P1 = Y * Pair(M[4 + R], M[5 + R]);
        const TD2 P2 = Z * Pair(M[8 + R], M[9 + R]), P3 = W * Pair(M[12 + R], M[13 + R]);
        const TD2 S = ((P0 + P1) + P2) + P3;
        const TD2 Margin = (((Abs(P0) + Abs(P1)) + Abs(P2)) + Abs(P3)) * 0x1p-50;
        Lo[R / 2] = FloatBits(S - Margin);
        Hi[R / 2] = FloatBits(S + Margin);
    }
    std::memcpy(Out, Lo, sizeof Out);
    if (((Lo[0] ^ Hi[0]) | (Lo[1] ^ Hi[1])) != 0) RowsNearBoundary(M, In, Out);
}

// Out := RN(extended A x B + C x 1), lane by lane.
[[gnu::noinline]] void ViewNearBoundary(const float (&A)[2], const float (&B)[2], const float (&C)[2], float (&Out)[2]) {
    for (int K = 0; K < 2; ++K) Out[K] = Store(Ext(A[K]) * B[K] + Ext(C[K]) * 1.0f);
}

// The same in binary64, exact (Margin 0) where TwoSum finds no error.
inline void View(const float (&A)[2], const float (&B)[2], const float (&C)[2], float (&Out)[2]) {
    const TD2 P0 = Pair(A[0], A[1]) * Pair(B[0], B[1]), P1 = Pair(C[0], C[1]);
    const TD2 S = P0 + P1;
    const TD2 Back = S - P0;
    const TD2 Err = (P0 - (S - Back)) + (P1 - Back);
    const TD2 Margin = reinterpret_cast<TD2>(reinterpret_cast<TI2>((Abs(P0) + Abs(P1)) * 0x1p-50) & (Err != 0));
    const uint64_t Lo = FloatBits(S - Margin), Hi = FloatBits(S + Margin);
    std::memcpy(Out, &Lo, sizeof Out);
    if (Lo != Hi) ViewNearBoundary(A, B, C, Out);
}

} // namespace

void ProjectVertex(TVect V, TVect& Dest) {
    const float In[4] = {V.X, V.Y, V.Z, 1.0f};
    float E[4], C[4];
    Rows(ModelView, In, Both(V.X), Both(V.Y), Both(V.Z), Both(1.0f), E);
    Rows(ProjMatrix, E, Both(E[0]), Both(E[1]), Both(E[2]), Both(E[3]), C);
    if (C[3] == 0.0f) return;
    const float N[2] = {C[0] / C[3], C[1] / C[3]};
    static constexpr float Half[2] = {0.5f, 0.5f};
    float T[2], D[2];
    View(N, Half, Half, T);
    View(T, {ViewW, ViewH}, {ViewX, ViewY}, D);
    if (std::isnan(D[0] + D[1] + C[3])) return ProjectVertexExt(V, Dest);
    Dest.X = D[0];
    Dest.Y = D[1];
    Dest.Z = C[3];
}

void SetViewport(int32_t Width, int32_t Height) {
    ViewX = 0.0f;
    ViewY = 0.0f;
    ViewW = static_cast<float>(Width);
    ViewH = static_cast<float>(Height);
}

void SetUpProjection(int32_t Width, int32_t Height) {
    const float Aspect = Height != 0 ? Store(Ext(Width) / Height) : 0.0f;
    Perspective(45.0f, Aspect, 1.0f, 1000.0f);
}

void SetUpCamera(uint32_t Tick) {
    LoadIdentity(ModelView);
    const Ext A = Ext(static_cast<int32_t>(Tick)) / Ext(10000);
    EyeX = Store(ExtCos(A) * Ext(10));
    EyeY = 0.0f;
    EyeZ = Store(ExtSin(A) * Ext(10));
    LookAt(EyeX, EyeY, EyeZ, 0, 0, 0, 0, 1, 0);
    Translate(-2.5f, -2.5f, 0.0f);
}

float TurnedAzimuth(float Azimuth, uint32_t Tick) {
    Ext A = Ext(Azimuth) - Ext(static_cast<int32_t>(Tick)) / Ext(10000) * Ext(180) / Pi;
    // Whole turns off first (ties to even keep 180 and -180 where they are), then the ends.
    A = A - Ext(360) * Ext(ExtRoundToInt(A / Ext(360)));
    float R = Store(A);
    if (R > 180.0f) R = R - 360.0f;
    if (R <= -180.0f) R = R + 360.0f;
    return R;
}

void SetUpOrbitCamera(float Azimuth, float Elevation, float Distance, TVect Centre) {
    const Ext A = Ext(Azimuth) * Pi / Ext(180), E = Ext(Elevation) * Pi / Ext(180);
    const Ext Level = ExtCos(E) * Ext(Distance);  // the eye's distance from the vertical axis
    const float X = Store(Ext(Centre.X) + ExtSin(A) * Level);
    const float Y = Store(Ext(Centre.Y) + ExtSin(E) * Ext(Distance));
    const float Z = Store(Ext(Centre.Z) + ExtCos(A) * Level);
    LoadIdentity(ModelView);
    EyeX = X;
    EyeY = Y;
    EyeZ = Z;
    LookAt(X, Y, Z, Centre.X, Centre.Y, Centre.Z, 0, 1, 0);
}

} // namespace engine
