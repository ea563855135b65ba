#include "engine/shading.h"

#include "engine/backbuffer.h"
#include "engine/parallel.h"
#include "engine/store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace engine {

namespace {

TShading Mode_ = TShading::None;
int32_t FirstColoured_ = 0;
std::vector<TVect> Colours_;

// One accepted polygon's light at a pixel of column C and row R (from the bottom), for each
// channel K: T = ((N[K][0] * C + N[K][1] * R) + N[K][2]) / ((D[0] * C + D[1] * R) + D[2]),
// kept within [Lo[K], Hi[K]] (Lo when T is not a number). One channel stands for all three
// when the polygon has no colours.
struct TPlane {
    float N[3][3];
    float D[3];
    float Lo[3], Hi[3];
};

// Per accepted polygon number of the frame: its light.
std::vector<TPlane> Planes;
bool Coloured = false;  // the frame's polygons have colours: three channels
// Per part of the set-up: polygons of the batch in that part, and accepted ones before it.
std::vector<int32_t> PartAccepted;

struct TD3 {
    double X, Y, Z;
};
inline TD3 Sub(TD3 A, TD3 B) { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }
inline TD3 Cross(TD3 A, TD3 B) { return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X}; }
inline double Dot(TD3 A, TD3 B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }
inline double Length(TD3 A) { return std::sqrt(Dot(A, A)); }

// The frame's camera as the set-up of the light needs it.
struct TCamera {
    double M[16];        // ModelView
    double Kx, Bx, Ky, By;  // the eye-space ray of column C is (C Kx + Bx, R Ky + By, -1)
};

// P through ModelView: its eye-space position.
inline TD3 ToEye(const TCamera& K, TVect P) {
    const double* M = K.M;
    return {M[0] * P.X + M[4] * P.Y + M[8] * P.Z + M[12], M[1] * P.X + M[5] * P.Y + M[9] * P.Z + M[13],
            M[2] * P.X + M[6] * P.Y + M[10] * P.Z + M[14]};
}
// A direction through ModelView's rotation.
inline TD3 TurnToEye(const TCamera& K, TVect N) {
    const double* M = K.M;
    return {M[0] * N.X + M[4] * N.Y + M[8] * N.Z, M[1] * N.X + M[5] * N.Y + M[9] * N.Z, M[2] * N.X + M[6] * N.Y + M[10] * N.Z};
}

// The headlight's share at a point of eye-space position P with normal N: the ambient share
// and the rest by |cos| of the angle between N and the direction to the eye; 1 where either
// has no length.
inline double Light(TD3 N, TD3 P) {
    const double L = Length(N) * Length(P);
    if (!(L > 0) || !std::isfinite(L)) return 1.0;
    const double Cos = std::fabs(Dot(N, P)) / L;
    return AmbientShare + (1.0 - AmbientShare) * std::min(Cos, 1.0);
}

// The light of polygon Index of Polys for the frame's camera.
void SetUpPlane(const TCamera& K, int32_t Index, TPlane& Out) {
    const TPoly& Poly = Polys[static_cast<size_t>(Index)];
    TD3 P[3];
    for (int I = 0; I < 3; ++I) P[I] = ToEye(K, Vects[static_cast<size_t>(Poly.Vert[I])]);
    const TD3 Face = Cross(Sub(P[1], P[0]), Sub(P[2], P[0]));
    double S[3];
    if (Mode_ == TShading::Flat) {
        const TD3 Middle{(P[0].X + P[1].X + P[2].X) / 3.0, (P[0].Y + P[1].Y + P[2].Y) / 3.0, (P[0].Z + P[1].Z + P[2].Z) / 3.0};
        S[0] = S[1] = S[2] = Light(Face, Middle);
    } else {
        for (int I = 0; I < 3; ++I) {
            const TVect& W = AuxVects[static_cast<size_t>(Poly.Aux[I])];
            const bool None = W.X == 0.0f && W.Y == 0.0f && W.Z == 0.0f;
            S[I] = Light(None ? Face : TurnToEye(K, W), P[I]);
        }
    }
    // Each corner's weight at the ray D is D . (the cross product of the other two corners, in
    // turn); their sum is D . Face. Both are scaled by the same factor so that floats hold them.
    const TD3 C[3] = {Cross(P[1], P[2]), Cross(P[2], P[0]), Cross(P[0], P[1])};
    const double Size = std::max({std::fabs(Face.X), std::fabs(Face.Y), std::fabs(Face.Z)});
    const double Scale = Size > 0 && std::isfinite(Size) ? 1.0 / Size : 0.0;
    const auto Fold = [&K, Scale](TD3 G, float (&Out)[3]) {
        Out[0] = static_cast<float>(K.Kx * G.X * Scale);
        Out[1] = static_cast<float>(K.Ky * G.Y * Scale);
        Out[2] = static_cast<float>((K.Bx * G.X + K.By * G.Y - G.Z) * Scale);
    };
    Fold(Face, Out.D);
    const int32_t Coloured = Index - FirstColoured_;
    const bool HasColours = !Colours_.empty() && Coloured >= 0 && static_cast<size_t>(Coloured) * 3 < Colours_.size();
    for (int Channel = 0; Channel < 3; ++Channel) {
        double V[3];
        for (int I = 0; I < 3; ++I) {
            double F = 1.0;
            if (HasColours) {
                const TVect& Colour = Colours_[static_cast<size_t>(Coloured) * 3 + static_cast<size_t>(I)];
                F = Channel == 0 ? Colour.X : Channel == 1 ? Colour.Y : Colour.Z;
            }
            V[I] = S[I] * F;
        }
        const TD3 G{V[0] * C[0].X + V[1] * C[1].X + V[2] * C[2].X, V[0] * C[0].Y + V[1] * C[1].Y + V[2] * C[2].Y,
                    V[0] * C[0].Z + V[1] * C[1].Z + V[2] * C[2].Z};
        Fold(G, Out.N[Channel]);
        Out.Lo[Channel] = static_cast<float>(std::clamp(std::min({V[0], V[1], V[2]}), 0.0, 1.0));
        Out.Hi[Channel] = static_cast<float>(std::clamp(std::max({V[0], V[1], V[2]}), 0.0, 1.0));
        if (!Coloured) break;
    }
}

// The light of channel K at column C, row R, as a multiplier of 0 ... 256.
inline int32_t LightAt(const TPlane& P, int K, float C, float R) {
    float T = P.Lo[K];
    if (P.Hi[K] != T) {
        const float N = P.N[K][0] * C + P.N[K][1] * R + P.N[K][2];
        const float D = P.D[0] * C + P.D[1] * R + P.D[2];
        T = N / D;
        if (!(T >= P.Lo[K])) T = P.Lo[K];
        if (T > P.Hi[K]) T = P.Hi[K];
    }
    return static_cast<int32_t>(T * 256.0f + 0.5f);
}

} // namespace

const char* ShadingName(TShading Mode) {
    switch (Mode) {
    case TShading::None: return "none";
    case TShading::Flat: return "flat";
    case TShading::Smooth: return "smooth";
    }
    return "none";
}

bool ShadingByName(const std::string& Name, TShading& Mode) {
    for (TShading M : {TShading::None, TShading::Flat, TShading::Smooth}) {
        if (Name == ShadingName(M)) {
            Mode = M;
            return true;
        }
    }
    return false;
}

void SetShading(TShading Mode, int32_t FirstColoured, std::vector<TVect> Colours) {
    Mode_ = Mode;
    FirstColoured_ = FirstColoured;
    Colours_ = std::move(Colours);
    if (Mode == TShading::None) {
        std::vector<TPlane>().swap(Planes);
        std::vector<uint8_t>().swap(BackBuffer.Accepted);
    }
}

TShading Shading() { return Mode_; }

bool ShadingOn() { return Mode_ != TShading::None; }

void NoteAccepted(int32_t First, int32_t Count) {
    const size_t End = static_cast<size_t>(First) + static_cast<size_t>(Count);
    if (BackBuffer.Accepted.size() < End) BackBuffer.Accepted.resize(std::max(End, Polys.size()));
}

void PrepareShading(int32_t First, int32_t Count) {
    TBackBuffer& B = BackBuffer;
    Coloured = !Colours_.empty();
    TCamera K;
    for (int I = 0; I < 16; ++I) K.M[I] = ModelView[I];
    K.Kx = 2.0 / (static_cast<double>(ViewW) * ProjMatrix[0]);
    K.Bx = -(2.0 * ViewX / ViewW + 1.0) / ProjMatrix[0];
    K.Ky = 2.0 / (static_cast<double>(ViewH) * ProjMatrix[5]);
    K.By = -(2.0 * ViewY / ViewH + 1.0) / ProjMatrix[5];
    if (Planes.size() < static_cast<size_t>(B.PolyCount)) Planes.resize(static_cast<size_t>(B.PolyCount));
    // Each part takes a run of the polygons: it counts those accepted, then, once every part
    // knows where its numbers start, sets up their lights under those numbers.
    const int32_t Parts = ThreadCount();
    PartAccepted.assign(static_cast<size_t>(Parts) + 1, 0);
    const uint8_t* const Accepted = B.Accepted.data();
    TMeeting Meeting(Parts);
    ParallelParts([&](int32_t Part) {
        const int32_t Begin = First + static_cast<int32_t>(int64_t{Count} * Part / Parts);
        const int32_t End = First + static_cast<int32_t>(int64_t{Count} * (Part + 1) / Parts);
        int32_t N = 0;
        for (int32_t I = Begin; I < End; ++I) N += Accepted[I];
        PartAccepted[static_cast<size_t>(Part) + 1] = N;
        Meeting.Meet();
        int32_t Number = 0;
        for (int32_t P = 0; P <= Part; ++P) Number += PartAccepted[static_cast<size_t>(P)];
        for (int32_t I = Begin; I < End; ++I)
            if (Accepted[I]) SetUpPlane(K, I, Planes[static_cast<size_t>(Number++)]);
    });
}

void ShadeRows(int32_t Low, int32_t High) {
    TBackBuffer& B = BackBuffer;
    TBitmap& Image = *B.Bitmap;
    if (Image.PixelFormat() != pf32bit) return;
    const int32_t Width = Image.Width(), Height = Image.Height();
    const int32_t Count = B.PolyCount;
    for (int32_t Row = Low; Row < std::min(High, Height); ++Row) {
        const TColumns& Cols = B.Written[static_cast<size_t>(Row)];
        const int32_t From = std::max(Cols.Low, 0), To = std::min(Cols.High, Width - 1);
        const int32_t* const Numbers = B.PolyBuffer[Row];
        uint8_t* const Line = Image.ScanLine(Height - 1 - Row);
        const float R = static_cast<float>(Row);
        for (int32_t X = From; X <= To; ++X) {
            const int32_t Number = Numbers[X];
            if (Number < 0 || Number >= Count) continue;
            const TPlane& P = Planes[static_cast<size_t>(Number)];
            const float C = static_cast<float>(X);
            uint8_t* const Pixel = Line + 4 * static_cast<ptrdiff_t>(X);
            // Bytes blue, green, red: channels 2, 1, 0 of the plane.
            if (Coloured) {
                for (int K = 0; K < 3; ++K) {
                    const int32_t L = LightAt(P, K, C, R);
                    Pixel[2 - K] = static_cast<uint8_t>((Pixel[2 - K] * L + 128) >> 8);
                }
            } else {
                const int32_t L = LightAt(P, 0, C, R);
                for (int K = 0; K < 3; ++K) Pixel[K] = static_cast<uint8_t>((Pixel[K] * L + 128) >> 8);
            }
        }
    }
}

} // namespace engine
