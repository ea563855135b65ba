// engine-bench's charts, written as SVG: one picture per question, one panel per image size.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Milliseconds per frame: the median sweep, the fastest and the slowest. Ms 0: not measured.
struct TChartTime {
    double Ms = 0, Min = 0, Max = 0;
};

// One thread count at one size: our frame time, llvmpipe's at the paired thread count and the
// floor's at ours.
struct TVersusGroup {
    std::string Threads;   // such as "1", "8 (default)", "15 (all)"
    TChartTime Ours, Llvmpipe, Floor;
};

struct TVersusPanel {
    std::string Size;      // such as "616x540"
    std::vector<TVersusGroup> Groups;
};

// "How fast is a frame, against llvmpipe?": per size, per thread count, our bar beside
// llvmpipe's (with the spread of the sweeps), the floor marked across both, and how many times
// faster ours is. Note is a line under the title, such as the machine and its load.
std::string VersusChart(const std::string& Title, const std::string& Note, const std::vector<TVersusPanel>& Panels);

// One thread count's phases, in the order of the chart's phase names.
struct TPhaseBar {
    std::string Threads;
    std::vector<double> Ms;
};

struct TPhasePanel {
    std::string Size;
    std::vector<TPhaseBar> Bars;
};

// "Where does a frame's time go?": per size, one bar per thread count split into the phases.
std::string PhaseChart(const std::string& Title, const std::string& Note, const std::vector<std::string>& PhaseNames,
                       const std::vector<TPhasePanel>& Panels);

} // namespace bench
