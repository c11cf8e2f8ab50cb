// Forked worker processes for a job split into numbered items. The parent
// hands out contiguous chunks of items on demand, largest first and
// shrinking towards one item (guided self-scheduling), so that workers on
// busy or slower cores take fewer and all finish together. Each worker sends
// its results down its own pipe; the parent puts them back in item order in
// a ring of bounded size, so the results come out in item order whatever J
// is and however the chunks fell.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/snapshot.h"
#include "formats/error.h"

namespace vesperlanthorn::processes {

// The number of cores: the default number of workers.
unsigned defaultWorkerCount();

// For a summary after `jobs` > 1 workers have ended: the line
// "  speed-up           11.4 on 15 workers (...)", the CPU time of the
// process's ended children over `seconds` of wall time. Empty for one job.
std::string workerSpeedUp(unsigned jobs, double seconds);

class ForkedWorkers {
public:
    // work(item, out) fills resultSize bytes at out. `what` names the command
    // and `unit` an item in messages ("campaign", "run").
    ForkedWorkers(unsigned jobs, std::uint64_t items, std::size_t resultSize,
                  const std::function<void(std::uint64_t, void*)>& work, std::string what,
                  std::string unit);
    ~ForkedWorkers();
    ForkedWorkers(const ForkedWorkers&) = delete;
    ForkedWorkers& operator=(const ForkedWorkers&) = delete;

    // The result of item `item`; items must be asked for in order 0, 1, ...
    void next(std::uint64_t item, void* out);
    // Waits for every worker; true when all ended normally.
    bool finish();

private:
    // Items [begin, begin + count).
    struct Chunk {
        std::uint64_t begin = 0;
        std::uint64_t count = 0;
        bool holds(std::uint64_t item) const { return item - begin < count; }
    };
    struct Worker {
        pid_t pid = -1;       // -1 once reaped
        int results = -1;     // the worker's messages, read here
        int orders = -1;      // chunks for the worker, written here
        bool ended = false;   // its results pipe is at its end
        Chunk current;        // being worked on (what is left of it)
        Chunk queued;         // sent, for when the current one is done
    };

    [[noreturn]] void fail(const std::string& what);
    [[noreturn]] void failEnded(std::size_t worker, std::uint64_t item);
    void stop();
    bool assign(Worker& worker);
    void topUp(Worker& worker);
    void refill();
    void receive(std::uint64_t waitingFor);
    void readMessage(std::size_t worker);

    unsigned jobs_;
    std::uint64_t items_;
    std::size_t resultSize_;
    std::string what_;
    std::string unit_;
    std::vector<Worker> workers_;
    std::uint64_t assigned_ = 0;  // items handed out: [0, assigned_)
    std::uint64_t delivered_ = 0;  // items passed on by next: [0, delivered_)
    std::uint64_t window_ = 1;  // ring slots: items below delivered_ + window_ may be handed out
    std::uint64_t largestChunk_ = 1;
    std::vector<unsigned char> ring_;  // window_ results; item i in slot i mod window_
    std::vector<unsigned char> present_;  // per slot: 0 empty, 1 a result, 2 an error
    std::vector<std::pair<std::uint64_t, std::string>> errors_;  // item and the worker's message
    std::vector<pollfd> polled_;  // reused by receive
    std::vector<std::size_t> polledWorkers_;
};

// The same for a trivially copyable result type.
template <class Result>
class WorkerPool {
    static_assert(std::is_trivially_copyable_v<Result>);

public:
    WorkerPool(unsigned jobs, std::uint64_t items, const std::function<Result(std::uint64_t)>& work,
               std::string what, std::string unit)
        : workers_(
              jobs, items, sizeof(Result),
              [&work](std::uint64_t item, void* out) {
                  const Result r = work(item);
                  std::memcpy(out, &r, sizeof r);
              },
              std::move(what), std::move(unit)) {}

    Result next(std::uint64_t item) {
        Result r;
        workers_.next(item, &r);
        return r;
    }
    bool finish() { return workers_.finish(); }

private:
    ForkedWorkers workers_;
};

// Every item, `take(item, result)` in item order either way: here when one
// job is enough (the block's stores put back as they were after), otherwise
// over forked workers. `what` names the command in the failure message.
template <class Result>
void forEachItemInOrder(unsigned jobs, std::uint64_t items, const std::function<Result(std::uint64_t)>& work,
                        const std::function<void(std::uint64_t, const Result&)>& take, const std::string& what,
                        const std::string& unit) {
    jobs = static_cast<unsigned>(std::min<std::uint64_t>(std::max(jobs, 1u), items));
    if (jobs <= 1) {
        const auto saved = std::make_unique<StoreSnapshot>(takeSnapshot());
        for (std::uint64_t item = 0; item < items; ++item) take(item, work(item));
        restoreSnapshot(*saved);
        return;
    }
    WorkerPool<Result> pool(jobs, items, work, what, unit);
    for (std::uint64_t item = 0; item < items; ++item) take(item, pool.next(item));
    if (!pool.finish()) throw formats::ToolError(what + ": a worker process failed", formats::exitFailure);
}

}  // namespace vesperlanthorn::processes
