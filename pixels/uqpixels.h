// TQuickPixels: direct reads and writes of single pixels of a TBitmap of any common depth.
//
// Attach binds an object to a bitmap and installs, once, the routine pair for the bitmap's
// depth into WritePixel and ReadPixel; each access is then one indirect call with no branch on
// the depth and no bounds check. X counts from the left and Y from the top; callers keep
// 0 <= X < width and 0 <= Y < height.
#pragma once

#include "platform/graphics.h"

#include <cstdint>

namespace engine {

class TQuickPixels;

// A routine bound to its object: calling the member calls Code with Self.
struct TPixelWriter {
    TQuickPixels* Self = nullptr;
    void (*Code)(TQuickPixels& Self, int32_t X, int32_t Y, TColor Colour) = nullptr;
    void operator()(int32_t X, int32_t Y, TColor Colour) const { Code(*Self, X, Y, Colour); }
};
struct TPixelReader {
    TQuickPixels* Self = nullptr;
    TColor (*Code)(TQuickPixels& Self, int32_t X, int32_t Y) = nullptr;
    TColor operator()(int32_t X, int32_t Y) const { return Code(*Self, X, Y); }
};

class TQuickPixels {
public:
    // A new object has every field zero: no bitmap, BPP 0, no palette, both options off.
    TQuickPixels() = default;
    // Deletes the palette handle if one is held; never touches the bitmap.
    virtual ~TQuickPixels();
    TQuickPixels(const TQuickPixels&) = delete;
    TQuickPixels& operator=(const TQuickPixels&) = delete;

    // Binds (or rebinds) to Bitmap and installs the routines for its depth. Throws
    // EAssertionFailed "Bitmap format is not supported (...)" for an unsupported format (BPP is
    // then 0), and the bitmap's own error for a bitmap with fewer than two rows.
    void Attach(TBitmap& Bitmap);
    // Sets BPP to Depth (1, 4, 8, 15, 16, 24 or 32) and installs its routine pair.
    void SelectAccessors(int32_t Depth);
    // OnChange handler installed by Attach when TrackChanges is on: rebinds when the bitmap's
    // width, height or pixel format differ from those recorded.
    void BitmapChanged(TBitmap& Sender);

    // Options, read only by Attach.
    bool RawIndexes = false;    // 1-, 4- and 8-bit pixels read and written as palette indexes
    bool TrackChanges = false;  // hook the bitmap's OnChange to BitmapChanged

    // The installed routines.
    TPixelWriter WritePixel;
    TPixelReader ReadPixel;

    // State recorded by Attach.
    TBitmap* Bitmap = nullptr;       // not owned
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t BPP = 0;                 // 0 before the first successful Attach and after a failed one
    uint8_t* Row0 = nullptr;         // first byte of the top row
    int32_t Stride = 0;              // address of row 1 minus Row0 (negative when bottom-up)
    TPixelFormat PixelFormat = pfDevice;
    TLogPalette LogPalette;          // copy of the bitmap's palette when BPP <= 8
    HPALETTE PaletteHandle = nullptr;  // owned
    uint32_t LastIndex = 0;          // one-entry cache of the nearest-colour lookup
    uint32_t LastColor = 0;

    // The routines, each installed for one depth (Raw: palette indexes instead of colours).
    static void Write1(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read1(TQuickPixels& Q, int32_t X, int32_t Y);
    static void Write1Raw(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read1Raw(TQuickPixels& Q, int32_t X, int32_t Y);
    static void Write4(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read4(TQuickPixels& Q, int32_t X, int32_t Y);
    static void Write4Raw(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read4Raw(TQuickPixels& Q, int32_t X, int32_t Y);
    static void Write8(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read8(TQuickPixels& Q, int32_t X, int32_t Y);
    static void Write8Raw(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read8Raw(TQuickPixels& Q, int32_t X, int32_t Y);
    static void Write15(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read15(TQuickPixels& Q, int32_t X, int32_t Y);
    static void Write16(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read16(TQuickPixels& Q, int32_t X, int32_t Y);
    static void Write24(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read24(TQuickPixels& Q, int32_t X, int32_t Y);
    static void Write32(TQuickPixels& Q, int32_t X, int32_t Y, TColor C);
    static TColor Read32(TQuickPixels& Q, int32_t X, int32_t Y);

private:
    uint32_t NearestIndex(TColor C);   // the cached colour lookup
};

} // namespace engine
