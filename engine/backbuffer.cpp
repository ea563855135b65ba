#include "engine/backbuffer.h"

#include "engine/parallel.h"

namespace engine {

TBackBuffer BackBuffer;
int32_t PixelCount = 0;

void CreateBackBuffer(int32_t Width, int32_t Height) {
    BackBuffer.Bitmap = std::make_unique<TBitmap>();
    BackBuffer.Bitmap->SetWidth(Width);
    BackBuffer.Bitmap->SetHeight(Height);
    BackBuffer.Bitmap->SetPixelFormat(pf32bit);
    const int32_t Rows = BackBuffer.Bitmap->Height(), Columns = BackBuffer.Bitmap->Width();
    BackBuffer.ScanLines.assign(static_cast<size_t>(Rows), TScanLine());
    BackBuffer.LineFill.assign(static_cast<size_t>(Rows), 0);
    BackBuffer.ZBuffer.Resize(Rows, Columns);
    BackBuffer.PolyBuffer.Resize(Rows, Columns);
}

void ClearBackBuffer() {
    BackBuffer.PolyCount = 0;
    BackBuffer.Pixels = std::make_unique<TQuickPixels>();
    BackBuffer.Pixels->Attach(*BackBuffer.Bitmap);
    // Span lists keep their capacity from frame to frame; only their length is reset.
    const int32_t Columns = BackBuffer.ZBuffer.Columns();
    ParallelRows(static_cast<int32_t>(BackBuffer.ScanLines.size()), [Columns](int32_t, int32_t First, int32_t Last) {
        for (int32_t Row = First; Row < Last; ++Row) {
            BackBuffer.ScanLines[Row].clear();
            BackBuffer.LineFill[Row] = 0;
            std::fill_n(BackBuffer.ZBuffer[Row], Columns, 0.0f);
            std::fill_n(BackBuffer.PolyBuffer[Row], Columns, -1);
        }
    });
}

void ReleaseBackPixels() { BackBuffer.Pixels.reset(); }

void ReleaseBackBuffer() {
    std::vector<TScanLine>().swap(BackBuffer.ScanLines);
    std::vector<int32_t>().swap(BackBuffer.LineFill);
    BackBuffer.ZBuffer.Release();
    BackBuffer.PolyBuffer.Release();
}

} // namespace engine
