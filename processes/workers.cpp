#include "processes/workers.h"

#include <signal.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>
#include <string>

#include "formats/error.h"
#include "formats/signal_cleanup.h"

namespace vesperlanthorn::processes {

using formats::ToolError;
using formats::exitFailure;
using formats::forgetCleanupInChild;

namespace {

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool readAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Each message from a worker: the item number, one status byte, then the
// result (status 0) or the length and text of the error that stopped the
// worker (status 1). Each order to a worker: a chunk, its first item and
// its count; the end of the orders pipe tells the worker to stop.
constexpr unsigned char statusResult = 0;
constexpr unsigned char statusError = 1;

// Ring slots of the results waiting for their turn: room for 32 MiB of them,
// but never fewer than two one-item chunks per worker.
constexpr std::size_t ringBytes = std::size_t{32} << 20;

[[noreturn]] void workerLoop(int results, int orders, std::size_t resultSize,
                             const std::function<void(std::uint64_t, void*)>& work) {
    const std::size_t size = sizeof(std::uint64_t) + 1 + resultSize;
    std::vector<unsigned char> buffer(size);
    unsigned char* const message = buffer.data();
    std::uint64_t chunk[2];
    while (readAll(orders, chunk, sizeof chunk)) {
        for (std::uint64_t i = chunk[0]; i < chunk[0] + chunk[1]; ++i) {
            std::memcpy(message, &i, sizeof i);
            std::string error;
            try {
                work(i, message + sizeof i + 1);
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
                error = "an unknown error";
            }
            if (!error.empty()) {
                message[sizeof i] = statusError;
                const auto length = static_cast<std::uint32_t>(error.size());
                const bool sent = writeAll(results, message, sizeof i + 1) &&
                                  writeAll(results, &length, sizeof length) &&
                                  writeAll(results, error.data(), error.size());
                ::_exit(sent ? 3 : 1);
            }
            message[sizeof i] = statusResult;
            if (!writeAll(results, message, size)) ::_exit(1);
        }
    }
    ::_exit(0);
}

// How a worker process ended, for a message.
std::string describeEnd(pid_t pid) {
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (got != pid) return "ended";
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::sigabbrev_np(sig);
        return "was killed by signal " + std::to_string(sig) +
               (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
    }
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

unsigned defaultWorkerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

std::string workerSpeedUp(unsigned jobs, double seconds) {
    rusage children{};
    if (jobs <= 1 || seconds <= 0.0 || ::getrusage(RUSAGE_CHILDREN, &children) != 0) return "";
    const auto toSeconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
    };
    const double cpu = toSeconds(children.ru_utime) + toSeconds(children.ru_stime);
    const double speedUp = cpu / seconds;
    char line[160];
    std::snprintf(line, sizeof line,
                  "  speed-up           %.1f on %u workers (%.2f per worker: their CPU time "
                  "over the wall time)\n",
                  speedUp, jobs, speedUp / jobs);
    return line;
}

ForkedWorkers::ForkedWorkers(unsigned jobs, std::uint64_t items, std::size_t resultSize,
                             const std::function<void(std::uint64_t, void*)>& work,
                             std::string what, std::string unit)
    : jobs_(std::max(jobs, 1u)),
      items_(items),
      resultSize_(resultSize),
      what_(std::move(what)),
      unit_(std::move(unit)) {
    const std::uint64_t fits = ringBytes / std::max<std::size_t>(resultSize_, 1);
    window_ = std::max<std::uint64_t>(
        1, std::min(items_, std::max<std::uint64_t>(fits, std::uint64_t{2} * jobs_)));
    // Two chunks per worker (the current and the queued one) always fit in
    // the window.
    largestChunk_ = std::max<std::uint64_t>(1, window_ / (std::uint64_t{2} * jobs_));
    // Buffered output would otherwise be written once more by every child.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    workers_.reserve(jobs_);
    for (unsigned w = 0; w < jobs_; ++w) {
        int results[2];
        int orders[2];
        if (::pipe(results) != 0) fail("cannot create a pipe");
        // A socket, so that an order to a worker that has died fails with
        // EPIPE instead of raising SIGPIPE in the parent.
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, orders) != 0) {
            for (int fd : results) ::close(fd);
            fail("cannot create a pipe");
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            for (int fd : {results[0], results[1], orders[0], orders[1]}) ::close(fd);
            fail("cannot start a worker process");
        }
        if (pid == 0) {
            // A worker dies with its parent, however the parent ends (with
            // SIGKILL too); a parent gone before the request took effect is
            // seen through getppid. The parent's temporary files are not
            // the worker's to remove. It holds no other worker's pipe ends,
            // so that each worker sees the end of its own orders.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            forgetCleanupInChild();
            ::close(results[0]);
            ::close(orders[1]);
            for (const Worker& other : workers_) {
                ::close(other.results);
                ::close(other.orders);
            }
            workerLoop(results[1], orders[0], resultSize_, work);
        }
        ::close(results[1]);
        ::close(orders[0]);
        workers_.push_back(Worker{pid, results[0], orders[1], false, {}, {}});
        // The first chunks in worker order, so that it starts at once.
        assign(workers_.back());
    }
    // Allocated after the forks: the workers have no use for it.
    ring_.resize(window_ * resultSize_);
    present_.assign(window_, 0);
    refill();
}

ForkedWorkers::~ForkedWorkers() { stop(); }

bool ForkedWorkers::assign(Worker& worker) {
    if (worker.ended || worker.queued.count > 0 || assigned_ >= items_) return false;
    const std::uint64_t left = items_ - assigned_;
    const std::uint64_t room = delivered_ + window_ - assigned_;
    // Guided self-scheduling: a share of what is left, so that the last
    // chunks are single items and every worker ends at about the same time.
    const std::uint64_t shares = std::uint64_t{2} * jobs_;
    const std::uint64_t guided = (left + shares - 1) / shares;
    const std::uint64_t count = std::min({guided, largestChunk_, room});
    if (count == 0) return false;
    const std::uint64_t order[2] = {assigned_, count};
    // Two orders of 16 bytes at most wait in the socket: the send never blocks.
    if (::send(worker.orders, order, sizeof order, MSG_NOSIGNAL) != sizeof order) return false;
    (worker.current.count == 0 ? worker.current : worker.queued) = Chunk{assigned_, count};
    assigned_ += count;
    return true;
}

// A worker gets its next chunk while it works on the last item of the
// current one: it need not wait for the parent, and a slow worker is not
// handed more than it can start on.
void ForkedWorkers::topUp(Worker& worker) {
    while (worker.current.count <= 1 && worker.queued.count == 0) {
        if (!assign(worker)) break;
    }
}

void ForkedWorkers::refill() {
    for (Worker& worker : workers_) topUp(worker);
}

void ForkedWorkers::next(std::uint64_t item, void* out) {
    const std::size_t slot = item % window_;
    while (present_[slot] == 0) receive(item);
    if (present_[slot] == 2) {
        for (const auto& [failed, text] : errors_) {
            if (failed == item) fail(unit_ + " " + std::to_string(item) + " failed: " + text);
        }
    }
    std::memcpy(out, ring_.data() + slot * resultSize_, resultSize_);
    present_[slot] = 0;
    delivered_ = item + 1;
    refill();
}

void ForkedWorkers::receive(std::uint64_t waitingFor) {
    polled_.clear();
    polledWorkers_.clear();
    for (std::size_t w = 0; w < workers_.size(); ++w) {
        const Worker& worker = workers_[w];
        const bool owns = worker.current.holds(waitingFor) || worker.queued.holds(waitingFor);
        if (owns && worker.ended) failEnded(w, waitingFor);
        if (worker.ended) continue;
        polled_.push_back(pollfd{worker.results, POLLIN, 0});
        polledWorkers_.push_back(w);
    }
    if (polled_.empty()) {
        fail("every worker process ended before sending " + unit_ + " " +
             std::to_string(waitingFor));
    }
    int ready = 0;
    while ((ready = ::poll(polled_.data(), polled_.size(), -1)) < 0 && errno == EINTR) {
    }
    if (ready < 0) fail("cannot wait for the worker processes");
    const std::size_t messageSize = sizeof(std::uint64_t) + 1 + resultSize_;
    for (std::size_t k = 0; k < polled_.size(); ++k) {
        if (polled_[k].revents == 0) continue;
        // Whatever has piled up in the pipe, without waking for each.
        const std::size_t w = polledWorkers_[k];
        int waiting = 0;
        do {
            readMessage(w);
        } while (!workers_[w].ended && ::ioctl(polled_[k].fd, FIONREAD, &waiting) == 0 &&
                 static_cast<std::size_t>(waiting) >= messageSize);
    }
}

void ForkedWorkers::readMessage(std::size_t w) {
    Worker& worker = workers_[w];
    std::uint64_t got = 0;
    unsigned char status = 0;
    const std::uint64_t expected = worker.current.begin;
    if (!readAll(worker.results, &got, sizeof got)) {
        worker.ended = true;  // reaped when one of its items is asked for
        return;
    }
    if (worker.current.count == 0 || got != expected || !readAll(worker.results, &status, 1)) {
        failEnded(w, expected);
    }
    const std::size_t slot = got % window_;
    if (status == statusError) {
        std::uint32_t length = 0;
        std::string text;
        if (readAll(worker.results, &length, sizeof length) && length <= (1u << 20)) {
            text.resize(length);
            if (!readAll(worker.results, text.data(), length)) text = "(message lost)";
        }
        errors_.emplace_back(got, std::move(text));
        present_[slot] = 2;
        worker.ended = true;  // it stops after an error
        return;
    }
    if (!readAll(worker.results, ring_.data() + slot * resultSize_, resultSize_)) {
        fail("worker process " + std::to_string(w + 1) + " stopped while sending " + unit_ +
             " " + std::to_string(got));
    }
    present_[slot] = 1;
    ++worker.current.begin;
    if (--worker.current.count == 0) {
        worker.current = worker.queued;
        worker.queued = Chunk{};
    }
    topUp(worker);
}

void ForkedWorkers::failEnded(std::size_t w, std::uint64_t item) {
    const pid_t pid = workers_[w].pid;
    workers_[w].pid = -1;  // reaped here
    fail("worker process " + std::to_string(w + 1) + " " + describeEnd(pid) +
         " before sending " + unit_ + " " + std::to_string(item));
}

bool ForkedWorkers::finish() {
    bool ok = true;
    // The end of its orders stops a worker once its chunks are done.
    for (Worker& worker : workers_) {
        for (int* fd : {&worker.orders, &worker.results}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }
    for (Worker& worker : workers_) {
        if (worker.pid < 0) continue;
        int status = 0;
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        worker.pid = -1;
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    workers_.clear();
    return ok;
}

void ForkedWorkers::fail(const std::string& what) {
    stop();
    throw ToolError(what_ + ": " + what, exitFailure);
}

void ForkedWorkers::stop() {
    for (const Worker& worker : workers_) {
        if (worker.pid > 0) ::kill(worker.pid, SIGTERM);
    }
    finish();
}

}  // namespace vesperlanthorn::processes
