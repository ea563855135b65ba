// The back buffer's guards, row order and per-frame reset.
#include "support.h"

namespace engine::test {
namespace {

// Fixture whose tests start from a freshly cleared buffer of 6 columns by 4 rows. W and H differ,
// so code that swapped column and row would reach a wrong cell or leave the bitmap.
class BackBufferTest : public EngineTest {
protected:
    static constexpr int32_t W = 6, H = 4;
    void SetUp() override {
        EngineTest::SetUp();
        CreateBackBuffer(W, H);
        // The clear also takes BackBuffer.Pixels, so the tests start with the pixels held and can
        // write at once.
        ClearBackBuffer();
    }
};

TEST_F(BackBufferTest, CreatedWhiteAndZeroed) {
    EXPECT_EQ(BackBuffer.Bitmap->Width(), W);
    EXPECT_EQ(BackBuffer.Bitmap->Height(), H);
    EXPECT_EQ(BackBuffer.Bitmap->PixelFormat(), pf32bit);
    EXPECT_EQ(BackBuffer.ScanLines.size(), size_t{H});
    EXPECT_EQ(BackBuffer.LineFill.size(), size_t{H});
    for (int32_t R = 0; R < H; ++R)
        for (int32_t C = 0; C < W; ++C) {
            EXPECT_EQ(BackPixel(C, R), clWhite);
            EXPECT_EQ(GetDepth(C, R), 0.0f);
        }
}

TEST_F(BackBufferTest, GuardsIgnorePositionsOutsideTheBitmap) {
    // A depth of 0.5 everywhere tells a stray read from the 0.0 the guard returns, and a stray
    // write of 0.75 from an untouched cell.
    for (int32_t R = 0; R < H; ++R)
        for (int32_t C = 0; C < W; ++C) SetDepth(C, R, 0.5f);
    struct Case { int32_t Column, Row; };
    // One step past each edge, the far corner and both integer extremes. If rows lie end to end,
    // {W, 0} would be cell (0, 1) without a column check, so the loop below looks at the whole
    // buffer for changes.
    const Case Outside[] = {{-1, 0}, {0, -1}, {W, 0}, {0, H}, {W, H}, {INT32_MIN, 0}, {0, INT32_MAX}};
    for (const Case& P : Outside) {
        EXPECT_EQ(GetDepth(P.Column, P.Row), 0.0f) << P.Column << ", " << P.Row;
        SetDepth(P.Column, P.Row, 0.75f);
        SetPolyNo(P.Column, P.Row, 77);
        PutPixel(P.Column, P.Row, 0x123456);
    }
    for (int32_t R = 0; R < H; ++R)
        for (int32_t C = 0; C < W; ++C) {
            // The arrays are read directly here, so a guard in a getter cannot hide a stray write.
            EXPECT_EQ(BackBuffer.ZBuffer[R][C], 0.5f) << C << ", " << R;
            EXPECT_EQ(BackBuffer.PolyBuffer[R][C], -1) << C << ", " << R;
            EXPECT_EQ(BackPixel(C, R), clWhite) << C << ", " << R;
        }
}

TEST_F(BackBufferTest, RowZeroIsTheBottomOfTheImage) {
    PutPixel(0, 0, 0x0000FF);
    // Image row is H - 1 - Row: with H = 4, row 3 lands on image row 0 and row 0 on image row 3.
    PutPixel(0, H - 1, 0x00FF00);
    // Image rows counted from the top, as the window shows them.
    EXPECT_EQ(BackBuffer.Bitmap->LoadPixel(0, H - 1), 0x0000FFu);
    EXPECT_EQ(BackBuffer.Bitmap->LoadPixel(0, 0), 0x00FF00u);
}

TEST_F(BackBufferTest, ClearResetsADirtyFrame) {
    BackBuffer.PolyCount = 9;
    for (int32_t R = 0; R < H; ++R) {
        // Three spans in the list and a fill count of 2: the clear has to empty both, whether or
        // not they agree.
        BackBuffer.ScanLines[R].resize(3);
        BackBuffer.LineFill[R] = 2;
        for (int32_t C = 0; C < W; ++C) {
            SetDepth(C, R, 0.3f);
            SetPolyNo(C, R, 4);
        }
    }
    // With the pixels released first, the clear has to take them again by itself. The check for
    // null after it is an ASSERT because the next line dereferences the pointer.
    ReleaseBackPixels();
    EXPECT_EQ(BackBuffer.Pixels, nullptr);
    ClearBackBuffer();
    ASSERT_NE(BackBuffer.Pixels, nullptr);
    EXPECT_EQ(BackBuffer.Pixels->BPP, 32);
    EXPECT_EQ(BackBuffer.PolyCount, 0);
    for (int32_t R = 0; R < H; ++R) {
        EXPECT_TRUE(BackBuffer.ScanLines[R].empty());
        EXPECT_EQ(BackBuffer.LineFill[R], 0);
        for (int32_t C = 0; C < W; ++C) {
            EXPECT_EQ(GetDepth(C, R), 0.0f);
            EXPECT_EQ(BackBuffer.PolyBuffer[R][C], -1);
        }
    }
}

} // namespace
} // namespace engine::test
