// The engine's worker pool: rows of the back buffer are cleared, set up and filled in parallel.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace engine {

// A callable taken by reference, not copied: it must outlive the call that receives it. Making
// one never allocates, unlike std::function.
template <class TSignature>
class TWorkRef;
template <class... TArgs>
class TWorkRef<void(TArgs...)> {
public:
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, TWorkRef>)
    TWorkRef(F&& Work)  // NOLINT: converts any callable, as std::function does
        : Object_(const_cast<void*>(static_cast<const void*>(&Work))),
          Call_([](void* Object, TArgs... Args) { (*static_cast<std::remove_reference_t<F>*>(Object))(Args...); }) {}
    void operator()(TArgs... Args) const { Call_(Object_, Args...); }

private:
    void* Object_;
    void (*Call_)(void*, TArgs...);
};

// Number of threads that frames use (1, the default: everything on the calling thread).
// The pool is made or remade here, never per frame. Values below 1 count as 1.
void SetThreadCount(int32_t Threads);
int32_t ThreadCount();
// Threads the machine offers (at least 1).
int32_t HardwareThreads();
// The thread count the tools use by default for frames of Width x Height pixels: one thread
// per DefaultPixelsPerThread pixels, at least 1 and at most DefaultMostThreads and
// HardwareThreads(). Measured with engine-bench: below about 40,000 pixels a thread costs
// more in meeting the others than it saves, and beyond 8 threads the frame time stopped
// falling at every size (616x540 gets 8, 320x240 gets 1).
constexpr int64_t DefaultPixelsPerThread = 40000;
constexpr int32_t DefaultMostThreads = 8;
int32_t DefaultThreadCount(int32_t Width, int32_t Height);

// Runs Work(Part) once for each part 0 to ThreadCount() - 1, each on its own thread (part 0 on
// the caller's), and returns when all are done.
void ParallelParts(TWorkRef<void(int32_t Part)> Work);

// Splits [0, Rows) into ThreadCount() consecutive ranges, part I being
// [Rows * I / T, Rows * (I + 1) / T), runs Work(I, First, Last) for each part on its own
// thread (part 0 on the caller's) and returns when all are done.
void ParallelRows(int32_t Rows, TWorkRef<void(int32_t Part, int32_t First, int32_t Last)> Work);

// The same split of [0, Rows), but each range is handed out in chunks of Chunk rows: part I
// takes the chunks of range I in order, then the chunks not yet taken of the ranges after
// it. Work(I, First, Last) runs once per chunk, on part I's thread; the chunks of a range
// are taken in order, but chunks of different ranges in any order.
void ParallelChunks(int32_t Rows, int32_t Chunk, TWorkRef<void(int32_t Part, int32_t First, int32_t Last)> Work);

// The chunks of ParallelChunks for the parts of one ParallelParts call: Reset on the calling
// thread before the call, then each part calls Take. Storage is kept from one use to the next
// and grows only with the number of parts.
class TChunkQueue {
public:
    void Reset(int32_t Rows, int32_t Chunk, int32_t Parts);
    // Runs Work(First, Last) for every chunk that part Part takes, until none is left.
    template <class F>
    void Take(int32_t Part, F&& Work) {
        for (int32_t K = 0; K < Parts_; ++K) {
            const int32_t Range = (Part + K) % Parts_;
            const int32_t First = static_cast<int32_t>(int64_t{Rows_} * Range / Parts_);
            const int32_t Last = static_cast<int32_t>(int64_t{Rows_} * (Range + 1) / Parts_);
            for (;;) {
                const int32_t Low = First + Next_[static_cast<size_t>(Range)].Chunk.fetch_add(1, std::memory_order_relaxed) * Chunk_;
                if (Low >= Last) break;
                Work(Low, Low + Chunk_ < Last ? Low + Chunk_ : Last);
            }
        }
    }

private:
    struct alignas(64) TNext {  // the next chunk of one range, one cache line each
        std::atomic<int32_t> Chunk{0};
    };
    int32_t Rows_ = 0, Chunk_ = 1, Parts_ = 1;
    std::unique_ptr<TNext[]> Next_;
    int32_t Capacity_ = 0;
};

// A point where the parts of one ParallelParts call wait for each other once: Meet returns
// when all Parts have called it. Made on the calling thread before the call.
class TMeeting {
public:
    explicit TMeeting(int32_t Parts) : Waiting_(Parts) {}
    void Meet();

private:
    alignas(64) std::atomic<int32_t> Waiting_;
};

} // namespace engine
