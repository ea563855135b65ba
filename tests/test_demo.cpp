// The demo's caption and its frame sequence.
#include "support.h"

#include "app/demo.h"

namespace engine::test {
namespace {

TEST(DemoCaption, FrameRateRoundsHalfToEven) {
    struct Case { uint32_t Elapsed; const char* Rate; };
    const Case Cases[] = {{1600, "2"}, {8000, "0"}, {7999, "1"}, {1000, "4"},
                          {16, "250"}, {15, "267"}, {1, "4000"}};
    for (const Case& C : Cases)
        EXPECT_EQ(FrameRateCaption(4, C.Elapsed, 12345),
                  std::string("Engine v0.1 Software rendering 100 polygons. FPS=") + C.Rate + " xcount=12345")
            << C.Elapsed << " ms";
}

TEST(DemoCaption, ZeroElapsedGivesNoReportAndTheNextCoversAllFrames) {
    EXPECT_EQ(FrameRateCaption(4, 0, 7), "");
    // Eight frames since the kept start tick, 10 ms later.
    EXPECT_EQ(FrameRateCaption(8, 10, 0), "Engine v0.1 Software rendering 100 polygons. FPS=800 xcount=0");
    EXPECT_EQ(FrameRateCaption(4, 1000, -3), "Engine v0.1 Software rendering 100 polygons. FPS=4 xcount=-3");
}

} // namespace
} // namespace engine::test
