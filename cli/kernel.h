// The --kernel option of the programs that render.
#pragma once

#include "engine/raster.h"

#include <optional>
#include <string>

namespace engine::cli {

// The --kernel option's text, shared by the programs' help.
inline constexpr const char* KernelHelp =
    "  --kernel NAME    fill kernel: plain (the reference, pixel by pixel: slow), scalar or\n"
    "                   avx2 (default: the fastest this processor runs, avx2 where it can);\n"
    "                   the pixels are the same for every kernel\n";

// The fill kernel a --kernel value names; otherwise nothing, with the reason in Why (an
// unknown name, or a kernel that this processor or build does not run).
std::optional<TFillKernel> ParseKernel(const std::string& Text, std::string& Why);

} // namespace engine::cli
