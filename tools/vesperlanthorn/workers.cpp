/*
 * Splits numbered items over forked processes and hands their results back through one pipe per
 * process. Worker w computes items w, w + jobs, w + 2 x jobs and so on, and next() picks the pipe
 * by the same remainder, so each worker's items have to be asked for in ascending order. finish()
 * closes the pipes and collects exit statuses; stop() signals the children first and serves
 * failures and the destructor.
 */
#include "tools/vesperlanthorn/workers.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "tools/vesperlanthorn/error.h"

namespace vesperlanthorn::tool {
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
        // Zero is end of file: the child is gone, so a message cut short counts as a failure too.
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

ForkedWorkers::ForkedWorkers(unsigned jobs, std::uint64_t items, std::size_t resultSize,
                             const std::function<void(std::uint64_t, void*)>& work,
                             std::string what, std::string unit)
    : jobs_(jobs), resultSize_(resultSize), what_(std::move(what)), unit_(std::move(unit)) {
    // Buffered output would otherwise be written once more by every child.
    std::fflush(stdout);
    std::fflush(stderr);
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
            ::close(fds[0]);
            // Read ends inherited from earlier workers would keep those pipes open after the
            // parent closes its own, and their writers would not notice.
            for (int fd : readFds_) ::close(fd);
            int status = 0;
            try {
                // Each message: the item number, then the result.
                const std::size_t size = sizeof(std::uint64_t) + resultSize_;
                const std::unique_ptr<unsigned char[]> message(new unsigned char[size]);
                // With 3 jobs, worker 1 takes items 1, 4, 7 and so on.
                for (std::uint64_t i = w; i < items; i += jobs_) {
                    std::memcpy(message.get(), &i, sizeof i);
                    work(i, message.get() + sizeof i);
                    if (!writeAll(fds[1], message.get(), size)) {
                        status = 1;
                        break;
                    }
                }
            } catch (...) {
                status = 1;
            }
            ::_exit(status);
        }
        ::close(fds[1]);
        readFds_.push_back(fds[0]);
        pids_.push_back(pid);
    }
}

ForkedWorkers::~ForkedWorkers() { stop(); }

void ForkedWorkers::next(std::uint64_t item, void* out) {
    std::uint64_t got = 0;
    const int fd = readFds_[item % jobs_];
    // The number is checked before the result is read, so a request out of order fails instead of
    // returning another item's result.
    if (!readAll(fd, &got, sizeof got) || got != item || !readAll(fd, out, resultSize_)) {
        fail("a worker process ended before sending " + unit_ + " " + std::to_string(item));
    }
}

bool ForkedWorkers::finish() {
    bool ok = true;
    // Closing comes before waiting: a child blocked on a full pipe then fails its write and ends,
    // where waiting first could hang.
    for (int fd : readFds_) ::close(fd);
    readFds_.clear();
    for (pid_t pid : pids_) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // With both lists empty, a later stop() signals no process that was already collected.
    pids_.clear();
    return ok;
}

void ForkedWorkers::fail(const std::string& what) {
    stop();
    throw ToolError(what_ + ": " + what, exitFailure);
}

void ForkedWorkers::stop() {
    for (pid_t pid : pids_) ::kill(pid, SIGTERM);
    finish();
}

}  // namespace vesperlanthorn::tool
