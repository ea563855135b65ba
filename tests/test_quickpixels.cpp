// TQuickPixels: binding, byte layouts of every depth, palette access and change tracking.
#include "pixels/uqpixels.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace engine {
namespace {

// TopDown defaults to false, so a test that leaves it out works on a bottom-up bitmap, where row 0
// has the highest address and Stride is negative.
void Shape(TBitmap& B, TPixelFormat F, int32_t W, int32_t H, bool TopDown = false) {
    B.SetPixelFormat(F);
    B.SetSize(W, H);
    B.SetTopDown(TopDown);
}

// Fills the whole block from Bits() on, including any padding at the row ends, because
// ExpectRestIs later checks every one of those bytes. The cast makes the product a size_t, the
// type memset takes.
void FillBytes(TBitmap& B, uint8_t V) {
    std::memset(B.Bits(), V, static_cast<size_t>(B.RowBytes()) * B.Height());
}

// Copies the block in memory order, not row order: for a bottom-up bitmap the first bytes belong
// to the bottom row. RowBytes() is positive in either orientation, so one formula covers both.
std::vector<uint8_t> Snapshot(const TBitmap& B) {
    return {B.Bits(), B.Bits() + static_cast<size_t>(B.RowBytes()) * B.Height()};
}

// Every byte of the block other than [First, First + Count) still holds V.
void ExpectRestIs(const TBitmap& B, const uint8_t* First, size_t Count, uint8_t V) {
    const auto All = Snapshot(B);
    // First is an address inside the block, so its offset from Bits() is right whichever way the
    // rows run. The caller must have filled the block with V beforehand.
    const size_t Start = static_cast<size_t>(First - B.Bits());
    for (size_t I = 0; I < All.size(); ++I)
        if (I < Start || I >= Start + Count) {
            // The assertion stops this helper at the first stray byte, which avoids a flood of
            // failures. It returns from the helper only, so the calling test carries on.
            ASSERT_EQ(All[I], V) << "byte " << I << " changed";
        }
}

const char* Orientation(bool TopDown) { return TopDown ? "top-down" : "bottom-up"; }

// Whole-string match of a regular expression.
bool FullMatch(const char* Text, const char* Pattern) {
    // Under the extended grammar a plain parenthesis groups and an escaped one is literal, so
    // patterns passed here must escape the parentheses that belong to the message.
    return std::regex_match(Text, std::regex(Pattern, std::regex::extended));
}

// ---------------------------------------------------------------------------------------------

TEST(QuickPixelsAttach, DepthRowAddressesAndRoutinesPerFormat) {
    using W = decltype(TPixelWriter::Code);
    using R = decltype(TPixelReader::Code);
    struct TCase {
        TPixelFormat Format;
        int32_t BPP;
        W Write, WriteRaw;
        R Read, ReadRaw;
    };
    using Q = TQuickPixels;
    // RawIndexes changes the routine only at 1, 4 and 8 bits, where a pixel is a palette index.
    // From 15 bits up a pixel holds its own colour, so both columns name the same routine.
    const TCase Cases[] = {
        {pf1bit, 1, Q::Write1, Q::Write1Raw, Q::Read1, Q::Read1Raw},
        {pf4bit, 4, Q::Write4, Q::Write4Raw, Q::Read4, Q::Read4Raw},
        {pf8bit, 8, Q::Write8, Q::Write8Raw, Q::Read8, Q::Read8Raw},
        {pf15bit, 15, Q::Write15, Q::Write15, Q::Read15, Q::Read15},
        {pf16bit, 16, Q::Write16, Q::Write16, Q::Read16, Q::Read16},
        {pf24bit, 24, Q::Write24, Q::Write24, Q::Read24, Q::Read24},
        {pf32bit, 32, Q::Write32, Q::Write32, Q::Read32, Q::Read32},
    };
    for (const TCase& C : Cases)
        for (bool TopDown : {false, true})
            for (bool Raw : {false, true}) {
                SCOPED_TRACE(testing::Message() << "format " << int(C.Format) << ", "
                                                << Orientation(TopDown) << (Raw ? ", raw" : ""));
                TBitmap B;
                Shape(B, C.Format, 10, 5, TopDown);
                TQuickPixels P;
                // Must be set before Attach, since Attach is what selects the routines.
                P.RawIndexes = Raw;
                P.Attach(B);
                EXPECT_EQ(P.BPP, C.BPP);
                EXPECT_EQ(P.Bitmap, &B);
                EXPECT_EQ(P.Width, 10);
                EXPECT_EQ(P.Height, 5);
                EXPECT_EQ(P.PixelFormat, C.Format);
                // At 32 bits, for example, a row takes 40 bytes. Top-down, Row0 is Bits() and
                // Stride is 40; bottom-up, Row0 is Bits() + 160 and Stride is -40, so row 4 ends
                // up at Bits(). The next check confirms the same formula for all five rows.
                EXPECT_EQ(P.Stride, TopDown ? B.RowBytes() : -B.RowBytes());
                for (int32_t Y = 0; Y < 5; ++Y) EXPECT_EQ(P.Row0 + Y * P.Stride, B.ScanLine(Y));
                // WritePixel and ReadPixel each pair an object with a routine. Self has to be the
                // instance that was attached, while Code depends on depth and RawIndexes.
                EXPECT_EQ(P.WritePixel.Self, &P);
                EXPECT_EQ(P.ReadPixel.Self, &P);
                EXPECT_EQ(P.WritePixel.Code, Raw ? C.WriteRaw : C.Write);
                EXPECT_EQ(P.ReadPixel.Code, Raw ? C.ReadRaw : C.Read);
                // Raw access does not suppress the palette: a handle is made for every format up
                // to 8 bits in both modes.
                EXPECT_EQ(P.PaletteHandle != nullptr, C.BPP <= 8);
                // TrackChanges keeps its default here, and then Attach leaves the bitmap's change
                // event without a handler.
                EXPECT_FALSE(B.OnChange);
            }
}

TEST(QuickPixelsAttach, BottomUp32BitStrideIsMinusRowBytes) {
    TBitmap B;
    Shape(B, pf32bit, 10, 3);
    TQuickPixels P;
    P.Attach(B);
    EXPECT_EQ(P.Stride, -40);
    EXPECT_EQ(P.Row0, B.Bits() + 2 * 40);  // the top row is last in memory
}

// ---------------------------------------------------------------------------------------------
// True-colour byte layouts

// Memory holds blue, green, red, so the colour 0x00BBGGRR is stored as BB GG RR.
TEST(QuickPixelsTrueColour, WritesStoreTheseBytesAndReadBack) {
    // Bytes is in memory order, and its length doubles as the pixel's width when the test works
    // out addresses. ReadBack differs from Colour where the format drops low bits.
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        TColor Colour;
        std::vector<uint8_t> Bytes;
        TColor ReadBack;
    };
    // Take 0x00123456, that is blue 0x12, green 0x34, red 0x56. At 15 bits the top five bits give
    // 2, 6 and 10, packed as 10 << 10 | 6 << 5 | 2 = 0x28C2 and stored low byte first as C2 28.
    // Reading widens 10 to 10 << 3 | 10 >> 2 = 0x52, and likewise 6 to 0x31 and 2 to 0x10. At 16
    // bits green keeps six bits, 13, which gives 0x51A2 and reads back as 0x34.
    const TCase Cases[] = {
        {"32 plain", pf32bit, 0x00123456, {0x12, 0x34, 0x56, 0x00}, 0x00123456},
        {"32 top byte ignored", pf32bit, 0xAB123456, {0x12, 0x34, 0x56, 0x00}, 0x00123456},
        {"24 plain", pf24bit, 0x00123456, {0x12, 0x34, 0x56}, 0x00123456},
        {"24 top byte ignored", pf24bit, 0xFF0000FF, {0x00, 0x00, 0xFF}, 0x000000FF},
        {"15 white", pf15bit, 0x00FFFFFF, {0xFF, 0x7F}, 0x00FFFFFF},
        {"15 mixed", pf15bit, 0x00123456, {0xC2, 0x28}, 0x00103152},
        {"15 below one step", pf15bit, 0x00070707, {0x00, 0x00}, 0x00000000},
        {"15 top byte ignored", pf15bit, 0xFF0000FF, {0x00, 0x7C}, 0x000000FF},
        {"16 white", pf16bit, 0x00FFFFFF, {0xFF, 0xFF}, 0x00FFFFFF},
        {"16 mixed", pf16bit, 0x00123456, {0xA2, 0x51}, 0x00103452},
        {"16 top byte ignored", pf16bit, 0xFF00FF00, {0xE0, 0x07}, 0x0000FF00},
    };
    const int32_t X = 3, Y = 2;
    for (const TCase& C : Cases)
        for (bool TopDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << C.Name << ", " << Orientation(TopDown));
            TBitmap B;
            Shape(B, C.Format, 6, 4, TopDown);
            // A non-zero fill shows both kinds of error: a write that spills into a neighbour, and
            // a 32-bit write that leaves the fourth byte alone instead of storing 0 there.
            FillBytes(B, 0xA5);
            TQuickPixels P;
            P.Attach(B);
            P.WritePixel(X, Y, C.Colour);
            const uint8_t* Pixel = P.Row0 + Y * P.Stride + X * C.Bytes.size();
            // Compares the binding's address arithmetic with the bitmap's own before the bytes are
            // read, so a wrong Row0 or Stride ends the test here.
            ASSERT_EQ(Pixel, B.ScanLine(Y) + X * C.Bytes.size());
            EXPECT_EQ(std::vector<uint8_t>(Pixel, Pixel + C.Bytes.size()), C.Bytes);
            ExpectRestIs(B, Pixel, C.Bytes.size(), 0xA5);
            EXPECT_EQ(P.ReadPixel(X, Y), C.ReadBack);
            // The bitmap decodes the pixel by itself, so a writer and a reader that were wrong in
            // matching ways would still be caught.
            EXPECT_EQ(B.LoadPixel(X, Y), C.ReadBack);
        }
}

TEST(QuickPixelsTrueColour, StoredBytesReadAsColour) {
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        std::vector<uint8_t> Bytes;
        TColor Colour;
    };
    // A field widens by repeating its top bits below itself, so that the maximum becomes 255.
    // Five-bit 3 gives 3 << 3 | 3 >> 2 = 24, while 4 gives 32 | 1 = 33. Six-bit green shifts by 2
    // and adds the value >> 4: 1 gives 4, and 16 gives 64 | 1 = 65. The pairs lie on either side
    // of the point where the repeated bits start to count.
    const TCase Cases[] = {
        {"32 fourth byte ignored", pf32bit, {0x12, 0x34, 0x56, 0xFF}, 0x00123456},
        {"24 byte order", pf24bit, {0x01, 0x02, 0x03}, 0x00010203},
        {"15 bit 15 ignored", pf15bit, {0x00, 0x80}, 0x00000000},
        {"15 red field", pf15bit, {0x00, 0x7C}, 0x000000FF},
        {"15 green field", pf15bit, {0xE0, 0x03}, 0x0000FF00},
        {"15 blue field", pf15bit, {0x1F, 0x00}, 0x00FF0000},
        {"15 red 3 widens to 24", pf15bit, {0x00, 0x0C}, 0x00000018},
        {"15 red 4 widens to 33", pf15bit, {0x00, 0x10}, 0x00000021},
        {"16 red field", pf16bit, {0x00, 0xF8}, 0x000000FF},
        {"16 green field", pf16bit, {0xE0, 0x07}, 0x0000FF00},
        {"16 blue field", pf16bit, {0x1F, 0x00}, 0x00FF0000},
        {"16 red 3 widens to 24", pf16bit, {0x00, 0x18}, 0x00000018},
        {"16 green 1 widens to 4", pf16bit, {0x20, 0x00}, 0x00000400},
        {"16 green 16 widens to 65", pf16bit, {0x00, 0x02}, 0x00004100},
    };
    const int32_t X = 4, Y = 1;
    for (const TCase& C : Cases)
        for (bool TopDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << C.Name << ", " << Orientation(TopDown));
            TBitmap B;
            Shape(B, C.Format, 6, 3, TopDown);
            FillBytes(B, 0x5A);
            // The bytes go in through ScanLine and not WritePixel, so the reader is tested alone,
            // also on patterns the writer does not produce, such as a set bit 15 or a fourth byte
            // of 0xFF.
            std::memcpy(B.ScanLine(Y) + X * C.Bytes.size(), C.Bytes.data(), C.Bytes.size());
            TQuickPixels P;
            P.Attach(B);
            EXPECT_EQ(P.ReadPixel(X, Y), C.Colour);
        }
}

// ---------------------------------------------------------------------------------------------
// Packed and palette formats

TEST(QuickPixelsPacked, RawWritesChangeOnlyThePixelsBitsAndReadBack) {
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        uint8_t Fill;
        int32_t X;
        uint32_t Value;
        int32_t Offset;   // byte of the row that holds the pixel
        uint8_t Byte;     // that byte afterwards
        uint32_t ReadBack;
    };
    // At 1 bit, pixel X is in byte X / 8 under the mask 0x80 >> X % 8: pixel 9 is byte 1, mask
    // 0x40, so clearing it in 0xFF leaves 0xBF. At 4 bits it is in byte X / 2, with even pixels in
    // the high nibble: pixel 4 set to 3 turns 0xFF in byte 2 into 0x3F. Fills of 0xFF show that
    // the neighbouring bits survive.
    const TCase Cases[] = {
        {"1 bit pixel 0 is the top bit", pf1bit, 0x00, 0, 1, 0, 0x80, 1},
        {"1 bit pixel 7 is the low bit", pf1bit, 0x00, 7, 1, 0, 0x01, 1},
        {"1 bit pixel 9 set", pf1bit, 0x00, 9, 1, 1, 0x40, 1},
        {"1 bit pixel 9 cleared", pf1bit, 0xFF, 9, 0, 1, 0xBF, 0},
        {"1 bit any non-zero sets", pf1bit, 0x00, 12, 2, 1, 0x08, 1},
        {"4 bit pixel 0 is the high nibble", pf4bit, 0x00, 0, 0xC, 0, 0xC0, 0xC},
        {"4 bit pixel 1 is the low nibble", pf4bit, 0x00, 1, 0xC, 0, 0x0C, 0xC},
        {"4 bit pixel 4 keeps the low nibble", pf4bit, 0xFF, 4, 0x3, 2, 0x3F, 0x3},
        {"4 bit pixel 5 keeps the high nibble", pf4bit, 0xFF, 5, 0x3, 2, 0xF3, 0x3},
        {"8 bit pixel 5", pf8bit, 0x00, 5, 0x7E, 5, 0x7E, 0x7E},
        {"8 bit keeps the low 8 bits", pf8bit, 0x00, 6, 0x1FF, 6, 0xFF, 0xFF},
    };
    const int32_t Y = 2;
    for (const TCase& C : Cases)
        for (bool TopDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << C.Name << ", " << Orientation(TopDown));
            TBitmap B;
            Shape(B, C.Format, 20, 4, TopDown);
            FillBytes(B, C.Fill);
            TQuickPixels P;
            P.RawIndexes = true;
            P.Attach(B);
            P.WritePixel(C.X, Y, C.Value);
            const uint8_t* Byte = P.Row0 + Y * P.Stride + C.Offset;
            ASSERT_EQ(Byte, B.ScanLine(Y) + C.Offset);
            EXPECT_EQ(*Byte, C.Byte);
            ExpectRestIs(B, Byte, 1, C.Fill);
            EXPECT_EQ(P.ReadPixel(C.X, Y), C.ReadBack);
        }
}

// A width of 21 spreads the row over three bytes and leaves the last one partly used, so every bit
// position and both byte boundaries are covered.
TEST(QuickPixelsPacked, RawOneBitSetReadsOnlyAtItsPixel) {
    TBitmap B;
    Shape(B, pf1bit, 21, 2);
    FillBytes(B, 0);
    TQuickPixels P;
    P.RawIndexes = true;
    P.Attach(B);
    for (int32_t X = 0; X < 21; ++X) {
        P.WritePixel(X, 1, 1);
        for (int32_t I = 0; I < 21; ++I)
            ASSERT_EQ(P.ReadPixel(I, 1), I == X ? 1u : 0u) << "set " << X << ", read " << I;
        ASSERT_EQ(P.ReadPixel(X, 0), 0u);
        // Clearing the pixel again keeps the expectation of exactly one set bit true for the next
        // X, and tests the clearing path at every position.
        P.WritePixel(X, 1, 0);
    }
}

// Two bindings share one bitmap: P translates colours through the palette, while Raw shows which
// index was really stored. Checking colours alone could not tell apart two entries that hold the
// same colour.
TEST(QuickPixelsPalette, ColourWritesStoreTheNearestIndexAndReadItsColour) {
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        TColor Colour;
        uint32_t Index;
        TColor ReadBack;
    };
    // The bitmap's default tables: black and white; 16 colours; those 16 then a 6x6x6 cube.
    const TCase Cases[] = {
        {"1 bit white", pf1bit, 0x00FFFFFF, 1, 0x00FFFFFF},
        {"1 bit black", pf1bit, 0x00000000, 0, 0x00000000},
        {"1 bit light grey", pf1bit, 0x00C0D0E0, 1, 0x00FFFFFF},
        {"1 bit dark grey", pf1bit, 0x00202020, 0, 0x00000000},
        {"4 bit red", pf4bit, 0x000000FF, 9, 0x000000FF},
        {"4 bit silver", pf4bit, 0x00C0C0C0, 7, 0x00C0C0C0},
        {"4 bit near grey", pf4bit, 0x00848080, 8, 0x00808080},
        {"8 bit blue, lowest of equal entries", pf8bit, 0x00FF0000, 12, 0x00FF0000},
        {"8 bit cube entry", pf8bit, 0x00333333, 59, 0x00333333},
        {"8 bit near cube entry", pf8bit, 0x00343332, 59, 0x00333333},
    };
    const int32_t X = 9, Y = 1;
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        Shape(B, C.Format, 16, 3);
        TQuickPixels P, Raw;
        Raw.RawIndexes = true;
        P.Attach(B);
        Raw.Attach(B);
        P.WritePixel(X, Y, C.Colour);
        EXPECT_EQ(Raw.ReadPixel(X, Y), C.Index);
        EXPECT_EQ(P.ReadPixel(X, Y), C.ReadBack);
        // Pixel 8 shares its byte with pixel 9 at 1 and 4 bits. It is compared with the pixel
        // above it, which nothing has written, so the check needs no assumption about a new
        // bitmap's contents.
        EXPECT_EQ(Raw.ReadPixel(X - 1, Y), Raw.ReadPixel(X - 1, 0)) << "neighbour changed";
    }
}

TEST(QuickPixelsPalette, ReadsReturnTheEntryWithItsFlagsByte) {
    for (TPixelFormat F : {pf1bit, pf4bit, pf8bit}) {
        SCOPED_TRACE(testing::Message() << "format " << int(F));
        TBitmap B;
        Shape(B, F, 4, 2);
        // Both entries have the same red, green and blue and differ only in the flags byte, which
        // reads return in the top byte of the colour. The table is set before P attaches because P
        // reads from the copy Attach makes in LogPalette.
        B.SetPaletteEntries(0, {{0x10, 0x20, 0x30, 0x00}, {0x10, 0x20, 0x30, 0x01}});
        TQuickPixels P, Raw;
        Raw.RawIndexes = true;
        Raw.Attach(B);
        // Index 1 has to be stored raw: a lookup by colour could not be relied on to choose it
        // over the equal entry 0.
        Raw.WritePixel(0, 1, 0);
        Raw.WritePixel(1, 1, 1);
        P.Attach(B);
        EXPECT_EQ(P.LogPalette.palVersion, 0x300);
        EXPECT_EQ(P.LogPalette.palNumEntries, 1u << P.BPP);
        EXPECT_EQ(P.ReadPixel(0, 1), 0x00302010u);
        EXPECT_EQ(P.ReadPixel(1, 1), 0x01302010u);
    }
}

TEST(QuickPixelsPalette, ShortPaletteLeavesUncopiedEntriesAsTheyWere) {
    TBitmap Full, Short;
    Shape(Full, pf8bit, 4, 2);
    Shape(Short, pf8bit, 4, 2);
    Short.SetColourTable({{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {0x10, 0x20, 0x30, 0}});
    TQuickPixels Raw;
    Raw.RawIndexes = true;
    Raw.Attach(Short);
    // Index 200 lies beyond the four entries of the short table, so what it reads as depends on
    // what the binding's own LogPalette held before Attach.
    Raw.WritePixel(0, 0, 200);
    Raw.WritePixel(1, 0, 3);

    TQuickPixels Fresh;
    Fresh.Attach(Short);
    EXPECT_EQ(Fresh.LogPalette.palNumEntries, 256);
    EXPECT_NE(Fresh.PaletteHandle, nullptr);
    EXPECT_EQ(Fresh.ReadPixel(1, 0), 0x00302010u);
    EXPECT_EQ(Fresh.ReadPixel(0, 0), 0u);
    for (int I = 4; I < 256; ++I) {
        const TPaletteEntry& E = Fresh.LogPalette.palPalEntry[I];
        ASSERT_EQ(E.peRed | E.peGreen | E.peBlue | E.peFlags, 0) << "entry " << I;
    }
    // The palette made from the copy holds all 256 slots; the zero slots take part in lookups.
    Fresh.WritePixel(2, 0, 0x00000000);
    // Entries 0 to 3 are not black, so the first exact match for black is slot 4, the first one
    // the short table did not fill.
    EXPECT_EQ(Raw.ReadPixel(2, 0), 4u);

    // Bound before to a full palette: entry 200 keeps that palette's colour (255, 0, 204).
    TQuickPixels Reused;
    // The order matters: the full palette has to be copied first, so that attaching Short replaces
    // only entries 0 to 3 and leaves the rest in place.
    Reused.Attach(Full);
    Reused.Attach(Short);
    EXPECT_EQ(Reused.ReadPixel(1, 0), 0x00302010u);
    // Entry 200 is cube position 184 = 5 * 36 + 0 * 6 + 4, so its red, green and blue are 5, 0 and
    // 4 steps of 51: 255, 0 and 204, or 0x00CC00FF as a colour.
    EXPECT_EQ(Reused.ReadPixel(0, 0), 0x00CC00FFu);
}

TEST(QuickPixelsPalette, OneLookupPerChangeOfColour) {
    TBitmap B;
    Shape(B, pf8bit, 10, 10);
    TQuickPixels P;
    P.Attach(B);
    // No colour written below equals this starting value, so the first write cannot match it and
    // has to do a lookup.
    EXPECT_EQ(P.LastColor, 0x07FFFFFFu);

    // The counter is not tied to this binding and may already have counted other lookups, so each
    // step compares the difference from a fresh reading.
    uint64_t Before = NearestPaletteLookups();
    for (int I = 0; I < 1000; ++I) P.WritePixel(I % 10, (I / 10) % 10, 0x00336699);
    EXPECT_EQ(NearestPaletteLookups() - Before, 1u) << "a run of one colour";

    Before = NearestPaletteLookups();
    // Only the latest colour is remembered. Alternating two colours therefore misses on every
    // write, even though both were looked up a moment before.
    for (int I = 0; I < 10; ++I) P.WritePixel(I, 0, I % 2 == 0 ? 0x00FF0000 : 0x00336699);
    EXPECT_EQ(NearestPaletteLookups() - Before, 10u) << "alternating colours";
    EXPECT_EQ(P.LastColor, 0x00336699u);
    EXPECT_EQ(P.ReadPixel(0, 0), 0x00FF0000u);
    EXPECT_EQ(P.ReadPixel(1, 0), 0x00336699u);

    Before = NearestPaletteLookups();
    for (int I = 0; I < 100; ++I) P.ReadPixel(I % 10, I / 10);
    EXPECT_EQ(NearestPaletteLookups() - Before, 0u) << "reads";

    // Attach forgets the colour but not the index; the next write looks up again.
    const uint32_t Index = P.LastIndex;
    // LastIndex belongs to the palette it was found in, so LastColor must be reset when binding
    // again: otherwise a repeated colour would reuse that index against a palette where it may
    // mean something else.
    P.Attach(B);
    EXPECT_EQ(P.LastColor, 0x07FFFFFFu);
    EXPECT_EQ(P.LastIndex, Index);
    Before = NearestPaletteLookups();
    P.WritePixel(5, 5, 0x00336699);
    EXPECT_EQ(NearestPaletteLookups() - Before, 1u) << "first write after Attach";
}

// ---------------------------------------------------------------------------------------------
// Custom sections and failures

TEST(QuickPixelsAttach, CustomSectionsByBitCountCompressionAndMasks) {
    struct TCase {
        const char* Name;
        uint16_t BitCount;
        uint32_t Compression, Red, Green, Blue;
        int32_t BPP;
        TColor ReadBack;  // of 0x00123456
    };
    // A 16-bit section counts as 15-bit without masks or with 5-5-5 masks, and as 16-bit only with
    // 5-6-5 masks. The difference shows in green: 0x34 returns as 0x31 with five bits and as 0x34
    // with six.
    const TCase Cases[] = {
        {"16 plain", 16, BI_RGB, 0, 0, 0, 15, 0x00103152},
        {"16 masks 5-5-5", 16, BI_BITFIELDS, 0x7C00, 0x03E0, 0x001F, 15, 0x00103152},
        {"16 masks 5-6-5", 16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F, 16, 0x00103452},
        {"32 plain", 32, BI_RGB, 0, 0, 0, 32, 0x00123456},
        {"32 masks", 32, BI_BITFIELDS, 0x00FF0000, 0x0000FF00, 0x000000FF, 32, 0x00123456},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        B.SetSize(5, 3);
        B.SetCustomSection(C.BitCount, C.Compression, C.Red, C.Green, C.Blue);
        ASSERT_EQ(B.PixelFormat(), pfCustom);
        TQuickPixels P;
        P.Attach(B);
        EXPECT_EQ(P.BPP, C.BPP);
        // PixelFormat keeps reporting pfCustom, so code that needs the actual layout has to go by
        // BPP.
        EXPECT_EQ(P.PixelFormat, pfCustom);
        P.WritePixel(2, 1, 0x00123456);
        EXPECT_EQ(P.ReadPixel(2, 1), C.ReadBack);
        EXPECT_EQ(B.LoadPixel(2, 1), C.ReadBack) << "as the bitmap decodes it";
    }
}

TEST(QuickPixelsAttach, UnsupportedFormatFailsAndKeepsThePreviousBinding) {
    struct TCase {
        const char* Name;
        std::function<void(TBitmap&)> Make;
    };
    const TCase Cases[] = {
        {"device-dependent", [](TBitmap& B) { B.SetSize(4, 3); }},
        {"custom 16 green mask 0x001F",
         [](TBitmap& B) { B.SetSize(4, 3); B.SetCustomSection(16, BI_BITFIELDS, 0xF800, 0x001F, 0x07E0); }},
        {"custom 32 red mask 0x000000FF",
         [](TBitmap& B) { B.SetSize(4, 3); B.SetCustomSection(32, BI_BITFIELDS, 0xFF, 0xFF00, 0xFF0000); }},
        {"custom 16 other compression", [](TBitmap& B) { B.SetSize(4, 3); B.SetCustomSection(16, 1, 0, 0, 0); }},
        {"custom 24", [](TBitmap& B) { B.SetSize(4, 3); B.SetCustomSection(24, BI_RGB, 0, 0, 0); }},
        {"custom 8", [](TBitmap& B) { B.SetSize(4, 3); B.SetCustomSection(8, BI_RGB, 0, 0, 0); }},
        {"custom without a section", [](TBitmap& B) { B.SetCustomSection(32, BI_RGB, 0, 0, 0); }},
    };
    // The digits are left open so that edits to uqpixels.cpp which move the assertion do not break
    // this test.
    const char* const Message = R"(Bitmap format is not supported \(uqpixels\.cpp, line [0-9]+\))";

    TBitmap Good;
    Shape(Good, pf8bit, 6, 2);
    TQuickPixels P;
    P.Attach(Good);
    const HPALETTE Palette = P.PaletteHandle;
    uint8_t* const Row0 = P.Row0;
    const int32_t Stride = P.Stride;
    const auto Write = P.WritePixel.Code;
    const auto Read = P.ReadPixel.Code;

    // The same P goes through all the cases, so each failure also starts from the state the one
    // before it left behind.
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap Bad;
        C.Make(Bad);
        try {
            P.Attach(Bad);
            ADD_FAILURE() << "Attach did not fail";
        } catch (const EAssertionFailed& E) {
            EXPECT_TRUE(FullMatch(E.what(), Message)) << E.what();
        }
        // A failed Attach leaves a mixed state: Bitmap, Width, Height and PixelFormat already
        // describe the rejected bitmap, while the palette, Row0, Stride and routines still belong
        // to Good. BPP of 0 is the sign that the binding is not usable as a whole.
        EXPECT_EQ(P.BPP, 0);
        EXPECT_EQ(P.Bitmap, &Bad);
        EXPECT_EQ(P.Width, Bad.Width());
        EXPECT_EQ(P.Height, Bad.Height());
        EXPECT_EQ(P.PixelFormat, Bad.PixelFormat());
        EXPECT_EQ(P.PaletteHandle, Palette);
        EXPECT_EQ(P.Row0, Row0);
        EXPECT_EQ(P.Stride, Stride);
        EXPECT_EQ(P.WritePixel.Code, Write);
        EXPECT_EQ(P.ReadPixel.Code, Read);
    }

    TBitmap True;
    Shape(True, pf32bit, 3, 2);
    // A failure is not final: the next Attach to a supported bitmap sets the depth again and drops
    // the palette kept from Good.
    P.Attach(True);
    EXPECT_EQ(P.BPP, 32);
    EXPECT_EQ(P.PaletteHandle, nullptr);
}

TEST(QuickPixelsAttach, FewerThanTwoRowsFailsWithTheBitmapsErrorAfterTheFormatSteps) {
    struct TCase {
        const char* Name;
        TPixelFormat Format;
        int32_t Height;
        int32_t BPP;
    };
    const TCase Cases[] = {
        {"32 bit, one row", pf32bit, 1, 32},
        {"32 bit, no rows", pf32bit, 0, 32},
        {"8 bit, one row", pf8bit, 1, 8},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        Shape(B, C.Format, 5, C.Height);
        TQuickPixels P;
        // Stride is the distance from one row to the next, which fewer than two rows cannot
        // supply. The exception type is the bitmap's, not the EAssertionFailed of an unsupported
        // format.
        EXPECT_THROW(P.Attach(B), EInvalidGraphicOperation);
        // Depth and palette are settled before the rows are asked for, so they already describe
        // the new bitmap when the exception leaves Attach. BPP is thus not 0 after this kind of
        // failure.
        EXPECT_EQ(P.BPP, C.BPP);
        EXPECT_EQ(P.PaletteHandle != nullptr, C.BPP <= 8);
    }
}

TEST(QuickPixelsAttach, RebindingFromPaletteToTrueColourDropsThePalette) {
    TBitmap Indexed, True;
    Shape(Indexed, pf8bit, 4, 2);
    Shape(True, pf32bit, 4, 2);
    TQuickPixels P;
    P.Attach(Indexed);
    ASSERT_NE(P.PaletteHandle, nullptr);
    P.Attach(True);
    EXPECT_EQ(P.BPP, 32);
    EXPECT_EQ(P.PaletteHandle, nullptr);
    EXPECT_EQ(P.WritePixel.Code, &TQuickPixels::Write32);
    P.WritePixel(3, 1, 0x00ABCDEF);
    EXPECT_EQ(True.LoadPixel(3, 1), 0x00ABCDEFu);
}

TEST(QuickPixelsAttach, OptionsSetAfterAttachWaitForTheNextAttach) {
    TBitmap B;
    Shape(B, pf8bit, 4, 2);
    TQuickPixels P;
    P.Attach(B);
    P.RawIndexes = true;
    P.TrackChanges = true;
    // Attach reads both options; setting the fields alone swaps no routine and installs no
    // handler.
    EXPECT_EQ(P.WritePixel.Code, &TQuickPixels::Write8);
    EXPECT_FALSE(B.OnChange);
    P.Attach(B);
    EXPECT_EQ(P.WritePixel.Code, &TQuickPixels::Write8Raw);
    EXPECT_TRUE(B.OnChange);
}

// ---------------------------------------------------------------------------------------------
// Change tracking

TEST(QuickPixelsTrackChanges, RebindsOnSizeOrFormatChangesOnly) {
    TBitmap B;
    Shape(B, pf32bit, 4, 4);
    int Foreign = 0;
    // A handler installed beforehand shows whether Attach chains to it or replaces it: Foreign
    // would rise during the fill below if it were still called.
    B.OnChange = [&Foreign](TBitmap&) { ++Foreign; };
    TQuickPixels P;
    P.TrackChanges = true;
    P.Attach(B);

    // A canvas fill raises the event but changes neither size nor format.
    uint8_t* const Row0 = P.Row0;
    B.Canvas().Brush.Color = 0x00123456;
    B.Canvas().FillRect({0, 0, 4, 4});
    EXPECT_EQ(P.Row0, Row0);
    EXPECT_EQ(P.ReadPixel(2, 3), 0x00123456u);
    EXPECT_EQ(Foreign, 0) << "Attach replaces the bitmap's handler";

    // P and B are captured by reference, so each call sees the state after the latest change
    // without a new Attach. The last pixel of the last row is used because a stale width, height
    // or stride would misplace it.
    const auto ExpectBound = [&](int32_t W, int32_t H, int32_t Bpp) {
        EXPECT_EQ(P.Width, W);
        EXPECT_EQ(P.Height, H);
        EXPECT_EQ(P.BPP, Bpp);
        EXPECT_EQ(P.Row0, B.ScanLine(0));
        EXPECT_EQ(P.Stride, B.ScanLine(1) - B.ScanLine(0));
        P.WritePixel(W - 1, H - 1, 0x0000FFFF);  // exact at every true-colour depth
        EXPECT_EQ(B.LoadPixel(W - 1, H - 1), 0x0000FFFFu);
    };
    B.SetHeight(6);
    ExpectBound(4, 6, 32);
    B.SetWidth(7);
    ExpectBound(7, 6, 32);
    // Seven pixels of four bytes make 28, negative because the bitmap is bottom-up.
    EXPECT_EQ(P.Stride, -28);
    B.SetPixelFormat(pf24bit);
    ExpectBound(7, 6, 24);
    EXPECT_EQ(P.WritePixel.Code, &TQuickPixels::Write24);
    B.SetPixelFormat(pf8bit);
    EXPECT_EQ(P.BPP, 8);
    EXPECT_NE(P.PaletteHandle, nullptr);

    // A change to a format it cannot bind escapes from the bitmap's operation.
    EXPECT_THROW(B.SetPixelFormat(pfDevice), EAssertionFailed);
    EXPECT_EQ(P.BPP, 0);
    // No Attach follows the failure: the handler is still installed, so a change back to a
    // supported format binds P again by itself.
    B.SetPixelFormat(pf16bit);
    ExpectBound(7, 6, 16);
}

} // namespace
} // namespace engine
