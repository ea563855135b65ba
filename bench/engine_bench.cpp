// engine-bench: frame rate of the demo scene over one camera orbit, for our renderer at several
// thread counts, for llvmpipe through OSMesa at the same thread counts, and for the floor (only
// clearing the buffers and copying the image out).
#include "app/demo.h"
#include "bench/chart.h"
#include "bench/llvmpipe.h"
#include "cli/kernel.h"
#include "cli/options.h"
#include "cli/textures.h"
#include "cli/viewer.h"
#include "engine/backbuffer.h"
#include "engine/extended.h"
#include "engine/geometry.h"
#include "engine/parallel.h"
#include "engine/raster.h"
#include "engine/store.h"
#include "tools/output_file.h"
#include "tools/png_write.h"

#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char* const Usage =
    "Usage: engine-bench [options]\n"
    "Renders the demo scene without a window over one full orbit of the camera (ticks 0 to\n"
    "62832 in equal steps) and prints frames per second, milliseconds per frame and\n"
    "nanoseconds per filled pixel for our renderer, llvmpipe (through OSMesa) and the floor\n"
    "(clearing the buffers, copying the image out and filling it with white, nothing drawn),\n"
    "and for the copy alone, the least that any frame shown must spend.\n"
    "\n"
    "Options:\n"
    "  --frames N       frames per sweep at every size (default: 2000 at 616x540 and fewer at\n"
    "                   larger sizes, in proportion to the pixel count, at least 50)\n"
    "  --reps N         timed sweeps per measurement; the median counts, the minimum and\n"
    "                   maximum show the spread (default 3)\n"
    "  --sizes LIST     image sizes, such as 616x540,1920x1080,3840x2160 (the default)\n"
    "  --threads LIST   thread counts: numbers, 'all' (the machine's threads) and 'default' (the\n"
    "                   count engine-render takes at the size: one thread per 40,000 pixels, at\n"
    "                   most 8 and at most the cores) (default 1,2,4,default,all)\n"
    "  --quick          a smoke run of a few seconds: 100 frames, 1 sweep, at 616x540 with 1 and\n"
    "                   all threads (other --frames, --reps, --sizes or --threads still apply)\n"
    "  --targets        also check the figures against the project's speed targets: PASS or\n"
    "                   MISS per target, for the sizes and thread counts measured (see below)\n"
    "  --no-llvmpipe    leave llvmpipe out\n"
    "  --phases         also time each phase of our frame alone (clear, set-up, fill, copy,\n"
    "                   white fill), each as its own step\n"
    "  --csv FILE       also write the table as CSV (with --phases, each phase as a row too)\n"
    "  --chart FILE     also draw the run as SVG: our time per frame against llvmpipe's per size\n"
    "                   and thread count; with --phases also where a frame's time goes, under\n"
    "                   the same name with -phases before the extension\n"
    "  --snapshot DIR   write each contender's frame at --snapshot-tick as DIR/<who>-WxH.png\n"
    "  --snapshot-tick MS  tick of the snapshot frames (default 15708: facing the squares)\n"
    "  --scene FILE     a model (.obj, .gltf, .glb) in place of the demo scene, every triangle\n"
    "                   drawn by both renderers with the same textures; prints its load time\n"
    "                   and the memory it takes at each size (see docs/models.md)\n"
    "  --textures DIR   folder holding wall.jpg and height.jpg (default: the first that holds\n"
    "                   both of the current folder, the program's folder, for a program\n"
    "                   installed in PREFIX/bin PREFIX/share/engine, and the source tree's\n"
    "                   assets/)\n"
    "  --shading MODE   smooth, flat or none, as engine-render (default: smooth for a model,\n"
    "                   none for the demo scene); run once with none for the figures without\n"
    "                   shading (llvmpipe draws unshaded either way)\n"
    "  --background C   as engine-render\n"
    "  --view A,E,D     the view the orbit starts from, as engine-render; llvmpipe draws the\n"
    "                   same views\n";
// The options after --kernel, and the notes.
const char* const UsageEnd =
    "  --help           this text\n"
    "  --version        the program's name and version\n"
    "\n"
    "llvmpipe runs in a child process per thread count with LP_NUM_THREADS set (0: no\n"
    "worker threads, drawing on the calling thread), and once with LP_NUM_THREADS unset\n"
    "(\"default\"). Every contender at a size renders the same ticks; ns/pixel divides by our\n"
    "renderer's filled-pixel total for all of them, so that the column compares. Each\n"
    "row shows the spread of its sweeps and the 1-minute load average before and after\n"
    "it, so that a run disturbed by other work shows.\n"
    "\n"
    "The targets (--targets) are the speeds this renderer aims at: our frame rate against\n"
    "llvmpipe's (1 thread at 616x540 and 1920x1080, all threads at the three default sizes), 2\n"
    "and 4 threads against 1 at 616x540, and our time against the floor's (1 thread, each\n"
    "default size). A MISS says that this run on this machine fell short, not that anything failed: the\n"
    "exit status does not depend on it (1 only when a contender fails or our pixel counts\n"
    "differ).\n";

constexpr uint32_t OrbitTicks = 62832;   // 2 pi x 10000 ms: one turn of the camera
constexpr int64_t ReferencePixels = 616 * 540;

struct TSize {
    int32_t W = 0, H = 0;
    std::string Label() const { return std::to_string(W) + "x" + std::to_string(H); }
    double Pixels() const { return static_cast<double>(W) * H; }
};

struct TThreads {
    int32_t N = 1;
    bool All = false;       // the machine's thread count
    bool Default = false;   // the tools' default at the size (engine::DefaultThreadCount)
    std::string Label() const {
        const std::string Name = std::to_string(N);
        if (All && Default) return Name + " (default, all)";
        if (All) return Name + " (all)";
        if (Default) return Name + " (default)";
        return Name;
    }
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
    std::string ThreadsText = "1,2,4,default,all";
    std::string Csv, Chart, Snapshot;
    uint32_t SnapshotTick = 15708;
    std::optional<std::string> Scene;        // the model in place of the demo scene
    std::optional<std::string> ViewText;     // --view as given, for the llvmpipe children too
    std::optional<engine::TView> View;
    std::optional<engine::TShading> Shading;
    std::optional<engine::TColor> Background;
    std::optional<std::string> Textures;     // as given, then the folder found ("" the current one)
    engine::cli::TTextureFolders TextureFolders;
    engine::TFillKernel Kernel = engine::FastestFillKernel();  // our renderer's
    // The llvmpipe child process.
    bool Child = false;
    TSize ChildSize;
    std::string ChildSnapshot;
};

[[noreturn]] void Fail(const std::string& Message) { engine::cli::Refuse("engine-bench", Message); }

using engine::cli::ParseInteger;

std::vector<std::string> SplitList(const std::string& Text) {
    std::vector<std::string> Out;
    std::stringstream In(Text);
    for (std::string Item; std::getline(In, Item, ',');)
        if (!Item.empty()) Out.push_back(Item);
    return Out;
}

std::optional<TSize> ParseSize(const std::string& Text) {
    const size_t X = Text.find('x');
    if (X == std::string::npos) return std::nullopt;
    const auto W = ParseInteger(Text.substr(0, X), 1, 16384);
    const auto H = ParseInteger(Text.substr(X + 1), 2, 16384);
    if (!W || !H) return std::nullopt;
    return TSize{static_cast<int32_t>(*W), static_cast<int32_t>(*H)};
}

// Thread counts in the order given ('default' as N 0, settled per size by ThreadsAt).
std::vector<TThreads> ParseThreads(const std::string& Text) {
    std::vector<TThreads> Out;
    for (const std::string& Item : SplitList(Text)) {
        TThreads T;
        if (Item == "all") {
            T.N = engine::HardwareThreads();
            T.All = true;
        } else if (Item == "default") {
            T.N = 0;
            T.Default = true;
        } else {
            const auto N = ParseInteger(Item, 1, 1024);
            if (!N) Fail("--threads takes numbers from 1 and 'all', not '" + Item + "'");
            T.N = static_cast<int32_t>(*N);
        }
        Out.push_back(T);
    }
    if (Out.empty()) Fail("--threads needs at least one thread count");
    return Out;
}

// The thread counts at Size, 'default' settled; a count named twice (4 and 'all' on a 4-thread
// machine) is measured once.
std::vector<TThreads> ThreadsAt(const std::vector<TThreads>& Given, const TSize& Size) {
    std::vector<TThreads> Out;
    for (TThreads T : Given) {
        if (T.Default) T.N = engine::DefaultThreadCount(Size.W, Size.H);
        const auto Same = std::find_if(Out.begin(), Out.end(), [&](const TThreads& O) { return O.N == T.N; });
        if (Same != Out.end()) {
            Same->All = Same->All || T.All;
            Same->Default = Same->Default || T.Default;
        } else {
            Out.push_back(T);
        }
    }
    return Out;
}

TOptions ParseOptions(int Argc, char** Argv) {
    TOptions O;
    std::optional<std::string> Frames, Reps, Sizes, Threads, Csv, Chart, Snapshot, SnapshotTick, Kernel, Size,
        SnapshotFile;
    engine::cli::TCommandLine Command("engine-bench", std::string(Usage) + engine::cli::KernelHelp() + UsageEnd);
    Command.Option("--frames", Frames);
    Command.Option("--reps", Reps);
    Command.Option("--sizes", Sizes);
    Command.Option("--threads", Threads);
    Command.Flag("--quick", O.Quick);
    Command.Flag("--targets", O.Targets);
    Command.Flag("--no-llvmpipe", O.NoLlvmpipe);
    Command.Flag("--phases", O.Phases);
    Command.Option("--csv", Csv);
    Command.Option("--chart", Chart);
    Command.Option("--snapshot", Snapshot);
    Command.Option("--snapshot-tick", SnapshotTick);
    Command.Option("--textures", O.Textures);
    Command.Option("--scene", O.Scene);
    std::optional<std::string> Shading, Background;
    Command.Option("--shading", Shading);
    Command.Option("--background", Background);
    Command.Option("--view", O.ViewText);
    Command.Option("--kernel", Kernel);
    // The llvmpipe child process's own options.
    Command.Flag("--llvmpipe-child", O.Child);
    Command.Option("--size", Size);
    Command.Option("--snapshot-file", SnapshotFile);
    Command.Parse(Argc, Argv);

    std::string Why;
    if (Shading && !(O.Shading = engine::cli::ParseShading(*Shading, Why))) Fail(Why);
    if (Background && !(O.Background = engine::cli::ParseBackground(*Background, Why))) Fail(Why);
    if (O.ViewText && !(O.View = engine::cli::ParseViewOption(*O.ViewText, Why))) Fail(Why);
    if (Frames) {
        O.Frames = ParseInteger(*Frames, 1, 100'000'000);
        if (!O.Frames) Fail("--frames takes a whole number from 1, not '" + *Frames + "'");
    }
    if (Reps) {
        const auto N = ParseInteger(*Reps, 1, 1000);
        if (!N) Fail("--reps takes a whole number from 1, not '" + *Reps + "'");
        O.Reps = static_cast<int32_t>(*N);
    }
    if (Sizes) {
        O.Sizes.clear();
        for (const std::string& Item : SplitList(*Sizes)) {
            const auto S = ParseSize(Item);
            if (!S) Fail("--sizes takes WIDTHxHEIGHT items (1 <= WIDTH, 2 <= HEIGHT, both <= 16384), not '" + Item + "'");
            O.Sizes.push_back(*S);
        }
        if (O.Sizes.empty()) Fail("--sizes needs at least one size");
    }
    if (Threads) O.ThreadsText = *Threads;
    if (O.Quick) {
        if (!Sizes) O.Sizes = {{616, 540}};
        if (!Threads) O.ThreadsText = "1,all";
        if (!O.Reps) O.Reps = 1;
    }
    O.Csv = Csv.value_or("");
    O.Chart = Chart.value_or("");
    O.Snapshot = Snapshot.value_or("");
    if (SnapshotTick) {
        const auto N = engine::cli::ParseTick(*SnapshotTick);
        if (!N) Fail(engine::cli::TickError("--snapshot-tick", *SnapshotTick));
        O.SnapshotTick = *N;
    }
    if (Kernel) {
        std::string Why;
        const auto K = engine::cli::ParseKernel(*Kernel, Why);
        if (!K) Fail(Why);
        O.Kernel = *K;
    }
    if (Size) {
        const auto S = ParseSize(*Size);
        if (!S) Fail("--size takes WIDTHxHEIGHT, not '" + *Size + "'");
        O.ChildSize = *S;
    }
    O.ChildSnapshot = SnapshotFile.value_or("");
    O.Threads = ParseThreads(O.ThreadsText);
    O.TextureFolders = engine::cli::FindTextures(O.Textures, {{"the source tree's textures", ENGINE_BENCH_ASSETS}});
    O.Textures = O.TextureFolders.Dir;
    return O;
}

// Frames of one sweep at Size: --frames if given, else the base count at 616x540 and fewer in
// proportion to the pixel count at larger sizes, so that each size costs about the same.
int64_t SweepFrames(const TOptions& O, const TSize& Size) {
    if (O.Frames) return *O.Frames;
    const int64_t Base = O.Quick ? 100 : 2000, Least = O.Quick ? 20 : 50;
    const double Scaled = std::round(static_cast<double>(Base) * ReferencePixels / Size.Pixels());
    return std::clamp(static_cast<int64_t>(Scaled), std::min(Least, Base), Base);
}

// Frames ticks from 0 to one full orbit, both included, in equal steps.
std::vector<uint32_t> SweepTicks(int64_t Frames) {
    std::vector<uint32_t> Ticks(static_cast<size_t>(Frames), 0);
    for (int64_t I = 1; I < Frames; ++I)
        Ticks[static_cast<size_t>(I)] = static_cast<uint32_t>(
            std::llround(static_cast<double>(I) * OrbitTicks / static_cast<double>(Frames - 1)));
    return Ticks;
}

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    const size_t N = V.size();
    return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

double Seconds(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// ---------------------------------------------------------------------------------------------
// Our renderer

struct TOursRun {
    std::vector<double> Seconds;
    int64_t Pixels = 0;          // PixelCount summed over the first sweep
    bool PixelsStable = true;    // every sweep gave the same total
};

// The renderer must already be started at the size. Present copies each finished band of rows
// out, on the thread that drew it.
TOursRun RunOurs(const std::vector<uint32_t>& Ticks, int32_t Reps, int32_t Threads) {
    engine::SetThreadCount(Threads);
    const engine::TBitmap& Image = *engine::BackBuffer.Bitmap;
    std::vector<uint8_t> Copy(static_cast<size_t>(Image.RowBytes()) * Image.Height());
    const auto Present = [&](const engine::TBitmap& B, int32_t Top, int32_t Bottom) {
        // The block is bottom-up: image rows [Top, Bottom) are one run of memory.
        const size_t Row = static_cast<size_t>(B.RowBytes());
        const size_t Offset = static_cast<size_t>(B.ScanLine(Bottom - 1) - B.Bits());
        std::memcpy(Copy.data() + Offset, B.Bits() + Offset, Row * static_cast<size_t>(Bottom - Top));
    };
    const size_t N = Ticks.size(), Warm = std::min<size_t>(N, 16);
    for (size_t I = 0; I < Warm; ++I) engine::RunFrameRows(Ticks[I * N / Warm], Present);

    TOursRun Run;
    for (int32_t R = 0; R < Reps; ++R) {
        int64_t Pixels = 0;
        const auto Start = std::chrono::steady_clock::now();
        for (const uint32_t Tick : Ticks) {
            engine::RunFrameRows(Tick, Present);
            Pixels += engine::PixelCount;
        }
        Run.Seconds.push_back(Seconds(Start));
        if (R == 0)
            Run.Pixels = Pixels;
        else if (Pixels != Run.Pixels)
            Run.PixelsStable = false;
    }
    volatile uint8_t Sink = Copy[Copy.size() / 2];
    (void)Sink;
    return Run;
}

// Frame run Frames times per repetition after a short warm-up: the seconds of each repetition.
template <typename TFrame>
std::vector<double> TimeFrames(int64_t Frames, int32_t Reps, TFrame& Frame) {
    for (int64_t I = 0; I < std::min<int64_t>(Frames, 16); ++I) Frame();
    std::vector<double> Times;
    for (int32_t R = 0; R < Reps; ++R) {
        const auto Start = std::chrono::steady_clock::now();
        for (int64_t I = 0; I < Frames; ++I) Frame();
        Times.push_back(Seconds(Start));
    }
    return Times;
}

// ---------------------------------------------------------------------------------------------
// The floor: per frame, depth buffer := 0 and polygon numbers := -1 (row ranges on the worker
// pool), the image copied out, the image filled with white; nothing drawn.

std::vector<double> RunFloor(const TSize& Size, int64_t Frames, int32_t Reps, int32_t Threads) {
    engine::SetThreadCount(Threads);
    const size_t W = static_cast<size_t>(Size.W), Cells = W * static_cast<size_t>(Size.H);
    std::vector<float> Depth(Cells);
    std::vector<int32_t> PolyNo(Cells);
    std::vector<uint32_t> Image(Cells, 0xFFFFFF), Out(Cells);
    const std::function<void(int32_t, int32_t, int32_t)> Clear = [&](int32_t, int32_t First, int32_t Last) {
        std::fill(Depth.begin() + First * W, Depth.begin() + Last * W, 0.0f);
        std::fill(PolyNo.begin() + First * W, PolyNo.begin() + Last * W, -1);
    };
    const std::function<void(int32_t, int32_t, int32_t)> White = [&](int32_t, int32_t First, int32_t Last) {
        std::fill(Image.begin() + First * W, Image.begin() + Last * W, 0xFFFFFFu);
    };
    auto Frame = [&] {
        engine::ParallelRows(Size.H, Clear);
        std::memcpy(Out.data(), Image.data(), Cells * sizeof(uint32_t));
        engine::ParallelRows(Size.H, White);
    };
    const std::vector<double> Times = TimeFrames(Frames, Reps, Frame);
    volatile float Sink = Depth[Cells / 2] + static_cast<float>(PolyNo[Cells / 3] + Out[Cells / 4]);
    (void)Sink;
    return Times;
}

// The copy alone: per frame the image copied out, by bands of rows on the worker pool; the
// least any frame that is shown must spend.
std::vector<double> RunCopy(const TSize& Size, int64_t Frames, int32_t Reps, int32_t Threads) {
    engine::SetThreadCount(Threads);
    const size_t W = static_cast<size_t>(Size.W), Cells = W * static_cast<size_t>(Size.H);
    std::vector<uint32_t> Image(Cells, 0xFFFFFF), Out(Cells);
    auto Frame = [&] {
        engine::ParallelRows(Size.H, [&](int32_t, int32_t First, int32_t Last) {
            std::memcpy(Out.data() + First * W, Image.data() + First * W, (Last - First) * W * sizeof(uint32_t));
        });
    };
    const std::vector<double> Times = TimeFrames(Frames, Reps, Frame);
    volatile uint32_t Sink = Out[Cells / 4];
    (void)Sink;
    return Times;
}

// The phases of our frame, each run as its own step and timed alone, summed over a sweep: per
// phase the seconds of every sweep.
constexpr const char* PhaseNames[] = {"clear", "set-up", "fill", "copy", "white fill"};
constexpr int PhaseCount = 5;

std::vector<std::vector<double>> RunPhases(const std::vector<uint32_t>& Ticks, int32_t Reps, int32_t Threads) {
    engine::SetThreadCount(Threads);
    const engine::TBitmap& Image = *engine::BackBuffer.Bitmap;
    const size_t Row = static_cast<size_t>(Image.RowBytes());
    std::vector<uint8_t> Copy(Row * Image.Height());
    std::vector<std::vector<double>> Out(PhaseCount);
    for (int32_t R = -1; R < Reps; ++R) {  // sweep -1 warms up
        double Sum[PhaseCount] = {};
        for (const uint32_t Tick : Ticks) {
            using TClock = std::chrono::steady_clock;
            TClock::time_point T[PhaseCount + 1];
            T[0] = TClock::now();
            engine::ClearBackBuffer();
            T[1] = TClock::now();
            engine::SetUpFrameCamera(Tick);
            engine::DrawPolys(0, engine::FrameSize());
            T[2] = TClock::now();
            engine::FillSpans();
            engine::ReleaseBackPixels();
            T[3] = TClock::now();
            engine::ParallelRows(Image.Height(), [&](int32_t, int32_t First, int32_t Last) {
                std::memcpy(Copy.data() + Row * First, Image.Bits() + Row * First, Row * (Last - First));
            });
            T[4] = TClock::now();
            engine::WhitenBackBuffer();
            T[5] = TClock::now();
            for (int P = 0; P < PhaseCount; ++P) Sum[P] += std::chrono::duration<double>(T[P + 1] - T[P]).count();
        }
        if (R >= 0)
            for (int P = 0; P < PhaseCount; ++P) Out[P].push_back(Sum[P]);
    }
    volatile uint8_t Sink = Copy[Copy.size() / 2];
    (void)Sink;
    return Out;
}

// ---------------------------------------------------------------------------------------------
// llvmpipe, in a child process

struct TLlvmpipeRun {
    std::string Renderer;
    int32_t Workers = -1;
    std::vector<double> Seconds;
    std::string Error;
};

#ifdef ENGINE_BENCH_LLVMPIPE
// Runs this program as an llvmpipe child with LP_NUM_THREADS = LpThreads (unset when absent).
TLlvmpipeRun RunLlvmpipe(const TOptions& O, const TSize& Size, int64_t Frames, int32_t Reps,
                         std::optional<int32_t> LpThreads, const std::string& Snapshot) {
    TLlvmpipeRun Run;
    std::vector<std::string> Args = {"engine-bench", "--llvmpipe-child", "--size", Size.Label(),
                                     "--frames", std::to_string(Frames), "--reps", std::to_string(Reps),
                                     "--textures", O.Textures->empty() ? "." : *O.Textures};
    if (O.Scene) Args.insert(Args.end(), {"--scene", *O.Scene});
    if (O.ViewText) Args.insert(Args.end(), {"--view", *O.ViewText});
    if (!Snapshot.empty()) {
        Args.insert(Args.end(), {"--snapshot-file", Snapshot, "--snapshot-tick", std::to_string(O.SnapshotTick)});
    }
    std::vector<std::string> Env;
    for (char** E = environ; *E; ++E)
        if (std::strncmp(*E, "LP_NUM_THREADS=", 15) != 0) Env.emplace_back(*E);
    if (LpThreads) Env.push_back("LP_NUM_THREADS=" + std::to_string(*LpThreads));
    std::vector<char*> ArgV, EnvV;
    for (std::string& A : Args) ArgV.push_back(A.data());
    ArgV.push_back(nullptr);
    for (std::string& E : Env) EnvV.push_back(E.data());
    EnvV.push_back(nullptr);

    int Pipe[2];
    if (pipe(Pipe) != 0) {
        Run.Error = std::string("pipe: ") + std::strerror(errno);
        return Run;
    }
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
    pid_t Child = 0;
    const int Spawned = posix_spawn(&Child, "/proc/self/exe", &Actions, nullptr, ArgV.data(), EnvV.data());
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    if (Spawned != 0) {
        close(Pipe[0]);
        Run.Error = std::string("cannot start the llvmpipe run: ") + std::strerror(Spawned);
        return Run;
    }
    std::string Output;
    char Buffer[4096];
    for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof Buffer)) != 0;) {
        if (Got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        Output.append(Buffer, static_cast<size_t>(Got));
    }
    close(Pipe[0]);
    int Status = 0;
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {}

    std::istringstream Lines(Output);
    for (std::string Line; std::getline(Lines, Line);) {
        const size_t Space = Line.find(' ');
        const std::string Key = Line.substr(0, Space), Rest = Space == std::string::npos ? "" : Line.substr(Space + 1);
        if (Key == "renderer") Run.Renderer = Rest;
        else if (Key == "workers") Run.Workers = std::atoi(Rest.c_str());
        else if (Key == "seconds") Run.Seconds.push_back(std::atof(Rest.c_str()));
        else if (Key == "error") Run.Error = Rest;
    }
    if (Run.Error.empty() && !(WIFEXITED(Status) && WEXITSTATUS(Status) == 0))
        Run.Error = WIFSIGNALED(Status) ? "the llvmpipe run died of signal " + std::to_string(WTERMSIG(Status))
                                        : "the llvmpipe run exited with status " + std::to_string(WEXITSTATUS(Status));
    if (Run.Error.empty() && static_cast<int32_t>(Run.Seconds.size()) != Reps)
        Run.Error = "the llvmpipe run reported " + std::to_string(Run.Seconds.size()) + " of " +
                    std::to_string(Reps) + " sweeps";
    return Run;
}
#endif

// ---------------------------------------------------------------------------------------------
// Results

struct TRow {
    std::string Contender;     // ours, llvmpipe, floor
    std::string Threads;       // as shown in the table
    std::string CsvThreads;    // as written to the CSV
    TSize Size;
    int32_t Reps = 0;
    double Fps = 0, Ms = 0, NsPerPixel = 0;
    double MsMin = 0, MsMax = 0;  // the fastest and the slowest sweep
    std::string LoadBefore, LoadAfter;  // 1-minute load average around the measurement
    std::string Vs;            // ours only: speed against the paired llvmpipe row
    std::string LlvmpipePair;  // ours only: the CsvThreads of that row
    std::string VsFloor;       // ours only: time against the floor at the same thread count
};

struct TMachine {
    int32_t Cores = 0;
    std::string Model;
    std::string Load;   // the 1-minute load average at the start, from /proc/loadavg
};

// The 1-minute load average, from /proc/loadavg.
std::string LoadAverage() {
    std::ifstream In("/proc/loadavg");
    std::string Load;
    In >> Load;
    return Load.empty() ? "?" : Load;
}

TMachine ReadMachine() {
    TMachine M;
    cpu_set_t Set;
    CPU_ZERO(&Set);
    M.Cores = sched_getaffinity(0, sizeof Set, &Set) == 0 ? CPU_COUNT(&Set)
                                                          : static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
    std::ifstream Info("/proc/cpuinfo");
    for (std::string Line; std::getline(Info, Line);)
        if (Line.rfind("model name", 0) == 0) {
            const size_t Colon = Line.find(':');
            if (Colon != std::string::npos) M.Model = Line.substr(Line.find_first_not_of(" \t", Colon + 1));
            break;
        }
    if (M.Model.empty()) M.Model = "unknown CPU";
    M.Load = LoadAverage();
    return M;
}

std::string Fixed(double V, int Digits) {
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%.*f", Digits, V);
    return Buffer;
}

// Three significant digits at least, for rates and times that span several decades.
std::string Sig(double V) {
    if (V >= 100) return Fixed(V, 1);
    if (V >= 10) return Fixed(V, 2);
    if (V >= 1) return Fixed(V, 3);
    return Fixed(V, 4);
}

TRow MakeRow(std::string Contender, std::string Threads, std::string CsvThreads, const TSize& Size,
             int64_t Frames, const std::vector<double>& Times, int64_t Pixels, std::string LoadBefore) {
    TRow R;
    R.Contender = std::move(Contender);
    R.Threads = std::move(Threads);
    R.CsvThreads = std::move(CsvThreads);
    R.Size = Size;
    R.Reps = static_cast<int32_t>(Times.size());
    const double T = Median(Times);
    R.Fps = T > 0 ? static_cast<double>(Frames) / T : 0;
    R.Ms = T * 1000.0 / static_cast<double>(Frames);
    R.NsPerPixel = Pixels > 0 ? T * 1e9 / static_cast<double>(Pixels) : 0;
    if (!Times.empty()) {
        R.MsMin = *std::min_element(Times.begin(), Times.end()) * 1000.0 / static_cast<double>(Frames);
        R.MsMax = *std::max_element(Times.begin(), Times.end()) * 1000.0 / static_cast<double>(Frames);
    }
    R.LoadBefore = std::move(LoadBefore);
    R.LoadAfter = LoadAverage();
    return R;
}

void WriteFile(const std::string& Path, const std::string& Text) {
    try {
        engine::WriteWholeFile(Path, Text.data(), Text.size());
    } catch (const std::exception& E) {
        std::fprintf(stderr, "engine-bench: %s\n", E.what());
        std::exit(1);
    }
}

// Checks before the run that Path's folder is there, so that a long run does not end in a
// file that cannot be written; exits with status 1 otherwise.
void CheckOutputFolder(const std::string& Path) {
    std::error_code Error;
    const std::filesystem::path Folder = std::filesystem::path(Path).parent_path();
    if (Folder.empty() || std::filesystem::is_directory(Folder, Error)) return;
    std::fprintf(stderr, "engine-bench: cannot write \"%s\": the folder \"%s\" does not exist\n", Path.c_str(),
                 Folder.c_str());
    std::exit(1);
}

std::string Csv(const std::vector<TRow>& Rows) {
    std::string Out = "contender,threads,width,height,fps_median,ms_per_frame,ns_per_pixel,reps,ms_min,ms_max,"
                      "load_before,load_after\n";
    for (const TRow& R : Rows)
        Out += R.Contender + "," + R.CsvThreads + "," + std::to_string(R.Size.W) + "," + std::to_string(R.Size.H) +
               "," + Fixed(R.Fps, 3) + "," + Fixed(R.Ms, 5) + "," + Fixed(R.NsPerPixel, 4) + "," +
               std::to_string(R.Reps) + "," + Fixed(R.MsMin, 5) + "," + Fixed(R.MsMax, 5) + "," + R.LoadBefore + "," +
               R.LoadAfter + "\n";
    return Out;
}

// The first chart's panel at Size: per thread count of ours, our time, the paired llvmpipe row's
// (as in the table) and the floor's.
bench::TVersusPanel VersusPanel(const std::vector<TRow>& Rows, const TSize& Size);

// The phases chart's panel at Size, from the seconds of every sweep per thread count and phase.
bench::TPhasePanel PhasePanel(const TSize& Size, int64_t Frames, const std::vector<std::string>& Labels,
                              const std::vector<std::vector<std::vector<double>>>& Phases) {
    bench::TPhasePanel Panel{Size.Label(), {}};
    for (size_t T = 0; T < Labels.size(); ++T) {
        bench::TPhaseBar Bar{Labels[T], {}};
        for (const std::vector<double>& V : Phases[T]) Bar.Ms.push_back(Median(V) * 1000.0 / static_cast<double>(Frames));
        Panel.Bars.push_back(Bar);
    }
    return Panel;
}

// FILE.svg's companion for the phases: FILE-phases.svg.
std::string PhaseChartPath(const std::string& Path) {
    const std::filesystem::path P(Path);
    return (P.parent_path() / (P.stem().string() + "-phases" + P.extension().string())).string();
}

void PrintTable(const TSize& Size, int64_t Frames, int64_t Pixels, const std::vector<TRow>& Rows) {
    std::printf("\n%s: %lld frames, %lld filled pixels in all (%.0f per frame)\n", Size.Label().c_str(),
                static_cast<long long>(Frames), static_cast<long long>(Pixels),
                static_cast<double>(Pixels) / static_cast<double>(Frames));
    std::printf("  %-9s %-22s %10s %10s %-21s %9s  %-26s %-13s %s\n", "contender", "threads", "fps", "ms/frame",
                "(min-max)", "ns/pixel", "speed vs llvmpipe", "time vs floor", "load before-after");
    for (const TRow& R : Rows) {
        if (R.Size.W != Size.W || R.Size.H != Size.H) continue;
        const std::string Spread = "(" + Sig(R.MsMin) + "-" + Sig(R.MsMax) + ")";
        std::printf("  %-9s %-22s %10s %10s %-21s %9s  %-26s %-13s %s-%s\n", R.Contender.c_str(), R.Threads.c_str(),
                    Sig(R.Fps).c_str(), Sig(R.Ms).c_str(), Spread.c_str(), Sig(R.NsPerPixel).c_str(), R.Vs.c_str(),
                    R.VsFloor.c_str(), R.LoadBefore.c_str(), R.LoadAfter.c_str());
    }
}

const TRow* FindRow(const std::vector<TRow>& Rows, const TSize& Size, const std::string& Contender,
                    const std::string& CsvThreads) {
    for (const TRow& R : Rows)
        if (R.Size.W == Size.W && R.Size.H == Size.H && R.Contender == Contender && R.CsvThreads == CsvThreads)
            return &R;
    return nullptr;
}

bench::TVersusPanel VersusPanel(const std::vector<TRow>& Rows, const TSize& Size) {
    const auto Time = [](const TRow* R) { return R ? bench::TChartTime{R->Ms, R->MsMin, R->MsMax} : bench::TChartTime{}; };
    bench::TVersusPanel Panel{Size.Label(), {}};
    for (const TRow& R : Rows) {
        if (R.Contender != "ours" || R.Size.W != Size.W || R.Size.H != Size.H) continue;
        Panel.Groups.push_back({R.Threads, Time(&R), Time(FindRow(Rows, Size, "llvmpipe", R.LlvmpipePair)),
                                Time(FindRow(Rows, Size, "floor", R.CsvThreads))});
    }
    return Panel;
}

// Per phase and thread count, milliseconds per frame: median with the fastest and the slowest
// sweep.
void PrintPhases(const TSize& Size, int64_t Frames, const std::vector<std::string>& Labels,
                 const std::vector<std::vector<std::vector<double>>>& Phases, const std::vector<std::string>& Loads) {
    std::printf("\n%s: phases of our frame, each as its own step, ms/frame median (min-max)\n", Size.Label().c_str());
    std::printf("  %-14s", "threads");
    for (int P = 0; P < PhaseCount; ++P) std::printf(" %-24s", PhaseNames[P]);
    std::printf(" %-10s %s\n", "sum", "load before-after");
    for (size_t T = 0; T < Labels.size(); ++T) {
        std::printf("  %-14s", Labels[T].c_str());
        double Sum = 0;
        for (int P = 0; P < PhaseCount; ++P) {
            const std::vector<double>& V = Phases[T][static_cast<size_t>(P)];
            const double F = static_cast<double>(Frames);
            const double Mid = Median(V) * 1000.0 / F;
            Sum += Mid;
            const std::string Text = Sig(Mid) + " (" + Sig(*std::min_element(V.begin(), V.end()) * 1000.0 / F) + "-" +
                                     Sig(*std::max_element(V.begin(), V.end()) * 1000.0 / F) + ")";
            std::printf(" %-24s", Text.c_str());
        }
        std::printf(" %-10s %s\n", Sig(Sum).c_str(), Loads[T].c_str());
    }
}

// The resident set of this process in kB (0 where unknown).
long ResidentKb() {
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind("VmRSS:", 0) == 0) return std::atol(Line.c_str() + 6);
    return 0;
}

// Our start-up at Size with the demo scene or the model; for a model it prints the load time and
// the memory the stores and the back buffer took. False, with the message, when it fails.
bool StartOurs(const TOptions& O, const TSize& Size) {
    try {
        if (!O.Scene) {
            engine::StartUp(Size.W, Size.H, *O.Textures);
            if (O.Shading) engine::SetShading(*O.Shading);
            if (O.Background) engine::SetBackground(*O.Background);
            if (O.View) engine::SetStartView(*O.View);
            return true;
        }
        const long Before = ResidentKb();
        const auto Start = std::chrono::steady_clock::now();
        engine::TSceneOptions Show;
        Show.Shading = O.Shading.value_or(Show.Shading);
        Show.Background = O.Background.value_or(Show.Background);
        engine::StartUpScene(Size.W, Size.H, *O.Scene, Show);
        if (O.View) engine::SetStartView(*O.View);
        const double Load = Seconds(Start);
        std::printf("scene at %s: %d triangles, %zu textures; start-up (load, stores, back buffer) %.1f ms, "
                    "resident +%.1f MB (%.1f MB in all)\n", Size.Label().c_str(), engine::FrameSize(),
                    engine::Textures.size(), Load * 1000, (ResidentKb() - Before) / 1024.0, ResidentKb() / 1024.0);
        return true;
    } catch (const std::exception& E) {
        const std::string Text = O.Scene ? std::string(E.what()) : engine::cli::TextureError(E, O.TextureFolders, "--textures");
        std::fprintf(stderr, "engine-bench: %s\n", Text.c_str());
        return false;
    }
}

void WriteSnapshotOurs(const std::string& Dir, const TSize& Size, uint32_t Tick) {
    const std::string File = Dir + "/ours-" + Size.Label() + ".png";
    engine::RunFrame(Tick, [&](const engine::TBitmap& Image) {
        engine::WritePng(File, Image.Width(), Image.Height(), engine::BitmapColours(Image));
    });
}

// The speed targets, each PASS or MISS, for the rows measured; none apply to other sizes and
// thread counts.
void PrintTargets(const std::vector<TRow>& Rows, bool Llvmpipe) {
    std::printf("\ntargets (a MISS is a figure short of its target on this run, not a failure):\n");
    int Checked = 0;
    auto Target = [&](bool Met, const std::string& Text) {
        std::printf("  %s  %s\n", Met ? "PASS" : "MISS", Text.c_str());
        ++Checked;
    };
    const TSize Small{616, 540}, Mid{1920, 1080}, Big{3840, 2160};
    const std::string AllThreads = std::to_string(engine::HardwareThreads());
    // Our frame rate over another row's: Ratio(ours, other) >= Want.
    const auto Speed = [&](const TSize& S, const std::string& Threads, const std::string& Contender,
                           const std::string& OtherThreads, double Want, const std::string& Text) {
        const TRow* Ours = FindRow(Rows, S, "ours", Threads);
        const TRow* Other = FindRow(Rows, S, Contender, OtherThreads);
        if (!Ours || !Other || Other->Fps <= 0) return;
        const double Ratio = Ours->Fps / Other->Fps;
        Target(Ratio >= Want, S.Label() + ", " + Text + ": " + Fixed(Ratio, 2) + "x (target >= " + Fixed(Want, 1) + "x)");
    };
    // Our time over the floor's at one thread: at most Want.
    const auto Floor = [&](const TSize& S, double Want) {
        const TRow* Ours = FindRow(Rows, S, "ours", "1");
        const TRow* F = FindRow(Rows, S, "floor", "1");
        if (!Ours || !F || F->Ms <= 0) return;
        Target(Ours->Ms <= Want * F->Ms, S.Label() + ", 1 thread: " + Fixed(Ours->Ms / F->Ms, 2) +
                                             "x the floor's time (target <= " + Fixed(Want, 1) + "x)");
    };
    if (Llvmpipe) {
        Speed(Small, "1", "llvmpipe", "0", 4, "1 thread against llvmpipe LP_NUM_THREADS=0");
        Speed(Small, AllThreads, "llvmpipe", "default", 12, "all cores against llvmpipe default");
    }
    Speed(Small, "2", "ours", "1", 1.8, "2 threads against 1");
    Speed(Small, "4", "ours", "1", 3, "4 threads against 1");
    if (Llvmpipe) {
        Speed(Mid, "1", "llvmpipe", "0", 3, "1 thread against llvmpipe LP_NUM_THREADS=0");
        Speed(Mid, AllThreads, "llvmpipe", "default", 8, "all cores against llvmpipe default");
        Speed(Big, AllThreads, "llvmpipe", "default", 2.5, "all cores against llvmpipe default");
    }
    Floor(Small, 1.5);
    Floor(Mid, 1.2);
    Floor(Big, 2);
    if (Checked == 0) std::printf("  (none apply to the sizes and thread counts measured)\n");

}

} // namespace

int main(int Argc, char** Argv) {
    const TOptions O = ParseOptions(Argc, Argv);

#ifdef ENGINE_BENCH_LLVMPIPE
    if (O.Child) {
        bench::TLlvmpipeJob Job;
        Job.Width = O.ChildSize.W;
        Job.Height = O.ChildSize.H;
        Job.Ticks = SweepTicks(O.Frames.value_or(1));
        Job.Reps = O.Reps.value_or(1);
        Job.TextureDir = *O.Textures;
        Job.Scene = O.Scene.value_or("");
        Job.View = O.View;
        Job.Snapshot = O.ChildSnapshot;
        Job.SnapshotTick = O.SnapshotTick;
        const int Status = bench::RunLlvmpipeChild(Job);
        std::fflush(stdout);
        // The driver's threads and allocations are left to the process's end.
        _exit(Status);
    }
#else
    if (O.Child) Fail("llvmpipe is not built into this engine-bench");
#endif

    // Outputs checked, and the snapshot folder made, before minutes of work.
    if (!O.Csv.empty()) CheckOutputFolder(O.Csv);
    if (!O.Chart.empty()) CheckOutputFolder(O.Chart);
    if (!O.Snapshot.empty()) {
        std::error_code Error;
        std::filesystem::create_directories(O.Snapshot, Error);
        if (Error || !std::filesystem::is_directory(O.Snapshot)) {
            std::fprintf(stderr, "engine-bench: cannot make the snapshot folder \"%s\": %s\n", O.Snapshot.c_str(),
                         Error ? Error.message().c_str() : "a file of that name is in the way");
            return 1;
        }
    }

    const auto RunStart = std::chrono::steady_clock::now();
    const int32_t Reps = O.Reps.value_or(3);
    const TMachine Machine = ReadMachine();
    std::printf("engine-bench: %s over one camera orbit (ticks 0 to %u in equal steps), median of %d %s\n",
                O.Scene ? O.Scene->c_str() : "demo scene", OrbitTicks, Reps, Reps == 1 ? "sweep" : "sweeps");
    std::printf("machine: %d cores, %s; 'all' = %d threads; load average %s at the start\n", Machine.Cores,
                Machine.Model.c_str(), engine::HardwareThreads(), Machine.Load.c_str());
    engine::SetFillKernel(O.Kernel);
    std::printf("our fill kernel: %s\n", engine::FillKernelName(O.Kernel));
    std::printf("extended arithmetic: %s\n", ENGINE_NATIVE_EXTENDED ? "the x87's long double" : "software (SoftExt)");
#ifdef ENGINE_BENCH_LLVMPIPE
    const bool Llvmpipe = !O.NoLlvmpipe;
    if (O.NoLlvmpipe) std::printf("llvmpipe: left out (--no-llvmpipe)\n");
#else
    const bool Llvmpipe = false;
    std::printf("llvmpipe: not built (install libosmesa6-dev)\n");
#endif
    std::fflush(stdout);

    std::vector<TRow> Rows;
    std::vector<bench::TVersusPanel> VersusPanels;
    std::vector<bench::TPhasePanel> PhasePanels;
    std::vector<TRow> PhaseRows;   // the CSV's rows of --phases, after the table's
    bool Failed = false;
    for (const TSize& Size : O.Sizes) {
        const int64_t Frames = SweepFrames(O, Size);
        const std::vector<uint32_t> Ticks = SweepTicks(Frames);
        const std::vector<TThreads> Threads = ThreadsAt(O.Threads, Size);
        std::fprintf(stderr, "engine-bench: %s, %lld frames\n", Size.Label().c_str(), static_cast<long long>(Frames));

        // Ours.
        if (!StartOurs(O, Size)) return 1;
        if (!O.Snapshot.empty()) {
            engine::SetThreadCount(1);
            try {
                WriteSnapshotOurs(O.Snapshot, Size, O.SnapshotTick);
            } catch (const std::exception& E) {
                std::fprintf(stderr, "engine-bench: %s\n", E.what());
                return 1;
            }
        }
        int64_t Pixels = -1;
        for (const TThreads& T : Threads) {
            std::fprintf(stderr, "engine-bench:   ours, %d threads\n", T.N);
            const std::string Load = LoadAverage();
            const TOursRun Run = RunOurs(Ticks, Reps, T.N);
            if (Pixels < 0) Pixels = Run.Pixels;
            if (!Run.PixelsStable || Run.Pixels != Pixels) {
                std::fprintf(stderr, "engine-bench: WARNING: at %s with %d threads the filled-pixel total differs "
                             "(%lld, first run %lld)\n", Size.Label().c_str(), T.N,
                             static_cast<long long>(Run.Pixels), static_cast<long long>(Pixels));
                Failed = true;
            }
            const std::string Label = T.Label();
            Rows.push_back(MakeRow("ours", Label, std::to_string(T.N), Size, Frames, Run.Seconds, Pixels, Load));
        }
        // Each phase alone, when asked.
        std::vector<std::string> PhaseLabels, PhaseLoads;
        std::vector<std::vector<std::vector<double>>> Phases;
        if (O.Phases)
            for (const TThreads& T : Threads) {
                std::fprintf(stderr, "engine-bench:   phases, %d threads\n", T.N);
                const std::string Load = LoadAverage();
                Phases.push_back(RunPhases(Ticks, Reps, T.N));
                PhaseLabels.push_back(T.Label());
                PhaseLoads.push_back(Load + "-" + LoadAverage());
                // For the CSV, which keeps what the phases chart shows: "phase: NAME" rows.
                for (int P = 0; P < PhaseCount; ++P)
                    PhaseRows.push_back(MakeRow(std::string("phase: ") + PhaseNames[P], T.Label(), std::to_string(T.N),
                                                Size, Frames, Phases.back()[static_cast<size_t>(P)], Pixels, Load));
            }
        engine::ShutDown();

        // llvmpipe: one thread is LP_NUM_THREADS=0, the rest as given, then the driver's default.
#ifdef ENGINE_BENCH_LLVMPIPE
        if (Llvmpipe) {
            static bool PrintedRenderer = false;
            std::vector<std::optional<int32_t>> Counts;
            for (const TThreads& T : Threads) Counts.push_back(T.N == 1 ? 0 : T.N);
            Counts.push_back(std::nullopt);
            for (size_t I = 0; I < Counts.size(); ++I) {
                const std::string Snapshot =
                    !O.Snapshot.empty() && I == 0 ? O.Snapshot + "/llvmpipe-" + Size.Label() + ".png" : "";
                std::fprintf(stderr, "engine-bench:   llvmpipe, LP_NUM_THREADS %s\n",
                             Counts[I] ? std::to_string(*Counts[I]).c_str() : "unset");
                const std::string Load = LoadAverage();
                const TLlvmpipeRun Run = RunLlvmpipe(O, Size, Frames, Reps, Counts[I], Snapshot);
                if (!Run.Renderer.empty() && !PrintedRenderer) {
                    std::printf("llvmpipe: GL_RENDERER \"%s\"\n", Run.Renderer.c_str());
                    PrintedRenderer = true;
                }
                if (!Run.Error.empty()) {
                    std::printf("llvmpipe: %s at %s: %s\n", Counts[I] ? ("LP_NUM_THREADS=" + std::to_string(*Counts[I])).c_str() : "default",
                                Size.Label().c_str(), Run.Error.c_str());
                    Failed = true;
                    continue;
                }
                std::string Label, CsvThreads;
                if (!Counts[I]) {
                    Label = "default (" + std::to_string(Run.Workers) + " workers)";
                    CsvThreads = "default";
                } else {
                    Label = "LP_NUM_THREADS=" + std::to_string(*Counts[I]);
                    if (Run.Workers != *Counts[I]) Label += " (" + std::to_string(Run.Workers) + " seen)";
                    CsvThreads = std::to_string(*Counts[I]);
                }
                Rows.push_back(MakeRow("llvmpipe", Label, CsvThreads, Size, Frames, Run.Seconds, Pixels, Load));
            }
        }
#endif

        // The floor, at the same thread counts.
        for (const TThreads& T : Threads) {
            std::fprintf(stderr, "engine-bench:   floor, %d threads\n", T.N);
            const std::string Load = LoadAverage();
            const std::vector<double> Times = RunFloor(Size, Frames, Reps, T.N);
            const std::string Label = T.Label();
            Rows.push_back(MakeRow("floor", Label, std::to_string(T.N), Size, Frames, Times, Pixels, Load));
        }
        // The copy alone, at the same thread counts.
        for (const TThreads& T : Threads) {
            std::fprintf(stderr, "engine-bench:   copy, %d threads\n", T.N);
            const std::string Load = LoadAverage();
            const std::vector<double> Times = RunCopy(Size, Frames, Reps, T.N);
            const std::string Label = T.Label();
            Rows.push_back(MakeRow("copy", Label, std::to_string(T.N), Size, Frames, Times, Pixels, Load));
        }

        // Ratios of our rows.
        for (TRow& R : Rows) {
            if (R.Contender != "ours" || R.Size.W != Size.W || R.Size.H != Size.H) continue;
            const int32_t N = std::atoi(R.CsvThreads.c_str());
            const bool All = R.Threads.find("all") != std::string::npos;
            R.LlvmpipePair = All ? "default" : N == 1 ? "0" : R.CsvThreads;
            const TRow* Lp = FindRow(Rows, Size, "llvmpipe", R.LlvmpipePair);
            if (Lp && Lp->Fps > 0)
                R.Vs = Fixed(R.Fps / Lp->Fps, 2) + "x (" + (All ? "default" : "LP " + Lp->CsvThreads) + ")";
            const TRow* Floor = FindRow(Rows, Size, "floor", R.CsvThreads);
            if (Floor && Floor->Ms > 0) R.VsFloor = Fixed(R.Ms / Floor->Ms, 2) + "x";
        }
        PrintTable(Size, Frames, Pixels, Rows);
        if (O.Phases) PrintPhases(Size, Frames, PhaseLabels, Phases, PhaseLoads);
        VersusPanels.push_back(VersusPanel(Rows, Size));
        if (O.Phases) PhasePanels.push_back(PhasePanel(Size, Frames, PhaseLabels, Phases));
        std::fflush(stdout);
    }

    // Targets, when asked.
    if (O.Targets) PrintTargets(Rows, Llvmpipe);

    if (!O.Csv.empty()) {
        std::vector<TRow> All = Rows;
        All.insert(All.end(), PhaseRows.begin(), PhaseRows.end());
        WriteFile(O.Csv, Csv(All));
    }
    if (!O.Chart.empty()) {
        const std::string Note = std::to_string(Machine.Cores) + " cores, " + Machine.Model + "; load average " +
                                 Machine.Load + " at the start, " + LoadAverage() + " at the end";
        WriteFile(O.Chart, bench::VersusChart("Time per frame: ours against llvmpipe (the demo scene over one orbit)",
                                              Note, VersusPanels));
        if (O.Phases)
            WriteFile(PhaseChartPath(O.Chart),
                      bench::PhaseChart("Where our frame's time goes (each phase run and timed alone)", Note,
                                        {std::begin(PhaseNames), std::end(PhaseNames)}, PhasePanels));
    }
    std::printf("\nrun time: %.1f s; load average %s at the start, %s at the end\n", Seconds(RunStart),
                Machine.Load.c_str(), LoadAverage().c_str());
    return Failed ? 1 : 0;
}
