// Worker processes that fail: the parent reports the worker's own message,
// or how it ended, and stops.
#include "processes/workers.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "formats/error.h"
#include "formats/output_file.h"

namespace vesperlanthorn::processes {

using formats::OutputFile;
using formats::ToolError;
using formats::exitFailure;

namespace {

struct Item {
    std::uint64_t square;
};

std::string failureOf(unsigned jobs, std::uint64_t items,
                      const std::function<Item(std::uint64_t)>& work, std::uint64_t& delivered) {
    delivered = 0;
    try {
        WorkerPool<Item> pool(jobs, items, work, "campaign", "run");
        for (std::uint64_t i = 0; i < items; ++i) {
            EXPECT_EQ(i * i, pool.next(i).square);
            ++delivered;
        }
        EXPECT_TRUE(pool.finish());
    } catch (const ToolError& e) {
        EXPECT_EQ(exitFailure, e.exitStatus());
        return e.what();
    }
    return "";
}

TEST(Workers, DeliverEveryItemInOrder) {
    std::uint64_t delivered = 0;
    EXPECT_EQ("", failureOf(3, 40, [](std::uint64_t i) { return Item{i * i}; }, delivered));
    EXPECT_EQ(40u, delivered);
}

// Results of any size come back in item order: fewer items than workers,
// many small ones, and results so large that the parent's ring holds only a
// few of them (chunks of one item, slots reused).
TEST(Workers, DeliverResultsOfAnySizeInOrder) {
    struct Case {
        unsigned jobs;
        std::uint64_t items;
        std::size_t resultSize;
    };
    for (const Case c : {Case{4, 3, 8}, Case{15, 1000, 8}, Case{3, 24, std::size_t{4} << 20}}) {
        const auto fill = [&c](std::uint64_t item, void* out) {
            auto* bytes = static_cast<unsigned char*>(out);
            for (std::size_t k = 0; k < c.resultSize; k += 4096) {
                bytes[k] = static_cast<unsigned char>(item * 31 + k / 4096);
            }
            std::memcpy(bytes + c.resultSize - sizeof item, &item, sizeof item);
        };
        ForkedWorkers pool(c.jobs, c.items, c.resultSize, fill, "campaign", "run");
        std::vector<unsigned char> got(c.resultSize);
        std::vector<unsigned char> want(c.resultSize);
        for (std::uint64_t i = 0; i < c.items; ++i) {
            pool.next(i, got.data());
            fill(i, want.data());
            ASSERT_TRUE(got == want) << c.jobs << " workers, item " << i;
        }
        EXPECT_TRUE(pool.finish());
    }
}

// Work is handed out in chunks as workers ask for it: a worker that is
// forty times slower than the others takes fewer items than an equal share.
TEST(Workers, ASlowWorkerTakesFewerItems) {
    constexpr unsigned jobs = 3;
    constexpr std::uint64_t items = 60;
    static bool slowProcess = false;  // set in the worker that starts with item 0
    WorkerPool<Item> pool(
        jobs, items,
        [](std::uint64_t i) {
            if (i == 0) slowProcess = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(slowProcess ? 40 : 1));
            return Item{slowProcess ? i * i + items * items : i * i};
        },
        "campaign", "run");
    std::uint64_t slow = 0;
    for (std::uint64_t i = 0; i < items; ++i) {
        const std::uint64_t square = pool.next(i).square;
        const bool fromSlow = square >= items * items;
        EXPECT_EQ(i * i, fromSlow ? square - items * items : square);
        slow += fromSlow ? 1 : 0;
    }
    EXPECT_TRUE(pool.finish());
    EXPECT_LT(slow, items / jobs);
}

// Workers that burn CPU time: the summary's speed-up counts it, and one job
// has no line.
TEST(Workers, TheSpeedUpIsTheWorkersCpuTimeOverTheWallTime) {
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t delivered = 0;
    EXPECT_EQ("", failureOf(2, 2,
                            [](std::uint64_t i) {
                                // Spin on the process's own CPU clock, so that a loaded
                                // machine slows the test down but cannot starve the figure.
                                while (std::clock() < CLOCKS_PER_SEC / 5) {
                                }
                                return Item{i * i};
                            },
                            delivered));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ("", workerSpeedUp(1, seconds));
    const std::string line = workerSpeedUp(2, seconds);
    EXPECT_EQ(0u, line.rfind("  speed-up           ", 0)) << line;
    EXPECT_NE(std::string::npos, line.find(" on 2 workers (")) << line;
    // At least a fifth of a second of CPU time per worker, generously.
    EXPECT_GT(std::stod(line.substr(21)), 0.2 * 2 * 0.2 / seconds) << line;
}

TEST(Workers, AnExceptionInAWorkerReachesTheParentWithItsMessage) {
    for (unsigned jobs : {1u, 4u}) {
        std::uint64_t delivered = 0;
        const std::string message = failureOf(
            jobs, 30,
            [](std::uint64_t i) {
                if (i == 11) throw std::runtime_error("the scenario ran out at step 12");
                return Item{i * i};
            },
            delivered);
        EXPECT_EQ("campaign: run 11 failed: the scenario ran out at step 12", message);
        EXPECT_EQ(11u, delivered);
    }
}

TEST(Workers, AKilledWorkerIsNamedWithItsSignal) {
    std::uint64_t delivered = 0;
    const std::string message = failureOf(
        3, 30,
        [](std::uint64_t i) {
            if (i == 7) ::raise(SIGKILL);
            return Item{i * i};
        },
        delivered);
    EXPECT_EQ("campaign: worker process 2 was killed by signal 9 (SIGKILL) before sending run 7",
              message);
    EXPECT_EQ(7u, delivered);
}


// Gone, or a zombie waiting for whoever adopted it.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] == 'Z' ||
           text[close + 2] == 'X';
}

// A campaign's parent ended by a signal takes its workers with it (however
// it ends: SIGKILL too) and leaves no partial report.
TEST(Workers, WorkersDieWithTheirParentAndThePartialReportGoes) {
    char pattern[] = "/tmp/vesperlanthorn-workers-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::filesystem::path dir = pattern;
    for (int sig : {SIGTERM, SIGINT, SIGKILL}) {
        for (bool unnamed : {true, false}) {
            int pids[2];
            ASSERT_EQ(0, ::pipe(pids));
            const pid_t parent = ::fork();
            ASSERT_GE(parent, 0);
            if (parent == 0) {
                ::signal(sig, SIG_DFL);
                OutputFile::allowUnnamedFiles(unnamed);
                OutputFile report((dir / "report.csv").string());
                report.write("run,faults\n");
                WorkerPool<Item> pool(
                    2, 2,
                    [&](std::uint64_t) {
                        const pid_t self = ::getpid();
                        if (::write(pids[1], &self, sizeof self) != sizeof self) ::_exit(4);
                        while (true) ::pause();  // a run that takes long
                        return Item{0};
                    },
                    "campaign", "run");
                pool.next(0);
                ::_exit(5);
            }
            ::close(pids[1]);
            pid_t workers[2] = {0, 0};
            std::size_t got = 0;
            while (got < sizeof workers) {
                const ssize_t n = ::read(pids[0], reinterpret_cast<char*>(workers) + got,
                                         sizeof workers - got);
                if (n <= 0) break;
                got += static_cast<std::size_t>(n);
            }
            ::close(pids[0]);
            if (got != sizeof workers) ::kill(parent, SIGKILL);
            ASSERT_EQ(sizeof workers, got);
            ASSERT_EQ(0, ::kill(parent, sig));
            int status = 0;
            ASSERT_EQ(parent, ::waitpid(parent, &status, 0));
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((!ended(workers[0]) || !ended(workers[1])) &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            for (pid_t w : workers) {
                EXPECT_TRUE(ended(w)) << "worker " << w << " outlived its parent (signal " << sig << ")";
                if (!ended(w)) ::kill(w, SIGKILL);
            }
            const bool leftover = std::filesystem::directory_iterator(dir) != std::filesystem::directory_iterator();
            // SIGKILL cannot be caught: only an unnamed report leaves nothing then.
            if (sig != SIGKILL || unnamed) {
                EXPECT_FALSE(leftover) << "signal " << sig;
            }
            std::filesystem::remove_all(dir);
            std::filesystem::create_directory(dir);
        }
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vesperlanthorn::processes
