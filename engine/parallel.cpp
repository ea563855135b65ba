#include "engine/parallel.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

namespace {

using TJob = std::function<void(int32_t, int32_t, int32_t)>;

// Parts - 1 workers waiting for a job; the caller runs part 0 itself.
class TPool {
public:
    explicit TPool(int32_t Parts) : Parts_(Parts) {
        for (int32_t I = 1; I < Parts; ++I) Workers_.emplace_back([this, I] { Serve(I); });
    }
    ~TPool() {
        {
            std::lock_guard<std::mutex> Lock(Mutex_);
            Quit_ = true;
        }
        Start_.notify_all();
        for (std::thread& T : Workers_) T.join();
    }
    int32_t Parts() const { return Parts_; }

    void Run(int32_t Rows, const TJob& Job) {
        {
            std::lock_guard<std::mutex> Lock(Mutex_);
            Job_ = &Job;
            Rows_ = Rows;
            Pending_ = Parts_ - 1;
            ++Generation_;
        }
        Start_.notify_all();
        RunPart(0, Rows, Job);
        std::unique_lock<std::mutex> Lock(Mutex_);
        Done_.wait(Lock, [this] { return Pending_ == 0; });
        Job_ = nullptr;
    }

private:
    void RunPart(int32_t Part, int32_t Rows, const TJob& Job) const {
        const int32_t First = static_cast<int32_t>(int64_t{Rows} * Part / Parts_);
        const int32_t Last = static_cast<int32_t>(int64_t{Rows} * (Part + 1) / Parts_);
        Job(Part, First, Last);
    }

    void Serve(int32_t Part) {
        uint64_t Seen = 0;
        for (;;) {
            const TJob* Job;
            int32_t Rows;
            {
                std::unique_lock<std::mutex> Lock(Mutex_);
                Start_.wait(Lock, [&] { return Quit_ || Generation_ != Seen; });
                if (Quit_) return;
                Seen = Generation_;
                Job = Job_;
                Rows = Rows_;
            }
            RunPart(Part, Rows, *Job);
            {
                std::lock_guard<std::mutex> Lock(Mutex_);
                if (--Pending_ == 0) Done_.notify_one();
            }
        }
    }

    const int32_t Parts_;
    std::vector<std::thread> Workers_;
    std::mutex Mutex_;
    std::condition_variable Start_, Done_;
    const TJob* Job_ = nullptr;
    int32_t Rows_ = 0;
    int32_t Pending_ = 0;
    uint64_t Generation_ = 0;
    bool Quit_ = false;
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

} // namespace engine
