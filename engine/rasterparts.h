// The pieces of set-up and span filling that a frame on several threads runs by rows
// (frame.cpp, and DrawPolys on several threads), with the working storage they share. Internal
// to the rasterizer; not installed.
#pragma once

#include "engine/backbuffer.h"
#include "engine/floatsteps.h"
#include "engine/geometry.h"
#include "engine/parallel.h"
#include "engine/raster.h"
#include "engine/spanfill.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace engine::rasterparts {

// A polygon's corners after projection and, when accepted, after set-up: Z = 1/W,
// U = U/W, V = V/W; whether it is drawn (every W above 1 and every screen position
// rounding up to a 32-bit integer).
struct TCorners {
    TTriVert V[3];
    int32_t Tex = 0;
    bool Accepted = false;
};

// The points of one edge within the image's rows, worked out ahead of storing them: point k
// lies in row Row + k * Step (Step 0: both points of an edge within one row).
using TEdgePoint = TRowSums;  // X rounded up
struct TEdgeRun {
    int32_t Row = 0, Step = 0, Count = 0;
};

// A polygon's rows within the image cut where the edges reaching them change: stretch K covers
// rows [First[K], First[K + 1]); in it exactly the two sloped edges A[K] before B[K] reach
// every row, or (A[K] < 0) the points merge one by one. Worked out once per polygon, so that
// storing its rows needs no look at which edges reach each.
struct TStretches {
    int32_t Count = 0;
    int32_t First[7];
    int8_t A[6], B[6];
    int32_t From[3], To[3];  // rows of each edge's points; From > To for an edge with none
};

// One polygon of a batch set up by rows: its corners, and for an accepted one the rows of its
// edges within the image (Runs), their stretches and the rows [Low, High) they reach (none
// when Low >= High). The edge points lie in the Points of the thread that set it up (Part),
// edge E's from Start[E] on.
struct TPolygonRows {
    TCorners C;
    int32_t Low = 0, High = 0;
    int32_t Part = 0;
    uint32_t Start[3] = {0, 0, 0};
    TEdgeRun Runs[3];
    TStretches Stretches;
};

// How the spans of one texture are filled in a frame, chosen once when the frame's filling
// starts, by the texture's depth and size and the image's depth.
struct TTextureRoute {
    enum class TWay : uint8_t {
        Kernel,     // the vector kernel: 32-bit texels into 32-bit pixels, offsets within 32 bits
        Copy32,     // the scalar loop of 32-bit texels into 32-bit pixels
        Accessor,   // any other depth, through the pixel accessors
        Exact,      // the same for a texture wider or taller than 2^28 texels: indexes in extended precision
        None,       // no texture by that index: every pixel dark green
    };
    TWay Way = TWay::None;
    int32_t TexW = 0, TexH = 0;
    const uint8_t* Texels = nullptr;  // Kernel and Copy32: the texture's top row
    ptrdiff_t Stride = 0;             // Kernel and Copy32: bytes from one row to the next
    int32_t Pitch = 0;                // Kernel: texels from one row to the next
    TPixelReader Read;                // Accessor and Exact: the texture's accessor
};

// In a block's row of spans (TFrameScratch::Bins), an entry with this PolyNo is no span but an
// edge point that ends no span (one that a later point replaced): X[0] is its column, to be
// turned red with the rest.
constexpr int32_t RedPointOnly = -1;

} // namespace engine::rasterparts

namespace engine {

// Set-up of a batch of polygons, kept by the back buffer from frame to frame: it grows to the
// largest batch, image and thread count seen and never shrinks. It goes one of two ways.
//
// By rows, for a batch of few polygons (ByRows): before the threads meet, thread P sets up
// polygons P, P + Parts, P + 2 Parts, ... of the batch: corners, edges and their points within
// the image (PolygonRows, the points in its own Points). After they meet, each takes a range
// of rows (the chunk queue's range P, cut so that every thread gets about the same share of
// the polygons' rows), clears it and stores there the spans of every polygon reaching it, in
// the polygons' order, straight into the span table, reading each edge's points in order; then
// it opens its range to the others and takes chunks of rows to fill. A row's spans are stored
// and most often filled on the thread that cleared the row.
//
// By blocks, for many polygons: before the threads meet, each takes blocks of consecutive
// polygons (its own first, then those the others have not begun) and sets them up: corners,
// edges and the spans of every row, into the block's own rows of Bins, each span numbered
// within its block. After they meet, each takes chunks of rows and appends to every row of the
// span table the block's spans in block order, numbered from the back buffer's PolyCount on:
// the polygons' order, as one thread would have stored them. Storing a row visits every
// block, and reads rows made on other threads.
//
// Either way no span goes through a shared counter.
//
// Either way too, a batch of at least PositionPassMinimum polygons first has each position
// its polygons name projected once (see ProjectPositions in rastersetup.cpp): each thread
// finds the lowest and highest position index of its share of the polygons, the threads meet,
// each projects its share of that range of Vects into Positions, they meet again, and every
// corner is read from Positions. Where the range is more than twice the polygons (as when
// every triangle has positions of its own) or names a position not stored, the corners are
// projected one by one instead.
struct TFrameScratch {
    int32_t First = 0, Count = 0;   // the batch: polygons First to First + Count - 1
    int64_t Rows = 0;               // rows of the span table
    int32_t Parts = 1;
    bool ByRows = false;
    bool TryPositions = false;      // the batch is large enough to try projecting positions once
    bool Positioned = false;        // after the meetings: corners are read from Positions
    int32_t PositionsLow = 0;       // Positions[K - PositionsLow]: ProjectVertex of Vects[K]
    std::vector<TVect> Positions;
    std::optional<TMeeting> Ranged, Projected;  // the two meetings of the positions' pass
    std::vector<rasterparts::TPolygonRows> PolygonRows;  // by rows: per polygon of the batch
    int32_t Blocks = 1;             // block K: polygons [Count * K / Blocks, Count * (K + 1) / Blocks) of the batch
    // Blocks x Rows: block K's spans (and RedPointOnly points) in row R at K * Rows + R,
    // emptied by the set-up of the block.
    std::vector<TScanLine> Bins;
    struct alignas(64) TBlock {     // one cache line each
        int32_t Accepted = 0;       // polygons of the block drawn
        bool NotFinite = false;     // an edge point's depth that is not a finite number
    };
    std::vector<TBlock> BlockState;
    rasterparts::TCorners Last;                  // the batch's last polygon, accepted or not
    std::vector<rasterparts::TEdgePoint> PolygonPoints;  // one polygon's, set up on one thread
    // Per row, for a whole frame: the indexes in the row's span list of the spans that filling
    // takes up (on the image, both ends nearer than 0.2), in stored order.
    std::vector<std::vector<uint32_t>> Fillable;
    struct alignas(64) TPartState {               // one cache line per thread
        spanfill::TFillState Fill;                // span filling's running state
        // Room for one polygon's edge points; by rows, those of every polygon the thread sets
        // up, Used of them so far.
        std::vector<rasterparts::TEdgePoint> Points;
        size_t Used = 0;
        int32_t Accepted = 0;                     // by rows: polygons the thread set up and accepted
        bool NotFinite = false;                   // by rows: a depth of their edge points not finite
        std::vector<int32_t> Cover;               // by rows: room to cut the image's rows
        int32_t Low = 0, High = -1;               // position indexes its share of the polygons names
    };
    std::vector<TPartState> PartState;            // per thread
    std::vector<rasterparts::TTextureRoute> Routes;  // by texture index, for the frame being filled
    TChunkQueue BlockQueue;                       // blocks handed out before the meeting
    TChunkQueue Chunks;                           // rows handed out after it
};

} // namespace engine

namespace engine::rasterparts {

// The most polygons that a frame on one thread sets up ahead of storing its rows, for an image
// of Rows rows (the spans held between the two stay bounded); a frame of more polygons stores
// them straight into the span table.
int32_t SoloBatchLimit(int64_t Rows);
// Whether the set-up walks a polygon of few rows, or with no row in the image, by its shortcut,
// which leaves exactly what the full walk leaves (on; the tests turn it off to hold the two to
// each other).
extern bool FewRowsShortcut;
// The back buffer's scratch, made on first use.
TFrameScratch& FrameScratch();
// The fewest polygons of a batch whose positions are projected once each, ahead of its corners.
constexpr int32_t PositionPassMinimum = 256;
// Whether a batch of Count polygons naming positions Low to High projects them once each: all
// are stored (Vects) and there are at most twice as many as polygons.
bool ProjectsPositions(int32_t Count, int64_t Low, int64_t High);
// On the calling thread: readies S for polygons First to First + Count - 1 on Parts threads,
// handing out rows in chunks of Chunk (S.Chunks) after the meeting.
void PrepareBatch(TFrameScratch& S, int32_t First, int32_t Count, int32_t Parts, int32_t Chunk);
// On every thread Part before the meeting: projects the batch's positions once each where it
// pays (PositionPassMinimum, ProjectsPositions), then sets up blocks of the batch as they come.
void SetUpBatch(TFrameScratch& S, int32_t Part);
// On every thread Part after the meeting, before it takes any chunk: by rows, works out its
// range of rows (S.Chunks' range Part, rows of about the same work for every thread), runs
// Before on them (the frame's clear), stores the spans and red points of the batch there and
// opens the range to the others. By blocks there is nothing to do.
void StoreBatchBand(TFrameScratch& S, int32_t Part, TWorkRef<void(int32_t First, int32_t Last)> Before);
// After the meeting, on any thread: whether an edge point of the batch has a depth that is not
// a finite number.
bool BatchNotFinite(const TFrameScratch& S);
// After every thread's SetUpBatch and the thread's own StoreBatchBand, for rows [Low, High):
// by blocks, stores the batch's spans and red points, numbering the accepted polygons from the
// back buffer's PolyCount. With Frame, for a whole frame whose filling follows at once: each
// span lying wholly beside the image is marked (PolyNo -1), as filling would mark it, the ends
// of the others are noted as written columns, and S.Fillable lists the spans filling takes up.
void StoreBatchRows(TFrameScratch& S, int32_t Low, int32_t High, bool Frame = false);
// On the calling thread, after the stores: PolyCount, CurTex and TriVerts as DrawPoly leaves them.
void FinishBatch(TFrameScratch& S);

// DrawPolys and FillSpans with the kernel given, for a frame that has read it once.
void DrawPolysWith(int32_t First, int32_t Count, TFillKernel Kernel);
void FillSpansWith(TFillKernel Kernel);

// What a frame's span filling reads, once: the vector kernel of its runs on the image (nullptr
// for the scalar loops) and every texture's route, by texture index (held by the back buffer's
// scratch until the next plan).
struct TFillPlan {
    spanfill::TDrawRun Run = nullptr;
    const TTextureRoute* Routes = nullptr;
    uint32_t Textures = 0;
};
// On the calling thread, when a frame's filling starts (the back buffer's accessor bound, the
// textures as the frame draws them): the plan for Kernel, not the plain one.
TFillPlan PlanFill(TFillKernel Kernel);

// Span filling of rows [First, Last) stored by StoreBatchRows with Frame: fills the spans
// Fillable lists by Plan, carrying State. A frame that has just cleared needs no look at the
// depth buffer first (see FillSpans). Carry: the texture coordinates of the pixels beside the
// image are worked out too, for a frame whose depths are not all finite (a pixel passing with
// a depth not above 0 takes them).
void FillSpanRows(int32_t First, int32_t Last, const TFillPlan& Plan, spanfill::TFillState& State,
                  const std::vector<uint32_t>* Fillable, bool Carry);

} // namespace engine::rasterparts
