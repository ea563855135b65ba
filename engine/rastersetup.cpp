// Triangle set-up and edge walking: each polygon's corners are projected and, when the
// polygon is accepted, its three edges are walked one point per row into the span table.
//
// Every path here (the one-polygon walk, the batched walk and the threaded one split by rows)
// stores exactly the points, spans and red pixels of the plain walk: per edge, X, U, V and Z
// start at the corner and add their step once per row, each step (end - start) / rows rounded
// once to a float. The plain walk is PlainWalkEdge in rasterplain.cpp (what the plain kernel
// runs); tests/test_raster.cpp and tests/test_raster_reference.cpp hold every path to it bit
// for bit. Span filling is in spanfill.cpp.
#include "engine/raster.h"

#include "engine/backbuffer.h"
#include "engine/floatsteps.h"
#include "engine/parallel.h"
#include "engine/store.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace engine {

TTriVert TriVerts[3];

namespace {

constexpr TColor EdgeColour = 0x0000FF;     // red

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

namespace {

// DrawPoly, its edges walked by the plain walk when Plain.
void SetUpPoly(int32_t PolyIndex, bool Plain) {
    const TCorners C = SetUpCorners(PolyIndex);
    BackBuffer.CurTex = C.Tex;
    for (int I = 0; I < 3; ++I) TriVerts[I] = C.V[I];
    if (!C.Accepted) return;
    if (Plain) {
        PlainWalkEdge(0, 1);
        PlainWalkEdge(1, 2);
        PlainWalkEdge(2, 0);
        std::fill(BackBuffer.LineFill.begin(), BackBuffer.LineFill.end(), 0);
    } else {
        TPointTarget T;
        WalkPolygon(C, T, 0, T.Rows);
    }
    ++BackBuffer.PolyCount;
}

} // namespace

void DrawPoly(int32_t PolyIndex) { SetUpPoly(PolyIndex, FillKernel() == TFillKernel::Plain); }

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

// Rows per chunk of the threaded set-up.
constexpr int32_t PointChunk = 8;

void DrawPolys(int32_t First, int32_t Count) {
    // The plain kernel walks every edge by the plain walk, one polygon after the other.
    const bool Plain = FillKernel() == TFillKernel::Plain;
    const TPointTarget Target;
    // The red points go straight into 32-bit pixels, row by row; other formats go through the
    // accessor, one polygon after the other.
    if (Plain || ThreadCount() == 1 || Count <= 1 || !Target.Top || Target.Rows == 0) {
        for (int32_t I = First; I < First + Count; ++I) SetUpPoly(I, Plain);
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

} // namespace engine
