// TQuickPixels on arbitrary bitmap descriptions: format, size, row order, colour table and
// options, then a run of pixel writes and reads inside the bitmap mixed with changes of the
// bitmap. Every write must touch only its pixel's bits and read back as the depth stores it.
//
// Input: the bitmap's format (see ApplyFormat), width and height (each byte % 65), a flag byte
// (1 top-down, 2 RawIndexes, 4 TrackChanges, 8 a colour table follows: see ReadEntries),
// then operations, one selector byte each followed by its arguments (see Run).

#include "fuzz/input.h"
#include "pixels/uqpixels.h"
#include "platform/errors.h"
#include "platform/graphics.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

using namespace engine;
using engine::fuzz::TInput;

[[noreturn]] void Fail(const char* What, int32_t X = -1, int32_t Y = -1) {
    std::fprintf(stderr, "quickpixels: %s (X %d, Y %d)\n", What, X, Y);
    std::abort();
}

uint32_t ReadMask(TInput& In) {
    static const uint32_t Known[] = {0,      0x7C00,     0x03E0,     0x001F,    0xF800,
                                     0x07E0, 0x00FF0000, 0x0000FF00, 0x000000FF};
    const uint8_t S = In.U8();
    return S < std::size(Known) ? Known[S] : In.U32();
}

// Kind 0 to 8: SetPixelFormat (pfCustom is refused there); 9 to 15: a custom section with a
// bit count from the list, compression 0 BI_RGB, 1 BI_BITFIELDS, else a 32-bit value, and
// three masks.
void ApplyFormat(TBitmap& B, TInput& In) {
    const uint8_t Kind = In.U8() % 16;
    if (Kind <= pfCustom) {
        B.SetPixelFormat(static_cast<TPixelFormat>(Kind));
        return;
    }
    static const uint16_t Counts[] = {1, 4, 8, 16, 24, 32};
    const uint16_t Count = Counts[In.U8() % std::size(Counts)];
    const uint8_t C = In.U8();
    const uint32_t Compression = C == 0 ? BI_RGB : C == 1 ? BI_BITFIELDS : In.U32();
    const uint32_t R = ReadMask(In), G = ReadMask(In), Bl = ReadMask(In);
    B.SetCustomSection(Count, Compression, R, G, Bl);
}

// A count (0 to 256) and that many entries of red, green, blue, flags.
std::vector<TPaletteEntry> ReadEntries(TInput& In) {
    std::vector<TPaletteEntry> E(In.Below(257));
    for (TPaletteEntry& P : E) P = {In.U8(), In.U8(), In.U8(), In.U8()};
    return E;
}

inline uint32_t E5(uint32_t V) { return (V << 3) | (V >> 2); }
inline uint32_t E6(uint32_t V) { return (V << 2) | (V >> 4); }

struct TState {
    TBitmap Bitmap;
    TQuickPixels Q;
    bool Bound = false;   // the last Attach succeeded and the bitmap has not moved since
    std::vector<uint8_t> Before;

    bool TryAttach() {
        try {
            Q.Attach(Bitmap);
            Bound = true;
        } catch (const engine::Exception&) {
            Bound = false;
        }
        if (Q.Width != Bitmap.Width() || Q.Height != Bitmap.Height() || Q.PixelFormat != Bitmap.PixelFormat())
            Fail("Attach did not record the bitmap's size and format");
        if (Bound) CheckBinding();
        return Bound;
    }

    // A bound object addresses the bitmap's current rows.
    void CheckBinding() {
        if (Q.BPP <= 0) Fail("bound with BPP 0");
        const uint8_t* Row0 = Bitmap.ScanLine(0);
        if (Q.Row0 != Row0 || Q.Stride != Bitmap.ScanLine(1) - Row0) Fail("stale Row0 or Stride");
    }

    bool CanAccess() const { return Bound && Q.Width > 0 && Q.Height > 0; }

    void Snapshot() {
        Before.assign(Bitmap.Bits(), Bitmap.Bits() + static_cast<size_t>(Bitmap.RowBytes()) * Bitmap.Height());
    }

    // Bytes of the block that differ from the snapshot, outside [First, Last] or, within it,
    // in bits of KeepMask, are a fault.
    void CheckUnchangedBut(size_t First, size_t Last, uint8_t KeepMask, int32_t X, int32_t Y) {
        const uint8_t* Now = Bitmap.Bits();
        for (size_t I = 0; I < Before.size(); ++I) {
            const uint8_t Diff = Now[I] ^ Before[I];
            if (Diff == 0) continue;
            if (I < First || I > Last) Fail("write changed another pixel's bytes", X, Y);
            if (Diff & KeepMask) Fail("write changed another pixel's bits", X, Y);
        }
    }

    // What reading back a write of C gives; Cached is the colour lookup's cache before the write.
    TColor ExpectedRead(TColor C, TColor CachedColour, uint32_t CachedIndex) const {
        switch (Q.BPP) {
        case 32:
        case 24: return C & 0xFFFFFF;
        case 16: return E5((C >> 3) & 31) | (E6((C >> 10) & 63) << 8) | (E5((C >> 19) & 31) << 16);
        case 15: return E5((C >> 3) & 31) | (E5((C >> 11) & 31) << 8) | (E5((C >> 19) & 31) << 16);
        default: break;
        }
        auto Stored = [this](uint32_t V) { return Q.BPP == 1 ? (V != 0) : Q.BPP == 4 ? (V & 15) : (V & 0xFF); };
        if (Q.RawIndexes) return Stored(C);
        // Writes go through a one-entry cache: a colour equal to LastColor (which may be the
        // sentinel Attach leaves there, a colour with its top byte set) takes LastIndex unlooked.
        const uint32_t Index = C == CachedColour ? CachedIndex : GetNearestPaletteIndex(Q.PaletteHandle, C);
        const TPaletteEntry& E = Q.LogPalette.palPalEntry[Stored(Index)];
        return E.peRed | (E.peGreen << 8) | (E.peBlue << 16) | (static_cast<TColor>(E.peFlags) << 24);
    }

    void Write(int32_t X, int32_t Y, TColor C) {
        CheckBinding();
        if (Q.RawIndexes && Q.BPP == 4) C &= 15;   // the caller keeps 4-bit indexes in range
        Snapshot();
        const TColor CachedColour = Q.LastColor;
        const uint32_t CachedIndex = Q.LastIndex;
        Q.WritePixel(X, Y, C);
        const int Bits = Q.BPP == 15 ? 16 : Q.BPP;
        const size_t Row = static_cast<size_t>(Bitmap.ScanLine(Y) - Bitmap.Bits());
        const size_t Bit = static_cast<size_t>(X) * Bits;
        const uint8_t PixelMask = Bits < 8 ? static_cast<uint8_t>(((1u << Bits) - 1) << (8 - Bits - Bit % 8)) : 0xFF;
        CheckUnchangedBut(Row + Bit / 8, Row + (Bit + Bits - 1) / 8, static_cast<uint8_t>(~PixelMask), X, Y);
        const TColor Got = Q.ReadPixel(X, Y), Want = ExpectedRead(C, CachedColour, CachedIndex);
        if (Got != Want) {
            std::fprintf(stderr, "BPP %d raw %d wrote 0x%08X, read 0x%08X, expected 0x%08X\n", Q.BPP,
                         Q.RawIndexes, C, Got, Want);
            Fail("read-back differs", X, Y);
        }
    }

    void Read(int32_t X, int32_t Y) {
        CheckBinding();
        Snapshot();
        const TColor Got = Q.ReadPixel(X, Y);
        if (std::memcmp(Before.data(), Bitmap.Bits(), Before.size()) != 0) Fail("read changed the bitmap", X, Y);
        const bool Fits = Q.BPP > 8 ? Got <= 0xFFFFFF : !Q.RawIndexes || Got < (1u << Q.BPP);
        if (!Fits) Fail("read value out of range", X, Y);
    }

    // Runs a change of the bitmap the way an owner must: the object rebinds itself through
    // OnChange when the size or format changed; for any other move of the pixels the owner
    // attaches again.
    template <class F> void Change(F&& Op) {
        const bool Hooked = static_cast<bool>(Bitmap.OnChange);
        const int32_t W = Bitmap.Width(), H = Bitmap.Height();
        const TPixelFormat Format = Bitmap.PixelFormat();
        const uint8_t* Bits = Bitmap.Bits();
        const bool TopDown = Bitmap.TopDown();
        const int32_t Count = Bitmap.BitCount(), RowBytes = Bitmap.RowBytes();
        bool Threw = false;
        try {
            Op();
        } catch (const engine::Exception&) {
            Threw = true;
        }
        const bool Resized = Bitmap.Width() != W || Bitmap.Height() != H || Bitmap.PixelFormat() != Format;
        const bool Moved = Resized || Bitmap.Bits() != Bits || Bitmap.TopDown() != TopDown ||
                           Bitmap.BitCount() != Count || Bitmap.RowBytes() != RowBytes;
        if (Hooked && Resized) {
            // Attach ran inside the change; an error can only have come from it.
            if (Q.Width != Bitmap.Width() || Q.Height != Bitmap.Height() || Q.PixelFormat != Bitmap.PixelFormat())
                Fail("OnChange did not rebind after a change of size or format");
            Bound = !Threw;
            if (Bound) CheckBinding();
        } else if (Moved) {
            TryAttach();
        }
    }

    void Run(TInput& In) {
        for (int Ops = 0; Ops < 1024 && !In.Empty(); ++Ops) {
            const uint8_t Op = In.U8() % 10;
            switch (Op) {
            case 0: case 1: case 2: {   // write: X, Y (16 bits each), colour
                const uint16_t X = In.U16(), Y = In.U16();
                const TColor C = In.U32();
                if (CanAccess()) Write(X % Q.Width, Y % Q.Height, C);
                break;
            }
            case 3: {   // read: X, Y
                const uint16_t X = In.U16(), Y = In.U16();
                if (CanAccess()) Read(X % Q.Width, Y % Q.Height);
                break;
            }
            case 4: {   // resize: which (width, height, both), sizes
                const uint8_t Which = In.U8() % 3;
                const int32_t A = In.U8() % 65, B = In.U8() % 65;
                Change([&] {
                    if (Which == 0) Bitmap.SetWidth(A);
                    else if (Which == 1) Bitmap.SetHeight(A);
                    else Bitmap.SetSize(A, B);
                });
                break;
            }
            case 5:   // format
                Change([&] { ApplyFormat(Bitmap, In); });
                break;
            case 6: {   // row order
                const bool TopDown = In.U8() & 1;
                Change([&] { Bitmap.SetTopDown(TopDown); });
                break;
            }
            case 7: {   // colour table: replace it (even) or entries from a start (odd)
                const uint8_t Kind = In.U8();
                if (Kind & 1) {
                    const uint8_t Start = In.U8();
                    Bitmap.SetPaletteEntries(Start, ReadEntries(In));
                } else {
                    Bitmap.SetColourTable(ReadEntries(In));
                }
                break;
            }
            case 8: {   // canvas fill: rectangle (16-bit signed sides), colour
                TRect R;
                R.Left = static_cast<int16_t>(In.U16());
                R.Top = static_cast<int16_t>(In.U16());
                R.Right = static_cast<int16_t>(In.U16());
                R.Bottom = static_cast<int16_t>(In.U16());
                Bitmap.Canvas().Brush.Color = In.U32();
                Change([&] { Bitmap.Canvas().FillRect(R); });
                break;
            }
            case 9: {   // attach again with new options: 1 RawIndexes, 2 TrackChanges
                const uint8_t Flags = In.U8();
                Q.RawIndexes = Flags & 1;
                Q.TrackChanges = Flags & 2;
                TryAttach();
                break;
            }
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TInput In(Data, Size);
    TState S;
    try {
        ApplyFormat(S.Bitmap, In);
    } catch (const engine::Exception&) {
    }
    const int32_t W = In.U8() % 65, H = In.U8() % 65;
    const uint8_t Flags = In.U8();
    try {
        S.Bitmap.SetTopDown(Flags & 1);
        S.Bitmap.SetSize(W, H);
    } catch (const engine::Exception&) {
    }
    if (Flags & 8) S.Bitmap.SetColourTable(ReadEntries(In));
    S.Q.RawIndexes = Flags & 2;
    S.Q.TrackChanges = Flags & 4;
    S.TryAttach();
    S.Run(In);
    S.Bitmap.OnChange = nullptr;
    return 0;
}
