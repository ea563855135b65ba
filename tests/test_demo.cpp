// The demo's caption and its frame sequence.
#include "support.h"

#include "demo/demo.h"
#include "engine/backbuffer.h"
#include "platform/ticks.h"

#include <functional>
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

// Tick-counter readings handed out in order, for the frame loop.
std::vector<uint32_t> Readings;
size_t NextReading = 0;
uint32_t ScriptedTicks() { return Readings.at(NextReading++); }

TEST(DemoCaption, ZeroElapsedGivesNoReportAndTheNextCoversAllFrames) {
    EXPECT_EQ(FrameRateCaption(4, 0, 7), "");
    EXPECT_EQ(FrameRateCaption(4, 1000, -3), "Engine v0.1 Software rendering 100 polygons. FPS=4 xcount=-3");

    // Through the window's way of running a group (frames by bands of rows, frozen at one
    // tick): the loop starts at 3000, its first group ends at 3000 too and reports nothing; the
    // second ends at 3010 and reports all eight frames since 3000 (FPS=800), not only its own
    // four (FPS=400).
    Readings = {3000, 3000, 3010};
    NextReading = 0;
    ShutDown();  // no scene: frames do nothing, only the loop's counting is under test
    SetTickSource(&ScriptedTicks);
    PixelCount = 9;
    TFrameLoop Loop;
    Loop.FrameTick = [] { return 20000u; };
    int Begun = 0, Ended = 0;
    const std::function<void()> Begin = [&Begun] { ++Begun; }, End = [&Ended] { ++Ended; };
    const auto Present = [](const TBitmap&, int32_t, int32_t) {};
    EXPECT_EQ(Loop.RunGroupRows(Present, Begin, End), "");
    EXPECT_EQ(Loop.RunGroupRows(Present, Begin, End), "Engine v0.1 Software rendering 100 polygons. FPS=800 xcount=9");
    EXPECT_EQ(NextReading, Readings.size());  // the counter read once per group, after its frames
    EXPECT_EQ(Begun, 8);
    EXPECT_EQ(Ended, 8);
    SetTickSource(nullptr);
}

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
