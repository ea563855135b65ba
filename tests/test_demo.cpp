// The demo's caption and its frame sequence.
#include "support.h"

#include "app/demo.h"
#include "engine/backbuffer.h"
#include "platform/ticks.h"

#include <vector>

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

// Tick-counter readings handed out in order, for the frame loop.
std::vector<uint32_t> Readings;
size_t NextReading = 0;
uint32_t ScriptedTicks() { return Readings.at(NextReading++); }

TEST(DemoFrameLoop, ReportsEachGroupOverTheIntervalSinceTheLastReport) {
    // Start 1000; group 1: four frame readings, then 1016 closes it (4 frames in 16 ms);
    // group 2 ends within the same tick (no report); group 3 ends at 1026: 8 frames in 10 ms.
    Readings = {1000, 1000, 1004, 1008, 1012, 1016, 1016, 1016, 1016, 1016, 1016,
                1020, 1022, 1024, 1025, 1026};
    NextReading = 0;
    // No scene (whatever an earlier test in this process started): frames do nothing, only the
    // loop's counting and reports are under test.
    ShutDown();
    SetTickSource(&ScriptedTicks);
    PixelCount = 5;
    TFrameLoop Loop;
    const std::string Prefix = "Engine v0.1 Software rendering 100 polygons. FPS=";
    EXPECT_EQ(Loop.RunGroup(nullptr), Prefix + "250 xcount=5");
    EXPECT_EQ(Loop.RunGroup(nullptr), "");
    EXPECT_EQ(Loop.RunGroup(nullptr), Prefix + "800 xcount=5");
    EXPECT_EQ(NextReading, Readings.size());

    // With FrameTick set, frames take their tick from it and the counter is read once per group.
    Readings = {2000, 2500};
    NextReading = 0;
    TFrameLoop Frozen;
    int FrameTicks = 0;
    Frozen.FrameTick = [&FrameTicks] { ++FrameTicks; return 20000u; };
    EXPECT_EQ(Frozen.RunGroup(nullptr), Prefix + "8 xcount=5");
    EXPECT_EQ(FrameTicks, 4);
    EXPECT_EQ(NextReading, Readings.size());
    SetTickSource(nullptr);
}

} // namespace
} // namespace engine::test
