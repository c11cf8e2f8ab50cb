// __vesperlanthorn__: the one MEX entry behind the package's vl_* functions.
// Its first argument names the command; the rest are the user's arguments.
// A problem found in them is raised as an Octave error with an identifier of
// the package ("vesperlanthorn:...") after every object of the command has
// been destroyed, and before the block is touched.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/elements.h"
#include "faults/sites.h"
#include "simulation/default_scenario.h"
#include "simulation/ports.h"
#include "module.h"

namespace vesperlanthorn::octave {
namespace {

void seedCommand(const Call& call) {
    call.expectArguments(1, 1, 0);
    std::srand(uint32Argument(call, call.prhs[0], "n"));
}

void defaultScenarioCommand(const Call& call) {
    call.expectArguments(0, 0, 1);
    const std::size_t rows = simulation::DefaultScenario::stepCount;
    mxArray* a = mxCreateDoubleMatrix(rows, simulation::scenarioColumnCount, mxREAL);
    double* data = mxGetPr(a);
    for (std::size_t i = 0; i < rows; ++i) {
        const simulation::StepPorts p = simulation::DefaultScenario::inputsAt(i);
        for (int j = 0; j < simulation::StepPorts::doubleCount; ++j) {
            data[i + rows * static_cast<std::size_t>(j)] = p.value[static_cast<std::size_t>(j)];
        }
        data[i + rows * simulation::StepPorts::doubleCount] = p.in7;
        data[i + rows * (simulation::StepPorts::doubleCount + 1)] = p.in8;
    }
    call.plhs[0] = a;
}

mxArray* textCell(std::size_t rows, std::size_t columns, auto textAt) {
    mxArray* c = mxCreateCellMatrix(static_cast<mwSize>(rows), static_cast<mwSize>(columns));
    for (std::size_t i = 0; i < rows * columns; ++i) {
        mxSetCell(c, static_cast<mwIndex>(i), mxCreateString(std::string(textAt(i)).c_str()));
    }
    return c;
}

void namesCommand(const Call& call) {
    call.expectArguments(0, 0, 1);
    const char* fields[] = {"scenario_columns", "output_columns", "elements",
                            "stores",           "rows",           "fault_sites"};
    mxArray* s = mxCreateStructMatrix(1, 1, 6, fields);
    mxSetField(s, 0, "scenario_columns", textCell(1, simulation::scenarioColumnCount, [](std::size_t i) {
                   return simulation::scenarioColumns[i];
               }));
    mxSetField(s, 0, "output_columns", textCell(1, simulation::outputValueCount, [](std::size_t i) {
                   return simulation::outputColumns[i];
               }));
    const auto table = elementTable();
    mxSetField(s, 0, "elements",
               textCell(table.size(), 1, [&](std::size_t i) { return table[i].name; }));
    mxSetField(s, 0, "stores",
               textCell(table.size(), 1, [&](std::size_t i) { return storeKey(table[i].store); }));
    // Where each element sits in a snapshot: its row in the store's matrix,
    // or in the signal vector the position of copy 1.
    mxArray* rows = mxCreateDoubleMatrix(static_cast<mwSize>(table.size()), 1, mxREAL);
    for (std::size_t i = 0; i < table.size(); ++i) {
        mxGetPr(rows)[i] = static_cast<double>(table[i].index + 1);
    }
    mxSetField(s, 0, "rows", rows);
    // fault_sites{c}{s}: the element that site s of category c overwrites.
    mxArray* sites = mxCreateCellMatrix(1, faultCategoryCount);
    std::size_t first = 0;
    const auto all = faultSites();
    for (int c = 0; c < faultCategoryCount; ++c) {
        const std::size_t count = faultSiteCounts[static_cast<std::size_t>(c)];
        mxSetCell(sites, static_cast<mwIndex>(c),
                  textCell(count, 1, [&](std::size_t i) { return all[first + i].element->name; }));
        first += count;
    }
    mxSetField(s, 0, "fault_sites", sites);
    call.plhs[0] = s;
}

struct Command {
    const char* name;
    const char* function;
    const char* usage;
    void (*run)(const Call&);
};

constexpr Command commands[] = {
    {"run", "vl_run", "out = vl_run (scenario [, faults] [, \"path\", path])", runCommand},
    {"step", "vl_step",
     "[out0, out1, out2] = vl_step (in0, in1, in2, in3, in4, in5, in6, in7, in8 [, \"path\", "
     "path])",
     stepCommand},
    {"read", "vl_read", "value = vl_read (element, copy)", readCommand},
    {"write", "vl_write", "vl_write (element, copy, value)", writeCommand},
    {"snapshot", "vl_snapshot", "state = vl_snapshot ()", snapshotCommand},
    {"restore", "vl_restore", "vl_restore (state)", restoreCommand},
    {"reset", "vl_reset", "vl_reset ()", resetCommand},
    {"seed", "vl_seed", "vl_seed (n)", seedCommand},
    {"default_scenario", "vl_default_scenario", "scenario = vl_default_scenario ()",
     defaultScenarioCommand},
    {"names", "vl_names", "names = vl_names ()", namesCommand},
    {"census", "vl_census",
     "census = vl_census ([scenario] [, \"scrub_every\", n] [, \"k_upsets\", ks] [, \"k_runs\", n] [, "
     "\"seed\", s] [, \"jobs\", j])",
     censusCommand},
    {"extrapolate", "vl_extrapolate", "x = vl_extrapolate (census, rate [, days, control_period])",
     extrapolateCommand},
};

void dispatch(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    std::string name;
    if (nrhs < 1 || !textOf(prhs[0], name)) {
        throw ModuleError(errors::usage,
                          "__vesperlanthorn__: the first argument names the command; call the "
                          "package's vl_* functions instead");
    }
    for (const Command& c : commands) {
        if (name == c.name) {
            c.run(Call{c.function, c.usage, nlhs, plhs, nrhs - 1, prhs + 1});
            return;
        }
    }
    throw ModuleError(errors::usage, "__vesperlanthorn__: unknown command '" + shownText(name) + "'");
}

}  // namespace
}  // namespace vesperlanthorn::octave

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
    using vesperlanthorn::octave::ModuleError;
    std::string identifier;
    std::string message;
    try {
        vesperlanthorn::octave::dispatch(nlhs, plhs, nrhs, prhs);
        return;
    } catch (const ModuleError& e) {
        identifier = e.identifier();
        message = e.what();
    }
    // Raised outside the handler: the exception and every object of the
    // command are gone before Octave's error unwinds this frame. Through
    // Octave's own error function, so that the message reads as the user's
    // function's ("vl_run: ..."), without the prefix mexErrMsgIdAndTxt adds.
    mxArray* args[3] = {mxCreateString(identifier.c_str()), mxCreateString("%s"),
                        mxCreateString(message.c_str())};
    mexCallMATLAB(0, nullptr, 3, args, "error");
}
