/*
 * Readings go through one swappable function pointer, which selects the plain, shifted or frozen
 * counter; the latter two read their value from shared atomics.
 */
#include "platform/ticks.h"

#include <atomic>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <ctime>
#endif

namespace engine {

namespace {

#ifdef _WIN32
// The system's own millisecond counter.
uint32_t MonotonicTicks() { return ::GetTickCount(); }
#else
uint32_t MonotonicTicks() {
    timespec Now{};
    clock_gettime(CLOCK_MONOTONIC, &Now);
    // Widened to 64 bits before multiplying, so only the cast below wraps, modulo 2^32.
    const uint64_t Ms = static_cast<uint64_t>(Now.tv_sec) * 1000u +
                        static_cast<uint64_t>(Now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(Ms);
}
#endif

std::atomic<TTickSource> Source{&MonotonicTicks};

// StartTickCount's difference from the monotonic clock, and FreezeTickCount's reading.
std::atomic<uint32_t> Offset{0}, Frozen{0};
uint32_t OffsetTicks() { return MonotonicTicks() + Offset.load(std::memory_order_relaxed); }
uint32_t FrozenTicks() { return Frozen.load(std::memory_order_relaxed); }

} // namespace

uint32_t MonotonicTickCount() { return MonotonicTicks(); }

uint32_t GetTickCount() { return Source.load(std::memory_order_relaxed)(); }

void SetTickSource(TTickSource NewSource) {
    // Null is replaced here, so GetTickCount can call Source unchecked.
    Source.store(NewSource ? NewSource : &MonotonicTicks, std::memory_order_relaxed);
}

void StartTickCount(uint32_t At) {
    // Unsigned wrap-around lets At lie below the clock: At 100 with the clock at 250 stores 2^32 -
    // 150, and at 260 the counter reads 110.
    Offset.store(At - MonotonicTicks(), std::memory_order_relaxed);
    SetTickSource(&OffsetTicks);
}

void FreezeTickCount(uint32_t At) {
    Frozen.store(At, std::memory_order_relaxed);
    SetTickSource(&FrozenTicks);
}

} // namespace engine
