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

constexpr Ext Half = ExtScaled(0x8000000000000000ULL, -64);

inline float Store(Ext V) { return static_cast<float>(V); }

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
            R[4 * C + Row] = Store(Ext(A[Row]) * M[4 * C] + Ext(A[4 + Row]) * M[4 * C + 1] +
                                   Ext(A[8 + Row]) * M[4 * C + 2] + Ext(A[12 + Row]) * M[4 * C + 3]);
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
        *Out[I] = Store(Ext(V.X) * M[I] + Ext(V.Y) * M[4 + I] + Ext(V.Z) * M[8 + I] +
                        Ext(V.W) * M[12 + I]);
    return R;
}

void ProjectVertex(TVect V, TVect& Dest) {
    const TVect4 E = TransformVector(ModelView, TVect4{V.X, V.Y, V.Z, 1.0f});
    const TVect4 C = TransformVector(ProjMatrix, E);
    if (C.W == 0.0f) return;
    float NX = C.X / C.W;
    float NY = C.Y / C.W;
    NX = Store(Ext(NX) * Half + Half);
    NY = Store(Ext(NY) * Half + Half);
    Dest.X = Store(Ext(NX) * ViewW + ViewX);
    Dest.Y = Store(Ext(NY) * ViewH + ViewY);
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

} // namespace engine
