// Worker processes that fail: the parent reports the worker's own message,
// or how it ended, and stops.
#include "harness/workers.h"

#include <signal.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "harness/error.h"

namespace vesperlanthorn::tool {
namespace {

struct Item {
    std::uint64_t square;
};

// Runs one pool to its end and returns the text of the ToolError that stopped it, or an empty
// string if none was thrown. Other exception types escape to the test. delivered counts the
// results taken before the throw, so it equals the index of the run that failed.
std::string failureOf(unsigned jobs, std::uint64_t items,
                      const std::function<Item(std::uint64_t)>& work, std::uint64_t& delivered) {
    delivered = 0;
    try {
        WorkerPool<Item> pool(jobs, items, work, "campaign", "run");
        for (std::uint64_t i = 0; i < items; ++i) {
            EXPECT_EQ(i * i, pool.next(i).square);
            ++delivered;
        }
        // Reached only when every next() returned; a throw skips it.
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

TEST(Workers, AnExceptionInAWorkerReachesTheParentWithItsMessage) {
    // The message and the count must not depend on how many workers share the runs.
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
            // SIGKILL cannot be caught, so the worker has no chance to send a message of its own.
            if (i == 7) ::raise(SIGKILL);
            return Item{i * i};
        },
        delivered);
    // Worker 2 fits runs dealt in turn to three workers numbered from 1: 7 % 3 = 1, the second.
    EXPECT_EQ("campaign: worker process 2 was killed by signal 9 (SIGKILL) before sending run 7",
              message);
    EXPECT_EQ(7u, delivered);
}

}  // namespace
}  // namespace vesperlanthorn::tool
