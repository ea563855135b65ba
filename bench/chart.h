// A line chart of frame rate against image size, written as SVG.
#pragma once

#include <string>
#include <vector>

namespace bench {

struct TChartPoint {
    double Pixels = 0;   // width x height
    double Fps = 0;
};

struct TChartSeries {
    std::string Label;
    std::string Colour;     // an SVG colour such as "#1f77b4"
    std::string Dash;       // SVG stroke-dasharray, "" for a solid line
    std::vector<TChartPoint> Points;
};

struct TChartAxisMark {
    double Pixels = 0;
    std::string Label;      // such as "616x540"
};

// The SVG document: x is the pixel count and y the frame rate, both on log scales; one line
// with markers per series, a legend on the right.
std::string RenderChart(const std::string& Title, const std::vector<TChartAxisMark>& Sizes,
                        const std::vector<TChartSeries>& Series);

} // namespace bench
