#include "cli/kernel.h"

namespace engine::cli {

std::optional<TFillKernel> ParseKernel(const std::string& Text, std::string& Why) {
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

} // namespace engine::cli
