// engine-bench's command line: what to measure, at which sizes and thread counts, and where
// the report goes.
#pragma once

#include "cli/textures.h"
#include "engine/raster.h"
#include "engine/shading.h"
#include "engine/view.h"
#include "platform/graphics.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bench {

constexpr uint32_t OrbitTicks = 62832;   // 2 pi x 10000 ms: one turn of the camera

// An image size of the run.
struct TSize {
    int32_t W = 0, H = 0;
    std::string Label() const { return std::to_string(W) + "x" + std::to_string(H); }
    double Pixels() const { return static_cast<double>(W) * H; }
};

// A thread count of the run, as --threads names it.
struct TThreads {
    int32_t N = 1;
    bool All = false;       // the machine's thread count
    bool Default = false;   // the tools' default at the size (engine::DefaultThreadCount)
    std::string Label() const;  // "4", "15 (all)", "8 (default)", "8 (default, all)"
};

struct TOptions {
    std::optional<int64_t> Frames;
    std::optional<int32_t> Reps;
    bool Quick = false;
    bool Targets = false;
    bool NoLlvmpipe = false;
    bool Phases = false;
    std::vector<TSize> Sizes = {{616, 540}, {1920, 1080}, {3840, 2160}};
    std::vector<TThreads> Threads;
    std::string Csv, Chart, Snapshot;
    uint32_t SnapshotTick = 15708;
    std::optional<std::string> Scene;        // the model in place of the demo scene
    std::optional<engine::TView> View;
    std::optional<engine::TShading> Shading;
    std::optional<engine::TColor> Background;
    std::optional<std::string> Textures;     // the folder found ("" the current one)
    engine::cli::TTextureFolders TextureFolders;
    engine::TFillKernel Kernel = engine::FastestFillKernel();  // our renderer's
    // The llvmpipe child process.
    bool Child = false;
    TSize ChildSize;
    std::string ChildSnapshot;
};

// The command line read, the texture folder found; exits for --help, --version and a wrong
// command line.
TOptions ParseOptions(int Argc, char** Argv);

// Refuses the command line for Message (exit status 2).
[[noreturn]] void Fail(const std::string& Message);

// The thread counts at Size, 'default' settled; a count named twice (4 and 'all' on a 4-thread
// machine) is measured once.
std::vector<TThreads> ThreadsAt(const std::vector<TThreads>& Given, const TSize& Size);

// Frames of one sweep at Size: --frames if given, else the base count at 616x540 and fewer in
// proportion to the pixel count at larger sizes, so that each size costs about the same.
int64_t SweepFrames(const TOptions& O, const TSize& Size);

// Frames ticks from 0 to one full orbit, both included, in equal steps.
std::vector<uint32_t> SweepTicks(int64_t Frames);

} // namespace bench
