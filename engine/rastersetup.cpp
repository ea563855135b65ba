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
#include "engine/rasterparts.h"
#include "engine/spanrules.h"
#include "engine/store.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif

namespace engine {

TTriVert TriVerts[3];

bool rasterparts::FewRowsShortcut = true;

using namespace rasterparts;

namespace {

constexpr TColor EdgeColour = 0x0000FF;     // red

// Line.push_back(S) when Line must grow: out of line, and seldom run, since the span table's
// rows keep their room from frame to frame.
__attribute__((noinline)) void AppendGrowing(TScanLine& Line, const TSpan& S) { Line.push_back(S); }

// Line.push_back(S), inline wherever the set-up stores a span. A plain push_back takes the
// growth in with it, grows too large to inline, and costs a call for every span of a small
// triangle; here the growth stays in AppendGrowing.
__attribute__((always_inline)) inline void AppendSpan(TScanLine& Line, const TSpan& S) {
    if (Line.size() == Line.capacity()) [[unlikely]] {
        AppendGrowing(Line, S);
        return;
    }
    Line.emplace_back(S);  // not push_back, into which AppendGrowing's call pulls the growth
}

// Whether ceil(V) is a 32-bit integer (false for NaN and infinities).
inline bool CeilFits(float V) { return V >= -2147483648.0f && V < 2147483648.0f; }

// Where the points of the polygon being set up go, taken once per edge.
struct TPointTarget {
    TScanLine* Lines;
    int32_t* Fill;
    TColumns* Written;     // per row, the columns whose pixels the points turn red
    int64_t Rows;          // entries of ScanLines
    uint8_t* Top;          // first byte of the image's top row, when pixels are plain 32-bit words
    ptrdiff_t Stride;
    int32_t Width, Height;
    int32_t PolyNo;

    TPointTarget() {
        TBackBuffer& B = BackBuffer;
        Lines = B.ScanLines.data();
        Fill = B.LineFill.data();
        Written = B.Written.data();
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
        T.Written[Row].Add(X);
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
    const int64_t StartRow = CeilInt32(S.Y), EndRow = CeilInt32(E.Y);
    const int64_t DY = EndRow - StartRow;
    if (DY == 0) {
        if (StartRow >= Low && StartRow < High) {
            StoreOnePoint(T, CeilInt32(S.X), static_cast<int32_t>(StartRow), Tex, S.Z, S.U, S.V);
            StoreOnePoint(T, CeilInt32(E.X), static_cast<int32_t>(EndRow), Tex, E.Z, E.U, E.V);
        }
        return;
    }
    const int64_t N = DY < 0 ? -DY : DY;
    const double Reciprocal = 1.0 / static_cast<double>(N);
    const float IX = StepOf(0.0f, DX, N, Reciprocal), IU = StepOf(0.0f, DU, N, Reciprocal);
    const float IV = StepOf(0.0f, DV, N, Reciprocal), IZ = StepOf(0.0f, DZ, N, Reciprocal);
    const int64_t Step = DY > 0 ? 1 : -1;
    // Point k (0 .. N) lies in row StartRow + k * Step; [First, Last] are those in the rows.
    const int64_t First = std::max<int64_t>(0, Step > 0 ? Low - StartRow : StartRow - (High - 1));
    const int64_t Last = std::min<int64_t>(N, Step > 0 ? High - 1 - StartRow : StartRow - Low);
    if (First > Last) return;
    // Before the rows only the running values move on; after them nothing changes at all.
    const uint64_t Skip = static_cast<uint64_t>(First);
    TFourSums Sums{RepeatAdd(S.X, IX, Skip), RepeatAdd(S.Z, IZ, Skip), RepeatAdd(S.U, IU, Skip), RepeatAdd(S.V, IV, Skip)};
    const TFourSums Steps{IX, IZ, IU, IV};
    int32_t R = static_cast<int32_t>(StartRow + First * Step);
    // The points of a batch of rows first, then their stores (which may call out to grow a
    // span list).
    int64_t Inside = Last - First + 1;
    constexpr int32_t Batch = 64;
    TEdgePoint Points[Batch];
    while (Inside > 0) {
        const int32_t M = static_cast<int32_t>(std::min<int64_t>(Inside, Batch));
        Sums = RunningSums(Sums, Steps, M, Points);
        for (int32_t K = 0; K < M; ++K, R += static_cast<int32_t>(Step)) {
            const TEdgePoint& P = Points[K];
            StorePoint(T, P.X, R, Tex, P.Z, P.U, P.V);
        }
        Inside -= M;
    }
}

// Where a polygon's corners come from: projected one by one (no Data), or read from the
// positions a batch projected once each, Data[K - Low] for Vects[K] (ProjectPositions).
struct TProjected {
    const TVect* Data = nullptr;
    int32_t Low = 0;
};

inline TProjected ProjectedOf(const TFrameScratch& S) {
    return S.Positioned ? TProjected{S.Positions.data(), S.PositionsLow} : TProjected{};
}

TCorners ProjectCorners(int32_t PolyIndex, TProjected From) {
    const TPoly& P = Polys[PolyIndex];
    TCorners C;
    C.Tex = P.Tex;
    const float UV[3][2] = {{P.TexCoords.U0, P.TexCoords.V0},
                            {P.TexCoords.U1, P.TexCoords.V1},
                            {P.TexCoords.U2, P.TexCoords.V2}};
    for (int I = 0; I < 3; ++I) {
        TVect R{0, 0, 0};
        if (From.Data)
            R = From.Data[P.Vert[I] - From.Low];
        else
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
    return C;
}

// ProjectCorners, noting in the back buffer's Accepted whether the polygon was accepted when
// the shading asked for it (a thread's polygons have bytes of their own).
inline TCorners SetUpCorners(int32_t PolyIndex, TProjected From = {}) {
    const TCorners C = ProjectCorners(PolyIndex, From);
    std::vector<uint8_t>& Accepted = BackBuffer.Accepted;
    if (static_cast<size_t>(PolyIndex) < Accepted.size()) Accepted[static_cast<size_t>(PolyIndex)] = C.Accepted;
    return C;
}

} // namespace

void WalkEdge(int32_t I, int32_t J) {
    const TPointTarget T;
    WalkRows(TriVerts[I], TriVerts[J], BackBuffer.CurTex, T, 0, T.Rows);
}

namespace {

// The three edges of an accepted polygon, walked into the span table in one pass over its rows.
void WalkPolygonOnce(const TCorners& C, const TPointTarget& T);

// DrawPoly, its edges walked by the plain walk when Plain, its corners taken From.
void SetUpPoly(int32_t PolyIndex, bool Plain, TProjected From = {}) {
    const TCorners C = SetUpCorners(PolyIndex, From);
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
        WalkPolygonOnce(C, T);
    }
    ++BackBuffer.PolyCount;
}

} // namespace

void DrawPoly(int32_t PolyIndex) { SetUpPoly(PolyIndex, FillKernel() == TFillKernel::Plain); }

namespace {

// The rows of the edge from corner S to corner E within [Low, High): Run without its points;
// Skip is the number of the edge's points before them.
void EdgeRows(const TTriVert& S, const TTriVert& E, int64_t Low, int64_t High, TEdgeRun& Run, int64_t& Skip) {
    Run.Count = 0;
    Skip = 0;
    const int64_t StartRow = CeilInt32(S.Y), EndRow = CeilInt32(E.Y);
    const int64_t DY = EndRow - StartRow;
    if (DY == 0) {
        if (StartRow >= Low && StartRow < High) {
            Run.Row = static_cast<int32_t>(StartRow);
            Run.Step = 0;
            Run.Count = 2;
        }
        return;
    }
    const int64_t N = DY < 0 ? -DY : DY;
    const int64_t Step = DY > 0 ? 1 : -1;
    const int64_t First = std::max<int64_t>(0, Step > 0 ? Low - StartRow : StartRow - (High - 1));
    const int64_t Last = std::min<int64_t>(N, Step > 0 ? High - 1 - StartRow : StartRow - Low);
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
        Points[0] = {CeilInt32(S.X), S.Z, S.U, S.V};
        Points[1] = {CeilInt32(E.X), E.Z, E.U, E.V};
        return;
    }
    const float DX = E.X - S.X, DU = E.U - S.U, DV = E.V - S.V, DZ = E.Z - S.Z;
    const int64_t DY = int64_t{CeilInt32(E.Y)} - CeilInt32(S.Y);
    const int64_t N = DY < 0 ? -DY : DY;
    const double Reciprocal = 1.0 / static_cast<double>(N);
    const float IX = StepOf(0.0f, DX, N, Reciprocal), IU = StepOf(0.0f, DU, N, Reciprocal);
    const float IV = StepOf(0.0f, DV, N, Reciprocal), IZ = StepOf(0.0f, DZ, N, Reciprocal);
    const uint64_t First = static_cast<uint64_t>(Skip);
    // Most edges start within the rows: nothing to skip.
    const TFourSums Start = First == 0 ? TFourSums{S.X, S.Z, S.U, S.V}
                                       : TFourSums{RepeatAdd(S.X, IX, First), RepeatAdd(S.Z, IZ, First),
                                                   RepeatAdd(S.U, IU, First), RepeatAdd(S.V, IV, First)};
    RunningSums(Start, {IX, IZ, IU, IV}, Run.Count, Points);
}

// The stretches of a polygon's rows from its three edge runs (EdgeRows).
TStretches Stretches(const TEdgeRun* Runs) {
    TStretches S;
    int32_t Cuts[6];
    int32_t Cut = 0;
    for (int E = 0; E < 3; ++E) {
        const TEdgeRun& R = Runs[E];
        S.From[E] = 1;
        S.To[E] = 0;
        if (R.Count == 0) continue;
        const int32_t End = R.Step == 0 ? R.Row : R.Row + (R.Count - 1) * R.Step;
        S.From[E] = std::min(R.Row, End);
        S.To[E] = std::max(R.Row, End);
        Cuts[Cut++] = S.From[E];
        Cuts[Cut++] = S.To[E] + 1;
    }
    if (Cut == 0) return S;
    // At most six cuts: sorted in place, the repeated ones dropped.
    for (int32_t I = 1; I < Cut; ++I)
        for (int32_t J = I; J > 0 && Cuts[J - 1] > Cuts[J]; --J) std::swap(Cuts[J - 1], Cuts[J]);
    int32_t Unique = 1;
    for (int32_t I = 1; I < Cut; ++I)
        if (Cuts[I] != Cuts[Unique - 1]) Cuts[Unique++] = Cuts[I];
    Cut = Unique;
    // Between consecutive cuts the same edges reach every row; rows that no edge reaches (none
    // lie between the lowest and the highest edge row) need no stretch of their own.
    for (int32_t K = 0; K + 1 < Cut; ++K) {
        const int32_t Row = Cuts[K];
        int32_t Reach = 0, Sloped = 0, A = -1, B = -1;
        for (int E = 0; E < 3; ++E)
            if (S.From[E] <= Row && Row <= S.To[E]) {
                ++Reach;
                if (Runs[E].Step != 0) {
                    ++Sloped;
                    (A < 0 ? A : B) = E;
                }
            }
        const bool Pair = Reach == 2 && Sloped == 2;
        S.First[S.Count] = Row;
        S.A[S.Count] = static_cast<int8_t>(Pair ? A : -1);
        S.B[S.Count] = static_cast<int8_t>(Pair ? B : -1);
        ++S.Count;
    }
    S.First[S.Count] = Cuts[Cut - 1];
    return S;
}

// Turns the edge point (X, Row) red when it lies on the image, noting its column in Red.
inline void MarkRed(const TPointTarget& T, int32_t X, int32_t Row, TColumns& Red) {
    if (Row < T.Height && static_cast<uint32_t>(X) < static_cast<uint32_t>(T.Width)) {
        if (T.Top) {
            const uint32_t RedPixel = 0x00FF0000;  // bytes blue 0, green 0, red 255, 0
            std::memcpy(T.Top + (T.Height - 1 - Row) * T.Stride + 4 * static_cast<ptrdiff_t>(X), &RedPixel, 4);
        } else {
            PutPixel(X, Row, EdgeColour);
        }
        Red.Add(X);
    }
}

// The span from point A (end 0) to point B (end 1) of polygon PolyNo. Its ends' fields lie
// as pairs, (X[0], X[1]), (Z[0], Z[1]), ...: the two points' fields interleaved.
inline TSpan PairSpan(const TEdgePoint& A, const TEdgePoint& B, int32_t PolyNo, int32_t Tex) {
    static_assert(sizeof(TEdgePoint) == 16 && offsetof(TSpan, Z) == 8 && offsetof(TSpan, U) == 16 &&
                  offsetof(TSpan, V) == 24 && offsetof(TSpan, PolyNo) == 32);
    TSpan S;
#if defined(__SSE2__)
    const __m128 PA = _mm_loadu_ps(reinterpret_cast<const float*>(&A)), PB = _mm_loadu_ps(reinterpret_cast<const float*>(&B));
    _mm_storeu_ps(reinterpret_cast<float*>(&S), _mm_unpacklo_ps(PA, PB));
    _mm_storeu_ps(reinterpret_cast<float*>(&S) + 4, _mm_unpackhi_ps(PA, PB));
#elif defined(__aarch64__) && defined(__ARM_NEON)
    const float32x4x2_t Pairs = vzipq_f32(vld1q_f32(reinterpret_cast<const float*>(&A)), vld1q_f32(reinterpret_cast<const float*>(&B)));
    vst1q_f32(reinterpret_cast<float*>(&S), Pairs.val[0]);
    vst1q_f32(reinterpret_cast<float*>(&S) + 4, Pairs.val[1]);
#else
    S.X[0] = A.X;
    S.Z[0] = A.Z;
    S.U[0] = A.U;
    S.V[0] = A.V;
    S.X[1] = B.X;
    S.Z[1] = B.Z;
    S.U[1] = B.U;
    S.V[1] = B.V;
#endif
    S.PolyNo = PolyNo;
    S.Tex = Tex;
    return S;
}

// One row's edge points of a polygon, merged into the row's span as StorePoint would merge them
// one by one: the first point is end 0, the second end 1, and each later one replaces end 1
// unless its column is that of an end. Every point is turned red where it lies on the image
// and its column noted (Binned: nothing is turned red or noted; each point that end 1 loses
// goes in as a RedPointOnly entry, as for StoreRows). Finish appends the span, whole.
template <bool Binned>
struct TRowMerge {
    const TPointTarget& T;
    int32_t Row;
    int32_t K = 0;  // points of this polygon so far in the row
    TSpan S;
    TColumns Red;
    bool OnImage = false;      // whether the row is one of the image's
    uint8_t* Pixels = nullptr;  // then its first pixel, when pixels are plain 32-bit words

    TRowMerge(const TPointTarget& Target, int32_t R) : T(Target), Row(R) {
        if constexpr (!Binned) {
            OnImage = Row < T.Height;
            if (OnImage && T.Top) Pixels = T.Top + (T.Height - 1 - Row) * T.Stride;
        }
    }
    __attribute__((always_inline)) void Add(const TEdgePoint& P) {
        if constexpr (!Binned) {
            // MarkRed, the row's part worked out once.
            if (OnImage && static_cast<uint32_t>(P.X) < static_cast<uint32_t>(T.Width)) {
                if (Pixels) {
                    const uint32_t RedPixel = 0x00FF0000;  // bytes blue 0, green 0, red 255, 0
                    std::memcpy(Pixels + 4 * static_cast<ptrdiff_t>(P.X), &RedPixel, 4);
                } else {
                    PutPixel(P.X, Row, EdgeColour);
                }
                Red.Add(P.X);
            }
        }
        if (K == 0) {
            S.X[0] = P.X;
            S.Z[0] = P.Z;
            S.U[0] = P.U;
            S.V[0] = P.V;
            K = 1;
        } else if (K == 1 || (P.X != S.X[0] && P.X != S.X[1])) {
            if constexpr (Binned) {
                // End 1 is replaced: its point stays red.
                if (K == 2 && Row < T.Height && static_cast<uint32_t>(S.X[1]) < static_cast<uint32_t>(T.Width)) {
                    TSpan Point;
                    Point.X[0] = S.X[1];
                    Point.PolyNo = RedPointOnly;
                    AppendSpan(T.Lines[Row], Point);
                }
            }
            S.X[1] = P.X;
            S.Z[1] = P.Z;
            S.U[1] = P.U;
            S.V[1] = P.V;
            K = 2;
        }
    }
    // Inline: the span appended by AppendSpan (the small-triangle shortcut, where push_back is
    // left out of line), else by push_back (StoreRows, where it is inlined and does better).
    template <bool Inline = false>
    __attribute__((always_inline)) void Finish(int32_t Tex) {
        if (K == 0) return;
        S.PolyNo = T.PolyNo;
        S.Tex = Tex;
        if constexpr (Inline)
            AppendSpan(T.Lines[Row], S);
        else
            T.Lines[Row].push_back(S);
        if constexpr (!Binned) {
            if (!Red.Empty()) T.Written[Row].Add(Red);
        }
    }
};

// Stores the points of a polygon's three edges (Runs, their points from Points, their
// stretches Parts) in rows [Low, High), one row after the other: the row's points in the
// order the edges are walked, merged into the row's span as StorePoint would merge them one by
// one (TRowMerge), the span appended once, whole. LineFill is not used (it would end at 0
// again).
//
// Most rows of a triangle are reached by exactly two sloped edges: their first point (in the
// order of the edges) is end 0 and their second end 1, whatever the columns, so those
// stretches go without the merging; the rest (corner rows, flat edges, rows where all three
// edges meet) merge point by point.
//
// Binned: T.Lines are a block's rows of TFrameScratch::Bins. Nothing is turned red here and no
// column is noted; each span goes in whole, and before it, as a RedPointOnly entry, every
// point on the image that ends up as neither end (the points that are ends are turned red
// with the span, when the block is stored).
template <bool Binned>
__attribute__((flatten)) void StoreRows(const TEdgeRun* Runs, const TEdgePoint* const* Points, const TStretches& Parts,
                                         int32_t Tex, const TPointTarget& Target, int64_t Low, int64_t High) {
    if (Parts.Count == 0 || Parts.First[0] >= High || Parts.First[Parts.Count] <= Low) return;
    const TPointTarget T = Target;  // a copy the stores below cannot alias
    // One row, point by point.
    const auto MergeRow = [&](int32_t Row) {
        TRowMerge<Binned> Merge(T, Row);
        for (int E = 0; E < 3; ++E) {
            if (Row < Parts.From[E] || Row > Parts.To[E]) continue;
            const TEdgeRun& R = Runs[E];
            if (R.Step == 0) {
                Merge.Add(Points[E][0]);
                Merge.Add(Points[E][1]);
            } else {
                Merge.Add(Points[E][(Row - R.Row) * R.Step]);
            }
        }
        Merge.Finish(Tex);
    };
    const int32_t Bottom = static_cast<int32_t>(std::max<int64_t>(Low, Parts.First[0]));
    const int32_t Top = static_cast<int32_t>(std::min<int64_t>(High, Parts.First[Parts.Count]));  // rows below Top
    int32_t K = 0;
    while (Parts.First[K + 1] <= Bottom) ++K;
    for (int32_t Row = Bottom; K < Parts.Count && Row < Top; ++K) {
        const int32_t End = std::min(Parts.First[K + 1], Top);
        const int A = Parts.A[K], B = Parts.B[K];
        if (A < 0) {
            for (; Row < End; ++Row) MergeRow(Row);
            continue;
        }
        // Two sloped edges, A before B: end 0 from A, end 1 from B.
        const TEdgePoint* PA = Points[A] + (Row - Runs[A].Row) * Runs[A].Step;
        const TEdgePoint* PB = Points[B] + (Row - Runs[B].Row) * Runs[B].Step;
        const ptrdiff_t StepA = Runs[A].Step, StepB = Runs[B].Step;
        const uint32_t Width = static_cast<uint32_t>(T.Width);
        for (; Row < End; ++Row, PA += StepA, PB += StepB) {
            if constexpr (!Binned) {
                // Most of these rows lie wholly beside the image: nothing there turns red.
                if ((static_cast<uint32_t>(PA->X) < Width || static_cast<uint32_t>(PB->X) < Width) && Row < T.Height) {
                    TColumns Red;
                    MarkRed(T, PA->X, Row, Red);
                    MarkRed(T, PB->X, Row, Red);
                    T.Written[Row].Add(Red);
                }
            }
            T.Lines[Row].push_back(PairSpan(*PA, *PB, T.PolyNo, Tex));
        }
    }
}

// The three edges of the accepted polygon C, walked into T's rows [Low, High) (within
// [0, T.Rows)) in one pass over those rows (Binned as for StoreRows), with Room for 3 Slot edge
// points, Slot at least High - Low + 2: the full walk, for a polygon of any rows. Whether a
// point's depth is not a finite number.
template <bool Binned>
bool WalkInFull(const TCorners& C, const TPointTarget& T, TEdgePoint* Room, size_t Slot, int64_t Low, int64_t High) {
    TEdgeRun Runs[3];
    const TEdgePoint* Points[3];
    bool NotFinite = false;
    for (int E = 0; E < 3; ++E) {
        int64_t Skip = 0;
        EdgeRows(C.V[E], C.V[(E + 1) % 3], Low, High, Runs[E], Skip);
        TEdgePoint* const P = Room + E * Slot;
        EdgePoints(C.V[E], C.V[(E + 1) % 3], Runs[E], Skip, P);
        Points[E] = P;
        // Depths step monotonically from one finite end to the other.
        if (Runs[E].Count > 0 && !(std::isfinite(P[0].Z) && std::isfinite(P[Runs[E].Count - 1].Z))) NotFinite = true;
    }
    StoreRows<Binned>(Runs, Points, Stretches(Runs), C.Tex, T, Low, High);
    return NotFinite;
}

// Polygons of few rows. On a model of many triangles most cover a pixel or a few: their
// corners' rows (Y rounded up) are one to four (a million triangles at 1920 x 1080: one row in
// a fifth of them, two in the rest). The full walk's machinery (a division per edge,
// the skips, the stretches and their sort) costs many times the few points such a polygon
// stores; WalkFewRows stores the same straight from the corners, and a polygon none of whose
// rows lies in [Low, High) costs only the look at its corners' rows.
constexpr int64_t FewRows = 5;

// StepOf(0, D, N) for an edge of N rows, 0 < N < FewRows, with the division left out where it
// is exact. StepOf gives the float nearest the quotient D / N formed in extended precision (its
// double shortcut is proven to give the same). For D not a NaN (finite or infinite) and N a
// power of two that quotient is exact: D - 0 is D (-0 - +0 is -0 when rounding to nearest),
// and dividing a float by 1, 2 or 4 rounds neither in extended precision nor in double, whose
// exponents reach far beyond a float's. So the step is the float nearest the exact D / N, which
// the double D * (1 / N) holds exactly. Other N, and a NaN (so that its bits are StepOf's), go
// to StepOf itself, with the reciprocal the full walk divides out (1.0 / N, rounded once).
inline float ShortStep(float D, int64_t N) {
    static constexpr double Reciprocal[FewRows] = {0.0, 1.0, 0.5, 1.0 / 3, 0.25};
    static_assert(FewRows == 5, "the reciprocals above are those of 1 .. FewRows - 1");
    if (D == D && (N & (N - 1)) == 0) return N == 1 ? D : static_cast<float>(static_cast<double>(D) * Reciprocal[N]);
    return StepOf(0.0f, D, N, Reciprocal[N]);
}

// CeilInt32 of a corner's X or Y once the polygon is accepted: it fits the 32-bit range there,
// where the truncation is exact.
inline int32_t CornerCeil(float V) {
    const int32_t T = static_cast<int32_t>(V);
    return T + (static_cast<float>(T) < V);
}

// The edges of the accepted polygon C whose corners lie in rows Rows (Y rounded up), fewer than
// FewRows apart, walked into T's rows [Low, High) as WalkInFull walks them. Whether a point's
// depth is not a finite number.
//
// Why it leaves exactly what WalkInFull leaves. Each edge's points are EdgePoints': an edge
// within one row takes its two corners' values, columns rounded up; a sloped one of N rows
// steps by StepOf(0, end - start, N) of each value (ShortStep), point k the running sum after
// k float additions from the corner, in row start + k (or start - k). EdgeRows keeps those
// whose rows lie in [Low, High) (for a flat edge both or none), and EdgePoints works out the
// first of them by RepeatAdd, which gives what that many additions give, and the rest by
// RunningSums, which gives the additions' bits; here every sum is formed by the additions
// themselves, and the points in [Low, High) are kept. NotFinite looks at the same first and
// last point of each edge's kept ones.
//
// StoreRows goes through the rows of its stretches in order, each row merged (TRowMerge) from
// the points there of each edge reaching it, in the order of the edges; in a row reached by
// just two sloped edges it stores the pair without the merge, which is what the merge gives
// for two points (the first end 0, the second end 1 whatever their columns, both turned red
// where on the image, the span appended once). Rows of [Low, High) that no edge reaches get
// nothing. Here each kept point goes, edge after edge and in each edge's order, to the list of
// its row, and the rows are merged from their lists in order by the same TRowMerge.
template <bool Binned>
__attribute__((flatten)) bool WalkFewRows(const TCorners& C, const int32_t (&Rows)[3], const TPointTarget& Target,
                                           int64_t Low, int64_t High) {
    const TPointTarget T = Target;  // a copy the stores below cannot alias
    const int32_t Lo = std::min({Rows[0], Rows[1], Rows[2]}), Hi = std::max({Rows[0], Rows[1], Rows[2]});
    TEdgePoint InRow[FewRows][6];  // per row from Lo: its points in order, at most two per edge
    int32_t Count[FewRows] = {};
    bool NotFinite = false;
    for (int E = 0; E < 3; ++E) {
        const int F = E == 2 ? 0 : E + 1;
        const TTriVert &S = C.V[E], &End = C.V[F];
        const int32_t From = Rows[E], To = Rows[F];
        if (From == To) {
            if (From < Low || From >= High) continue;
            const int32_t R = From - Lo;
            InRow[R][Count[R]++] = {CornerCeil(S.X), S.Z, S.U, S.V};
            InRow[R][Count[R]++] = {CornerCeil(End.X), End.Z, End.U, End.V};
            if (!(std::isfinite(S.Z) && std::isfinite(End.Z))) NotFinite = true;
            continue;
        }
        const int32_t Step = To > From ? 1 : -1;
        const int64_t N = Step > 0 ? To - From : From - To;
        const TFourSums Add{ShortStep(End.X - S.X, N), ShortStep(End.Z - S.Z, N), ShortStep(End.U - S.U, N),
                            ShortStep(End.V - S.V, N)};
        TFourSums Sum{S.X, S.Z, S.U, S.V};
        int32_t X = CornerCeil(S.X);  // the sums may not fit the 32-bit range; the corner does
        float FirstZ = 0, LastZ = 0;
        bool Kept = false;
        for (int32_t Row = From;; Row += Step) {
            if (Row >= Low && Row < High) {
                const int32_t R = Row - Lo;
                InRow[R][Count[R]++] = {X, Sum.Z, Sum.U, Sum.V};
                if (!Kept) FirstZ = Sum.Z;
                LastZ = Sum.Z;
                Kept = true;
            }
            if (Row == To) break;
            Sum.X = Sum.X + Add.X;
            Sum.Z = Sum.Z + Add.Z;
            Sum.U = Sum.U + Add.U;
            Sum.V = Sum.V + Add.V;
            X = CeilInt32(Sum.X);
        }
        if (Kept && !(std::isfinite(FirstZ) && std::isfinite(LastZ))) NotFinite = true;
    }
    const int32_t Bottom = static_cast<int32_t>(std::max<int64_t>(Low, Lo));
    const int32_t Top = static_cast<int32_t>(std::min<int64_t>(High - 1, Hi));
    for (int32_t Row = Bottom; Row <= Top; ++Row) {
        const int32_t R = Row - Lo;
        TRowMerge<Binned> Merge(T, Row);
        for (int32_t K = 0; K < Count[R]; ++K) Merge.Add(InRow[R][K]);
        Merge.template Finish<true>(C.Tex);
    }
    return NotFinite;
}

// WalkFewRows for a polygon whose three corners lie in row Row of [Low, High). Its three edges
// store, each within the row, both ends: corners 0, 1, 1, 2, 2, 0 in that order. Merged, 0 is
// end 0 and 1 end 1; the second 1 is dropped (end 1's column); 2 replaces end 1 unless its
// column is an end's; the second 2 is then dropped (it is end 1, or has an end's column), and
// so is the last 0 (end 0's column). A dropped point only turns its pixel red and notes its
// column again, which merging 0, 1 and 2 once has done already: so the three are merged once
// each. NotFinite: the ends of every edge are the three corners.
template <bool Binned>
__attribute__((flatten)) bool WalkOneRow(const TCorners& C, int32_t Row, const TPointTarget& Target) {
    const TPointTarget T = Target;  // a copy the stores below cannot alias
    TRowMerge<Binned> Merge(T, Row);
    for (const TTriVert& V : C.V) Merge.Add({CornerCeil(V.X), V.Z, V.U, V.V});
    Merge.template Finish<true>(C.Tex);
    return !(std::isfinite(C.V[0].Z) && std::isfinite(C.V[1].Z) && std::isfinite(C.V[2].Z));
}

// The shortcut for the accepted polygon C when its rows allow it: nothing for one whose rows all
// lie outside [Low, High) (each point of an edge lies in a row between its corners' rows, so
// every run of the full walk is empty: no point, no span, NotFinite false), WalkFewRows for one
// of fewer than FewRows rows. Whether it was taken; NotFinite as WalkInFull's.
template <bool Binned>
__attribute__((always_inline)) inline bool WalkShort(const TCorners& C, const TPointTarget& T, int64_t Low, int64_t High,
                                                     bool& NotFinite) {
    if (!FewRowsShortcut) return false;
    const int32_t Rows[3] = {CornerCeil(C.V[0].Y), CornerCeil(C.V[1].Y), CornerCeil(C.V[2].Y)};
    const int64_t Lo = std::min({Rows[0], Rows[1], Rows[2]}), Hi = std::max({Rows[0], Rows[1], Rows[2]});
    NotFinite = false;
    if (Hi < Low || Lo >= High) return true;
    if (Hi - Lo >= FewRows) return false;
    NotFinite = Lo == Hi ? WalkOneRow<Binned>(C, Rows[0], T) : WalkFewRows<Binned>(C, Rows, T, Low, High);
    return true;
}

// WalkInFull, or its shortcut where that is taken.
template <bool Binned>
bool WalkPolygon(const TCorners& C, const TPointTarget& T, TEdgePoint* Room, size_t Slot, int64_t Low, int64_t High) {
    bool NotFinite = false;
    if (WalkShort<Binned>(C, T, Low, High, NotFinite)) return NotFinite;
    return WalkInFull<Binned>(C, T, Room, Slot, Low, High);
}

void WalkPolygonOnce(const TCorners& C, const TPointTarget& T) {
    bool NotFinite = false;
    if (WalkShort<false>(C, T, 0, T.Rows, NotFinite)) return;
    std::vector<TEdgePoint>& Room = FrameScratch().PolygonPoints;
    const size_t Slot = static_cast<size_t>(T.Rows) + 2;
    if (Room.size() < 3 * Slot) Room.resize(3 * Slot);
    WalkInFull<false>(C, T, Room.data(), Slot, 0, T.Rows);
}

} // namespace

// Rows per chunk of the threaded set-up's stores.
constexpr int32_t PointChunk = 8;
// Blocks of polygons per thread: enough for the threads that finish first to take over part of
// the others' polygons, few enough that storing a row visits few blocks. Each row of every
// block is read by the thread that stores the row, most often another one: a batch of few
// polygons gets one block per thread, one of at least BlockPolygons per block more.
constexpr int32_t BlocksPerPart = 4;
constexpr int32_t BlockPolygons = 64;
// The most polygons a batch sets up by rows (each thread looks at every polygon of the batch),
// and the most edge points its threads make room for.
constexpr int32_t RowsPolygons = 512;
constexpr int64_t RowsPoints = int64_t{1} << 20;

int32_t rasterparts::SoloBatchLimit(int64_t Rows) {
    return static_cast<int32_t>(std::max<int64_t>(2, (int64_t{1} << 22) / (3 * std::max<int64_t>(Rows, 1))));
}

TFrameScratch& rasterparts::FrameScratch() {
    TBackBuffer& B = BackBuffer;
    if (!B.Scratch) B.Scratch = TFrameScratchPtr(new TFrameScratch, [](TFrameScratch* S) { delete S; });
    return *B.Scratch;
}

namespace {

// Lengthens V to at least N elements; never shortens it, so that a later frame finds the room.
template <class T>
void Reserve(std::vector<T>& V, size_t N) {
    if (V.size() < N) V.resize(N);
}

// Sets up block K of the batch on thread Part: its polygons' spans into the block's rows of
// Bins, numbered from 0 within the block.
void SetUpBlock(TFrameScratch& S, int32_t Part, int32_t K) {
    const int32_t Begin = static_cast<int32_t>(int64_t{S.Count} * K / S.Blocks);
    const int32_t End = static_cast<int32_t>(int64_t{S.Count} * (K + 1) / S.Blocks);
    TPointTarget T;
    T.Lines = S.Bins.data() + static_cast<size_t>(K) * static_cast<size_t>(S.Rows);
    T.PolyNo = 0;
    const size_t Slot = static_cast<size_t>(S.Rows) + 2;
    TEdgePoint* const Room = S.PartState[static_cast<size_t>(Part)].Points.data();
    bool NotFinite = false;
    // Emptied here, not by the thread that stored them: the lines stay with this thread.
    for (int64_t Row = 0; Row < S.Rows; ++Row) T.Lines[Row].clear();
    for (int32_t I = Begin; I < End; ++I) {
        const TCorners C = SetUpCorners(S.First + I, ProjectedOf(S));
        if (I == S.Count - 1) S.Last = C;
        if (!C.Accepted) continue;
        NotFinite |= WalkPolygon<true>(C, T, Room, Slot, 0, S.Rows);
        ++T.PolyNo;
    }
    TFrameScratch::TBlock& Block = S.BlockState[static_cast<size_t>(K)];
    Block.Accepted = T.PolyNo;
    Block.NotFinite = NotFinite;
}

// The most edge points of a polygon within an image of Rows rows: its two shorter edges reach
// the rows of the third, which is one point per row or two in a single row.
inline size_t MostPoints(int64_t Rows) { return 2 * static_cast<size_t>(Rows) + 4; }

// Sets up polygon I of the batch by rows on thread Part: corners, and for an accepted polygon
// its edges' points within the image (appended to the thread's Points) and stretches.
void SetUpPolygonRows(TFrameScratch& S, int32_t Part, int32_t I) {
    TPolygonRows& P = S.PolygonRows[static_cast<size_t>(I)];
    P.C = SetUpCorners(S.First + I, ProjectedOf(S));
    if (I == S.Count - 1) S.Last = P.C;
    P.Low = P.High = 0;
    if (!P.C.Accepted) return;
    TFrameScratch::TPartState& State = S.PartState[static_cast<size_t>(Part)];
    ++State.Accepted;
    int64_t Skip[3];
    for (int E = 0; E < 3; ++E) EdgeRows(P.C.V[E], P.C.V[(E + 1) % 3], 0, S.Rows, P.Runs[E], Skip[E]);
    TEdgePoint* Points[3];  // the room PrepareBatch made holds MostPoints for each polygon
    for (int E = 0; E < 3; ++E) {
        P.Start[E] = static_cast<uint32_t>(State.Used);
        Points[E] = State.Points.data() + State.Used;
        State.Used += static_cast<size_t>(P.Runs[E].Count);
    }
    for (int E = 0; E < 3; ++E) {
        TEdgePoint* const Q = Points[E];
        EdgePoints(P.C.V[E], P.C.V[(E + 1) % 3], P.Runs[E], Skip[E], Q);
        // Depths step monotonically from one finite end to the other.
        const int32_t N = P.Runs[E].Count;
        if (N > 0 && !(std::isfinite(Q[0].Z) && std::isfinite(Q[N - 1].Z))) State.NotFinite = true;
    }
    P.Stretches = Stretches(P.Runs);
    P.Part = Part;
    if (P.Stretches.Count > 0) {
        P.Low = P.Stretches.First[0];
        P.High = P.Stretches.First[P.Stretches.Count];
    }
}

// The rows [Low, High) of thread Part in the set-up by rows: the image's rows cut so that each
// thread's share of the rows' polygons (counted once per row each reaches) and of the rows
// themselves is about the same. Every thread works out the same cuts; Cover is room for
// Rows + 1 counts.
void BandOf(const TFrameScratch& S, int32_t Part, std::vector<int32_t>& Cover, int32_t& Low, int32_t& High) {
    const int32_t Rows = static_cast<int32_t>(S.Rows);
    std::fill(Cover.begin(), Cover.begin() + Rows + 1, 0);
    for (int32_t I = 0; I < S.Count; ++I) {
        const TPolygonRows& P = S.PolygonRows[static_cast<size_t>(I)];
        if (!P.C.Accepted || P.Low >= P.High) continue;
        ++Cover[static_cast<size_t>(P.Low)];
        --Cover[static_cast<size_t>(P.High)];
    }
    // Weight of row R: 1 + the polygons reaching it; Cover[R] becomes the weight of rows below R.
    int64_t Reach = 0, Below = 0;
    for (int32_t R = 0; R < Rows; ++R) {
        Reach += Cover[static_cast<size_t>(R)];
        Cover[static_cast<size_t>(R)] = static_cast<int32_t>(Below);
        Below += 1 + Reach;
    }
    Cover[static_cast<size_t>(Rows)] = static_cast<int32_t>(Below);
    // Thread P's rows begin at the first row whose weight below reaches P / Parts of the whole.
    const auto Cut = [&](int32_t P) {
        if (P >= S.Parts) return Rows;
        const int64_t Goal = Below * P / S.Parts;
        return static_cast<int32_t>(std::lower_bound(Cover.begin(), Cover.begin() + Rows, Goal) - Cover.begin());
    };
    Low = Cut(Part);
    High = Cut(Part + 1);
}

// As filling marks and then takes up the spans of rows [Low, High), by the rules of
// spanrules.h: one wholly beside the image is marked and never looked at again; filling writes
// only between the ends of the others (noted as written columns), and only those not too near
// are filled (listed in S.Fillable).
void MarkForFilling(TFrameScratch& S, int32_t Low, int32_t High) {
    TBackBuffer& B = BackBuffer;
    const int32_t Width = B.Bitmap->Width();
    for (int32_t Row = Low; Row < High; ++Row) {
        TScanLine& Line = B.ScanLines[static_cast<size_t>(Row)];
        std::vector<uint32_t>& Fillable = S.Fillable[static_cast<size_t>(Row)];
        Fillable.clear();
        TColumns Ends;
        for (size_t K = 0; K < Line.size(); ++K) {
            TSpan& Span = Line[K];
            if (spanrules::WhollyBeside(Span.X[0], Span.X[1], Width)) {
                Span.PolyNo = -1;
                continue;
            }
            Ends.Add(Span.X[0]);
            Ends.Add(Span.X[1]);
            if (!spanrules::TooNear(Span.Z[0], Span.Z[1])) Fillable.push_back(static_cast<uint32_t>(K));
        }
        if (!Ends.Empty()) B.Written[static_cast<size_t>(Row)].Add(Ends);
    }
}

} // namespace

// Each position of a batch projected once, the corners read from the projections: the same
// corners, bit for bit, as ProjectCorners projecting each one, because
//
// 1. ProjectVertex(V, Dest) is a function of the three floats of V and of ModelView,
//    ProjMatrix, ViewX, ViewY, ViewW and ViewH alone: it reads no other state, keeps none from
//    call to call and writes nothing but Dest (its extended-precision fallback,
//    ProjectVertexExt, the same). Every thread that renders runs with the same floating-point
//    environment (round to nearest, and on x87 the 64-bit precision ExtSetThreadPrecision
//    sets), so the thread that runs it does not matter either.
// 2. Nothing writes Vects, the matrices or the viewport between the pass and the last corner
//    read: the pass runs inside the frame, after the caller's last change to the stores.
// 3. Dest is left untouched when the clip-space W is 0: both ways it starts as (0, 0, 0), and
//    the pass copies it whole into Positions (a copy of floats keeps every bit, NaNs' too).
// 4. Every index a polygon of the batch names lies in the range the pass projects, [Low,
//    High], its lowest and highest; an index outside Vects (which the corner-by-corner path
//    does not check either) turns the pass off, so it reads nothing the other would not.
//
// So Positions[K - Low] holds the very Dest that ProjectCorners would get for Vects[K], however
// many polygons name K. Positions in the range that no polygon names are projected and never
// read. When the range is more than twice the polygons (a triangle's positions its own, as in
// the demo scene, three per polygon), the pass would project about as many positions as there
// are corners: the corners are projected one by one instead.

bool rasterparts::ProjectsPositions(int32_t Count, int64_t Low, int64_t High) {
    return Low >= 0 && Low <= High && High < static_cast<int64_t>(Vects.size()) && High - Low + 1 <= 2 * int64_t{Count};
}

namespace {

// On the calling thread, S.First, S.Count and S.Parts set: readies the positions' pass.
void PreparePositions(TFrameScratch& S) {
    S.Positioned = false;
    S.TryPositions = S.Count >= PositionPassMinimum;
    if (!S.TryPositions) return;
    // The most positions ProjectsPositions lets through.
    Reserve(S.Positions, std::min(2 * static_cast<size_t>(S.Count), Vects.size()));
    Reserve(S.PartState, static_cast<size_t>(S.Parts));
    S.Ranged.emplace(S.Parts);
    S.Projected.emplace(S.Parts);
}

// On every thread Part of S.Parts: the positions' pass (PreparePositions), when S tries it.
void ProjectPositions(TFrameScratch& S, int32_t Part) {
    if (!S.TryPositions) return;
    // The lowest and highest position index of the thread's share of the polygons.
    {
        const int32_t Begin = static_cast<int32_t>(int64_t{S.Count} * Part / S.Parts);
        const int32_t End = static_cast<int32_t>(int64_t{S.Count} * (Part + 1) / S.Parts);
        const TPoly* const P = Polys.data() + S.First;
        int32_t Low = INT32_MAX, High = INT32_MIN;
        for (int32_t I = Begin; I < End; ++I)
            for (int K = 0; K < 3; ++K) {
                Low = std::min(Low, P[I].Vert[K]);
                High = std::max(High, P[I].Vert[K]);
            }
        TFrameScratch::TPartState& State = S.PartState[static_cast<size_t>(Part)];
        State.Low = Low;
        State.High = High;
    }
    S.Ranged->Meet();
    // Every thread works out the same range and choice; thread 0 notes them for after the
    // meeting.
    int32_t Low = INT32_MAX, High = INT32_MIN;
    for (int32_t P = 0; P < S.Parts; ++P) {
        Low = std::min(Low, S.PartState[static_cast<size_t>(P)].Low);
        High = std::max(High, S.PartState[static_cast<size_t>(P)].High);
    }
    const bool Use = ProjectsPositions(S.Count, Low, High);
    if (Use) {
        const int64_t Span = int64_t{High} - Low + 1;
        const int64_t Begin = Low + Span * Part / S.Parts, End = Low + Span * (Part + 1) / S.Parts;
        const TVect* const From = Vects.data();
        TVect* const To = S.Positions.data();
        for (int64_t K = Begin; K < End; ++K) {
            TVect R{0, 0, 0};
            ProjectVertex(From[K], R);
            To[K - Low] = R;
        }
    }
    if (Part == 0) {
        S.Positioned = Use;
        S.PositionsLow = Low;
    }
    S.Projected->Meet();
}

} // namespace

void rasterparts::PrepareBatch(TFrameScratch& S, int32_t First, int32_t Count, int32_t Parts, int32_t Chunk) {
    S.First = First;
    S.Count = Count;
    S.Rows = static_cast<int64_t>(BackBuffer.ScanLines.size());
    S.Parts = Parts;
    S.ByRows = Count <= RowsPolygons && static_cast<int64_t>(MostPoints(S.Rows)) * Count <= RowsPoints;
    S.Blocks = static_cast<int32_t>(
        std::min<int64_t>(int64_t{Parts} * BlocksPerPart, std::max<int64_t>(Parts, Count / BlockPolygons)));
    S.Blocks = std::max(1, std::min(S.Blocks, Count));
    if (S.ByRows) {
        Reserve(S.PolygonRows, static_cast<size_t>(Count));
    } else {
        Reserve(S.Bins, static_cast<size_t>(S.Blocks) * static_cast<size_t>(S.Rows));
        Reserve(S.BlockState, static_cast<size_t>(S.Blocks));
    }
    Reserve(S.Fillable, static_cast<size_t>(S.Rows));
    Reserve(S.PartState, static_cast<size_t>(Parts));
    for (int32_t P = 0; P < Parts; ++P) {
        TFrameScratch::TPartState& State = S.PartState[static_cast<size_t>(P)];
        State.Fill = spanfill::TFillState();
        State.Used = 0;
        State.Accepted = 0;
        State.NotFinite = false;
        // By rows, thread P sets up every Parts-th polygon from P on; its room is made whole at
        // once, so that no later frame grows it.
        const size_t Share = S.ByRows ? static_cast<size_t>((Count - P + Parts - 1) / Parts) : 0;
        Reserve(State.Points, std::max(3 * (static_cast<size_t>(S.Rows) + 2), Share * MostPoints(S.Rows)));
        if (S.ByRows) Reserve(State.Cover, static_cast<size_t>(S.Rows) + 1);
    }
    S.BlockQueue.Reset(S.Blocks, 1, Parts);
    S.Chunks.Reset(static_cast<int32_t>(S.Rows), Chunk, Parts, S.ByRows);
    PreparePositions(S);
}

void rasterparts::SetUpBatch(TFrameScratch& S, int32_t Part) {
    ProjectPositions(S, Part);
    if (S.ByRows) {
        // Polygons dealt out in turn: consecutive ones (a square's two triangles) often differ
        // much from the others in their rows.
        for (int32_t I = Part; I < S.Count; I += S.Parts) SetUpPolygonRows(S, Part, I);
        return;
    }
    S.BlockQueue.Take(Part, [&](int32_t Low, int32_t High) {
        for (int32_t K = Low; K < High; ++K) SetUpBlock(S, Part, K);
    });
}

namespace {

// Stores the spans and red points of every polygon of a batch set up by rows that reaches rows
// [Low, High), in the polygons' order.
void StoreRowsOfBatch(const TFrameScratch& S, int32_t Low, int32_t High) {
    TPointTarget T;
    int32_t Number = T.PolyNo;  // of the next accepted polygon
    for (int32_t I = 0; I < S.Count; ++I) {
        const TPolygonRows& P = S.PolygonRows[static_cast<size_t>(I)];
        if (!P.C.Accepted) continue;
        if (P.Low < High && P.High > Low) {
            const TEdgePoint* const Base = S.PartState[static_cast<size_t>(P.Part)].Points.data();
            const TEdgePoint* const Points[3] = {Base + P.Start[0], Base + P.Start[1], Base + P.Start[2]};
            T.PolyNo = Number;
            StoreRows<false>(P.Runs, Points, P.Stretches, P.C.Tex, T, Low, High);
        }
        ++Number;
    }
}

} // namespace

void rasterparts::StoreBatchBand(TFrameScratch& S, int32_t Part, TWorkRef<void(int32_t First, int32_t Last)> Before) {
    if (!S.ByRows) return;
    TFrameScratch::TPartState& State = S.PartState[static_cast<size_t>(Part)];
    int32_t Low = 0, High = 0;
    BandOf(S, Part, State.Cover, Low, High);
    S.Chunks.SetRange(Part, Low, High);
    Before(Low, High);
    // One thread stores each chunk's rows just before it fills them, while they are in the
    // cache; several store their ranges whole before the others may take any of its chunks.
    if (S.Parts > 1) StoreRowsOfBatch(S, Low, High);
    S.Chunks.Open(Part);
}

bool rasterparts::BatchNotFinite(const TFrameScratch& S) {
    if (S.ByRows) {
        for (int32_t P = 0; P < S.Parts; ++P)
            if (S.PartState[static_cast<size_t>(P)].NotFinite) return true;
        return false;
    }
    for (int32_t K = 0; K < S.Blocks; ++K)
        if (S.BlockState[static_cast<size_t>(K)].NotFinite) return true;
    return false;
}

void rasterparts::StoreBatchRows(TFrameScratch& S, int32_t Low, int32_t High, bool Frame) {
    if (S.ByRows) {
        if (S.Parts == 1) StoreRowsOfBatch(S, Low, High);
        if (Frame) MarkForFilling(S, Low, High);
        return;
    }
    const TPointTarget T;
    const size_t Rows = static_cast<size_t>(S.Rows);
    for (int32_t Row = Low; Row < High; ++Row) {
        TScanLine& Line = T.Lines[Row];
        std::vector<uint32_t>* const Fillable = Frame ? &S.Fillable[static_cast<size_t>(Row)] : nullptr;
        if (Fillable) Fillable->clear();
        TColumns Red;
        int32_t Number = T.PolyNo;  // of the block's first accepted polygon
        for (int32_t K = 0; K < S.Blocks; ++K) {
            const TScanLine& Bin = S.Bins[static_cast<size_t>(K) * Rows + static_cast<size_t>(Row)];
            for (const TSpan& Entry : Bin) {
                MarkRed(T, Entry.X[0], Row, Red);
                if (Entry.PolyNo == RedPointOnly) continue;
                MarkRed(T, Entry.X[1], Row, Red);
                TSpan Span = Entry;
                Span.PolyNo = Number + Entry.PolyNo;
                if (Fillable) {
                    // Marked, noted and listed as MarkForFilling does.
                    if (spanrules::WhollyBeside(Span.X[0], Span.X[1], T.Width)) {
                        Span.PolyNo = -1;
                    } else {
                        Red.Add(Span.X[0]);
                        Red.Add(Span.X[1]);
                        if (!spanrules::TooNear(Span.Z[0], Span.Z[1])) Fillable->push_back(static_cast<uint32_t>(Line.size()));
                    }
                }
                AppendSpan(Line, Span);
            }
            Number += S.BlockState[static_cast<size_t>(K)].Accepted;
        }
        if (!Red.Empty()) T.Written[Row].Add(Red);
    }
}

void rasterparts::FinishBatch(TFrameScratch& S) {
    if (S.ByRows) {
        for (int32_t P = 0; P < S.Parts; ++P) BackBuffer.PolyCount += S.PartState[static_cast<size_t>(P)].Accepted;
    } else {
        for (int32_t K = 0; K < S.Blocks; ++K) BackBuffer.PolyCount += S.BlockState[static_cast<size_t>(K)].Accepted;
    }
    BackBuffer.CurTex = S.Last.Tex;
    for (int I = 0; I < 3; ++I) TriVerts[I] = S.Last.V[I];
}

void DrawPolys(int32_t First, int32_t Count) { DrawPolysWith(First, Count, FillKernel()); }

void rasterparts::DrawPolysWith(int32_t First, int32_t Count, TFillKernel Kernel) {
    // The plain kernel walks every edge by the plain walk, one polygon after the other.
    const bool Plain = Kernel == TFillKernel::Plain;
    const TPointTarget Target;
    // The red points go straight into 32-bit pixels, row by row; other formats go through the
    // accessor, one polygon after the other.
    const int32_t Parts = ThreadCount();
    if (Plain || Parts == 1 || Count <= 1 || !Target.Top || Target.Rows == 0) {
        // The plain kernel projects every corner (the reference the pass is held to).
        TProjected From;
        if (!Plain && Count >= PositionPassMinimum) {
            TFrameScratch& S = FrameScratch();
            S.First = First;
            S.Count = Count;
            S.Parts = Parts;
            PreparePositions(S);
            ParallelParts([&](int32_t Part) { ProjectPositions(S, Part); });
            From = ProjectedOf(S);
        }
        for (int32_t I = First; I < First + Count; ++I) SetUpPoly(I, Plain, From);
        return;
    }
    // Polygons projected, or set up by blocks as the threads come free; then, after all threads
    // have met, each thread's rows, or rows in chunks, each stored from every block in order.
    TFrameScratch& S = FrameScratch();
    PrepareBatch(S, First, Count, Parts, PointChunk);
    TMeeting Meeting(Parts);
    ParallelParts([&](int32_t Part) {
        SetUpBatch(S, Part);
        Meeting.Meet();
        StoreBatchBand(S, Part, [](int32_t, int32_t) {});
        if (!S.ByRows) S.Chunks.Take(Part, [&](int32_t Low, int32_t High) { StoreBatchRows(S, Low, High); });
    });
    FinishBatch(S);
}

} // namespace engine
