#include "engine/backbuffer.h"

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
    for (TScanLine& Line : BackBuffer.ScanLines) Line.clear();
    std::fill(BackBuffer.LineFill.begin(), BackBuffer.LineFill.end(), 0);
    BackBuffer.ZBuffer.Fill(0.0f);
    BackBuffer.PolyBuffer.Fill(-1);
}

void ReleaseBackPixels() { BackBuffer.Pixels.reset(); }

void ReleaseBackBuffer() {
    std::vector<TScanLine>().swap(BackBuffer.ScanLines);
    std::vector<int32_t>().swap(BackBuffer.LineFill);
    BackBuffer.ZBuffer.Release();
    BackBuffer.PolyBuffer.Release();
}

} // namespace engine
