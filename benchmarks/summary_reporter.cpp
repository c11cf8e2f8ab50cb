/*
 * Collects the figures of each benchmark as it is reported and turns them into a closing summary
 * once all have run. ReportRuns fills figures_ under text keys, and Finalize reads them back
 * through time and counter, which give ready-made text or "-" when a figure is absent. A run
 * limited by a filter therefore still prints the whole summary, with gaps. The keys are spelled
 * out as strings, so they must agree with the names and arguments used at registration.
 */
#include "summary_reporter.h"

#include <cstdio>
#include <ostream>

#include "bench_support.h"

#include "kit/law.h"

namespace vesperlanthorn::benchmarks {
namespace {

// The format must take exactly one double. Text beyond 31 characters is cut off, since snprintf
// keeps room for the terminator.
std::string format(double v, const char* fmt) {
    char text[32];
    std::snprintf(text, sizeof text, fmt, v);
    return text;
}

}  // namespace

void SummaryReporter::ReportRuns(const std::vector<Run>& runs) {
    for (const Run& run : runs) {
        // Failed runs leave no figures, and of the aggregates only the median passes. It shares
        // its key with the single repetitions and is reported after them, so it overwrites their
        // values.
        if (run.error_occurred ||
            (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")) {
            continue;
        }
        // A benchmark without arguments still gets the slash, as in "BM_NpyReadWrite/".
        Figures& f = figures_[run.run_name.function_name + "/" + run.run_name.args];
        // The adjusted time is per iteration in the benchmark's own unit. At 1.5 ms the multiplier
        // is 1000, so 1.5 * 1e9 / 1000 gives 1500000 ns.
        f.ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
        for (const auto& [name, counter] : run.counters) {
            f.counters[name] = counter.value;
        }
    }
    ConsoleReporter::ReportRuns(runs);
}

void SummaryReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::ostream& os = GetOutputStream();
    os << "\nSummary, ns per step. twin = the single-copy twin (every element in memory under"
          " the block's names, as the upset study needs); lean = the lean single copy (a plain"
          " implementation); ratio = block / twin, lean ratio = block / lean; call104-direct ="
          " flagged call 104 minus stepEntry from the same port buffers (and in % of it);"
          " ns/fault = (16 faults - none) / 16.\nThe ratios, call104-direct and ns/fault are"
          " timed in alternating batches of one run.\n";
    // A row at its column widths takes 123 characters with the newline. The header and the rows
    // repeat the same format, so a changed width must be changed in both.
    char line[240];
    std::snprintf(line, sizeof line, "%-22s %10s %10s %10s %8s %10s %10s %15s %8s %10s\n", "mode",
                  "stepEntry", "call 104", "twin", "ratio", "lean", "lean ratio", "call104-direct",
                  "%", "ns/fault");
    os << line;
    for (int mode : {0, 1, 2, 7}) {
        char arg[16], label[32];
        std::snprintf(arg, sizeof arg, "mode:%d", mode);
        std::snprintf(label, sizeof label, "%d %s", mode, modeName(mode));
        const std::string a = arg;
        // The temporary strings live until the whole snprintf statement ends, which keeps their
        // c_str() pointers valid. The ratios come from benchmarks of their own, so they can differ
        // from the quotient of the time columns beside them.
        std::snprintf(line, sizeof line, "%-22s %10s %10s %10s %8s %10s %10s %15s %8s %10s\n", label,
                      time("BM_StepEntry/" + a).c_str(), time("BM_FlaggedCall104/" + a).c_str(),
                      time("BM_Baseline/" + a).c_str(),
                      counter("BM_BlockOverBaseline/" + a, "ratio").c_str(),
                      time("BM_LeanSingleCopy/" + a).c_str(),
                      counter("BM_BlockOverLean/" + a, "ratio").c_str(),
                      counter("BM_InterfaceOverhead/" + a, "overhead_ns").c_str(),
                      counter("BM_InterfaceOverhead/" + a, "overhead_pct").c_str(),
                      counter("BM_FaultCost/" + a, "ns_per_fault").c_str());
        os << line;
    }
    os << "flight step (sensors, block, actuators, 4 RK4 substeps) / block step:";
    for (int mode : {0, 1, 2}) {
        const std::string key = "BM_FlightStep/mode:" + std::to_string(mode) + "/substeps:4/environment:0";
        // The counters come back as text, and six significant digits keep enough precision for the
        // division below. The "-" test must come before std::stod, which throws on text that is
        // not a number. With 2400 and 400 ns the line shows 6.00.
        const std::string flight = counter(key, "closed_loop_ns", "%.6g");
        const std::string block = counter(key, "block_ns", "%.6g");
        os << "  mode " << mode << " "
           << (flight == "-" || block == "-" ? std::string("-")
                                             : format(std::stod(flight) / std::stod(block), "%.2f"));
    }
    os << "\nflight step with every model of the environment (IGRF, anomaly, shadow, four torques, "
          "gyro) / without, same run:";
    for (int mode : {0, 1, 2}) {
        // The key stops before its last digit, so that adding 1 or 0 selects the run with or
        // without the environment models.
        const std::string key = "BM_FlightStep/mode:" + std::to_string(mode) + "/substeps:4/environment:";
        const std::string with = counter(key + "1", "closed_loop_ns", "%.6g");
        const std::string without = counter(key + "0", "closed_loop_ns", "%.6g");
        os << "  mode " << mode << " "
           << (with == "-" || without == "-" ? std::string("-")
                                             : format(std::stod(with) / std::stod(without), "%.2f"));
    }
    os << "\nns per evaluation: the four disturbance torques at an instant "
       << time("BM_Disturbance/model:6") << ", the gyro " << time("BM_Disturbance/model:7")
       << ", the IGRF-13 field " << time("BM_Disturbance/model:8");
    // This benchmark is looked up without arguments, and its stored key would end in a slash. The
    // prefix search in counter still finds it, where the exact search in time would not.
    os << "\na law's step (the example rate damper, triple form), ns: built in "
       << counter("BM_LawPluginOverBuiltin", "builtin_ns", "%.2f") << ", from its plugin "
       << counter("BM_LawPluginOverBuiltin", "plugin_ns", "%.2f") << ", the plugin's cost "
       << counter("BM_LawPluginOverBuiltin", "overhead_ns", "%.2f");
    os << "\nkit laws, ns per step through the law interface (single, triple, triple / single"
          " in alternating batches):";
    // The index serves both as the law argument in the key and as the position of the name, so the
    // benchmarks must number the laws in the order of builtinLaws().
    for (std::size_t i = 0; i < kit::builtinLaws().size(); ++i) {
        const std::string law = "/law:" + std::to_string(i);
        os << "  " << kit::builtinLaws()[i].name << " " << time("BM_KitLaw" + law + "/form:1") << ", "
           << time("BM_KitLaw" + law + "/form:3") << ", "
           << counter("BM_KitTripleOverSingle" + law, "ratio");
    }
    os << "\ncommand line, 1000000-step scenario file in, output file out: "
       << counter("BM_CommandLineThroughput/jobs:0/laws:1", "steps_per_s", "%.0f")
       << " steps/s (CSV in parallel chunks), "
       << counter("BM_CommandLineThroughput/jobs:1/laws:1", "steps_per_s", "%.0f")
       << " steps/s (one thread), "
       << counter("BM_CommandLineThroughput/jobs:0/laws:0", "steps_per_s", "%.0f")
       << " steps/s (parallel, no law: the path around the step)\n";
    // The factor 2500 is fixed text, not computed from the row count, so it has to be kept in step
    // with the benchmark by hand.
    os << "command line, .npy against CSV side by side (default --jobs), steps/s: built-in "
          "scenario x 2500 "
       << counter("BM_NpyCommand/no_law:0", "npy_steps_per_s", "%.0f") << " .npy, "
       << counter("BM_NpyCommand/no_law:0", "csv_steps_per_s", "%.0f") << " CSV; no-law mode "
       << counter("BM_NpyCommand/no_law:1", "npy_steps_per_s", "%.0f") << " .npy, "
       << counter("BM_NpyCommand/no_law:1", "csv_steps_per_s", "%.0f")
       << " CSV; .npy read and write alone "
       << counter("BM_NpyReadWrite", "ns_per_row", "%.1f") << " ns per row\n";
}

// Needs the full key, arguments included, unlike counter.
std::string SummaryReporter::time(const std::string& key) const {
    const auto it = figures_.find(key);
    return it == figures_.end() ? "-" : format(it->second.ns, "%.1f");
}

// The first run whose key starts with keyPrefix and has the counter.
std::string SummaryReporter::counter(const std::string& keyPrefix, const std::string& name,
                                     const char* fmt) const {
    // The map is sorted, so a key equal to the prefix comes before longer ones: if both are
    // stored, "/law:1" is tried before "/law:10". A match without the named counter is passed over
    // and the search goes on.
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

}  // namespace vesperlanthorn::benchmarks
