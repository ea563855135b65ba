/*
 * Writes the help text of the fill-kernel option and turns a kernel's name into its value. Help
 * and refusals both take the runnable kernels from FillKernelsHere, so they agree.
 */
#include "cli/kernel.h"
#include "cli/options.h"
#include "engine/raster.h"

namespace engine::cli {

namespace {

// Every kernel's name: "plain, scalar, avx2, avx512, neon or simd128".
std::string EveryKernel() {
    std::string Names;
    const auto& All = AllFillKernels();
    // The last name is joined with " or ", the others with commas: three names read "a, b or c",
    // and a single one stands alone.
    for (size_t I = 0; I < All.size(); ++I)
        Names += (I == 0 ? "" : I + 1 == All.size() ? " or " : ", ") + std::string(FillKernelName(All[I]));
    return Names;
}

} // namespace

std::string KernelHelp() {
    return "  --kernel NAME    fill kernel: plain (the reference, pixel by pixel: slow), scalar (the\n"
           "                   portable loops) or a vector kernel: avx2, avx512, neon or simd128; the\n"
           "                   pixels are the same for every kernel. This processor and build run:\n"
           "                   " +
           FillKernelsHere() + " (default " + FillKernelName(FastestFillKernel()) + ")\n";
}

std::optional<TFillKernel> ReadKernel(const std::string& Name, const std::string& Text, std::string& Why) {
    TFillKernel Kernel;
    if (!FillKernelByName(Text, Kernel)) {
        Why = Name + " takes " + EveryKernel() + ", not '" + Text + "' (this processor runs " + FillKernelsHere() + ")";
        return std::nullopt;
    }
    // Has to follow the name lookup, which sets Kernel. A known name that cannot run here gets its
    // own message.
    if (!FillKernelAvailable(Kernel)) {
        Why = Name + " " + Text + " does not run here: this processor and build run " + FillKernelsHere();
        return std::nullopt;
    }
    return Kernel;
}

} // namespace engine::cli
