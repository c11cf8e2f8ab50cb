// What one step costs: per mode through stepEntry, through the block's
// flagged output call, against the single-copy baseline, with injected
// faults, and end to end through the command-line simulator.
//
// Inputs come from a small ring prepared outside the timed loops, so every
// step sees new values without paying for making them. Each benchmark starts
// from the stores of a freshly loaded library.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/snapshot.h"
#include "core/step.h"

#include "benchmarks/baseline/single_copy.h"
#include "host/driver/block_driver.h"

namespace {

using Clock = std::chrono::steady_clock;

// One step's port values, laid out as the host's buffers.
struct Row {
    double in0[3];
    double in1[4];
    double in2[3];
    double in3[4];
    double in4[3];
    double in5[3];
    double mode;
    std::uint32_t faultEnable;
    std::uint32_t faultCount;
};

constexpr std::size_t ringSize = 256;  // a power of two
// Steps per timed batch where two things are timed side by side.
constexpr int batch = 64;

// A slowly turning field, attitude quaternions of unit length that wander,
// and well-separated direction vectors: what a simulation feeds the block.
std::vector<Row> makeRing(double mode, std::uint32_t faultCount, std::uint64_t seed = 42) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> n(0.0, 1.0);
    std::vector<Row> ring(ringSize);
    for (std::size_t i = 0; i < ringSize; ++i) {
        Row& r = ring[i];
        const double t = 0.01 * static_cast<double>(i);
        r.in0[0] = 2e-5 * std::cos(t) + 1e-7 * n(rng);
        r.in0[1] = 3e-5 * std::sin(t) + 1e-7 * n(rng);
        r.in0[2] = -4e-5 + 1e-7 * n(rng);
        for (double* q : {r.in1, r.in3}) {
            double len2 = 0.0;
            for (int k = 0; k < 4; ++k) {
                q[k] = n(rng);
                len2 += q[k] * q[k];
            }
            for (int k = 0; k < 4; ++k) {
                q[k] /= std::sqrt(len2);
            }
        }
        r.in2[0] = 0.6 + 0.1 * n(rng);
        r.in2[1] = 0.3 + 0.1 * n(rng);
        r.in2[2] = -0.7 + 0.1 * n(rng);
        r.in4[0] = 0.9 + 0.05 * n(rng);
        r.in4[1] = 0.1 + 0.05 * n(rng);
        r.in4[2] = 0.2 + 0.05 * n(rng);
        r.in5[0] = 0.1 + 0.05 * n(rng);
        r.in5[1] = -0.2 + 0.05 * n(rng);
        r.in5[2] = -0.9 + 0.05 * n(rng);
        r.mode = mode;
        r.faultEnable = faultCount > 0 ? 1 : 0;
        r.faultCount = faultCount;
    }
    return ring;
}

// The stores as the library is loaded, taken before any step runs.
const vesperlanthorn::StoreSnapshot& freshLoad() {
    static const vesperlanthorn::StoreSnapshot snapshot = vesperlanthorn::takeSnapshot();
    return snapshot;
}
void startFresh() {
    vesperlanthorn::restoreSnapshot(freshLoad());
    std::srand(1);
}

// Output buffers for direct calls. step() reads the row where it lies, as
// the block reads the host's signals; copiedStep() first copies it into
// fixed port buffers, as the flagged-call path must, so that the two paths
// can be compared on the interface alone.
struct Ports {
    Row in{};
    double out0[3]{}, out1[3]{}, out2[3]{};

    void step(const Row& r) {
        vesperlanthorn::stepEntry(r.in0, r.in1, r.in2, r.in3, r.in4, r.in5, &r.mode,
                                  &r.faultEnable, &r.faultCount, out0, out1, out2);
        benchmark::DoNotOptimize(out0);
        benchmark::DoNotOptimize(out1);
        benchmark::DoNotOptimize(out2);
        benchmark::ClobberMemory();
    }
    void copiedStep(const Row& row) {
        in = row;
        benchmark::ClobberMemory();
        step(in);
    }
};

// Times two kinds of step in alternating batches within one benchmark run,
// so both see the same machine load; returns ns per step of each.
struct AlternatingTimes {
    double firstNs, secondNs;
};

template <typename First, typename Second>
AlternatingTimes alternatingBatches(benchmark::State& state, First first, Second second) {
    std::size_t i = 0;
    Clock::duration a{}, b{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int k = 0; k < batch; ++k) first((i + k) & (ringSize - 1));
        const auto middle = Clock::now();
        for (int k = 0; k < batch; ++k) second((i + k) & (ringSize - 1));
        const auto end = Clock::now();
        i += batch;
        a += middle - start;
        b += end - middle;
    }
    const double steps = static_cast<double>(state.iterations()) * batch;
    return {std::chrono::duration<double, std::nano>(a).count() / steps,
            std::chrono::duration<double, std::nano>(b).count() / steps};
}

const char* modeName(std::int64_t mode) {
    switch (mode) {
        case 0: return "field rate";
        case 1: return "frame alignment";
        case 2: return "reference tracking";
        default: return "no law";
    }
}

// --- the block through stepEntry -------------------------------------------

void BM_StepEntry(benchmark::State& state) {
    const auto ring = makeRing(static_cast<double>(state.range(0)), 0);
    startFresh();
    Ports ports;
    std::size_t i = 0;
    for (auto _ : state) {
        ports.step(ring[i++ & (ringSize - 1)]);
    }
    state.SetLabel(modeName(state.range(0)));
}
BENCHMARK(BM_StepEntry)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);

// --- with injected faults ---------------------------------------------------

void BM_StepEntryWithFaults(benchmark::State& state) {
    const auto ring = makeRing(static_cast<double>(state.range(0)),
                               static_cast<std::uint32_t>(state.range(1)));
    startFresh();
    Ports ports;
    std::size_t i = 0;
    for (auto _ : state) {
        ports.step(ring[i++ & (ringSize - 1)]);
    }
    state.SetLabel(modeName(state.range(0)));
}
BENCHMARK(BM_StepEntryWithFaults)
    ->ArgNames({"mode", "faults"})
    ->ArgsProduct({{0, 1, 2}, {1, 16}});

// Steps without faults and with 16 faults, timed in alternating batches in
// the same run, so that the difference is the faults' own cost.
void BM_FaultCost(benchmark::State& state) {
    const double mode = static_cast<double>(state.range(0));
    const auto clean = makeRing(mode, 0);
    const auto faulty = makeRing(mode, 16);
    startFresh();
    Ports ports;
    const AlternatingTimes t = alternatingBatches(
        state, [&](std::size_t j) { ports.step(clean[j]); },
        [&](std::size_t j) { ports.step(faulty[j]); });
    state.counters["step_ns_0_faults"] = t.firstNs;
    state.counters["step_ns_16_faults"] = t.secondNs;
    state.counters["ns_per_fault"] = (t.secondNs - t.firstNs) / 16.0;
    state.SetItemsProcessed(state.iterations() * 2 * batch);
    state.SetLabel(modeName(state.range(0)));
}
BENCHMARK(BM_FaultCost)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2);

// --- the single-copy baseline ----------------------------------------------

using vesperlanthorn::baseline::Inputs;
using vesperlanthorn::baseline::Quaternion;
using vesperlanthorn::baseline::SingleCopyController;
using vesperlanthorn::baseline::Vector3;

std::vector<Inputs> baselineRing(const std::vector<Row>& rows) {
    std::vector<Inputs> ring;
    for (const Row& r : rows) {
        Inputs in;
        in.field = Vector3(r.in0[0], r.in0[1], r.in0[2]);
        in.frame = Quaternion(r.in1[0], r.in1[1], r.in1[2], r.in1[3]);
        in.target = Vector3(r.in2[0], r.in2[1], r.in2[2]);
        in.attitude = Quaternion(r.in3[0], r.in3[1], r.in3[2], r.in3[3]);
        in.first = Vector3(r.in4[0], r.in4[1], r.in4[2]);
        in.second = Vector3(r.in5[0], r.in5[1], r.in5[2]);
        in.mode = r.mode;
        ring.push_back(in);
    }
    return ring;
}

void baselineStep(SingleCopyController& controller, const Inputs& in) {
    controller.step(in);
    benchmark::DoNotOptimize(controller.outputs());
    benchmark::ClobberMemory();
}

void BM_Baseline(benchmark::State& state) {
    const auto ring = baselineRing(makeRing(static_cast<double>(state.range(0)), 0));
    SingleCopyController controller;
    std::size_t i = 0;
    for (auto _ : state) {
        baselineStep(controller, ring[i++ & (ringSize - 1)]);
    }
    state.SetLabel(modeName(state.range(0)));
}
BENCHMARK(BM_Baseline)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);

// The block and the baseline on the same inputs, timed in alternating
// batches of one run: the ratio is the price of the redundancy.
void BM_BlockOverBaseline(benchmark::State& state) {
    const auto rows = makeRing(static_cast<double>(state.range(0)), 0);
    const auto inputs = baselineRing(rows);
    startFresh();
    Ports ports;
    SingleCopyController controller;
    const AlternatingTimes t = alternatingBatches(
        state, [&](std::size_t j) { ports.step(rows[j]); },
        [&](std::size_t j) { baselineStep(controller, inputs[j]); });
    state.counters["block_ns"] = t.firstNs;
    state.counters["baseline_ns"] = t.secondNs;
    state.counters["ratio"] = t.firstNs / t.secondNs;
    state.SetLabel(modeName(state.range(0)));
}
BENCHMARK(BM_BlockOverBaseline)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);

// --- through the block interface: flagged call 104 ---------------------------

void driverStep(vesperlanthorn::host::BlockDriver& driver, const Row& r) {
    std::memcpy(driver.input(0), r.in0, sizeof r.in0);
    std::memcpy(driver.input(1), r.in1, sizeof r.in1);
    std::memcpy(driver.input(2), r.in2, sizeof r.in2);
    std::memcpy(driver.input(3), r.in3, sizeof r.in3);
    std::memcpy(driver.input(4), r.in4, sizeof r.in4);
    std::memcpy(driver.input(5), r.in5, sizeof r.in5);
    *driver.input(6) = r.mode;
    *driver.faultInput(7) = r.faultEnable;
    *driver.faultInput(8) = r.faultCount;
    driver.step();
    benchmark::DoNotOptimize(driver.output(0)[0]);
    benchmark::ClobberMemory();
}

void BM_FlaggedCall104(benchmark::State& state) {
    const auto ring = makeRing(static_cast<double>(state.range(0)), 0);
    startFresh();
    vesperlanthorn::host::BlockDriver driver;
    std::size_t i = 0;
    for (auto _ : state) {
        driverStep(driver, ring[i++ & (ringSize - 1)]);
    }
    state.SetLabel(modeName(state.range(0)));
}
BENCHMARK(BM_FlaggedCall104)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);

// The interface's own cost: flagged call against a direct call from the same
// kind of port buffers, alternating batches in one run.
void BM_InterfaceOverhead(benchmark::State& state) {
    const auto ring = makeRing(static_cast<double>(state.range(0)), 0);
    startFresh();
    vesperlanthorn::host::BlockDriver driver;
    Ports ports;
    const AlternatingTimes t = alternatingBatches(
        state, [&](std::size_t j) { driverStep(driver, ring[j]); },
        [&](std::size_t j) { ports.copiedStep(ring[j]); });
    state.counters["call104_ns"] = t.firstNs;
    state.counters["copied_stepEntry_ns"] = t.secondNs;
    state.counters["overhead_ns"] = t.firstNs - t.secondNs;
    state.SetLabel(modeName(state.range(0)));
}
BENCHMARK(BM_InterfaceOverhead)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2)->Arg(7);

// --- the command-line simulator, end to end ---------------------------------

constexpr std::int64_t scenarioSteps = 1000000;

// A million steps of all three modes in runs, written once per process.
struct ScenarioFile {
    std::filesystem::path dir;
    std::filesystem::path scenario;
    std::filesystem::path output;

    ScenarioFile() {
        char name[] = "/tmp/vesperlanthorn-bench-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            throw std::runtime_error("cannot make a temporary directory");
        }
        dir = name;
        scenario = dir / "scenario.csv";
        output = dir / "out.csv";
        std::FILE* f = std::fopen(scenario.c_str(), "w");
        if (f == nullptr) {
            throw std::runtime_error("cannot write " + scenario.string());
        }
        std::fputs(
            "in0_0,in0_1,in0_2,in1_0,in1_1,in1_2,in1_3,in2_0,in2_1,in2_2,in3_0,in3_1,in3_2,"
            "in3_3,in4_0,in4_1,in4_2,in5_0,in5_1,in5_2,in6,in7,in8\n",
            f);
        const auto rows = makeRing(0.0, 0, 7);
        for (std::int64_t s = 0; s < scenarioSteps; ++s) {
            const Row& r = rows[static_cast<std::size_t>(s) & (ringSize - 1)];
            const int mode = static_cast<int>((s / 1000) % 3);  // runs of 1000 steps
            std::fprintf(f,
                         "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,"
                         "%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%.9g,%d,0,0\n",
                         r.in0[0], r.in0[1], r.in0[2], r.in1[0], r.in1[1], r.in1[2], r.in1[3],
                         r.in2[0], r.in2[1], r.in2[2], r.in3[0], r.in3[1], r.in3[2], r.in3[3],
                         r.in4[0], r.in4[1], r.in4[2], r.in5[0], r.in5[1], r.in5[2], mode);
        }
        if (std::fclose(f) != 0) {
            throw std::runtime_error("cannot write " + scenario.string());
        }
    }
    ~ScenarioFile() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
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
    static char buffer[1 << 16];
    std::int64_t lines = 0;
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        const char* end = buffer + n;
        for (const char* p = buffer; p != end; ++p) {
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
    static const ScenarioFile file;  // generated once, outside the timing
    const std::vector<std::string> args = {VESPERLANTHORN_COMMAND, "run", file.scenario.string(),
                                           "-o", file.output.string()};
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
BENCHMARK(BM_CommandLineThroughput)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// --- the figures side by side ----------------------------------------------

// Prints what the console reporter prints, then one table with the figures
// that matter: per mode the step through stepEntry and through flagged call
// 104, the baseline, the block-to-baseline ratio and the cost of a fault,
// and the command's throughput. Medians are used when repetitions are run.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.error_occurred ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
                continue;
            }
            Figures& f = figures_[run.run_name.function_name + "/" + run.run_name.args];
            f.ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [name, counter] : run.counters) {
                f.counters[name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& os = GetOutputStream();
        os << "\nSummary, ns per step. ratio = block / baseline; call104-direct = flagged call"
              " 104 minus stepEntry from the same port buffers; ns/fault = (16 faults - none) / 16."
              "\nThe last three are timed in alternating batches of one run.\n";
        char line[200];
        std::snprintf(line, sizeof line, "%-22s %10s %10s %10s %10s %15s %12s\n", "mode",
                      "stepEntry", "call 104", "baseline", "ratio", "call104-direct",
                      "ns/fault");
        os << line;
        for (int mode : {0, 1, 2, 7}) {
            char arg[16], label[32];
            std::snprintf(arg, sizeof arg, "mode:%d", mode);
            std::snprintf(label, sizeof label, "%d %s", mode, modeName(mode));
            std::snprintf(line, sizeof line, "%-22s %10s %10s %10s %10s %15s %12s\n", label,
                          time(std::string("BM_StepEntry/") + arg).c_str(),
                          time(std::string("BM_FlaggedCall104/") + arg).c_str(),
                          time(std::string("BM_Baseline/") + arg).c_str(),
                          counter(std::string("BM_BlockOverBaseline/") + arg, "ratio").c_str(),
                          counter(std::string("BM_InterfaceOverhead/") + arg, "overhead_ns").c_str(),
                          counter(std::string("BM_FaultCost/") + arg, "ns_per_fault").c_str());
            os << line;
        }
        const std::string cli = counter("BM_CommandLineThroughput/", "steps_per_s", "%.0f");
        os << "command line, 1000000-step scenario file in, output file out: " << cli
           << " steps/s\n";
    }

private:
    struct Figures {
        double ns = 0.0;
        std::map<std::string, double> counters;
    };

    static std::string format(double v, const char* fmt) {
        char text[32];
        std::snprintf(text, sizeof text, fmt, v);
        return text;
    }
    std::string time(const std::string& key) const {
        const auto it = figures_.find(key);
        return it == figures_.end() ? "-" : format(it->second.ns, "%.1f");
    }
    std::string counter(const std::string& keyPrefix, const std::string& name,
                        const char* fmt = "%.2f") const {
        for (const auto& [key, f] : figures_) {
            if (key.rfind(keyPrefix, 0) == 0) {
                const auto c = f.counters.find(name);
                if (c != f.counters.end()) {
                    return format(c->second, fmt);
                }
            }
        }
        return "-";
    }

    std::map<std::string, Figures> figures_;
};

}  // namespace

int main(int argc, char** argv) {
    freshLoad();  // before any benchmark has run a step
    // The summary goes with the console format; other formats stay as asked.
    bool console = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--benchmark_format=", 0) == 0 && a != "--benchmark_format=console") {
            console = false;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    if (console) {
        SummaryReporter reporter(isatty(STDOUT_FILENO) ? SummaryReporter::OO_ColorTabular
                                                       : SummaryReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    return 0;
}
