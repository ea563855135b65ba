#include "engine/raster.h"

#include "engine/backbuffer.h"
#include "engine/floatsteps.h"
#include "engine/parallel.h"
#include "engine/store.h"

#include <algorithm>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <cstring>
#include <vector>

#include <cmath>
#include <cstdlib>

namespace engine {

TTriVert TriVerts[3];

namespace {

using Ext = long double;

constexpr TColor EdgeColour = 0x0000FF;     // red
constexpr TColor OutsideColour = 0x008000;  // dark green
constexpr uint32_t OutsidePixel = 0x00008000;  // its 32-bit pixel: bytes blue 0, green 128, red 0, 0

// Whether ceil(V) is a 32-bit integer (false for NaN and infinities).
inline bool CeilFits(float V) { return V >= -2147483648.0f && V < 2147483648.0f; }

// The smallest integer not below V, saturated to the 32-bit range.
inline int32_t Ceil(float V) {
    if (!(V > -2147483648.0f)) return INT32_MIN;
    if (!(V < 2147483648.0f)) return INT32_MAX;
    return static_cast<int32_t>(std::ceil(V));
}

// The texel index for coordinate T across Size texels, rounded half to even; false when it
// falls outside 0 to Size - 1 (or is not a number).
inline bool TexelIndex(float T, int32_t Size, int32_t& Index) {
    const Ext P = Ext(Size - 1) * T;
    if (!(P >= -1.0L && P <= Ext(Size))) return false;
    const long R = std::lrint(P);
    if (R < 0 || R > Size - 1) return false;
    Index = static_cast<int32_t>(R);
    return true;
}

} // namespace

void AddSpanPoint(int32_t X, int32_t Row, int32_t Tex, float Z, float U, float V) {
    TBackBuffer& B = BackBuffer;
    if (Row < 0 || Row > static_cast<int32_t>(B.ScanLines.size()) - 1) return;
    PutPixel(X, Row, EdgeColour);
    const int32_t K = B.LineFill[Row];
    TScanLine& Line = B.ScanLines[Row];
    if (K == 0) {
        Line.emplace_back();
        Line.back().PolyNo = B.PolyCount;
    }
    TSpan& Span = Line.back();
    const int End = K == 0 ? 0 : 1;
    const bool Dropped = K >= 2 && (X == Span.X[0] || X == Span.X[1]);
    if (!Dropped) {
        Span.X[End] = X;
        Span.Z[End] = Z;
        Span.U[End] = U;
        Span.V[End] = V;
        Span.Tex = Tex;
    }
    B.LineFill[Row] = End + 1;
}

void WalkEdge(int32_t I, int32_t J) {
    const TTriVert S = TriVerts[I], E = TriVerts[J];
    const float DX = E.X - S.X, DU = E.U - S.U, DV = E.V - S.V, DZ = E.Z - S.Z;
    const int64_t StartRow = Ceil(S.Y), EndRow = Ceil(E.Y);
    const int64_t DY = EndRow - StartRow;
    const int32_t Tex = BackBuffer.CurTex;
    if (DY == 0) {
        AddSpanPoint(Ceil(S.X), static_cast<int32_t>(StartRow), Tex, S.Z, S.U, S.V);
        AddSpanPoint(Ceil(E.X), static_cast<int32_t>(EndRow), Tex, E.Z, E.U, E.V);
        return;
    }
    const int64_t N = DY < 0 ? -DY : DY;
    const float IX = static_cast<float>(Ext(DX) / N), IU = static_cast<float>(Ext(DU) / N);
    const float IV = static_cast<float>(Ext(DV) / N), IZ = static_cast<float>(Ext(DZ) / N);
    const int64_t Step = DY > 0 ? 1 : -1;
    const int64_t Rows = static_cast<int64_t>(BackBuffer.ScanLines.size());
    float X = S.X, Z = S.Z, U = S.U, V = S.V;
    int64_t Row = StartRow;
    uint64_t Points = static_cast<uint64_t>(N) + 1;
    // Points in rows outside the image are discarded: before the image only the running
    // values move on, after it nothing changes at all.
    const int64_t Before = Step > 0 ? -Row : Row - (Rows - 1);
    if (Before > 0) {
        const uint64_t Skip = std::min<uint64_t>(static_cast<uint64_t>(Before), Points);
        X = RepeatAdd(X, IX, Skip);
        U = RepeatAdd(U, IU, Skip);
        V = RepeatAdd(V, IV, Skip);
        Z = RepeatAdd(Z, IZ, Skip);
        Row += Step * static_cast<int64_t>(Skip);
        Points -= Skip;
    }
    for (; Points > 0 && Row >= 0 && Row < Rows; --Points, Row += Step) {
        AddSpanPoint(Ceil(X), static_cast<int32_t>(Row), Tex, Z, U, V);
        X = X + IX;
        U = U + IU;
        V = V + IV;
        Z = Z + IZ;
    }
}

void DrawPoly(int32_t PolyIndex) {
    const TPoly& P = Polys[PolyIndex];
    BackBuffer.CurTex = P.Tex;
    const float UV[3][2] = {{P.TexCoords.U0, P.TexCoords.V0},
                            {P.TexCoords.U1, P.TexCoords.V1},
                            {P.TexCoords.U2, P.TexCoords.V2}};
    for (int I = 0; I < 3; ++I) {
        TVect R{0, 0, 0};
        ProjectVertex(Vects[P.Vert[I]], R);
        TriVerts[I] = {R.X, R.Y, R.Z, UV[I][0], UV[I][1]};
    }
    if (!(TriVerts[0].Z > 1.0f && TriVerts[1].Z > 1.0f && TriVerts[2].Z > 1.0f)) return;
    // A corner whose screen position is not a finite 32-bit integer after rounding up cannot
    // be walked: the triangle is dropped like one behind the camera.
    for (const TTriVert& T : TriVerts)
        if (!CeilFits(T.X) || !CeilFits(T.Y)) return;
    for (TTriVert& T : TriVerts) {
        T.Z = 1.0f / T.Z;
        T.U = T.U * T.Z;
        T.V = T.V * T.Z;
    }
    WalkEdge(0, 1);
    WalkEdge(1, 2);
    WalkEdge(2, 0);
    ++BackBuffer.PolyCount;
    // Every entry of LineFill back to 0: only the rows between the corners were touched.
    const int64_t Rows = static_cast<int64_t>(BackBuffer.LineFill.size());
    int64_t Low = Ceil(TriVerts[0].Y), High = Low;
    for (const TTriVert& T : TriVerts) {
        Low = std::min<int64_t>(Low, Ceil(T.Y));
        High = std::max<int64_t>(High, Ceil(T.Y));
    }
    for (int64_t R = std::max<int64_t>(Low, 0); R <= std::min(High, Rows - 1); ++R) BackBuffer.LineFill[R] = 0;
}

namespace {

// State that span filling carries from pixel to pixel within one run over rows.
struct TFillState {
    uint32_t Count = 0;        // pixels that passed the depth test (wraps like the 32-bit count)
    float TU = 0, TV = 0;      // texture coordinates of the last drawn pixel with depth above 0
};

// A depth test against an empty pixel (depth 0) passes unless Z <= 0.
inline bool PassesEmpty(float Z) { return !(0.0f >= Z); }

// Pixels beside the image: each reads depth 0 and is counted when it passes; nothing is
// written. Runs Count pixels from (Z, U, V) and leaves them at the first pixel after the run.
void BesideImage(uint64_t Count, float& Z, float& U, float& V, float DZ, float DU, float DV, TFillState& F) {
    // Short runs, and runs whose depth is not finite, go pixel by pixel until the depth
    // stops changing.
    while (Count > 0 && (Count <= 64 || !std::isfinite(Z) || !std::isfinite(DZ))) {
        if (PassesEmpty(Z)) {
            ++F.Count;
            if (Z > 0.0f) {
                const float W = 1.0f / Z;
                F.TU = U * W;
                F.TV = V * W;
            }
        }
        const float Next = Z + DZ;
        U = U + DU;
        V = V + DV;
        --Count;
        const bool Constant = Next == Z || (std::isnan(Next) && std::isnan(Z));
        Z = Next;
        if (Constant && !std::isfinite(Z) && Count > 0) {
            // From here on every pixel has the same depth.
            if (PassesEmpty(Z)) {
                F.Count += static_cast<uint32_t>(Count);
                if (Z > 0.0f) {
                    const float UL = RepeatAdd(U, DU, Count - 1), VL = RepeatAdd(V, DV, Count - 1);
                    const float W = 1.0f / Z;
                    F.TU = UL * W;
                    F.TV = VL * W;
                }
            }
            U = RepeatAdd(U, DU, Count);
            V = RepeatAdd(V, DV, Count);
            return;
        }
    }
    if (Count == 0) return;
    // Finite depths move monotonically, so the pixels that pass form one run at the start or
    // at the end: find its edge by bisection.
    uint64_t Drawn = 0, Last = 0;  // number passing, index of the last one
    if (DZ == 0.0f) {
        Drawn = Z > 0.0f ? Count : 0;
        Last = Count - 1;
    } else {
        const bool Rising = DZ > 0.0f;
        // First index whose pass/fail differs from index 0's, in [1, Count].
        const bool FirstPasses = Z > 0.0f;
        uint64_t Lo = 1, Hi = Count;
        while (Lo < Hi) {
            const uint64_t Mid = Lo + (Hi - Lo) / 2;
            if ((RepeatAdd(Z, DZ, Mid) > 0.0f) != FirstPasses) Hi = Mid;
            else Lo = Mid + 1;
        }
        if (FirstPasses) {
            Drawn = Lo;
            Last = Lo - 1;
        } else {
            Drawn = Count - Lo;
            Last = Count - 1;
        }
        (void)Rising;
    }
    if (Drawn > 0) {
        F.Count += static_cast<uint32_t>(Drawn);
        const float ZL = RepeatAdd(Z, DZ, Last);
        const float W = 1.0f / ZL;
        F.TU = RepeatAdd(U, DU, Last) * W;
        F.TV = RepeatAdd(V, DV, Last) * W;
    }
    Z = RepeatAdd(Z, DZ, Count);
    U = RepeatAdd(U, DU, Count);
    V = RepeatAdd(V, DV, Count);
}

// P rounded to the nearest integer, ties to even (the default rounding mode); |P| < 2^62.
inline int64_t RoundHalfEven(double P) {
#if defined(__SSE2__)
    return _mm_cvtsd_si64(_mm_set_sd(P));
#else
    return std::llrint(P);
#endif
}

// The texel index for coordinate T across Size texels, in double where the product is exact
// (Size up to 2^28).
inline bool TexelIndexFast(float T, int32_t Size, int32_t& Index) {
    const double P = static_cast<double>(Size - 1) * T;
    if (!(P >= -1.0 && P <= static_cast<double>(Size))) return false;
    const int64_t R = RoundHalfEven(P);
    if (R < 0 || R > Size - 1) return false;
    Index = static_cast<int32_t>(R);
    return true;
}

// Fills the spans of rows [First, Last).
void FillRows(int32_t First, int32_t Last, TFillState& Out) {
    TFillState F = Out;  // kept local: parts of different threads may share a cache line
    TBackBuffer& B = BackBuffer;
    const int32_t Width = B.Bitmap->Width(), Height = B.Bitmap->Height();
    TQuickPixels& Target = *B.Pixels;
    const bool Direct = Target.BPP == 32;
    for (int32_t Row = First; Row < Last; ++Row) {
        float* const Depths = B.ZBuffer[Row];
        int32_t* const Numbers = B.PolyBuffer[Row];
        uint8_t* const Image = Direct && Row < Height ? Target.Row0 + static_cast<ptrdiff_t>(Height - 1 - Row) * Target.Stride : nullptr;
        for (const TSpan& S : B.ScanLines[Row]) {
            if (S.PolyNo < 0) continue;
            if (!(Ext(S.Z[0]) < 0.2L && Ext(S.Z[1]) < 0.2L)) continue;
            if (Ext(GetDepth(S.X[0], Row)) - 0.01L >= Ext(S.Z[0]) &&
                Ext(GetDepth(S.X[1], Row)) - 0.01L >= Ext(S.Z[1]))
                continue;
            const int64_t Diff = int64_t{S.X[1]} - S.X[0];
            const int32_t Step = Diff > 0 ? 1 : (Diff < 0 ? -1 : 0);
            const int64_t N = Diff < 0 ? -Diff : Diff;
            float DZ = 0.0f, DU = 0.0f, DV = 0.0f;
            if (N != 0) {
                DZ = static_cast<float>((Ext(S.Z[1]) - S.Z[0]) / N);
                DU = static_cast<float>((Ext(S.U[1]) - S.U[0]) / N);
                DV = static_cast<float>((Ext(S.V[1]) - S.V[0]) / N);
            }
            // A texture index that names no texture shows as outside every texture.
            const bool HasTexture = S.Tex >= 0 && static_cast<size_t>(S.Tex) < Textures.size() &&
                                    static_cast<size_t>(S.Tex) < TexturePixels.size();
            TQuickPixels* const Texture = HasTexture ? TexturePixels[S.Tex].get() : nullptr;
            const int32_t TexW = HasTexture ? Textures[S.Tex]->Width() : 0;
            const int32_t TexH = HasTexture ? Textures[S.Tex]->Height() : 0;
            const bool FastTexel = HasTexture && TexW <= (1 << 28) && TexH <= (1 << 28);
            const bool DirectTexture = Direct && HasTexture && Texture->BPP == 32;

            // Pixel j of the span is column X[0] + j * Step, j = 0 .. N; [J0, J1] are on the image.
            int64_t J0, J1;
            if (Step >= 0) {
                J0 = std::max<int64_t>(0, -int64_t{S.X[0]});
                J1 = std::min<int64_t>(N, int64_t{Width} - 1 - S.X[0]);
            } else {
                J0 = std::max<int64_t>(0, int64_t{S.X[0]} - (Width - 1));
                J1 = std::min<int64_t>(N, S.X[0]);
            }
            if (Row >= Height) J1 = J0 - 1;
            float Z = S.Z[0], U = S.U[0], V = S.V[0];
            if (J0 > J1) {
                BesideImage(static_cast<uint64_t>(N) + 1, Z, U, V, DZ, DU, DV, F);
                continue;
            }
            BesideImage(static_cast<uint64_t>(J0), Z, U, V, DZ, DU, DV, F);
            int32_t C = static_cast<int32_t>(S.X[0] + J0 * Step);
            if (DirectTexture && FastTexel) {
                // 32-bit texels to 32-bit pixels: the same bytes with the fourth one cleared.
                uint32_t* const Pixels = reinterpret_cast<uint32_t*>(Image);
                const uint8_t* const Texels = Texture->Row0;
                const ptrdiff_t TexStride = Texture->Stride;
                const double SpanU = TexW - 1, SpanV = TexH - 1, LimitU = TexW, LimitV = TexH;
                const int32_t PolyNo = S.PolyNo;
                uint32_t Count = F.Count;
                float TU = F.TU, TV = F.TV;
                for (int64_t J = J0; J <= J1; ++J, C += Step) {
                    if (!(Depths[C] >= Z)) {
                        Depths[C] = Z;
                        Numbers[C] = PolyNo;
                        ++Count;
                        if (Z > 0.0f) {
                            const float W = 1.0f / Z;
                            TU = U * W;
                            TV = V * W;
                        }
                        const double PU = SpanU * TU, PV = SpanV * TV;
                        uint32_t Pixel = OutsidePixel;
                        if (PU >= -1.0 && PU <= LimitU && PV >= -1.0 && PV <= LimitV) {
                            const int64_t TX = RoundHalfEven(PU), TY = RoundHalfEven(PV);
                            if (static_cast<uint64_t>(TX) < static_cast<uint64_t>(TexW) &&
                                static_cast<uint64_t>(TY) < static_cast<uint64_t>(TexH)) {
                                std::memcpy(&Pixel, Texels + TY * TexStride + 4 * TX, 4);
                                Pixel &= 0x00FFFFFF;
                            }
                        }
                        Pixels[C] = Pixel;
                    }
                    U = U + DU;
                    V = V + DV;
                    Z = Z + DZ;
                }
                F.Count = Count;
                F.TU = TU;
                F.TV = TV;
            } else {
                for (int64_t J = J0; J <= J1; ++J, C += Step) {
                    if (!(Depths[C] >= Z)) {
                        Depths[C] = Z;
                        Numbers[C] = S.PolyNo;
                        ++F.Count;
                        if (Z > 0.0f) {
                            const float W = 1.0f / Z;
                            F.TU = U * W;
                            F.TV = V * W;
                        }
                        int32_t TX, TY;
                        const bool Inside = FastTexel ? TexelIndexFast(F.TU, TexW, TX) && TexelIndexFast(F.TV, TexH, TY)
                                                      : HasTexture && TexelIndex(F.TU, TexW, TX) && TexelIndex(F.TV, TexH, TY);
                        PutPixel(C, Row, Inside ? Texture->ReadPixel(TX, TY) : OutsideColour);
                    }
                    U = U + DU;
                    V = V + DV;
                    Z = Z + DZ;
                }
            }
            if (J1 < N) BesideImage(static_cast<uint64_t>(N - J1), Z, U, V, DZ, DU, DV, F);
        }
    }
    Out = F;
}

} // namespace

void FillSpans() {
    TBackBuffer& B = BackBuffer;
    const int32_t Width = B.Bitmap->Width();
    const int32_t Rows = static_cast<int32_t>(B.ScanLines.size());
    // Spans wholly beside the image are marked; a span whose depth is not a number could make
    // a pixel draw with the coordinates of the one before it, possibly on another row, so
    // rows are then filled in order on this thread.
    bool Ordered = false;
    for (TScanLine& Line : B.ScanLines)
        for (TSpan& S : Line) {
            if (S.X[0] < 0 && S.X[1] < 0) S.PolyNo = -1;
            if (S.X[0] > Width - 1 && S.X[1] > Width - 1) S.PolyNo = -1;
            if (S.PolyNo >= 0 && !(std::isfinite(S.Z[0]) && std::isfinite(S.Z[1]))) Ordered = true;
        }
    TFillState Total;
    if (Ordered || ThreadCount() == 1) {
        FillRows(0, Rows, Total);
    } else {
        std::vector<TFillState> Parts(static_cast<size_t>(ThreadCount()));
        ParallelRows(Rows, [&](int32_t Part, int32_t First, int32_t Last) { FillRows(First, Last, Parts[Part]); });
        for (const TFillState& P : Parts) Total.Count += P.Count;
    }
    PixelCount = static_cast<int32_t>(Total.Count);
}

} // namespace engine
