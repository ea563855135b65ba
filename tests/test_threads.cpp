// Frames rendered by every fill kernel on one thread or several, over textures of every depth,
// are identical to the plain kernel's: pixels, depths, polygon numbers, spans and count.
#include "support.h"

#include "demo/demo.h"
#include "engine/parallel.h"
#include "images/png_write.h"


namespace engine::test {
namespace {

// The image a frame presented, and the back buffer it left.
struct TFrame {
    std::vector<TColor> Pixels;
    TBackSnapshot Back;
};

// How a frame is run: presented whole, by bands of rows (from the worker threads), or by bands
// with each step timed alone (TFramePhases).
enum class TWay { Whole, ByRows, Timed };

// One frame, run Way; Timed adds each step's time to Phases.
TFrame Render(uint32_t Tick, TWay Way = TWay::Whole, TFramePhases* Phases = nullptr) {
    TFrame F;
    if (Way != TWay::Whole) {
        const int32_t Width = BackBuffer.Bitmap->Width();
        F.Pixels.assign(static_cast<size_t>(Width) * BackBuffer.Bitmap->Height(), 0);
        const auto Present = [&](const TBitmap& Image, int32_t Top, int32_t Bottom) {
            for (int32_t Y = Top; Y < Bottom; ++Y)
                for (int32_t X = 0; X < Width; ++X) F.Pixels[static_cast<size_t>(Y) * Width + X] = Image.LoadPixel(X, Y);
        };
        TFramePhases Ignored;
        if (Way == TWay::Timed)
            RunFrameRows(Tick, Present, Phases ? *Phases : Ignored);
        else
            RunFrameRows(Tick, Present);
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
                for (TWay Way : {TWay::Whole, TWay::ByRows, TWay::Timed}) {
                    SetThreadCount(Threads);
                    const TFrame Many = Render(Tick, Way);
                    const std::string Where = std::to_string(S.W) + "x" + std::to_string(S.H) + ", tick " +
                                              std::to_string(Tick) + ", " + std::to_string(Threads) + " threads" +
                                              (Way == TWay::ByRows ? ", by rows" : Way == TWay::Timed ? ", steps timed" : "");
                    EXPECT_TRUE(Many.Pixels == Plain.Pixels) << Where << ": the presented pixels differ";
                    EXPECT_TRUE(SameSnapshot(Many.Back, Plain.Back)) << Where;
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Threads, ::testing::ValuesIn(EveryKernelAndDepth()), KernelDepthName);

// The frame with its steps timed (engine-bench --phases) draws what the frame does, shaded or
// not, the demo scene and a model alike, and times every step it runs: the shading only when on.
TEST(TimedSteps, SameFrameAsTheFrameAndEveryStepTimed) {
    struct TCase {
        const char* Scene;  // a model, or nullptr for the demo scene
        TShading Shading;
    };
    const TCase Cases[] = {{nullptr, TShading::None}, {nullptr, TShading::Smooth}, {"surface.glb", TShading::Smooth},
                           {"surface.glb", TShading::Flat}, {"surface.glb", TShading::None}};
    for (const TCase& C : Cases) {
        ResetEngine();
        if (C.Scene) {
            TSceneOptions Show;
            Show.Shading = C.Shading;
            StartUpScene(200, 150, std::string(ENGINE_SOURCE_DIR) + "/tests/models/" + C.Scene, Show);
        } else {
            StartUp(200, 150, std::string(ENGINE_SOURCE_DIR) + "/assets");
            SetShading(C.Shading);
        }
        for (int32_t Threads : {1, 3}) {
            SetThreadCount(Threads);
            const std::string Where = std::string(C.Scene ? C.Scene : "demo scene") + ", shading " +
                                      ShadingName(C.Shading) + ", " + std::to_string(Threads) + " threads";
            TFramePhases Phases;
            for (uint32_t Tick : {0u, 20000u}) {
                const TFrame Frame = Render(Tick, TWay::ByRows);
                const int32_t Count = PixelCount;
                const TFrame Timed = Render(Tick, TWay::Timed, &Phases);
                EXPECT_TRUE(Timed.Pixels == Frame.Pixels) << Where << ", tick " << Tick << ": the presented pixels differ";
                EXPECT_TRUE(SameSnapshot(Timed.Back, Frame.Back)) << Where << ", tick " << Tick;
                EXPECT_EQ(PixelCount, Count) << Where << ", tick " << Tick;
            }
            for (const double Seconds : {Phases.Clear, Phases.SetUp, Phases.Fill, Phases.Copy, Phases.White})
                EXPECT_GT(Seconds, 0.0) << Where;
            if (C.Shading == TShading::None)
                EXPECT_EQ(Phases.Shade, 0.0) << Where;
            else
                EXPECT_GT(Phases.Shade, 0.0) << Where;
        }
    }
    SetThreadCount(1);
    ResetEngine();
}

} // namespace
} // namespace engine::test
