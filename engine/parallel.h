// The engine's worker pool: rows of the back buffer are cleared and filled in parallel.
#pragma once

#include <cstdint>
#include <functional>

namespace engine {

// Number of threads that frames use (1, the default: everything on the calling thread).
// The pool is made or remade here, never per frame. Values below 1 count as 1.
void SetThreadCount(int32_t Threads);
int32_t ThreadCount();
// Threads the machine offers (at least 1).
int32_t HardwareThreads();

// Splits [0, Rows) into ThreadCount() consecutive ranges, part I being
// [Rows * I / T, Rows * (I + 1) / T), runs Work(I, First, Last) for each part on its own
// thread (part 0 on the caller's) and returns when all are done.
void ParallelRows(int32_t Rows, const std::function<void(int32_t Part, int32_t First, int32_t Last)>& Work);

// The same split of [0, Rows), but each range is handed out in chunks of Chunk rows: part I
// takes the chunks of range I in order, then the chunks not yet taken of the ranges after
// it. Work(I, First, Last) runs once per chunk, on part I's thread; the chunks of a range
// are taken in order, but chunks of different ranges in any order.
void ParallelChunks(int32_t Rows, int32_t Chunk, const std::function<void(int32_t Part, int32_t First, int32_t Last)>& Work);

} // namespace engine
