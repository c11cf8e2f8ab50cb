// The command-line simulator end to end: a million-step scenario file in,
// an output file out, through the built command.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "bench_support.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"

namespace vesperlanthorn::benchmarks {
namespace {

constexpr std::int64_t scenarioSteps = 1000000;

// A directory of its own under /tmp, removed with everything in it.
struct TemporaryDirectory {
    std::filesystem::path path;

    TemporaryDirectory() {
        char name[] = "/tmp/vesperlanthorn-bench-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        path = name;
    }
    ~TemporaryDirectory() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
};

// A million steps in the command's own scenario format, written once per
// process: all three modes in runs, or (`withLaws` false) a mode that
// selects no law, the cheapest step, so that the figure shows what the
// path around the step can carry.
struct ScenarioFile {
    TemporaryDirectory dir;  // first, so that it goes if writing fails
    std::filesystem::path scenario = dir.path / "scenario.csv";
    std::filesystem::path output = dir.path / "out.csv";

    explicit ScenarioFile(bool withLaws) {
        formats::OutputFile file(scenario.string());
        simulation::writeScenarioHeader(file);
        const auto rows = makeRing(0.0, 0, 7);
        StepPorts ports;
        for (std::int64_t s = 0; s < scenarioSteps; ++s) {
            ports = rows[static_cast<std::size_t>(s) & (ringSize - 1)];
            // Runs of 1000 steps; mode 3 selects no law.
            *ports.port(6) = withLaws ? static_cast<double>((s / 1000) % 3) : 3.0;
            simulation::writeScenarioRow(file, ports);
        }
        file.commit();
    }
};

// Runs the command with its output sent to /dev/null; true on exit code 0.
bool runCommand(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        std::FILE* null = std::freopen("/dev/null", "w", stdout);
        (void)null;
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::int64_t countLines(const std::filesystem::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return -1;
    }
    std::vector<char> buffer(1 << 16);
    std::int64_t lines = 0;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        const char* end = buffer.data() + n;
        for (const char* p = buffer.data(); p != end; ++p) {
            p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (p == nullptr) {
                break;
            }
            ++lines;
        }
    }
    std::fclose(f);
    return lines;
}

void BM_CommandLineThroughput(benchmark::State& state) {
    // Generated once each, outside the timing.
    static const ScenarioFile withLaws(true);
    static const ScenarioFile noLaw(false);
    const ScenarioFile& file = state.range(1) != 0 ? withLaws : noLaw;
    // threads 1: everything in one thread; 0: the default, CSV in parallel chunks.
    std::vector<std::string> args = {VESPERLANTHORN_COMMAND, "run", file.scenario.string(), "-o",
                                     file.output.string()};
    if (state.range(0) > 0) {
        args.push_back("--threads");
        args.push_back(std::to_string(state.range(0)));
    }
    double seconds = 0.0;
    std::int64_t runs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!runCommand(args)) {
            state.SkipWithError("the vesperlanthorn command failed");
            break;
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        ++runs;
        state.PauseTiming();
        // A header line and one row per step, or the figure means nothing.
        const bool complete = countLines(file.output) == scenarioSteps + 1;
        state.ResumeTiming();
        if (!complete) {
            state.SkipWithError("the command did not write one output row per step");
            break;
        }
    }
    if (runs > 0) {
        state.counters["steps_per_s"] = static_cast<double>(runs * scenarioSteps) / seconds;
        state.counters["ns_per_step"] = seconds * 1e9 / static_cast<double>(runs * scenarioSteps);
    }
}

}  // namespace

void registerCommandBenchmarks() {
    benchmark::RegisterBenchmark("BM_CommandLineThroughput", BM_CommandLineThroughput)
        ->ArgNames({"jobs", "laws"})
        ->Args({1, 1})
        ->Args({0, 1})
        ->Args({0, 0})
        ->Iterations(3)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
}

}  // namespace vesperlanthorn::benchmarks
