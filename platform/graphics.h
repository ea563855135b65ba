// Bitmaps, palettes, canvases and decoded pictures: the drawing surface of the platform layer.
//
// A TBitmap keeps its pixels in one block laid out like a device-independent section: rows
// padded to 4 bytes, bottom-up by default (the image's top row at the highest address),
// top-down on request. Nothing here knows of any window system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

// A colour laid out 0x00BBGGRR: red in bits 0-7, green 8-15, blue 16-23.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;

// ---------------------------------------------------------------------------------------------
// Palettes

// One palette slot: red, green, blue, flags (4 bytes, in that order).
struct TPaletteEntry {
    uint8_t peRed = 0, peGreen = 0, peBlue = 0, peFlags = 0;
};

// A logical palette with room for 256 entries.
struct TLogPalette {
    uint16_t palVersion = 0;
    uint16_t palNumEntries = 0;
    TPaletteEntry palPalEntry[256] = {};
};

// A palette object made by CreatePalette; null means none.
struct TPaletteObject;
using HPALETTE = TPaletteObject*;

// Makes a palette of P.palNumEntries (at most 256) entries of P; null when the count is 0.
HPALETTE CreatePalette(const TLogPalette& P);
// Deletes a palette made by CreatePalette; false for null.
bool DeleteObject(HPALETTE Palette);
// Copies up to Count entries from index Start into Entries; returns how many were copied
// (0 for a null palette or a start beyond its end).
uint32_t GetPaletteEntries(HPALETTE Palette, uint32_t Start, uint32_t Count, TPaletteEntry* Entries);
// Index of the entry nearest to Colour: least squared distance of red, green and blue (the
// colour's top byte is ignored), the lowest index on ties; 0 for a null palette.
uint32_t GetNearestPaletteIndex(HPALETTE Palette, TColor Colour);
// How many GetNearestPaletteIndex calls this process has made (for measuring caches).
uint64_t NearestPaletteLookups();

// ---------------------------------------------------------------------------------------------
// Bitmaps

// Pixel-format values a bitmap reports, numbered 0 to 8 in this order.
enum TPixelFormat : uint8_t {
    pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom
};

// Section compressions.
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;

// What a section query reports of a bitmap's memory layout.
struct TDibSection {
    int32_t Width = 0, Height = 0;       // Height is negative for a top-down section
    uint16_t BitCount = 0;
    uint32_t Compression = BI_RGB;
    uint32_t Masks[3] = {0, 0, 0};       // red, green, blue; meaningful with BI_BITFIELDS
};

struct TPicture;
class TBitmap;

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;   // Right and Bottom are exclusive
};

// Drawing on a bitmap through its brush.
class TCanvas {
public:
    struct TBrush {
        TColor Color = clWhite;
    } Brush;

    explicit TCanvas(TBitmap& Owner) : Owner_(Owner) {}
    // The clipping rectangle: always the whole bitmap.
    TRect ClipRect() const;
    // Fills R, clipped to the bitmap, with Brush.Color; raises the bitmap's OnChange.
    void FillRect(const TRect& R);
    // Draws Picture unscaled with its top-left corner at (X, Y), clipped to the bitmap,
    // blending by the picture's alpha over what is there; raises the bitmap's OnChange.
    void Draw(int32_t X, int32_t Y, const TPicture& Picture);

private:
    TBitmap& Owner_;
};

// A bitmap with a size, a pixel format, an optional palette and a change event.
//
// A new bitmap is 0 x 0, device-dependent and bottom-up. Every change of its size, format or
// layout makes a new pixel block, filled with white (for palette formats, the entry nearest
// to white), and raises OnChange. Device-dependent bitmaps store 32 bits per pixel but
// report no section.
class TBitmap {
public:
    TBitmap();
    ~TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int32_t Width() const { return Width_; }
    int32_t Height() const { return Height_; }
    // Set the size; a negative value counts as 0. Throws EOutOfMemory when the pixel block
    // cannot be had (the bitmap is then left as it was).
    void SetWidth(int32_t W);
    void SetHeight(int32_t H);
    void SetSize(int32_t W, int32_t H);

    TPixelFormat PixelFormat() const { return Format_; }
    // Sets one of the formats pfDevice to pf32bit (pfCustom is made by SetCustomSection);
    // 1-, 4- and 8-bit formats get a default palette.
    void SetPixelFormat(TPixelFormat F);
    // Makes a custom-format section with the given bit count (1 to 32), compression and
    // red, green and blue masks; the bitmap then reports pfCustom.
    void SetCustomSection(uint16_t BitCount, uint32_t Compression, uint32_t RedMask,
                          uint32_t GreenMask, uint32_t BlueMask);

    // Row order of the pixel block: false (the default) is bottom-up.
    bool TopDown() const { return TopDown_; }
    void SetTopDown(bool TopDown);

    // Bits per pixel of the block (32 for device-dependent bitmaps).
    int32_t BitCount() const { return BitCount_; }
    // Bytes per row, padded to a multiple of 4.
    int32_t RowBytes() const { return RowBytes_; }
    // Address of the first byte of image row Row (row 0 is the top of the image); throws
    // EInvalidGraphicOperation for a row outside the bitmap.
    uint8_t* ScanLine(int32_t Row);
    const uint8_t* ScanLine(int32_t Row) const;
    // The whole pixel block (RowBytes() * Height() bytes, lowest address first), or null.
    uint8_t* Bits() { return Bits_.get(); }
    const uint8_t* Bits() const { return Bits_.get(); }

    // The section description; returns sizeof(TDibSection), or 0 when the bitmap has no
    // section (device-dependent or empty).
    int QuerySection(TDibSection& Out) const;

    // The palette of a 1-, 4- or 8-bit (or custom bit count of 8 or less) bitmap: its colour
    // table as a palette object owned by the bitmap, or null for other formats.
    HPALETTE Palette() const;
    // Number of entries of the colour table (0 for formats without one).
    int32_t PaletteSize() const { return static_cast<int32_t>(ColourTable_.size()); }
    // Replaces colour-table entries from index Start (entries beyond the table are ignored).
    void SetPaletteEntries(uint32_t Start, const std::vector<TPaletteEntry>& Entries);
    // Makes the colour table exactly Entries (at most 2^BitCount entries), for tests of short palettes.
    void SetColourTable(const std::vector<TPaletteEntry>& Entries);

    TCanvas& Canvas() { return Canvas_; }

    // Raised, with this bitmap, after its size, format, layout or pixels changed through its
    // own operations (not through writes to ScanLine or Bits memory).
    std::function<void(TBitmap& Sender)> OnChange;
    // Raises OnChange.
    void Changed();
    // How many times Changed has run since the bitmap was made (with a handler or without):
    // lets an owner see that the canvas or a change of size or format touched the pixels.
    uint64_t ChangeCount() const { return Changes_; }

    // Stores or reads one pixel in the bitmap's own format (for the canvas; not fast).
    void StorePixel(int32_t X, int32_t Y, TColor C);
    TColor LoadPixel(int32_t X, int32_t Y) const;

private:
    struct TFree { void operator()(uint8_t* P) const; };
    void Rebuild(int32_t W, int32_t H, TPixelFormat F, uint16_t BitCount, uint32_t Compression,
                 const uint32_t* Masks, bool TopDown);
    void InvalidatePalette();

    int32_t Width_ = 0, Height_ = 0;
    TPixelFormat Format_ = pfDevice;
    uint16_t BitCount_ = 32;
    uint32_t Compression_ = BI_RGB;
    uint32_t Masks_[3] = {0, 0, 0};
    bool TopDown_ = false;
    int32_t RowBytes_ = 0;
    std::unique_ptr<uint8_t[], TFree> Bits_;
    std::vector<TPaletteEntry> ColourTable_;
    mutable HPALETTE PaletteHandle_ = nullptr;
    uint64_t Changes_ = 0;
    TCanvas Canvas_;
};

// ---------------------------------------------------------------------------------------------
// Decoded pictures

// A decoded picture: Width x Height pixels, top row first, each 0xAABBGGRR (alpha 255 is
// opaque).
struct TPicture {
    int32_t Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

} // namespace engine
