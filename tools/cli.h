// Command-line helpers shared by the tools.
#pragma once

#include "engine/raster.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace engine {

// Text as a whole decimal number within [Min, Max], or nothing.
inline std::optional<int64_t> ParseInteger(const std::string& Text, int64_t Min, int64_t Max) {
    if (Text.empty()) return std::nullopt;
    char* End = nullptr;
    errno = 0;
    const long long V = std::strtoll(Text.c_str(), &End, 10);
    if (errno != 0 || *End != '\0' || V < Min || V > Max) return std::nullopt;
    return V;
}

// The --kernel option's text, shared by the tools' help.
inline constexpr const char* KernelHelp =
    "  --kernel NAME    fill kernel: plain (the reference, pixel by pixel: slow), scalar or\n"
    "                   avx2 (default: the fastest this processor runs, avx2 where it can);\n"
    "                   the pixels are the same for every kernel\n";

// The fill kernel a --kernel value names; otherwise nothing, with the reason in Why (an
// unknown name, or a kernel that this processor or build does not run).
inline std::optional<TFillKernel> ParseKernel(const std::string& Text, std::string& Why) {
    TFillKernel Kernel;
    if (!FillKernelByName(Text, Kernel)) {
        Why = "--kernel takes plain, scalar or avx2, not '" + Text + "'";
        return std::nullopt;
    }
    if (!FillKernelAvailable(Kernel)) {
        Why = "--kernel " + Text + " does not run here: this processor (or this build) has no AVX2; use --kernel scalar or --kernel plain";
        return std::nullopt;
    }
    return Kernel;
}

} // namespace engine
