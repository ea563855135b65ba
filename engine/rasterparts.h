// The pieces of set-up and span filling that a frame on several threads runs by rows
// (frame.cpp, and DrawPolys on several threads), with the working storage they share. Internal
// to the rasterizer; not installed.
#pragma once

#include "engine/backbuffer.h"
#include "engine/parallel.h"
#include "engine/raster.h"
#include "engine/spanfill.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine::rasterparts {

// A polygon's corners after projection and, when accepted, after set-up: Z = 1/W,
// U = U/W, V = V/W. Whether it is drawn (every W above 1 and every screen position
// rounding up to a 32-bit integer) and the rows between its lowest and highest corner.
struct TCorners {
    TTriVert V[3];
    int32_t Tex = 0;
    bool Accepted = false;
    int64_t Low = 0, High = 0;
};

// The points of one edge within the image's rows, worked out ahead of storing them: point k
// lies in row Row + k * Step (Step 0: both points of an edge within one row).
struct TEdgePoint {
    int32_t X;
    float Z, U, V;
};
struct TEdgeRun {
    int32_t Row = 0, Step = 0, Count = 0;
    size_t Offset = 0;  // of the first point in the batch's list
};

// A polygon's rows within the image cut where the edges reaching them change: stretch K covers
// rows [First[K], First[K + 1]); in it exactly the two sloped edges A[K] before B[K] reach
// every row, or (A[K] < 0) the points merge one by one. Worked out once per polygon, so that
// storing any band of rows starts at once.
struct TStretches {
    int32_t Count = 0;
    int32_t First[7];
    int8_t A[6], B[6];
    int32_t From[3], To[3];  // rows of each edge's points; From > To for an edge with none
};

// Set-up of a batch of polygons on several threads, kept by the back buffer from frame to
// frame: it grows to the largest batch, image and thread count seen and never shrinks.
} // namespace engine::rasterparts

namespace engine {

struct TFrameScratch {
    int32_t First = 0, Count = 0;   // the batch: polygons First to First + Count - 1
    int64_t Rows = 0;               // rows of the span table
    size_t Slot = 0;                // room per edge (Rows + 2): Points holds 3 Count Slot
    int32_t Parts = 1;
    std::vector<rasterparts::TCorners> Corners;  // per polygon of the batch
    std::vector<rasterparts::TEdgeRun> Runs;     // three per polygon
    std::vector<rasterparts::TStretches> Stretches;  // per polygon
    std::vector<rasterparts::TEdgePoint> Points;
    std::vector<rasterparts::TEdgePoint> PolygonPoints;  // one polygon's, set up on one thread
    std::vector<int32_t> PartFill;  // per thread a LineFill of its own (Parts x Rows), all 0 between uses
    // Per row, for a whole frame: the indexes in the row's span list of the spans that filling
    // takes up (on the image, both ends nearer than 0.2), in stored order.
    std::vector<std::vector<uint32_t>> Fillable;
    struct alignas(64) TPartState {               // one cache line per thread
        spanfill::TFillState Fill;
    };
    std::vector<TPartState> PartState;            // per thread, span filling's running state
    std::atomic<int32_t> NextPoly{0};             // the next polygon to set up
    std::atomic<size_t> NextPoint{0};             // the first free entry of Points
    std::atomic<bool> NotFinite{false};           // a stored depth that is not a finite number
    TChunkQueue Chunks;                           // rows handed out after set-up
};

} // namespace engine

namespace engine::rasterparts {

// The most polygons one batch takes for an image of Rows rows (its points stay bounded).
int32_t BatchLimit(int64_t Rows);
// The back buffer's scratch, made on first use.
TFrameScratch& FrameScratch();
// On the calling thread: readies S for polygons First to First + Count - 1 (at most
// BatchLimit) on Parts threads, handing out rows in chunks of Chunk.
void PrepareBatch(TFrameScratch& S, int32_t First, int32_t Count, int32_t Parts, int32_t Chunk);
// On every thread: projects and sets up polygons of the batch as they come, working out the
// points of their edges.
void SetUpBatch(TFrameScratch& S);
// After every thread's SetUpBatch: stores the batch's points in rows [Low, High), numbering
// the accepted polygons from the back buffer's PolyCount, with thread Part's LineFill. With
// Frame, for a whole frame whose filling follows at once: each span lying wholly beside the
// image is marked (PolyNo -1) as it is stored, as filling would mark it, the ends of the others
// are noted as written columns, and S.Fillable lists the spans filling takes up.
void StoreBatchRows(TFrameScratch& S, int32_t Part, int32_t Low, int32_t High, bool Frame = false);
// On the calling thread, after the stores: PolyCount, CurTex and TriVerts as DrawPoly leaves them.
void FinishBatch(TFrameScratch& S);

// DrawPolys and FillSpans with the kernel given, for a frame that has read it once.
void DrawPolysWith(int32_t First, int32_t Count, TFillKernel Kernel);
void FillSpansWith(TFillKernel Kernel);

// The vector kernel of Kernel's runs on the image, or nullptr for the scalar loops.
spanfill::TDrawRun RunKernel(TFillKernel Kernel);

// Span filling of rows [First, Last) stored by StoreBatchRows with Frame: fills the spans
// Fillable lists with the scalar loops, the runs of 32-bit textures by Run when given,
// carrying State. A frame that has just cleared needs no look at the depth buffer first (see
// FillSpans). Carry: the texture coordinates of the pixels beside the image are worked out
// too, for a frame whose depths are not all finite (a pixel passing with a depth not above 0
// takes them).
void FillSpanRows(int32_t First, int32_t Last, spanfill::TDrawRun Run, spanfill::TFillState& State,
                  const std::vector<uint32_t>* Fillable, bool Carry);

} // namespace engine::rasterparts
