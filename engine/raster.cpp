#include "engine/raster.h"

#include "engine/backbuffer.h"
#include "engine/store.h"

#include <cmath>
#include <cstdlib>

namespace engine {

TTriVert TriVerts[3];

namespace {

using Ext = long double;

constexpr TColor EdgeColour = 0x0000FF;     // red
constexpr TColor OutsideColour = 0x008000;  // dark green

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
    float X = S.X, Z = S.Z, U = S.U, V = S.V;
    for (int64_t Row = StartRow; Row != EndRow + Step; Row += Step) {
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
    std::fill(BackBuffer.LineFill.begin(), BackBuffer.LineFill.end(), 0);
}

void FillSpans() {
    TBackBuffer& B = BackBuffer;
    uint32_t Count = 0;
    const int32_t Width = B.Bitmap->Width();
    const int32_t Rows = static_cast<int32_t>(B.ScanLines.size());
    for (TScanLine& Line : B.ScanLines)
        for (TSpan& S : Line) {
            if (S.X[0] < 0 && S.X[1] < 0) S.PolyNo = -1;
            if (S.X[0] > Width - 1 && S.X[1] > Width - 1) S.PolyNo = -1;
        }
    float TU = 0.0f, TV = 0.0f;
    for (int32_t Row = 0; Row < Rows; ++Row) {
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
            const int32_t TexW = HasTexture ? Textures[S.Tex]->Width() : 0;
            const int32_t TexH = HasTexture ? Textures[S.Tex]->Height() : 0;
            float Z = S.Z[0], U = S.U[0], V = S.V[0];
            for (int32_t C = S.X[0];; C += Step) {
                if (!(GetDepth(C, Row) >= Z)) {
                    SetDepth(C, Row, Z);
                    SetPolyNo(C, Row, S.PolyNo);
                    ++Count;
                    if (Z > 0.0f) {
                        const float W = 1.0f / Z;
                        TU = U * W;
                        TV = V * W;
                    }
                    int32_t TX, TY;
                    TColor Colour = OutsideColour;
                    if (HasTexture && TexelIndex(TU, TexW, TX) && TexelIndex(TV, TexH, TY))
                        Colour = TexturePixels[S.Tex]->ReadPixel(TX, TY);
                    PutPixel(C, Row, Colour);
                }
                U = U + DU;
                V = V + DV;
                Z = Z + DZ;
                if (C == S.X[1]) break;
            }
        }
    }
    PixelCount = static_cast<int32_t>(Count);
}

} // namespace engine
