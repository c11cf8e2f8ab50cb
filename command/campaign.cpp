// `vesperlanthorn campaign`: its options parsed and the study run by the study
// layer (studies/campaign_command.h), which the Python module shares.
#include "command/subcommands.h"

#include "studies/campaign_command.h"

namespace vesperlanthorn::command {

using studies::CampaignOptions;
using studies::ShardRequest;
using studies::campaignCommand;
using studies::declaredCampaignOptions;
using studies::parseCampaignOptions;

namespace {

// A null pointer tells campaignCommand that no shard was asked for; otherwise it points into this
// frame and holds for the call only. The status returned here is 0, so a failure has to leave as
// an exception.
int campaignMain(const std::vector<std::string>& args) {
    std::optional<ShardRequest> shard;
    const CampaignOptions o = parseCampaignOptions(args, &shard);
    campaignCommand(o, shard ? &*shard : nullptr);
    return 0;
}

}  // namespace

// The raw string keeps its line breaks and indentation as typed, so the help text has to be
// wrapped by hand. The last two entries are functions, stored here and not called, which supply
// the option list and run the study.
const Subcommand campaignSubcommand{
    "campaign",
    "[SCENARIO.csv]",
    R"(  Runs the scenario N times from the same start state (the stores as at
  load), each run with faults, and compares every output value of every run
  with the fault-free golden run (the scenario with in7 forced to 0). Run r
  seeds rand with a mix of S and r, so results do not depend on --jobs.
  A differing value is classified as the sweep does (two NaNs count as the
  same value): zero-sign (+0 against -0), pi-flip, sign-flip or other. The
  summary gives the share of runs masked to the bit, masked except for zero
  signs, masked within --tolerance (if given), and with a real change by
  kind, each with its 95 % confidence interval (Clopper-Pearson); then NaN
  outputs and the latent corruption left in the stores. A campaign in which
  no fault was injected says so instead.
)",
    declaredCampaignOptions,
    campaignMain,
};

}  // namespace vesperlanthorn::command
