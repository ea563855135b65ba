/*
 * Turns benchmark figures into SVG text. Each chart function fixes the picture's size from its
 * panels, writes title and legend, and then draws one panel after another from left to right. A
 * panel first finds its largest value, gets a rounded axis from NiceAxis, and maps milliseconds to
 * coordinates through a small lambda that grid lines and bars share. The SVG builder appends
 * elements in call order, and later ones cover earlier ones, so grid lines come before bars and
 * bars before their labels.
 */
#include "bench/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace bench {

namespace {

// One pass over the input, so the '&' of a replacement is not escaped again: "a<b" becomes
// "a&lt;b".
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

// A coordinate.
std::string Num(double V) {
    char Buffer[32];
    // One decimal is a tenth of a pixel. The decimal sign follows the C locale, and SVG needs a
    // point, so the program has to keep a numeric locale that writes one.
    std::snprintf(Buffer, sizeof Buffer, "%.1f", V);
    return Buffer;
}

// A time in milliseconds as a label: 0.25, 3.6, 19.7, 152.
std::string MsLabel(double V) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, V >= 100 ? "%.0f" : V >= 1 ? "%.1f" : "%.2f", V);
    return Buffer;
}

// An axis mark: 0, 0.5, 2.5, 20.
std::string AxisLabel(double V) {
    char Buffer[32];
    std::snprintf(Buffer, sizeof Buffer, "%g", V);
    return Buffer;
}

// An axis from 0 to at least Max in steps of 1, 2, 2.5 or 5 times a power of ten.
struct TAxis {
    double Top = 1, Step = 1;
};
TAxis NiceAxis(double Max) {
    // Written as a negation so that NaN, as well as zero and negative values, falls back to 1; the
    // logarithm below needs a positive number.
    if (!(Max > 0)) Max = 1;
    // Aims at about five steps. For Max 21, Raw is 4.2 and Power 1, the first factor that reaches
    // 4.2 is 5, and the axis runs to 25 in steps of 5.
    const double Raw = Max / 5;
    const double Power = std::pow(10.0, std::floor(std::log10(Raw)));
    // Kept when even 5 * Power is below Raw: for Max 40, Raw is 8, so the step is 10.
    double Step = Power * 10;
    for (const double F : {1.0, 2.0, 2.5, 5.0})
        if (F * Power >= Raw) {
            Step = F * Power;
            break;
        }
    // The small subtraction stops a rounding error from adding a whole step when Max is already a
    // multiple of Step.
    return {std::ceil(Max / Step - 1e-9) * Step, Step};
}

// An SVG document under construction.
class TSvg {
public:
    TSvg(double Width, double Height) {
        // The viewBox equals the size in pixels, so one unit is one pixel at natural size. The
        // white rectangle comes first and lies under everything drawn later.
        Text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
               Num(Width) + "\" height=\"" + Num(Height) + "\" viewBox=\"0 0 " + Num(Width) + " " + Num(Height) +
               "\" font-family=\"sans-serif\" font-size=\"12\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    }
    void Rect(double X, double Y, double W, double H, const std::string& Fill, const std::string& Extra = "") {
        // Negative sizes are an error in SVG, so they are cut to 0. Fill and Extra go in
        // unescaped, and Extra has to begin with a space to stand apart from the attribute before
        // it.
        Text += "<rect x=\"" + Num(X) + "\" y=\"" + Num(Y) + "\" width=\"" + Num(std::max(W, 0.0)) + "\" height=\"" +
                Num(std::max(H, 0.0)) + "\" fill=\"" + Fill + "\"" + Extra + "/>\n";
    }
    void Line(double X1, double Y1, double X2, double Y2, const std::string& Stroke, double Width = 1) {
        Text += "<line x1=\"" + Num(X1) + "\" y1=\"" + Num(Y1) + "\" x2=\"" + Num(X2) + "\" y2=\"" + Num(Y2) +
                "\" stroke=\"" + Stroke + "\" stroke-width=\"" + Num(Width) + "\"/>\n";
    }
    // Anchor: start, middle or end; Extra: more attributes.
    void Label(double X, double Y, const std::string& Words, const std::string& Anchor = "start",
               const std::string& Extra = "") {
        Text += "<text x=\"" + Num(X) + "\" y=\"" + Num(Y) + "\" text-anchor=\"" + Anchor + "\"" + Extra + ">" +
                Escape(Words) + "</text>\n";
    }
    // A swatch and its words; returns the x after them.
    double Key(double X, double Y, const std::string& Fill, const std::string& Words) {
        Rect(X, Y - 10, 14, 12, Fill);
        Label(X + 19, Y, Words);
        // The text width is an estimate of 6.6 pixels per byte: "ours" advances X by 19 + 26.4 +
        // 22 = 67.4. Characters of several bytes count more than once, which only widens the gap.
        return X + 19 + 6.6 * static_cast<double>(Words.size()) + 22;
    }
    // Returns a copy with the closing tag and leaves Text open.
    std::string End() { return Text + "</svg>\n"; }

private:
    std::string Text;
};

const char* const OursColour = "#2166ac";
const char* const LlvmpipeColour = "#f4a582";
const char* const FloorColour = "#1a1a1a";

// The part of a thread label before its note: "8" of "8 (default)"; and the note, "default".
std::string ThreadsNumber(const std::string& Label) { return Label.substr(0, Label.find(' ')); }
std::string ThreadsNote(const std::string& Label) {
    // Takes what lies between the first '(' and the last ')': "8 (default, all)" gives "default,
    // all". A label without both gives an empty note, and the callers then draw none.
    const size_t Open = Label.find('('), Close = Label.rfind(')');
    return Open == std::string::npos || Close == std::string::npos || Close < Open ? ""
                                                                                   : Label.substr(Open + 1, Close - Open - 1);
}

} // namespace

std::string VersusChart(const std::string& Title, const std::string& Note, const std::vector<TVersusPanel>& Panels) {
    const double PanelW = 330, PlotH = 260, Top = 104, Side = 16;
    // At least 900 wide so that the legend has room; three panels need 32 + 990 = 1022.
    const double Width = std::max(900.0, Side * 2 + PanelW * static_cast<double>(Panels.size()));
    const double Height = Top + 30 + PlotH + 74;
    TSvg Svg(Width, Height);
    Svg.Label(Side, 24, Title, "start", " font-size=\"16\" font-weight=\"bold\"");
    Svg.Label(Side, 44, Note, "start", " fill=\"#555555\"");
    double X = Side;
    X = Svg.Key(X, 70, OursColour, "ours");
    X = Svg.Key(X, 70, LlvmpipeColour, "llvmpipe at the same thread count (1: no worker threads; all: its default)");
    Svg.Line(X, 66, X + 16, 66, FloorColour, 2.5);
    Svg.Label(X + 21, 70, "floor: clear, copy out, white fill");
    Svg.Label(Side, 90,
              "milliseconds per frame, lower is faster; thin lines: fastest to slowest sweep; "
              "\u00d7N: ours is N times as fast as llvmpipe",
              "start", " fill=\"#555555\"");

    for (size_t P = 0; P < Panels.size(); ++P) {
        const TVersusPanel& Panel = Panels[P];
        // The margins inside a panel's 330 pixels leave 46 on the left for axis labels and 14 on
        // the right. The first panel's plot runs from 62 to 332.
        const double Left = Side + PanelW * static_cast<double>(P) + 46, Right = Side + PanelW * static_cast<double>(P + 1) - 14;
        const double PlotTop = Top + 30, Bottom = PlotTop + PlotH;
        double Max = 0;
        for (const TVersusGroup& G : Panel.Groups)
            for (const TChartTime* T : {&G.Ours, &G.Llvmpipe, &G.Floor}) Max = std::max({Max, T->Ms, T->Max});
        // Five percent of headroom above the slowest sweep: a maximum of 20 gives 21 and so an
        // axis to 25.
        const TAxis Axis = NiceAxis(Max * 1.05);
        // SVG's y grows downwards, so the value is subtracted from the bottom edge.
        const auto Y = [&](double Ms) { return Bottom - Ms / Axis.Top * PlotH; };

        Svg.Label((Left + Right) / 2, Top + 14, Panel.Size, "middle", " font-size=\"14\" font-weight=\"bold\"");
        // V is built by repeated addition, and the tolerance keeps the top mark when the sum ends
        // slightly above Axis.Top.
        for (double V = 0; V <= Axis.Top + 1e-9; V += Axis.Step) {
            Svg.Line(Left, Y(V), Right, Y(V), V == 0 ? "#444444" : "#e0e0e0");
            Svg.Label(Left - 6, Y(V) + 4, AxisLabel(V), "end", " fill=\"#444444\"");
        }
        Svg.Label(Left - 6, PlotTop - 10, "ms", "end", " fill=\"#444444\"");

        // The minimum of 1 avoids a division by zero for a panel without groups.
        const double GroupW = (Right - Left) / static_cast<double>(std::max<size_t>(Panel.Groups.size(), 1));
        // Two bars take at most 68 % of a group's width, which keeps neighbouring groups apart.
        const double BarW = std::min(24.0, GroupW * 0.34);
        for (size_t I = 0; I < Panel.Groups.size(); ++I) {
            const TVersusGroup& G = Panel.Groups[I];
            const double Centre = Left + GroupW * (static_cast<double>(I) + 0.5);
            const auto Bar = [&](const TChartTime& T, double X0, const char* Colour) {
                // A time of 0 means not measured: no bar and no spread, while the other bar keeps
                // its place.
                if (!(T.Ms > 0)) return;
                Svg.Rect(X0, Y(T.Ms), BarW, Bottom - Y(T.Ms), Colour);
                // With a single sweep the two ends are equal, and no spread line is drawn.
                if (T.Max > T.Min) {
                    const double Mid = X0 + BarW / 2;
                    Svg.Line(Mid, Y(T.Min), Mid, Y(T.Max), "#555555");
                    Svg.Line(Mid - 3, Y(T.Max), Mid + 3, Y(T.Max), "#555555");
                    Svg.Line(Mid - 3, Y(T.Min), Mid + 3, Y(T.Min), "#555555");
                }
            };
            Bar(G.Ours, Centre - BarW - 1, OursColour);
            Bar(G.Llvmpipe, Centre + 1, LlvmpipeColour);
            if (G.Floor.Ms > 0) Svg.Line(Centre - BarW - 5, Y(G.Floor.Ms), Centre + BarW + 5, Y(G.Floor.Ms), FloorColour, 2.5);
            Svg.Label(Centre, Bottom + 16, ThreadsNumber(G.Threads), "middle");
            const std::string Remark = ThreadsNote(G.Threads);
            if (!Remark.empty()) Svg.Label(Centre, Bottom + 29, Remark, "middle", " font-size=\"10\" fill=\"#555555\"");
            if (G.Ours.Ms > 0 && G.Llvmpipe.Ms > 0) {
                // Time over time, so above 1 means ours is faster: 40 ms against 10 ms gives 4.0,
                // drawn in green.
                const double Ratio = G.Llvmpipe.Ms / G.Ours.Ms;
                char Text[32];
                std::snprintf(Text, sizeof Text, "\u00d7%.1f", Ratio);
                Svg.Label(Centre, Bottom + 46, Text, "middle",
                          std::string(" font-weight=\"bold\" fill=\"") + (Ratio >= 1 ? "#1b7837" : "#b2182b") + "\"");
            }
        }
        Svg.Label((Left + Right) / 2, Bottom + 64, "threads", "middle", " fill=\"#444444\"");
    }
    return Svg.End();
}

std::string PhaseChart(const std::string& Title, const std::string& Note, const std::vector<std::string>& PhaseNames,
                       const std::vector<TPhasePanel>& Panels) {
    const char* const Colours[] = {"#bebada", "#fdb462", "#2166ac", "#4dac26", "#d9d9d9", "#fb8072", "#80b1d3"};
    const size_t ColourCount = sizeof Colours / sizeof Colours[0];
    // The picture is as high as the panel with the most bars needs; starting at 1 keeps a plot
    // area when there are none.
    size_t Rows = 1;
    for (const TPhasePanel& P : Panels) Rows = std::max(Rows, P.Bars.size());
    const double PanelW = 330, BarH = 24, Gap = 12, Top = 90, Side = 16;
    const double PlotH = static_cast<double>(Rows) * (BarH + Gap);
    const double Width = std::max(900.0, Side * 2 + PanelW * static_cast<double>(Panels.size()));
    const double Height = Top + 30 + PlotH + 46;
    TSvg Svg(Width, Height);
    Svg.Label(Side, 24, Title, "start", " font-size=\"16\" font-weight=\"bold\"");
    Svg.Label(Side, 44, Note, "start", " fill=\"#555555\"");
    double X = Side;
    // Legend and bars both index the palette by phase number modulo its length, so they agree, and
    // an eighth phase would reuse the first colour.
    for (size_t I = 0; I < PhaseNames.size(); ++I) X = Svg.Key(X, 70, Colours[I % ColourCount], PhaseNames[I]);
    Svg.Label(X, 70, "(milliseconds per frame; the number after a bar is their sum)", "start", " fill=\"#555555\"");

    for (size_t P = 0; P < Panels.size(); ++P) {
        const TPhasePanel& Panel = Panels[P];
        const double Left = Side + PanelW * static_cast<double>(P) + 64, Right = Side + PanelW * static_cast<double>(P + 1) - 34;
        const double PlotTop = Top + 30;
        double Max = 0;
        for (const TPhaseBar& B : Panel.Bars) {
            double Sum = 0;
            // Negative times count as 0 here and in the drawing loop below, so the axis fits the
            // bar that is drawn.
            for (const double Ms : B.Ms) Sum += std::max(Ms, 0.0);
            Max = std::max(Max, Sum);
        }
        const TAxis Axis = NiceAxis(Max);
        const auto XAt = [&](double Ms) { return Left + Ms / Axis.Top * (Right - Left); };
        // The axis sits under this panel's own bars, which may be higher up than in a panel with
        // more of them.
        const double Bottom = PlotTop + static_cast<double>(Panel.Bars.size()) * (BarH + Gap);

        Svg.Label((Left + Right) / 2, Top + 14, Panel.Size, "middle", " font-size=\"14\" font-weight=\"bold\"");
        for (double V = 0; V <= Axis.Top + 1e-9; V += Axis.Step) {
            Svg.Line(XAt(V), PlotTop - 4, XAt(V), Bottom, V == 0 ? "#444444" : "#e0e0e0");
            Svg.Label(XAt(V), Bottom + 16, AxisLabel(V), "middle", " fill=\"#444444\"");
        }
        Svg.Label((Left + Right) / 2, Bottom + 34, "ms per frame", "middle", " fill=\"#444444\"");
        Svg.Label(Left - 8, PlotTop - 8, "threads", "end", " font-size=\"10\" fill=\"#555555\"");
        for (size_t I = 0; I < Panel.Bars.size(); ++I) {
            const TPhaseBar& B = Panel.Bars[I];
            const double Y0 = PlotTop + static_cast<double>(I) * (BarH + Gap) + Gap / 2;
            Svg.Label(Left - 8, Y0 + BarH / 2 + 4, B.Threads.substr(0, B.Threads.find(' ')), "end");
            const std::string Remark = ThreadsNote(B.Threads);
            if (!Remark.empty())
                Svg.Label(Left - 8, Y0 + BarH / 2 + 15, Remark, "end", " font-size=\"9\" fill=\"#555555\"");
            double At = 0;
            for (size_t K = 0; K < B.Ms.size(); ++K) {
                const double Ms = std::max(B.Ms[K], 0.0);
                // Both edges come from the running sum, so a segment begins where the one before
                // it ended.
                const double X0 = XAt(At), X1 = XAt(At + Ms);
                Svg.Rect(X0, Y0, X1 - X0, BarH, Colours[K % ColourCount], " stroke=\"white\" stroke-width=\"0.5\"");
                const std::string Text = MsLabel(Ms);
                // The label is left out when the segment is too narrow, by an estimate of 7 pixels
                // per character plus 4: "3.6" needs more than 25.
                if (X1 - X0 > 7.0 * static_cast<double>(Text.size()) + 4)
                    Svg.Label((X0 + X1) / 2, Y0 + BarH / 2 + 4, Text, "middle",
                              K % ColourCount == 2 ? " fill=\"white\"" : "");
                At += Ms;
            }
            // At now holds the sum of the bar's phases; the right margin of the panel leaves room
            // for this label.
            Svg.Label(XAt(At) + 4, Y0 + BarH / 2 + 4, MsLabel(At), "start", " font-weight=\"bold\"");
        }
    }
    return Svg.End();
}

} // namespace bench
