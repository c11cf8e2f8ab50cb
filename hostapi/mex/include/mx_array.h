// The stand-in's array, in the open so that the calls that only inspect an
// array (its size, class and real doubles) are inline reads, as cheap as
// the field reads a host's own macros make: the block makes them on every
// flagged call. Everything that builds or frees arrays stays in mex.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace vesperlanthorn::mex {
// One argument of a raised message: a text or a number.
using MessageArgument = std::variant<std::string, double>;
}  // namespace vesperlanthorn::mex

struct mxArray {
    enum class Kind { numeric, text, cell, message };
    Kind kind = Kind::numeric;
    std::size_t m = 0;
    std::size_t n = 0;
    bool complex = false;
    std::vector<double> real;
    std::vector<double> imag;
    std::string chars;
    std::vector<mxArray*> cells;  // owned
    // A message object: identifier and arguments.
    std::string identifier;
    std::vector<vesperlanthorn::mex::MessageArgument> arguments;

    mxArray() = default;
    mxArray(const mxArray&) = delete;
    mxArray& operator=(const mxArray&) = delete;
    ~mxArray() {
        for (mxArray* c : cells) delete c;
    }
};
