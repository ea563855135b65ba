#include "bench/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace bench {

namespace {

std::string Escape(const std::string& Text) {
    std::string Out;
    for (const char C : Text) {
        switch (C) {
        case '&': Out += "&amp;"; break;
        case '<': Out += "&lt;"; break;
        case '>': Out += "&gt;"; break;
        case '"': Out += "&quot;"; break;
        default: Out += C;
        }
    }
    return Out;
}

std::string Num(double V) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%.1f", V);
    return Buffer;
}

// A frame rate as a short axis label: 0.5, 2, 50, 1000, 20k.
std::string RateLabel(double V) {
    char Buffer[32];
    if (V >= 10000)
        std::snprintf(Buffer, sizeof Buffer, "%gk", V / 1000);
    else
        std::snprintf(Buffer, sizeof Buffer, "%g", V);
    return Buffer;
}

} // namespace

std::string RenderChart(const std::string& Title, const std::vector<TChartAxisMark>& Sizes,
                        const std::vector<TChartSeries>& Series) {
    const double Width = 960, Height = 560;
    const double Left = 90, Top = 56, Right = 660, Bottom = 480;

    double MinX = std::numeric_limits<double>::infinity(), MaxX = -MinX;
    for (const TChartAxisMark& M : Sizes) {
        MinX = std::min(MinX, std::log10(M.Pixels));
        MaxX = std::max(MaxX, std::log10(M.Pixels));
    }
    double MinY = std::numeric_limits<double>::infinity(), MaxY = -MinY;
    for (const TChartSeries& S : Series)
        for (const TChartPoint& P : S.Points)
            if (P.Fps > 0) {
                MinY = std::min(MinY, std::log10(P.Fps));
                MaxY = std::max(MaxY, std::log10(P.Fps));
            }
    if (!std::isfinite(MinX)) MinX = MaxX = 5;
    if (!std::isfinite(MinY)) MinY = MaxY = 1;
    const double PadX = std::max(0.12, (MaxX - MinX) * 0.08);
    MinX -= PadX;
    MaxX += PadX;
    MinY = std::floor(MinY);
    MaxY = std::max(std::ceil(MaxY), MinY + 1);

    auto X = [&](double Pixels) { return Left + (std::log10(Pixels) - MinX) / (MaxX - MinX) * (Right - Left); };
    auto Y = [&](double Fps) { return Bottom - (std::log10(Fps) - MinY) / (MaxY - MinY) * (Bottom - Top); };

    std::string Svg;
    Svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Num(Width) + "\" height=\"" + Num(Height) +
           "\" viewBox=\"0 0 " + Num(Width) + " " + Num(Height) +
           "\" font-family=\"sans-serif\" font-size=\"13\">\n";
    Svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    Svg += "<text x=\"" + Num((Left + Right) / 2) + "\" y=\"30\" text-anchor=\"middle\" font-size=\"16\">" +
           Escape(Title) + "</text>\n";

    // Horizontal grid at 1, 2 and 5 times each power of ten.
    for (int E = static_cast<int>(MinY); E <= static_cast<int>(MaxY); ++E)
        for (const double F : {1.0, 2.0, 5.0}) {
            const double V = F * std::pow(10.0, E);
            if (std::log10(V) > MaxY + 1e-9) continue;
            const double Py = Y(V);
            Svg += "<line x1=\"" + Num(Left) + "\" y1=\"" + Num(Py) + "\" x2=\"" + Num(Right) + "\" y2=\"" + Num(Py) +
                   "\" stroke=\"" + (F == 1.0 ? "#bbbbbb" : "#e4e4e4") + "\"/>\n";
            Svg += "<text x=\"" + Num(Left - 8) + "\" y=\"" + Num(Py + 4) + "\" text-anchor=\"end\">" + RateLabel(V) +
                   "</text>\n";
        }
    // Vertical grid at each size.
    for (const TChartAxisMark& M : Sizes) {
        const double Px = X(M.Pixels);
        Svg += "<line x1=\"" + Num(Px) + "\" y1=\"" + Num(Top) + "\" x2=\"" + Num(Px) + "\" y2=\"" + Num(Bottom) +
               "\" stroke=\"#e4e4e4\"/>\n";
        Svg += "<text x=\"" + Num(Px) + "\" y=\"" + Num(Bottom + 20) + "\" text-anchor=\"middle\">" +
               Escape(M.Label) + "</text>\n";
    }
    Svg += "<rect x=\"" + Num(Left) + "\" y=\"" + Num(Top) + "\" width=\"" + Num(Right - Left) + "\" height=\"" +
           Num(Bottom - Top) + "\" fill=\"none\" stroke=\"#444444\"/>\n";
    Svg += "<text x=\"" + Num((Left + Right) / 2) + "\" y=\"" + Num(Bottom + 48) +
           "\" text-anchor=\"middle\">image size (pixels per frame, log scale)</text>\n";
    Svg += "<text transform=\"translate(" + Num(Left - 58) + " " + Num((Top + Bottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">frames per second (log scale)</text>\n";

    double LegendY = Top + 8;
    for (const TChartSeries& S : Series) {
        std::string Points;
        for (const TChartPoint& P : S.Points)
            if (P.Fps > 0) Points += Num(X(P.Pixels)) + "," + Num(Y(P.Fps)) + " ";
        const std::string Dash = S.Dash.empty() ? "" : " stroke-dasharray=\"" + S.Dash + "\"";
        Svg += "<polyline points=\"" + Points + "\" fill=\"none\" stroke=\"" + S.Colour + "\" stroke-width=\"2\"" +
               Dash + "/>\n";
        for (const TChartPoint& P : S.Points)
            if (P.Fps > 0)
                Svg += "<circle cx=\"" + Num(X(P.Pixels)) + "\" cy=\"" + Num(Y(P.Fps)) + "\" r=\"3.5\" fill=\"" +
                       S.Colour + "\"/>\n";
        Svg += "<line x1=\"" + Num(Right + 20) + "\" y1=\"" + Num(LegendY) + "\" x2=\"" + Num(Right + 56) + "\" y2=\"" +
               Num(LegendY) + "\" stroke=\"" + S.Colour + "\" stroke-width=\"2\"" + Dash + "/>\n";
        Svg += "<circle cx=\"" + Num(Right + 38) + "\" cy=\"" + Num(LegendY) + "\" r=\"3.5\" fill=\"" + S.Colour +
               "\"/>\n";
        Svg += "<text x=\"" + Num(Right + 64) + "\" y=\"" + Num(LegendY + 4) + "\">" + Escape(S.Label) + "</text>\n";
        LegendY += 22;
    }
    Svg += "</svg>\n";
    return Svg;
}

} // namespace bench
