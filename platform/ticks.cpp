#include "platform/ticks.h"

#include <atomic>
#include <ctime>

namespace engine {

namespace {

uint32_t MonotonicTicks() {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    const uint64_t Ms = static_cast<uint64_t>(Now.tv_sec) * 1000u +
                        static_cast<uint64_t>(Now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(Ms);
}

std::atomic<TTickSource> Source{&MonotonicTicks};

} // namespace

uint32_t MonotonicTickCount() { return MonotonicTicks(); }

uint32_t GetTickCount() { return Source.load(std::memory_order_relaxed)(); }

void SetTickSource(TTickSource NewSource) {
    Source.store(NewSource ? NewSource : &MonotonicTicks, std::memory_order_relaxed);
}

} // namespace engine
