/*
 * Keeps images in packed pixel blocks of 1 to 32 bits per pixel and draws on them in software.
 * StorePixel and LoadPixel translate between TColor and the block's own encoding, going through
 * the colour table at 8 bits or fewer. Rebuild is where a block is allocated and the layout fields
 * are set; the setters of size, format and row order go through it, so they discard the old image.
 * The palette handle is a cache of the colour table, built on demand by Palette and dropped when
 * the table changes. Canvas operations write into their owner's block and end with one Changed
 * call.
 */
#include "platform/graphics.h"

#include "platform/errors.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#ifdef _WIN32
#include <malloc.h>
#endif

namespace engine {

// ---------------------------------------------------------------------------------------------
// Palettes

struct TPaletteObject {
    // CreatePalette puts 1 to 256 entries here, so a palette it made is never empty.
    std::vector<TPaletteEntry> Entries;
};

namespace {

// Shared by the whole process. Relaxed order is enough because the total guards no other memory.
std::atomic<uint64_t> LookupCount{0};

// Serves both the palette lookup and StorePixel. The largest distance is 3 * 255 * 255 = 195075,
// which fits an int. An empty table gives 0.
uint32_t NearestIndex(const TPaletteEntry* Entries, size_t Count, TColor C) {
    const int R = C & 0xFF, G = (C >> 8) & 0xFF, B = (C >> 16) & 0xFF;
    uint32_t Best = 0;
    int BestDistance = -1;
    for (size_t I = 0; I < Count; ++I) {
        const int DR = Entries[I].peRed - R, DG = Entries[I].peGreen - G, DB = Entries[I].peBlue - B;
        const int Distance = DR * DR + DG * DG + DB * DB;
        // The strict comparison keeps the first of several equal entries; the negative start value
        // makes the first entry win unconditionally.
        if (BestDistance < 0 || Distance < BestDistance) {
            BestDistance = Distance;
            Best = static_cast<uint32_t>(I);
        }
    }
    return Best;
}

// peFlags is left out, so the top byte of the colour is 0.
TColor EntryColour(const TPaletteEntry& E) {
    return static_cast<TColor>(E.peRed) | (static_cast<TColor>(E.peGreen) << 8) |
           (static_cast<TColor>(E.peBlue) << 16);
}

} // namespace

HPALETTE CreatePalette(const TLogPalette& P) {
    // palNumEntries can claim up to 65535 entries, but palPalEntry holds 256, so the copy below
    // must be capped.
    const size_t Count = std::min<size_t>(P.palNumEntries, 256);
    if (Count == 0) return nullptr;
    auto* Palette = new TPaletteObject;
    Palette->Entries.assign(P.palPalEntry, P.palPalEntry + Count);
    return Palette;
}

bool DeleteObject(HPALETTE Palette) {
    if (!Palette) return false;
    delete Palette;
    return true;
}

uint32_t GetPaletteEntries(HPALETTE Palette, uint32_t Start, uint32_t Count, TPaletteEntry* Entries) {
    if (!Palette || Start >= Palette->Entries.size()) return 0;
    // Start is known to be below the size here, so the subtraction cannot wrap. With 256 entries,
    // Start 250 and Count 10, N is 6.
    const uint32_t N = std::min<uint32_t>(Count, static_cast<uint32_t>(Palette->Entries.size()) - Start);
    std::copy_n(Palette->Entries.begin() + Start, N, Entries);
    return N;
}

uint32_t GetNearestPaletteIndex(HPALETTE Palette, TColor Colour) {
    // Counted before the null check, so calls with a null palette count too. StorePixel uses
    // NearestIndex directly and adds nothing here.
    LookupCount.fetch_add(1, std::memory_order_relaxed);
    if (!Palette) return 0;
    return NearestIndex(Palette->Entries.data(), Palette->Entries.size(), Colour);
}

uint64_t NearestPaletteLookups() { return LookupCount.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// Pixel encoding

namespace {

// Widens the Bits-bit value V to 8 bits by repeating its top bits.
uint32_t Widen(uint32_t V, int Bits) {
    // A width of 0 would keep the loop below from ever ending.
    if (Bits <= 0) return 0;
    if (Bits >= 8) return V >> (Bits - 8);
    uint32_t Out = 0;
    int Have = 0;
    // For the 5-bit value 22 (10110), two rounds give 1011010110 with Have = 10; dropping the 2
    // surplus bits leaves 10110101 = 181. Full scale stays full: 31 becomes 255.
    while (Have < 8) {
        Out = (Out << Bits) | V;
        Have += Bits;
    }
    return Out >> (Have - 8);
}

// Fits an 8-bit channel into the field Mask marks, whose set bits must be contiguous. For 200 and
// mask 0x07E0, Shift is 5 and Width 6, so 200 >> 2 = 50 is stored as 0x0640.
uint32_t PackMask(uint32_t Channel8, uint32_t Mask) {
    // The format does not store this channel. Going on would shift by 32, which is undefined for a
    // 32-bit value.
    if (Mask == 0) return 0;
    const int Shift = std::countr_zero(Mask);
    const int Width = std::popcount(Mask);
    const uint32_t V = Width >= 8 ? Channel8 << (Width - 8) : Channel8 >> (8 - Width);
    return (V << Shift) & Mask;
}

// Reverses PackMask up to the lost low bits: 0x0640 under mask 0x07E0 gives 50, which widens to
// 203 where 200 was stored.
uint32_t UnpackMask(uint32_t Value, uint32_t Mask) {
    if (Mask == 0) return 0;
    return Widen((Value & Mask) >> std::countr_zero(Mask), std::popcount(Mask));
}

// Gives 2 entries for 1 bit, 16 for 4 bits, and otherwise 16 + 216 + 24 = 256.
std::vector<TPaletteEntry> DefaultColourTable(int Bits) {
    std::vector<TPaletteEntry> T;
    auto Add = [&T](int R, int G, int B) {
        T.push_back({static_cast<uint8_t>(R), static_cast<uint8_t>(G), static_cast<uint8_t>(B), 0});
    };
    if (Bits == 1) {
        Add(0, 0, 0);
        Add(255, 255, 255);
        return T;
    }
    static const uint8_t Sixteen[16][3] = {
        {0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
        {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
        {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
        {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    for (const auto& E : Sixteen) Add(E[0], E[1], E[2]);
    if (Bits == 4) return T;
    // A 6 x 6 x 6 colour cube after the first 16 entries: the colour at steps R, G, B has index 16
    // + 36 * R + 6 * G + B, and step 5 reaches 255.
    for (int R = 0; R < 6; ++R)
        for (int G = 0; G < 6; ++G)
            for (int B = 0; B < 6; ++B) Add(R * 51, G * 51, B * 51);
    // The last 24 entries are greys from 8 to 238.
    for (int I = 0; I < 24; ++I) Add(8 + 10 * I, 8 + 10 * I, 8 + 10 * I);
    return T;
}

} // namespace

// ScanLine checks Y, but X must already lie in 0 to Width_ - 1. Changed is not called here, so a
// drawing operation can raise it once for all its pixels.
void TBitmap::StorePixel(int32_t X, int32_t Y, TColor C) {
    uint8_t* Row = ScanLine(Y);
    const uint32_t R = C & 0xFF, G = (C >> 8) & 0xFF, B = (C >> 16) & 0xFF;
    switch (BitCount_) {
    case 1: case 4: case 8: {
        const uint32_t Index = NearestIndex(ColourTable_.data(), ColourTable_.size(), C);
        if (BitCount_ == 8) {
            Row[X] = static_cast<uint8_t>(Index);
        } else if (BitCount_ == 4) {
            // Two pixels share a byte, the even X in the high half; the neighbour's half is kept.
            // X = 5 is the low half of byte 2.
            uint8_t& Byte = Row[X / 2];
            Byte = (X % 2 == 0) ? static_cast<uint8_t>((Byte & 0x0F) | (Index << 4))
                                : static_cast<uint8_t>((Byte & 0xF0) | (Index & 0x0F));
        } else {
            // The leftmost pixel is the highest bit: X = 10 is mask 0x20 in byte 1.
            const uint8_t Bit = static_cast<uint8_t>(0x80 >> (X % 8));
            Row[X / 8] = Index ? (Row[X / 8] | Bit) : (Row[X / 8] & ~Bit);
        }
        break;
    }
    case 16: {
        uint32_t V;
        if (Compression_ == BI_BITFIELDS)
            V = PackMask(R, Masks_[0]) | PackMask(G, Masks_[1]) | PackMask(B, Masks_[2]);
        else
            V = ((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3);
        // Written low byte first whatever the machine's byte order. Without bit fields, pure red
        // is 0x7C00, stored as 00 7C.
        Row[2 * X] = static_cast<uint8_t>(V);
        Row[2 * X + 1] = static_cast<uint8_t>(V >> 8);
        break;
    }
    case 24:
        // Blue comes first in memory, the reverse of TColor's byte order.
        Row[3 * X] = static_cast<uint8_t>(B);
        Row[3 * X + 1] = static_cast<uint8_t>(G);
        Row[3 * X + 2] = static_cast<uint8_t>(R);
        break;
    default: { // 32
        uint32_t V;
        if (Compression_ == BI_BITFIELDS)
            V = PackMask(R, Masks_[0]) | PackMask(G, Masks_[1]) | PackMask(B, Masks_[2]);
        else
            V = B | (G << 8) | (R << 16);
        // Without bit fields the value is 0x00RRGGBB, so red and blue are swapped against TColor.
        std::memcpy(Row + 4 * X, &V, 4);
        break;
    }
    }
}

// Mirrors StorePixel case by case, so a change to one encoding must be made in both. Narrow
// formats return the nearest colour they could hold, not the one stored.
TColor TBitmap::LoadPixel(int32_t X, int32_t Y) const {
    const uint8_t* Row = ScanLine(Y);
    switch (BitCount_) {
    case 1: case 4: case 8: {
        uint32_t Index;
        if (BitCount_ == 8) Index = Row[X];
        else if (BitCount_ == 4) Index = (X % 2 == 0) ? (Row[X / 2] >> 4) : (Row[X / 2] & 0x0F);
        else Index = (Row[X / 8] >> (7 - X % 8)) & 1;
        // SetColourTable can leave fewer entries than the depth can index; an index past the end
        // reads as black.
        return Index < ColourTable_.size() ? EntryColour(ColourTable_[Index]) : 0;
    }
    case 16: {
        const uint32_t V = Row[2 * X] | (Row[2 * X + 1] << 8);
        if (Compression_ == BI_BITFIELDS)
            return UnpackMask(V, Masks_[0]) | (UnpackMask(V, Masks_[1]) << 8) |
                   (UnpackMask(V, Masks_[2]) << 16);
        // Widening maps 31 to 255, so white survives a round trip; a plain shift would give 248.
        return Widen((V >> 10) & 31, 5) | (Widen((V >> 5) & 31, 5) << 8) | (Widen(V & 31, 5) << 16);
    }
    case 24:
        return Row[3 * X + 2] | (Row[3 * X + 1] << 8) | (Row[3 * X] << 16);
    default: {
        uint32_t V;
        std::memcpy(&V, Row + 4 * X, 4);
        if (Compression_ == BI_BITFIELDS)
            return UnpackMask(V, Masks_[0]) | (UnpackMask(V, Masks_[1]) << 8) |
                   (UnpackMask(V, Masks_[2]) << 16);
        return ((V >> 16) & 0xFF) | (V & 0xFF00) | ((V & 0xFF) << 16);
    }
    }
}

// ---------------------------------------------------------------------------------------------
// Bitmaps

#ifdef _WIN32
// The system's C library has no aligned_alloc; its aligned blocks have their own free.
namespace {
// _aligned_malloc takes the size first, the reverse of aligned_alloc.
void* AlignedAlloc(size_t Alignment, size_t Size) { return _aligned_malloc(Size, Alignment); }
} // namespace
void TBitmap::TFree::operator()(uint8_t* P) const { _aligned_free(P); }
#else
namespace {
// Size should be a multiple of Alignment, which Rebuild sees to by rounding up.
void* AlignedAlloc(size_t Alignment, size_t Size) { return std::aligned_alloc(Alignment, Size); }
} // namespace
void TBitmap::TFree::operator()(uint8_t* P) const { std::free(P); }
#endif

// The canvas keeps a reference to this bitmap, so the bitmap must stay at its address.
TBitmap::TBitmap() : Bits_(nullptr), Canvas_(*this) {}

// The palette handle is a raw pointer and needs deleting here; the pixel block frees itself.
TBitmap::~TBitmap() { InvalidatePalette(); }

// Handles that Palette returned earlier are dead after this.
void TBitmap::InvalidatePalette() {
    if (PaletteHandle_) DeleteObject(PaletteHandle_);
    PaletteHandle_ = nullptr;
}

// The block is obtained before any member changes, which is what leaves the bitmap intact when
// EOutOfMemory is thrown. Masks may be Masks_ itself, as the setters pass it; copying it onto
// itself does no harm.
void TBitmap::Rebuild(int32_t W, int32_t H, TPixelFormat F, uint16_t BitCount, uint32_t Compression,
                      const uint32_t* Masks, bool TopDown) {
    W = std::max(W, 0);
    H = std::max(H, 0);
    // Rounds the row's bits up to whole 32-bit units: 3 pixels of 24 bits are 72 bits, (72 + 31) /
    // 32 = 3 units, 12 bytes.
    const int64_t RowBytes = ((static_cast<int64_t>(W) * BitCount + 31) / 32) * 4;
    const int64_t Total = RowBytes * H;
    std::unique_ptr<uint8_t[], TFree> Block(nullptr);
    if (Total > 0) {
        // RowBytes_ is 32 bits wide, so a longer row could not be recorded.
        if (RowBytes > INT32_MAX || Total > (int64_t{1} << 40))
            throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(W) + " x " +
                               std::to_string(H) + " pixels");
        const size_t Size = (static_cast<size_t>(Total) + 63) / 64 * 64;
        auto* P = static_cast<uint8_t*>(AlignedAlloc(64, Size));
        if (!P)
            throw EOutOfMemory("Out of memory for a bitmap of " + std::to_string(W) + " x " +
                               std::to_string(H) + " pixels");
        // StorePixel keeps neighbouring bits below 8 bits per pixel, and whole rows are copied
        // with their padding, so no byte may start undefined.
        std::memset(P, 0, Size);
        Block.reset(P);
    }
    // Must be worked out before BitCount_ is overwritten. A full table survives a rebuild at the
    // same depth, so resizing keeps custom colours; a shortened one is replaced by the default.
    const bool NewTable = BitCount <= 8 &&
                          (BitCount != BitCount_ || ColourTable_.size() != (size_t{1} << BitCount));
    Width_ = W;
    Height_ = H;
    Format_ = F;
    Compression_ = Compression;
    for (int I = 0; I < 3; ++I) Masks_[I] = Masks ? Masks[I] : 0;
    TopDown_ = TopDown;
    RowBytes_ = static_cast<int32_t>(RowBytes);
    Bits_ = std::move(Block);
    if (BitCount > 8) {
        if (!ColourTable_.empty()) InvalidatePalette();
        ColourTable_.clear();
    } else if (NewTable) {
        ColourTable_ = DefaultColourTable(BitCount);
        InvalidatePalette();
    }
    // Has to be set, like the masks and table above, before StorePixel encodes the white row.
    BitCount_ = BitCount;
    // White everywhere: encode the first row, then copy it.
    if (Width_ > 0 && Height_ > 0) {
        // In palette formats each call searches the table, so only one row pays for that.
        for (int32_t X = 0; X < Width_; ++X) StorePixel(X, 0, clWhite);
        const uint8_t* First = ScanLine(0);
        for (int32_t Y = 1; Y < Height_; ++Y) std::memcpy(ScanLine(Y), First, RowBytes_);
    }
    // Comes last so that a handler sees the finished bitmap, and runs for an empty one too.
    Changed();
}

void TBitmap::SetWidth(int32_t W) {
    // Compares the clamped value, so -5 on a bitmap of width 0 neither clears the pixels nor
    // raises OnChange.
    if (std::max(W, 0) == Width_) return;
    Rebuild(W, Height_, Format_, BitCount_, Compression_, Masks_, TopDown_);
}

void TBitmap::SetHeight(int32_t H) {
    if (std::max(H, 0) == Height_) return;
    Rebuild(Width_, H, Format_, BitCount_, Compression_, Masks_, TopDown_);
}

// Changing both sides here costs one rebuild and one OnChange, where SetWidth and then SetHeight
// could cost two.
void TBitmap::SetSize(int32_t W, int32_t H) {
    if (std::max(W, 0) == Width_ && std::max(H, 0) == Height_) return;
    Rebuild(W, H, Format_, BitCount_, Compression_, Masks_, TopDown_);
}

void TBitmap::SetPixelFormat(TPixelFormat F) {
    // pfCustom is let through so that asking for it throws even when the bitmap is already custom.
    if (F == Format_ && F != pfCustom) return;
    static const uint32_t Masks565[3] = {0xF800, 0x07E0, 0x001F};
    switch (F) {
    case pfDevice: Rebuild(Width_, Height_, F, 32, BI_RGB, nullptr, TopDown_); break;
    case pf1bit: Rebuild(Width_, Height_, F, 1, BI_RGB, nullptr, TopDown_); break;
    case pf4bit: Rebuild(Width_, Height_, F, 4, BI_RGB, nullptr, TopDown_); break;
    case pf8bit: Rebuild(Width_, Height_, F, 8, BI_RGB, nullptr, TopDown_); break;
    case pf15bit: Rebuild(Width_, Height_, F, 16, BI_RGB, nullptr, TopDown_); break;
    // Six green bits need explicit masks, since 16 bits with BI_RGB are encoded as 5-5-5.
    case pf16bit: Rebuild(Width_, Height_, F, 16, BI_BITFIELDS, Masks565, TopDown_); break;
    case pf24bit: Rebuild(Width_, Height_, F, 24, BI_RGB, nullptr, TopDown_); break;
    case pf32bit: Rebuild(Width_, Height_, F, 32, BI_RGB, nullptr, TopDown_); break;
    case pfCustom:
        throw EInvalidGraphicOperation("A custom pixel format is made by SetCustomSection");
    }
}

void TBitmap::SetCustomSection(uint16_t BitCount, uint32_t Compression, uint32_t RedMask,
                               uint32_t GreenMask, uint32_t BlueMask) {
    // Checked before Rebuild, so a refused bit count leaves the bitmap untouched.
    switch (BitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: throw EInvalidGraphicOperation("Unsupported section bit count");
    }
    const uint32_t Masks[3] = {RedMask, GreenMask, BlueMask};
    // Rebuilds even when nothing differs. The masks take effect at 16 and 32 bits with
    // BI_BITFIELDS; elsewhere they are just kept and reported.
    Rebuild(Width_, Height_, pfCustom, BitCount, Compression, Masks, TopDown_);
}

void TBitmap::SetTopDown(bool TopDown) {
    // A real change does not reorder the existing rows: the image is replaced by white.
    if (TopDown == TopDown_) return;
    Rebuild(Width_, Height_, Format_, BitCount_, Compression_, Masks_, TopDown);
}

uint8_t* TBitmap::ScanLine(int32_t Row) {
    return const_cast<uint8_t*>(static_cast<const TBitmap*>(this)->ScanLine(Row));
}

const uint8_t* TBitmap::ScanLine(int32_t Row) const {
    if (Row < 0 || Row >= Height_ || !Bits_)
        throw EInvalidGraphicOperation("Scan line index out of range");
    // In a bottom-up bitmap of height 4, image row 0 is block row 3. The index is 64-bit because
    // the byte offset can exceed 32 bits.
    const int64_t Index = TopDown_ ? Row : (Height_ - 1 - Row);
    return Bits_.get() + Index * RowBytes_;
}

int TBitmap::QuerySection(TDibSection& Out) const {
    // Out is left unwritten in this case.
    if (Format_ == pfDevice || !Bits_) return 0;
    Out.Width = Width_;
    Out.Height = TopDown_ ? -Height_ : Height_;
    Out.BitCount = BitCount_;
    Out.Compression = Compression_;
    for (int I = 0; I < 3; ++I) Out.Masks[I] = Masks_[I];
    return static_cast<int>(sizeof(TDibSection));
}

HPALETTE TBitmap::Palette() const {
    if (ColourTable_.empty()) return nullptr;
    // Built at the first request and reused until the table changes, so even this const call may
    // write the cached handle.
    if (!PaletteHandle_) {
        TLogPalette P;
        P.palVersion = 0x300;
        P.palNumEntries = static_cast<uint16_t>(ColourTable_.size());
        // Fits the 256 slots because a table has at most 2^8 entries.
        std::copy(ColourTable_.begin(), ColourTable_.end(), P.palPalEntry);
        PaletteHandle_ = CreatePalette(P);
    }
    return PaletteHandle_;
}

// Stored indices stay as they are, so existing pixels take on the new colours. OnChange is not
// raised.
void TBitmap::SetPaletteEntries(uint32_t Start, const std::vector<TPaletteEntry>& Entries) {
    for (size_t I = 0; I < Entries.size() && Start + I < ColourTable_.size(); ++I)
        ColourTable_[Start + I] = Entries[I];
    InvalidatePalette();
}

void TBitmap::SetColourTable(const std::vector<TPaletteEntry>& Entries) {
    // Above 8 bits the table must stay empty, as Palette and PaletteSize tell the formats apart by
    // it.
    if (BitCount_ > 8) return;
    ColourTable_.assign(Entries.begin(),
                        Entries.begin() + std::min(Entries.size(), size_t{1} << BitCount_));
    InvalidatePalette();
}

void TBitmap::Changed() {
    // Counted first, so the handler already sees the new ChangeCount.
    ++Changes_;
    if (OnChange) OnChange(*this);
}

// ---------------------------------------------------------------------------------------------
// Canvas

TRect TCanvas::ClipRect() const { return {0, 0, Owner_.Width(), Owner_.Height()}; }

void TCanvas::FillRect(const TRect& R) {
    const int32_t L = std::max(R.Left, 0), T = std::max(R.Top, 0);
    const int32_t Rt = std::min(R.Right, Owner_.Width()), B = std::min(R.Bottom, Owner_.Height());
    // An inverted rectangle, or one wholly outside, draws nothing but still reaches Changed below.
    if (L < Rt && T < B) {
        const int32_t Bpp = Owner_.BitCount();
        if (Bpp == 32) {
            // One encoded value, stored with plain 32-bit fills.
            Owner_.StorePixel(L, T, Brush.Color);
            uint32_t V;
            // Reading the stored pixel back gives its raw encoding, so custom masks are honoured
            // without being handled here.
            std::memcpy(&V, Owner_.ScanLine(T) + 4 * L, 4);
            for (int32_t Y = T; Y < B; ++Y) {
                // The block is 64-byte aligned and rows are multiples of 4 bytes, so this access
                // is aligned.
                auto* Row = reinterpret_cast<uint32_t*>(Owner_.ScanLine(Y));
                std::fill(Row + L, Row + Rt, V);
            }
        } else if (Bpp >= 8) {
            for (int32_t X = L; X < Rt; ++X) Owner_.StorePixel(X, T, Brush.Color);
            // Pixels take 1, 2 or 3 whole bytes here, so one encoded row can be copied to the
            // others.
            const uint8_t* First = Owner_.ScanLine(T) + L * (Bpp / 8);
            for (int32_t Y = T + 1; Y < B; ++Y)
                std::memcpy(Owner_.ScanLine(Y) + L * (Bpp / 8), First, static_cast<size_t>(Rt - L) * (Bpp / 8));
        } else {
            // Pixels share bytes at these depths, and a byte copy could overwrite neighbours
            // beyond the rectangle's edges.
            for (int32_t Y = T; Y < B; ++Y)
                for (int32_t X = L; X < Rt; ++X) Owner_.StorePixel(X, Y, Brush.Color);
        }
    }
    Owner_.Changed();
}

// Picture.Pixels must hold Width * Height values. X and Y may be negative; pixels falling outside
// are skipped one by one.
void TCanvas::Draw(int32_t X, int32_t Y, const TPicture& Picture) {
    for (int32_t PY = 0; PY < Picture.Height; ++PY) {
        const int32_t DY = Y + PY;
        if (DY < 0 || DY >= Owner_.Height()) continue;
        for (int32_t PX = 0; PX < Picture.Width; ++PX) {
            const int32_t DX = X + PX;
            if (DX < 0 || DX >= Owner_.Width()) continue;
            const uint32_t S = Picture.Pixels[static_cast<size_t>(PY) * Picture.Width + PX];
            const uint32_t A = S >> 24;
            if (A == 0) continue;
            if (A == 255) {
                Owner_.StorePixel(DX, DY, S & 0xFFFFFF);
                continue;
            }
            // Read back in the bitmap's own format, so blending starts from the colour actually
            // held, which may be a palette entry.
            const TColor D = Owner_.LoadPixel(DX, DY);
            TColor Out = 0;
            for (int Shift = 0; Shift < 24; Shift += 8) {
                const uint32_t SC = (S >> Shift) & 0xFF, DC = (D >> Shift) & 0xFF;
                // The weights add up to 255, so a channel cannot overflow into the next; 127
                // rounds to nearest. Source 200 over 100 at alpha 128 gives (25600 + 12700 + 127)
                // / 255 = 150.
                Out |= ((SC * A + DC * (255 - A) + 127) / 255) << Shift;
            }
            Owner_.StorePixel(DX, DY, Out);
        }
    }
    // Raised once per picture, even when it was fully clipped or transparent.
    Owner_.Changed();
}

} // namespace engine
