// `vesperlanthorn upset`: its options parsed and the study run by the study
// layer (studies/upset_command.h), which the Python module shares.
#include "command/subcommands.h"

#include "studies/upset_command.h"

namespace vesperlanthorn::command {

using studies::ShardRequest;
using studies::UpsetOptions;
using studies::declaredUpsetOptions;
using studies::parseUpsetOptions;
using studies::upsetCommand;

namespace {

// Parsing has two results: the options are returned, while a shard request comes back through the
// pointer, so parsing has to finish before shard is tested. A null pointer tells upsetCommand that
// no shard was asked for; otherwise it points into this frame's optional, valid only until
// upsetMain returns. Any value upsetCommand might return is dropped and the status is 0, so a
// problem that should change the status has to be thrown, from the parser or from the study.
int upsetMain(const std::vector<std::string>& args) {
    std::optional<ShardRequest> shard;
    const UpsetOptions o = parseUpsetOptions(args, &shard);
    upsetCommand(o, shard ? &*shard : nullptr);
    return 0;
}

}  // namespace

// The empty sixth initializer holds the place of the closing text that sweep supplies, so that the
// --census usage line lands in the seventh; dropping it would shift that line into the wrong
// field. The sizes in the help text fix the upset counts: 2168 doubles are 138752 bits, so a rate
// of 1e-5 means about 1.39 upsets per step on the TMR block, against 0.059 for the twin's 92
// doubles. At 1e-9 the block needs some 7200 steps to expect one upset, the region the warning is
// about.
const Subcommand upsetSubcommand{
    "upset",
    "[SCENARIO.csv | --fly [MISSION.toml]]",
    R"(  Single-event upsets: for each rate (per bit per control step), N runs of
  the scenario on the TMR block and N on the single copy (the same laws
  once, one copy of each element, no votes), each compared bit for bit with
  its own fault-free run (two NaNs count as equal). In each step of a run
  Poisson(rate x bits) upsets land at the fault point (where fault scripts
  write), each flipping a bit at a uniform position among all the doubles
  the implementation holds: every copy of every element of the five stores,
  the block's 1910 SignalStore doubles included (2168 doubles against the
  twin's 92). The block's injector is off (in7 = 0): the upsets are the only
  faults. Each run's upsets come from a generator of the command's own,
  seeded from S and the run number only, so the report does not depend on
  --jobs. Prints per rate and implementation the share of runs with a wrong
  output (with its 95 % Clopper-Pearson interval) by kind, the share still wrong at
  the end, the mean step of the first wrong output, the mean work (right
  steps) to failure, the latent corruption left in the stores, and the
  ratio TMR : single copy with its 95 % interval (exact, conditional on the
  failures of both). It warns where a rate gives less than one expected
  upset per run, or an implementation no failing run: the study cannot
  resolve failure probabilities that small. Without SCENARIO.csv the
  built-in scenario runs.

  With --fly each run flies the mission (docs/flight.md; the
  built-in one without MISSION.toml) with the block, or the twin, in the
  loop: the plant takes its commands from whichever flies, and the upsets
  land at the fault point of every control step. The mission's fault
  windows and fault script are not used. A run fails when the mission
  fails: a pointing phase above its bound from settle_s on, a detumble that
  does not finish, or a non-finite state. The outputs are still compared
  with the implementation's own fault-free flight (same start, same noise
  draws), and the report adds those and how the missions failed. A law of
  the kit named by the mission's [controller] table or --law flies in the
  block's place: its triple form as tmr (and tmr-scrubbed, through the
  law's own scrub), its single form as single-copy, the upsets landing in
  its elements' doubles; the report names the law (docs/laws.md).

  With --census (open loop) every bit of every double of each implementation
  is flipped alone at every step, each run judged as above; -o writes one row
  per implementation, store, element, copy and bit with the steps at which
  that flip fails the run. Their sum c1 gives P_fail ~ c1 x rate for small
  rates. Runs with exactly k upsets are sampled for each k of --k-upsets, and
  the summary extrapolates the failure probability per run, with a 95 %
  interval that holds at any rate, to --operating-rate and each of --rates.
)",
    declaredUpsetOptions,
    upsetMain,
    {},
    "--census [SCENARIO.csv | --fly [MISSION.toml]]",
};

}  // namespace vesperlanthorn::command
