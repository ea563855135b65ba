// The --kernel option of the programs that render.
#pragma once

#include "engine/raster.h"

#include <optional>
#include <string>

namespace engine::cli {

// The --kernel option's text for the programs' help: every kernel by name, those that this
// processor and build run, and the default.
std::string KernelHelp();

// The fill kernel a --kernel value names; otherwise nothing, with the reason in Why (an
// unknown name, or a kernel that this processor or build does not run), naming the kernels
// that run here.
std::optional<TFillKernel> ParseKernel(const std::string& Text, std::string& Why);

} // namespace engine::cli
