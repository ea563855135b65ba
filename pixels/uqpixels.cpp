/*
 * Reads and writes single pixels straight in a bitmap's memory, with one routine pair per colour
 * depth. Attach finds the depth, copies the palette for 8 bits or fewer, and records the top row's
 * address and the step between rows; the routines compute pixel addresses from those two. Colours
 * carry red in the low byte, then green, then blue, and the true-colour routines convert between
 * that order and the stored one. Attach must succeed before the first pixel call, and must run
 * again if the bitmap's memory moves.
 */
#include "pixels/uqpixels.h"

#include "platform/errors.h"

#include <cstddef>

namespace engine {

namespace {

// First byte of row Y.
inline uint8_t* RowOf(const TQuickPixels& Q, int32_t Y) {
    return Q.Row0 + static_cast<ptrdiff_t>(Y) * Q.Stride;
}

// Widen a 5- or 6-bit channel to 8 bits by repeating its top bits.
inline uint32_t E5(uint32_t V) { return (V << 3) | (V >> 2); }
// Repeating the top bits lets full intensity reach 255: a 6-bit 63 gives 252 | 3 = 255, while 32
// gives 128 | 2 = 130.
inline uint32_t E6(uint32_t V) { return (V << 2) | (V >> 4); }

// A palette entry as a little-endian 32-bit value: red, green, blue, flags.
inline TColor EntryColour(const TQuickPixels& Q, uint32_t Index) {
    const TPaletteEntry& E = Q.LogPalette.palPalEntry[Index];
    return static_cast<TColor>(E.peRed) | (static_cast<TColor>(E.peGreen) << 8) |
           (static_cast<TColor>(E.peBlue) << 16) | (static_cast<TColor>(E.peFlags) << 24);
}

// Shared-byte stores: only the pixel's bit or nibble changes.
inline void Store1(TQuickPixels& Q, int32_t X, int32_t Y, uint32_t V) {
    uint8_t* P = RowOf(Q, Y) + (X >> 3);
    // The leftmost pixel is the byte's top bit: X = 10 falls in byte 1 with mask 0x80 >> 2 = 0x20.
    const uint8_t Mask = static_cast<uint8_t>(0x80u >> (X & 7));
    *P = V != 0 ? static_cast<uint8_t>(*P | Mask) : static_cast<uint8_t>(*P & ~Mask);
}
inline uint32_t Load1(const TQuickPixels& Q, int32_t X, int32_t Y) {
    return (RowOf(Q, Y)[X >> 3] & (0x80u >> (X & 7))) != 0 ? 1u : 0u;
}
inline void Store4(TQuickPixels& Q, int32_t X, int32_t Y, uint32_t V) {
    uint8_t* P = RowOf(Q, Y) + (X >> 1);
    *P = (X & 1) == 0 ? static_cast<uint8_t>((*P & 0x0F) | ((V & 0x0F) << 4))
                      : static_cast<uint8_t>((*P & 0xF0) | (V & 0x0F));
}
inline uint32_t Load4(const TQuickPixels& Q, int32_t X, int32_t Y) {
    const uint8_t B = RowOf(Q, Y)[X >> 1];
    return (X & 1) == 0 ? static_cast<uint32_t>(B >> 4) : static_cast<uint32_t>(B & 0x0F);
}

// Runs BitmapChanged of one object; a named type so Attach can recognise its own hook.
struct TChangeHook {
    TQuickPixels* Self;
    void operator()(TBitmap& Sender) const { Self->BitmapChanged(Sender); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Palette formats

uint32_t TQuickPixels::NearestIndex(TColor C) {
    // Runs of one colour skip the palette search. The cached index holds only for the current
    // PaletteHandle, which is why Attach resets LastColor whenever it creates a palette.
    if (C == LastColor) return LastIndex;
    LastColor = C;
    LastIndex = GetNearestPaletteIndex(PaletteHandle, C);
    return LastIndex;
}

void TQuickPixels::Write1(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) { Store1(Q, X, Y, Q.NearestIndex(C)); }
TColor TQuickPixels::Read1(TQuickPixels& Q, int32_t X, int32_t Y) { return EntryColour(Q, Load1(Q, X, Y)); }
// Any nonzero C sets the bit, so 2 stores index 1; the 4- and 8-bit raw writers keep the low bits
// instead.
void TQuickPixels::Write1Raw(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) { Store1(Q, X, Y, C); }
TColor TQuickPixels::Read1Raw(TQuickPixels& Q, int32_t X, int32_t Y) { return Load1(Q, X, Y); }

void TQuickPixels::Write4(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) { Store4(Q, X, Y, Q.NearestIndex(C)); }
TColor TQuickPixels::Read4(TQuickPixels& Q, int32_t X, int32_t Y) { return EntryColour(Q, Load4(Q, X, Y)); }
void TQuickPixels::Write4Raw(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) { Store4(Q, X, Y, C); }
TColor TQuickPixels::Read4Raw(TQuickPixels& Q, int32_t X, int32_t Y) { return Load4(Q, X, Y); }

void TQuickPixels::Write8(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) {
    RowOf(Q, Y)[X] = static_cast<uint8_t>(Q.NearestIndex(C));
}
TColor TQuickPixels::Read8(TQuickPixels& Q, int32_t X, int32_t Y) { return EntryColour(Q, RowOf(Q, Y)[X]); }
void TQuickPixels::Write8Raw(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) {
    RowOf(Q, Y)[X] = static_cast<uint8_t>(C);
}
TColor TQuickPixels::Read8Raw(TQuickPixels& Q, int32_t X, int32_t Y) { return RowOf(Q, Y)[X]; }

// ---------------------------------------------------------------------------------------------
// True-colour formats: memory holds blue, green, red; 16-bit words are little-endian.

void TQuickPixels::Write15(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) {
    // Each channel keeps its top five bits, with red highest in the word: pure red 0x0000FF
    // becomes 0x7C00, stored as bytes 00 7C.
    const uint32_t W = (((C >> 3) & 0x1F) << 10) | (((C >> 11) & 0x1F) << 5) | ((C >> 19) & 0x1F);
    uint8_t* P = RowOf(Q, Y) + 2 * static_cast<ptrdiff_t>(X);
    P[0] = static_cast<uint8_t>(W);
    P[1] = static_cast<uint8_t>(W >> 8);
}
TColor TQuickPixels::Read15(TQuickPixels& Q, int32_t X, int32_t Y) {
    const uint8_t* P = RowOf(Q, Y) + 2 * static_cast<ptrdiff_t>(X);
    const uint32_t W = P[0] | (static_cast<uint32_t>(P[1]) << 8);
    return E5((W >> 10) & 0x1F) | (E5((W >> 5) & 0x1F) << 8) | (E5(W & 0x1F) << 16);
}

void TQuickPixels::Write16(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) {
    // Green keeps six bits here, hence the shift by 10 instead of 11: pure green 0x00FF00 gives
    // 0x3F << 5 = 0x07E0.
    const uint32_t W = (((C >> 3) & 0x1F) << 11) | (((C >> 10) & 0x3F) << 5) | ((C >> 19) & 0x1F);
    uint8_t* P = RowOf(Q, Y) + 2 * static_cast<ptrdiff_t>(X);
    P[0] = static_cast<uint8_t>(W);
    P[1] = static_cast<uint8_t>(W >> 8);
}
TColor TQuickPixels::Read16(TQuickPixels& Q, int32_t X, int32_t Y) {
    const uint8_t* P = RowOf(Q, Y) + 2 * static_cast<ptrdiff_t>(X);
    const uint32_t W = P[0] | (static_cast<uint32_t>(P[1]) << 8);
    return E5((W >> 11) & 0x1F) | (E6((W >> 5) & 0x3F) << 8) | (E5(W & 0x1F) << 16);
}

void TQuickPixels::Write24(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) {
    uint8_t* P = RowOf(Q, Y) + 3 * static_cast<ptrdiff_t>(X);
    P[0] = static_cast<uint8_t>(C >> 16);
    P[1] = static_cast<uint8_t>(C >> 8);
    P[2] = static_cast<uint8_t>(C);
}
TColor TQuickPixels::Read24(TQuickPixels& Q, int32_t X, int32_t Y) {
    const uint8_t* P = RowOf(Q, Y) + 3 * static_cast<ptrdiff_t>(X);
    return (static_cast<TColor>(P[0]) << 16) | (static_cast<TColor>(P[1]) << 8) | P[2];
}

void TQuickPixels::Write32(TQuickPixels& Q, int32_t X, int32_t Y, TColor C) {
    uint8_t* P = RowOf(Q, Y) + 4 * static_cast<ptrdiff_t>(X);
    P[0] = static_cast<uint8_t>(C >> 16);
    P[1] = static_cast<uint8_t>(C >> 8);
    P[2] = static_cast<uint8_t>(C);
    // Clears the fourth byte, so an alpha value kept there is lost; Read32 leaves that byte out of
    // its result.
    P[3] = 0;
}
TColor TQuickPixels::Read32(TQuickPixels& Q, int32_t X, int32_t Y) {
    const uint8_t* P = RowOf(Q, Y) + 4 * static_cast<ptrdiff_t>(X);
    return (static_cast<TColor>(P[0]) << 16) | (static_cast<TColor>(P[1]) << 8) | P[2];
}

// ---------------------------------------------------------------------------------------------
// Binding

TQuickPixels::~TQuickPixels() {
    if (PaletteHandle) DeleteObject(PaletteHandle);
}

void TQuickPixels::Attach(TBitmap& Bmp) {
    // Cleared first so that a format no case accepts still has BPP 0 at the assertion, even on a
    // rebind.
    BPP = 0;
    Bitmap = &Bmp;
    Width = Bmp.Width();
    Height = Bmp.Height();
    PixelFormat = Bmp.PixelFormat();

    switch (PixelFormat) {
    case pfDevice: break;
    case pf1bit: SelectAccessors(1); break;
    case pf4bit: SelectAccessors(4); break;
    case pf8bit: SelectAccessors(8); break;
    case pf15bit: SelectAccessors(15); break;
    case pf16bit: SelectAccessors(16); break;
    case pf24bit: SelectAccessors(24); break;
    case pf32bit: SelectAccessors(32); break;
    // The format name does not give the layout here, so the DIB section's bit count, compression
    // and masks decide; a failed query leaves BPP 0.
    case pfCustom: {
        TDibSection Section;
        if (Bmp.QuerySection(Section) <= 0) break;
        const uint32_t Compression = Section.Compression;
        if (Section.BitCount == 16) {
            // Uncompressed 16-bit DIBs are 5-5-5 by definition. With BI_BITFIELDS the green mask
            // tells the layouts apart: 0x07E0 has six bits, 0x03E0 five.
            if (Compression == BI_RGB) SelectAccessors(15);
            else if (Compression == BI_BITFIELDS && Section.Masks[1] == 0x07E0) SelectAccessors(16);
            else if (Compression == BI_BITFIELDS && Section.Masks[1] == 0x03E0) SelectAccessors(15);
        } else if (Section.BitCount == 32) {
            if (Compression == BI_RGB) SelectAccessors(32);
            else if (Compression == BI_BITFIELDS && Section.Masks[0] == 0x00FF0000) SelectAccessors(32);
        }
        break;
    }
    }
    ENGINE_ASSERT(BPP > 0, "Bitmap format is not supported");

    // Released before the depth test, so rebinding from a palette bitmap to a true-colour one
    // leaves no old handle behind.
    if (PaletteHandle) {
        DeleteObject(PaletteHandle);
        PaletteHandle = nullptr;
    }
    if (BPP <= 8) {
        LogPalette.palVersion = 0x300;
        LogPalette.palNumEntries = static_cast<uint16_t>(1u << BPP);
        GetPaletteEntries(Bmp.Palette(), 0, LogPalette.palNumEntries, LogPalette.palPalEntry);
        PaletteHandle = CreatePalette(LogPalette);
        // The index cached for the former palette no longer applies; a colour with a zero top byte
        // cannot match this value, so its first lookup searches the new palette.
        LastColor = 0x07FFFFFF;
    }

    Row0 = Bmp.ScanLine(0);
    // Measured from two real rows, so padding and direction are both included: ten 24-bit pixels
    // take 30 bytes, padded to 32, giving 32 or -32.
    Stride = static_cast<int32_t>(Bmp.ScanLine(1) - Row0);

    if (TrackChanges) {
        // Re-attaching from inside the event keeps the running handler rather than replacing it.
        const TChangeHook* Hook = Bmp.OnChange.target<TChangeHook>();
        // Another handler is replaced. Assigning over this object's own hook while it runs would
        // destroy the callable in mid-call, since BitmapChanged can lead back here.
        if (!Hook || Hook->Self != this) Bmp.OnChange = TChangeHook{this};
    }
}

void TQuickPixels::SelectAccessors(int32_t Depth) {
    BPP = Depth;
    decltype(TPixelWriter::Code) W = nullptr;
    decltype(TPixelReader::Code) R = nullptr;
    switch (Depth) {
    // RawIndexes is sampled now; changing it later has no effect until the routines are selected
    // again.
    case 1: W = RawIndexes ? Write1Raw : Write1; R = RawIndexes ? Read1Raw : Read1; break;
    case 4: W = RawIndexes ? Write4Raw : Write4; R = RawIndexes ? Read4Raw : Read4; break;
    case 8: W = RawIndexes ? Write8Raw : Write8; R = RawIndexes ? Read8Raw : Read8; break;
    case 15: W = Write15; R = Read15; break;
    case 16: W = Write16; R = Read16; break;
    case 24: W = Write24; R = Read24; break;
    case 32: W = Write32; R = Read32; break;
    default: return;
    }
    WritePixel = {this, W};
    ReadPixel = {this, R};
}

void TQuickPixels::BitmapChanged(TBitmap& /*Sender*/) {
    // Attach records the new values, so a later notification with the same size and format does
    // nothing.
    if (Bitmap->Width() != Width || Bitmap->Height() != Height ||
        Bitmap->PixelFormat() != PixelFormat)
        Attach(*Bitmap);
}

} // namespace engine
