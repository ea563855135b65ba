// The whole demo frame, rendered headless by every fill kernel over textures of every depth,
// compared exactly with recorded images: at 32 and 24 bits (the same colours) with the
// recorded frames themselves; at 16 and 8 bits the plain kernel's frames with the recorded ones
// through that depth, and every other kernel's frames with the plain kernel's.
//
// Re-record after an intended change with scripts/record-golden.sh and say in the commit why
// the frames changed. On a mismatch the actual frame and a diff image (wrong pixels red) are
// written to tests/golden-out in the build folder.
#include "support.h"

#include "demo/demo.h"
#include "platform/picture.h"
#include "images/png_write.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>

namespace engine::test {
namespace {

const std::string GoldenDir = std::string(ENGINE_SOURCE_DIR) + "/tests/golden";

// Start-up at 616 x 540 with the textures converted to the parameter's depth, and its kernel.
class Golden : public ::testing::TestWithParam<TKernelDepth> {
protected:
    void SetUp() override {
        ResetEngine();
        StartUp(616, 540, std::string(ENGINE_SOURCE_DIR) + "/assets");
        ConvertTextures(GetParam().Depth);
    }
    void TearDown() override { ResetEngine(); }
};

std::map<uint32_t, int32_t> RecordedCounts() {
    std::map<uint32_t, int32_t> Counts;
    std::ifstream In(GoldenDir + "/pixelcounts.txt");
    uint32_t Tick;
    int32_t Count;
    while (In >> Tick >> Count) Counts[Tick] = Count;
    return Counts;
}

struct TFrameImage {
    int32_t W = 0, H = 0;
    std::vector<TColor> Pixels;
};

// The frame of Tick by Kernel, checking the pixel count and the white bitmap afterwards.
TFrameImage Render(uint32_t Tick, TFillKernel Kernel, int32_t Count) {
    SetFillKernel(Kernel);
    TFrameImage F;
    RunFrame(Tick, [&](const TBitmap& Image) {
        F.W = Image.Width();
        F.H = Image.Height();
        F.Pixels = BitmapColours(Image);
    });
    EXPECT_EQ(PixelCount, Count) << "tick " << Tick << ", " << FillKernelName(Kernel);
    // After the frame the bitmap is white again, ready for the next one.
    const std::vector<TColor> After = BitmapColours(*BackBuffer.Bitmap);
    EXPECT_TRUE(std::all_of(After.begin(), After.end(), [](TColor C) { return C == clWhite; })) << "tick " << Tick;
    return F;
}

TEST_P(Golden, FramesMatchTheRecordedImages) {
    const TKernelDepth P = GetParam();
    if (!FillKernelAvailable(P.Kernel)) GTEST_SKIP() << NotHere(P.Kernel);
    ASSERT_TRUE(StartUpComplete());
    const auto Counts = RecordedCounts();
    ASSERT_FALSE(Counts.empty()) << "no pixelcounts.txt in " << GoldenDir;
    const bool SameColours = P.Depth == 32 || P.Depth == 24;
    for (const auto& [Tick, Count] : Counts) {
        char Name[48];
        std::snprintf(Name, sizeof Name, "tick-%05u.png", Tick);
        const TFrameImage Frame = Render(Tick, P.Kernel, Count);
        // What the frame must be: the recorded image, or at 16 and 8 bits the plain kernel's
        // frame, itself the recorded image with every texel through that depth.
        const TPicture Recorded = LoadPicture(GoldenDir + "/" + Name);
        ASSERT_EQ(Recorded.Width, Frame.W) << Name;
        ASSERT_EQ(Recorded.Height, Frame.H) << Name;
        std::vector<TColor> Expected(Frame.Pixels.size());
        for (size_t I = 0; I < Expected.size(); ++I) Expected[I] = Recorded.Pixels[I] & 0xFFFFFF;
        std::string Against = "the recorded image";
        if (!SameColours && P.Kernel != TFillKernel::Plain) {
            Expected = Render(Tick, TFillKernel::Plain, Count).Pixels;
            Against = "the plain kernel's frame";
        }
        // A one-texel probe of the textures' format.
        const bool ThroughTexels = !SameColours && P.Kernel == TFillKernel::Plain;
        TBitmap Probe;
        TQuickPixels ProbePixels;
        if (ThroughTexels) {
            Probe.SetPixelFormat(Textures[0]->PixelFormat());
            Probe.SetSize(1, 2);
            ProbePixels.Attach(Probe);
            Against = "the recorded image through " + std::to_string(P.Depth) + "-bit texels";
        }
        size_t Wrong = 0;
        std::vector<TColor> Diff(Frame.Pixels.size());
        for (size_t I = 0; I < Frame.Pixels.size(); ++I) {
            const TColor Got = Frame.Pixels[I];
            bool Same = Got == Expected[I];
            if (!Same && ThroughTexels) {
                // A texel's colour as the texture holds it; edge points, dark green and the
                // white background are not texels.
                ProbePixels.WritePixel(0, 0, Expected[I]);
                Same = Got == ProbePixels.ReadPixel(0, 0);
            }
            Wrong += !Same;
            const TColor Grey = ((Got & 0xFF) + ((Got >> 8) & 0xFF) + ((Got >> 16) & 0xFF)) / 12 + 160;
            Diff[I] = Same ? Grey * 0x010101u : 0x0000FFu;
        }
        if (Wrong != 0) {
            const std::string Out = std::string(ENGINE_BINARY_DIR) + "/tests/golden-out";
            const std::string Prefix = std::string(FillKernelName(P.Kernel)) + "-" + std::to_string(P.Depth) + "bit-";
            std::filesystem::create_directories(Out);
            WritePng(Out + "/" + Prefix + Name, Frame.W, Frame.H, Frame.Pixels);
            WritePng(Out + "/" + Prefix + "diff-" + Name, Frame.W, Frame.H, Diff);
            ADD_FAILURE() << Name << ": " << Wrong << " pixels differ from " << Against << "; actual frame and diff written to "
                          << Out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, Golden, ::testing::ValuesIn(EveryKernelAndDepth()), KernelDepthName);

} // namespace
} // namespace engine::test
