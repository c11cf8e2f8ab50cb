// `vesperlanthorn fly`: a mission flown with the block in the loop, the
// trajectory and the block's inputs written as they are flown.
#include "command/fly.h"

#include <memory>

#include "formats/arguments.h"
#include "processes/process_options.h"
#include "command/subcommands.h"
#include "flight/trajectory.h"
#include "formats/error.h"
#include "formats/output_file.h"
#include "simulation/output_writer.h"
#include "processes/progress.h"

namespace vesperlanthorn::command {

using formats::Option;
using formats::OutputFile;
using formats::ToolError;
using formats::checkOutputDescriptors;
using formats::declaredOptions;
using formats::exitFailure;
using formats::exitMissionFailed;
using formats::faultScriptOption;
using formats::fileOption;
using formats::outputOption;
using formats::parseArguments;
using formats::seedOption;
using formats::twinOption;
using formats::uint64Option;
using formats::viaBlockOption;
using processes::Progress;
using processes::progressOptions;
using simulation::FaultScript;
using simulation::StepPath;
using simulation::writeScenarioHeader;
using simulation::writeScenarioRow;

namespace {

// Flies a mission and records it step by step. flyMain parses the arguments into FlyOptions and
// passes them to flyCommand, which settles the mission, the control law and the fault script in
// that order, then opens the requested outputs. It hands flight::fly a FileWriter, which borrows
// those outputs and receives the rows as they are flown. The outputs are committed only after the
// flight stayed finite and the fault script's steps were checked, so an error before that commits
// none of them. The flight's summary then decides the exit status.
class FileWriter : public flight::FlightObserver {
public:
    // Either file may be null, which leaves that output out. The headers are written here, so the
    // writer must be built after the outputs are open and before the flight starts.
    FileWriter(OutputFile* trajectory, OutputFile* scenario, std::uint64_t steps, bool environment)
        : trajectory_(trajectory), scenario_(scenario), environment_(environment),
          progress_("steps", steps) {
        if (trajectory_) flight::writeTrajectoryHeader(*trajectory_, environment_);
        if (scenario_) writeScenarioHeader(*scenario_);
    }
    void step(const flight::FlightRow& row) override {
        // The environment flag has to be the one given to the header, or the rows would not have
        // the header's columns.
        if (trajectory_) flight::writeTrajectoryRow(*trajectory_, row, environment_);
        if (scenario_) writeScenarioRow(*scenario_, row.inputs);
        // The +1 turns a step's index into the number of steps done: the row of step 0 reports 1.
        progress_.update(row.step + 1);
    }

private:
    // Both files are borrowed from flyCommand, whose pointers are declared before the writer and
    // so outlive it.
    OutputFile* trajectory_;
    OutputFile* scenario_;
    bool environment_;  // the environment's columns after the others
    Progress progress_;  // of the mission's longest flight: a phase may end early
};

// A null result means the output was not asked for; later code tests for it instead of looking at
// the options again.
std::unique_ptr<OutputFile> openOutput(const std::optional<std::string>& path) {
    return path ? std::make_unique<OutputFile>(*path) : nullptr;
}

}  // namespace

int flyCommand(const FlyOptions& o) {
    // Comes before every check and every file, so --list-laws together with -o t.csv creates no
    // t.csv.
    if (o.listLaws) {
        printLawNames(stdout);
        return 0;
    }
    // Remembers whether an output occupies standard output, since the summary must then go
    // elsewhere.
    const bool toStdout = checkOutputDescriptors(
        {{"-o", &o.output}, {"--scenario-out", &o.scenarioOut}, {"--mission-out", &o.missionOut}});
    const flight::Mission mission = o.mission ? flight::readMission(*o.mission) : flight::builtinMission();
    // A copy, so that --law changes what is flown but not the mission, whose text --mission-out
    // writes as it stands.
    flight::ControllerChoice choice = mission.controller;
    if (o.law) {
        if (o.law->empty()) throw ToolError("--law: expected a law's name or a plugin's path");
        // Only the law's name and its origin are replaced. The parameters from the mission's table
        // stay in the choice, so a gain_torque set there still reaches a law named by --law.
        choice.law = *o.law;
        choice.place.clear();
        // Together with the cleared place, this makes a refused law be reported under --law and
        // not under the mission file that named another one.
        choice.key = "--law";
    }
    // Looked up, loaded and given its parameters before anything is flown.
    const flight::Controller controller = flight::Controller::resolve(choice);
    // Refused before any output is opened, so no empty scenario file is left behind.
    if (!controller.isBlock() && o.scenarioOut) {
        throw ToolError("--scenario-out: the scenario replays the block; the law " + controller.name() +
                        " flies in its place");
    }
    // Needs the resolved controller, because the element names in a script are those of the law
    // being flown. An unknown name stops here, still ahead of the outputs.
    const FaultScript script = flight::missionFaultScript(mission, o.faultScript, &controller);
    // Opened only now that the mission, the law and the script have all been accepted.
    std::unique_ptr<OutputFile> trajectory = openOutput(o.output);
    std::unique_ptr<OutputFile> scenario = openOutput(o.scenarioOut);
    std::unique_ptr<OutputFile> missionText = openOutput(o.missionOut);

    flight::FlightOptions f;
    f.randSeed = o.seed;
    f.noiseSeed = o.noiseSeed;
    // The built-in mission flies its twin even without --twin, so the summary below is given
    // f.twin and not o.twin.
    f.twin = o.twin || !o.mission;
    f.path = o.viaBlock ? StepPath::block : StepPath::direct;
    // The flight gets a pointer to the local script, which lives until this function returns; an
    // empty script is passed as null.
    f.faultScript = script.empty() ? nullptr : &script;
    f.controller = &controller;
    // maxSteps() is an upper bound used for progress only; the steps really flown come back in the
    // summary.
    FileWriter writer(trajectory.get(), scenario.get(), mission.maxSteps(), mission.environment.present);
    const flight::FlightSummary summary = flight::fly(mission, f, &writer);
    // Rows may already have been handed to the outputs by now; throwing before the commits is what
    // keeps them from being delivered. exitFailure sets this apart from the status 2 of a bad
    // argument.
    if (summary.nonFinite) {
        throw ToolError(mission.source + ": " + summary.nonFinite->message + "; nothing was written",
                        exitFailure);
    }
    // Has to wait for the flight, because a phase may end early and only the summary knows how
    // many steps were flown. A script line for step 999999 of a shorter flight is an error here,
    // still before the commits.
    script.checkSteps(summary.steps);
    if (missionText) missionText->write(mission.text);
    // The commits come last and together, after everything above that can refuse the run; outputs
    // not asked for are null and skipped.
    for (OutputFile* file : {trajectory.get(), scenario.get(), missionText.get()}) {
        if (file) file->commit();
    }
    // With the trajectory on standard output the summary goes to standard error, so that the CSV
    // stays readable by a program.
    printFlySummary(toStdout ? stderr : stdout, mission, summary, o, f.twin, &controller);
    // Missing the mission's bounds is a result, not an error: the files are already committed when
    // this status is returned.
    return summary.failures(mission).empty() ? 0 : exitMissionFailed;
}

namespace {

// Every option writes through a reference to o, so o must stay alive until the arguments are
// parsed. The same list feeds the parser and the subcommand's declaration below, which keeps the
// help and the accepted options in step.
std::vector<Option> flyOptions(FlyOptions& o) {
    std::vector<Option> options = {
        outputOption(o.output, "TRAJECTORY.csv",
                     "one row per control step, units in the names: step,\n"
                     "time_s, phase, mode, rate_x_rad_s .. rate_z_rad_s,\n"
                     "q_0 .. q_3, pointing_error_rad, the block's inputs\n"
                     "and outputs (in0_0 .. in8, out0_0 .. out2_2),\n"
                     "dipole_x_am2 .., wheel_torque_x_nm ..,\n"
                     "wheel_momentum_x_nms .., faults (\"-\": standard\n"
                     "output; the summary then goes to standard error)."),
        seedOption(o.seed),
        twinOption(o.twin,
                   "also fly the fault-free twin (same start, same noise,\n"
                   "injector off, no fault script) and report whether and\n"
                   "where the flight leaves it (always for the built-in\n"
                   "mission)."),
        faultScriptOption(o.faultScript,
                          "targeted faults, rows step,element,copy,value, by\n"
                          "control step (instead of the mission's fault_script)."),
        {.name = "--noise-seed",
         .value = "N",
         .help = "the sensors' noise seed instead of the mission's.",
         .apply = [&o](const std::string& v) { o.noiseSeed = uint64Option("--noise-seed", v); }},
        viaBlockOption(o.viaBlock,
                       "every block step through the block interface; the\n"
                       "flight is identical."),
        {.name = "--scenario-out",
         .value = "FILE",
         .help = "the block's inputs of the whole flight as a scenario\n"
                 "file: `vesperlanthorn run FILE` with the same --seed\n"
                 "(and fault script) gives exactly the trajectory's\n"
                 "outputs.",
         .apply = [&o](const std::string& v) { o.scenarioOut = fileOption("--scenario-out", v); }},
        {.name = "--mission-out",
         .value = "FILE",
         .help = "the mission flown, as TOML (the built-in one to start\n"
                 "from).",
         .apply = [&o](const std::string& v) { o.missionOut = fileOption("--mission-out", v); }},
        {.name = "--law",
         .value = "NAME|PATH",
         .help = "the law in the loop instead of the mission's\n"
                 "[controller] law: \"block\" (the default), a built-in\n"
                 "law's name, or a law plugin's path (holding a / or\n"
                 "ending in .so; exactly that file is loaded, a relative\n"
                 "path from the working directory). The table's other\n"
                 "keys are the law's parameters. A law other than the\n"
                 "block reads the magnetometer, the attitude sensor, a\n"
                 "gyro (noiseless for now) and the phase's aim, commands\n"
                 "its actuator in A m^2 or N m (out0's columns), and\n"
                 "flies without the block's injector; its fault script\n"
                 "names the law's elements (name, or name[k] for value\n"
                 "k), written just before the law's step; it takes no\n"
                 "--via-block or --scenario-out. It flies its triple\n"
                 "form; form = \"single\" in [controller] flies its\n"
                 "single form.",
         .apply = [&o](const std::string& v) { o.law = v; }},
        {.name = "--list-laws",
         .help = "prints the laws fly knows by name, one a line, block\n"
                 "first, and flies nothing.",
         .apply = [&o](const std::string&) { o.listLaws = true; }},
    };
    // The shared progress options are appended after the command's own.
    for (Option& p : progressOptions()) options.push_back(std::move(p));
    return options;
}

int flyMain(const std::vector<std::string>& args) {
    FlyOptions o;
    // The positional argument lands in o.mission; left empty, it selects the built-in mission in
    // flyCommand.
    parseArguments(args, flyOptions(o), o.mission, "mission file");
    return flyCommand(o);
}

}  // namespace

// Ties the name to flyMain and to the option list; the last text holds the exit statuses, which
// must agree with what flyCommand returns and throws.
const Subcommand flySubcommand{
    "fly",
    "[MISSION.toml]",
    R"(  Flies a spacecraft with the block in its loop: the magnetometer and the
  attitude sensor give in0, in1 and in3, the guidance target in2, in4 and
  in5, the mode manager in6; out0 drives the magnetorquers in mode 0 and the
  reaction wheels in modes 1 and 2, one control step per block step. Prints
  per phase the detumble or settling time and the final pointing error, the
  faults injected, and whether the mission met its bounds. The mission
  file (TOML) gives the spacecraft, orbit, sensors, actuators and phases
  (docs/flight.md, "Mission files"). Without MISSION.toml it flies a built-in
  mission: a tumble at several degrees per second, detumbling in mode 0,
  then earth pointing in mode 2 and sun pointing in mode 1, with faults
  injected in each phase, beside its fault-free twin.
)",
    declaredOptions<FlyOptions, flyOptions>,
    flyMain,
    R"(
  Exit status: 0 when the mission met its bounds, 3 when it failed them (the
  summary says which; every output is still written), 1 when the flight went
  non-finite (nothing is written), 2 for bad arguments, a bad mission or a
  law refused (unknown, or a plugin that does not load).
)",
};

}  // namespace vesperlanthorn::command
