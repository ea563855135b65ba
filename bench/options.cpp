// engine-bench's command line.
#include "bench/options.h"

#include "cli/kernel.h"
#include "cli/options.h"
#include "engine/parallel.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace bench {

namespace {

// ParseOptions puts the kernel help between this text and UsageEnd. The defaults named here are
// set by hand elsewhere, the frame counts in SweepFrames and the thread list in ParseOptions, so a
// change there needs one here too. The child process's own options are not listed.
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
    "  --phases         also time each phase of our frame alone (clear, set-up, fill, the\n"
    "                   shading when on, copy, white fill), the frame's steps one after the\n"
    "                   other\n"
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

// 332,640 pixels: up to this size a sweep gets its full frame count, and above it SweepFrames
// scales the count down.
constexpr int64_t ReferencePixels = 616 * 540;

// Empty items are dropped, so "1,,2," gives "1" and "2", and "," gives an empty list, which the
// callers refuse. Spaces are kept as part of an item.
std::vector<std::string> SplitList(const std::string& Text) {
    std::vector<std::string> Out;
    std::stringstream In(Text);
    for (std::string Item; std::getline(In, Item, ',');)
        if (!Item.empty()) Out.push_back(Item);
    return Out;
}

// WIDTHxHEIGHT items, as --sizes lists them.
std::vector<TSize> ParseSizes(const std::string& Text) {
    std::vector<TSize> Out;
    for (const std::string& Item : SplitList(Text)) {
        std::string Why;
        const auto S = engine::cli::ReadSize("--sizes", Item, Why);
        // The message names the whole accepted form and the item at fault; the reader's own reason
        // in Why is not shown.
        if (!S) Fail("--sizes takes WIDTHxHEIGHT items (1 <= WIDTH, 2 <= HEIGHT, both <= 16384), not '" + Item + "'");
        Out.push_back({S->Width, S->Height});
    }
    // Reached when the text holds nothing but commas or is empty.
    if (Out.empty()) Fail("--sizes needs at least one size");
    return Out;
}

// Thread counts in the order given ('default' as N 0, settled per size by ThreadsAt).
std::vector<TThreads> ParseThreads(const std::string& Text) {
    std::vector<TThreads> Out;
    for (const std::string& Item : SplitList(Text)) {
        TThreads T;
        if (Item == "all") {
            // The machine's thread count does not depend on the image size, so it can be settled
            // here, unlike 'default'.
            T.N = engine::HardwareThreads();
            T.All = true;
        } else if (Item == "default") {
            T.N = 0;
            T.Default = true;
        } else {
            std::string Why;
            const auto N = engine::cli::ReadThreads("--threads", Item, Why);
            // 'all' and 'default' are matched before this, so only numbers should get here.
            if (!N) Fail("--threads takes numbers from 1 and 'all', not '" + Item + "'");
            T.N = N->N;
        }
        Out.push_back(T);
    }
    if (Out.empty()) Fail("--threads needs at least one thread count");
    return Out;
}

} // namespace

// CompareOurs looks for "all" in this text to pick the llvmpipe row to compare with, so rewording
// it changes the pairing. Both flags are set together only after ThreadsAt has merged two entries.
std::string TThreads::Label() const {
    const std::string Name = std::to_string(N);
    if (All && Default) return Name + " (default, all)";
    if (All) return Name + " (all)";
    if (Default) return Name + " (default)";
    return Name;
}

// Must not return: the parsers dereference the value they have just checked right after calling
// it.
void Fail(const std::string& Message) { engine::cli::Refuse("engine-bench", Message); }

// Settles 'default' for one size and merges equal counts, so that no count is measured twice.
// Where 'default' and 'all' both come to 8, the list 1,2,4,default,all becomes 1, 2, 4, 8, and the
// last is labelled "8 (default, all)". The order of first appearance is kept.
std::vector<TThreads> ThreadsAt(const std::vector<TThreads>& Given, const TSize& Size) {
    std::vector<TThreads> Out;
    // T is a copy, so Given keeps its 'default' entry unsettled for the next size.
    for (TThreads T : Given) {
        if (T.Default) T.N = engine::DefaultThreadCount(Size.W, Size.H);
        const auto Same = std::find_if(Out.begin(), Out.end(), [&](const TThreads& O) { return O.N == T.N; });
        if (Same != Out.end()) {
            // The entry already in the list takes over the flags of the dropped one, or its label
            // would lose the "all" or "default".
            Same->All = Same->All || T.All;
            Same->Default = Same->Default || T.Default;
        } else {
            Out.push_back(T);
        }
    }
    return Out;
}

// Works in three steps: the options are registered with their targets, the command line is parsed,
// and the results are turned into TOptions. The optional locals remember whether an option was
// given at all, which the defaults and --quick depend on.
TOptions ParseOptions(int Argc, char** Argv) {
    TOptions O;
    std::optional<std::string> Sizes, Threads, Csv, Chart, Snapshot, SnapshotFile;
    std::optional<int64_t> Frames, Reps;
    std::optional<engine::cli::TTick> SnapshotTick;
    std::optional<engine::TFillKernel> Kernel;
    std::optional<engine::cli::TSize> Size;
    engine::cli::TCommandLine Command("engine-bench", std::string(Usage) + engine::cli::KernelHelp() + UsageEnd);
    // The typed values are read in this order, the first bad one refused; then the lists.
    Command.Option("--shading", O.Shading);
    Command.Option("--background", O.Background);
    Command.Option("--view", O.View);
    Command.Option("--frames", Frames, 1, 100'000'000, "a whole number from 1");
    // The upper limit of 1000 is what makes the narrowing to int32_t further down lossless.
    Command.Option("--reps", Reps, 1, 1000, "a whole number from 1");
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
    Command.Option("--kernel", Kernel);
    // The llvmpipe child process's own options.
    Command.Flag("--llvmpipe-child", O.Child);
    // The one image size of the child process, kept apart from the list in --sizes.
    Command.Option("--size", Size);
    Command.Option("--snapshot-file", SnapshotFile);
    Command.Parse(Argc, Argv);

    // Stays empty when --frames is not given, which tells SweepFrames to choose a count per size.
    O.Frames = Frames;
    if (Reps) O.Reps = static_cast<int32_t>(*Reps);
    if (Sizes) O.Sizes = ParseSizes(*Sizes);
    std::string ThreadsText = Threads.value_or("1,2,4,default,all");
    // --quick fills in only what was not given: "--quick --threads 2" runs one sweep at 616x540
    // with 2 threads. Its lower frame count is applied in SweepFrames.
    if (O.Quick) {
        if (!Sizes) O.Sizes = {{616, 540}};
        if (!Threads) ThreadsText = "1,all";
        if (!O.Reps) O.Reps = 1;
    }
    O.Csv = Csv.value_or("");
    O.Chart = Chart.value_or("");
    O.Snapshot = Snapshot.value_or("");
    if (SnapshotTick) O.SnapshotTick = SnapshotTick->Ms;
    if (Kernel) O.Kernel = *Kernel;
    if (Size) O.ChildSize = {Size->Width, Size->Height};
    O.ChildSnapshot = SnapshotFile.value_or("");
    // Comes after the --quick block, which may still replace the default list.
    O.Threads = ParseThreads(ThreadsText);
    O.TextureFolders = engine::cli::FindTextures(O.Textures, {{"the source tree's textures", ENGINE_BENCH_ASSETS}});
    // The folder the search settled on replaces the one given, so later readers such as RunChild
    // need only O.Textures.
    O.Textures = O.TextureFolders.Dir;
    return O;
}

// A given --frames is used as it stands, at every size and with --quick too. Otherwise the count
// shrinks as the pixels grow, so that sweeps at large sizes stay affordable: from 2000 at 616x540
// to 321 at 1920x1080 and 80 at 3840x2160.
int64_t SweepFrames(const TOptions& O, const TSize& Size) {
    if (O.Frames) return *O.Frames;
    const int64_t Base = O.Quick ? 100 : 2000, Least = O.Quick ? 20 : 50;
    // Worked out in double and rounded, since integer division would cut 320.83 down to 320.
    const double Scaled = std::round(static_cast<double>(Base) * ReferencePixels / Size.Pixels());
    // At 16384x16384 the scaled count is 2 and is raised to 50; sizes below the reference are held
    // at Base. The inner min keeps the lower bound from passing the upper one, which std::clamp
    // requires.
    return std::clamp(static_cast<int64_t>(Scaled), std::min(Least, Base), Base);
}

// Spreads the ticks evenly with both ends included: 5 frames over an orbit of 62832 give 0, 15708,
// 31416, 47124 and 62832. The llvmpipe child builds its list here as well, so equal frame counts
// mean equal views.
std::vector<uint32_t> SweepTicks(int64_t Frames) {
    std::vector<uint32_t> Ticks(static_cast<size_t>(Frames), 0);
    // Tick 0 is already in place from the fill. A single frame skips the loop, and with it a
    // division by Frames - 1 = 0.
    for (int64_t I = 1; I < Frames; ++I)
        Ticks[static_cast<size_t>(I)] = static_cast<uint32_t>(
            std::llround(static_cast<double>(I) * OrbitTicks / static_cast<double>(Frames - 1)));
    return Ticks;
}

} // namespace bench
