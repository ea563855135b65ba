/*
 * Holds the help text of the viewer options and turns the words typed for shading, background and
 * view into engine values. The three readers share one contract: success returns the value and
 * leaves Why alone, failure returns an empty optional and sets Why to a message that opens with
 * the option's name. Nothing here prints or exits; reporting is left to the caller.
 */
#include "cli/viewer.h"
#include "cli/options.h"

#include <cctype>

namespace engine::cli {

std::string ViewerHelp() {
    // The defaults are plain text, so a change to those in TSceneOptions has to be repeated here
    // by hand.
    return "  --shading MODE   how a model is lit: smooth (each corner's normal, the default for a\n"
           "                   model), flat (each triangle's), none (the colours as drawn, the\n"
           "                   demo scene's default); a light at the eye with an ambient share\n"
           "  --background C   colour of what no triangle covers: #RRGGBB, or white, black, grey,\n"
           "                   slate (default: white for the demo scene, slate for a model)\n"
           "  --view A,E,D     the eye at azimuth A and elevation E degrees and D units from the\n"
           "                   scene's centre (D from 8.5 to 40, E from -89 to 89), turned by the\n"
           "                   orbit from the first frame's tick: --tick 0 shows exactly that\n"
           "                   view (default: a model's front from 20 degrees above at 10 units,\n"
           "                   0,20,10; the demo scene's own circle)\n"
           "  --strict         refuse a model whose MTL file or picture is missing or unreadable\n"
           "                   (default: a warning on standard error, and those materials in grey)\n";
}

std::optional<TShading> ReadShading(const std::string& Name, const std::string& Text, std::string& Why) {
    TShading Mode;
    if (ShadingByName(Text, Mode)) return Mode;
    Why = Name + " takes none, flat or smooth, not '" + Text + "'";
    return std::nullopt;
}

std::optional<TColor> ReadBackground(const std::string& Name, const std::string& Text, std::string& Why) {
    if (Text == "white") return clWhite;
    if (Text == "black") return clBlack;
    if (Text == "grey" || Text == "gray") return TColor{0x808080};
    if (Text == "slate") return ModelBackground;
    // The # is optional: FF8000 reads like #FF8000.
    const std::string Hex = !Text.empty() && Text[0] == '#' ? Text.substr(1) : Text;
    bool Good = Hex.size() == 6;
    // The cast keeps isxdigit defined for negative chars; the x of a 0x prefix fails this test
    // too.
    for (const char C : Hex) Good = Good && std::isxdigit(static_cast<unsigned char>(C));
    if (!Good) {
        Why = Name + " takes #RRGGBB (hexadecimal) or white, black, grey or slate, not '" + Text + "'";
        return std::nullopt;
    }
    // Six checked digits give at most 0xFFFFFF, so stoul cannot throw; #FF8000 ends up as the
    // TColor 0x0080FF.
    const uint32_t RGB = static_cast<uint32_t>(std::stoul(Hex, nullptr, 16));
    // TColor holds red in its lowest byte.
    return TColor{(RGB >> 16 & 0xFF) | (RGB & 0xFF00) | (RGB & 0xFF) << 16};
}

std::optional<TView> ReadView(const std::string& Name, const std::string& Text, std::string& Why) {
    TView View;
    std::string Message;
    if (ParseView(Text, View, Message)) return View;
    Why = Name + " takes " + Message;
    return std::nullopt;
}

} // namespace engine::cli
