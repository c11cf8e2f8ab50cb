// `vesperlanthorn upset`: the options, the scenario or mission and the plan;
// the study layer runs it.
#include "studies/upset_command.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "formats/arguments.h"
#include "processes/process_options.h"
#include "studies/shard_options.h"
#include "studies/study_registry.h"
#include "formats/csv.h"
#include "simulation/default_scenario.h"
#include "formats/error.h"
#include "simulation/fault_script.h"
#include "formats/number_format.h"
#include "simulation/scenario.h"
#include "studies/conduct.h"

namespace vesperlanthorn::studies {

using formats::InUsage;
using formats::Option;
using formats::ToolError;
using formats::declaredOptions;
using formats::examplesOption;
using formats::forEachField;
using formats::formatDouble;
using formats::outputOption;
using formats::parseArguments;
using formats::parseDouble;
using formats::parseUint64;
using formats::runsOption;
using formats::seedOption;
using formats::uint32Option;
using formats::uint64Option;
using formats::usageError;
using processes::defaultJobs;
using processes::jobsOption;
using processes::progressOptions;
using simulation::firstCallFlagName;
using simulation::readScenarioSteps;

// A census leaves at once with the options as parsed. The sampled study first builds its plan,
// from a mission in closed loop or from scenario steps in open loop, and then hands plan, options
// and shard request to conductUpsetStudy.
void upsetCommand(const UpsetOptions& given, const ShardRequest* shard) {
    if (given.census) {
        censusCommand(given, shard);
        return;
    }
    // The clock starts before the mission or scenario is read, so the reported time can include
    // the planning.
    const auto start = std::chrono::steady_clock::now();
    // A copy, because the closed-loop branch still fills in the law's provenance and the settled
    // rates.
    UpsetOptions options = given;
    // Checked before anything is read or flown, so a long study does not end on an unusable
    // directory. A path that does not exist yet passes.
    if (options.examples && std::filesystem::exists(*options.examples) &&
        !std::filesystem::is_directory(*options.examples)) {
        throw ToolError("--examples: " + formats::quoted(*options.examples) + " is not a directory");
    }
    std::string what;
    std::unique_ptr<UpsetPlan> planned;
    if (options.fly) {
        flight::Mission mission = options.scenario ? flight::readMission(*options.scenario)
                                                   : flight::builtinMission();
        flight::ControllerChoice choice = mission.controller;
        // --law replaces only the law and where it was named: the place in the mission is dropped
        // and the key becomes the option. The mission's own parameters stay in the choice unless
        // --law-parameters is given too.
        if (options.law) {
            choice.law = *options.law;
            choice.place.clear();
            choice.key = "--law";
        }
        // "--law-parameters defaults" arrives here as an empty list, which is still a value: it
        // clears the mission's parameters, whereas leaving the option out keeps them.
        if (options.lawParameters) choice.parameters = *options.lawParameters;
        // Looked up, loaded and given its parameters before anything is flown.
        const flight::Controller law = flight::Controller::resolve(choice);
        options.provenance.law = lawProvenance(law);
        // Source and period must be taken before the mission is moved into the plan below.
        what = mission.source;
        // Parsing left the rates unsettled with --fly, because the control period is known only
        // from the mission. They must be settled before either plan is built, since the plan takes
        // options.settings.
        settleUpsetRates(options, mission.spacecraft.period);
        // The block needs no controller handed over; any other law goes into the plan as the one
        // resolved above.
        if (law.isBlock()) {
            planned = std::make_unique<UpsetPlan>(std::move(mission), options.settings);
        } else {
            planned = std::make_unique<UpsetPlan>(std::move(mission), law, options.settings);
        }
    } else {
        planned = std::make_unique<UpsetPlan>(readScenarioSteps(options.scenario, what), options.settings);
    }
    UpsetPlan& plan = *planned;
    conductUpsetStudy(commandStudies(), options, plan, what, shard, start);
}

namespace {

// A number from 0 to `most`, exactly as the files spell doubles.
double fractionOption(std::string_view option, std::string_view item, const std::string& text,
                      double most, std::string_view what) {
    // The problem named depends on how far the text got: with a most of 1, "abc" is not a number,
    // "-2" is negative and "1.5" is above 1. NaN counts as not a number. When the item is one of
    // several, the whole option text is added so that the user can find it. The return below reads
    // *v, so it relies on usageError not returning.
    const std::optional<double> v = parseDouble(item);
    if (!v || std::isnan(*v) || !(*v >= 0.0) || *v > most) {
        std::string problem = "is not a number";
        if (v && !std::isnan(*v)) problem = *v < 0.0 ? "is negative" : "is above " + formatDouble(most);
        usageError(std::string(option) + ": expected " + std::string(what) + ", " + formats::quoted(item) +
                   " " + problem + (item == text ? "" : " (in " + formats::quoted(text) + ")"));
    }
    return *v + 0.0;  // -0 counts as 0
}

// A rate with a unit (/bit/step, /bit/s, /bit/day, FIT/Mbit), or a bare
// number per bit per step from 0 to 1, which sets `unitless`.
upsets::GivenRate rateItem(std::string_view option, std::string_view item, const std::string& text,
                           std::string_view what, bool& unitless) {
    // There are three ways out. A rate with a unit is returned as given, since its size per step
    // may depend on a period not yet known. Text that looks like it has a unit but does not parse
    // gets the rate parser's own message. Everything else, bare numbers and plain nonsense alike,
    // goes to fractionOption.
    const upsets::RateParse p = upsets::parseRate(item);
    if (p.rate && p.rate->unit != upsets::RateUnit::none) return *p.rate;
    const bool withUnit = item.find('/') != std::string_view::npos || item.find("FIT") != std::string_view::npos;
    if (!p.rate && withUnit) {
        usageError(std::string(option) + ": " + formats::quoted(item) + " " + p.problem +
                   (item == text ? "" : " (in " + formats::quoted(text) + ")"));
    }
    // Set and never cleared here, so a single bare number among several rates is enough to be
    // remembered.
    unitless = true;
    return upsets::GivenRate{fractionOption(option, item, text, 1.0, what), upsets::RateUnit::none};
}

// The rates keep the order in which they were typed, and a repeated rate stays in the list. With
// "1e-6,2.7e-12/bit/s" the first item marks `unitless` and the second keeps its unit until
// settledRate converts it.
std::vector<upsets::GivenRate> ratesOption(const std::string& text, bool& unitless) {
    std::vector<upsets::GivenRate> rates;
    forEachField(text, [&](std::string_view item) {
        rates.push_back(rateItem("--rates", item, text, "rates per bit per step from 0 to 1, comma-separated",
                                 unitless));
    });
    return rates;
}

std::vector<flight::ControllerParameter> lawParametersOption(const std::string& text) {
    std::vector<flight::ControllerParameter> parameters;
    if (text.empty()) usageError("--law-parameters: expected KEY=VALUE,... or defaults");
    // The word "defaults" gives an empty list, not an error: the caller stores it as a list that
    // was given, which upsetCommand tells apart from no option at all.
    if (text == "defaults") return parameters;
    forEachField(text, [&](std::string_view item) {
        const std::size_t eq = item.find('=');
        // Only the first '=' splits the item, so "a=1=2" has the value text "1=2", which is no
        // number. An item without '=' gets no value and fails the same test below.
        const std::optional<double> v =
            eq == std::string_view::npos ? std::nullopt : parseDouble(item.substr(eq + 1));
        if (eq == 0 || !v) {
            usageError("--law-parameters: expected KEY=VALUE with VALUE a number, found " + formats::quoted(item) +
                       (item == text ? "" : " (in " + formats::quoted(text) + ")"));
        }
        // Whether the law knows the key is not asked here. The third member names the option as
        // the place the parameter came from.
        parameters.push_back(flight::ControllerParameter{std::string(item.substr(0, eq)), *v, "--law-parameters"});
    });
    return parameters;
}

// Seconds: a positive, finite number.
// `number` is `text` or the number in it.
double secondsOption(std::string_view option, std::string_view text, std::string_view what,
                     std::string_view number = {}) {
    // `text` is what the user typed and what the message quotes, while `number` is the part to
    // parse: for "2s" the message says "2s" and the value comes from "2". A lone "s" leaves
    // `number` empty, so the whole text is parsed instead and refused. Writing the test as !(*v >
    // 0.0) turns away NaN along with zero and negative numbers.
    const std::optional<double> v = parseDouble(number.empty() ? text : number);
    if (!v || !(*v > 0.0) || std::isinf(*v)) {
        usageError(std::string(option) + ": expected " + std::string(what) + ", found " + formats::quoted(text));
    }
    return *v;
}

std::string secondsText(double seconds) { return formatDouble(seconds) + " s"; }

void storeFactorsOption(const std::string& text, upsets::UpsetModel& model) {
    forEachField(text, [&](std::string_view item) {
        const std::size_t eq = item.find('=');
        // Without '=' the position is npos, and substr then gives the whole item; the missing '='
        // is refused further down.
        const std::string_view name = item.substr(0, eq);
        // The flag is not one of the stores and has a factor of its own, so it is handled before
        // the search through the store keys.
        if (eq != std::string_view::npos && name == firstCallFlagName) {
            model.flagFactor = fractionOption("--store-factors", item.substr(eq + 1), text, 1e6,
                                              "a factor from 0 to 1e6");
            return;
        }
        // storeCount is one past the last store and stands for "not found".
        std::size_t store = storeCount;
        for (std::size_t s = 0; s < storeCount; ++s) {
            if (storeKey(static_cast<StoreId>(s)) == name) store = s;
        }
        if (eq == std::string_view::npos || store == storeCount) {
            usageError("--store-factors: expected STORE=FACTOR with STORE one of input, output, "
                       "state, parameter, signal, firstCallFlag; found " +
                       formats::quoted(item) + (eq == std::string_view::npos ? "" : " (unknown store)"));
        }
        // A store named twice keeps its last factor, and stores not named keep the factor they
        // had. The limit of 1e6 only bounds the input; whether factor times rate stays within 1 is
        // tested in settleUpsetRates, once the rates are known.
        model.storeFactor[store] = fractionOption("--store-factors", item.substr(eq + 1), text,
                                                  1e6, "a factor from 0 to 1e6");
    });
}

// K (adjacent bits of one double, 1 to 64) or a size mix K:SHARE,...
// (sizes 1 to 8, each once, shares from 0 to 1 that sum to 1 within 1e-9).
void multiBitOption(const std::string& text, upsets::UpsetModel& model) {
    // A colon decides between the two forms. Each form also resets the other's field, so the model
    // never holds a run of K bits together with a size mix.
    if (text.find(':') == std::string::npos) {
        const std::uint32_t k = uint32Option("--multi-bit", text);
        if (k < 1 || k > 64) usageError("--multi-bit: expected 1 to 64 adjacent bits");
        model.adjacentBits = static_cast<int>(k);
        model.sizeShare = {};
        return;
    }
    constexpr int most = upsets::UpsetModel::maxUpsetBits;
    // Indexed by the size itself, so entry 0 stays unused and keeps a share of 0.
    std::array<double, most + 1> shares{};
    std::array<bool, most + 1> seen{};
    forEachField(text, [&](std::string_view item) {
        const std::size_t colon = item.find(':');
        const std::string_view size = item.substr(0, colon);
        // The size must be exactly one character from '1' to '8', as `most` is 8: "0", "9", "12"
        // and an empty size are all refused. This also keeps the index k inside both arrays.
        const bool digit = size.size() == 1 && size[0] >= '1' && size[0] <= '0' + most;
        if (colon == std::string_view::npos || !digit) {
            usageError("--multi-bit: expected SIZE:SHARE with SIZE 1 to " + std::to_string(most) +
                       " bits, found " + formats::quoted(item) + " (in " + formats::quoted(text) + ")");
        }
        const auto k = static_cast<std::size_t>(size[0] - '0');
        if (seen[k]) usageError("--multi-bit: size " + std::string(size) + " is given twice (in " + formats::quoted(text) + ")");
        seen[k] = true;
        shares[k] = fractionOption("--multi-bit", item.substr(colon + 1), text, 1.0, "a share from 0 to 1");
    });
    // Decimal shares such as 0.986, 0.012 and 0.002 need not add up to exactly 1 in binary, hence
    // the tolerance. Sizes left out count as 0, so "1:0.9" alone is refused with a sum of 0.9.
    double sum = 0.0;
    for (double share : shares) sum += share;
    if (!(std::fabs(sum - 1.0) <= 1e-9)) {
        usageError("--multi-bit: the shares sum to " + formatDouble(sum) + ", not 1 (in " + formats::quoted(text) + ")");
    }
    model.adjacentBits = 1;
    model.sizeShare = shares;
}

// A rate per bit per step, from 0 to 1.
double settledRate(std::string_view option, const upsets::GivenRate& given, std::optional<double> period) {
    // Rates already given per step pass through unchanged and need no period.
    if (!given.needsPeriod()) return given.value;
    if (!period) {
        usageError(std::string(option) + ": " + formats::quoted(given.text()) +
                   " needs the control period: give --control-period SECONDS");
    }
    // The limit of 1 can be tested only after the conversion: 2/bit/s is 0.2 per step at a period
    // of 0.1 s but 2 at a period of 1 s, which is refused. The negated comparison refuses NaN as
    // well.
    const double rate = upsets::perBitPerStep(given, *period);
    if (!(rate <= 1.0)) {
        usageError(std::string(option) + ": " + formats::quoted(given.text()) + " is " + formatDouble(rate) +
                   " per bit per step at a control period of " + secondsText(*period) + ", above 1");
    }
    return rate;
}

// k upsets per sampled run: distinct counts from 2 to 16 (one upset is the
// census's, exactly).
std::vector<std::uint32_t> kUpsetsOption(const std::string& text) {
    std::vector<std::uint32_t> ks;
    forEachField(text, [&](std::string_view item) {
        const std::string word(item);
        // Parsed as 64 bits and checked against 16 before the value is narrowed, so a huge number
        // cannot wrap into the allowed range.
        const std::optional<std::uint64_t> k = parseUint64(word);
        if (!k || *k < 2 || *k > 16) {
            usageError("--k-upsets: expected upsets per run from 2 to 16, comma-separated; found " +
                       formats::quoted(item) + (item == text ? "" : " (in " + formats::quoted(text) + ")"));
        }
        if (std::find(ks.begin(), ks.end(), *k) != ks.end()) {
            usageError("--k-upsets: " + formats::quoted(item) + " is given twice");
        }
        ks.push_back(static_cast<std::uint32_t>(*k));
    });
    // Sorted, so the order typed makes no difference: "3,2" and "2,3" give the same list.
    std::sort(ks.begin(), ks.end());
    return ks;
}

// The most --k-runs: items up to 2^64 for 16 k, 3 implementations and 32
// segments of the scrub search, with room for the doubles.
constexpr std::uint64_t censusMostRuns = std::uint64_t{1} << 48;

// The census flips one bit at a time at the uniform rate: the options of the
// sampled study do not go with it. The open-loop census without the
// mission's model is sliced (--shard, --checkpoint, --resume); the
// closed-loop census and the mission's model run censuses of their own that
// are not.
void censusOptionsCheck(const UpsetOptions& o, bool runsGiven, bool sharded, bool drawsGiven) {
    // The checks look only at which options were given, and the first clash found is the one
    // reported. Loop mismatches come first, then what cannot be sliced, then the options of the
    // sampled study.
    if (o.fly && (o.censusTarget || o.censusMissionDays)) {
        usageError(std::string(o.censusTarget ? "--target" : "--mission-days") +
                   ": the open-loop census's; leave it out with --fly");
    }
    // The curves are the open-loop census's (its scrub search, its mission model).
    if (o.fly && o.censusCurves) usageError("--curves: the open-loop census's; leave it out with --fly");
    if (o.fly && o.controlPeriod) {
        usageError("--control-period: closed loop steps at the mission's control period "
                   "([flight] control_period_s); leave it out with --fly");
    }
    if (!o.fly && drawsGiven) usageError("--draws: the closed-loop census's; give --fly MISSION.toml");
    // Either option alone is refused in open loop; when both are given the message names --law.
    if (!o.fly && (o.law || o.lawParameters)) {
        usageError(std::string(o.law ? "--law" : "--law-parameters") +
                   ": a law flies in the loop; give --fly MISSION.toml");
    }
    // `sharded` covers --shard and the checkpoint options alike, because the caller passes true
    // for either.
    if (sharded && o.fly) usageError("--census: not with --shard, --checkpoint or --resume in closed loop (--fly)");
    if (sharded && o.censusCurves) usageError("--curves: not with --shard, --checkpoint or --resume");
    if (sharded && o.censusMissionDays) {
        usageError("--mission-days: not with --shard, --checkpoint or --resume (the mission's model runs censuses "
                   "of its own, in one process tree)");
    }
    if (runsGiven) usageError("--census: --runs is the sampled study's; the runs with k upsets take --k-runs N");
    if (o.examples) usageError("--census: --examples is the sampled study's");
    // The flag is in the census's model at the stores' rate or not at all.
    const double flag = o.settings.model.flagFactor;
    // An exact comparison is meant: only the factors 0 and 1 have a meaning in the census, so 0.5
    // is refused rather than rounded.
    if (flag != 0.0 && flag != 1.0) {
        usageError("--store-factors: firstCallFlag=" + formatDouble(flag) +
                   " with --census; the census counts the flag at the stores' rate (firstCallFlag=1) or not "
                   "at all (0)");
    }
    // From here on the flag is 0 or 1. With 1 the census must be open loop, without --mission-days
    // and in one piece, and the message names the first of these that stands in the way.
    if (flag == 1.0 && (o.fly || o.censusMissionDays || sharded)) {
        usageError(std::string("--store-factors: firstCallFlag=1 counts in the open-loop census run whole; leave ") +
                   (o.fly ? "out --fly" : o.censusMissionDays ? "out --mission-days" : "out --shard, --checkpoint and --resume") +
                   " or the flag");
    }
    // A default-built model serves as the yardstick, so the store factors are compared with the
    // real defaults instead of numbers repeated here. The flag's factor is a separate field and
    // does not upset this comparison.
    const upsets::UpsetModel plain;
    if (o.settings.model.adjacentBits != 1 || o.settings.model.stuckShare != 0.0 ||
        o.settings.model.storeFactor != plain.storeFactor) {
        usageError("--census: single-bit flips at one rate in every store; leave out --multi-bit, "
                   "--stuck-share and --store-factors (but firstCallFlag=1)");
    }
}

}  // namespace

// Turns what the user typed, kept in givenRates, operatingRate and scrubSeconds, into per-step
// values in the settings. The typed values stay untouched and the derived rates are cleared first,
// so a second call with another period starts afresh. In open loop it runs during parsing with
// --control-period; in closed loop it must wait for the mission's period.
void settleUpsetRates(UpsetOptions& o, std::optional<double> period) {
    UpsetSettings& settings = o.settings;
    settings.controlPeriod = period;
    settings.rates.clear();
    for (const upsets::GivenRate& given : o.givenRates) settings.rates.push_back(settledRate("--rates", given, period));
    settings.operatingRate.reset();
    if (o.operatingRate) settings.operatingRate = settledRate("--operating-rate", *o.operatingRate, period);
    // Parsing already refused an operating rate of 0, so this can only be a rate that became 0 in
    // the conversion, for instance by underflow over a very short period. That is why `period` is
    // certain to hold a value here. Study rates are divided by this one, so 0 cannot stand.
    if (o.operatingRate && !(*settings.operatingRate > 0.0)) {
        usageError("--operating-rate: " + formats::quoted(o.operatingRate->text()) +
                   " is 0 per bit per step at a control period of " + secondsText(*period));
    }
    if (o.scrubSeconds) {
        const std::string given = formats::quoted(formatDouble(*o.scrubSeconds) + "s");
        if (!period) usageError("--scrub-every: " + given + " needs the control period: give --control-period SECONDS");
        // The scrub happens at steps, so the seconds must come to a whole number of them: 2 s at a
        // period of 0.1 s is every 20th step, while 0.25 s is refused. The upper limit is that of
        // the 32-bit field the count is stored in.
        const std::optional<std::uint64_t> k = upsets::wholePeriods(*o.scrubSeconds, *period);
        if (!k || *k > UINT32_MAX) {
            usageError("--scrub-every: " + given + " is not a whole number of control periods of " +
                       secondsText(*period));
        }
        settings.scrubEvery = static_cast<std::uint32_t>(*k);
    }
    // Testing the highest rate is enough, because the factors are never negative and a lower rate
    // gives a smaller product. Without rates, as a census allows, the value is 0 and each test
    // below passes.
    const double highest =
        settings.rates.empty() ? 0.0 : *std::max_element(settings.rates.begin(), settings.rates.end());
    for (std::size_t s = 0; s < storeCount; ++s) {
        // A probability per bit and step cannot exceed 1: a rate of 0.01 with a factor of 200
        // would make 2 and is refused, though each number is allowed by itself.
        if (highest * settings.model.storeFactor[s] > 1.0) {
            usageError("--store-factors: " + std::string(storeKey(static_cast<StoreId>(s))) +
                       " at rate " + formatDouble(highest) + " would flip more than every bit once a step");
        }
    }
    if (highest * settings.model.flagFactor > 1.0) {
        usageError("--store-factors: firstCallFlag at rate " + formatDouble(highest) +
                   " would flip more than every bit once a step");
    }
}

namespace {

// What the command line sets: the study's options and how it is run.
struct UpsetArgs {
    // The options write straight into this object while the command line is parsed;
    // parseUpsetOptions then checks the combinations and returns only this member.
    UpsetOptions o;
    bool runsGiven = false;  // --runs, even --runs 0: refused with --census
    // The census's own options, to refuse them without --census.
    const char* censusOnly = nullptr;
    // Kept apart from censusOnly, which a later census option overwrites: after "--draws 4
    // --target 0.1" it names --target, yet open loop must still be able to refuse --draws.
    bool drawsGiven = false;
    // The shard and the checkpoint are only collected here; requestShard makes the request from
    // them once all other checks have passed.
    std::optional<Shard> shard;
    std::optional<Checkpoint> checkpoint;
};

Option runsGivenOption(UpsetArgs& a) {
    Option runs = runsOption(a.o.settings.runs, "runs per rate and implementation (required; --census takes\n"
                                                "--k-runs instead).");
    // Wraps the option's own action to note that it was used. The capture copies the old action
    // before the assignment replaces it, so the wrapper calls the original and not itself. The
    // mark is set after that call, so a value refused by an exception leaves it unset.
    runs.apply = [&a, apply = runs.apply](const std::string& v) {
        apply(v);
        a.runsGiven = true;
    };
    return runs;
}

// The actions built here hold references into `a`, so `a` must stay where it is and outlive the
// returned list. The option texts are data for the usage and help; the rules that join several
// options are not applied here, because the options may come in any order.
std::vector<Option> upsetOptions(UpsetArgs& a) {
    UpsetOptions& o = a.o;
    upsets::UpsetModel& model = o.settings.model;
    std::vector<Option> options = {
        {.name = "--fly",
         .help = "closed loop: fly MISSION.toml (or the built-in mission).",
         .apply = [&o](const std::string&) { o.fly = true; },
         .usage = InUsage::withOperands},
        {.name = "--rates",
         .value = "R1,R2,...",
         .help = "upset rates (required), each a number and a unit:\n"
                 "2.3e-13/bit/step, 2.7e-12/bit/s, 1e-7/bit/day or\n"
                 "500FIT/Mbit (failures in 1e9 hours per 1e6 bits); a\n"
                 "number without a unit is per bit per step (said once\n"
                 "on standard error). At most 1 per bit per step. With\n"
                 "--census optional: the rates extrapolated to.",
         .apply = [&o](const std::string& v) { o.givenRates = ratesOption(v, o.unitlessRate); },
         .usage = InUsage::required,
         .secondUsage = InUsage::optional},
        runsGivenOption(a),
        seedOption(o.settings.seed),
        jobsOption(o.jobs),
        outputOption(o.output, "REPORT.csv",
                     "one row per rate and implementation (\"-\": standard\n"
                     "output)."),
        {.name = "--control-period",
         .value = "T",
         .help = "open loop: seconds per step of the scenario, for the\n"
                 "units in seconds, days or FIT and --scrub-every Ts; the\n"
                 "report then adds each rate per bit per day. Closed loop\n"
                 "takes the mission's control_period_s instead.",
         .apply =
             [&o](const std::string& v) {
                 // Only the period itself is checked at this point. Rates and scrub seconds that
                 // depend on it may come later on the command line, so they are converted after
                 // parsing.
                 o.controlPeriod = secondsOption("--control-period", v, "the control period in seconds, above 0");
             }},
        {.name = "--operating-rate",
         .value = "R",
         .help = "the rate in operation (units as --rates, above 0): the\n"
                 "summary, and the report with a period, give each study\n"
                 "rate's acceleration (study rate / operating rate).",
         .apply =
             [&o](const std::string& v) {
                 // The value is passed as both item and text, so an error message does not quote
                 // it a second time as part of a list.
                 o.operatingRate = rateItem("--operating-rate", v, v, "a rate per bit per step from 0 to 1",
                                            o.unitlessRate);
                 if (!(o.operatingRate->value > 0.0)) {
                     usageError("--operating-rate: expected a rate above 0 (each study rate is divided by it)");
                 }
             }},
        {.name = "--scrub-every",
         .value = "K",
         .help = "what-if, not part of the block: also runs the block with\n"
                 "a scrub at the fault point of every K-th step (or every\n"
                 "T seconds with Ts: a whole number of periods; re-vote\n"
                 "each triplicated element, write the vote into all three\n"
                 "copies), on the same upsets; labelled tmr-scrubbed.",
         .apply =
             [&o](const std::string& v) {
                 // Dropping earlier seconds lets a later step count win. Were they kept,
                 // settleUpsetRates would overwrite the count with the one derived from the
                 // seconds.
                 o.scrubSeconds.reset();
                 // A final 's' marks seconds: "10" is a step count stored at once, "10s" is kept
                 // as seconds and becomes steps only when the period is known.
                 if (!v.empty() && v.back() == 's') {
                     o.scrubSeconds = secondsOption("--scrub-every", v, "K steps or Ts seconds (such as 10 or 2s)",
                                                    std::string_view(v).substr(0, v.size() - 1));
                     return;
                 }
                 o.settings.scrubEvery = uint32Option("--scrub-every", v);
                 if (o.settings.scrubEvery == 0) usageError("--scrub-every: expected K of 1 or more steps");
             },
         .synopsis = "--scrub-every K | --scrub-every Ts"},
        examplesOption(o.examples,
                       "reproducers of the first 3 failing block runs per rate:\n"
                       "DIR/<rate...-run...>.scenario.csv and .faults.csv (flip\n"
                       "rows, and the scrub's rewrites as value rows), for\n"
                       "vesperlanthorn run S.scenario.csv --fault-script\n"
                       "S.faults.csv --twin; with --fly S.mission.toml (the\n"
                       "mission without its fault windows) for\n"
                       "vesperlanthorn fly S.mission.toml --fault-script\n"
                       "S.faults.csv --twin. With --law, of the law's failing\n"
                       "runs in each form, single-copy too: the mission's\n"
                       "[controller] names the law, its form and parameters,\n"
                       "the script the law's elements."),
        {.name = "--store-factors",
         .value = "STORE=F,...",
         .help = "per-store rates as factors of each rate, e.g.\n"
                 "signal=0,parameter=0.5 (stores input, output, state,\n"
                 "parameter, signal; default 1 each; 0 spares a store);\n"
                 "firstCallFlag=F also upsets the block's int32 flag\n"
                 "(32 bits, one copy; default 0).",
         .apply = [&model](const std::string& v) { storeFactorsOption(v, model); }},
        {.name = "--multi-bit",
         .value = "K",
         .help = "each upset flips K adjacent bits of one double\n"
                 "(default 1); or a size mix such as\n"
                 "1:0.986,2:0.012,3:0.002 (sizes 1 to 8 bits and their\n"
                 "shares, summing to 1): an upset's bits run from its bit\n"
                 "upwards on into the next double of its store.",
         .apply = [&model](const std::string& v) { multiBitOption(v, model); },
         .synopsis = "--multi-bit K | --multi-bit K:SHARE,..."},
        {.name = "--stuck-share",
         .value = "P",
         .help = "the share of upsets whose bits stay stuck at the flipped\n"
                 "value, forced again at every later fault point\n"
                 "(default 0).",
         .apply =
             [&model](const std::string& v) {
                 // One value and no list, hence the same text twice; 0 and 1 are both allowed.
                 model.stuckShare = fractionOption("--stuck-share", v, v, 1.0, "a share from 0 to 1");
             }},
        {.name = "--law",
         .value = "NAME|PATH",
         .help = "with --fly: the law in the loop instead of the mission's\n"
                 "[controller] law, as fly --law takes it (\"block\", a\n"
                 "built-in law's name or a law plugin's path). A kit law\n"
                 "is studied in its triple form (tmr, and tmr-scrubbed\n"
                 "through its own scrub) and its single form\n"
                 "(single-copy), its elements as its stores. The report\n"
                 "names it.",
         .apply =
             [&o](const std::string& v) {
                 if (v.empty()) usageError("--law: expected a law's name or a plugin's path");
                 o.law = v;
             }},
        {.name = "--law-parameters",
         .value = "KEY=V,...",
         .help = "with --fly: the law's parameters instead of the\n"
                 "[controller] table's other keys (\"defaults\": none, the\n"
                 "law's defaults).",
         .apply = [&o](const std::string& v) { o.lawParameters = lawParametersOption(v); }},
        {.name = "--stuck-after-law",
         .help = "stuck bits are also forced after the law, before the\n"
                 "outputs are voted: a stuck bit in a double the law writes\n"
                 "before the votes read it (the output store, the\n"
                 "SignalStore) then shows. Reproducers cannot replay that\n"
                 "(a fault script writes at the fault point only). Not\n"
                 "with --law: a kit law votes within its step.",
         .apply = [&model](const std::string&) { model.stuckAfterLaw = true; }},
        {.name = "--saa-share",
         .value = "S",
         .help = "closed loop in the mission's environment: each rate is\n"
                 "an orbit average with share S (0 to 1, e.g. 0.97) of\n"
                 "the upsets inside the South Atlantic Anomaly's region\n"
                 "(in_saa), the rest outside; the time inside is measured\n"
                 "by the fault-free flight. The report adds saa_share and\n"
                 "time_inside_share.",
         .apply =
             [&o](const std::string& v) {
                 // Stored here even when it does not apply; parseUpsetOptions refuses it in open
                 // loop and with --census.
                 o.settings.saaShare = fractionOption("--saa-share", v, v, 1.0, "a share from 0 to 1");
             }},
        {.name = "--census",
         .help = "every bit of every double flipped alone at every step,\n"
                 "then runs with exactly k upsets, and the failure\n"
                 "probability per run extrapolated to --operating-rate\n"
                 "and each of --rates, instead of the study (open loop;\n"
                 "docs/real-rate.md); -o writes one row per\n"
                 "implementation, store, element, copy and bit. With\n"
                 "--fly: in closed loop, the single flips sampled by\n"
                 "strata (--draws), one row per implementation and stratum.",
         .apply = [&o](const std::string&) { o.census = true; }},
        {.name = "--k-upsets",
         .value = "LIST",
         .help = "with --census: k upsets per sampled run, 2 to 16\n"
                 "(default 2,3).",
         .apply =
             [&a](const std::string& v) {
                 a.o.censusKs = kUpsetsOption(v);
                 // Each census option leaves its name behind, so that a run without --census can
                 // be refused with the option the user typed. With several of them the last one is
                 // named.
                 a.censusOnly = "--k-upsets";
             }},
        {.name = "--k-runs",
         .value = "N",
         .help = "with --census: sampled runs per k and implementation\n"
                 "(default 1000).",
         .apply =
             [&a](const std::string& v) {
                 a.o.censusRuns = uint64Option("--k-runs", v);
                 // 0 is refused here, so it cannot pass for a way of leaving out the sampled runs.
                 if (a.o.censusRuns == 0) usageError("--k-runs: expected N of 1 or more runs");
                 // Every k, implementation and scrub interval tried counted as an item of the study.
                 if (a.o.censusRuns > censusMostRuns) {
                     usageError("--k-runs: " + v + " runs are more than can be counted (at most " +
                                std::to_string(censusMostRuns) + ")");
                 }
                 a.censusOnly = "--k-runs";
             }},
        {.name = "--draws",
         .value = "N",
         .help = "with --census --fly: flights per stratum of single\n"
                 "flips (store x element x bit field x phase; default 8).",
         .apply =
             [&a](const std::string& v) {
                 a.o.censusDraws = uint64Option("--draws", v);
                 // Both ends are checked before the value is used, so later code can count on 1 to
                 // 1000000 draws from the command line.
                 if (a.o.censusDraws == 0 || a.o.censusDraws > 1000000) {
                     usageError("--draws: expected N of 1 to 1000000 flights per stratum, found " + formats::quoted(v));
                 }
                 a.censusOnly = "--draws";
                 a.drawsGiven = true;
             }},
        {.name = "--target",
         .value = "P",
         .help = "with --census: also the highest rate at which the\n"
                 "failure probability per run stays at or below P\n"
                 "(0 < P < 1).",
         .apply =
             [&a](const std::string& v) {
                 const std::optional<double> p = parseDouble(v);
                 // Both ends are excluded, so 0 and 1 are refused. The negated comparisons turn
                 // away NaN too, which would pass tests written as *p <= 0.0 or *p >= 1.0.
                 if (!p || !(*p > 0.0) || !(*p < 1.0)) {
                     usageError("--target: expected a failure probability per run between 0 and 1, found " +
                                formats::quoted(v));
                 }
                 a.o.censusTarget = *p;
                 a.censusOnly = "--target";
             }},
        {.name = "--mission-days",
         .value = "D",
         .help = "with --census, --operating-rate and --control-period:\n"
                 "the failure probability over D days (0 < D <= 3660),\n"
                 "the scenario taken as one pass of many.",
         .apply =
             [&a](const std::string& v) {
                 const std::optional<double> d = parseDouble(v);
                 // The lower end is excluded and the upper one allowed: 3660 passes and 0 does
                 // not.
                 if (!d || !(*d > 0.0) || !(*d <= 3660.0)) {
                     usageError("--mission-days: expected D days above 0 and at most 3660, found " +
                                formats::quoted(v));
                 }
                 a.o.censusMissionDays = *d;
                 a.censusOnly = "--mission-days";
             }},
        {.name = "--curves",
         .value = "FILE",
         .help = "with --census and --operating-rate or --rates: the\n"
                 "extrapolation as curves for the report page: the\n"
                 "failure probability per run against the rate per\n"
                 "implementation, at the operating rate (and over the\n"
                 "mission), the rate for --target and, with an operating\n"
                 "rate, the scrubbed block against its scrub interval.",
         .apply =
             [&a](const std::string& v) {
                 if (v.empty()) usageError("--curves: expected a file name");
                 a.o.censusCurves = v;
                 a.censusOnly = "--curves";
             }},
        shardOption(a.shard, "the (rate, run) items (with --census: its doubles and sampled runs)"),
    };
    for (Option& c : checkpointOptions(a.checkpoint)) options.push_back(std::move(c));
    for (Option& p : progressOptions()) options.push_back(std::move(p));
    // Two usage lines: the sampled study's, and --census with its own.
    const auto among = [](std::string_view name, std::initializer_list<std::string_view> names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // This loop changes only how the options appear in the two usage lines. Refusing an option
    // that does not fit the chosen study is left to parseUpsetOptions and censusOptionsCheck, so
    // an option moved between these lists needs its check moved there as well.
    for (Option& option : options) {
        if (among(option.name, {"--runs", "--examples", "--store-factors", "--multi-bit", "--stuck-share",
                                "--stuck-after-law", "--saa-share"})) {
            option.secondUsage = InUsage::hidden;
        } else if (among(option.name, {"--k-upsets", "--k-runs", "--draws", "--target", "--mission-days"})) {
            // The order matters: the second line must take over the usage before the first line's
            // is set to hidden, or the option would vanish from both.
            option.secondUsage = option.usage;
            option.usage = InUsage::hidden;
        } else if (option.name == "--census") {
            option.usage = InUsage::hidden;
            option.secondUsage = InUsage::withOperands;
        }
    }
    return options;
}

}  // namespace

// Parses into a local UpsetArgs, then checks in one of two branches, census or sampled study. Each
// branch ends by filling in the provenance through requestShard and returns a copy of the options,
// so nothing returned refers to the local object.
UpsetOptions parseUpsetOptions(const std::vector<std::string>& args,
                               std::optional<ShardRequest>* request) {
    UpsetArgs a;
    UpsetOptions& o = a.o;
    // Set before the arguments are read, so that --jobs can replace it.
    o.jobs = defaultJobs();
    const std::vector<Option> options = upsetOptions(a);
    parseArguments(args, options, o.scenario, "scenario or mission file");
    // Tested ahead of the branches because it holds for both: a census may not have it even in
    // closed loop.
    if (o.settings.saaShare && (o.census || !o.fly)) {
        usageError("--saa-share: only in closed loop (--fly), without --census");
    }
    if (o.census) {
        // Combinations that make no sense are refused before any rate is settled, so the user
        // hears of the clash first and not of a missing period that it may have caused.
        censusOptionsCheck(o, a.runsGiven, a.shard.has_value() || a.checkpoint.has_value(), a.drawsGiven);
        // Closed loop: once the mission is read.
        if (!o.fly) settleUpsetRates(o, o.controlPeriod);
        // Settling accepts a missing period when every rate is per step, so the mission's length
        // needs this test of its own.
        if (o.censusMissionDays && !o.controlPeriod) {
            usageError("--mission-days: the passes last steps x the control period: give --control-period SECONDS");
        }
        if (o.censusCurves && !o.operatingRate && o.givenRates.empty()) {
            usageError("--curves: the curves span --operating-rate and --rates: give one of them or both");
        }
        // Only an identical spelling of the two names is caught here; without it the curves and
        // the report would go to one file.
        if (o.censusCurves && o.output && *o.censusCurves == *o.output) {
            usageError("--curves: " + formats::quoted(*o.censusCurves) + " is also -o");
        }
        formats::checkOutputDescriptors({{"-o", &o.output}, {"--curves", &o.censusCurves}});
        if (o.censusMissionDays && !o.operatingRate) {
            usageError("--mission-days: the mission is flown at the operating rate: give --operating-rate R");
        }
        // Only a law given as a path is a file whose contents belong to the inputs; the name of a
        // built-in law adds nothing to the list.
        const std::optional<std::string> lawPlugin =
            o.law && flight::isLawPath(*o.law) ? o.law : std::optional<std::string>{};
        // The fifth argument is false where the sampled study passes whether --examples was given,
        // since censusOptionsCheck has already refused that option.
        o.provenance =
            requestShard(request, "upset", a.shard, a.checkpoint, false, args, options, {o.scenario, lawPlugin});
        return o;
    }
    // From here on the sampled study is meant, so an option of the census would otherwise be
    // ignored without a word.
    if (a.censusOnly != nullptr) usageError(std::string(a.censusOnly) + ": only with --census");
    if (o.givenRates.empty()) usageError("upset needs --rates R1,R2,... (per bit per step)");
    // This catches both a missing --runs and an explicit --runs 0.
    if (o.settings.runs == 0) usageError("upset needs --runs N with N at least 1");
    // Guards the product of runs and rates against wrapping round 64 bits: with 4 rates the most
    // is 4611686018427387903 runs. Dividing is possible only because an empty rate list was
    // refused above, so these checks must keep their order.
    if (o.settings.runs > UINT64_MAX / o.givenRates.size()) {
        usageError("--runs: " + std::to_string(o.settings.runs) + " runs at " +
                   std::to_string(o.givenRates.size()) + " rates are more than can be counted");
    }
    // The same refusal as in censusOptionsCheck, which this branch does not call; the two texts
    // should stay alike.
    if (o.fly && o.controlPeriod) {
        usageError("--control-period: closed loop steps at the mission's control period "
                   "([flight] control_period_s); leave it out with --fly");
    }
    if (!o.fly && (o.law || o.lawParameters)) {
        usageError(std::string(o.law ? "--law" : "--law-parameters") +
                   ": a law flies in the loop; give --fly MISSION.toml");
    }
    // Closed loop: once the mission is read (upsetCommand), or from a part's fact (merge).
    if (!o.fly) settleUpsetRates(o, o.controlPeriod);
    // A plugin's bytes are an input: shards of another build of it do not merge.
    const std::optional<std::string> plugin =
        o.law && flight::isLawPath(*o.law) ? o.law : std::optional<std::string>{};
    // Last, because the request and the provenance should describe options that passed every
    // check. The scenario and the plugin are handed over as the study's input files, and the flag
    // tells whether examples were asked for.
    o.provenance = requestShard(request, "upset", a.shard, a.checkpoint, o.examples.has_value(), args, options,
                                {o.scenario, plugin});
    return o;
}

// Gives the option list without a command line to parse, built by the same upsetOptions, so the
// two cannot drift apart.
std::vector<Option> declaredUpsetOptions() { return declaredOptions<UpsetArgs, upsetOptions>(); }

}  // namespace vesperlanthorn::studies
