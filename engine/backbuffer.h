// The back buffer: the frame's 32-bit image, its span table, depth and polygon-number buffers.
//
// Rows are counted from the bottom of the image: row 0 is the bottom row. Depth is 1/W:
// 0 is empty, larger is nearer.
#pragma once

#include "pixels/uqpixels.h"
#include "platform/graphics.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

// One polygon's run on one row: its two ends with depth, U/W and V/W at each.
struct TSpan {
    int32_t X[2] = {0, 0};   // columns; X[0] is the first end stored, and may exceed X[1]
    float Z[2] = {0, 0};     // 1/W
    float U[2] = {0, 0};     // U/W
    float V[2] = {0, 0};     // V/W
    int32_t PolyNo = 0;      // polygon number; -1 marks a span that filling skips
    int32_t Tex = 0;         // texture index
};

// The spans of one row, in order of creation.
using TScanLine = std::vector<TSpan>;

// Rows x columns of T in one block; Grid[Row][Column].
template <class T>
class TBackArray {
public:
    void Resize(int32_t Rows, int32_t Columns) {
        Rows_ = Rows;
        Columns_ = Columns;
        Cells_.assign(static_cast<size_t>(Rows) * static_cast<size_t>(Columns), T{});
    }
    void Release() { *this = TBackArray(); }
    void Fill(T Value) { std::fill(Cells_.begin(), Cells_.end(), Value); }
    T* operator[](int32_t Row) { return Cells_.data() + static_cast<size_t>(Row) * Columns_; }
    const T* operator[](int32_t Row) const { return Cells_.data() + static_cast<size_t>(Row) * Columns_; }
    int32_t Rows() const { return Rows_; }
    int32_t Columns() const { return Columns_; }

private:
    int32_t Rows_ = 0, Columns_ = 0;
    std::vector<T> Cells_;
};

using TBackSingle = TBackArray<float>;
using TBackInteger = TBackArray<int32_t>;

// Columns [Low, High] of one row (empty when Low > High); columns may lie beside the image.
struct TColumns {
    int32_t Low = INT32_MAX, High = INT32_MIN;
    void Add(int32_t Column) {
        Low = std::min(Low, Column);
        High = std::max(High, Column);
    }
    void Add(const TColumns& C) {
        Low = std::min(Low, C.Low);
        High = std::max(High, C.High);
    }
    bool Empty() const { return Low > High; }
};

// Working storage of the frame's set-up on several threads, defined by the rasterizer; the
// back buffer owns it and releases it with its arrays.
struct TFrameScratch;
using TFrameScratchPtr = std::unique_ptr<TFrameScratch, void (*)(TFrameScratch*)>;

struct TBackBuffer {
    std::unique_ptr<TBitmap> Bitmap;       // the frame image, 32 bits per pixel
    std::unique_ptr<TQuickPixels> Pixels;  // bound to Bitmap from ClearBackBuffer to ReleaseBackPixels
    int32_t PolyCount = 0;                 // polygons accepted since the last clear
    int32_t CurTex = 0;                    // texture of the polygon being set up
    std::vector<TScanLine> ScanLines;      // one per row
    std::vector<int32_t> LineFill;         // per row: edge points of the current polygon (0, 1, 2)
    TBackSingle ZBuffer;                   // depths (1/W), 0 = empty
    TBackInteger PolyBuffer;               // PolyNo of the span that last drew each pixel, -1 = none

    // What the frames touched, so that the clear and the white fill visit only that, per row:
    // Written, the columns that edge points, span filling and the guarded writers below wrote
    // (moved into the other two by the next clear or white fill of the row); Uncleared, the
    // columns whose depth or polygon number may differ from a clear; Unwhite, the columns
    // whose pixel may differ from white.
    std::vector<TColumns> Written, Uncleared, Unwhite;
    bool WholeCells = true, WholePixels = true;  // the next clear / white fill covers every column
    uint64_t BitmapChanges = 0;                  // Bitmap->ChangeCount() after the last white fill
    std::unique_ptr<TQuickPixels> SparePixels;   // the accessor ReleaseBackPixels put aside
    TFrameScratchPtr Scratch{nullptr, nullptr};
    // Per polygon of Polys, whether its last set-up accepted it, noted for the polygons it
    // holds (as long as the shading makes it; empty otherwise).
    std::vector<uint8_t> Accepted;
    TColor Background = clWhite;  // the colour of the white fill (white unless SetBackground)
};

extern TBackBuffer BackBuffer;
// Pixels that passed the depth test in the last FillSpans, on the image or beside it.
extern int32_t PixelCount;

// Creates the Width x Height 32-bit bitmap (white, or the background colour SetBackground gave)
// and sizes every array, all zero.
void CreateBackBuffer(int32_t Width, int32_t Height);
// Starts a frame: PolyCount 0, a new accessor bound to the bitmap, empty spans, fill counts 0,
// depths 0 and polygon numbers -1. Only the columns written since the last clear are visited;
// a bitmap whose size changed gets arrays of its new size.
void ClearBackBuffer();
// Ends the rasterizer's part of a frame: frees the accessor.
void ReleaseBackPixels();
// Fills the bitmap with white, as its canvas would (raising OnChange once), visiting only the
// columns written since the last white fill; with the background colour in place of white once
// SetBackground has changed it.
void WhitenBackBuffer();
// The colour the white fill paints from now on (pixels no polygon covers); the whole bitmap
// is painted with it at once.
void SetBackground(TColor Colour);
// Program end: releases the four arrays (the bitmap stays).
void ReleaseBackBuffer();
// Says that the arrays or the bitmap's memory were written other than through the guarded
// writers below, span filling or the bitmap's canvas: the next clear and white fill cover
// every column.
void TouchWholeBackBuffer();

// The clear and the white fill split by rows, for a frame on several threads: BeginClear on
// the calling thread, then ClearRows for every row; BeginWhiten on the calling thread, then
// WhitenRows for every row, then EndWhiten on the calling thread. Rows as everywhere here.
struct TClearPlan {
    bool WholeCells = true, WholePixels = true;
};
TClearPlan BeginClear();   // PolyCount 0, the accessor bound; whether whole rows are cleared
void ClearRows(const TClearPlan& Plan, int32_t First, int32_t Last);
TClearPlan BeginWhiten();  // whether whole rows are whitened
void WhitenRows(const TClearPlan& Plan, int32_t First, int32_t Last);
void EndWhiten();          // raises the bitmap's OnChange once

// Guarded access by column and row (row 0 at the bottom); positions outside the bitmap are
// ignored by the writers and read as depth 0.
inline bool InsideBackBuffer(int32_t Column, int32_t Row) {
    return Column >= 0 && Row >= 0 && Column <= BackBuffer.Bitmap->Width() - 1 &&
           Row <= BackBuffer.Bitmap->Height() - 1;
}
inline void SetDepth(int32_t Column, int32_t Row, float Depth) {
    if (!InsideBackBuffer(Column, Row)) return;
    BackBuffer.ZBuffer[Row][Column] = Depth;
    BackBuffer.Written[Row].Add(Column);
}
inline float GetDepth(int32_t Column, int32_t Row) {
    return InsideBackBuffer(Column, Row) ? BackBuffer.ZBuffer[Row][Column] : 0.0f;
}
inline void SetPolyNo(int32_t Column, int32_t Row, int32_t Number) {
    if (!InsideBackBuffer(Column, Row)) return;
    BackBuffer.PolyBuffer[Row][Column] = Number;
    BackBuffer.Written[Row].Add(Column);
}
// Writes through the accessor; the accessor counts rows from the top.
inline void PutPixel(int32_t Column, int32_t Row, TColor Colour) {
    if (!InsideBackBuffer(Column, Row)) return;
    BackBuffer.Pixels->WritePixel(Column, BackBuffer.Bitmap->Height() - 1 - Row, Colour);
    BackBuffer.Written[Row].Add(Column);
}

} // namespace engine
