// engine-bench's contenders.
#include "bench/contenders.h"

#include "demo/demo.h"
#include "cli/textures.h"
#include "engine/backbuffer.h"
#include "engine/frame.h"
#include "engine/parallel.h"
#include "engine/shading.h"
#include "engine/store.h"
#include "images/png_write.h"

#include <spawn.h>
#ifdef __linux__
#include <linux/perf_event.h>
#include <sys/syscall.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

// Times whole frames, the single steps of a frame, two baselines that draw nothing and a child
// process running llvmpipe, mostly as seconds per sweep. StartOurs must succeed before our own
// frames are run, since they share the engine's one scene and back buffer; the baselines use
// buffers of their own and need only a size. The timing functions that run in this process set the
// engine's thread count first and leave it set. Finished images are copied into plain memory in
// place of a window, and a value read through a volatile afterwards keeps that work from being
// optimized away.
extern char** environ;

namespace bench {

namespace {

// Hands each band of the finished image to Copy, the image's bytes in the bitmap's order.
auto CopyRows(std::vector<uint8_t>& Copy) {
    // Copy is held by reference, so it must outlive the returned function and hold RowBytes times
    // Height bytes. Bands may arrive from several threads at once; no lock is needed as long as
    // they do not overlap.
    return [&Copy](const engine::TBitmap& B, int32_t Top, int32_t Bottom) {
        // The block is bottom-up: image rows [Top, Bottom) are one run of memory.
        const size_t Row = static_cast<size_t>(B.RowBytes());
        // The band's last row has its lowest address. In an image 540 rows high, band [0, 100)
        // starts at ScanLine(99), which is memory row 440, and the copy covers memory rows 440 to
        // 539.
        const size_t Offset = static_cast<size_t>(B.ScanLine(Bottom - 1) - B.Bits());
        std::memcpy(Copy.data() + Offset, B.Bits() + Offset, Row * static_cast<size_t>(Bottom - Top));
    };
}

// The resident set of this process in kB (0 where unknown).
long ResidentKb() {
    std::ifstream Status("/proc/self/status");
    for (std::string Line; std::getline(Status, Line);)
        if (Line.rfind("VmRSS:", 0) == 0) return std::atol(Line.c_str() + 6);
    return 0;
}

} // namespace

// The whole start-up sits in one try, so a std::exception from any step becomes a message and
// false instead of ending the benchmark.
bool StartOurs(const TOptions& O, const TSize& Size) {
    try {
        if (!O.Scene) {
            // The demo scene gets its shading and background through setters after StartUp, while
            // a model gets them in Show before it loads. O.Textures must hold a value on this
            // path.
            engine::StartUp(Size.W, Size.H, *O.Textures);
            if (O.Shading) engine::SetShading(*O.Shading);
            if (O.Background) engine::SetBackground(*O.Background);
            if (O.View) engine::SetStartView(*O.View);
            return true;
        }
        // Taken before anything is loaded, so that the later difference is the growth caused by
        // this start-up.
        const long Before = ResidentKb();
        const auto Start = std::chrono::steady_clock::now();
        engine::TSceneOptions Show;
        // An option that was not given keeps the default that TSceneOptions starts with.
        Show.Shading = O.Shading.value_or(Show.Shading);
        Show.Background = O.Background.value_or(Show.Background);
        engine::StartUpScene(Size.W, Size.H, *O.Scene, Show);
        if (O.View) engine::SetStartView(*O.View);
        const double Load = Seconds(Start);
        // Kilobytes over 1024 give MB: 20480 before and 71680 after print as +50.0 MB and 70.0 MB
        // in all. Load was fixed earlier, so reading the memory figures is not part of it.
        std::printf("scene at %s: %d triangles, %zu textures; start-up (load, stores, back buffer) %.1f ms, "
                    "resident +%.1f MB (%.1f MB in all)\n", Size.Label().c_str(), engine::FrameSize(),
                    engine::Textures.size(), Load * 1000, (ResidentKb() - Before) / 1024.0, ResidentKb() / 1024.0);
        return true;
    } catch (const std::exception& E) {
        // For the demo scene the message also draws on the texture folders and names the option
        // that sets them; a model's error is passed on as it is.
        const std::string Text = O.Scene ? std::string(E.what()) : engine::cli::TextureError(E, O.TextureFolders, "--textures");
        std::fprintf(stderr, "engine-bench: %s\n", Text.c_str());
        return false;
    }
}

void WriteSnapshotOurs(const std::string& Dir, const TSize& Size, uint32_t Tick) {
    const std::string File = Dir + "/ours-" + Size.Label() + ".png";
    // The file is written inside the callback, where the finished image is at hand. The frame is
    // drawn with whatever thread count was set last.
    engine::RunFrame(Tick, [&](const engine::TBitmap& Image) {
        engine::WritePng(File, Image.Width(), Image.Height(), engine::BitmapColours(Image));
    });
}


// steady_clock never runs backwards, so a change of the system's time cannot distort a
// measurement.
double Seconds(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The renderer must already be started at the size. Present copies each finished band of rows
// out, on the thread that drew it.
TOursRun RunOurs(const std::vector<uint32_t>& Ticks, int32_t Reps, int32_t Threads) {
    // Set before the warm-up, so that the untimed frames already run on the threads that will be
    // measured.
    engine::SetThreadCount(Threads);
    const engine::TBitmap& Image = *engine::BackBuffer.Bitmap;
    std::vector<uint8_t> Copy(static_cast<size_t>(Image.RowBytes()) * Image.Height());
    const auto Present = CopyRows(Copy);
    const size_t N = Ticks.size(), Warm = std::min<size_t>(N, 16);
    // At most 16 frames spread evenly over the ticks: with 100 ticks the indices are 0, 6, 12 and
    // so on up to 93. With fewer than 16 each tick runs once, and with none the loop is skipped,
    // so Warm is never a zero divisor.
    for (size_t I = 0; I < Warm; ++I) engine::RunFrameRows(Ticks[I * N / Warm], Present);

    TOursRun Run;
    for (int32_t R = 0; R < Reps; ++R) {
        // 64 bits, because the sum grows quickly: at 332640 pixels a frame, 6456 frames already
        // exceed a signed 32-bit integer.
        int64_t Pixels = 0;
        const auto Start = std::chrono::steady_clock::now();
        for (const uint32_t Tick : Ticks) {
            engine::RunFrameRows(Tick, Present);
            Pixels += engine::PixelCount;
        }
        Run.Seconds.push_back(Seconds(Start));
        // The first sweep sets the reference. Later sweeps can only clear PixelsStable, so one
        // differing total is remembered to the end.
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
    // Runs as many frames as one repetition has, but no more than 16, before any clock starts.
    for (int64_t I = 0; I < std::min<int64_t>(Frames, 16); ++I) Frame();
    std::vector<double> Times;
    for (int32_t R = 0; R < Reps; ++R) {
        const auto Start = std::chrono::steady_clock::now();
        for (int64_t I = 0; I < Frames; ++I) Frame();
        // One entry covers all frames of the repetition; a time per frame needs a division by
        // Frames.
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
    // The vectors are filled as they are made, so their memory is first touched here and not
    // inside the timed frames.
    std::vector<float> Depth(Cells);
    std::vector<int32_t> PolyNo(Cells);
    std::vector<uint32_t> Image(Cells, 0xFFFFFF), Out(Cells);
    // Each call touches only rows First up to but not including Last, so workers with separate
    // ranges need no lock. W is a size_t, which makes the index products size_t as well.
    const std::function<void(int32_t, int32_t, int32_t)> Clear = [&](int32_t, int32_t First, int32_t Last) {
        std::fill(Depth.begin() + First * W, Depth.begin() + Last * W, 0.0f);
        std::fill(PolyNo.begin() + First * W, PolyNo.begin() + Last * W, -1);
    };
    const std::function<void(int32_t, int32_t, int32_t)> White = [&](int32_t, int32_t First, int32_t Last) {
        std::fill(Image.begin() + First * W, Image.begin() + Last * W, 0xFFFFFFu);
    };
    auto Frame = [&] {
        // The steps depend on ParallelRows returning only when its rows are done: the copy reads
        // the image that the previous frame's White wrote.
        engine::ParallelRows(Size.H, Clear);
        // One copy on the calling thread, whatever Threads is; only the clearing and the white
        // fill are divided.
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
            // Offsets count pixels and the length counts bytes: rows [100, 200) at width 616 start
            // at pixel 61600 and take 246400 bytes.
            std::memcpy(Out.data() + First * W, Image.data() + First * W, (Last - First) * W * sizeof(uint32_t));
        });
    };
    const std::vector<double> Times = TimeFrames(Frames, Reps, Frame);
    volatile uint32_t Sink = Out[Cells / 4];
    (void)Sink;
    return Times;
}

std::vector<std::string> PhaseNames() {
    // The order and number of names must match the Phases list in RunPhases, which sizes its
    // result from this one and fills it by index.
    if (engine::ShadingOn()) return {"clear", "set-up", "fill", "shading", "copy", "white fill"};
    return {"clear", "set-up", "fill", "copy", "white fill"};
}

std::vector<std::vector<double>> RunPhases(const std::vector<uint32_t>& Ticks, int32_t Reps, int32_t Threads) {
    engine::SetThreadCount(Threads);
    const engine::TBitmap& Image = *engine::BackBuffer.Bitmap;
    std::vector<uint8_t> Copy(static_cast<size_t>(Image.RowBytes()) * Image.Height());
    const bool Shaded = engine::ShadingOn();
    std::vector<std::vector<double>> Out(PhaseNames().size());
    // The warm-up is a full sweep over the ticks whose times are dropped, so Reps + 1 sweeps run
    // in all.
    for (int32_t R = -1; R < Reps; ++R) {  // sweep -1 warms up
        // Fresh for each sweep, since the frames of a sweep add their times to it.
        engine::TFramePhases Sum;
        for (const uint32_t Tick : Ticks) engine::RunFrameRows(Tick, CopyRows(Copy), Sum);
        if (R < 0) continue;
        std::vector<double> Phases = {Sum.Clear, Sum.SetUp, Sum.Fill, Sum.Copy, Sum.White};
        // Position 3 puts the shading between fill and copy, as PhaseNames lists it.
        if (Shaded) Phases.insert(Phases.begin() + 3, Sum.Shade);
        for (size_t P = 0; P < Out.size(); ++P) Out[P].push_back(Phases[P]);
    }
    volatile uint8_t Sink = Copy[Copy.size() / 2];
    (void)Sink;
    return Out;
}

namespace {

// The calling thread's instructions in user space, from the processor's counter: opened once.
int CounterFd = -1;
// Keeps the reason of the last failed OpenCounter for MeasureModel to report.
std::string CounterError;

// A counter once opened is reused and stays open. After a failure CounterFd is still -1, so a
// later call tries again.
bool OpenCounter() {
#ifdef __linux__
    if (CounterFd >= 0) return true;
    perf_event_attr A;
    // The kernel expects unused fields to be zero, and size tells it which layout of the structure
    // is meant.
    std::memset(&A, 0, sizeof A);
    A.size = sizeof A;
    A.type = PERF_TYPE_HARDWARE;
    A.config = PERF_COUNT_HW_INSTRUCTIONS;
    // Leaving out kernel and hypervisor keeps the count to the program's own instructions, which
    // systems often permit without extra privileges.
    A.exclude_kernel = 1;
    A.exclude_hv = 1;
    // The C library has no wrapper for this call. Process 0 with processor -1 follows the calling
    // thread on whichever processor it runs; other threads are not counted.
    const long Fd = syscall(SYS_perf_event_open, &A, 0, -1, -1, 0);
    if (Fd < 0) {
        CounterError = std::string("perf_event_open: ") + std::strerror(errno);
        return false;
    }
    CounterFd = static_cast<int>(Fd);
    return true;
#else
    CounterError = "no instruction counter on this system";
    return false;
#endif
}

uint64_t ReadCounter() {
    uint64_t Value = 0;
    // With no read format requested, a read yields one 64-bit running total. It is not reset here,
    // so a step's cost is the difference of two readings. A short or failed read gives 0.
    if (read(CounterFd, &Value, sizeof Value) != static_cast<ssize_t>(sizeof Value)) return 0;
    return Value;
}

} // namespace

TModelFigures MeasureModel(const std::vector<uint32_t>& Ticks, int32_t Triangles) {
    // One thread: the frame's steps all run on this one, which the counter follows.
    engine::SetThreadCount(1);
    const engine::TBitmap& Image = *engine::BackBuffer.Bitmap;
    std::vector<uint8_t> Copy(static_cast<size_t>(Image.RowBytes()) * Image.Height());
    TModelFigures Out;
    // A missing counter is no failure: the times are still measured and NoCounter says why the
    // instruction figures are absent.
    Out.Counted = OpenCounter();
    if (!Out.Counted) Out.NoCounter = CounterError;
    engine::TFramePhases Warm, Sum;
    // Ticks must not be empty. The warm-up frame has its own sums, so neither its time nor its
    // instructions enter the averages.
    engine::RunFrameRows(Ticks.front(), CopyRows(Copy), Warm);
    if (Out.Counted) Sum.Counter = ReadCounter;
    for (const uint32_t Tick : Ticks) engine::RunFrameRows(Tick, CopyRows(Copy), Sum);
    const double Frames = static_cast<double>(Ticks.size());
    Out.SetUpMs = Sum.SetUp * 1000 / Frames;
    Out.FillMs = Sum.Fill * 1000 / Frames;
    // A counter may open and still count nothing, as can happen in a virtual machine. No
    // instructions for the whole set-up is taken as that case, not as a result of 0.
    if (Out.Counted && Sum.Counted[1] == 0) {
        Out.Counted = false;
        Out.NoCounter = "the counter reads no instructions";
    }
    if (Out.Counted) {
        // At least one triangle is assumed, so an empty model does not divide by zero. For
        // example, 24000000 set-up instructions over 100 frames of 1200 triangles give 200 per
        // triangle.
        const double Per = Frames * std::max(Triangles, 1);
        Out.SetUpPerTriangle = static_cast<double>(Sum.Counted[1]) / Per;
        Out.FillPerTriangle = static_cast<double>(Sum.Counted[2]) / Per;
    }
    return Out;
}

#ifdef ENGINE_BENCH_LLVMPIPE
// Runs this program as an llvmpipe child with LP_NUM_THREADS = LpThreads (unset when absent).
TLlvmpipeRun RunLlvmpipe(const TOptions& O, const TSize& Size, int64_t Frames, int32_t Reps,
                         std::optional<int32_t> LpThreads, const std::string& Snapshot) {
    TLlvmpipeRun Run;
    // The first entry is the child's argv[0], not an option. An empty texture folder is passed as
    // ".", the current folder.
    std::vector<std::string> Args = {"engine-bench", "--llvmpipe-child", "--size", Size.Label(),
                                     "--frames", std::to_string(Frames), "--reps", std::to_string(Reps),
                                     "--textures", O.Textures->empty() ? "." : *O.Textures};
    if (O.Scene) Args.insert(Args.end(), {"--scene", *O.Scene});
    if (O.View) Args.insert(Args.end(), {"--view", engine::FormatView(*O.View)});
    if (!Snapshot.empty()) {
        Args.insert(Args.end(), {"--snapshot-file", Snapshot, "--snapshot-tick", std::to_string(O.SnapshotTick)});
    }
    std::vector<std::string> Env;
    // The environment is copied without any inherited LP_NUM_THREADS, so only LpThreads decides
    // the child's setting. The 15 is the length of the name with its equals sign.
    for (char** E = environ; *E; ++E)
        if (std::strncmp(*E, "LP_NUM_THREADS=", 15) != 0) Env.emplace_back(*E);
    if (LpThreads) Env.push_back("LP_NUM_THREADS=" + std::to_string(*LpThreads));
    std::vector<char*> ArgV, EnvV;
    // The arrays point into the strings of Args and Env, so neither may change from here until the
    // spawn. posix_spawn needs a null pointer at the end of both.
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
    // These actions run in the child: it drops the reading end, makes the writing end its standard
    // output and closes the spare descriptor. Standard error stays shared with this process.
    posix_spawn_file_actions_addclose(&Actions, Pipe[0]);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&Actions, Pipe[1]);
    pid_t Child = 0;
    // /proc/self/exe is the running program itself, so neither PATH nor the name in argv[0]
    // matters.
    const int Spawned = posix_spawn(&Child, "/proc/self/exe", &Actions, nullptr, ArgV.data(), EnvV.data());
    posix_spawn_file_actions_destroy(&Actions);
    // Must come before the reading loop: while this process holds a writing end, read would never
    // report the end of the output.
    close(Pipe[1]);
    if (Spawned != 0) {
        close(Pipe[0]);
        // posix_spawn returns its error number, so the text comes from Spawned and not from errno.
        Run.Error = std::string("cannot start the llvmpipe run: ") + std::strerror(Spawned);
        return Run;
    }
    std::string Output;
    char Buffer[4096];
    // The pipe is emptied before waitpid. The other way round, a child with more output than the
    // pipe holds would block on writing while this process waited for it.
    for (ssize_t Got; (Got = read(Pipe[0], Buffer, sizeof Buffer)) != 0;) {
        if (Got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        Output.append(Buffer, static_cast<size_t>(Got));
    }
    close(Pipe[0]);
    int Status = 0;
    // Collects the child so that no zombie remains, and waits again when a signal interrupts the
    // call.
    while (waitpid(Child, &Status, 0) < 0 && errno == EINTR) {}

    std::istringstream Lines(Output);
    for (std::string Line; std::getline(Lines, Line);) {
        // Splits at the first blank: "seconds 1.25" gives Key "seconds" and Rest "1.25". A line
        // without a blank becomes the key with an empty Rest, and unknown keys are ignored.
        const size_t Space = Line.find(' ');
        const std::string Key = Line.substr(0, Space), Rest = Space == std::string::npos ? "" : Line.substr(Space + 1);
        if (Key == "renderer") Run.Renderer = Rest;
        else if (Key == "workers") Run.Workers = std::atoi(Rest.c_str());
        else if (Key == "seconds") Run.Seconds.push_back(std::atof(Rest.c_str()));
        else if (Key == "error") Run.Error = Rest;
    }
    // An error the child reported itself is kept, as it says more than the exit status does.
    if (Run.Error.empty() && !(WIFEXITED(Status) && WEXITSTATUS(Status) == 0))
        Run.Error = WIFSIGNALED(Status) ? "the llvmpipe run died of signal " + std::to_string(WTERMSIG(Status))
                                        : "the llvmpipe run exited with status " + std::to_string(WEXITSTATUS(Status));
    // A normal exit is not enough: with Reps 5 and four "seconds" lines the run counts as failed,
    // with "reported 4 of 5 sweeps".
    if (Run.Error.empty() && static_cast<int32_t>(Run.Seconds.size()) != Reps)
        Run.Error = "the llvmpipe run reported " + std::to_string(Run.Seconds.size()) + " of " +
                    std::to_string(Reps) + " sweeps";
    return Run;
}
#endif

} // namespace bench
