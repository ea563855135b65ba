// The platform bitmap, its canvas and the palette functions.
#include "platform/graphics.h"

#include "platform/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace engine {
namespace {

// Checks the bitmap's memory layout and change events, drawing through its canvas, and the palette
// functions. Most bitmap tests give a TBitmap its format, size and row order here, act on it, and
// read the result back as colours with LoadPixel or as raw bytes with ScanLine and Bits. These
// setters can raise OnChange, so tests that count events install their handler afterwards.
// Palettes are built from a TLogPalette, used through a handle and released with DeleteObject; the
// last test reads the palettes that bitmaps hold themselves.
void Shape(TBitmap& B, TPixelFormat F, int32_t W, int32_t H, bool TopDown = false) {
    B.SetPixelFormat(F);
    B.SetSize(W, H);
    B.SetTopDown(TopDown);
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST(GraphicsBitmap, RowsArePaddedToFourBytes) {
    struct TCase {
        TPixelFormat Format;
        int32_t Width;
        int32_t BitCount;
        int32_t RowBytes;
    };
    // RowBytes is the row's bits rounded up to whole 32-bit words: 33 pixels of 1 bit need 5 bytes
    // and take 8, 5 pixels of 24 bits need 15 and take 16. pf15bit occupies 16 bits a pixel, and
    // pfDevice is laid out like 32 bits.
    const TCase Cases[] = {
        {pf1bit, 1, 1, 4},   {pf1bit, 33, 1, 8},  {pf4bit, 9, 4, 8},    {pf8bit, 5, 8, 8},
        {pf8bit, 8, 8, 8},   {pf15bit, 3, 16, 8}, {pf16bit, 2, 16, 4},  {pf24bit, 5, 24, 16},
        {pf24bit, 4, 24, 12}, {pf32bit, 3, 32, 12}, {pfDevice, 3, 32, 12},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(testing::Message() << "format " << int(C.Format) << ", width " << C.Width);
        TBitmap B;
        Shape(B, C.Format, C.Width, 2);
        EXPECT_EQ(B.BitCount(), C.BitCount);
        EXPECT_EQ(B.RowBytes(), C.RowBytes);
        // With the default bottom-up order row 0 has the higher address, so the difference is
        // positive.
        EXPECT_EQ(B.ScanLine(0) - B.ScanLine(1), C.RowBytes);
    }
}

TEST(GraphicsBitmap, BottomUpPutsTheTopRowLast) {
    for (bool TopDown : {false, true}) {
        SCOPED_TRACE(TopDown ? "top-down" : "bottom-up");
        TBitmap B;
        Shape(B, pf24bit, 3, 4, TopDown);
        EXPECT_EQ(B.TopDown(), TopDown);
        // Bits() is the lowest address in both orders. Three 24-bit pixels take 12 bytes a row, so
        // the top row of four starts at Bits() + 36 when bottom-up and at Bits() when top-down.
        for (int32_t Row = 0; Row < 4; ++Row)
            EXPECT_EQ(B.ScanLine(Row), B.Bits() + (TopDown ? Row : 3 - Row) * B.RowBytes()) << "row " << Row;
    }
}

TEST(GraphicsBitmap, ScanLineRefusesRowsOutside) {
    TBitmap B;
    Shape(B, pf32bit, 2, 3);
    // The const overload of ScanLine needs the same range check, so both are called.
    const TBitmap& Const = B;
    // One before the first row, one past the last, and one far outside.
    for (int32_t Row : {-1, 3, 1000}) {
        EXPECT_THROW(B.ScanLine(Row), EInvalidGraphicOperation) << "row " << Row;
        EXPECT_THROW(Const.ScanLine(Row), EInvalidGraphicOperation) << "row " << Row;
    }
    // Neither bitmap has pixels. NoColumns does have three rows, so checking the row number
    // against the height alone would let row 0 through.
    TBitmap Empty, NoColumns;
    NoColumns.SetSize(0, 3);
    EXPECT_THROW(Empty.ScanLine(0), EInvalidGraphicOperation);
    EXPECT_THROW(NoColumns.ScanLine(0), EInvalidGraphicOperation);
}

TEST(GraphicsBitmap, NewPixelBlocksAreWhite) {
    struct TCase {
        const char* Name;
        std::function<void(TBitmap&)> Make;
        std::vector<uint8_t> FirstBytes;  // of row 0
    };
    // The bytes show how white is stored. At 1 bit, nine pixels fill 0xFF and the top bit of the
    // next byte, leaving the unused bits 0; at 4 and 8 bits white is index 15; 15 bits give
    // 0x7FFF, low byte first; at 32 bits the fourth byte is 0.
    const TCase Cases[] = {
        {"1 bit", [](TBitmap& B) { Shape(B, pf1bit, 9, 3); }, {0xFF, 0x80}},
        {"4 bit", [](TBitmap& B) { Shape(B, pf4bit, 3, 3); }, {0xFF, 0xF0}},
        {"8 bit", [](TBitmap& B) { Shape(B, pf8bit, 3, 3); }, {15, 15, 15}},
        {"15 bit", [](TBitmap& B) { Shape(B, pf15bit, 3, 3); }, {0xFF, 0x7F}},
        {"16 bit", [](TBitmap& B) { Shape(B, pf16bit, 3, 3); }, {0xFF, 0xFF}},
        {"24 bit", [](TBitmap& B) { Shape(B, pf24bit, 3, 3); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"32 bit", [](TBitmap& B) { Shape(B, pf32bit, 3, 3); }, {0xFF, 0xFF, 0xFF, 0x00, 0xFF}},
        {"device", [](TBitmap& B) { Shape(B, pfDevice, 3, 3); }, {0xFF, 0xFF, 0xFF, 0x00}},
        {"top-down 32 bit", [](TBitmap& B) { Shape(B, pf32bit, 3, 3, true); }, {0xFF, 0xFF, 0xFF, 0x00}},
        {"custom 5-6-5",
         [](TBitmap& B) { B.SetSize(3, 3); B.SetCustomSection(16, BI_BITFIELDS, 0xF800, 0x07E0, 0x001F); },
         {0xFF, 0xFF}},
        {"32 bit after a format change",
         [](TBitmap& B) { Shape(B, pf8bit, 3, 3); B.Canvas().Brush.Color = clBlack;
                          // The black fill makes old contents visible: a format change must give a
                          // new white block, not convert the pixels.
                          B.Canvas().FillRect({0, 0, 3, 3}); B.SetPixelFormat(pf32bit); },
         {0xFF, 0xFF, 0xFF, 0x00}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        C.Make(B);
        for (int32_t Y = 0; Y < B.Height(); ++Y)
            for (int32_t X = 0; X < B.Width(); ++X) ASSERT_EQ(B.LoadPixel(X, Y), clWhite) << X << "," << Y;
        // Every row is compared, but only over the length of FirstBytes; row padding after it is
        // not checked.
        for (int32_t Y = 0; Y < B.Height(); ++Y)
            EXPECT_EQ(std::vector<uint8_t>(B.ScanLine(Y), B.ScanLine(Y) + C.FirstBytes.size()), C.FirstBytes)
                << "row " << Y;
    }
}

TEST(GraphicsBitmap, SizeTooLargeForMemoryLeavesTheBitmapAsItWas) {
    TBitmap B;
    Shape(B, pf32bit, 3, 2);
    // The same address afterwards shows that the old pixel block was kept, not replaced by an
    // equal one.
    const uint8_t* Bits = B.Bits();
    int Changes = 0;
    B.OnChange = [&Changes](TBitmap&) { ++Changes; };
    // 2^20 x 2^20 pixels of 4 bytes are 2^42 bytes. In 32-bit arithmetic that product would wrap
    // to 0 and look like a tiny request, so the size must be computed wider.
    EXPECT_THROW(B.SetSize(1 << 20, 1 << 20), EOutOfMemory);
    EXPECT_EQ(B.Width(), 3);
    EXPECT_EQ(B.Height(), 2);
    EXPECT_EQ(B.Bits(), Bits);
    // The handler was set after Shape, so this counts only the refused call: a failed resize must
    // not announce a change.
    EXPECT_EQ(Changes, 0);
}

TEST(GraphicsBitmap, QuerySectionDescribesTheLayout) {
    struct TCase {
        const char* Name;
        std::function<void(TBitmap&)> Make;
        // False where QuerySection must return 0: a device bitmap, even with a size, or a format
        // that has no pixels yet.
        bool HasSection;
        int32_t Height;
        uint16_t BitCount;
        uint32_t Compression;
        uint32_t Masks[3];
    };
    // A top-down bitmap reports its height as negative. 15 and 16 bits both report a BitCount of
    // 16; plain BI_RGB means 5-5-5 there, so 5-6-5 has to be declared with BI_BITFIELDS and its
    // masks.
    const TCase Cases[] = {
        {"device", [](TBitmap& B) { B.SetSize(4, 3); }, false, 0, 0, 0, {}},
        {"empty 32 bit", [](TBitmap& B) { B.SetPixelFormat(pf32bit); }, false, 0, 0, 0, {}},
        {"32 bit", [](TBitmap& B) { Shape(B, pf32bit, 4, 3); }, true, 3, 32, BI_RGB, {}},
        {"top-down 24 bit", [](TBitmap& B) { Shape(B, pf24bit, 4, 3, true); }, true, -3, 24, BI_RGB, {}},
        {"15 bit", [](TBitmap& B) { Shape(B, pf15bit, 4, 3); }, true, 3, 16, BI_RGB, {}},
        {"16 bit", [](TBitmap& B) { Shape(B, pf16bit, 4, 3); }, true, 3, 16, BI_BITFIELDS,
         {0xF800, 0x07E0, 0x001F}},
        {"8 bit", [](TBitmap& B) { Shape(B, pf8bit, 4, 3); }, true, 3, 8, BI_RGB, {}},
        {"custom", [](TBitmap& B) { B.SetSize(4, 3); B.SetCustomSection(32, BI_BITFIELDS, 1, 2, 4); },
         true, 3, 32, BI_BITFIELDS, {1, 2, 4}},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        C.Make(B);
        TDibSection S;
        const int Size = B.QuerySection(S);
        if (!C.HasSection) {
            EXPECT_EQ(Size, 0);
            continue;
        }
        EXPECT_EQ(Size, static_cast<int>(sizeof(TDibSection)));
        EXPECT_EQ(S.Width, 4);
        EXPECT_EQ(S.Height, C.Height);
        EXPECT_EQ(S.BitCount, C.BitCount);
        EXPECT_EQ(S.Compression, C.Compression);
        // Masks have a meaning only with BI_BITFIELDS; in the other cases they are not compared.
        if (C.Compression == BI_BITFIELDS) {
            for (int I = 0; I < 3; ++I) EXPECT_EQ(S.Masks[I], C.Masks[I]) << "mask " << I;
        }
    }
}

TEST(GraphicsBitmap, OnChangeFollowsSizeFormatLayoutAndDrawing) {
    struct TCase {
        const char* Name;
        std::function<void(TBitmap&)> Change;
        int Raised;
    };
    TPicture Dot{1, 1, {0xFF000000}};
    // Setting a value the bitmap already has raises nothing, and SetSize raises one event even
    // when both dimensions change. Drawing raises one per call, whether or not a pixel inside the
    // bitmap was touched.
    const TCase Cases[] = {
        {"new width", [](TBitmap& B) { B.SetWidth(5); }, 1},
        {"same width", [](TBitmap& B) { B.SetWidth(4); }, 0},
        {"new height", [](TBitmap& B) { B.SetHeight(5); }, 1},
        {"new size", [](TBitmap& B) { B.SetSize(1, 1); }, 1},
        {"same size", [](TBitmap& B) { B.SetSize(4, 3); }, 0},
        {"new format", [](TBitmap& B) { B.SetPixelFormat(pf8bit); }, 1},
        {"same format", [](TBitmap& B) { B.SetPixelFormat(pf32bit); }, 0},
        {"custom section", [](TBitmap& B) { B.SetCustomSection(32, BI_RGB, 0, 0, 0); }, 1},
        {"row order", [](TBitmap& B) { B.SetTopDown(true); }, 1},
        {"fill", [](TBitmap& B) { B.Canvas().FillRect({0, 0, 1, 1}); }, 1},
        {"fill outside", [](TBitmap& B) { B.Canvas().FillRect({10, 10, 20, 20}); }, 1},
        {"draw", [&Dot](TBitmap& B) { B.Canvas().Draw(0, 0, Dot); }, 1},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        TBitmap B;
        Shape(B, pf32bit, 4, 3);
        int Raised = 0;
        // Installed after Shape, so that shaping the bitmap is not counted.
        B.OnChange = [&](TBitmap& Sender) {
            ++Raised;
            EXPECT_EQ(&Sender, &B);
        };
        C.Change(B);
        EXPECT_EQ(Raised, C.Raised);
    }
}

// ---------------------------------------------------------------------------------------------
// Canvas

TEST(GraphicsCanvas, FillRectIsClippedToTheBitmap) {
    // One format per storing path: whole words, whole bytes, packed pixels.
    for (TPixelFormat F : {pf32bit, pf24bit, pf16bit, pf8bit, pf4bit, pf1bit}) {
        SCOPED_TRACE(testing::Message() << "format " << int(F));
        TBitmap B;
        // Five columns make the packed formats share bytes: at 4 bits column 4 is the high half of
        // the third byte, at 1 bit the whole row is in one byte. The neighbours in those bytes
        // must survive a fill.
        Shape(B, F, 5, 4);
        EXPECT_EQ(B.Canvas().ClipRect().Right, 5);
        EXPECT_EQ(B.Canvas().ClipRect().Bottom, 4);
        B.Canvas().Brush.Color = clBlack;
        // Right and bottom are exclusive, so this clips to columns 0 and 1 of rows 0 and 1, and
        // the next call to the single pixel (4, 3).
        B.Canvas().FillRect({-2, -1, 2, 2});
        B.Canvas().FillRect({4, 3, 9, 9});
        // Left equals right, so nothing may be filled although the rows are valid.
        B.Canvas().FillRect({3, 1, 3, 4});  // empty
        for (int32_t Y = 0; Y < 4; ++Y)
            for (int32_t X = 0; X < 5; ++X) {
                const bool Filled = (X < 2 && Y < 2) || (X == 4 && Y == 3);
                ASSERT_EQ(B.LoadPixel(X, Y), Filled ? clBlack : clWhite) << X << "," << Y;
            }
    }
}

TEST(GraphicsCanvas, DrawBlendsByAlphaAndClips) {
    TBitmap B;
    Shape(B, pf32bit, 3, 3);
    // Grey with 100 in each channel, so that a blend gives a value that is easy to check.
    B.Canvas().Brush.Color = 0x00646464;
    B.Canvas().FillRect({0, 0, 3, 3});
    // Pixels go row by row with alpha in the top byte and red in the lowest. Alpha 0 leaves the
    // grey as it is, alpha 255 replaces it.
    const TPicture P{2, 2, {0xFF0000FF, 0x00000000,     // opaque red, transparent
                            0x80000000, 0xFFFF0000}};   // half black, opaque blue
    B.Canvas().Draw(0, 0, P);
    EXPECT_EQ(B.LoadPixel(0, 0), 0x000000FFu);
    EXPECT_EQ(B.LoadPixel(1, 0), 0x00646464u);
    EXPECT_EQ(B.LoadPixel(0, 1), 0x00323232u);  // 100 * 127 / 255 = 49.8, rounded
    EXPECT_EQ(B.LoadPixel(1, 1), 0x00FF0000u);

    B.Canvas().Draw(2, 2, P);    // only the top-left pixel lies inside
    B.Canvas().Draw(-1, -1, P);  // only the bottom-right pixel lies inside
    EXPECT_EQ(B.LoadPixel(2, 2), 0x000000FFu);
    // This pixel was red after the first Draw; the blue corner of the picture drawn at (-1, -1)
    // has replaced it.
    EXPECT_EQ(B.LoadPixel(0, 0), 0x00FF0000u);
    // The neighbours of (2, 2) must still be grey: the clipped pixels of the picture may not spill
    // into other rows or columns.
    EXPECT_EQ(B.LoadPixel(2, 1), 0x00646464u);
    EXPECT_EQ(B.LoadPixel(1, 2), 0x00646464u);
}

// ---------------------------------------------------------------------------------------------
// Palettes

TLogPalette MakePalette(const std::vector<TPaletteEntry>& Entries) {
    // Entries must fit in palPalEntry, as the loop has no check of its own; the longest list used
    // here has three.
    TLogPalette P;
    P.palVersion = 0x300;
    P.palNumEntries = static_cast<uint16_t>(Entries.size());
    for (size_t I = 0; I < Entries.size(); ++I) P.palPalEntry[I] = Entries[I];
    return P;
}

TEST(GraphicsPalette, CreateDeleteAndGetEntries) {
    // A palette without entries is refused with a null handle, and deleting a null handle reports
    // failure.
    EXPECT_EQ(CreatePalette(MakePalette({})), nullptr);
    EXPECT_FALSE(DeleteObject(nullptr));

    const HPALETTE P = CreatePalette(MakePalette({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}));
    ASSERT_NE(P, nullptr);
    TPaletteEntry Out[3];
    // A marker value, so that an entry which was not written can be told from a copied one.
    for (TPaletteEntry& E : Out) E = {0xEE, 0xEE, 0xEE, 0xEE};
    // Three are asked for from index 1 of a palette of three, so only entries 1 and 2 are copied
    // and Out[2] keeps its marker.
    EXPECT_EQ(GetPaletteEntries(P, 1, 3, Out), 2u);
    EXPECT_EQ(Out[0].peRed, 5);
    EXPECT_EQ(Out[0].peFlags, 8);
    EXPECT_EQ(Out[1].peBlue, 11);
    EXPECT_EQ(Out[2].peRed, 0xEE) << "beyond the copied entries";
    // Index 3 is one past the last entry: nothing to copy, as with the null handle below.
    EXPECT_EQ(GetPaletteEntries(P, 3, 1, Out), 0u);
    EXPECT_EQ(GetPaletteEntries(nullptr, 0, 1, Out), 0u);
    EXPECT_TRUE(DeleteObject(P));

    TLogPalette Big = MakePalette({});
    // A count above 256 is accepted but cut to 256. The buffer below still has room for all 1000
    // asked for.
    Big.palNumEntries = 1000;
    const HPALETTE Full = CreatePalette(Big);
    std::vector<TPaletteEntry> All(1000);
    EXPECT_EQ(GetPaletteEntries(Full, 0, 1000, All.data()), 256u);
    DeleteObject(Full);
}

TEST(GraphicsPalette, NearestIndexByLeastSquaredDistance) {
    struct TCase {
        const char* Name;
        std::vector<TPaletteEntry> Entries;
        TColor Colour;
        uint32_t Index;
    };
    // Colours are 0x00BBGGRR, so 0x001E140A is red 10, green 20, blue 30. For "squared, not
    // summed" the distances from black are 144 and 49 + 49 = 98, so index 1 wins, while plain
    // sums, 12 and 14, would pick index 0. On ties the first entry wins: 4 and 4 at indexes 1 and
    // 2 give 1.
    const TCase Cases[] = {
        {"exact", {{0, 0, 0, 0}, {10, 20, 30, 0}}, 0x001E140A, 1},
        {"red is the low byte", {{0, 0, 255, 0}, {255, 0, 0, 0}}, 0x000000FF, 1},
        {"blue is the third byte", {{0, 0, 255, 0}, {255, 0, 0, 0}}, 0x00FF0000, 0},
        {"squared, not summed", {{12, 0, 0, 0}, {7, 7, 0, 0}}, 0x00000000, 1},
        {"lowest index on ties", {{9, 9, 9, 0}, {2, 0, 0, 0}, {0, 2, 0, 0}}, 0x00000000, 1},
        {"equal entries", {{50, 50, 50, 0}, {50, 50, 50, 0}}, 0x00323232, 0},
        {"top byte ignored", {{0, 0, 0, 0}, {255, 0, 0, 0}}, 0xFF0000FF, 1},
        {"flags ignored", {{0, 0, 0, 7}, {1, 1, 1, 0}}, 0x00000000, 0},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(C.Name);
        const HPALETTE P = CreatePalette(MakePalette(C.Entries));
        // The counter runs on across calls, so each check takes the difference around a single
        // lookup.
        const uint64_t Before = NearestPaletteLookups();
        EXPECT_EQ(GetNearestPaletteIndex(P, C.Colour), C.Index);
        EXPECT_EQ(NearestPaletteLookups() - Before, 1u);
        DeleteObject(P);
    }
    const uint64_t Before = NearestPaletteLookups();
    EXPECT_EQ(GetNearestPaletteIndex(nullptr, 0x123456), 0u);
    // A lookup without a palette returns 0 but still counts.
    EXPECT_EQ(NearestPaletteLookups() - Before, 1u);
}

TEST(GraphicsPalette, BitmapPaletteFollowsItsColourTable) {
    TBitmap True, Mono, Indexed;
    Shape(True, pf32bit, 2, 2);
    Shape(Mono, pf1bit, 2, 2);
    Shape(Indexed, pf8bit, 2, 2);
    // 32-bit pixels hold their colour directly, so there is no palette; the indexed formats have 2
    // to the power of their bit count entries.
    EXPECT_EQ(True.Palette(), nullptr);
    EXPECT_EQ(True.PaletteSize(), 0);
    EXPECT_EQ(Mono.PaletteSize(), 2);
    EXPECT_EQ(Indexed.PaletteSize(), 256);

    TPaletteEntry E[2] = {};
    ASSERT_EQ(GetPaletteEntries(Mono.Palette(), 0, 2, E), 2u);
    // OR is 0 only if all three channels are 0, and AND is 255 only if all three are 255: the
    // 1-bit table starts as black, then white.
    EXPECT_EQ(E[0].peRed | E[0].peGreen | E[0].peBlue, 0);
    EXPECT_EQ(E[1].peRed & E[1].peGreen & E[1].peBlue, 255);

    // Index 255 is the last of 256, so one entry is stored and the table does not grow.
    Indexed.SetPaletteEntries(255, {{1, 2, 3, 4}, {5, 6, 7, 8}});  // the second is beyond the table
    ASSERT_EQ(GetPaletteEntries(Indexed.Palette(), 255, 2, E), 1u);
    EXPECT_EQ(E[0].peBlue, 3);
    EXPECT_EQ(E[0].peFlags, 4);

    Mono.SetColourTable({{9, 9, 9, 0}, {8, 8, 8, 0}, {7, 7, 7, 0}});  // at most 2 for 1 bit
    EXPECT_EQ(Mono.PaletteSize(), 2);
    // Four are asked for and two come back, the size of the table and also all the room there is
    // in E.
    ASSERT_EQ(GetPaletteEntries(Mono.Palette(), 0, 4, E), 2u);
    EXPECT_EQ(E[1].peRed, 8);
}

} // namespace
} // namespace engine
