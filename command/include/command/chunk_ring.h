// A fixed ring of chunks passed along a three-stage pipeline: one producer
// fills chunks in order, worker threads process them in any order, one
// consumer takes them back in order. The ring's size bounds the memory in
// flight; chunks are reused, so a steady stream allocates nothing.
#pragma once

#include <pthread.h>
#include <sched.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vesperlanthorn::command {

// For the pipeline's helper threads: the scheduler's batch class, whose
// wake-ups do not preempt a running thread, so that handing a chunk over
// does not take the core from the stepping thread. Their share of the CPU
// is unchanged; where the class is refused, nothing changes.
inline void scheduleAsBatch() {
    sched_param none{};
    (void)pthread_setschedparam(pthread_self(), SCHED_BATCH, &none);
}

template <typename Chunk>
class ChunkRing {
public:
    // `work` runs on a worker thread, once per submitted chunk.
    ChunkRing(std::size_t slots, unsigned workers, std::function<void(Chunk&)> work)
        : work_(std::move(work)), slots_(slots), state_(slots, State::free) {
        threads_.reserve(workers);
        for (unsigned w = 0; w < workers; ++w) threads_.emplace_back([this] { workLoop(); });
    }
    ~ChunkRing() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        workReady_.notify_all();
        for (std::thread& t : threads_) t.join();
    }
    ChunkRing(const ChunkRing&) = delete;
    ChunkRing& operator=(const ChunkRing&) = delete;

    // Producer: the next chunk to fill, once the consumer has released it;
    // null once the consumer has cancelled.
    Chunk* acquire() {
        std::unique_lock lock(mutex_);
        slotFree_.wait(lock, [&] { return cancelled_ || state_[index(produced_)] == State::free; });
        return cancelled_ ? nullptr : &slots_[index(produced_)];
    }
    // Producer: the acquired chunk goes to the workers.
    void submit() {
        {
            const std::lock_guard lock(mutex_);
            state_[index(produced_)] = State::filled;
            ++produced_;
        }
        workReady_.notify_one();
    }
    // Producer: no chunk follows.
    void close() {
        {
            const std::lock_guard lock(mutex_);
            closed_ = true;
        }
        chunkDone_.notify_one();
    }

    // Consumer: the next chunk in order once processed; null after the last.
    Chunk* take() {
        std::unique_lock lock(mutex_);
        chunkDone_.wait(lock, [&] {
            return (consumed_ < produced_ && state_[index(consumed_)] == State::done) ||
                   (closed_ && consumed_ == produced_);
        });
        if (consumed_ == produced_) return nullptr;
        return &slots_[index(consumed_)];
    }
    // Consumer: no more chunks are wanted; the producer's acquire() gives null.
    void cancel() {
        {
            const std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        slotFree_.notify_one();
    }
    // Consumer: the taken chunk may be filled again.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            state_[index(consumed_)] = State::free;
            ++consumed_;
        }
        slotFree_.notify_one();
    }

private:
    enum class State { free, filled, working, done };

    std::size_t index(std::uint64_t n) const { return static_cast<std::size_t>(n % slots_.size()); }

    void workLoop() {
        scheduleAsBatch();
        std::unique_lock lock(mutex_);
        while (true) {
            // The oldest chunk waiting, so that the consumer's next comes first.
            std::uint64_t n = consumed_;
            while (n < produced_ && state_[index(n)] != State::filled) ++n;
            if (n < produced_) {
                state_[index(n)] = State::working;
                lock.unlock();
                work_(slots_[index(n)]);
                lock.lock();
                state_[index(n)] = State::done;
                // Only the chunk the consumer waits for can wake it.
                if (n == consumed_) chunkDone_.notify_one();
                continue;
            }
            if (stopping_) return;
            workReady_.wait(lock);
        }
    }

    std::function<void(Chunk&)> work_;
    std::vector<Chunk> slots_;
    std::vector<State> state_;
    std::uint64_t produced_ = 0;
    std::uint64_t consumed_ = 0;
    bool closed_ = false;
    bool cancelled_ = false;
    bool stopping_ = false;
    std::mutex mutex_;
    // One waiter each, so a change wakes only the thread it concerns: the
    // producer (a slot freed), the consumer (its next chunk done), a worker
    // (a chunk filled).
    std::condition_variable slotFree_;
    std::condition_variable chunkDone_;
    std::condition_variable workReady_;
    std::vector<std::thread> threads_;
};

}  // namespace vesperlanthorn::command
