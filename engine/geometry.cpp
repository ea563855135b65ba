#include "engine/geometry.h"

#include "engine/extended.h"

#include <cmath>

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

void ProjectVertex(TVect V, TVect& Dest) {
    const TVect4 E = TransformVector(ModelView, TVect4{V.X, V.Y, V.Z, 1.0f});
    const TVect4 C = TransformVector(ProjMatrix, E);
    if (C.W == 0.0f) return;
    float NX = C.X / C.W;
    float NY = C.Y / C.W;
    NX = StoreSumOfProducts<2>({NX, 0.5f}, {0.5f, 1.0f});  // NX x 0.5 + 0.5
    NY = StoreSumOfProducts<2>({NY, 0.5f}, {0.5f, 1.0f});
    Dest.X = StoreSumOfProducts<2>({NX, ViewX}, {ViewW, 1.0f});  // NX x ViewW + ViewX
    Dest.Y = StoreSumOfProducts<2>({NY, ViewY}, {ViewH, 1.0f});
    Dest.Z = C.W;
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
