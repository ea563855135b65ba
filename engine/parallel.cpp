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

namespace engine {

namespace {

using TJob = std::function<void(int32_t, int32_t, int32_t)>;

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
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

    void Run(int32_t Rows, const TJob& Job) {
        Job_ = &Job;
        Rows_ = Rows;
        Pending_.store(Parts_ - 1, std::memory_order_relaxed);
        {
            // Under the lock, so that a worker deciding to sleep sees either the new job or
            // the notification.
            std::lock_guard<std::mutex> Lock(Mutex_);
            Generation_.fetch_add(1, std::memory_order_release);
        }
        if (Sleepers_.load() > 0) Start_.notify_all();
        RunPart(0, Rows, Job);
        if (!WaitUntil([this] { return Pending_.load(std::memory_order_acquire) == 0; })) {
            std::unique_lock<std::mutex> Lock(Mutex_);
            Done_.wait(Lock, [this] { return Pending_.load(std::memory_order_acquire) == 0; });
        }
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

    void RunPart(int32_t Part, int32_t Rows, const TJob& Job) const {
        const int32_t First = static_cast<int32_t>(int64_t{Rows} * Part / Parts_);
        const int32_t Last = static_cast<int32_t>(int64_t{Rows} * (Part + 1) / Parts_);
        Job(Part, First, Last);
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
            RunPart(Part, Rows_, *Job_);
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
    int32_t Rows_ = 0;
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

int32_t HardwareThreads() { return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency())); }

void ParallelRows(int32_t Rows, const TJob& Work) {
    if (!Pool) {
        Work(0, 0, Rows);
        return;
    }
    Pool->Run(Rows, Work);
}

void ParallelChunks(int32_t Rows, int32_t Chunk, const TJob& Work) {
    Chunk = std::max(Chunk, 1);
    const int32_t Parts = ThreadCount();
    // The next chunk of each range, one cache line each.
    struct alignas(64) TNext {
        std::atomic<int32_t> Chunk{0};
    };
    std::vector<TNext> Next(static_cast<size_t>(Parts));
    ParallelRows(Rows, [&](int32_t Part, int32_t, int32_t) {
        for (int32_t K = 0; K < Parts; ++K) {
            const int32_t Range = (Part + K) % Parts;
            const int32_t First = static_cast<int32_t>(int64_t{Rows} * Range / Parts);
            const int32_t Last = static_cast<int32_t>(int64_t{Rows} * (Range + 1) / Parts);
            for (;;) {
                const int32_t Low = First + Next[static_cast<size_t>(Range)].Chunk.fetch_add(1, std::memory_order_relaxed) * Chunk;
                if (Low >= Last) break;
                Work(Part, Low, std::min(Last, Low + Chunk));
            }
        }
    });
}

} // namespace engine
