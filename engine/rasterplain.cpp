// The plain algorithms of edge walking and span filling, row by row and pixel by pixel, written
// once and as plainly as they can be. They are the "plain" fill kernel, and every faster path
// (the set-up in rastersetup.cpp, the loops of spanfill.cpp and the vector kernels of
// spanfill_avx2.cpp, spanfill_avx512.cpp, spanfill_neon.cpp and spanfill_simd128.cpp) must
// give exactly what they give, bit for bit: every point, span, pixel, depth, polygon number and
// count. Values are floats; a compound expression is worked out in extended precision and
// rounded to float where it is stored. The rules of which spans are filled, the texel and dark
// green are written once, in spanrules.h, for these and the faster paths alike.
#include "engine/raster.h"

#include "engine/backbuffer.h"
#include "engine/extended.h"
#include "engine/spanrules.h"
#include "engine/store.h"

#include <cmath>

namespace engine {

using namespace spanrules;

namespace {

// Corners reach here only once their screen positions round up to 32-bit integers.
int32_t PlainCeil(float V) { return static_cast<int32_t>(std::ceil(V)); }

} // namespace

// The edge walk: X, U, V and Z start at corner I and step once per row to corner J, each step
// (end - start) / rows rounded once to a float; X is rounded up to its column. An edge within
// one row stores both of its ends.
void PlainWalkEdge(int32_t I, int32_t J) {
    const TTriVert S = TriVerts[I], E = TriVerts[J];
    const float DX = E.X - S.X, DU = E.U - S.U, DV = E.V - S.V, DZ = E.Z - S.Z;
    const int64_t DY = int64_t{PlainCeil(E.Y)} - PlainCeil(S.Y);
    if (DY == 0) {
        AddSpanPoint(PlainCeil(S.X), PlainCeil(S.Y), BackBuffer.CurTex, S.Z, S.U, S.V);
        AddSpanPoint(PlainCeil(E.X), PlainCeil(E.Y), BackBuffer.CurTex, E.Z, E.U, E.V);
        return;
    }
    const int64_t N = DY < 0 ? -DY : DY, Step = DY > 0 ? 1 : -1;
    const float IX = static_cast<float>(Ext(DX) / N), IU = static_cast<float>(Ext(DU) / N);
    const float IV = static_cast<float>(Ext(DV) / N), IZ = static_cast<float>(Ext(DZ) / N);
    float X = S.X, Z = S.Z, U = S.U, V = S.V;
    for (int64_t Row = PlainCeil(S.Y); Row != PlainCeil(E.Y) + Step; Row += Step) {
        AddSpanPoint(PlainCeil(X), static_cast<int32_t>(Row), BackBuffer.CurTex, Z, U, V);
        X = X + IX;
        U = U + IU;
        V = V + IV;
        Z = Z + IZ;
    }
}

// Span filling. A span wholly beside the image is marked (polygon number -1) and skipped, so is
// one with an end at depth 0.2 or more (too near), and one whose both ends lie 0.01 or more
// behind what the depth buffer holds there (hidden). Otherwise Z, U and V run from the first
// end to the second, stepping (end - start) / pixels rounded once to a float, and at each pixel
// the one pixel rule applies:
//   the pixel is drawn unless the stored depth is at least Z (beside the image it reads 0);
//   a drawn pixel takes depth Z and the span's polygon number and is counted;
//   when Z is above 0 the texture coordinates become U / Z and V / Z (as U * (1 / Z)), else
//   they stay those of the pixel drawn before it, in any span or row;
//   its colour is the texel nearest (Size - 1) * coordinate, rounded half to even, or dark
//   green when that lies outside the texture or the span names no texture.
void PlainFillSpans() {
    uint32_t Count = 0;  // wraps like a 32-bit count
    const int32_t Width = BackBuffer.Bitmap->Width();
    for (TScanLine& L : BackBuffer.ScanLines)
        for (TSpan& S : L)
            if (WhollyBeside(S.X[0], S.X[1], Width)) S.PolyNo = -1;
    float TU = 0, TV = 0;
    for (int32_t Row = 0; Row < static_cast<int32_t>(BackBuffer.ScanLines.size()); ++Row)
        for (const TSpan& S : BackBuffer.ScanLines[Row]) {
            if (S.PolyNo < 0) continue;
            if (TooNear(S.Z[0], S.Z[1])) continue;
            if (Hides(GetDepth(S.X[0], Row), S.Z[0]) && Hides(GetDepth(S.X[1], Row), S.Z[1])) continue;
            const int64_t Diff = int64_t{S.X[1]} - S.X[0];
            const int32_t Step = Diff > 0 ? 1 : (Diff < 0 ? -1 : 0);
            const int64_t N = Diff < 0 ? -Diff : Diff;
            float DZ = 0, DU = 0, DV = 0;
            if (N != 0) {
                DZ = static_cast<float>((Ext(S.Z[1]) - S.Z[0]) / N);
                DU = static_cast<float>((Ext(S.U[1]) - S.U[0]) / N);
                DV = static_cast<float>((Ext(S.V[1]) - S.V[0]) / N);
            }
            const bool HasTexture = S.Tex >= 0 && static_cast<size_t>(S.Tex) < Textures.size() &&
                                    static_cast<size_t>(S.Tex) < TexturePixels.size();
            const TTexelGrid<Ext> Texels(HasTexture ? Textures[S.Tex]->Width() : 0, HasTexture ? Textures[S.Tex]->Height() : 0);
            float Z = S.Z[0], U = S.U[0], V = S.V[0];
            for (int32_t C = S.X[0];; C += Step) {
                if (!(GetDepth(C, Row) >= Z)) {
                    SetDepth(C, Row, Z);
                    SetPolyNo(C, Row, S.PolyNo);
                    ++Count;
                    if (Z > 0) {
                        const float W = 1.0f / Z;
                        TU = U * W;
                        TV = V * W;
                    }
                    TColor Colour = DarkGreen;
                    int64_t TX, TY;
                    if (HasTexture && Texels.At(TU, TV, TX, TY))
                        Colour = TexturePixels[S.Tex]->ReadPixel(static_cast<int32_t>(TX), static_cast<int32_t>(TY));
                    PutPixel(C, Row, Colour);
                }
                U = U + DU;
                V = V + DV;
                Z = Z + DZ;
                if (C == S.X[1]) break;
            }
        }
    PixelCount = static_cast<int32_t>(Count);
}

} // namespace engine
