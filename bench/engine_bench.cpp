// engine-bench: frame rate of the demo scene over one camera orbit, for our renderer at several
// thread counts, for llvmpipe through OSMesa at the same thread counts, and for the floor (only
// clearing the buffers and copying the image out). The command line is in bench/options.h, the
// contenders in bench/contenders.h, the table, CSV and charts in bench/report.h.
#include "demo/demo.h"
#include "bench/chart.h"
#include "bench/contenders.h"
#include "bench/llvmpipe.h"
#include "bench/options.h"
#include "bench/report.h"
#include "engine/extended.h"
#include "engine/parallel.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace bench;

namespace {

// What the run has measured so far, over every size.
struct TRun {
    std::vector<TRow> Rows;
    std::vector<TRow> PhaseRows;   // the CSV's rows of --phases, after the table's
    std::vector<std::string> PhaseNames;
    std::vector<TVersusPanel> VersusPanels;
    std::vector<TPhasePanel> PhasePanels;
    bool Failed = false;           // a contender failed or our pixel counts differ
};

// The phases measured at one size: per thread count (Labels) and phase, the seconds of every
// sweep, and the load average around them.
struct TPhaseTable {
    std::vector<std::string> Labels, Loads;
    std::vector<std::vector<std::vector<double>>> Phases;
};

// The llvmpipe child's whole run (bench/llvmpipe.h); does not return.
[[noreturn]] void RunChild(const TOptions& O) {
#ifdef ENGINE_BENCH_LLVMPIPE
    TLlvmpipeJob Job;
    Job.Width = O.ChildSize.W;
    Job.Height = O.ChildSize.H;
    Job.Ticks = SweepTicks(O.Frames.value_or(1));
    Job.Reps = O.Reps.value_or(1);
    Job.TextureDir = *O.Textures;
    Job.Scene = O.Scene.value_or("");
    Job.View = O.View;
    Job.Snapshot = O.ChildSnapshot;
    Job.SnapshotTick = O.SnapshotTick;
    const int Status = RunLlvmpipeChild(Job);
    std::fflush(stdout);
    // The driver's threads and allocations are left to the process's end.
    _exit(Status);
#else
    (void)O;
    Fail("llvmpipe is not built into this engine-bench");
#endif
}

// The output files' folders checked, and the snapshot folder made, before minutes of work;
// false after the message.
bool PrepareOutputs(const TOptions& O) {
    if (!O.Csv.empty()) CheckOutputFolder(O.Csv);
    if (!O.Chart.empty()) CheckOutputFolder(O.Chart);
    if (O.Snapshot.empty()) return true;
    std::error_code Error;
    std::filesystem::create_directories(O.Snapshot, Error);
    if (!Error && std::filesystem::is_directory(O.Snapshot)) return true;
    std::fprintf(stderr, "engine-bench: cannot make the snapshot folder \"%s\": %s\n", O.Snapshot.c_str(),
                 Error ? Error.message().c_str() : "a file of that name is in the way");
    return false;
}

// Our renderer at Size: the snapshot, every thread count, and the phases when asked (into
// Table). The filled-pixel total of a sweep, or nothing after the message when start-up fails.
std::optional<int64_t> MeasureOurs(const TOptions& O, const TSize& Size, int64_t Frames, int32_t Reps,
                                   const std::vector<TThreads>& Threads, TRun& Run, TPhaseTable& Table) {
    if (!StartOurs(O, Size)) return std::nullopt;
    if (!O.Snapshot.empty()) {
        engine::SetThreadCount(1);
        try {
            WriteSnapshotOurs(O.Snapshot, Size, O.SnapshotTick);
        } catch (const std::exception& E) {
            std::fprintf(stderr, "engine-bench: %s\n", E.what());
            return std::nullopt;
        }
    }
    const std::vector<uint32_t> Ticks = SweepTicks(Frames);
    int64_t Pixels = -1;
    for (const TThreads& T : Threads) {
        std::fprintf(stderr, "engine-bench:   ours, %d threads\n", T.N);
        const std::string Load = LoadAverage();
        const TOursRun Ours = RunOurs(Ticks, Reps, T.N);
        if (Pixels < 0) Pixels = Ours.Pixels;
        if (!Ours.PixelsStable || Ours.Pixels != Pixels) {
            std::fprintf(stderr, "engine-bench: WARNING: at %s with %d threads the filled-pixel total differs "
                         "(%lld, first run %lld)\n", Size.Label().c_str(), T.N,
                         static_cast<long long>(Ours.Pixels), static_cast<long long>(Pixels));
            Run.Failed = true;
        }
        Run.Rows.push_back(MakeRow("ours", T.Label(), std::to_string(T.N), Size, Frames, Ours.Seconds, Pixels, Load));
    }
    if (O.Scene) {
        // Per model, what the next step is chosen by: ticks spread over the orbit, at most 20.
        const size_t N = std::min<size_t>(Ticks.size(), 20);
        std::vector<uint32_t> Some;
        for (size_t I = 0; I < N; ++I) Some.push_back(Ticks[I * Ticks.size() / N]);
        const TModelFigures M = MeasureModel(Some, engine::FrameSize());
        std::printf("model at %s, 1 thread: set-up %.2f ms, fill %.2f ms per frame (%zu frames); instructions per triangle: ",
                    Size.Label().c_str(), M.SetUpMs, M.FillMs, Some.size());
        if (M.Counted) std::printf("set-up %.0f, fill %.0f\n", M.SetUpPerTriangle, M.FillPerTriangle);
        else std::printf("not available (%s)\n", M.NoCounter.c_str());
    }
    if (O.Phases) {
        Run.PhaseNames = PhaseNames();
        for (const TThreads& T : Threads) {
            std::fprintf(stderr, "engine-bench:   phases, %d threads\n", T.N);
            const std::string Load = LoadAverage();
            Table.Phases.push_back(RunPhases(Ticks, Reps, T.N));
            Table.Labels.push_back(T.Label());
            Table.Loads.push_back(Load + "-" + LoadAverage());
            // For the CSV, which keeps what the phases chart shows: "phase: NAME" rows.
            for (size_t P = 0; P < Run.PhaseNames.size(); ++P)
                Run.PhaseRows.push_back(MakeRow("phase: " + Run.PhaseNames[P], T.Label(), std::to_string(T.N), Size,
                                                Frames, Table.Phases.back()[P], Pixels, Load));
        }
    }
    engine::ShutDown();
    return Pixels;
}

// llvmpipe at Size: one thread is LP_NUM_THREADS=0, the rest as given, then the driver's
// default.
void MeasureLlvmpipe(const TOptions& O, const TSize& Size, int64_t Frames, int32_t Reps,
                     const std::vector<TThreads>& Threads, int64_t Pixels, TRun& Run) {
#ifdef ENGINE_BENCH_LLVMPIPE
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
        const TLlvmpipeRun Lp = RunLlvmpipe(O, Size, Frames, Reps, Counts[I], Snapshot);
        if (!Lp.Renderer.empty() && !PrintedRenderer) {
            std::printf("llvmpipe: GL_RENDERER \"%s\"\n", Lp.Renderer.c_str());
            PrintedRenderer = true;
        }
        if (!Lp.Error.empty()) {
            std::printf("llvmpipe: %s at %s: %s\n", Counts[I] ? ("LP_NUM_THREADS=" + std::to_string(*Counts[I])).c_str() : "default",
                        Size.Label().c_str(), Lp.Error.c_str());
            Run.Failed = true;
            continue;
        }
        std::string Label, CsvThreads;
        if (!Counts[I]) {
            Label = "default (" + std::to_string(Lp.Workers) + " workers)";
            CsvThreads = "default";
        } else {
            Label = "LP_NUM_THREADS=" + std::to_string(*Counts[I]);
            if (Lp.Workers != *Counts[I]) Label += " (" + std::to_string(Lp.Workers) + " seen)";
            CsvThreads = std::to_string(*Counts[I]);
        }
        Run.Rows.push_back(MakeRow("llvmpipe", Label, CsvThreads, Size, Frames, Lp.Seconds, Pixels, Load));
    }
#else
    (void)O, (void)Size, (void)Frames, (void)Reps, (void)Threads, (void)Pixels, (void)Run;
#endif
}

// The floor and the copy alone at Size, at the same thread counts as ours.
void MeasureFloor(const TSize& Size, int64_t Frames, int32_t Reps, const std::vector<TThreads>& Threads,
                  int64_t Pixels, TRun& Run) {
    for (const TThreads& T : Threads) {
        std::fprintf(stderr, "engine-bench:   floor, %d threads\n", T.N);
        const std::string Load = LoadAverage();
        const std::vector<double> Times = RunFloor(Size, Frames, Reps, T.N);
        Run.Rows.push_back(MakeRow("floor", T.Label(), std::to_string(T.N), Size, Frames, Times, Pixels, Load));
    }
    for (const TThreads& T : Threads) {
        std::fprintf(stderr, "engine-bench:   copy, %d threads\n", T.N);
        const std::string Load = LoadAverage();
        const std::vector<double> Times = RunCopy(Size, Frames, Reps, T.N);
        Run.Rows.push_back(MakeRow("copy", T.Label(), std::to_string(T.N), Size, Frames, Times, Pixels, Load));
    }
}

// Our rows at Size against their llvmpipe pair and the floor.
void CompareOurs(const TSize& Size, std::vector<TRow>& Rows) {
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
}

// The CSV and the charts, when asked.
void WriteOutputs(const TOptions& O, const TMachine& Machine, const TRun& Run) {
    if (!O.Csv.empty()) {
        std::vector<TRow> All = Run.Rows;
        All.insert(All.end(), Run.PhaseRows.begin(), Run.PhaseRows.end());
        WriteFile(O.Csv, Csv(All));
    }
    if (O.Chart.empty()) return;
    const std::string Note = std::to_string(Machine.Cores) + " cores, " + Machine.Model + "; load average " +
                             Machine.Load + " at the start, " + LoadAverage() + " at the end";
    WriteFile(O.Chart, VersusChart("Time per frame: ours against llvmpipe (the demo scene over one orbit)", Note,
                                   Run.VersusPanels));
    if (O.Phases)
        WriteFile(PhaseChartPath(O.Chart), PhaseChart("Where our frame's time goes (each phase run and timed alone)",
                                                      Note, Run.PhaseNames, Run.PhasePanels));
}

} // namespace

int main(int Argc, char** Argv) {
    const TOptions O = ParseOptions(Argc, Argv);
    if (O.Child) RunChild(O);
    if (!PrepareOutputs(O)) return 1;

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

    TRun Run;
    for (const TSize& Size : O.Sizes) {
        const int64_t Frames = SweepFrames(O, Size);
        const std::vector<TThreads> Threads = ThreadsAt(O.Threads, Size);
        std::fprintf(stderr, "engine-bench: %s, %lld frames\n", Size.Label().c_str(), static_cast<long long>(Frames));
        TPhaseTable Table;
        const std::optional<int64_t> Pixels = MeasureOurs(O, Size, Frames, Reps, Threads, Run, Table);
        if (!Pixels) return 1;
        if (Llvmpipe) MeasureLlvmpipe(O, Size, Frames, Reps, Threads, *Pixels, Run);
        MeasureFloor(Size, Frames, Reps, Threads, *Pixels, Run);
        CompareOurs(Size, Run.Rows);
        PrintTable(Size, Frames, *Pixels, Run.Rows);
        if (O.Phases) PrintPhases(Size, Frames, Run.PhaseNames, Table.Labels, Table.Phases, Table.Loads);
        Run.VersusPanels.push_back(VersusPanel(Run.Rows, Size));
        if (O.Phases) Run.PhasePanels.push_back(PhasePanel(Size, Frames, Table.Labels, Table.Phases));
        std::fflush(stdout);
    }
    if (O.Targets) PrintTargets(Run.Rows, Llvmpipe);
    WriteOutputs(O, Machine, Run);
    std::printf("\nrun time: %.1f s; load average %s at the start, %s at the end\n", Seconds(RunStart),
                Machine.Load.c_str(), LoadAverage().c_str());
    return Run.Failed ? 1 : 0;
}
