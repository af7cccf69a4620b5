#include "platform/ParallelChunks.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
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
constexpr int lowestPriority = 19;

thread_local std::atomic<int64_t>* charged = nullptr;  // the calling thread's, if any

struct Job {
    const std::function<void(size_t, bool)>* work = nullptr;
    size_t chunks = 0;
    pid_t caller = 0;
    // The caller runs below the helpers' priority: set when it is lowered, under the lock of the lane
    // ahead.
    std::atomic<bool> behind{false};
    std::atomic<int64_t>* charged = nullptr;  // for the helpers' processor time
    std::atomic<size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    size_t ended = 0;  // under mutex
    std::exception_ptr failure;  // the first, under mutex

    // Runs chunks until none is left, true then, or until `goOn` says no more.
    template <typename GoOn>
    bool runSome(bool onCaller, const GoOn& goOn) {
        while (goOn()) {
            const size_t chunk = next.fetch_add(1);
            if (chunk >= chunks) return true;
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
        return false;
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

// A helper that found no read to take up sleeps on its own word, not on a condition shared by all:
// waking a shared one waits for every helper woken before to run again, and a helper held up by
// busy processors would hold up every read that comes after it. The word is waited on in the
// kernel at once: the library's wait on an atomic first spins and yields, taking turns from the
// threads that have work.
struct Helper {
    std::atomic<uint32_t> wakes{0};

    void sleepWhile(uint32_t seen) {
        while (wakes.load() == seen)
            ::syscall(SYS_futex, &wakes, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
    }
    void wake() {
        wakes.fetch_add(1);
        ::syscall(SYS_futex, &wakes, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
};
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

// The helpers of one lane and the reads they take up, in order: those at the pool's priority take
// the reads of threads at it, those at the lowest the reads of threads below it. Each lane has a lock
// of its own, so that a helper at the lowest priority, held up by every other thread, never holds up
// the reads of the others on a lock.
struct Lane {
    std::mutex mutex;
    std::deque<std::shared_ptr<Job>> jobs;
    std::vector<Helper*> idle;  // waiting for a read

    // Wakes as many idle helpers as the reads have chunks for.
    void add(const std::vector<std::shared_ptr<Job>>& added) {
        std::vector<Helper*> woken;
        {
            std::lock_guard guard(mutex);
            jobs.insert(jobs.end(), added.begin(), added.end());
            size_t wanted = 0;
            for (const std::shared_ptr<Job>& job : added) wanted += job->chunks - 1;
            while (wanted-- > 0 && !idle.empty()) {
                woken.push_back(idle.back());
                idle.pop_back();
            }
        }
        for (Helper* helper : woken) helper->wake();
    }

    void remove(const std::shared_ptr<Job>& job) {
        std::lock_guard guard(mutex);
        jobs.erase(std::remove(jobs.begin(), jobs.end(), job), jobs.end());
    }

    // The first read, once there is one.
    std::shared_ptr<Job> next(Helper& helper) {
        for (;;) {
            const uint32_t wakes = helper.wakes.load();
            {
                std::lock_guard guard(mutex);
                if (!jobs.empty()) return jobs.front();
                if (std::find(idle.begin(), idle.end(), &helper) == idle.end()) idle.push_back(&helper);
            }
            helper.sleepWhile(wakes);
        }
    }
};

class Pool {
public:
    size_t helpers() const { return helpers_; }

    // Whether the calling thread runs below the helpers' priority.
    bool callerBehind() const {
        errno = 0;
        const int niceness = ::getpriority(PRIO_PROCESS, 0);
        return errno == 0 && niceness > niceness_;
    }

    void offer(const std::shared_ptr<Job>& job) { laneOf(*job).add({job}); }

    // A read moved to the lane below meanwhile may be left there: its helpers drop it, finding no
    // chunk left.
    void withdraw(const std::shared_ptr<Job>& job) { laneOf(*job).remove(job); }

    // The thread now runs at `niceness`: below the helpers' priority, its reads go, from their next
    // chunks on, to the helpers below.
    void lowered(pid_t thread, int niceness) {
        if (niceness <= niceness_) return;
        std::vector<std::shared_ptr<Job>> moved;
        {
            std::lock_guard guard(ahead_.mutex);
            std::erase_if(ahead_.jobs, [&](const std::shared_ptr<Job>& job) {
                if (job->caller != thread) return false;
                job->behind = true;
                moved.push_back(job);
                return true;
            });
        }
        if (!moved.empty()) behind().add(moved);
    }

    // Never destroyed: helpers wait for work until the process ends.
    static Pool& shared() {
        static Pool* const pool = new Pool();
        return *pool;
    }

private:
    Pool() : niceness_(::getpriority(PRIO_PROCESS, 0)) { helpers_ = startHelpers(ahead_); }

    // Started with the first read of a thread below the helpers' priority, which a process that
    // answers no requests never has.
    Lane& behind() {
        std::call_once(behindStarted_, [this] { startHelpers(behind_); });
        return behind_;
    }

    Lane& laneOf(const Job& job) { return job.behind ? behind() : ahead_; }

    // How many were started.
    size_t startHelpers(Lane& lane) {
        const size_t cores = std::max(1u, std::thread::hardware_concurrency());
        const std::vector<size_t> processors = allowedProcessors();
        size_t started = 0;
        for (size_t i = 1; i < std::min(cores, mostThreads); ++i) {
            try {
                std::thread helper([this, &lane] { help(lane); });
                pthread_setname_np(helper.native_handle(), helperThreadName);
                if (!processors.empty()) keepTo(helper, processors[i % processors.size()]);
                helper.detach();
                ++started;
            } catch (const std::system_error&) {
                break;  // fewer helpers; the caller runs what they would have
            }
        }
        return started;
    }

    void help(Lane& lane) {
        if (&lane == &behind_) ::setpriority(PRIO_PROCESS, 0, lowestPriority);
        Helper self;
        for (;;) {
            const std::shared_ptr<Job> job = lane.next(self);
            if (job->runSome(false, [&] { return &laneOf(*job) == &lane; })) lane.remove(job);
        }
    }

    Lane ahead_, behind_;
    std::once_flag behindStarted_;
    size_t helpers_ = 0;  // of the lane ahead
    const int niceness_;  // the helpers' ahead, that of the thread that started them
};

}  // namespace

void run(size_t chunks, const std::function<void(size_t chunk, bool onCaller)>& work) {
    if (chunks == 0) return;
    auto job = std::make_shared<Job>();
    job->work = &work;
    job->chunks = chunks;
    job->charged = charged;
    job->next = 1;
    job->caller = ::gettid();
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
    job->runSome(true, [] { return true; });
    if (pool) pool->withdraw(job);
    std::unique_lock lock(job->mutex);
    job->finished.wait(lock, [&] { return job->ended == job->chunks; });
    if (first) std::rethrow_exception(first);
    if (job->failure) std::rethrow_exception(job->failure);
}

size_t threads() { return Pool::shared().helpers() + 1; }

void lowerPriority(pid_t thread, int steps) {
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    const int lowered = std::min(now + steps, lowestPriority);
    if (errno == 0 && ::setpriority(PRIO_PROCESS, static_cast<id_t>(thread), lowered) == 0)
        Pool::shared().lowered(thread, lowered);
}

ChargedTo::ChargedTo(std::atomic<int64_t>& nanoseconds) : outer_(charged) { charged = &nanoseconds; }

ChargedTo::~ChargedTo() { charged = outer_; }

}  // namespace zarvo::ParallelChunks
