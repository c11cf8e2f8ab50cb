// Targeted faults: rows step,element,copy,value, each written into one copy
// of one named element at the fault point of its step (after the inputs are
// triplicated and the random faults injected, before the law runs). A value
// "flip:BIT" flips bit BIT (0 to 63) of that copy instead of writing it.
// The element `firstCallFlag` names the block's one int32 flag (copy 1
// only): a value row writes an integer, flip:BIT flips bit 0 to 31.
// A script for a kit law names the law's elements instead: `name` for an
// element of one value, `name[k]` for value k (0 first) of a longer one,
// copy 1 to the law's copies.
#pragma once

#include <cstdint>
#include <optional>
#include <istream>
#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "core/elements.h"

namespace vesperlanthorn::simulation {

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
    // A law's row: its element's place in the law's elements (-1 for the
    // block's rows) and the value within it.
    std::int32_t lawElement = -1;
    std::uint32_t lawValue = 0;
};

// A law's element as its script rows name it.
struct LawElementName {
    std::string name;
    std::size_t doubles = 1;
    std::size_t copies = 1;
};
struct LawElements {
    std::string law;  // its name, for messages
    std::vector<LawElementName> elements;
};

inline constexpr std::string_view firstCallFlagName = "firstCallFlag";
inline constexpr int firstCallFlagBits = 32;

inline constexpr std::string_view faultScriptHeader = "step,element,copy,value";

// A law's row in any front end: `element` as `name` or `name[k]`, `copy`
// (as text) 1 to the element's copies; sets the row's copy, lawElement and
// lawValue. A bad one is a ToolError starting with `elementWhere` or
// `copyWhere`, as the script file's rows are refused.
void nameLawElement(ScriptWrite& w, std::string_view element, std::string_view copy,
                    const std::string& elementWhere, const std::string& copyWhere, const LawElements& law);
// Whether `element` (`name` or `name[k]`, k unchecked) names one of the law's.
bool namesLawElement(std::string_view element, const LawElements& law);

// A row's value "flip:BIT" in any front end: the bit (0 to 63), or nothing
// when `value` does not start with "flip:"; a flip with a bad bit number is
// a ToolError, `where` first.
std::optional<int> flipRowBit(std::string_view value, const std::string& where);
// One row of a script, without its line end: the value in its exact
// shortest form, or flip:BIT. A law's row needs the law's elements, named
// as a script for it names them (`name`, or `name[k]`).
std::string faultScriptRow(const ScriptWrite& write, const LawElements* law = nullptr);

class FaultScript {
public:
    FaultScript() = default;
    // Reads and checks the whole script; a bad line is a ToolError naming
    // the file and line.
    // With `law`, the rows name that law's elements, not the block's.
    static FaultScript load(const std::string& path, const LawElements* law = nullptr);
    static FaultScript parse(std::istream& in, const std::string& name,
                             const LawElements* law = nullptr);
    // Rows made elsewhere (a front end's own rows), sorted by step, the
    // order of one step's rows kept.
    static FaultScript fromWrites(std::vector<ScriptWrite> writes, const std::string& name);

    // The writes of one step, in file order.
    std::span<const ScriptWrite> writesAt(std::uint64_t step) const;
    // Refuses a script that names a step the scenario does not reach.
    void checkSteps(std::uint64_t scenarioSteps) const;

    bool empty() const { return writes_.empty(); }
    // Some row names the block's elements (or its flag).
    bool writesBlock() const;
    std::size_t size() const { return writes_.size(); }

private:
    std::string name_;
    std::vector<ScriptWrite> writes_;  // sorted by step, file order within a step
};

// Applies the writes (and flips) to the live stores.
void applyWrites(std::span<const ScriptWrite> writes);

}  // namespace vesperlanthorn::simulation
