// Targeted faults: rows step,element,copy,value, each written into one copy
// of one named element at the fault point of its step (after the inputs are
// triplicated and the random faults injected, before the law runs). A value
// "flip:BIT" flips bit BIT (0 to 63) of that copy instead of writing it.
// The element `firstCallFlag` names the block's one int32 flag (copy 1
// only): a value row writes an integer, flip:BIT flips bit 0 to 31.
#pragma once

#include <cstdint>
#include <optional>
#include <istream>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "core/elements.h"

namespace vesperlanthorn::tool {

enum class WriteKind : std::uint8_t { value, flip };

struct ScriptWrite {
    std::uint64_t step;
    const ElementInfo* element;
    int copy;  // 0 for copy 1
    double value;
    std::uint64_t line;  // in the script file, for messages
    WriteKind kind = WriteKind::value;
    int bit = 0;  // the bit a flip row flips
    // The row writes firstCallFlag (element nullptr, copy 0; a value row's
    // value is a whole number that an int32 holds).
    bool firstCallFlag = false;
};

inline constexpr std::string_view firstCallFlagName = "firstCallFlag";
inline constexpr int firstCallFlagBits = 32;

inline constexpr std::string_view faultScriptHeader = "step,element,copy,value";

// A row's value "flip:BIT" in any front end: the bit (0 to 63), or nothing
// when `value` does not start with "flip:"; a flip with a bad bit number is
// a ToolError, `where` first.
std::optional<int> flipRowBit(std::string_view value, const std::string& where);
// One row of a script, without its line end: the value in its exact
// shortest form, or flip:BIT.
std::string faultScriptRow(const ScriptWrite& write);

class FaultScript {
public:
    FaultScript() = default;
    // Reads and checks the whole script; a bad line is a ToolError naming
    // the file and line.
    static FaultScript load(const std::string& path);
    static FaultScript parse(std::istream& in, const std::string& name);
    // Rows made elsewhere (a front end's own rows), sorted by step, the
    // order of one step's rows kept.
    static FaultScript fromWrites(std::vector<ScriptWrite> writes, const std::string& name);

    // The writes of one step, in file order.
    std::span<const ScriptWrite> writesAt(std::uint64_t step) const;
    // Refuses a script that names a step the scenario does not reach.
    void checkSteps(std::uint64_t scenarioSteps) const;

    bool empty() const { return writes_.empty(); }
    std::size_t size() const { return writes_.size(); }

private:
    std::string name_;
    std::vector<ScriptWrite> writes_;  // sorted by step, file order within a step
};

// Applies the writes (and flips) to the live stores.
void applyWrites(std::span<const ScriptWrite> writes);

}  // namespace vesperlanthorn::tool
