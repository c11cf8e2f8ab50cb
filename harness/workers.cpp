/*
 * Splits numbered items over forked processes and hands the results back in item order. The
 * constructor forks the workers, each of which runs workerLoop and writes its messages to its own
 * pipe; next() reads one message from the pipe of the worker whose turn it is. A full pipe makes a
 * worker wait, so none runs far ahead of the parent. finish() and stop() both end by closing the
 * pipes and reaping the children, and errors in the parent go through fail(), which stops the
 * workers before it throws.
 */
#include "harness/workers.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

#include "harness/error.h"
#include "harness/signal_cleanup.h"

namespace vesperlanthorn::tool {
namespace {

// A write to a pipe may take only part of the data or be interrupted by a signal, so it is
// repeated until all bytes are gone.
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

// False also at end of file, which is how the parent notices that a worker has ended in the middle
// of a message or before it.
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
// worker (status 1).
constexpr unsigned char statusResult = 0;
constexpr unsigned char statusError = 1;

// Runs in the child and leaves through _exit, so neither the exit handlers nor the stdio buffers
// inherited from the parent are run or flushed a second time.
[[noreturn]] void workerLoop(int fd, unsigned w, unsigned jobs, std::uint64_t items,
                             std::size_t resultSize,
                             const std::function<void(std::uint64_t, void*)>& work) {
    const std::size_t size = sizeof(std::uint64_t) + 1 + resultSize;
    std::vector<unsigned char> buffer(size);
    unsigned char* const message = buffer.data();
    // With 3 jobs, worker 1 computes items 1, 4, 7 and so on; a worker whose number is not below
    // items computes nothing and exits with 0.
    for (std::uint64_t i = w; i < items; i += jobs) {
        std::memcpy(message, &i, sizeof i);
        std::string error;
        try {
            // The result is written straight into the message, behind the item number and the
            // status byte, so a success goes out in one writeAll.
            work(i, message + sizeof i + 1);
        } catch (const std::exception& e) {
            error = e.what();
        } catch (...) {
            error = "an unknown error";
        }
        if (!error.empty()) {
            message[sizeof i] = statusError;
            const auto length = static_cast<std::uint32_t>(error.size());
            const bool sent = writeAll(fd, message, sizeof i + 1) &&
                              writeAll(fd, &length, sizeof length) &&
                              writeAll(fd, error.data(), error.size());
            ::_exit(sent ? 3 : 1);
        }
        message[sizeof i] = statusResult;
        if (!writeAll(fd, message, size)) ::_exit(1);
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
        // Gives the name without "SIG", or null for a number it does not know.
        const char* name = ::sigabbrev_np(sig);
        return "was killed by signal " + std::to_string(sig) +
               (name != nullptr ? std::string(" (SIG") + name + ")" : std::string());
    }
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    return "ended";
}

}  // namespace

// hardware_concurrency may return 0 when the number is not known.
unsigned defaultWorkerCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// RUSAGE_CHILDREN covers only children that have been waited for, so finish() must come first. For
// example, 30 s of CPU time over 10 s of wall time on 4 workers gives 3.0, or 0.75 per worker.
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
    : jobs_(jobs), resultSize_(resultSize), what_(std::move(what)), unit_(std::move(unit)) {
    // Buffered output would otherwise be written once more by every child.
    std::fflush(stdout);
    std::fflush(stderr);
    // Taken before the fork, so that the child has a value to compare getppid with.
    const pid_t parent = ::getpid();
    for (unsigned w = 0; w < jobs_; ++w) {
        int fds[2];
        if (::pipe(fds) != 0) fail("cannot create a pipe");
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            fail("cannot start a worker process");
        }
        if (pid == 0) {
            // A worker dies with its parent, however the parent ends (with
            // SIGKILL too); a parent gone before the request took effect is
            // seen through getppid. The parent's temporary files are not
            // the worker's to remove.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(1);
            forgetCleanupInChild();
            ::close(fds[0]);
            // The read ends of earlier workers' pipes are inherited too. Left open here, they
            // would keep those pipes readable after the parent closes them, and a blocked writer
            // would never be released.
            for (int fd : readFds_) ::close(fd);
            workerLoop(fds[1], w, jobs_, items, resultSize_, work);
        }
        ::close(fds[1]);
        // The parent's copy of the write end is closed by now and later children do not inherit
        // it, so the pipe reports end of file as soon as its worker is gone.
        readFds_.push_back(fds[0]);
        pids_.push_back(pid);
    }
}

ForkedWorkers::~ForkedWorkers() { stop(); }

void ForkedWorkers::next(std::uint64_t item, void* out) {
    const std::size_t worker = item % jobs_;
    const int fd = readFds_[worker];
    std::uint64_t got = 0;
    unsigned char status = 0;
    if (!readAll(fd, &got, sizeof got) || got != item || !readAll(fd, &status, 1)) {
        const pid_t pid = pids_[worker];
        // A negative entry makes stop() and finish() pass over this worker: its number may already
        // belong to another process.
        pids_[worker] = -1;  // reaped here
        fail("worker process " + std::to_string(worker + 1) + " " + describeEnd(pid) +
             " before sending " + unit_ + " " + std::to_string(item));
    }
    if (status == statusError) {
        std::uint32_t length = 0;
        std::string text;
        // The limit of 1 MiB keeps a damaged length from causing a huge allocation.
        if (readAll(fd, &length, sizeof length) && length <= (1u << 20)) {
            text.resize(length);
            if (!readAll(fd, text.data(), length)) text = "(message lost)";
        }
        fail(unit_ + " " + std::to_string(item) + " failed: " + text);
    }
    if (!readAll(fd, out, resultSize_)) {
        fail("worker process " + std::to_string(worker + 1) + " stopped while sending " + unit_ +
             " " + std::to_string(item));
    }
}

bool ForkedWorkers::finish() {
    bool ok = true;
    // Closed before the wait: a worker blocked on a full pipe then fails its write and ends, where
    // it would otherwise block the wait for ever. Both lists are emptied, so a second call, such
    // as the destructor's, does nothing and returns true.
    for (int fd : readFds_) ::close(fd);
    readFds_.clear();
    for (pid_t pid : pids_) {
        if (pid < 0) continue;
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    pids_.clear();
    return ok;
}

// Stops the workers itself because the constructor calls it too, and the destructor does not run
// for an object whose constructor throws.
void ForkedWorkers::fail(const std::string& what) {
    stop();
    throw ToolError(what_ + ": " + what, exitFailure);
}

void ForkedWorkers::stop() {
    for (pid_t pid : pids_) {
        // The test matters: kill with -1 would signal every process this one is allowed to signal.
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    finish();
}

}  // namespace vesperlanthorn::tool
