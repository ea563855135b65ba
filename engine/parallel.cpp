#include "engine/parallel.h"

#include "engine/extended.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#if defined(__EMSCRIPTEN_PTHREADS__)
#include <emscripten/threading.h>
#endif

namespace engine {

namespace {

using TJob = TWorkRef<void(int32_t Part)>;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Between looks at what other threads have not done yet: spin a little, then give the
// processor away, since on a busy machine the others may not be running at all.
inline void Pause(int32_t Looks) {
    if (Looks < 4096) Relax();
    else std::this_thread::yield();
}

// How long a worker polls for the next job before it sleeps, and how long the caller polls
// for the workers to finish before it sleeps. A frame calls the pool a few times in quick
// succession, so most jobs find their workers still awake.
constexpr auto SpinTime = std::chrono::microseconds(300);

// Parts - 1 workers waiting for a job; the caller runs part 0 itself.
class TPool {
public:
    explicit TPool(int32_t Parts) : Parts_(Parts) {
        for (int32_t I = 1; I < Parts; ++I) Workers_.emplace_back([this, I] { Serve(I); });
    }
    ~TPool() {
        {
            std::lock_guard<std::mutex> Lock(Mutex_);
            Quit_.store(true);
            Generation_.fetch_add(1);
        }
        Start_.notify_all();
        for (std::thread& T : Workers_) T.join();
    }
    int32_t Parts() const { return Parts_; }
    TChunkQueue Chunks;  // for ParallelChunks, reset by the calling thread before each use

    void Run(const TJob& Job) {
        Job_ = &Job;
        Pending_.store(Parts_ - 1, std::memory_order_relaxed);
        {
            // Under the lock, so that a worker deciding to sleep sees either the new job or
            // the notification.
            std::lock_guard<std::mutex> Lock(Mutex_);
            Generation_.fetch_add(1, std::memory_order_release);
        }
        if (Sleepers_.load() > 0) Start_.notify_all();
        Job(0);
        if (!WaitUntil([this] { return Pending_.load(std::memory_order_acquire) == 0; })) AwaitWorkers();
        Job_ = nullptr;
    }

private:
    // Polls Ready for SpinTime; whether it came true.
    template <class TReady>
    static bool WaitUntil(const TReady& Ready) {
        if (Ready()) return true;
        const auto Until = std::chrono::steady_clock::now() + SpinTime;
        for (int32_t I = 0;; ++I) {
            for (int32_t K = 0; K < 32; ++K) {
                if (Ready()) return true;
                Relax();
            }
            if (std::chrono::steady_clock::now() > Until) return Ready();
        }
    }

    // After the caller's polling: sleeps until the workers are done. A web page's main thread
    // may not sleep (the browser refuses Atomics.wait there): there the wait would poll all the
    // same and warn on the page's console, so it polls here, running what workers hand that
    // thread meanwhile.
    void AwaitWorkers() {
#if defined(__EMSCRIPTEN_PTHREADS__)
        if (emscripten_is_main_browser_thread()) {
            while (Pending_.load(std::memory_order_acquire) != 0) emscripten_main_thread_process_queued_calls();
            return;
        }
#endif
        std::unique_lock<std::mutex> Lock(Mutex_);
        Done_.wait(Lock, [this] { return Pending_.load(std::memory_order_acquire) == 0; });
    }

    void Serve(int32_t Part) {
        ExtSetThreadPrecision();  // a new thread may start with less (53 bits on Windows)
        uint64_t Seen = 0;
        for (;;) {
            const auto Fresh = [&] { return Generation_.load(std::memory_order_acquire) != Seen; };
            if (!WaitUntil(Fresh)) {
                std::unique_lock<std::mutex> Lock(Mutex_);
                Sleepers_.fetch_add(1);
                Start_.wait(Lock, Fresh);
                Sleepers_.fetch_sub(1);
            }
            Seen = Generation_.load(std::memory_order_acquire);
            if (Quit_.load()) return;
            (*Job_)(Part);
            if (Pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                // The caller may have gone to sleep; the lock orders this with its check.
                std::lock_guard<std::mutex> Lock(Mutex_);
                Done_.notify_one();
            }
        }
    }

    const int32_t Parts_;
    std::vector<std::thread> Workers_;
    std::mutex Mutex_;
    std::condition_variable Start_, Done_;
    const TJob* Job_ = nullptr;
    std::atomic<int32_t> Pending_{0};
    std::atomic<int32_t> Sleepers_{0};
    std::atomic<uint64_t> Generation_{0};
    std::atomic<bool> Quit_{false};
};

std::unique_ptr<TPool> Pool;

} // namespace

void SetThreadCount(int32_t Threads) {
    Threads = std::max(Threads, 1);
    if (Threads == ThreadCount()) return;
    Pool.reset();
    if (Threads > 1) Pool = std::make_unique<TPool>(Threads);
}

int32_t ThreadCount() { return Pool ? Pool->Parts() : 1; }

int32_t DefaultThreadCount(int32_t Width, int32_t Height) {
    const int64_t Pixels = int64_t{std::max(Width, 0)} * std::max(Height, 0);
    const int64_t ByPixels = std::max<int64_t>(1, Pixels / DefaultPixelsPerThread);
    return static_cast<int32_t>(std::min<int64_t>({ByPixels, DefaultMostThreads, HardwareThreads()}));
}

int32_t HardwareThreads() { return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency())); }

void ParallelParts(TWorkRef<void(int32_t Part)> Work) {
    if (!Pool) {
        Work(0);
        return;
    }
    Pool->Run(Work);
}

void ParallelRows(int32_t Rows, TWorkRef<void(int32_t Part, int32_t First, int32_t Last)> Work) {
    const int32_t Parts = ThreadCount();
    ParallelParts([&](int32_t Part) {
        const int32_t First = static_cast<int32_t>(int64_t{Rows} * Part / Parts);
        const int32_t Last = static_cast<int32_t>(int64_t{Rows} * (Part + 1) / Parts);
        Work(Part, First, Last);
    });
}

void ParallelChunks(int32_t Rows, int32_t Chunk, TWorkRef<void(int32_t Part, int32_t First, int32_t Last)> Work) {
    if (!Pool) {
        Chunk = std::max(Chunk, 1);
        for (int32_t First = 0; First < Rows; First += Chunk) Work(0, First, std::min(Rows, First + Chunk));
        return;
    }
    TChunkQueue& Queue = Pool->Chunks;
    Queue.Reset(Rows, Chunk, Pool->Parts());
    Pool->Run([&](int32_t Part) { Queue.Take(Part, [&](int32_t First, int32_t Last) { Work(Part, First, Last); }); });
}

void TChunkQueue::Reset(int32_t Rows, int32_t Chunk, int32_t Parts, bool Gated) {
    Rows_ = std::max(Rows, 0);
    Chunk_ = std::max(Chunk, 1);
    Parts_ = std::max(Parts, 1);
    Gated_ = Gated;
    if (Capacity_ < Parts_) {
        Next_ = std::make_unique<TNext[]>(static_cast<size_t>(Parts_));
        Capacity_ = Parts_;
    }
    for (int32_t I = 0; I < Parts_; ++I) {
        TNext& N = Next_[static_cast<size_t>(I)];
        N.Chunk.store(0, std::memory_order_relaxed);
        N.Open.store(false, std::memory_order_relaxed);
        N.First = static_cast<int32_t>(int64_t{Rows_} * I / Parts_);
        N.Last = static_cast<int32_t>(int64_t{Rows_} * (I + 1) / Parts_);
    }
}

void TChunkQueue::Wait(int32_t Looks) { Pause(Looks); }

void TMeeting::Meet() {
    if (Waiting_.fetch_sub(1, std::memory_order_acq_rel) == 1) return;
    for (int32_t I = 0; Waiting_.load(std::memory_order_acquire) != 0; ++I) Pause(I);
}

} // namespace engine
