// The model viewer's options, read the same way by every program: --shading, --background,
// --view and --strict.
#pragma once

#include "engine/shading.h"
#include "engine/view.h"
#include "platform/graphics.h"

#include <optional>
#include <string>

namespace engine::cli {

// The help lines of the four options, for a program's --help.
std::string ViewerHelp();

// --shading none|flat|smooth; otherwise nothing, with the reason in Why.
std::optional<TShading> ParseShading(const std::string& Text, std::string& Why);
// --background: "#RRGGBB" or "RRGGBB" in hexadecimal, or one of white, black, grey (128,
// 128, 128) and slate (the models' default); otherwise nothing, with the reason in Why.
std::optional<TColor> ParseBackground(const std::string& Text, std::string& Why);
// --view AZIMUTH,ELEVATION,DISTANCE (see ParseView); otherwise nothing, with the reason in Why.
std::optional<TView> ParseViewOption(const std::string& Text, std::string& Why);

} // namespace engine::cli
