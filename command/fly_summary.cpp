// The summary of `vesperlanthorn fly`.
#include <cstdio>
#include <numbers>
#include <string>

#include "command/fly.h"
#include "formats/number_format.h"

namespace vesperlanthorn::command {

using formats::formatDouble;

namespace {

using ull = unsigned long long;

// The flight's angles and rates are held in radians and pass through here as they are printed; the
// factor is the same for both, so pi/2 prints as 90 deg or 90 deg/s.
double inDegrees(double radians) { return radians * 180.0 / std::numbers::pi; }

// Modes 0 and 3 print without a target; the others append it, as in "mode 2 lvlh".
std::string modeLabel(const flight::PhaseSummary& p) {
    if (p.mode == 0) return "mode 0";
    if (p.mode == 3) return "no law";
    return "mode " + std::to_string(p.mode) + " " + p.target;
}

void printPhase(std::FILE* out, std::size_t i, const flight::Phase& plan,
                const flight::PhaseSummary& p) {
    // This leaves the line open, and the branch for the mode must end it with a newline. The
    // widths are minimums, so a long name pushes the rest to the right and is not cut.
    std::fprintf(out, "  phase %zu  %-16s %-18s %8.1f - %8.1f s  ", i + 1, flight::quotedName(p.name).c_str(),
                 modeLabel(p).c_str(), p.start, p.end);
    if (p.mode == 0) {
        const double threshold = inDegrees(plan.plan.rateThreshold);
        // Both tests are needed: a phase that has a detumbling time but did not meet its condition
        // still prints as NOT detumbled. The pointing branch below looks at settledAfter alone.
        if (p.detumbledAfter && p.met) {
            std::fprintf(out, "detumbled after %.1f s (rate below %g deg/s), final rate %.3g deg/s\n",
                         *p.detumbledAfter, threshold, inDegrees(p.finalRate));
        } else {
            std::fprintf(out, "NOT detumbled (rate below %g deg/s not held), final rate %.3g deg/s\n",
                         threshold, inDegrees(p.finalRate));
        }
    } else if (p.mode == 1 || p.mode == 2) {
        const double bound = inDegrees(plan.bound);
        if (p.settledAfter) {
            std::fprintf(out, "settled after %.1f s (error within %g deg), final error %.3g deg",
                         *p.settledAfter, bound, inDegrees(p.finalError));
        } else {
            std::fprintf(out, "NOT settled within %g deg, final error %.3g deg", bound,
                         inDegrees(p.finalError));
        }
        // Ends the line for both the settled and the unsettled case. A phase can settle and later
        // drift, which the worst error after plan.settle shows.
        std::fprintf(out, ", worst after %g s %.3g deg\n", plan.settle, inDegrees(p.worstAfterSettle));
    } else {
        std::fprintf(out, "no law: actuators off\n");
    }
}

void printTwin(std::FILE* out, const flight::FlightSummary& s) {
    const flight::TwinComparison& t = s.twin;
    // An empty firstStep means that no step differed. Returning here also keeps the dereference of
    // firstStep below valid.
    if (!t.firstStep) {
        std::fprintf(out, "  fault-free twin    identical: the flight never left its twin, bit for bit (%llu steps)\n",
                     static_cast<ull>(t.comparedSteps));
        return;
    }
    std::fprintf(out, "  fault-free twin    left at step %llu (t = %.1f s), first in %s; %llu of %llu steps differ\n",
                 static_cast<ull>(*t.firstStep), t.firstTime, t.firstWhat.c_str(),
                 static_cast<ull>(t.differingSteps), static_cast<ull>(t.comparedSteps));
    std::fprintf(out, "                     attitudes up to %.3g deg apart, body rates up to %.3g deg/s\n",
                 inDegrees(t.maxAttitudeDifference), inDegrees(t.maxRateDifference));
}

// The law in place of the block, and its parameters as it holds them.
void printLaw(std::FILE* out, const flight::Controller& c) {
    std::string line = c.name();
    if (c.plugin()) line += " (plugin " + c.plugin()->path + ")";
    line += c.form() == kit::Form::single ? ", single form" : ", triple form";
    const auto parameters = c.parameters();
    for (std::size_t i = 0; i < parameters.size(); ++i) {
        // The first parameter follows a colon and later ones a comma, as in "triple form: a 1, b
        // 2"; a law without parameters ends after its form.
        line += (i == 0 ? ": " : ", ") + parameters[i].first + " " + formatDouble(parameters[i].second);
    }
    std::fprintf(out, "  law                %s\n", line.c_str());
}

}  // namespace

void printLawNames(std::FILE* out) {
    // The block's law is not taken from builtinLaws(), so it is printed separately, ahead of that
    // list.
    std::fprintf(out, "%s\n", std::string(flight::blockLawName).c_str());
    for (const kit::BuiltinLaw& l : kit::builtinLaws()) std::fprintf(out, "%s\n", std::string(l.name).c_str());
}

// The mission and the summary must belong to the same flight, since phases are paired by index.
// `twin` decides whether s.twin is read at all, and `controller` may be null.
void printFlySummary(std::FILE* out, const flight::Mission& m, const flight::FlightSummary& s,
                     const FlyOptions& o, bool twin, const flight::Controller* controller) {
    // The duration is steps times period: 600 steps of 0.2 s print as 120.0 s. The casts make the
    // counters match %llu.
    std::fprintf(out, "vesperlanthorn fly: %s, %llu control steps of %g s (%.1f s)%s\n",
                 m.source.c_str(), static_cast<ull>(s.steps), s.period,
                 static_cast<double>(s.steps) * s.period,
                 o.viaBlock ? ", through the block interface" : "");
    if (controller && !controller->isBlock()) printLaw(out, *controller);
    // Runs over the summary's phases and uses the same index in the mission, which must therefore
    // hold at least as many.
    for (std::size_t i = 0; i < s.phases.size(); ++i) printPhase(out, i, m.phases[i], s.phases[i]);
    // Only a count of exactly one drops the plural, so a flight without faults reads "0 in 0
    // steps", a text the end-to-end tests search for.
    std::fprintf(out, "  faults injected    %llu in %llu step%s (input %llu, output %llu, state %llu, parameter %llu)\n",
                 static_cast<ull>(s.faults.total()), static_cast<ull>(s.faultSteps),
                 s.faultSteps == 1 ? "" : "s", static_cast<ull>(s.faults.category(1)),
                 static_cast<ull>(s.faults.category(2)), static_cast<ull>(s.faults.category(3)),
                 static_cast<ull>(s.faults.category(4)));
    if (s.environment) {
        std::fprintf(out, "  environment        inside the SAA %.1f %% of the time, in eclipse %.1f %%\n",
                     100.0 * s.saaShare(), 100.0 * s.eclipseShare());
    }
    // A script that was given gets its line even when it wrote nothing, so "0 writes" tells the
    // user that it had no effect.
    if (s.scriptWrites > 0 || o.faultScript || m.faultScript) {
        std::fprintf(out, "  fault script       %llu writes\n", static_cast<ull>(s.scriptWrites));
    }
    if (twin) {
        printTwin(out, s);
    } else {
        std::fprintf(out, "  fault-free twin    not flown (add --twin to compare)\n");
    }
    // The verdict comes from this list alone, not from the phase lines above; an empty list means
    // the mission was met.
    const std::vector<std::string> failures = s.failures(m);
    if (failures.empty()) {
        std::fprintf(out, "  mission            met: every phase within its bounds\n");
    } else {
        std::fprintf(out, "  mission            FAILED\n");
        for (const std::string& f : failures) std::fprintf(out, "                     %s\n", f.c_str());
    }
    // "-" stands for standard output, so there is no file to name; the two outputs below follow
    // the same rule.
    if (o.output && *o.output != "-") std::fprintf(out, "  trajectory written to %s\n", o.output->c_str());
    if (o.scenarioOut && *o.scenarioOut != "-") {
        // The replay needs the flight's seed and fault script as well as the scenario. With seed 7
        // it reads "vesperlanthorn run scenario.csv --seed 7", then the script's option.
        std::string replay = "vesperlanthorn run " + *o.scenarioOut;
        if (o.seed) replay += " --seed " + std::to_string(*o.seed);
        // A script given on the command line takes precedence over the mission's own, and only one
        // of them is named.
        if (o.faultScript) replay += " --fault-script " + *o.faultScript;
        else if (m.faultScript) replay += " --fault-script " + *m.faultScript;
        std::fprintf(out, "  scenario written to %s; replay: %s\n", o.scenarioOut->c_str(), replay.c_str());
    }
    if (o.missionOut && *o.missionOut != "-") {
        std::fprintf(out, "  mission written to %s\n", o.missionOut->c_str());
    }
}

}  // namespace vesperlanthorn::command
