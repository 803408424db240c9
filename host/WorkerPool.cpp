/*
 * Shares numbered tasks between the calling thread and workers, and tells the caller of finished
 * tasks in order. The row and task entry points wrap their callbacks and end in runOnSlots, which
 * publishes a Pass on its own stack under the mutex and wakes the workers. Caller and workers then
 * claim task numbers from one atomic counter, while finished flags, busy count and first error are
 * guarded by the mutex. The caller leaves only after every worker has let go of the pass. Scratch
 * and buffer blocks outlast a pass and take no lock.
 */
#include "host/WorkerPool.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

struct WorkerPool::Pass {
    std::uint32_t tasks = 0;
    const SlotWork* work = nullptr;
    // Can run past tasks, since each thread that finds no work left still adds one; a claim counts
    // only when it is below tasks.
    std::atomic<std::uint32_t> next{0};
    std::atomic<bool> stop{false};
    // Guarded by the pool's mutex.
    std::vector<std::uint8_t> finished;
    // Workers still holding a reference to this pass; runOnSlots may not return before it is 0.
    unsigned busyWorkers = 0;
    std::exception_ptr error;
};

// Kept behind a unique_ptr because the thread gets its address: that must not change when workers_
// moves its elements.
struct WorkerPool::Worker {
    WorkerPool* pool = nullptr;
    unsigned slot = 0;
    platform::Thread thread;
};

namespace {

// Threads that may still start before the test seam fails the rest (negative: no limit).
std::atomic<int> startsLeft{-1};

// Takes one start from the count by compare-exchange, so two pools starting threads at once cannot
// spend the same one. A count of 2 gives true, true, then false.
bool startAllowed() {
    int left = startsLeft.load();
    while (left >= 0) {
        if (left == 0) return false;
        if (startsLeft.compare_exchange_weak(left, left - 1)) return true;
    }
    return true;
}

}  // namespace

void WorkerPool::failThreadStartsAfter(int starts) { startsLeft = starts < 0 ? -1 : starts; }

unsigned WorkerPool::defaultThreads() {
    if (const char* value = std::getenv("LUMADRIFT_THREADS"); value && *value) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(value, &end, 10);
        // The whole text must be the number: "8x" and "0" fall through to the processor count, and
        // 100 becomes 64. A leading minus is turned down because strtoul would wrap it to a huge
        // count.
        if (end && *end == '\0' && n >= 1 && value[0] != '-') return unsigned(std::min<unsigned long>(n, kMaxThreads));
    }
    return std::clamp(platform::availableProcessors(), 1u, kMaxThreads);
}

WorkerPool::WorkerPool(unsigned threads, std::uint32_t minBandRows)
    : threads_(std::clamp(threads == 0 ? defaultThreads() : threads, 1u, kMaxThreads)),
      minBandRows_(std::max<std::uint32_t>(minBandRows, 1)) {}

WorkerPool::~WorkerPool() { stopWorkers(); }

void WorkerPool::stopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quitting_ = true;
    }
    wake_.notify_all();
    // The mutex must be free here: a waiting worker needs it to wake, see quitting_ and return.
    // The flag is lowered only after the joins, so that a later pass can start new workers.
    workers_.clear();  // each thread is joined by its owner
    std::lock_guard<std::mutex> lock(mutex_);
    quitting_ = false;
}

void WorkerPool::setLimits(unsigned threads, std::uint32_t minBandRows) {
    // startWorkers only ever adds, so workers from a higher limit would otherwise stay and use
    // slots beyond the new one.
    stopWorkers();
    threads_ = std::clamp(threads == 0 ? defaultThreads() : threads, 1u, kMaxThreads);
    minBandRows_ = std::max<std::uint32_t>(minBandRows, 1);
}

std::uint32_t WorkerPool::bandRows(std::uint32_t rows, std::uint32_t atLeast) const {
    if (threads_ <= 1 || rows == 0) return 1;
    const std::uint64_t bands = std::uint64_t(threads_) * 4;
    // Rounds up, in 64 bits so the sum cannot wrap. With 4 threads, 1000 rows give 1015 / 16 = 63
    // rows a band; 100 rows give 7, which a minimum of 16 raises to 16.
    const std::uint64_t even = (rows + bands - 1) / bands;
    return std::uint32_t(std::max<std::uint64_t>(even, std::max(minBandRows_, atLeast)));
}

std::uint32_t WorkerPool::bandsPerThread(std::uint32_t rows, std::uint32_t minRows) const {
    // minBandRows_ is at least 1, so the divisor is never zero. 100 rows at a minimum of 16 make 6
    // bands, even with 8 threads.
    const std::uint32_t most = std::max<std::uint32_t>(rows / std::max(minRows, minBandRows_), 1);
    return std::min<std::uint32_t>(threads_, most);
}

void WorkerPool::workerMain(void* argument) {
    WorkerPool& pool = *static_cast<Worker*>(argument)->pool;
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(pool.mutex_);
    for (;;) {
        // Without the generation test a worker that ran out of tasks would enter the same pass
        // again for as long as pass_ is set.
        pool.wake_.wait(lock, [&] { return pool.quitting_ || (pool.pass_ && pool.generation_ != seen); });
        if (pool.quitting_) return;
        seen = pool.generation_;
        Pass& pass = *pool.pass_;
        // Counted under the same lock that read pass_, so the caller cannot see 0 while this
        // worker is about to enter.
        ++pass.busyWorkers;
        lock.unlock();
        pool.workOn(pass, static_cast<Worker*>(argument)->slot);
        lock.lock();
        // The last touch of the pass: once the lock is released the caller may destroy it.
        --pass.busyWorkers;
        pool.finished_.notify_all();
    }
}

void WorkerPool::startWorkers(unsigned wanted) {
    try {
        workers_.reserve(wanted);
    } catch (const std::bad_alloc&) {
        return;  // no room to keep more workers: the threads there are do the work
    }
    while (workers_.size() < wanted) {
        std::unique_ptr<Worker> worker;
        try {
            worker = std::make_unique<Worker>();
        } catch (const std::bad_alloc&) {
            return;
        }
        worker->pool = this;
        // Slot 0 belongs to the calling thread, so the first worker gets 1.
        worker->slot = unsigned(workers_.size()) + 1;
        // A thread the system will not make means fewer threads, nothing worse.
        if (!startAllowed() || !worker->thread.start(workerMain, worker.get())) return;
        workers_.push_back(std::move(worker));  // within the reserved room: cannot throw
    }
}

void WorkerPool::workOn(Pass& pass, unsigned slot) {
    while (!pass.stop.load(std::memory_order_relaxed)) {
        const std::uint32_t task = pass.next.fetch_add(1);
        if (task >= pass.tasks) return;
        try {
            (*pass.work)(task, slot);
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the first error is kept; runOnSlots throws it again on the calling thread.
            if (!pass.error) pass.error = std::current_exception();
            pass.stop = true;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pass.finished[task] = 1;
        }
        finished_.notify_all();
    }
}

bool WorkerPool::run(std::uint32_t tasks, const Work& work, const Done& done) {
    return runOnSlots(
        tasks, [&work](std::uint32_t task, unsigned) { work(task); }, done);
}

bool WorkerPool::runOnSlots(std::uint32_t tasks, const SlotWork& work, const Done& done) {
    if (tasks == 0) return false;
    // The caller takes a share itself: 8 threads and 3 tasks need 2 workers. Workers left from a
    // wider pass stay and may join in.
    startWorkers(threads_ <= 1 ? 0 : std::min<unsigned>(threads_, tasks) - 1);
    if (workers_.empty() || tasks == 1) {
        for (std::uint32_t t = 0; t < tasks; ++t) {
            work(t, 0);
            if (done && done(t)) return true;
        }
        return false;
    }

    Pass pass;
    pass.tasks = tasks;
    pass.work = &work;
    // Sized before the pass is published, so a failed allocation leaves no worker pointing at a
    // dead stack frame.
    pass.finished.assign(tasks, 0);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pass_ = &pass;
        ++generation_;
    }
    wake_.notify_all();

    bool stopped = false;
    std::exception_ptr callerError;
    std::uint32_t reported = 0;
    try {
        while (reported < tasks && !pass.stop.load()) {
            // Tell of every task finished in order, then take one more, then wait.
            bool ready = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ready = pass.finished[reported] != 0;
            }
            if (ready) {
                if (done && done(reported)) {
                    pass.stop = true;
                    stopped = true;
                }
                ++reported;
                continue;
            }
            // Reached when the next task to report is unfinished. Once the counter is used up,
            // that task is in a worker's hands and the caller sleeps until it is marked.
            const std::uint32_t task = pass.next.fetch_add(1);
            if (task < tasks) {
                work(task, 0);
                std::lock_guard<std::mutex> lock(mutex_);
                pass.finished[task] = 1;
                continue;
            }
            std::unique_lock<std::mutex> lock(mutex_);
            finished_.wait(lock, [&] { return pass.finished[reported] != 0 || pass.stop.load(); });
        }
    } catch (...) {
        // Held back instead of let through: unwinding now would destroy the pass under the
        // workers.
        callerError = std::current_exception();
        pass.stop = true;
    }
    {
        // The pass lives on this stack: every worker leaves it before it goes.
        std::unique_lock<std::mutex> lock(mutex_);
        // Cleared before the wait gives up the mutex, so a worker that wakes late finds no pass to
        // enter.
        pass_ = nullptr;
        finished_.wait(lock, [&] { return pass.busyWorkers == 0; });
    }
    if (callerError) std::rethrow_exception(callerError);
    if (pass.error) std::rethrow_exception(pass.error);
    return stopped;
}

bool WorkerPool::runRows(WorkerPool* pool, std::uint32_t rows, const Rows& work, const RowDone& rowDone,
                         std::uint32_t minRows) {
    std::uint32_t band = pool ? pool->bandRows(rows, minRows) : 1;
    // A single band would run on this thread alone: row by row then, as without threads.
    if (band >= rows) {
        band = 1;
        pool = nullptr;
    }
    // 100 rows in bands of 16 make 7 tasks, the last covering rows 96 to 99. Zero rows make no
    // task.
    const std::uint32_t tasks = band == 0 ? 0 : std::uint32_t((std::uint64_t(rows) + band - 1) / band);
    auto bandWork = [&](std::uint32_t t) {
        const std::uint32_t first = t * band;
        work(first, std::min(rows, first + band));
    };
    auto bandDone = [&](std::uint32_t t) {
        if (!rowDone) return false;
        const std::uint32_t first = t * band, end = std::min(rows, first + band);
        for (std::uint32_t r = first; r < end; ++r)
            if (rowDone(r)) return true;
        return false;
    };
    if (pool) return pool->run(tasks, bandWork, bandDone);
    WorkerPool single(1);
    return single.run(tasks, bandWork, bandDone);
}

std::uint8_t* WorkerPool::scratch(unsigned slot, std::size_t bytes, bool zeroed, std::size_t reserve) {
    ScratchBlock& block = scratch_[std::min(slot, kSharedSlot)];
    if (block.bytes < bytes || !block.data) {
        const std::size_t wanted = std::max<std::size_t>({bytes, reserve, 1});
        // The old block goes first, so the two never take up memory together, and its size is
        // zeroed so that a failed allocation leaves an empty block. Old contents are lost.
        block.data.reset();
        block.bytes = 0;
        block.data.reset(new std::uint8_t[wanted]);
        block.bytes = wanted;
    }
    if (zeroed) std::memset(block.data.get(), 0, bytes);
    return block.data.get();
}

std::uint8_t* WorkerPool::buffer(std::size_t bytes) {
    if (!holdsBuffer(bytes)) {
        const std::size_t wanted = std::max<std::size_t>(bytes, 1);
        buffer_.data.reset();
        buffer_.bytes = 0;
        buffer_.data.reset(new std::uint8_t[wanted]);  // default-initialised: left untouched
        buffer_.bytes = wanted;
        // Large pages make the first touch of a fresh full-size buffer cheap.
        platform::adviseLargePages(buffer_.data.get(), wanted);
    }
    return buffer_.data.get();
}

void WorkerPool::releaseBuffer() {
    buffer_.data.reset();
    buffer_.bytes = 0;
}

void WorkerPool::releaseScratch() {
    for (ScratchBlock& block : scratch_) {
        block.data.reset();
        block.bytes = 0;
    }
}
