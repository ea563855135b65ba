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

// The counter of a front end told where to start (--tick, the page's ?tick=): from now on it
// reads At and runs on with the monotonic clock.
void StartTickCount(uint32_t At);
// The counter stopped at At: every reading gives At (--freeze).
void FreezeTickCount(uint32_t At);

} // namespace engine
