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
    enum class Kind { numeric, text, cell, structure, message };
    Kind kind = Kind::numeric;
    std::size_t m = 0;
    std::size_t n = 0;  // the product of the dimensions after the first
    // More than two dimensions: all of them (m and n still hold as above).
    std::vector<std::size_t> dims;
    bool complex = false;
    // A numeric array's class: an mxClassID, double unless made otherwise.
    int classId = 6;
    std::vector<double> real;
    std::vector<double> imag;
    // The elements of a numeric array of any class but double.
    std::vector<unsigned char> bytes;
    std::string chars;
    // A cell's elements; a struct's values, element by element, each
    // element's fields in order. Owned.
    std::vector<mxArray*> cells;
    std::vector<std::string> fieldNames;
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
