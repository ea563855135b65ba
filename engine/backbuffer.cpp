/*
 * Keeps the frame's bitmap and its per-row arrays, and resets them between frames by visiting just
 * the columns that were written. Writers note columns in Written; the clear and the white fill
 * both move these into two lists, then use and empty their own, so neither loses what the other
 * has yet to reset. Each pass starts with a Begin step that chooses between whole rows and noted
 * columns, followed by row work that touches only its own rows and so can be split among threads.
 */
#include "engine/backbuffer.h"

#include "engine/parallel.h"

#include <cstring>

namespace engine {

TBackBuffer BackBuffer;
int32_t PixelCount = 0;

namespace {

// White in a pf32bit bitmap: bytes blue 255, green 255, red 255, 0.
constexpr uint32_t WhitePixel = 0x00FFFFFF;

void SizeArrays(int32_t Rows, int32_t Columns) {
    TBackBuffer& B = BackBuffer;
    B.ScanLines.assign(static_cast<size_t>(Rows), TScanLine());
    B.LineFill.assign(static_cast<size_t>(Rows), 0);
    B.ZBuffer.Resize(Rows, Columns);
    B.PolyBuffer.Resize(Rows, Columns);
    B.Written.assign(static_cast<size_t>(Rows), TColumns());
    B.Uncleared.assign(static_cast<size_t>(Rows), TColumns());
    B.Unwhite.assign(static_cast<size_t>(Rows), TColumns());
    // The fresh lists are empty and say nothing of what the bitmap holds, so the next clear and
    // fill take every column.
    B.WholeCells = B.WholePixels = true;
}

// Moves what Row's writers noted into the lists of the clear and of the white fill.
inline void Fold(int32_t Row) {
    TBackBuffer& B = BackBuffer;
    TColumns& W = B.Written[static_cast<size_t>(Row)];
    if (W.Empty()) return;
    B.Uncleared[static_cast<size_t>(Row)].Add(W);
    B.Unwhite[static_cast<size_t>(Row)].Add(W);
    // Emptied so that the other pass does not fold the same columns again after they were reset.
    W = TColumns();
}

// The columns of C on an image Width columns wide, as [First, Last).
inline void OnImage(const TColumns& C, int32_t Width, int32_t& First, int32_t& Last) {
    // On a width of 4, columns -3 to 5 give [0, 4), and columns 6 to 9 give the empty [0, 0).
    First = std::max(C.Low, 0);
    // Comparing before adding 1 keeps a High of INT32_MAX from overflowing.
    Last = C.High < Width ? C.High + 1 : Width;
    if (C.Empty() || First >= Last) First = Last = 0;
}

} // namespace

void CreateBackBuffer(int32_t Width, int32_t Height) {
    BackBuffer.Bitmap = std::make_unique<TBitmap>();
    BackBuffer.Bitmap->SetWidth(Width);
    BackBuffer.Bitmap->SetHeight(Height);
    BackBuffer.Bitmap->SetPixelFormat(pf32bit);
    SizeArrays(BackBuffer.Bitmap->Height(), BackBuffer.Bitmap->Width());
    BackBuffer.BitmapChanges = BackBuffer.Bitmap->ChangeCount();
    // A bitmap starts white; another background is painted at once.
    if (BackBuffer.Background != clWhite) WhitenBackBuffer();
}

TClearPlan BeginClear() {
    TBackBuffer& B = BackBuffer;
    B.PolyCount = 0;
    // The accessor of the last frame is attached anew rather than made again.
    if (!B.Pixels) B.Pixels = B.SparePixels ? std::move(B.SparePixels) : std::make_unique<TQuickPixels>();
    // Bound anew for each frame, since CreateBackBuffer may have replaced the bitmap.
    B.Pixels->Attach(*B.Bitmap);
    if (B.Bitmap->Height() != B.ZBuffer.Rows() || B.Bitmap->Width() != B.ZBuffer.Columns())
        SizeArrays(B.Bitmap->Height(), B.Bitmap->Width());
    TClearPlan Plan;
    // Read after SizeArrays, which may raise the flag. Lowering it now lets a TouchWholeBackBuffer
    // during the frame count for the next clear.
    Plan.WholeCells = B.WholeCells;
    B.WholeCells = false;
    return Plan;
}

void ClearRows(const TClearPlan& Plan, int32_t First, int32_t Last) {
    TBackBuffer& B = BackBuffer;
    const int32_t Columns = B.ZBuffer.Columns();
    for (int32_t Row = First; Row < Last; ++Row) {
        // Span lists keep their capacity from frame to frame; only their length is reset.
        B.ScanLines[static_cast<size_t>(Row)].clear();
        B.LineFill[static_cast<size_t>(Row)] = 0;
        // Has to come before Uncleared is read, or the columns written since the last fold would
        // keep their old depths.
        Fold(Row);
        int32_t Low = 0, High = Columns;
        if (!Plan.WholeCells) OnImage(B.Uncleared[static_cast<size_t>(Row)], Columns, Low, High);
        std::fill(B.ZBuffer[Row] + Low, B.ZBuffer[Row] + High, 0.0f);
        std::fill(B.PolyBuffer[Row] + Low, B.PolyBuffer[Row] + High, -1);
        B.Uncleared[static_cast<size_t>(Row)] = TColumns();
    }
}

void ClearBackBuffer() {
    const TClearPlan Plan = BeginClear();
    ParallelRows(static_cast<int32_t>(BackBuffer.ScanLines.size()),
                 [&Plan](int32_t, int32_t First, int32_t Last) { ClearRows(Plan, First, Last); });
}

// PutPixel writes through Pixels, which is null from here until the next BeginClear.
void ReleaseBackPixels() { BackBuffer.SparePixels = std::move(BackBuffer.Pixels); }

TClearPlan BeginWhiten() {
    TBackBuffer& B = BackBuffer;
    TClearPlan Plan;
    // The canvas, or a change of size or format, may have written anywhere.
    Plan.WholePixels = B.WholePixels || B.Bitmap->ChangeCount() != B.BitmapChanges ||
                       B.Bitmap->PixelFormat() != pf32bit ||
                       B.Bitmap->Height() != static_cast<int32_t>(B.Unwhite.size());
    B.WholePixels = false;
    return Plan;
}

void WhitenRows(const TClearPlan& Plan, int32_t First, int32_t Last) {
    TBackBuffer& B = BackBuffer;
    TBitmap& Image = *B.Bitmap;
    const int32_t Width = Image.Width(), Height = Image.Height();
    const bool Plain = Image.PixelFormat() == pf32bit;
    // The colour as a 32-bit pixel: bytes blue, green, red, 0.
    const TColor C = B.Background;
    // A background of 0x0080FF (red 255, green 128, blue 0) becomes the pixel 0xFF8000.
    const uint32_t Fill = B.Background == clWhite ? WhitePixel : (C & 0xFF) << 16 | (C & 0xFF00) | (C >> 16 & 0xFF);
    for (int32_t Row = First; Row < std::min(Last, Height); ++Row) {
        uint8_t* const Line = Image.ScanLine(Height - 1 - Row);
        // A bitmap that has grown taller than the arrays has rows without lists; those are painted
        // whole.
        const bool Tracked = static_cast<size_t>(Row) < B.Unwhite.size();
        if (Tracked) Fold(Row);
        if (Plain) {
            int32_t Low = 0, High = Width;
            if (!Plan.WholePixels && Tracked) OnImage(B.Unwhite[static_cast<size_t>(Row)], Width, Low, High);
            std::fill(reinterpret_cast<uint32_t*>(Line) + Low, reinterpret_cast<uint32_t*>(Line) + High, Fill);
        } else if (Image.BitCount() >= 8 && Width > 0) {
            // The white of the bitmap's own format, copied along the row.
            const int32_t Bytes = Image.BitCount() / 8;
            // Converts the colour once, in the first pixel, whose bytes the loop then repeats.
            Image.StorePixel(0, Height - 1 - Row, C);
            for (int32_t X = 1; X < Width; ++X) std::memcpy(Line + X * Bytes, Line, static_cast<size_t>(Bytes));
        } else {
            // Below 8 bits several pixels share a byte, so each one is stored singly.
            for (int32_t X = 0; X < Width; ++X) Image.StorePixel(X, Height - 1 - Row, C);
        }
        if (Tracked) B.Unwhite[static_cast<size_t>(Row)] = TColumns();
    }
}

void EndWhiten() {
    BackBuffer.Bitmap->Changed();
    // Read after Changed(), so that the next BeginWhiten does not take this fill for a foreign
    // change.
    BackBuffer.BitmapChanges = BackBuffer.Bitmap->ChangeCount();
}

void SetBackground(TColor Colour) {
    BackBuffer.Background = Colour;
    // Columns already filled carry the old colour yet stand in no list, so whole rows have to be
    // painted. Before a bitmap exists only the colour is kept, and CreateBackBuffer paints it.
    BackBuffer.WholePixels = true;
    if (BackBuffer.Bitmap) WhitenBackBuffer();
}

void WhitenBackBuffer() {
    const TClearPlan Plan = BeginWhiten();
    ParallelRows(BackBuffer.Bitmap->Height(), [&Plan](int32_t, int32_t First, int32_t Last) { WhitenRows(Plan, First, Last); });
    EndWhiten();
}

void TouchWholeBackBuffer() { BackBuffer.WholeCells = BackBuffer.WholePixels = true; }

void ReleaseBackBuffer() {
    TBackBuffer& B = BackBuffer;
    // Swapping with an empty vector gives the memory back, which clear() would not. A later
    // BeginClear finds that the sizes differ from the bitmap's and makes the arrays anew.
    std::vector<TScanLine>().swap(B.ScanLines);
    std::vector<int32_t>().swap(B.LineFill);
    B.ZBuffer.Release();
    B.PolyBuffer.Release();
    std::vector<TColumns>().swap(B.Written);
    std::vector<TColumns>().swap(B.Uncleared);
    std::vector<TColumns>().swap(B.Unwhite);
    B.WholeCells = B.WholePixels = true;
    B.SparePixels.reset();
    B.Scratch.reset();
    std::vector<uint8_t>().swap(B.Accepted);
}

} // namespace engine
