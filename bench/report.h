// engine-bench's report: the rows of the table, the table itself, the CSV, the charts' panels
// and the speed targets.
#pragma once

#include "bench/chart.h"
#include "bench/options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// One contender at one size and thread count.
struct TRow {
    std::string Contender;     // ours, llvmpipe, floor, copy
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

// The machine the run is on.
struct TMachine {
    int32_t Cores = 0;
    std::string Model;
    std::string Load;   // the 1-minute load average at the start, from /proc/loadavg
};
TMachine ReadMachine();
// The 1-minute load average, from /proc/loadavg ("?" where unknown).
std::string LoadAverage();

double Median(std::vector<double> V);
// V with Digits digits after the point.
std::string Fixed(double V, int Digits);

// The row of Frames frames whose sweeps took Times seconds, Pixels filled pixels per sweep;
// its load average after is read now.
TRow MakeRow(std::string Contender, std::string Threads, std::string CsvThreads, const TSize& Size,
             int64_t Frames, const std::vector<double>& Times, int64_t Pixels, std::string LoadBefore);
// The row of Contender at Size with CsvThreads, or null.
const TRow* FindRow(const std::vector<TRow>& Rows, const TSize& Size, const std::string& Contender,
                    const std::string& CsvThreads);

// The table of the rows at Size.
void PrintTable(const TSize& Size, int64_t Frames, int64_t Pixels, const std::vector<TRow>& Rows);
// The phases at Size (Names, see RunPhases): per thread count (Labels) and phase,
// milliseconds per frame, the median with the fastest and the slowest sweep.
void PrintPhases(const TSize& Size, int64_t Frames, const std::vector<std::string>& Names,
                 const std::vector<std::string>& Labels, const std::vector<std::vector<std::vector<double>>>& Phases,
                 const std::vector<std::string>& Loads);
// The speed targets, each PASS or MISS, for the rows measured; none apply to other sizes and
// thread counts.
void PrintTargets(const std::vector<TRow>& Rows, bool Llvmpipe);

// The rows as CSV, with a header line.
std::string Csv(const std::vector<TRow>& Rows);
// The first chart's panel at Size: per thread count of ours, our time, the paired llvmpipe
// row's (as in the table) and the floor's.
TVersusPanel VersusPanel(const std::vector<TRow>& Rows, const TSize& Size);
// The phases chart's panel at Size, from the seconds of every sweep per thread count and phase.
TPhasePanel PhasePanel(const TSize& Size, int64_t Frames, const std::vector<std::string>& Labels,
                       const std::vector<std::vector<std::vector<double>>>& Phases);
// FILE.svg's companion for the phases: FILE-phases.svg.
std::string PhaseChartPath(const std::string& Path);

// Checks before the run that Path's folder is there, so that a long run does not end in a
// file that cannot be written; exits with status 1 otherwise.
void CheckOutputFolder(const std::string& Path);
// Text as the whole file Path; exits with status 1 when it cannot be written.
void WriteFile(const std::string& Path, const std::string& Text);

} // namespace bench
