// What the files of the Octave simulation module share: the error it
// raises, one call's arguments with the name of the user's function, and
// the checks every command uses. Each command checks all of its arguments
// before it touches the block, so a call that fails leaves the stores and
// the C library's generator as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/elements.h"
#include "simulation/stepper.h"
#include "mex.h"

namespace vesperlanthorn::octave {

// Identifiers of the errors the module raises, one per kind of problem.
namespace errors {
inline constexpr char usage[] = "vesperlanthorn:usage";
inline constexpr char wrongType[] = "vesperlanthorn:wrongType";
inline constexpr char wrongSize[] = "vesperlanthorn:wrongSize";
inline constexpr char outOfRange[] = "vesperlanthorn:outOfRange";
inline constexpr char unknownElement[] = "vesperlanthorn:unknownElement";
inline constexpr char badSnapshot[] = "vesperlanthorn:badSnapshot";
inline constexpr char blockRefused[] = "vesperlanthorn:blockRefused";
inline constexpr char badFile[] = "vesperlanthorn:badFile";
}  // namespace errors

// A problem the module reports. It is thrown inside the command and raised
// as an Octave error by the entry, once every object of the call is gone.
class ModuleError : public std::runtime_error {
public:
    ModuleError(const char* identifier, const std::string& message)
        : std::runtime_error(message), identifier_(identifier) {}
    const char* identifier() const { return identifier_; }

private:
    const char* identifier_;
};

// One command's arguments (after the command name) and the user's function
// that made it, which every message starts with.
struct Call {
    const char* function;  // "vl_run"
    const char* usage;     // "out = vl_run (scenario [, faults] [, \"path\", path])"
    int nlhs;
    mxArray** plhs;
    int nrhs;
    const mxArray** prhs;

    [[noreturn]] void fail(const char* identifier, const std::string& what) const;
    [[noreturn]] void failUsage() const;
    // Refuses a call with fewer or more arguments, or more results.
    void expectArguments(int least, int most, int results) const;
};

// "a 1x3 double", "a complex 1x1 double", "a sparse 2x2 double", "a 1x4 cell".
std::string describe(const mxArray* a);
// The shortest text that reads back to the same double ("0.1", "-0", "nan").
std::string numberText(double v);

// A real, full double array of any size.
bool isRealFullDouble(const mxArray* a);

// Exactly `n` real doubles as a vector (row, column or scalar), copied into
// `into` bit for bit.
void doubleVector(const Call& call, const mxArray* a, const std::string& name, std::size_t n,
                  double* into);
double realScalar(const Call& call, const mxArray* a, const std::string& name);

// A real numeric scalar of any class (not logical or char) holding a whole
// number from `least` to `most`; `range` says so in a message.
double wholeNumber(const Call& call, const mxArray* a, const std::string& name, double least,
                   double most, const std::string& range);
std::uint32_t uint32Argument(const Call& call, const mxArray* a, const std::string& name);
// 0 for copy 1.
int copyArgument(const Call& call, const mxArray* a, const std::string& name);
const ElementInfo& elementArgument(const Call& call, const mxArray* a, const std::string& name);

// The text of a char row vector, every character (a NUL too); false when
// `a` is none.
bool textOf(const mxArray* a, std::string& text);
// A text as a message shows it: a NUL as \0, which would end the message.
std::string shownText(const std::string& text);

// Name-value options from argument `first` on: only "path", "block" (the
// default) or "direct".
simulation::StepPath pathOption(const Call& call, int first);

// The commands (run.cpp, state.cpp, entry.cpp).
void runCommand(const Call& call);
void stepCommand(const Call& call);
void readCommand(const Call& call);
void writeCommand(const Call& call);
void snapshotCommand(const Call& call);
void restoreCommand(const Call& call);
void resetCommand(const Call& call);
// census.cpp.
void censusCommand(const Call& call);
void extrapolateCommand(const Call& call);

}  // namespace vesperlanthorn::octave
