#include "platform/ParallelChunks.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace zarvo::ParallelChunks {
namespace {

constexpr size_t mostThreads = 8;
constexpr char helperThreadName[] = "zarvo.chunks";

thread_local std::atomic<int64_t>* charged = nullptr;  // the calling thread's, if any

struct Job {
    const std::function<void(size_t, bool)>* work = nullptr;
    size_t chunks = 0;
    bool behind = false;  // offered by a thread below the helpers' priority
    std::atomic<int64_t>* charged = nullptr;  // for the helpers' processor time
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    size_t ended = 0;  // under mutex
    std::exception_ptr failure;  // the first, under mutex

    // Runs chunks until none is left; false when there was none to take.
    bool runSome(bool onCaller) {
        bool ran = false;
        for (size_t chunk = next.fetch_add(1); chunk < chunks; chunk = next.fetch_add(1)) {
            ran = true;
            std::exception_ptr thrown;
            const bool charging = charged && !onCaller;
            const Duration before = charging ? threadCpuTime() : Duration::zero();
            try {
                (*work)(chunk, onCaller);
            } catch (...) {
                thrown = std::current_exception();
            }
            if (charging) charged->fetch_add((threadCpuTime() - before).count(), std::memory_order_relaxed);
            std::lock_guard guard(mutex);
            if (thrown && !failure) failure = thrown;
            if (++ended == chunks) finished.notify_all();
        }
        return ran;
    }
};

// The processors this thread may run on, in order.
std::vector<size_t> allowedProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<size_t> processors;
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return processors;
    for (size_t processor = 0; processor < CPU_SETSIZE; ++processor) {
        if (CPU_ISSET(processor, &allowed)) processors.push_back(processor);
    }
    return processors;
}

// Each helper stays on a processor of its own, the first left to the callers. Left free, the
// helpers woken at once by a large read are often put on the same few processors, the caller's
// among them, while others stay idle, and the pieces held up there hold up the whole read. A
// processor that cannot be had leaves the helper free.
void keepTo(std::thread& helper, size_t processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    pthread_setaffinity_np(helper.native_handle(), sizeof one, &one);
}

class Pool {
public:
    size_t helpers() const { return helpers_; }

    // Whether the calling thread runs below the helpers' priority.
    bool callerBehind() const {
        errno = 0;
        const int niceness = ::getpriority(PRIO_PROCESS, 0);
        return errno == 0 && niceness > niceness_;
    }

    // Helpers take the jobs in order, those of threads below their priority after every other: the
    // helpers would otherwise carry such work at their priority ahead of the work of the rest.
    void offer(const std::shared_ptr<Job>& job) {
        {
            std::lock_guard guard(mutex_);
            const auto place = job->behind
                                   ? jobs_.end()
                                   : std::find_if(jobs_.begin(), jobs_.end(),
                                                  [](const std::shared_ptr<Job>& queued) { return queued->behind; });
            jobs_.insert(place, job);
        }
        arrived_.notify_all();
    }

    void withdraw(const std::shared_ptr<Job>& job) {
        std::lock_guard guard(mutex_);
        jobs_.erase(std::remove(jobs_.begin(), jobs_.end(), job), jobs_.end());
    }

    // Never destroyed: helpers wait for work until the process ends.
    static Pool& shared() {
        static Pool* const pool = new Pool();
        return *pool;
    }

private:
    Pool() : niceness_(::getpriority(PRIO_PROCESS, 0)) {
        const size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::vector<size_t> processors = allowedProcessors();
        for (size_t i = 1; i < std::min(cores, mostThreads); ++i) {
            try {
                std::thread helper([this] { help(); });
                pthread_setname_np(helper.native_handle(), helperThreadName);
                if (!processors.empty()) keepTo(helper, processors[i % processors.size()]);
                helper.detach();
                ++helpers_;
            } catch (const std::system_error&) {
                break;  // fewer helpers; the caller runs what they would have
            }
        }
    }

    void help() {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                arrived_.wait(lock, [this] { return !jobs_.empty(); });
                job = jobs_.front();
            }
            if (!job->runSome(false)) withdraw(job);
        }
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::shared_ptr<Job>> jobs_;
    size_t helpers_ = 0;
    const int niceness_;  // the helpers' own, that of the thread that started them
};

}  // namespace

void run(size_t chunks, const std::function<void(size_t chunk, bool onCaller)>& work) {
    if (chunks == 0) return;
    auto job = std::make_shared<Job>();
    job->work = &work;
    job->chunks = chunks;
    job->charged = charged;
    job->next = 1;
    Pool* pool = chunks > 1 ? &Pool::shared() : nullptr;
    if (pool) {
        job->behind = pool->callerBehind();
        pool->offer(job);
    }
    std::exception_ptr first;
    try {
        work(0, true);
    } catch (...) {
        first = std::current_exception();
    }
    {
        std::lock_guard guard(job->mutex);
        ++job->ended;
    }
    job->runSome(true);
    if (pool) pool->withdraw(job);
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->ended == job->chunks; });
    if (first) std::rethrow_exception(first);
    if (job->failure) std::rethrow_exception(job->failure);
}

size_t threads() { return Pool::shared().helpers() + 1; }

ChargedTo::ChargedTo(std::atomic<int64_t>& nanoseconds) : outer_(charged) { charged = &nanoseconds; }

ChargedTo::~ChargedTo() { charged = outer_; }

}  // namespace zarvo::ParallelChunks
