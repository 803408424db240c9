// The threads one host call may share its passes with. The calling thread works too and is
// the only one that hears of finished work, so everything that talks to the host or a
// window stays on it; the workers are started when a pass first has work for them and are
// joined by the destructor, so no thread outlives the call that owns the pool.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "host/Platform.h"

class WorkerPool {
public:
    static constexpr unsigned kMaxThreads = 64;
    // Fewest rows a band of a pass gets when the pool picks the band height: below that the
    // hand-over costs more than the band's work.
    static constexpr std::uint32_t kMinBandRows = 16;

    // threads: the most threads a pass may use, the calling thread included (0: the default).
    explicit WorkerPool(unsigned threads = 0, std::uint32_t minBandRows = kMinBandRows);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // LUMADRIFT_THREADS when it holds a number from 1, else the processors this process may
    // use; never more than kMaxThreads.
    static unsigned defaultThreads();
    // Sets the limits anew (0 threads: the default), ending the workers started so far; for
    // a host, or a test, that gives the count itself.
    void setLimits(unsigned threads, std::uint32_t minBandRows = kMinBandRows);

    unsigned threads() const { return threads_; }
    std::uint32_t minBandRows() const { return minBandRows_; }
    // Rows per band for a pass over rows rows: about four bands per thread, none lower than
    // the minimum; 1 with a single thread, so that a pass then stops exactly where it did.
    // atLeast raises the minimum for a pass whose rows are cheap.
    std::uint32_t bandRows(std::uint32_t rows, std::uint32_t atLeast = 0) const;
    // Bands for a pass that wants one band per thread (each band costs a fixed setup).
    std::uint32_t bandsPerThread(std::uint32_t rows, std::uint32_t minRows) const;

    // Runs work(task) for every task in 0 .. tasks - 1, on the calling thread and the workers.
    // done(task) is called on the calling thread only, for each task in order once it and
    // every task before it are finished; a true answer stops the pass: no task starts after
    // that (the ones under way finish) and done is not called again. Answers true when
    // stopped. An exception of work or done stops the pass and is thrown here after every
    // worker has left it. Without workers this is the plain loop: work(0), done(0), work(1)...
    using Work = std::function<void(std::uint32_t task)>;
    using Done = std::function<bool(std::uint32_t task)>;
    bool run(std::uint32_t tasks, const Work& work, const Done& done = {});
    // The same, telling each task the slot of the thread that runs it: 0 the calling thread,
    // 1 .. threads() - 1 the workers, so that no two tasks under way share a slot.
    using SlotWork = std::function<void(std::uint32_t task, unsigned slot)>;
    bool runOnSlots(std::uint32_t tasks, const SlotWork& work, const Done& done = {});

    // Scratch memory of at least bytes for the thread of a slot (kSharedSlot: memory the
    // calling thread fills for every thread of a pass), its first bytes zeroed when asked.
    // The block stays with the pool until the call ends or releaseScratch, and a later
    // request of the slot that fits gets the same memory: a fresh page costs a fault at its
    // first touch, which on a busy or virtual machine takes longer than the pass's own work
    // on it. A block that has to grow is made room for reserve bytes at once (pages never
    // touched cost nothing), so that the next passes of the call fit. Throws std::bad_alloc.
    // Tasks ask for their own slot only; a slot's block moves when it grows.
    static constexpr unsigned kSharedSlot = kMaxThreads;
    std::uint8_t* scratch(unsigned slot, std::size_t bytes, bool zeroed = true, std::size_t reserve = 0);
    // Gives back every slot's scratch, before a pass needs the room for something else.
    void releaseScratch();

    // A buffer of at least bytes the size of the image, its bytes left as they were (every
    // pass that takes it writes each byte before reading it): kept, as the scratch is, until
    // the call ends or releaseBuffer, so that the passes after the first (a dialog's
    // previews) write into memory already touched. Throws std::bad_alloc.
    std::uint8_t* buffer(std::size_t bytes);
    // True when buffer(bytes) would give the memory held now.
    bool holdsBuffer(std::size_t bytes) const { return buffer_.data && buffer_.bytes >= bytes; }
    void releaseBuffer();

    // Test seam: the next `starts` threads start as usual and every one after them fails
    // as if the system would make no more, until called with a negative count.
    static void failThreadStartsAfter(int starts);

    // Rows 0 .. rows - 1 in bands of bandRows(rows) (1 without a pool): work(first, end) for
    // each band on any thread, then rowDone(row) on the calling thread for every row of it,
    // in order; a true answer stops as in run. Answers true when stopped.
    using Rows = std::function<void(std::uint32_t first, std::uint32_t end)>;
    using RowDone = std::function<bool(std::uint32_t row)>;
    static bool runRows(WorkerPool* pool, std::uint32_t rows, const Rows& work, const RowDone& rowDone = {},
                        std::uint32_t minRows = 0);

private:
    struct Pass;
    struct Worker;
    struct ScratchBlock {
        std::unique_ptr<std::uint8_t[]> data;
        std::size_t bytes = 0;
    };
    static void workerMain(void* worker);
    void startWorkers(unsigned wanted);
    void stopWorkers();
    // Claims and runs tasks of the current pass until none is left or it is stopped.
    void workOn(Pass& pass, unsigned slot);

    unsigned threads_;
    std::uint32_t minBandRows_;
    std::vector<std::unique_ptr<Worker>> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;      // workers: a new pass, or the end
    std::condition_variable finished_;  // the caller: a task or a worker is done
    Pass* pass_ = nullptr;
    std::uint64_t generation_ = 0;
    bool quitting_ = false;
    ScratchBlock scratch_[kMaxThreads + 1];
    ScratchBlock buffer_;
};
