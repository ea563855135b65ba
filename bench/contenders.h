// The contenders that engine-bench times: our renderer (whole frames, and each step of its
// frame alone), llvmpipe in a child process, the floor (clearing and copying, nothing drawn)
// and the copy alone.
#pragma once

#include "bench/options.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// Seconds since Start.
double Seconds(std::chrono::steady_clock::time_point Start);

// Our start-up at Size with the demo scene or the model; for a model it prints the load time and
// the memory the stores and the back buffer took. False, with the message, when it fails.
bool StartOurs(const TOptions& O, const TSize& Size);
// Our frame at Tick as Dir/ours-WxH.png.
void WriteSnapshotOurs(const std::string& Dir, const TSize& Size, uint32_t Tick);

struct TOursRun {
    std::vector<double> Seconds;
    int64_t Pixels = 0;          // PixelCount summed over the first sweep
    bool PixelsStable = true;    // every sweep gave the same total
};
// Our frames at Ticks, Reps sweeps on Threads threads after a short warm-up, each frame's
// image copied out by bands of rows on the thread that drew them. The renderer must already
// be started at the size.
TOursRun RunOurs(const std::vector<uint32_t>& Ticks, int32_t Reps, int32_t Threads);

// The steps of our frame that RunPhases times: clear, set-up, fill, the shading when the
// scene is shaded, copy, white fill.
std::vector<std::string> PhaseNames();
// Our frames at Ticks with each step timed alone (engine::TFramePhases): per phase of
// PhaseNames, the seconds of every sweep.
std::vector<std::vector<double>> RunPhases(const std::vector<uint32_t>& Ticks, int32_t Reps, int32_t Threads);

// A model's figures for choosing the next step: set-up and fill per frame on one thread (the
// frame's own steps, engine::TFramePhases) and, where the processor's instruction counter can
// be read (perf_event_open), their instructions per triangle.
struct TModelFigures {
    double SetUpMs = 0, FillMs = 0;
    bool Counted = false;
    double SetUpPerTriangle = 0, FillPerTriangle = 0;
    std::string NoCounter;   // why there is no count, when there is none
};
TModelFigures MeasureModel(const std::vector<uint32_t>& Ticks, int32_t Triangles);

// The floor at Size: per frame, depth buffer := 0 and polygon numbers := -1 (row ranges on the
// worker pool), the image copied out, the image filled with white; nothing drawn. The seconds
// of each of Reps sweeps of Frames frames.
std::vector<double> RunFloor(const TSize& Size, int64_t Frames, int32_t Reps, int32_t Threads);
// The copy alone: per frame the image copied out, by bands of rows on the worker pool; the
// least any frame that is shown must spend.
std::vector<double> RunCopy(const TSize& Size, int64_t Frames, int32_t Reps, int32_t Threads);

struct TLlvmpipeRun {
    std::string Renderer;
    int32_t Workers = -1;
    std::vector<double> Seconds;
    std::string Error;
};
// Runs this program as an llvmpipe child (bench/llvmpipe.h) with LP_NUM_THREADS = LpThreads
// (unset when absent), writing its frame at O.SnapshotTick to Snapshot when not empty.
TLlvmpipeRun RunLlvmpipe(const TOptions& O, const TSize& Size, int64_t Frames, int32_t Reps,
                         std::optional<int32_t> LpThreads, const std::string& Snapshot);

} // namespace bench
