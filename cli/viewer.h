// The help of the model viewer's options, the same in every program: --shading, --background,
// --view and --strict (cli/options.h reads their values).
#pragma once

#include <string>

namespace engine::cli {

// The help lines of the four options, for a program's --help.
std::string ViewerHelp();

} // namespace engine::cli
