// Millisecond tick counter.
#pragma once

#include <cstdint>

namespace engine {

// Milliseconds since the system started (monotonic clock), 32 bits, wrapping.
uint32_t GetTickCount();

// The monotonic clock itself in milliseconds, 32 bits, wrapping, whatever source is set.
uint32_t MonotonicTickCount();

// Replaces the counter's source, for tests; nullptr restores the monotonic clock.
using TTickSource = uint32_t (*)();
void SetTickSource(TTickSource Source);

} // namespace engine
