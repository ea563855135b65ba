// The differential harness itself (harness/): a comparison that missed a difference would let
// every differential test pass, so each part of the back buffer is changed here and must be
// reported, pixels by their runs; and the standard textures hold their pattern in either row
// order and at every depth.
#include "support.h"

#include <functional>

namespace engine::test {
namespace {

// Every case works on a cleared buffer of 12 columns by 5 rows, so the expected texts may name
// columns 0 to 11 and rows 0 to 4.
class Harness : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CreateBackBuffer(12, 5);
        ClearBackBuffer();
    }
};

TEST_F(Harness, ComparisonNamesEveryPartAndTheRunsOfDifferingPixels) {
    struct Case {
        const char* Name;
        std::function<void()> Change;
        std::string Expected;
    };
    // Two cases need their numbers: the changed byte is the fourth of column 5 (4 * 5 + 3), in
    // ScanLine(5 - 1 - 1) = ScanLine(3), which is reported as row 1. Twelve isolated pixels make
    // twelve runs, of which eight are named and 4 counted.
    const Case Cases[] = {
        {"nothing", [] {}, ""},
        {"one pixel",
         [] { PutPixel(3, 2, 0x123456); },
         "pixels at row 2 column 3 (1 pixel)"},
        {"runs of pixels over rows",
         [] {
             // Columns 0 to 2 touch and form one run, 7 and 11 stand alone. Row 0 is written last
             // but reported first, so runs follow position, not the order of writing.
             for (const int32_t X : {0, 1, 2, 7, 11}) PutPixel(X, 4, 0x00FF00);
             PutPixel(11, 0, 0x0000FF);
         },
         "pixels at row 0 column 11, row 4 columns 0 to 2, row 4 column 7, row 4 column 11 (6 pixels)"},
        {"a byte beyond the colour",
         [] { BackBuffer.Bitmap->ScanLine(BackBuffer.Bitmap->Height() - 1 - 1)[4 * 5 + 3] ^= 1; },
         "pixels at row 1 column 5 (1 pixel)"},
        {"more runs than are named",
         [] {
             for (int32_t X = 0; X < 12; X += 2) PutPixel(X, 0, 1);
             for (int32_t X = 1; X < 12; X += 2) PutPixel(X, 1, 1);
         },
         "pixels at row 0 column 0, row 0 column 2, row 0 column 4, row 0 column 6, row 0 column 8, row 0 column 10, "
         "row 1 column 1, row 1 column 3 and 4 more runs (12 pixels)"},
        {"depths, to the bit",
         [] {
             // -0.0f == 0.0f holds, so a comparison by value could not tell this from a zero
             // depth.
             SetDepth(4, 3, -0.0f);
             SetDepth(5, 3, -0.0f);
         },
         "depths at row 3 columns 4 to 5 (2 pixels)"},
        {"polygon numbers", [] { SetPolyNo(9, 1, 7); }, "polygon numbers at row 1 column 9 (1 pixel)"},
        {"a span", [] { BackBuffer.ScanLines[2].push_back(MakeSpan(1, 4, 0.1f, 0.1f, 0, 0, 0, 0, 0)); }, "spans (row 2)"},
        {"an edge-point count", [] { ++BackBuffer.LineFill[4]; }, "edge-point counts"},
        {"the counts",
         [] {
             PixelCount += 2;
             ++BackBuffer.PolyCount;
             BackBuffer.CurTex = 3;
         },
         "PixelCount 2 against 0; PolyCount 1 against 0; CurTex 3 against 0"},
    };
    for (const Case& C : Cases) {
        ClearBackBuffer();
        // Taken after the clear and before the change, so the case's own change is the only
        // difference.
        const TBackSnapshot Before = SnapshotBackBuffer();
        C.Change();
        // The changed state goes first, which gives "2 against 0". The whole text must match, so a
        // part reported needlessly fails too.
        EXPECT_EQ(harness::CompareBackBuffers(SnapshotBackBuffer(), Before), C.Expected) << C.Name;
        ReleaseBackPixels();
    }
}

TEST_F(Harness, StandardTexturesHoldTheirPatternInEitherRowOrderAndAtEveryDepth) {
    AddStandardTextures();
    // An assertion that ends the test, because the loops below index four textures.
    ASSERT_EQ(Textures.size(), 4u);
    const int32_t Sizes[4][2] = {{5, 4}, {256, 256}, {1, 2}, {33, 7}};
    for (int32_t I = 0; I < 4; ++I) {
        EXPECT_EQ(Textures[I]->Width(), Sizes[I][0]);
        EXPECT_EQ(Textures[I]->Height(), Sizes[I][1]);
        EXPECT_EQ(Textures[I]->TopDown(), I % 2 == 1) << I;
        for (int32_t Y = 0; Y < Sizes[I][1]; ++Y)
            for (int32_t X = 0; X < Sizes[I][0]; ++X)
                ASSERT_EQ(TexturePixels[I]->ReadPixel(X, Y), harness::StandardTexel(X, Y)) << I << ": " << X << ", " << Y;
    }
    // At 24 bits the colours stay; every depth keeps the row order and the size.
    for (const int32_t Depth : TextureDepths()) {
        // The textures are not rebuilt between depths, so each conversion starts from what the
        // previous one left.
        ConvertTextures(Depth);
        for (int32_t I = 0; I < 4; ++I) {
            EXPECT_EQ(Textures[I]->TopDown(), I % 2 == 1) << Depth;
            EXPECT_EQ(Textures[I]->Width(), Sizes[I][0]) << Depth;
            // 16 and 8 bits cannot hold every 24-bit colour exactly.
            if (Depth >= 24) {
                // Column 4 % 1 = 0 for the one-texel-wide texture, 4 for the others; row 1 exists
                // in all, the lowest height being 2.
                EXPECT_EQ(TexturePixels[I]->ReadPixel(4 % Sizes[I][0], 1), harness::StandardTexel(4 % Sizes[I][0], 1));
            }
        }
    }
}

} // namespace
} // namespace engine::test
