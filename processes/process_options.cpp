/*
 * Builds the command-line options for worker count and progress display. Parsing takes effect
 * through the apply callbacks, which write to the caller's variable or to the process-wide
 * progress style.
 */
#include "processes/process_options.h"

#include "processes/progress.h"
#include "processes/workers.h"

namespace vesperlanthorn::processes {

using formats::InUsage;
using formats::Option;
using formats::countOption;
using formats::usageError;

namespace {

// The default style, terminal, doubles as "nothing chosen yet". Repeating --quiet is therefore
// accepted, while --quiet after --progress, or the reverse, is a usage error.
void progressStyleOption(ProgressStyle wanted) {
    const ProgressStyle now = progressStyle();
    if (now != ProgressStyle::terminal && now != wanted) {
        usageError("--progress and --quiet cannot go together");
    }
    setProgressStyle(wanted);
}

}  // namespace

unsigned defaultJobs() { return defaultWorkerCount(); }

// The callback keeps a reference, so jobs must outlive the option. It is written when the option
// is applied; the caller supplies the default beforehand.
Option jobsOption(unsigned& jobs) {
    return {.name = "--jobs",
            .value = "J",
            .help = "worker processes (default: the number of cores); the\n"
                    "results do not depend on it.",
            .apply = [&jobs](const std::string& v) { jobs = countOption("--jobs", v, "workers"); },
            .identity = false};
}

std::vector<Option> progressOptions() {
    return {
        {.name = "--progress",
         .help = "a plain line on standard error every 5 s (done, rate,\n"
                 "time left) wherever it goes: for logs, batch jobs and\n"
                 "notebooks; by default a line is redrawn in place, only\n"
                 "when standard error is a terminal",
         .apply = [](const std::string&) { progressStyleOption(ProgressStyle::lines); },
         .usage = InUsage::orNext,
         .identity = false},
        {.name = "--quiet",
         .help = "no progress at all",
         .apply = [](const std::string&) { progressStyleOption(ProgressStyle::quiet); },
         .identity = false},
    };
}

}  // namespace vesperlanthorn::processes
