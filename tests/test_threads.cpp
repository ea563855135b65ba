// Frames rendered by every fill kernel on one thread or several, over textures of every depth,
// are identical to the plain kernel's: pixels, depths, polygon numbers, spans and count.
#include "support.h"

#include "app/demo.h"
#include "engine/parallel.h"
#include "tools/png_write.h"


namespace engine::test {
namespace {

// The image a frame presented, and the back buffer it left.
struct TFrame {
    std::vector<TColor> Pixels;
    TBackSnapshot Back;
};

// One frame, presented whole or by bands of rows (from the worker threads).
TFrame Render(uint32_t Tick, bool ByRows = false) {
    TFrame F;
    if (ByRows) {
        const int32_t Width = BackBuffer.Bitmap->Width();
        F.Pixels.assign(static_cast<size_t>(Width) * BackBuffer.Bitmap->Height(), 0);
        RunFrameRows(Tick, [&](const TBitmap& Image, int32_t Top, int32_t Bottom) {
            for (int32_t Y = Top; Y < Bottom; ++Y)
                for (int32_t X = 0; X < Width; ++X) F.Pixels[static_cast<size_t>(Y) * Width + X] = Image.LoadPixel(X, Y);
        });
    } else {
        RunFrame(Tick, [&](const TBitmap& Image) { F.Pixels = BitmapColours(Image); });
    }
    F.Back = SnapshotBackBuffer();
    return F;
}

// Frames by the parameter's kernel over textures of the parameter's depth, on 1, 2, 3 and 8
// threads, against the plain kernel's frame at that depth.
class Threads : public ::testing::TestWithParam<TKernelDepth> {
protected:
    void TearDown() override {
        SetThreadCount(1);
        ResetEngine();
    }
};

TEST_P(Threads, FramesMatchThePlainKernelBitForBit) {
    const TKernelDepth P = GetParam();
    if (!FillKernelAvailable(P.Kernel)) GTEST_SKIP() << NotHere(P.Kernel);
    struct Size { int32_t W, H; };
    // The largest size only with 32-bit textures, to keep each test short under the sanitizers.
    const std::vector<Size> Sizes = P.Depth == 32 ? std::vector<Size>{{616, 540}, {97, 61}, {1280, 720}}
                                                  : std::vector<Size>{{616, 540}, {97, 61}};
    const uint32_t Ticks[] = {0, 5000, 20000, 40000, 52000};
    for (const Size& S : Sizes) {
        ResetEngine();
        StartUp(S.W, S.H, std::string(ENGINE_SOURCE_DIR) + "/assets");
        ConvertTextures(P.Depth);
        for (uint32_t Tick : Ticks) {
            SetThreadCount(1);
            SetFillKernel(TFillKernel::Plain);
            const TFrame Plain = Render(Tick);
            SetFillKernel(P.Kernel);
            // The plain kernel fills on one thread whatever the count: it runs on several once.
            const std::vector<int32_t> Counts = P.Kernel == TFillKernel::Plain ? std::vector<int32_t>{3} : std::vector<int32_t>{1, 2, 3, 8};
            for (int32_t Threads : Counts)
                for (bool ByRows : {false, true}) {
                    SetThreadCount(Threads);
                    const TFrame Many = Render(Tick, ByRows);
                    const std::string Where = std::to_string(S.W) + "x" + std::to_string(S.H) + ", tick " +
                                              std::to_string(Tick) + ", " + std::to_string(Threads) + " threads" +
                                              (ByRows ? ", by rows" : "");
                    EXPECT_TRUE(Many.Pixels == Plain.Pixels) << Where << ": the presented pixels differ";
                    EXPECT_TRUE(SameSnapshot(Many.Back, Plain.Back)) << Where;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Threads, ::testing::ValuesIn(EveryKernelAndDepth()), KernelDepthName);

} // namespace
} // namespace engine::test
