// The set-up of a whole frame's polygons split by rows over threads leaves everything as the
// polygons set up one by one; the row chunks of the worker pool cover every row once.
#include "support.h"

#include "demo/demo.h"
#include "engine/frame.h"
#include "engine/parallel.h"

#include <atomic>
#include <cstring>
#include <random>

namespace engine::test {
namespace {

class ThreadedSetUp : public EngineTest {
protected:
    void TearDown() override {
        SetThreadCount(1);
        EngineTest::TearDown();
    }
};

// Random triangles around the demo scene: some behind the camera, some far beside the
// image, some thin or in one row; the last one decides what TriVerts and CurTex end as.
void AddRandomTriangles(std::mt19937& Random, int32_t Count, bool LastBehind) {
    std::uniform_real_distribution<float> Near(-8.0f, 8.0f), Far(-3000.0f, 3000.0f);
    for (int32_t I = 0; I < Count; ++I) {
        TVect V[6];
        const bool Wide = Random() % 4 == 0;
        for (int K = 0; K < 3; ++K)
            V[K] = MakeVect(Wide ? Far(Random) : Near(Random), Wide ? Far(Random) : Near(Random), Near(Random) - 20.0f);
        if (Random() % 5 == 0) V[1] = MakeVect(V[0].X + 3.0f, V[0].Y, V[0].Z);  // a flat edge
        if (LastBehind && I == Count - 1)
            for (int K = 0; K < 3; ++K) V[K] = MakeVect(0.0f, 0.0f, 30.0f);
        for (int K = 3; K < 6; ++K) V[K] = MakeVect(0, 0, 1);
        AddTriangle(V, static_cast<int32_t>(Random() % 3), MakeTexCoords(0, 0, 1, 0, 1, 1));
    }
}

TEST_F(ThreadedSetUp, MatchesPolygonsSetUpOneByOne) {
    struct Case {
        int32_t W, H;
        uint32_t Tick;
        int32_t Extra;      // random triangles after the demo scene's 102
        bool LastBehind;    // whether the last polygon set up is rejected
        int32_t Polygons;   // polygons set up, from index 0
    };
    const Case Cases[] = {
        {616, 540, 0, 0, false, 100},     {616, 540, 15708, 0, false, 100}, {616, 540, 40000, 0, false, 100},
        {97, 61, 5000, 40, false, 142},   {333, 200, 20000, 40, true, 142}, {64, 900, 52000, 10, false, 112},
        {616, 540, 30000, 0, false, 1},   {616, 540, 30000, 0, false, 0},
        // Enough polygons for several blocks per thread, taken over by the threads that finish
        // first.
        {97, 61, 5000, 3000, true, 3102},
    };
    std::mt19937 Random(5);
    for (const Case& C : Cases) {
        ResetEngine();
        SetViewport(C.W, C.H);
        SetUpProjection(C.W, C.H);
        CreateBackBuffer(C.W, C.H);
        BuildDemoScene();
        AddRandomTriangles(Random, C.Extra, C.LastBehind);
        SetUpCamera(C.Tick);
        TSetUp Expected;
        for (const int32_t Threads : {1, 3, 8}) {
            SetThreadCount(Threads);
            ClearBackBuffer();
            if (Threads == 1) {
                for (int32_t I = 0; I < C.Polygons; ++I) DrawPoly(I);
                Expected = SetUpState();
            } else {
                // Twice: what one frame's set-up leaves behind must not reach the next.
                DrawPolys(0, C.Polygons);
                ClearBackBuffer();
                DrawPolys(0, C.Polygons);
                ExpectSame(SetUpState(), Expected, std::to_string(C.W) + "x" + std::to_string(C.H) + ", tick " +
                                                       std::to_string(C.Tick) + ", " + std::to_string(Threads) + " threads");
            }
            ReleaseBackPixels();
        }
    }
}

// Whole frames (DrawFrame: set-up and filling by rows) of the demo scene with random triangles,
// some with a corner very far away (depths running from near to almost 0 along their spans),
// on one thread and on several, leave what the plain kernel's steps leave.
TEST_F(ThreadedSetUp, WholeFramesMatchThePlainSteps) {
    std::mt19937 Random(9);
    for (const auto& [Tick, Extra] : {std::pair{0u, 60}, {20000u, 60}, {52000u, 60}, {20000u, 3000}}) {
        ResetEngine();
        SetViewport(333, 200);
        SetUpProjection(333, 200);
        CreateBackBuffer(333, 200);
        BuildDemoScene();
        AddRandomTriangles(Random, Extra, false);
        std::uniform_real_distribution<float> Side(-40.0f, 40.0f);
        for (int32_t I = 0; I < 20; ++I) {
            TVect V[6] = {MakeVect(Side(Random), Side(Random), -25.0f), MakeVect(Side(Random), Side(Random), -15.0f),
                          MakeVect(Side(Random) * 1e4f, Side(Random), -1e6f), MakeVect(0, 0, 1), MakeVect(0, 0, 1),
                          MakeVect(0, 0, 1)};
            AddTriangle(V, I % 2, MakeTexCoords(0, 0, 1, 0, 1, 1));
        }
        SetUpCamera(Tick);
        const int32_t Polygons = static_cast<int32_t>(Polys.size());
        SetFillKernel(TFillKernel::Plain);
        DrawFrame(0, Polygons);
        const TBackSnapshot Plain = SnapshotBackBuffer();
        SetFillKernel(FastestFillKernel());
        for (const int32_t Threads : {1, 3, 8}) {
            SetThreadCount(Threads);
            DrawFrame(0, Polygons);
            EXPECT_TRUE(SameSnapshot(SnapshotBackBuffer(), Plain))
                << "tick " << Tick << ", " << Polygons << " polygons, " << Threads << " threads";
        }
        SetThreadCount(1);
    }
}

TEST(PoolChunks, CoverEveryRowOnceWithinTheRanges) {
    struct Case {
        int32_t Rows, Chunk, Threads;
    };
    const Case Cases[] = {{540, 8, 15}, {540, 4, 4}, {7, 3, 8}, {1, 1, 3}, {0, 5, 4}, {1000, 1000, 2}, {100, 16, 1}};
    for (const Case& C : Cases) {
        SetThreadCount(C.Threads);
        std::vector<std::atomic<int32_t>> Seen(static_cast<size_t>(C.Rows));
        std::atomic<bool> Good{true};
        ParallelChunks(C.Rows, C.Chunk, [&](int32_t Part, int32_t First, int32_t Last) {
            // A chunk lies within one of the ranges ParallelRows would give.
            int32_t Range = 0;
            while (int64_t{C.Rows} * (Range + 1) / C.Threads <= First) ++Range;
            const bool Inside = Part >= 0 && Part < C.Threads && First < Last && Last - First <= C.Chunk &&
                                Last <= int64_t{C.Rows} * (Range + 1) / C.Threads;
            if (!Inside) Good = false;
            for (int32_t R = First; R < Last; ++R) Seen[static_cast<size_t>(R)].fetch_add(1);
        });
        EXPECT_TRUE(Good.load()) << C.Rows << " rows, chunks of " << C.Chunk << ", " << C.Threads << " threads";
        for (int32_t R = 0; R < C.Rows; ++R) EXPECT_EQ(Seen[static_cast<size_t>(R)].load(), 1) << "row " << R << " of " << C.Rows;
    }
    SetThreadCount(1);
}

} // namespace
} // namespace engine::test
