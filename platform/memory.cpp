#include "platform/memory.h"

#include <cstdint>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

namespace engine {

void AdviseLargePages(void* Data, size_t Bytes) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__) && defined(MADV_HUGEPAGE)
    // Pages of 2 MB; below 4 MB a range may hold none whole, and the first touches cost little.
    constexpr uintptr_t Large = uintptr_t{2} << 20;
    if (!Data || Bytes < 2 * Large) return;
    const uintptr_t Begin = (reinterpret_cast<uintptr_t>(Data) + Large - 1) & ~(Large - 1);
    const uintptr_t End = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(Large - 1);
    // Advice only: a system that refuses it (large pages turned off) leaves the pages as they are.
    if (End > Begin) madvise(reinterpret_cast<void*>(Begin), End - Begin, MADV_HUGEPAGE);
#else
    (void)Data;
    (void)Bytes;
#endif
}

} // namespace engine
