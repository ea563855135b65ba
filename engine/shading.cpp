#include "engine/shading.h"

#include "engine/backbuffer.h"
#include "engine/parallel.h"
#include "engine/store.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

namespace engine {

namespace {

TShading Mode_ = TShading::None;
int32_t FirstColoured_ = 0;
std::vector<TVect> Colours_;

// One channel of an accepted polygon's light at a pixel of column C and row R (from the
// bottom): T = (N[0] * C + (N[1] * R + N[2])) / (D[0] * C + (D[1] * R + D[2])), the divisor
// that of its plane, kept within [Lo, Hi] (Lo when T is not a number).
struct TChannel {
    float N[3];
    float Lo, Hi;
};
// The plane of one accepted polygon with its first channel, which stands for all three when
// the polygon has no colours; 32 bytes, so that the planes of a dense model's frame stay few
// cache lines. The frame's other two channels, when its polygons have colours, are kept apart
// (MoreChannels, by the same number).
struct TPlane {
    float D[3];
    TChannel Light;
};

// Per accepted polygon number of the frame: its index in Polys, whether its light is set up
// (Unset; Shown, when a pixel of it was found; Busy while one thread sets it up; Ready), and its
// light. PrepareShading finds the polygons that show a pixel and sets up their light in the
// order of their numbers, which reads the stores in order, while hidden polygons cost nothing
// (on one thread, or from AheadFrom polygons on); a polygon still not set up when shaded is set
// up then, by the first thread to meet it.
enum : uint8_t { Unset, Shown, Busy, Ready };
std::vector<int32_t> Numbered;
std::unique_ptr<std::atomic<uint8_t>[]> States;
size_t StatesSize = 0;
std::vector<TPlane> Planes;
std::vector<std::array<TChannel, 2>> MoreChannels;  // channels 1 and 2 (green, blue), when coloured
bool Coloured = false;  // the frame's polygons have colours: three channels
// Smooth: per auxiliary vector, the light of that normal for the frame's camera (it depends on
// the normal alone), worked out once for the corners that share it; -1 for a zero one.
std::vector<double> NormalLight;
// On several threads, the polygons that show a pixel are found and set up ahead (see States)
// from this many accepted polygons on.
constexpr size_t AheadFrom = 16384;

// Per part of the numbering: polygons of the batch in that part accepted.
std::vector<int32_t> PartAccepted;

struct TD3 {
    double X, Y, Z;
};
inline TD3 Sub(TD3 A, TD3 B) { return {A.X - B.X, A.Y - B.Y, A.Z - B.Z}; }
inline TD3 Cross(TD3 A, TD3 B) { return {A.Y * B.Z - A.Z * B.Y, A.Z * B.X - A.X * B.Z, A.X * B.Y - A.Y * B.X}; }
inline double Dot(TD3 A, TD3 B) { return A.X * B.X + A.Y * B.Y + A.Z * B.Z; }

// The frame's camera as the set-up of the light needs it.
struct TCamera {
    double R[9];            // ModelView's rotation, row by row: eye = R (world - Eye)
    TD3 Eye;                // the eye in world coordinates
    double Kx, Bx, Ky, By;  // the eye-space ray of column C, row R is (C Kx + Bx, R Ky + By, -1)
};

TCamera Camera;  // the frame's, from PrepareShading

// A world direction turned into eye space.
inline TD3 TurnToEye(const TCamera& K, TD3 V) {
    const double* R = K.R;
    return {R[0] * V.X + R[1] * V.Y + R[2] * V.Z, R[3] * V.X + R[4] * V.Y + R[5] * V.Z, R[6] * V.X + R[7] * V.Y + R[8] * V.Z};
}

// The headlight's share for a world-space normal N: the ambient share, and the rest by |cos|
// of the angle between N and the line of sight (the light shines along it from the eye); 1
// where N has no length.
inline double Light(const TCamera& K, TD3 N) {
    const double L2 = Dot(N, N);
    if (!(L2 > 0 && L2 < HUGE_VAL)) return 1.0;
    const double Cos = std::fabs(K.R[6] * N.X + K.R[7] * N.Y + K.R[8] * N.Z) / std::sqrt(L2);
    return AmbientShare + (1.0 - AmbientShare) * (Cos < 1.0 ? Cos : 1.0);
}

inline float Clamp01(double V) { return static_cast<float>(V < 0.0 ? 0.0 : V > 1.0 ? 1.0 : V); }

// The light of polygon Index of Polys for the frame's camera, into Out and, with Colour, the
// other two channels into More. Its corners are taken relative to the eye in world
// coordinates; only the two vectors of the pixel rule are turned into eye space.
template <bool Colour>
void SetUpPlane(const TCamera& K, int32_t Index, TPlane& Out, std::array<TChannel, 2>* More) {
    const TPoly& Poly = Polys[static_cast<size_t>(Index)];
    const TVect* const Positions = Vects.data();
    TD3 P[3];
    for (int I = 0; I < 3; ++I) {
        const TVect& V = Positions[static_cast<size_t>(Poly.Vert[I])];
        P[I] = {V.X - K.Eye.X, V.Y - K.Eye.Y, V.Z - K.Eye.Z};
    }
    const TD3 Face = Cross(Sub(P[1], P[0]), Sub(P[2], P[0]));
    double S[3];
    if (Mode_ == TShading::Flat) {
        S[0] = S[1] = S[2] = Light(K, Face);
    } else {
        const double* const Shared = NormalLight.data();
        for (int I = 0; I < 3; ++I) {
            const double L = Shared[static_cast<size_t>(Poly.Aux[I])];
            S[I] = L >= 0 ? L : Light(K, Face);
        }
    }
    // The ray of a pixel, D, meets the plane of the corners where each corner's weight is
    // D . (the cross product of the other two corners, in turn); the weights' sum is D . Face.
    const TD3 C[3] = {Cross(P[1], P[2]), Cross(P[2], P[0]), Cross(P[0], P[1])};
    const TD3 F = TurnToEye(K, Face);
    Out.D[0] = static_cast<float>(K.Kx * F.X);
    Out.D[1] = static_cast<float>(K.Ky * F.Y);
    Out.D[2] = static_cast<float>(K.Bx * F.X + K.By * F.Y - F.Z);
    // One channel of light from the corners' shares V.
    const auto SetChannel = [&](const double (&V)[3], TChannel& Into) {
        const TD3 G = TurnToEye(K, {V[0] * C[0].X + V[1] * C[1].X + V[2] * C[2].X, V[0] * C[0].Y + V[1] * C[1].Y + V[2] * C[2].Y,
                                    V[0] * C[0].Z + V[1] * C[1].Z + V[2] * C[2].Z});
        Into.N[0] = static_cast<float>(K.Kx * G.X);
        Into.N[1] = static_cast<float>(K.Ky * G.Y);
        Into.N[2] = static_cast<float>(K.Bx * G.X + K.By * G.Y - G.Z);
        const double Lo = V[0] < V[1] ? (V[0] < V[2] ? V[0] : V[2]) : (V[1] < V[2] ? V[1] : V[2]);
        const double Hi = V[0] > V[1] ? (V[0] > V[2] ? V[0] : V[2]) : (V[1] > V[2] ? V[1] : V[2]);
        Into.Lo = Clamp01(Lo);
        Into.Hi = Clamp01(Hi);
    };
    if (!Colour) {
        SetChannel(S, Out.Light);
        return;
    }
    const int32_t Corner = Index - FirstColoured_;  // of its first corner's colour, over three
    const bool HasColours = Corner >= 0 && static_cast<size_t>(Corner) * 3 < Colours_.size();
    for (int Channel = 0; Channel < 3; ++Channel) {
        double V[3] = {S[0], S[1], S[2]};
        if (HasColours) {
            for (int I = 0; I < 3; ++I) {
                const TVect& Factor = Colours_[static_cast<size_t>(Corner) * 3 + static_cast<size_t>(I)];
                V[I] *= Channel == 0 ? Factor.X : Channel == 1 ? Factor.Y : Factor.Z;
            }
        }
        SetChannel(V, Channel == 0 ? Out.Light : (*More)[static_cast<size_t>(Channel) - 1]);
    }
}

// The light of one channel at column C, with the plane's divisor there Divisor and the
// channel's row part RowN = N[1] R + N[2], as a multiplier of 0 ... 256.
inline int32_t LightAt(const TChannel& L, float C, float RowN, float Divisor) {
    float T = L.Lo;
    if (L.Hi != T) {
        T = (L.N[0] * C + RowN) / Divisor;
        if (!(T >= L.Lo)) T = L.Lo;
        if (T > L.Hi) T = L.Hi;
    }
    return static_cast<int32_t>(T * 256.0f + 0.5f);
}

// The light of accepted polygon Number, set up on first use.
template <bool Colour>
const TPlane& PlaneOf(int32_t Number) {
    std::atomic<uint8_t>& State = States[static_cast<size_t>(Number)];
    uint8_t Expected = State.load(std::memory_order_acquire);
    if (Expected != Ready) {
        if (Expected != Busy && State.compare_exchange_strong(Expected, Busy, std::memory_order_acq_rel)) {
            SetUpPlane<Colour>(Camera, Numbered[static_cast<size_t>(Number)], Planes[static_cast<size_t>(Number)],
                               Colour ? &MoreChannels[static_cast<size_t>(Number)] : nullptr);
            State.store(Ready, std::memory_order_release);
        } else {
            while (State.load(std::memory_order_acquire) != Ready) std::this_thread::yield();
        }
    }
    return Planes[static_cast<size_t>(Number)];
}

// ShadeRows for frames with colours (three channels) or without (one for all three).
template <bool Colour>
void ShadeRowsOf(int32_t Low, int32_t High) {
    TBackBuffer& B = BackBuffer;
    TBitmap& Image = *B.Bitmap;
    const int32_t Width = Image.Width(), Height = Image.Height();
    const int32_t Count = B.PolyCount;
    for (int32_t Row = Low; Row < std::min(High, Height); ++Row) {
        const TColumns& Cols = B.Written[static_cast<size_t>(Row)];
        const int32_t From = std::max(Cols.Low, 0), To = std::min(Cols.High, Width - 1);
        const int32_t* const Numbers = B.PolyBuffer[Row];
        uint8_t* const Line = Image.ScanLine(Height - 1 - Row);
        const float R = static_cast<float>(Row);
        // The row parts of the plane of the polygon of the pixels before, while they last.
        int32_t Last = -1;
        const TPlane* P = nullptr;
        const std::array<TChannel, 2>* More = nullptr;
        float RowN[3] = {}, RowD = 0;
        for (int32_t X = From; X <= To; ++X) {
            const int32_t Number = Numbers[X];
            if (Number < 0 || Number >= Count) continue;
            if (Number != Last) {
                Last = Number;
                P = &PlaneOf<Colour>(Number);
                RowD = P->D[1] * R + P->D[2];
                RowN[0] = P->Light.N[1] * R + P->Light.N[2];
                if (Colour) {
                    More = &MoreChannels[static_cast<size_t>(Number)];
                    for (int K = 0; K < 2; ++K) RowN[K + 1] = (*More)[K].N[1] * R + (*More)[K].N[2];
                }
            }
            const float C = static_cast<float>(X);
            const float Divisor = P->D[0] * C + RowD;
            uint8_t* const Pixel = Line + 4 * static_cast<ptrdiff_t>(X);
            // Bytes blue, green, red: channels 2, 1, 0 of the plane.
            if (Colour) {
                for (int K = 0; K < 3; ++K) {
                    const int32_t L = LightAt(K == 0 ? P->Light : (*More)[static_cast<size_t>(K) - 1], C, RowN[K], Divisor);
                    Pixel[2 - K] = static_cast<uint8_t>((Pixel[2 - K] * L + 128) >> 8);
                }
            } else {
                // The three channels at once, (channel L + 128) >> 8 each: blue and red in the two
                // halves of one word, green in another; no channel carries into the next, since
                // 255 x 256 + 128 < 2^16.
                const uint32_t L = static_cast<uint32_t>(LightAt(P->Light, C, RowN[0], Divisor));
                uint32_t Word;
                std::memcpy(&Word, Pixel, 4);
                const uint32_t BlueRed = ((Word & 0x00FF00FFu) * L + 0x00800080u) >> 8 & 0x00FF00FFu;
                const uint32_t Green = ((Word & 0x0000FF00u) * L + 0x00008000u) >> 8 & 0x0000FF00u;
                Word = (Word & 0xFF000000u) | BlueRed | Green;
                std::memcpy(Pixel, &Word, 4);
            }
        }
    }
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
        std::vector<std::array<TChannel, 2>>().swap(MoreChannels);
        std::vector<double>().swap(NormalLight);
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
    TCamera& K = Camera;
    // ModelView holds the rotation R in its first three columns (element 4 c + r: row r, column
    // c) and R (-Eye) in its fourth.
    const TMatrix& M = ModelView;
    for (int Row = 0; Row < 3; ++Row)
        for (int Column = 0; Column < 3; ++Column) K.R[3 * Row + Column] = M[4 * Column + Row];
    const double T[3] = {M[12], M[13], M[14]};
    K.Eye = {-(K.R[0] * T[0] + K.R[3] * T[1] + K.R[6] * T[2]), -(K.R[1] * T[0] + K.R[4] * T[1] + K.R[7] * T[2]),
             -(K.R[2] * T[0] + K.R[5] * T[1] + K.R[8] * T[2])};
    K.Kx = 2.0 / (static_cast<double>(ViewW) * ProjMatrix[0]);
    K.Bx = -(2.0 * ViewX / ViewW + 1.0) / ProjMatrix[0];
    K.Ky = 2.0 / (static_cast<double>(ViewH) * ProjMatrix[5]);
    K.By = -(2.0 * ViewY / ViewH + 1.0) / ProjMatrix[5];
    const size_t Accepted = static_cast<size_t>(std::max(B.PolyCount, 0));
    if (Planes.size() < Accepted) {
        Planes.resize(Accepted);
        Numbered.resize(Accepted);
    }
    if (Coloured && MoreChannels.size() < Accepted) MoreChannels.resize(Accepted);
    if (StatesSize < Accepted) {
        States = std::make_unique<std::atomic<uint8_t>[]>(Accepted);
        StatesSize = Accepted;
    }
    // Each part takes a run of the polygons: it counts those accepted, then, once every part
    // knows where its numbers start, numbers them.
    const int32_t Parts = ThreadCount();
    PartAccepted.assign(static_cast<size_t>(Parts) + 1, 0);
    const uint8_t* const Flags = B.Accepted.data();
    const bool Smooth = Mode_ == TShading::Smooth;
    if (Smooth) NormalLight.resize(AuxVects.size());
    const int64_t Normals = Smooth ? static_cast<int64_t>(AuxVects.size()) : 0;
    // Only a 32-bit image is shaded (ShadeRows). On several threads the two passes cost two
    // more meetings, more than they save on a model of a few thousand polygons.
    const bool Ahead = B.Bitmap && B.Bitmap->PixelFormat() == pf32bit && (Parts == 1 || Accepted >= AheadFrom);
    const int32_t Rows = Ahead ? std::min(B.Bitmap->Height(), static_cast<int32_t>(B.Written.size())) : 0;
    const int32_t Width = Ahead ? B.Bitmap->Width() : 0;
    const int32_t Total = static_cast<int32_t>(Accepted);
    TMeeting Meeting(Parts), NumbersSet(Parts), Found(Parts);
    ParallelParts([&](int32_t Part) {
        for (int64_t I = Normals * Part / Parts; I < Normals * (Part + 1) / Parts; ++I) {
            const TVect& W = AuxVects[static_cast<size_t>(I)];
            const bool None = W.X == 0.0f && W.Y == 0.0f && W.Z == 0.0f;
            NormalLight[static_cast<size_t>(I)] = None ? -1.0 : Light(K, TD3{W.X, W.Y, W.Z});
        }
        const int32_t Begin = First + static_cast<int32_t>(int64_t{Count} * Part / Parts);
        const int32_t End = First + static_cast<int32_t>(int64_t{Count} * (Part + 1) / Parts);
        int32_t N = 0;
        for (int32_t I = Begin; I < End; ++I) N += Flags[I];
        PartAccepted[static_cast<size_t>(Part) + 1] = N;
        Meeting.Meet();
        int32_t Number = 0;
        for (int32_t P = 0; P <= Part; ++P) Number += PartAccepted[static_cast<size_t>(P)];
        for (int32_t I = Begin; I < End; ++I) {
            if (!Flags[I]) continue;
            Numbered[static_cast<size_t>(Number)] = I;
            States[static_cast<size_t>(Number)].store(Unset, std::memory_order_relaxed);
            ++Number;
        }
        if (!Ahead) return;
        // The polygons that show a pixel, over the columns ShadeRows reads, in a band of rows.
        NumbersSet.Meet();
        for (int32_t Row = static_cast<int32_t>(int64_t{Rows} * Part / Parts); Row < static_cast<int32_t>(int64_t{Rows} * (Part + 1) / Parts);
             ++Row) {
            const TColumns& Cols = B.Written[static_cast<size_t>(Row)];
            const int32_t* const Numbers = B.PolyBuffer[Row];
            int32_t Last = -1;
            for (int32_t X = std::max(Cols.Low, 0); X <= std::min(Cols.High, Width - 1); ++X) {
                const int32_t Shows = Numbers[X];
                if (Shows == Last || Shows < 0 || Shows >= Total) continue;
                Last = Shows;
                std::atomic<uint8_t>& State = States[static_cast<size_t>(Shows)];
                if (State.load(std::memory_order_relaxed) == Unset) State.store(Shown, std::memory_order_relaxed);
            }
        }
        // Their light, in the order of their numbers.
        Found.Meet();
        for (int32_t Shows = static_cast<int32_t>(int64_t{Total} * Part / Parts); Shows < static_cast<int32_t>(int64_t{Total} * (Part + 1) / Parts);
             ++Shows) {
            std::atomic<uint8_t>& State = States[static_cast<size_t>(Shows)];
            if (State.load(std::memory_order_relaxed) != Shown) continue;
            if (Coloured)
                SetUpPlane<true>(K, Numbered[static_cast<size_t>(Shows)], Planes[static_cast<size_t>(Shows)],
                                 &MoreChannels[static_cast<size_t>(Shows)]);
            else
                SetUpPlane<false>(K, Numbered[static_cast<size_t>(Shows)], Planes[static_cast<size_t>(Shows)], nullptr);
            State.store(Ready, std::memory_order_release);
        }
    });
}

void ShadeRows(int32_t Low, int32_t High) {
    if (BackBuffer.Bitmap->PixelFormat() != pf32bit) return;
    if (Coloured) ShadeRowsOf<true>(Low, High);
    else ShadeRowsOf<false>(Low, High);
}

} // namespace engine
