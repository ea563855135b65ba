// The whole demo frame, rendered headless, compared exactly with recorded images.
//
// Re-record after an intended change with scripts/record-golden.sh and say in the commit why
// the frames changed. On a mismatch the actual frame and a diff image (wrong pixels red) are
// written to tests/golden-out in the build folder.
#include "support.h"

#include "app/demo.h"
#include "platform/picture.h"
#include "tools/png_write.h"

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>

namespace engine::test {
namespace {

const std::string GoldenDir = std::string(ENGINE_SOURCE_DIR) + "/tests/golden";

class Golden : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ResetEngine();
        StartUp(616, 540, std::string(ENGINE_SOURCE_DIR) + "/assets");
    }
    static void TearDownTestSuite() { ResetEngine(); }
};

std::map<uint32_t, int32_t> RecordedCounts() {
    std::map<uint32_t, int32_t> Counts;
    std::ifstream In(GoldenDir + "/pixelcounts.txt");
    uint32_t Tick;
    int32_t Count;
    while (In >> Tick >> Count) Counts[Tick] = Count;
    return Counts;
}

TEST_F(Golden, FramesMatchTheRecordedImages) {
    ASSERT_TRUE(StartUpComplete());
    const auto Counts = RecordedCounts();
    ASSERT_FALSE(Counts.empty()) << "no pixelcounts.txt in " << GoldenDir;
    for (const auto& [Tick, Count] : Counts) {
        char Name[32];
        std::snprintf(Name, sizeof Name, "tick-%05u.png", Tick);
        std::vector<TColor> Frame;
        int32_t W = 0, H = 0;
        RunFrame(Tick, [&](const TBitmap& Image) {
            W = Image.Width();
            H = Image.Height();
            Frame = BitmapColours(Image);
        });
        EXPECT_EQ(PixelCount, Count) << "tick " << Tick;
        // After the frame the bitmap is white again, ready for the next one.
        const std::vector<TColor> After = BitmapColours(*BackBuffer.Bitmap);
        EXPECT_TRUE(std::all_of(After.begin(), After.end(), [](TColor C) { return C == clWhite; })) << "tick " << Tick;

        const TPicture Expected = LoadPicture(GoldenDir + "/" + Name);
        ASSERT_EQ(Expected.Width, W) << Name;
        ASSERT_EQ(Expected.Height, H) << Name;
        size_t Wrong = 0;
        std::vector<TColor> Diff(Frame.size());
        for (size_t I = 0; I < Frame.size(); ++I) {
            const bool Same = (Expected.Pixels[I] & 0xFFFFFF) == Frame[I];
            Wrong += !Same;
            const TColor Grey = ((Frame[I] & 0xFF) + ((Frame[I] >> 8) & 0xFF) + ((Frame[I] >> 16) & 0xFF)) / 12 + 160;
            Diff[I] = Same ? Grey * 0x010101u : 0x0000FFu;
        }
        if (Wrong != 0) {
            const std::string Out = std::string(ENGINE_BINARY_DIR) + "/tests/golden-out";
            std::filesystem::create_directories(Out);
            WritePng(Out + "/" + Name, W, H, Frame);
            WritePng(Out + "/diff-" + Name, W, H, Diff);
            ADD_FAILURE() << Name << ": " << Wrong << " pixels differ; actual frame and diff written to " << Out;
        }
    }
}

} // namespace
} // namespace engine::test
