// Forked worker processes for a job split into numbered items. Worker w
// computes items w, w + J, w + 2J, ... in that order and sends each result
// down its own pipe, so the parent reads item i from worker i mod J and
// collects the results in item order whatever J is.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace vesperlanthorn::tool {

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
    [[noreturn]] void fail(const std::string& what);
    void stop();

    unsigned jobs_;
    std::size_t resultSize_;
    std::string what_;
    std::string unit_;
    std::vector<int> readFds_;
    std::vector<pid_t> pids_;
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

}  // namespace vesperlanthorn::tool
