// The command's .npy path allocates nothing per row: a scenario of twice
// the rows, read in blocks of records, stepped and written as .npy, makes
// exactly as many heap calls (opening the files and their fixed blocks).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "command/npy_writer_thread.h"
#include "core/snapshot.h"
#include "counting_allocator.h"
#include "simulation/npy_tables.h"
#include "formats/output_file.h"
#include "simulation/stepping.h"

namespace vesperlanthorn {
namespace {

using testing::AllocationCounts;
using testing::allocationCounts;

std::string scenarioFile(int rows) {
    const std::string path = "/tmp/vesperlanthorn-npy-allocation-" + std::to_string(::getpid()) +
                             "-" + std::to_string(rows) + ".npy";
    formats::OutputFile file(path);
    formats::NpyWriter writer(file, simulation::scenarioNpy);
    simulation::StepPorts ports;
    ports.value = {3e-5, -2e-5, 4.5e-5, 0.5, 0.5, 0.5, 0.5, 1, 0.25, 0, 1,
                   0,    0,     0,      0,   1,   0,   0,   0, -1,   0};
    ports.in7 = 1;
    ports.in8 = 2;
    for (int r = 0; r < rows; ++r) {
        ports.value[20] = static_cast<double>((r / 100) % 4);  // modes 0, 1, 2 and no law
        simulation::scenarioToNpy(writer, ports);
    }
    writer.finish();
    file.commit();
    return path;
}

// With the writer thread of `run`, or writing in the stepping thread.
AllocationCounts runCalls(const std::string& path, bool writerThread) {
    restoreFreshLoad();
    const AllocationCounts before = allocationCounts();
    {
        formats::OutputFile out("/dev/null");
        simulation::NpyScenarioReader reader(path);
        std::optional<command::NpyWriterThread> thread;
        if (writerThread) thread.emplace(out);
        simulation::NpyOutputWriter writer(out, thread ? &*thread : nullptr);
        simulation::StepPorts ports;
        simulation::StepOutputs outputs{};
        std::uint64_t step = 0;
        while (reader.next(ports)) {
            simulation::stepDirect(ports, outputs);
            writer.add(step++, outputs);
        }
        writer.finish();
        out.commit();
    }
    return allocationCounts() - before;
}

TEST(NpyPath, AllocatesNothingPerRow) {
    // Both many times the reader's and writer's blocks.
    const std::string shortRun = scenarioFile(20000), longRun = scenarioFile(40000);
    runCalls(shortRun, true);  // what the process sets up once, on its first thread
    for (const bool writerThread : {false, true}) {
        const AllocationCounts a = runCalls(shortRun, writerThread);
        const AllocationCounts b = runCalls(longRun, writerThread);
        EXPECT_EQ(a.news, b.news) << writerThread;
        EXPECT_EQ(a.mallocs, b.mallocs) << writerThread;
        EXPECT_EQ(a.news, a.deletes) << writerThread;
        EXPECT_GT(a.news, 0u);  // the set-up is seen, so a zero per row means something
    }
    std::remove(shortRun.c_str());
    std::remove(longRun.c_str());
}

}  // namespace
}  // namespace vesperlanthorn
