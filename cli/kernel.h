// The help of the --kernel option of the programs that render (cli/options.h reads it).
#pragma once

#include <string>

namespace engine::cli {

// The --kernel option's text for the programs' help: every kernel by name, those that this
// processor and build run, and the default.
std::string KernelHelp();

} // namespace engine::cli
