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
//
// Gated: a part takes chunks of another's range only once that part has opened it (Open), say
// after making what its range's chunks need, and waits for ranges not yet open; before opening
// its range, a part may move its bounds (SetRange), so long as the ranges still cover every row
// once.
class TChunkQueue {
public:
    void Reset(int32_t Rows, int32_t Chunk, int32_t Parts, bool Gated = false);
    // Range Part: rows [First, Last), by default [Rows * Part / Parts, Rows * (Part + 1) / Parts).
    void Range(int32_t Part, int32_t& First, int32_t& Last) const {
        First = Next_[static_cast<size_t>(Part)].First;
        Last = Next_[static_cast<size_t>(Part)].Last;
    }
    // On part Part, before it opens its range or takes any chunk: its range becomes [First, Last).
    void SetRange(int32_t Part, int32_t First, int32_t Last) {
        Next_[static_cast<size_t>(Part)].First = First;
        Next_[static_cast<size_t>(Part)].Last = Last;
    }
    // Opens range Part to the other parts; what part Part wrote before is seen by whoever takes
    // one of its chunks.
    void Open(int32_t Part) { Next_[static_cast<size_t>(Part)].Open.store(true, std::memory_order_release); }
    // Runs Work(First, Last) for every chunk that part Part takes, until none is left: those of
    // its own range, then those of the ranges after it.
    template <class F>
    void Take(int32_t Part, F&& Work) {
        TakeRange(Part, Work);
        for (int32_t Looks = 0;; ++Looks) {
            bool Closed = false;  // a range not yet open
            for (int32_t K = 1; K < Parts_; ++K) {
                const int32_t Range = (Part + K) % Parts_;
                if (Gated_ && !Next_[static_cast<size_t>(Range)].Open.load(std::memory_order_acquire)) {
                    Closed = true;
                    continue;
                }
                TakeRange(Range, Work);
            }
            if (!Closed) return;
            Wait(Looks);
        }
    }

private:
    struct alignas(64) TNext {  // one range, one cache line each
        std::atomic<int32_t> Chunk{0};  // its next chunk
        std::atomic<bool> Open{false};
        int32_t First = 0, Last = 0;
    };
    template <class F>
    void TakeRange(int32_t Range, F& Work) {
        TNext& N = Next_[static_cast<size_t>(Range)];
        const int32_t First = N.First, Last = N.Last;
        // A range already used up costs one look, not one more chunk number.
        if (First + N.Chunk.load(std::memory_order_relaxed) * int64_t{Chunk_} >= Last) return;
        for (;;) {
            const int64_t Low = First + N.Chunk.fetch_add(1, std::memory_order_relaxed) * int64_t{Chunk_};
            if (Low >= Last) return;
            Work(static_cast<int32_t>(Low), static_cast<int32_t>(Low + Chunk_ < Last ? Low + Chunk_ : Last));
        }
    }
    static void Wait(int32_t Looks);  // between looks at ranges not yet open
    int32_t Rows_ = 0, Chunk_ = 1, Parts_ = 1;
    bool Gated_ = false;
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
