// The command's parallel CSV path allocates nothing per row: a scenario of
// twice the rows, read, stepped and written in parallel chunks, makes
// exactly as many heap calls (all of them setting up the threads and the
// ring of chunks, which are reused).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "command/csv_parallel.h"
#include "core/snapshot.h"
#include "counting_allocator.h"
#include "formats/output_file.h"
#include "simulation/stepping.h"

namespace vesperlanthorn {
namespace {

using testing::AllocationCounts;
using testing::allocationCounts;

std::string scenario(int rows) {
    std::string text =
        "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,in3_3,"
        "in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n";
    // Rows of one length, so that every chunk holds as many.
    const char* const row[3] = {
        "3e-5,-2e-5,4.5e-5,0.5,0.5,0.5,0.5,1,0.25,0,1,0,0,0,0,1,0,0,0,-1,0,1,2\n",
        "3e-5,-2e-5,4.5e-5,0.5,0.5,0.5,0.5,1,0.25,0,1,0,0,0,0,1,0,0,0,-1,1,1,2\n",
        "3e-5,-2e-5,4.5e-5,0.5,0.5,0.5,0.5,1,0.25,0,1,0,0,0,0,1,0,0,0,-1,2,1,2\n"};
    for (int r = 0; r < rows; ++r) text += row[(r / 100) % 3];
    return text;
}

// Row by row, or a chunk's rows at a time as the command steps them.
AllocationCounts runCalls(const std::string& text, bool byChunks) {
    restoreFreshLoad();
    std::istringstream in(text);
    const AllocationCounts before = allocationCounts();
    {
        formats::OutputFile out("/dev/null");
        command::ParallelCsvScenarioReader reader(in, "s.csv", 2);
        command::ParallelOutputWriter writer(out, 2);
        simulation::StepPorts ports;
        simulation::StepOutputs outputs{};
        std::uint64_t step = 0;
        const auto stepRow = [&](const simulation::StepPorts& row) {
            simulation::stepDirect(row, outputs);
            writer.add(step++, outputs);
        };
        if (byChunks) {
            for (auto rows = reader.nextRows(); !rows.empty(); rows = reader.nextRows()) {
                for (const simulation::StepPorts& row : rows) stepRow(row);
            }
        } else {
            while (reader.next(ports)) stepRow(ports);
        }
        writer.finish();
        out.commit();
    }
    return allocationCounts() - before;
}

TEST(ParallelCsvPath, AllocatesNothingPerRow) {
    // Both many times the ring's chunks of about a megabyte.
    const std::string shortRun = scenario(150000), longRun = scenario(300000);
    runCalls(shortRun, false);  // what the process sets up once, on its first threads
    for (bool byChunks : {false, true}) {
        SCOPED_TRACE(byChunks ? "by chunks" : "row by row");
        const AllocationCounts a = runCalls(shortRun, byChunks);
        const AllocationCounts b = runCalls(longRun, byChunks);
        EXPECT_EQ(a.news, b.news);
        EXPECT_EQ(a.mallocs, b.mallocs);
        EXPECT_EQ(a.news, a.deletes);
        EXPECT_GT(a.news, 0u);  // the set-up is seen, so a zero per row means something
    }
}

}  // namespace
}  // namespace vesperlanthorn
