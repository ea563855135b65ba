// engine-bench's report.
#include "bench/report.h"

#include "engine/parallel.h"
#include "images/output_file.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace bench {

// V is taken by value, so sorting leaves the caller's sweeps in the order they ran. An odd count
// gives the middle value, {3, 1, 2} giving 2; an even count gives the mean of the two middle ones,
// {4, 1, 2, 3} giving 2.5. V must hold at least one value, since both branches index into it.
double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    const size_t N = V.size();
    return N % 2 ? V[N / 2] : (V[N / 2 - 1] + V[N / 2]) / 2;
}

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
    // The affinity mask counts the processors this process may run on, so a run pinned to 4 of 16
    // reports 4. The count of online processors stands in only when the mask cannot be read.
    M.Cores = sched_getaffinity(0, sizeof Set, &Set) == 0 ? CPU_COUNT(&Set)
                                                          : static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
    std::ifstream Info("/proc/cpuinfo");
    // On x86 the model line is repeated for each logical processor, so the first one settles it
    // and the loop stops there.
    for (std::string Line; std::getline(Info, Line);)
        if (Line.rfind("model name", 0) == 0) {
            const size_t Colon = Line.find(':');
            if (Colon != std::string::npos) M.Model = Line.substr(Line.find_first_not_of(" \t", Colon + 1));
            break;
        }
    // Also reached where cpuinfo cannot be opened or has no "model name" line, as on many ARM
    // machines.
    if (M.Model.empty()) M.Model = "unknown CPU";
    M.Load = LoadAverage();
    return M;
}

std::string Fixed(double V, int Digits) {
    // snprintf cuts the text at 63 characters rather than run past the buffer, so a huge V loses
    // its tail.
    char Buffer[64];
    std::snprintf(Buffer, sizeof Buffer, "%.*f", Digits, V);
    return Buffer;
}

// Three significant digits at least, for rates and times that span several decades.
std::string Sig(double V) {
    // The limits test V before rounding, so 99.999 takes the second branch and prints as "100.00".
    // Below 1 the decimals stay at four: 0.5 gives "0.5000".
    if (V >= 100) return Fixed(V, 1);
    if (V >= 10) return Fixed(V, 2);
    if (V >= 1) return Fixed(V, 3);
    return Fixed(V, 4);
}

// Times are seconds per whole sweep, not per frame, and Frames must be above zero. With 100
// frames, a median of 0.5 s and 50,000,000 pixels, the row gets 200 fps, 5 ms per frame and 10 ns
// per pixel. Vs, LlvmpipePair and VsFloor stay empty here, as they depend on other rows.
TRow MakeRow(std::string Contender, std::string Threads, std::string CsvThreads, const TSize& Size,
             int64_t Frames, const std::vector<double>& Times, int64_t Pixels, std::string LoadBefore) {
    TRow R;
    R.Contender = std::move(Contender);
    R.Threads = std::move(Threads);
    R.CsvThreads = std::move(CsvThreads);
    R.Size = Size;
    R.Reps = static_cast<int32_t>(Times.size());
    const double T = Median(Times);
    // A median of zero, from sweeps too short for the clock, gives a rate of 0 instead of
    // infinity; PrintTargets then skips comparisons against such a row.
    R.Fps = T > 0 ? static_cast<double>(Frames) / T : 0;
    R.Ms = T * 1000.0 / static_cast<double>(Frames);
    R.NsPerPixel = Pixels > 0 ? T * 1e9 / static_cast<double>(Pixels) : 0;
    if (!Times.empty()) {
        R.MsMin = *std::min_element(Times.begin(), Times.end()) * 1000.0 / static_cast<double>(Frames);
        R.MsMax = *std::max_element(Times.begin(), Times.end()) * 1000.0 / static_cast<double>(Frames);
    }
    R.LoadBefore = std::move(LoadBefore);
    // Read at the moment of the call, so the row has to be made right after its sweeps for the
    // figure to describe them.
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
    // A bare file name has no parent path and goes to the current folder, so it passes without a
    // lookup. The error_code overload makes a failed lookup count as "not there" instead of
    // throwing.
    if (Folder.empty() || std::filesystem::is_directory(Folder, Error)) return;
    std::fprintf(stderr, "engine-bench: cannot write \"%s\": the folder \"%s\" does not exist\n", Path.c_str(),
                 Folder.c_str());
    std::exit(1);
}

// Fields are joined without quoting, so none may hold a comma. That is why CsvThreads is written
// and not the table's text: a label such as "8 (default, all)" would split into two columns. A new
// column has to go into the header and the row at the same position.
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


// The phases chart's panel at Size, from the seconds of every sweep per thread count and phase.
TPhasePanel PhasePanel(const TSize& Size, int64_t Frames, const std::vector<std::string>& Labels,
                              const std::vector<std::vector<std::vector<double>>>& Phases) {
    // Phases is indexed by thread count, then phase, then sweep, and needs an entry for each
    // label. Each bar keeps the phases in the order given.
    TPhasePanel Panel{Size.Label(), {}};
    for (size_t T = 0; T < Labels.size(); ++T) {
        TPhaseBar Bar{Labels[T], {}};
        for (const std::vector<double>& V : Phases[T]) Bar.Ms.push_back(Median(V) * 1000.0 / static_cast<double>(Frames));
        Panel.Bars.push_back(Bar);
    }
    return Panel;
}

// FILE.svg's companion for the phases: FILE-phases.svg.
std::string PhaseChartPath(const std::string& Path) {
    // Only the last extension is split off: "out/run.svg" becomes "out/run-phases.svg", and
    // "a.b.svg" becomes "a.b-phases.svg".
    const std::filesystem::path P(Path);
    return (P.parent_path() / (P.stem().string() + "-phases" + P.extension().string())).string();
}

void PrintTable(const TSize& Size, int64_t Frames, int64_t Pixels, const std::vector<TRow>& Rows) {
    std::printf("\n%s: %lld frames, %lld filled pixels in all (%.0f per frame)\n", Size.Label().c_str(),
                static_cast<long long>(Frames), static_cast<long long>(Pixels),
                static_cast<double>(Pixels) / static_cast<double>(Frames));
    // The column widths here must match those of the row format below, or the headings drift off
    // their figures.
    std::printf("  %-9s %-22s %10s %10s %-21s %9s  %-26s %-13s %s\n", "contender", "threads", "fps", "ms/frame",
                "(min-max)", "ns/pixel", "speed vs llvmpipe", "time vs floor", "load before-after");
    for (const TRow& R : Rows) {
        // Rows may hold several sizes, while the heading's frame and pixel counts belong to this
        // one alone.
        if (R.Size.W != Size.W || R.Size.H != Size.H) continue;
        const std::string Spread = "(" + Sig(R.MsMin) + "-" + Sig(R.MsMax) + ")";
        std::printf("  %-9s %-22s %10s %10s %-21s %9s  %-26s %-13s %s-%s\n", R.Contender.c_str(), R.Threads.c_str(),
                    Sig(R.Fps).c_str(), Sig(R.Ms).c_str(), Spread.c_str(), Sig(R.NsPerPixel).c_str(), R.Vs.c_str(),
                    R.VsFloor.c_str(), R.LoadBefore.c_str(), R.LoadAfter.c_str());
    }
}

// The first match wins. The pointer leads into Rows itself, so it goes stale once the vector grows
// or is destroyed.
const TRow* FindRow(const std::vector<TRow>& Rows, const TSize& Size, const std::string& Contender,
                    const std::string& CsvThreads) {
    for (const TRow& R : Rows)
        if (R.Size.W == Size.W && R.Size.H == Size.H && R.Contender == Contender && R.CsvThreads == CsvThreads)
            return &R;
    return nullptr;
}

// Our rows set the groups and their order. A partner that was not measured gives a default
// TChartTime, so the group still appears.
TVersusPanel VersusPanel(const std::vector<TRow>& Rows, const TSize& Size) {
    const auto Time = [](const TRow* R) { return R ? TChartTime{R->Ms, R->MsMin, R->MsMax} : TChartTime{}; };
    TVersusPanel Panel{Size.Label(), {}};
    for (const TRow& R : Rows) {
        if (R.Contender != "ours" || R.Size.W != Size.W || R.Size.H != Size.H) continue;
        // llvmpipe names its thread counts differently, so its row is found through LlvmpipePair;
        // the floor shares our CsvThreads.
        Panel.Groups.push_back({R.Threads, Time(&R), Time(FindRow(Rows, Size, "llvmpipe", R.LlvmpipePair)),
                                Time(FindRow(Rows, Size, "floor", R.CsvThreads))});
    }
    return Panel;
}

// Per phase and thread count, milliseconds per frame: median with the fastest and the slowest
// sweep.
void PrintPhases(const TSize& Size, int64_t Frames, const std::vector<std::string>& Names,
                 const std::vector<std::string>& Labels, const std::vector<std::vector<std::vector<double>>>& Phases,
                 const std::vector<std::string>& Loads) {
    std::printf("\n%s: phases of our frame, each as its own step, ms/frame median (min-max)\n", Size.Label().c_str());
    std::printf("  %-14s", "threads");
    for (const std::string& Name : Names) std::printf(" %-24s", Name.c_str());
    std::printf(" %-10s %s\n", "sum", "load before-after");
    for (size_t T = 0; T < Labels.size(); ++T) {
        std::printf("  %-14s", Labels[T].c_str());
        double Sum = 0;
        for (const std::vector<double>& V : Phases[T]) {
            const double F = static_cast<double>(Frames);
            const double Mid = Median(V) * 1000.0 / F;
            // This adds up medians, which can differ from the median of whole sweeps: phases
            // taking 1, 2, 9 and 9, 2, 1 sum to 4, though the sweeps total 10, 4 and 10.
            Sum += Mid;
            const std::string Text = Sig(Mid) + " (" + Sig(*std::min_element(V.begin(), V.end()) * 1000.0 / F) + "-" +
                                     Sig(*std::max_element(V.begin(), V.end()) * 1000.0 / F) + ")";
            std::printf(" %-24s", Text.c_str());
        }
        // Each entry of Loads is a finished text for the whole thread count, printed as it stands.
        std::printf(" %-10s %s\n", Sig(Sum).c_str(), Loads[T].c_str());
    }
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
    // Looked up as CsvThreads, so the run on all threads is found under its plain number.
    const std::string AllThreads = std::to_string(engine::HardwareThreads());
    // Our frame rate over another row's: Ratio(ours, other) >= Want.
    const auto Speed = [&](const TSize& S, const std::string& Threads, const std::string& Contender,
                           const std::string& OtherThreads, double Want, const std::string& Text) {
        const TRow* Ours = FindRow(Rows, S, "ours", Threads);
        const TRow* Other = FindRow(Rows, S, Contender, OtherThreads);
        // A pair not measured is passed over without being counted, so it shows neither PASS nor
        // MISS.
        if (!Ours || !Other || Other->Fps <= 0) return;
        const double Ratio = Ours->Fps / Other->Fps;
        // The verdict uses the unrounded ratio: 3.996 against a target of 4 prints as "4.00x" and
        // is still a MISS.
        Target(Ratio >= Want, S.Label() + ", " + Text + ": " + Fixed(Ratio, 2) + "x (target >= " + Fixed(Want, 1) + "x)");
    };
    // Our time over the floor's at one thread: at most Want.
    const auto Floor = [&](const TSize& S, double Want) {
        const TRow* Ours = FindRow(Rows, S, "ours", "1");
        const TRow* F = FindRow(Rows, S, "floor", "1");
        if (!Ours || !F || F->Ms <= 0) return;
        // Here lower is better: 6 ms against a floor of 5 ms is 1.20x, which meets a target of
        // 1.5.
        Target(Ours->Ms <= Want * F->Ms, S.Label() + ", 1 thread: " + Fixed(Ours->Ms / F->Ms, 2) +
                                             "x the floor's time (target <= " + Fixed(Want, 1) + "x)");
    };
    if (Llvmpipe) {
        Speed(Small, "1", "llvmpipe", "0", 4, "1 thread against llvmpipe LP_NUM_THREADS=0");
        Speed(Small, AllThreads, "llvmpipe", "default", 12, "all cores against llvmpipe default");
    }
    // These two compare our own rows with each other, so they apply without llvmpipe too.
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

} // namespace bench
