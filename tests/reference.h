// The plain algorithms of edge walking and span filling, pixel by pixel and row by row, that
// the rasterizer's shortcuts are checked against.
#pragma once

#include "support.h"

#include "engine/extended.h"

#include <cmath>

namespace engine::test {

// 0.2 and 0.01 rounded to 64 significant bits, as the extended literals 0.2L and 0.01L.
inline constexpr Ext PlainFifth = ExtScaled(0xCCCCCCCCCCCCCCCDULL, -66);
// The significand is about 0.64 x 2^64, so scaling by 2^-70 leaves 0.64 / 64 = 0.01.
inline constexpr Ext PlainHundredth = ExtScaled(0xA3D70A3D70A3D70AULL, -70);

inline int32_t PlainCeil(float V) { return static_cast<int32_t>(std::ceil(V)); }

// Every row of the edge, one AddSpanPoint each.
inline void PlainWalkEdge(int32_t I, int32_t J) {
    const TTriVert S = TriVerts[I], E = TriVerts[J];
    const float DX = E.X - S.X, DU = E.U - S.U, DV = E.V - S.V, DZ = E.Z - S.Z;
    // Widened before subtracting, so rows at opposite ends of the int32_t range cannot overflow.
    const int64_t DY = int64_t{PlainCeil(E.Y)} - PlainCeil(S.Y);
    // An edge within one row has no row count to divide by, so it contributes just its two ends.
    if (DY == 0) {
        AddSpanPoint(PlainCeil(S.X), PlainCeil(S.Y), BackBuffer.CurTex, S.Z, S.U, S.V);
        AddSpanPoint(PlainCeil(E.X), PlainCeil(E.Y), BackBuffer.CurTex, E.Z, E.U, E.V);
        return;
    }
    // Both end rows are included: Y from 2.3 to 5.0 gives N = 2 and visits rows 3, 4 and 5.
    const int64_t N = DY < 0 ? -DY : DY, Step = DY > 0 ? 1 : -1;
    const float IX = static_cast<float>(Ext(DX) / N), IU = static_cast<float>(Ext(DU) / N);
    const float IV = static_cast<float>(Ext(DV) / N), IZ = static_cast<float>(Ext(DZ) / N);
    float X = S.X, Z = S.Z, U = S.U, V = S.V;
    for (int64_t Row = PlainCeil(S.Y); Row != PlainCeil(E.Y) + Step; Row += Step) {
        AddSpanPoint(PlainCeil(X), static_cast<int32_t>(Row), BackBuffer.CurTex, Z, U, V);
        // Float steps accumulate their rounding, so the last row gets the summed values rather
        // than E's own.
        X = X + IX;
        U = U + IU;
        V = V + IV;
        Z = Z + IZ;
    }
}

// Every pixel of every span through the guarded operations and the accessors.
inline void PlainFillSpans() {
    uint32_t Count = 0;
    const int32_t Width = BackBuffer.Bitmap->Width();
    for (TScanLine& L : BackBuffer.ScanLines)
        for (TSpan& S : L) {
            // Marks the stored span itself. At width 320, ends 320 and 400 are rejected, while 319
            // and 400 stay.
            if (S.X[0] < 0 && S.X[1] < 0) S.PolyNo = -1;
            if (S.X[0] > Width - 1 && S.X[1] > Width - 1) S.PolyNo = -1;
        }
    // Declared outside the loops because a pixel whose Z is not positive reuses the previous
    // coordinates, even those of an earlier span.
    float TU = 0, TV = 0;
    for (int32_t Row = 0; Row < static_cast<int32_t>(BackBuffer.ScanLines.size()); ++Row)
        for (const TSpan& S : BackBuffer.ScanLines[Row]) {
            if (S.PolyNo < 0) continue;
            if (!(Ext(S.Z[0]) < PlainFifth && Ext(S.Z[1]) < PlainFifth)) continue;
            // Larger Z wins. The span is dropped only if both ends are behind by at least 0.01:
            // stored 0.15 drops 0.13 but not 0.145.
            if (Ext(GetDepth(S.X[0], Row)) - PlainHundredth >= S.Z[0] && Ext(GetDepth(S.X[1], Row)) - PlainHundredth >= S.Z[1])
                continue;
            const int64_t Diff = int64_t{S.X[1]} - S.X[0];
            const int32_t Step = Diff > 0 ? 1 : (Diff < 0 ? -1 : 0);
            const int64_t N = Diff < 0 ? -Diff : Diff;
            float DZ = 0, DU = 0, DV = 0;
            if (N != 0) {
                DZ = static_cast<float>((Ext(S.Z[1]) - S.Z[0]) / N);
                DU = static_cast<float>((Ext(S.U[1]) - S.U[0]) / N);
                DV = static_cast<float>((Ext(S.V[1]) - S.V[0]) / N);
            }
            const int32_t TW = Textures[S.Tex]->Width(), TH = Textures[S.Tex]->Height();
            float Z = S.Z[0], U = S.U[0], V = S.V[0];
            // The exit test follows the pixel, so both ends are drawn and a one-pixel span, with
            // Step 0, still ends.
            for (int32_t C = S.X[0];; C += Step) {
                // Equal depth keeps the earlier pixel.
                if (!(GetDepth(C, Row) >= Z)) {
                    SetDepth(C, Row, Z);
                    SetPolyNo(C, Row, S.PolyNo);
                    ++Count;
                    if (Z > 0) {
                        // U and V step linearly and are divided by Z per pixel: U 0.05 at Z 0.1
                        // gives TU 0.5.
                        const float W = 1.0f / Z;
                        TU = U * W;
                        TV = V * W;
                    }
                    const Ext PX = Ext(TW - 1) * TU, PY = Ext(TH - 1) * TV;
                    TColor Colour = 0x008000;
                    // Bounds the value before integer conversion; the exact test follows, since PX
                    // = TW passes here yet is no valid column.
                    if (PX >= -1 && PX <= TW && PY >= -1 && PY <= TH) {
                        const int64_t TX = ExtRoundToInt(PX), TY = ExtRoundToInt(PY);
                        if (TX >= 0 && TX < TW && TY >= 0 && TY < TH)
                            Colour = TexturePixels[S.Tex]->ReadPixel(static_cast<int32_t>(TX), static_cast<int32_t>(TY));
                    }
                    PutPixel(C, Row, Colour);
                }
                U = U + DU;
                V = V + DV;
                Z = Z + DZ;
                if (C == S.X[1]) break;
            }
        }
    // Pixels drawn over by a later span are counted again.
    PixelCount = static_cast<int32_t>(Count);
}

} // namespace engine::test
