#include "engine/raster.h"

#include "engine/backbuffer.h"
#include "engine/extended.h"
#include "engine/floatsteps.h"
#include "engine/parallel.h"
#include "engine/store.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace engine {

TTriVert TriVerts[3];

namespace {

constexpr TColor EdgeColour = 0x0000FF;     // red
constexpr TColor OutsideColour = 0x008000;  // dark green
constexpr uint32_t OutsidePixel = 0x00008000;  // its 32-bit pixel: bytes blue 0, green 128, red 0, 0

// Whether ceil(V) is a 32-bit integer (false for NaN and infinities).
inline bool CeilFits(float V) { return V >= -2147483648.0f && V < 2147483648.0f; }

// The smallest integer not below V, saturated to the 32-bit range. Inside the range the
// truncation is exact, and a float of 2^24 or more is a whole number already.
inline int32_t Ceil(float V) {
    if (!(V > -2147483648.0f)) return INT32_MIN;
    if (!(V < 2147483648.0f)) return INT32_MAX;
    const int32_t T = static_cast<int32_t>(V);
    return T + (static_cast<float>(T) < V);
}

// The texel index for coordinate T across Size texels, rounded half to even; false when it
// falls outside 0 to Size - 1 (or is not a number).
inline bool TexelIndex(float T, int32_t Size, int32_t& Index) {
    const Ext P = Ext(Size - 1) * T;
    if (!(P >= Ext(-1) && P <= Ext(Size))) return false;
    const int64_t R = ExtRoundToInt(P);
    if (R < 0 || R > Size - 1) return false;
    Index = static_cast<int32_t>(R);
    return true;
}

// (B - A) / N rounded once to a float from extended precision. The double quotient is within
// 2^-53 of the exact one when B - A is exact in double (the operands' exponents at most 29
// apart); when every value within 2^-50 of it rounds to the same float, so do the exact and
// the extended quotients.
inline float StepOf(float A, float B, int64_t N) {
    const int32_t EA = std::bit_cast<uint32_t>(A) >> 23 & 0xFF, EB = std::bit_cast<uint32_t>(B) >> 23 & 0xFF;
    if (EA != 0xFF && EB != 0xFF && (A == 0.0f || B == 0.0f || std::abs(EA - EB) <= 29)) {
        const double Q = (static_cast<double>(B) - static_cast<double>(A)) / static_cast<double>(N);
        const float F = static_cast<float>(Q);
        if (static_cast<float>(Q * (1 + 0x1p-50)) == F && static_cast<float>(Q * (1 - 0x1p-50)) == F) return F;
    }
    return static_cast<float>((Ext(B) - A) / N);
}

// Where the points of the polygon being set up go, taken once per edge.
struct TPointTarget {
    TScanLine* Lines;
    int32_t* Fill;
    int64_t Rows;          // entries of ScanLines
    uint8_t* Top;          // first byte of the image's top row, when pixels are plain 32-bit words
    ptrdiff_t Stride;
    int32_t Width, Height;
    int32_t PolyNo;

    TPointTarget() {
        TBackBuffer& B = BackBuffer;
        Lines = B.ScanLines.data();
        Fill = B.LineFill.data();
        Rows = static_cast<int64_t>(B.ScanLines.size());
        Width = B.Bitmap ? B.Bitmap->Width() : 0;
        Height = B.Bitmap ? B.Bitmap->Height() : 0;
        const bool Direct = B.Bitmap && B.Pixels && B.Pixels->BPP == 32;
        Top = Direct ? B.Pixels->Row0 : nullptr;
        Stride = Direct ? B.Pixels->Stride : 0;
        PolyNo = B.PolyCount;
    }
};

// AddSpanPoint for a row already known to be one of ScanLines.
__attribute__((always_inline)) inline void StorePoint(const TPointTarget& T, int32_t X, int32_t Row, int32_t Tex, float Z, float U, float V) {
    if (Row < T.Height && static_cast<uint32_t>(X) < static_cast<uint32_t>(T.Width)) {
        if (T.Top) {
            // The 32-bit pixel of pure red: bytes blue 0, green 0, red 255, 0.
            const uint32_t Red = 0x00FF0000;
            std::memcpy(T.Top + (T.Height - 1 - Row) * T.Stride + 4 * static_cast<ptrdiff_t>(X), &Red, 4);
        } else {
            PutPixel(X, Row, EdgeColour);
        }
    }
    const int32_t K = T.Fill[Row];
    TScanLine& Line = T.Lines[Row];
    if (K == 0) {
        Line.emplace_back();
        Line.back().PolyNo = T.PolyNo;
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
    T.Fill[Row] = End + 1;
}

// StorePoint out of line, for the few points not in an edge's run of rows.
__attribute__((noinline)) void StoreOnePoint(const TPointTarget& T, int32_t X, int32_t Row, int32_t Tex, float Z, float U,
                                             float V) {
    StorePoint(T, X, Row, Tex, Z, U, V);
}

} // namespace

void AddSpanPoint(int32_t X, int32_t Row, int32_t Tex, float Z, float U, float V) {
    if (Row < 0 || Row > static_cast<int32_t>(BackBuffer.ScanLines.size()) - 1) return;
    StoreOnePoint(TPointTarget(), X, Row, Tex, Z, U, V);
}

namespace {

// The points of the edge from corner S to corner E in rows [Low, High) of ScanLines, as
// WalkEdge stores them.
__attribute__((flatten)) void WalkRows(const TTriVert& S, const TTriVert& E, int32_t Tex, const TPointTarget& Target,
                                        int64_t Low, int64_t High) {
    const TPointTarget T = Target;  // a copy the stores below cannot alias
    const float DX = E.X - S.X, DU = E.U - S.U, DV = E.V - S.V, DZ = E.Z - S.Z;
    const int64_t StartRow = Ceil(S.Y), EndRow = Ceil(E.Y);
    const int64_t DY = EndRow - StartRow;
    if (DY == 0) {
        if (StartRow >= Low && StartRow < High) {
            StoreOnePoint(T, Ceil(S.X), static_cast<int32_t>(StartRow), Tex, S.Z, S.U, S.V);
            StoreOnePoint(T, Ceil(E.X), static_cast<int32_t>(EndRow), Tex, E.Z, E.U, E.V);
        }
        return;
    }
    const int64_t N = DY < 0 ? -DY : DY;
    const float IX = StepOf(0.0f, DX, N), IU = StepOf(0.0f, DU, N), IV = StepOf(0.0f, DV, N), IZ = StepOf(0.0f, DZ, N);
    const int64_t Step = DY > 0 ? 1 : -1;
    // Point k (0 .. N) lies in row StartRow + k * Step; [First, Last] are those in the rows.
    const int64_t First = std::max<int64_t>(0, Step > 0 ? Low - StartRow : StartRow - (High - 1));
    const int64_t Last = std::min<int64_t>(N, Step > 0 ? High - 1 - StartRow : StartRow - Low);
    if (First > Last) return;
    // Before the rows only the running values move on; after them nothing changes at all.
    float X = RepeatAdd(S.X, IX, static_cast<uint64_t>(First)), U = RepeatAdd(S.U, IU, static_cast<uint64_t>(First));
    float V = RepeatAdd(S.V, IV, static_cast<uint64_t>(First)), Z = RepeatAdd(S.Z, IZ, static_cast<uint64_t>(First));
    int32_t R = static_cast<int32_t>(StartRow + First * Step);
    // The points of a batch of rows first, then their stores (which may call out to grow a
    // span list).
    int64_t Inside = Last - First + 1;
    constexpr int32_t Batch = 64;
    int32_t Xs[Batch];
    float Zs[Batch], Us[Batch], Vs[Batch];
    while (Inside > 0) {
        const int32_t M = static_cast<int32_t>(std::min<int64_t>(Inside, Batch));
        for (int32_t K = 0; K < M; ++K) {
            Xs[K] = Ceil(X);
            Zs[K] = Z;
            Us[K] = U;
            Vs[K] = V;
            X = X + IX;
            U = U + IU;
            V = V + IV;
            Z = Z + IZ;
        }
        for (int32_t K = 0; K < M; ++K, R += static_cast<int32_t>(Step)) StorePoint(T, Xs[K], R, Tex, Zs[K], Us[K], Vs[K]);
        Inside -= M;
    }
}

// A polygon's corners after projection and, when accepted, after set-up: Z = 1/W,
// U = U/W, V = V/W. Whether it is drawn (every W above 1 and every screen position
// rounding up to a 32-bit integer) and the rows between its lowest and highest corner.
struct TCorners {
    TTriVert V[3];
    int32_t Tex = 0;
    bool Accepted = false;
    int64_t Low = 0, High = 0;
};

TCorners SetUpCorners(int32_t PolyIndex) {
    const TPoly& P = Polys[PolyIndex];
    TCorners C;
    C.Tex = P.Tex;
    const float UV[3][2] = {{P.TexCoords.U0, P.TexCoords.V0},
                            {P.TexCoords.U1, P.TexCoords.V1},
                            {P.TexCoords.U2, P.TexCoords.V2}};
    for (int I = 0; I < 3; ++I) {
        TVect R{0, 0, 0};
        ProjectVertex(Vects[P.Vert[I]], R);
        C.V[I] = {R.X, R.Y, R.Z, UV[I][0], UV[I][1]};
    }
    if (!(C.V[0].Z > 1.0f && C.V[1].Z > 1.0f && C.V[2].Z > 1.0f)) return C;
    // A corner whose screen position is not a finite 32-bit integer after rounding up cannot
    // be walked: the triangle is dropped like one behind the camera.
    for (const TTriVert& T : C.V)
        if (!CeilFits(T.X) || !CeilFits(T.Y)) return C;
    for (TTriVert& T : C.V) {
        T.Z = 1.0f / T.Z;
        T.U = T.U * T.Z;
        T.V = T.V * T.Z;
    }
    C.Accepted = true;
    C.Low = C.High = Ceil(C.V[0].Y);
    for (const TTriVert& T : C.V) {
        C.Low = std::min<int64_t>(C.Low, Ceil(T.Y));
        C.High = std::max<int64_t>(C.High, Ceil(T.Y));
    }
    return C;
}

// The three edges of an accepted polygon in rows [Low, High), then LineFill back to 0 there
// (only the rows between the corners were touched).
void WalkPolygon(const TCorners& C, const TPointTarget& T, int64_t Low, int64_t High) {
    WalkRows(C.V[0], C.V[1], C.Tex, T, Low, High);
    WalkRows(C.V[1], C.V[2], C.Tex, T, Low, High);
    WalkRows(C.V[2], C.V[0], C.Tex, T, Low, High);
    for (int64_t R = std::max(C.Low, Low); R <= std::min(C.High, High - 1); ++R) T.Fill[R] = 0;
}

} // namespace

void WalkEdge(int32_t I, int32_t J) {
    const TPointTarget T;
    WalkRows(TriVerts[I], TriVerts[J], BackBuffer.CurTex, T, 0, T.Rows);
}

void DrawPoly(int32_t PolyIndex) {
    const TCorners C = SetUpCorners(PolyIndex);
    BackBuffer.CurTex = C.Tex;
    for (int I = 0; I < 3; ++I) TriVerts[I] = C.V[I];
    if (!C.Accepted) return;
    TPointTarget T;
    WalkPolygon(C, T, 0, T.Rows);
    ++BackBuffer.PolyCount;
}

namespace {

// The points of one edge within the image's rows, worked out ahead of storing them: point k
// lies in row Row + k * Step (Step 0: both points of an edge within one row).
struct TEdgePoint {
    int32_t X;
    float Z, U, V;
};
struct TEdgeRun {
    int32_t Row = 0, Step = 0, Count = 0;
    size_t Offset = 0;  // of the first point in the frame's list
};

// The rows of the edge from corner S to corner E within [0, Rows): Run without its points;
// Skip is the number of the edge's points before them.
void EdgeRows(const TTriVert& S, const TTriVert& E, int64_t Rows, TEdgeRun& Run, int64_t& Skip) {
    Run.Count = 0;
    Skip = 0;
    const int64_t StartRow = Ceil(S.Y), EndRow = Ceil(E.Y);
    const int64_t DY = EndRow - StartRow;
    if (DY == 0) {
        if (StartRow >= 0 && StartRow < Rows) {
            Run.Row = static_cast<int32_t>(StartRow);
            Run.Step = 0;
            Run.Count = 2;
        }
        return;
    }
    const int64_t N = DY < 0 ? -DY : DY;
    const int64_t Step = DY > 0 ? 1 : -1;
    const int64_t First = std::max<int64_t>(0, Step > 0 ? -StartRow : StartRow - (Rows - 1));
    const int64_t Last = std::min<int64_t>(N, Step > 0 ? Rows - 1 - StartRow : StartRow);
    if (First > Last) return;
    Run.Row = static_cast<int32_t>(StartRow + First * Step);
    Run.Step = static_cast<int32_t>(Step);
    Run.Count = static_cast<int32_t>(Last - First + 1);
    Skip = First;
}

// Works out the points of Run (from EdgeRows) into Points, as WalkRows would store them.
void EdgePoints(const TTriVert& S, const TTriVert& E, const TEdgeRun& Run, int64_t Skip, TEdgePoint* Points) {
    if (Run.Count == 0) return;
    if (Run.Step == 0) {
        Points[0] = {Ceil(S.X), S.Z, S.U, S.V};
        Points[1] = {Ceil(E.X), E.Z, E.U, E.V};
        return;
    }
    const float DX = E.X - S.X, DU = E.U - S.U, DV = E.V - S.V, DZ = E.Z - S.Z;
    const int64_t DY = int64_t{Ceil(E.Y)} - Ceil(S.Y);
    const int64_t N = DY < 0 ? -DY : DY;
    const float IX = StepOf(0.0f, DX, N), IU = StepOf(0.0f, DU, N), IV = StepOf(0.0f, DV, N), IZ = StepOf(0.0f, DZ, N);
    const uint64_t First = static_cast<uint64_t>(Skip);
    float X = RepeatAdd(S.X, IX, First), U = RepeatAdd(S.U, IU, First);
    float V = RepeatAdd(S.V, IV, First), Z = RepeatAdd(S.Z, IZ, First);
    for (int32_t K = 0; K < Run.Count; ++K) {
        Points[K] = {Ceil(X), Z, U, V};
        X = X + IX;
        U = U + IU;
        V = V + IV;
        Z = Z + IZ;
    }
}

// Stores the points of Run that lie in rows [Low, High).
__attribute__((flatten)) void StoreRun(const TEdgeRun& Run, const TEdgePoint* Points, int32_t Tex, const TPointTarget& Target,
                                        int32_t Low, int32_t High) {
    const TPointTarget T = Target;  // a copy the stores below cannot alias
    int32_t First = 0, Last = Run.Count - 1;
    if (Run.Step == 0) {
        if (Run.Row < Low || Run.Row >= High) return;
    } else if (Run.Step > 0) {
        First = std::max(First, Low - Run.Row);
        Last = std::min(Last, High - 1 - Run.Row);
    } else {
        First = std::max(First, Run.Row - (High - 1));
        Last = std::min(Last, Run.Row - Low);
    }
    for (int32_t K = First; K <= Last; ++K) {
        const TEdgePoint& P = Points[K];
        StorePoint(T, P.X, Run.Row + K * Run.Step, Tex, P.Z, P.U, P.V);
    }
}

} // namespace

// Rows per chunk of the threaded set-up and span filling.
constexpr int32_t PointChunk = 8, FillChunk = 4;

void DrawPolys(int32_t First, int32_t Count) {
    const TPointTarget Target;
    // The red points go straight into 32-bit pixels, row by row; other formats go through the
    // accessor, one polygon after the other.
    if (ThreadCount() == 1 || Count <= 1 || !Target.Top || Target.Rows == 0) {
        for (int32_t I = First; I < First + Count; ++I) DrawPoly(I);
        return;
    }
    // Polygons in batches whose edge points fit a bounded list.
    const int64_t Rows = Target.Rows;
    const int32_t Batch = static_cast<int32_t>(std::max<int64_t>(2, (int64_t{1} << 22) / (3 * Rows)));
    if (Count > Batch) {
        for (int32_t I = First; I < First + Count; I += Batch) DrawPolys(I, std::min(Batch, First + Count - I));
        return;
    }
    // Corners and edge points of every polygon, polygons handed out as the threads come free;
    // edge E of polygon I keeps its points (at most Rows, or 2 in one row) from
    // (3 * I + E) * Slot on.
    const size_t Slot = static_cast<size_t>(Rows) + 2;
    std::vector<TCorners> Corners(static_cast<size_t>(Count));
    std::vector<TEdgeRun> Runs(3 * static_cast<size_t>(Count));
    static std::vector<TEdgePoint> Points;  // kept from frame to frame
    if (Points.size() < Runs.size() * Slot) Points.resize(Runs.size() * Slot);
    std::atomic<int32_t> NextPoly{0};
    ParallelRows(static_cast<int32_t>(Rows), [&](int32_t, int32_t, int32_t) {
        for (;;) {
            const int32_t I = NextPoly.fetch_add(1, std::memory_order_relaxed);
            if (I >= Count) break;
            TCorners& C = Corners[static_cast<size_t>(I)];
            C = SetUpCorners(First + I);
            if (!C.Accepted) continue;
            for (int E = 0; E < 3; ++E) {
                TEdgeRun& Run = Runs[3 * static_cast<size_t>(I) + E];
                int64_t Skip = 0;
                EdgeRows(C.V[E], C.V[(E + 1) % 3], Rows, Run, Skip);
                Run.Offset = (3 * static_cast<size_t>(I) + E) * Slot;
                EdgePoints(C.V[E], C.V[(E + 1) % 3], Run, Skip, Points.data() + Run.Offset);
            }
        }
    });
    std::vector<int32_t> Numbers(static_cast<size_t>(Count));
    std::vector<int32_t> Drawn;  // indexes into Corners of the accepted polygons
    for (int32_t I = 0; I < Count; ++I) {
        Numbers[I] = BackBuffer.PolyCount;
        if (Corners[I].Accepted) {
            ++BackBuffer.PolyCount;
            Drawn.push_back(I);
        }
    }
    const TCorners& Final = Corners.back();
    BackBuffer.CurTex = Final.Tex;
    for (int I = 0; I < 3; ++I) TriVerts[I] = Final.V[I];
    if (Drawn.empty()) return;

    // Then rows in chunks: every chunk takes the points of every polygon in order, keeping
    // only its own rows. Every thread counts the points per row in a LineFill of its own (all
    // 0 again after each polygon, like the shared one), so that threads do not write to the
    // same cache lines.
    ParallelChunks(static_cast<int32_t>(Rows), PointChunk, [&](int32_t, int32_t Low, int32_t High) {
        thread_local std::vector<int32_t> Fill;
        if (Fill.size() < static_cast<size_t>(Rows)) Fill.assign(static_cast<size_t>(Rows), 0);
        TPointTarget T = Target;
        T.Fill = Fill.data();
        for (size_t D = 0; D < Drawn.size(); ++D) {
            const int32_t I = Drawn[D];
            const TCorners& C = Corners[static_cast<size_t>(I)];
            if (C.High < Low || C.Low >= High) continue;
            T.PolyNo = Numbers[static_cast<size_t>(I)];
            for (size_t E = 3 * static_cast<size_t>(I); E < 3 * static_cast<size_t>(I) + 3; ++E)
                StoreRun(Runs[E], Points.data() + Runs[E].Offset, C.Tex, T, Low, High);
            for (int64_t R = std::max<int64_t>(C.Low, Low); R <= std::min<int64_t>(C.High, High - 1); ++R) T.Fill[R] = 0;
        }
    });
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

#if defined(__x86_64__) && defined(__GNUC__)
#define ENGINE_SPANS_AVX2 1
#define ENGINE_AVX2 __attribute__((target("avx2")))

// Whether the machine runs AVX2 code, asked once.
bool HaveAvx2() {
    static const bool Have = __builtin_cpu_supports("avx2");
    return Have;
}

// One span's row and texture, for pixels drawn eight at a time: 32-bit texels addressed by
// row * Pitch + column, in texels, within the 32-bit range.
struct TRunTarget {
    float* Depths;
    int32_t* Numbers;
    uint32_t* Pixels;
    const uint8_t* Texels;
    int32_t Pitch;
    int32_t TexW, TexH;
    int32_t PolyNo;
};

// One pixel as the pixel-by-pixel loop draws it.
inline void DrawPixel32(const TRunTarget& T, int32_t C, float Z, float U, float V, TFillState& F) {
    if (T.Depths[C] >= Z) return;
    T.Depths[C] = Z;
    T.Numbers[C] = T.PolyNo;
    ++F.Count;
    if (Z > 0.0f) {
        const float W = 1.0f / Z;
        F.TU = U * W;
        F.TV = V * W;
    }
    const double PU = static_cast<double>(T.TexW - 1) * F.TU, PV = static_cast<double>(T.TexH - 1) * F.TV;
    uint32_t Pixel = OutsidePixel;
    if (PU >= -1.0 && PU <= T.TexW && PV >= -1.0 && PV <= T.TexH) {
        const int64_t TX = RoundHalfEven(PU), TY = RoundHalfEven(PV);
        if (static_cast<uint64_t>(TX) < static_cast<uint64_t>(T.TexW) && static_cast<uint64_t>(TY) < static_cast<uint64_t>(T.TexH)) {
            std::memcpy(&Pixel, T.Texels + 4 * (TY * T.Pitch + TX), 4);
            Pixel &= 0x00FFFFFF;
        }
    }
    T.Pixels[C] = Pixel;
}

ENGINE_AVX2 inline __m256i Reverse(__m256i V) { return _mm256_permutevar8x32_epi32(V, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }
ENGINE_AVX2 inline __m256 Reverse(__m256 V) { return _mm256_permutevar8x32_ps(V, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0)); }

ENGINE_AVX2 inline float Lane(__m256 V, int32_t I) {
    return _mm_cvtss_f32(_mm256_castps256_ps128(_mm256_permutevar8x32_ps(V, _mm256_set1_epi32(I))));
}

// Texel indexes of coordinates T across Size texels: (Size - 1) * T in double (exact), rounded
// half to even; Inside marks the lanes whose index lies in 0 .. Size - 1.
ENGINE_AVX2 inline __m256i TexelIndexes(__m256 T, __m256d Span, __m256i Top, __m256i& Inside) {
    const __m128i Lo = _mm256_cvtpd_epi32(_mm256_mul_pd(Span, _mm256_cvtps_pd(_mm256_castps256_ps128(T))));
    const __m128i Hi = _mm256_cvtpd_epi32(_mm256_mul_pd(Span, _mm256_cvtps_pd(_mm256_extractf128_ps(T, 1))));
    const __m256i I = _mm256_inserti128_si256(_mm256_castsi128_si256(Lo), Hi, 1);
    // Out-of-range and NaN products convert to INT32_MIN, which fails the unsigned test.
    Inside = _mm256_cmpeq_epi32(_mm256_min_epu32(I, Top), I);
    return I;
}

// The running sums of a run, eight pixels at a time: Z, U, V at lanes [First, First + N) of
// one group, moved on by as many additions. Plain additions, one after the other: the loop
// below overlaps them with the work on the group before.
ENGINE_AVX2 __attribute__((always_inline)) inline void StepSums(float& Z, float& U, float& V, float DZ, float DU, float DV,
                                                                float (&Sums)[3][8], int32_t First, int32_t N) {
    for (int32_t I = First; I < First + N; ++I) {
        Sums[0][I] = Z;
        Sums[1][I] = U;
        Sums[2][I] = V;
        Z = Z + DZ;
        U = U + DU;
        V = V + DV;
    }
}

// Group work on pixels [K, K + 8) of a run, the lanes in Lanes, with the sums of Sums. A run
// moving right covers columns C, C + 1, ..., one moving left C, C - 1, ...; Masked touches only
// the lanes' columns, otherwise all eight columns lie on the image. The depth test, depths and
// polygon numbers are done here; the texels are fetched afterwards for a whole chunk, from
// the codes left in Codes (memory order): a texel index, OutsideCode for the dark green, or
// SkipCode for a column not written. Texel indexes (negative for bottom-up textures) stay
// above both.
constexpr int32_t SkipCode = INT32_MIN, OutsideCode = INT32_MIN + 1;

struct TRunState {
    uint32_t Count;
    int32_t LastLane;     // lane of the last drawn pixel in LastTU, LastTV, or -1
    __m256 LastTU, LastTV;
};

template <bool Left, bool Masked>
ENGINE_AVX2 __attribute__((always_inline)) inline void TestGroup(const TRunTarget& T, int32_t C, int32_t K,
                                                                 const float (&Sums)[3][8], __m256i Lanes, int32_t* Codes,
                                                                 TRunState& R, TFillState& F) {
    const int32_t Base = Left ? C - K - 7 : C + K;  // lowest column of the eight
    const __m256i Skip = _mm256_set1_epi32(SkipCode);
    const __m256 Z = _mm256_load_ps(Sums[0]);
    const __m256i MemLanes = Left ? Reverse(Lanes) : Lanes;
    __m256 Depth = Masked ? _mm256_maskload_ps(T.Depths + Base, MemLanes) : _mm256_loadu_ps(T.Depths + Base);
    if (Left) Depth = Reverse(Depth);
    const __m256 Pass = _mm256_and_ps(_mm256_cmp_ps(Depth, Z, _CMP_NGE_UQ), _mm256_castsi256_ps(Lanes));
    const uint32_t Passed = static_cast<uint32_t>(_mm256_movemask_ps(Pass));
    if (Passed == 0) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(Codes), Skip);
        return;
    }
    const uint32_t Positive = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(Z, _mm256_setzero_ps(), _CMP_GT_OQ)));
    if ((Passed & ~Positive) != 0) {
        // A passing depth not above 0 keeps the coordinates of the pixel before it: this group
        // goes one pixel at a time, pixels included.
        if (R.LastLane >= 0) {
            F.TU = Lane(R.LastTU, R.LastLane);
            F.TV = Lane(R.LastTV, R.LastLane);
            R.LastLane = -1;
        }
        F.Count = R.Count;
        for (int32_t I = 0; I < 8; ++I)
            if (Passed >> I & 1) DrawPixel32(T, Left ? C - K - I : C + K + I, Sums[0][I], Sums[1][I], Sums[2][I], F);
        R.Count = F.Count;
        _mm256_store_si256(reinterpret_cast<__m256i*>(Codes), Skip);
        return;
    }
    const __m256 W = _mm256_div_ps(_mm256_set1_ps(1.0f), Z);
    const __m256 TU = _mm256_mul_ps(_mm256_load_ps(Sums[1]), W), TV = _mm256_mul_ps(_mm256_load_ps(Sums[2]), W);
    __m256i InX, InY;
    const __m256i TX = TexelIndexes(TU, _mm256_set1_pd(T.TexW - 1), _mm256_set1_epi32(T.TexW - 1), InX);
    const __m256i TY = TexelIndexes(TV, _mm256_set1_pd(T.TexH - 1), _mm256_set1_epi32(T.TexH - 1), InY);
    const __m256i PassI = _mm256_castps_si256(Pass);
    const __m256i Index = _mm256_add_epi32(_mm256_mullo_epi32(TY, _mm256_set1_epi32(T.Pitch)), TX);
    __m256i Code = _mm256_blendv_epi8(_mm256_set1_epi32(OutsideCode), Index, _mm256_and_si256(InX, InY));
    Code = _mm256_blendv_epi8(Skip, Code, PassI);
    const __m256i MemPass = Left ? Reverse(PassI) : PassI;
    _mm256_store_si256(reinterpret_cast<__m256i*>(Codes), Left ? Reverse(Code) : Code);
    int32_t* const Numbers = T.Numbers + Base;
    const __m256i Number = _mm256_set1_epi32(T.PolyNo);
    if (Masked) {
        _mm256_maskstore_ps(T.Depths + Base, MemPass, Left ? Reverse(Z) : Z);
        _mm256_maskstore_epi32(Numbers, MemPass, Number);
    } else {
        // All eight columns lie on the image and belong to this row: blend into what is there.
        const __m256 NewDepth = _mm256_blendv_ps(Depth, Z, Pass);
        _mm256_storeu_ps(T.Depths + Base, Left ? Reverse(NewDepth) : NewDepth);
        const __m256i OldNumber = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Numbers));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Numbers), _mm256_blendv_epi8(OldNumber, Number, MemPass));
    }
    R.Count += static_cast<uint32_t>(__builtin_popcount(Passed));
    R.LastTU = TU;
    R.LastTV = TV;
    R.LastLane = 31 - __builtin_clz(Passed);
}

// The pixels of one group from its codes; Masked as for TestGroup.
template <bool Masked>
ENGINE_AVX2 __attribute__((always_inline)) inline void FetchGroup(const TRunTarget& T, int32_t Base, const int32_t* Codes) {
    const __m256i Code = _mm256_load_si256(reinterpret_cast<const __m256i*>(Codes));
    const __m256i Write = _mm256_cmpgt_epi32(Code, _mm256_set1_epi32(SkipCode));
    if (_mm256_testz_si256(Write, Write)) return;
    const __m256i Inside = _mm256_cmpgt_epi32(Code, _mm256_set1_epi32(OutsideCode));
    __m256i Pixel = _mm256_mask_i32gather_epi32(_mm256_set1_epi32(static_cast<int32_t>(OutsidePixel)),
                                                reinterpret_cast<const int*>(T.Texels), Code, Inside, 4);
    Pixel = _mm256_and_si256(Pixel, _mm256_set1_epi32(0x00FFFFFF));
    int32_t* const Pixels = reinterpret_cast<int32_t*>(T.Pixels + Base);
    if (Masked) {
        _mm256_maskstore_epi32(Pixels, Write, Pixel);
    } else {
        const __m256i Old = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Pixels));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(Pixels), _mm256_blendv_epi8(Old, Pixel, Write));
    }
}

constexpr int32_t RunChunk = 256;

// Draws Len pixels of a span lying on the image from column C, moving right (or left when
// Left), with depth, U/W and V/W running from Z, U, V; leaves them at the pixel after the run.
template <bool Left>
ENGINE_AVX2 void DrawRun(const TRunTarget& T, int64_t Len, int32_t C, float& ZOut, float& UOut, float& VOut, float DZ,
                         float DU, float DV, TFillState& F) {
    float Z = ZOut, U = UOut, V = VOut;  // kept in registers
    alignas(32) float Sums[2][3][8];
    alignas(32) int32_t Codes[RunChunk + 8];
    const __m256i LaneNo = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), All = _mm256_set1_epi32(-1);
    TRunState R{F.Count, -1, _mm256_setzero_ps(), _mm256_setzero_ps()};
    while (Len > 0) {
        // Chunks of RunChunk pixels; a run longer than 8 never ends in a chunk shorter than 8.
        const int32_t M = static_cast<int32_t>(Len <= RunChunk ? Len : (Len - RunChunk < 8 ? Len - 8 : RunChunk));
        if (M < 8) {
            StepSums(Z, U, V, DZ, DU, DV, Sums[0], 0, M);
            TestGroup<Left, true>(T, C, 0, Sums[0], _mm256_cmpgt_epi32(_mm256_set1_epi32(M), LaneNo), Codes, R, F);
            FetchGroup<true>(T, Left ? C - 7 : C, Codes);
        } else {
            const int32_t Groups = M / 8, Tail = M % 8;
            StepSums(Z, U, V, DZ, DU, DV, Sums[0], 0, 8);
            for (int32_t G = 0; G < Groups; ++G) {
                // The sums of the next group first, so that their additions run alongside.
                if (G + 1 < Groups) StepSums(Z, U, V, DZ, DU, DV, Sums[(G + 1) & 1], 0, 8);
                else if (Tail > 0) StepSums(Z, U, V, DZ, DU, DV, Sums[(G + 1) & 1], 8 - Tail, Tail);
                TestGroup<Left, false>(T, C, 8 * G, Sums[G & 1], All, Codes + 8 * G, R, F);
            }
            // The last pixels: the eight ending the chunk, less those already drawn.
            if (Tail > 0)
                TestGroup<Left, false>(T, C, M - 8, Sums[Groups & 1], _mm256_cmpgt_epi32(LaneNo, _mm256_set1_epi32(7 - Tail)),
                                       Codes + 8 * Groups, R, F);
            for (int32_t G = 0; G < 8 * Groups; G += 8) FetchGroup<false>(T, Left ? C - G - 7 : C + G, Codes + G);
            if (Tail > 0) FetchGroup<false>(T, Left ? C - (M - 8) - 7 : C + M - 8, Codes + 8 * Groups);
        }
        C = Left ? C - M : C + M;
        Len -= M;
    }
    if (R.LastLane >= 0) {
        F.TU = Lane(R.LastTU, R.LastLane);
        F.TV = Lane(R.LastTV, R.LastLane);
    }
    F.Count = R.Count;
    ZOut = Z;
    UOut = U;
    VOut = V;
}

#endif

// Len pixels beside the image: each reads depth 0, is counted when it passes and nothing is
// written; leaves Z, U, V at the pixel after the run. Depths that are finite move
// monotonically, so when both ends are above 0 every pixel is.
void CountRun(uint64_t Len, float& Z, float& U, float& V, float DZ, float DU, float DV, TFillState& F) {
    if (Len <= 32) {
        // Short runs one pixel at a time, the texture coordinates only for the last pixel
        // whose depth is above 0.
        float LZ = 0, LU = 0, LV = 0;
        bool Seen = false;
        for (; Len > 0; --Len) {
            if (PassesEmpty(Z)) {
                ++F.Count;
                if (Z > 0.0f) {
                    LZ = Z;
                    LU = U;
                    LV = V;
                    Seen = true;
                }
            }
            Z = Z + DZ;
            U = U + DU;
            V = V + DV;
        }
        if (Seen) {
            const float W = 1.0f / LZ;
            F.TU = LU * W;
            F.TV = LV * W;
        }
        return;
    }
    const uint64_t Last = Len - 1;
    const float ZL = RepeatAdd(Z, DZ, Last);
    if (Z > 0.0f && ZL > 0.0f && std::isfinite(Z) && std::isfinite(DZ)) {
        F.Count += static_cast<uint32_t>(Len);  // wraps like the 32-bit count
        const float UL = RepeatAdd(U, DU, Last), VL = RepeatAdd(V, DV, Last);
        const float W = 1.0f / ZL;
        F.TU = UL * W;
        F.TV = VL * W;
        Z = ZL + DZ;
        U = UL + DU;
        V = VL + DV;
        return;
    }
    BesideImage(Len, Z, U, V, DZ, DU, DV, F);
}

// A span end is filled only below this depth: the smallest float above 0.2, so that for floats
// Z < NearLimit exactly when Z < 0.2.
constexpr float NearLimit = 0.2f;

// Whether a stored depth D hides a span end at depth Z: D - 0.01 >= Z, the difference in
// extended precision. In double the difference D - Z - 0.01 is off by far less than 1e-9 for
// moderate values, which settles all but the near ties.
constexpr Ext Hundredth = ExtScaled(0xA3D70A3D70A3D70AULL, -70);  // 0.01 to 64 bits

inline bool Hidden(float D, float Z) {
    if (std::fabs(D) < 1e6f && std::fabs(Z) < 1e6f) {
        const double T = (static_cast<double>(D) - static_cast<double>(Z)) - 0.01;
        if (T > 1e-9) return true;
        if (T < -1e-9) return false;
    }
    return Ext(D) - Hundredth >= Ext(Z);
}

// Fills the spans of rows [First, Last).
void FillRows(int32_t First, int32_t Last, TFillState& Out) {
    TFillState F = Out;  // kept local: parts of different threads may share a cache line
    TBackBuffer& B = BackBuffer;
    const int32_t Width = B.Bitmap->Width(), Height = B.Bitmap->Height();
    TQuickPixels& Target = *B.Pixels;
    const bool Direct = Target.BPP == 32;
#if ENGINE_SPANS_AVX2
    const bool Wide = HaveAvx2();
#endif
    for (int32_t Row = First; Row < Last; ++Row) {
        float* const Depths = B.ZBuffer[Row];
        int32_t* const Numbers = B.PolyBuffer[Row];
        uint8_t* const Image = Direct && Row < Height ? Target.Row0 + static_cast<ptrdiff_t>(Height - 1 - Row) * Target.Stride : nullptr;
        for (const TSpan& S : B.ScanLines[Row]) {
            if (S.PolyNo < 0) continue;
            if (!(S.Z[0] < NearLimit && S.Z[1] < NearLimit)) continue;
            if (Hidden(GetDepth(S.X[0], Row), S.Z[0]) && Hidden(GetDepth(S.X[1], Row), S.Z[1])) continue;
            const int64_t Diff = int64_t{S.X[1]} - S.X[0];
            const int32_t Step = Diff > 0 ? 1 : (Diff < 0 ? -1 : 0);
            const int64_t N = Diff < 0 ? -Diff : Diff;
            float DZ = 0.0f, DU = 0.0f, DV = 0.0f;
            if (N != 0) {
                DZ = StepOf(S.Z[0], S.Z[1], N);
                DU = StepOf(S.U[0], S.U[1], N);
                DV = StepOf(S.V[0], S.V[1], N);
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
            const auto Beside = [&](uint64_t Count) { CountRun(Count, Z, U, V, DZ, DU, DV, F); };
            if (J0 > J1) {
                Beside(static_cast<uint64_t>(N) + 1);
                continue;
            }
            Beside(static_cast<uint64_t>(J0));
            int32_t C = static_cast<int32_t>(S.X[0] + J0 * Step);
#if ENGINE_SPANS_AVX2
            // 32-bit texels whose offsets fit a 32-bit index: eight pixels at a time.
            const int64_t Pitch = Texture && Texture->Stride % 4 == 0 ? Texture->Stride / 4 : 0;
            if (Wide && DirectTexture && FastTexel && Pitch != 0 &&
                (int64_t{TexH} - 1) * (Pitch < 0 ? -Pitch : Pitch) + TexW < INT32_MAX - 2) {
                const TRunTarget T{Depths, Numbers, reinterpret_cast<uint32_t*>(Image), Texture->Row0,
                                   static_cast<int32_t>(Pitch), TexW, TexH, S.PolyNo};
                if (Step < 0) DrawRun<true>(T, J1 - J0 + 1, C, Z, U, V, DZ, DU, DV, F);
                else DrawRun<false>(T, J1 - J0 + 1, C, Z, U, V, DZ, DU, DV, F);
                if (J1 < N) Beside(static_cast<uint64_t>(N - J1));
                continue;
            }
#endif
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
            if (J1 < N) Beside(static_cast<uint64_t>(N - J1));
        }
    }
    Out = F;
}

} // namespace

namespace {

// Marks the spans of rows [First, Last) that lie wholly beside the image. With CheckDepths,
// returns whether these rows need filling in order on one thread: a drawn pixel whose depth
// is not above 0 takes the texture coordinates of the pixel drawn before it, possibly in
// another row. With every stored depth a number of at least 0 a pixel passes only with a
// depth above that or a depth that is not a number, which needs a span end that is not
// finite.
bool MarkRows(int32_t First, int32_t Last, bool CheckDepths) {
    TBackBuffer& B = BackBuffer;
    const int32_t Width = B.Bitmap->Width();
    bool Ordered = false;
    for (int32_t Row = First; Row < Last; ++Row)
        for (TSpan& S : B.ScanLines[Row]) {
            if (S.X[0] < 0 && S.X[1] < 0) S.PolyNo = -1;
            if (S.X[0] > Width - 1 && S.X[1] > Width - 1) S.PolyNo = -1;
            if (S.PolyNo >= 0 && !(std::isfinite(S.Z[0]) && std::isfinite(S.Z[1]))) Ordered = true;
        }
    const int32_t Columns = B.ZBuffer.Columns();
    for (int32_t Row = First; CheckDepths && Row < std::min(Last, B.ZBuffer.Rows()) && !Ordered; ++Row) {
        const float* const Depths = B.ZBuffer[Row];
        bool Plain = true;
        for (int32_t C = 0; C < Columns; ++C) Plain &= Depths[C] >= 0.0f;
        Ordered = !Plain;
    }
    return Ordered;
}

} // namespace

void FillSpans() {
    TBackBuffer& B = BackBuffer;
    const int32_t Rows = static_cast<int32_t>(B.ScanLines.size());
    const int32_t Threads = ThreadCount();
    TFillState Total;
    if (Threads == 1) {
        MarkRows(0, Rows, false);
        FillRows(0, Rows, Total);
        PixelCount = static_cast<int32_t>(Total.Count);
        return;
    }
    std::atomic<bool> Ordered{false};
    ParallelRows(Rows, [&](int32_t, int32_t First, int32_t Last) {
        if (MarkRows(First, Last, true)) Ordered.store(true, std::memory_order_relaxed);
    });
    if (Ordered.load()) {
        FillRows(0, Rows, Total);
    } else {
        // Rows in small chunks: the image's rows carry very different amounts of work, and
        // each thread starts on the rows it cleared.
        std::vector<TFillState> Parts(static_cast<size_t>(Threads));
        ParallelChunks(Rows, FillChunk, [&](int32_t Part, int32_t First, int32_t Last) {
            FillRows(First, Last, Parts[static_cast<size_t>(Part)]);
        });
        for (const TFillState& P : Parts) Total.Count += P.Count;
    }
    PixelCount = static_cast<int32_t>(Total.Count);
}

} // namespace engine
