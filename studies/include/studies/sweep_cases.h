// The cases of `vesperlanthorn sweep`: one set of input port values each
// (in0 to in5; the sweep sets the mode and switches faults off itself).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "simulation/ports.h"

namespace vesperlanthorn::studies {

enum class CaseFamily : std::uint8_t { random, axis, file };

std::string_view familyName(CaseFamily family);  // "random", "axis", "file"

// in0_0 .. in5_2, in scenario column order.
inline constexpr int caseInputCount = 20;

struct SweepCase {
    CaseFamily family;
    std::uint32_t index;  // within its family; for a file, its data row from 0
    std::uint64_t line;   // the file line of a file case, 0 otherwise
    std::array<double, caseInputCount> in;
};

// The ports of one step of a case in a mode, faults off.
simulation::StepPorts casePorts(const SweepCase& c, double mode);

// The built-in cases: the random family, then the axis family.
//  random: randomCaseCount cases, every input uniform in [-2, 2), from a
//          splitmix64 stream seeded with randomCaseSeed (the C library's
//          rand belongs to the block's injector and is never touched).
//  axis:   inputs that produce exact zeros, crossed so that every pair the
//          attitude laws combine occurs: quaternions (identity, its negative
//          and conjugate, 180 degrees about each axis and the negatives, 90
//          degrees about each axis both ways, a scaled identity, a mixed
//          one) for in1 and in3; axis vectors and their negatives (whose
//          zeros are -0), zero vectors of both signs and a few mixes for
//          in0 and in2; every ordered pair of the axis and zero vectors for
//          in4/in5, parallel, opposite and degenerate pairs included.
std::vector<SweepCase> builtinCases();
inline constexpr std::uint64_t randomCaseSeed = 0x5EE9'1A27'0B0A'2026ull;
inline constexpr std::uint32_t randomCaseCount = 200;

// The quaternions and vectors the axis family is built from (for tests).
std::vector<std::array<double, 4>> axisQuaternions();
std::vector<std::array<double, 3>> axisVectors();      // for in0, in2
std::vector<std::array<double, 3>> axisPairVectors();  // for in4 and in5

// Cases from a scenario file, one per row; in6, in7 and in8 are read (and
// checked) but ignored. A bad row is the reader's ToolError (file, line,
// column); a file without rows is an error too.
std::vector<SweepCase> loadSweepCases(const std::string& path);

}  // namespace vesperlanthorn::studies
