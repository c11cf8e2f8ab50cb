// `vesperlanthorn sweep`: its options parsed and the study run by the study
// layer (studies/sweep_command.h), which the Python module shares.
#include "command/subcommands.h"

#include "studies/sweep_command.h"

namespace vesperlanthorn::command {

using studies::ShardRequest;
using studies::SweepOptions;
using studies::declaredSweepOptions;
using studies::parseSweepOptions;
using studies::sweepCommand;

namespace {

// The optional must outlive the sweepCommand call, which gets a pointer into it, or null when
// parsing left it empty; the test matters because dereferencing an empty optional is undefined.
// Status 0 follows whenever sweepCommand returns, so a failure can reach the caller only as an
// exception.
int sweepMain(const std::vector<std::string>& args) {
    std::optional<ShardRequest> shard;
    const SweepOptions o = parseSweepOptions(args, &shard);
    sweepCommand(o, shard ? &*shard : nullptr);
    return 0;
}

}  // namespace

// Fields are matched by position, so the empty second string must stay to keep the help text
// third. By that text, 200 + 1088 = 1288 built-in cases at 86 sites make 110768 faulty runs per
// mode and variant. Kinds are tried in order: 3.1415926 turning into -3.1415926 in out2 is a
// pi-flip, never reaching sign-flip.
const Subcommand sweepSubcommand{
    "sweep",
    "",
    R"(  For every mode, every one of the injector's 86 sites (all four
  categories) and every case: one write of the injector's own fault (copy 1
  of the site's element := the site number) and K + 1 steps compared bit for
  bit with the fault-free twin (two NaNs count as equal whatever their
  payloads). Each run starts from the stores of a freshly loaded block, one
  step with mode value 3 (no law) and the case's inputs, then the case in the
  mode, faults off (in7 = 0) throughout. Variant "fresh" writes the fault in
  the first step in the mode; variant "warm" first runs W = K steps of the
  case in the mode (warm integrators and delays). The fault point is the
  fault script's: after triplication, before the law. Prints which sites
  leak in which mode, by kind of difference, and how to reproduce each.
  Cases: the built-in families (200 seeded random cases; 1088 axis-aligned
  cases with exact zeros: identity, 180 and 90 degree quaternions and their
  negatives, axis vectors, zero vectors, in4/in5 pairs along the axes), or
  with --cases only the rows of FILE.
)",
    declaredSweepOptions,
    sweepMain,
    R"(  Difference kinds, per output value, the first that fits: zero-sign (+0
  against -0), pi-flip (an out2 angle within 1e-6 of pi that changed sign),
  sign-flip (both nonzero, not NaN, signs differ), other.
)",
};

}  // namespace vesperlanthorn::command
