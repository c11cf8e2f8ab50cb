// The command on .npy against CSV, file to file, side by side: the built-in
// scenario repeated to a million rows (the mix of modes the step's cost is
// quoted for) and a million rows of the no-law mode (what the file path
// itself costs beside the cheapest step); and the .npy reader and writer
// alone, in process, without the step.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "simulation/default_scenario.h"
#include "simulation/npy_tables.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"

extern char** environ;

namespace vesperlanthorn::benchmarks {
namespace {

constexpr std::int64_t rows = 1000000;
constexpr std::uintmax_t outputRecordBytes = 80;

// One scenario in both formats, in a folder removed at exit.
struct ScenarioPair {
    std::filesystem::path folder;
    std::string csv, npy;

    explicit ScenarioPair(bool noLaw) {
        char name[] = "/tmp/vesperlanthorn-npy-bench-XXXXXX";
        folder = mkdtemp(name) != nullptr ? name : "/tmp";
        csv = (folder / "s.csv").string();
        npy = (folder / "s.npy").string();
        formats::OutputFile text(csv), binary(npy);
        simulation::writeScenarioHeader(text);
        formats::NpyWriter writer(binary, simulation::scenarioNpy);
        for (std::int64_t s = 0; s < rows; ++s) {
            StepPorts p = simulation::DefaultScenario::inputsAt(static_cast<std::uint64_t>(s) %
                                                          simulation::DefaultScenario::stepCount);
            if (noLaw) {
                *p.port(6) = 7.0;
                p.in7 = 0;
            }
            simulation::writeScenarioRow(text, p);
            simulation::scenarioToNpy(writer, p);
        }
        writer.finish();
        text.commit();
        binary.commit();
    }
    ~ScenarioPair() {
        std::error_code ignored;
        if (folder != "/tmp") std::filesystem::remove_all(folder, ignored);
    }
    ScenarioPair(const ScenarioPair&) = delete;
    ScenarioPair& operator=(const ScenarioPair&) = delete;
};

// Seconds the command took, or a negative number when it failed.
double timedRun(const std::string& scenario, const std::string& output) {
    std::vector<std::string> args = {VESPERLANTHORN_COMMAND, "run", scenario, "-o", output};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    int status = -1;
    const bool started = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ) == 0;
    if (started) waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&quiet);
    return started && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1.0;
}

// CSV and .npy runs alternate, so both see the same load.
void BM_NpyCommand(benchmark::State& state) {
    static const ScenarioPair builtIn(false), noLaw(true);
    const ScenarioPair& files = state.range(0) == 0 ? builtIn : noLaw;
    const std::string csvOut = (files.folder / "out.csv").string();
    const std::string npyOut = (files.folder / "out.npy").string();
    double csvSeconds = 0.0, npySeconds = 0.0;
    for (auto _ : state) {
        const double c = timedRun(files.csv, csvOut);
        const double n = timedRun(files.npy, npyOut);
        std::error_code e;
        const std::uintmax_t size = std::filesystem::file_size(npyOut, e);
        const std::uintmax_t data = rows * outputRecordBytes;  // after a header of 64-byte lines
        if (c < 0.0 || n < 0.0 || size < data || (size - data) % 64 != 0 || size - data > 1024) {
            state.SkipWithError("the command failed or wrote an incomplete .npy output");
            break;
        }
        csvSeconds += c;
        npySeconds += n;
    }
    const auto total = static_cast<double>(state.iterations() * rows);
    state.counters["csv_steps_per_s"] = total / csvSeconds;
    state.counters["npy_steps_per_s"] = total / npySeconds;
    state.counters["npy_ns_per_step"] = npySeconds * 1e9 / total;
    state.counters["csv_ns_per_step"] = csvSeconds * 1e9 / total;
}

// The .npy reader and writer alone: every row read, and written as an
// output row, without stepping.
void BM_NpyReadWrite(benchmark::State& state) {
    static const ScenarioPair files(false);
    const std::string out = (files.folder / "io.npy").string();
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        formats::OutputFile file(out);
        simulation::NpyScenarioReader reader(files.npy);
        simulation::NpyOutputWriter writer(file);
        StepPorts p;
        StepOutputs o{};
        std::uint64_t step = 0;
        while (reader.next(p)) {
            o[0] = p.value[0];
            writer.add(step++, o);
        }
        writer.finish();
        file.commit();
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["ns_per_row"] = seconds * 1e9 / static_cast<double>(state.iterations() * rows);
}

}  // namespace

void registerNpyBenchmarks() {
    benchmark::RegisterBenchmark("BM_NpyCommand", BM_NpyCommand)
        ->ArgName("no_law")
        ->Arg(0)
        ->Arg(1)
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_NpyReadWrite", BM_NpyReadWrite)
        ->Iterations(5)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace vesperlanthorn::benchmarks
