/*
 * Turns a CSV of step,element,copy,value rows into writes ordered by step and applies them to the
 * block's state. parse sends each row down one of three routes: an element of a law when the
 * caller gives LawElements, firstCallFlag, or a named element of the block. fromWrites sorts the
 * rows, and writesAt relies on that order to find a step's rows by binary search for applyWrites.
 * Bad input raises a ToolError that names the place. faultScriptRow turns a write back into its
 * row.
 */
#include "simulation/fault_script.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "core/stores.h"
#include "formats/csv.h"
#include "formats/error.h"
#include "formats/nearest_names.h"
#include "formats/number_format.h"
#include "simulation/bit_flip.h"
#include "simulation/element_names.h"

namespace vesperlanthorn::simulation {

using formats::CsvLineReader;
using formats::ToolError;
using formats::describeBadDouble;
using formats::didYouMean;
using formats::formatDouble;
using formats::nearestNames;
using formats::openInputFile;
using formats::parseDouble;
using formats::parseUint64;
using formats::quoted;
using formats::splitFields;

// Gives nothing for text without the flip: prefix, so the caller goes on to read a number; a
// prefix with a bad bit number throws instead. flip:63 gives 63, flip:64 throws.
std::optional<int> flipRowBit(std::string_view value, const std::string& where) {
    if (!value.starts_with("flip:")) return std::nullopt;
    const std::optional<int> bit = parseBitNumber(value.substr(5));
    if (!bit) {
        throw ToolError(where + "flip:BIT needs a bit number 0 to 63 (0 the lowest fraction bit, "
                                "63 the sign), found " + quoted(value));
    }
    return bit;
}

namespace {

constexpr std::string_view columnNames[] = {"step", "element", "copy", "value"};

// Where a header differs from step,element,copy,value, or which column of a
// line of `count` fields is missing or one too many.
std::string headerProblem(std::string_view text) {
    std::string_view fields[5];
    const std::size_t count = splitFields(text, fields, 5);
    for (std::size_t i = 0; i < 4 && i < count; ++i) {
        if (fields[i] != columnNames[i]) {
            return "column " + std::to_string(i + 1) + " is " + quoted(fields[i]) +
                   ", expected \"" + std::string(columnNames[i]) + "\"";
        }
    }
    // Reached when the names that are there match. Call this just for a header that differs, since
    // a correct one would also fall into the column 5 text.
    return count < 4 ? "column " + std::to_string(count + 1) + " (" +
                           std::string(columnNames[count]) + ") is missing"
                     : "column 5 (" + quoted(fields[4]) + ") is one too many";
}

// For a count other than 4. Two fields give "column 3 (copy) and after it are missing", three give
// "column 4 (value) is missing", and six quote column 5 with "and after it are too many".
std::string countProblem(std::size_t count, const std::string_view* fields) {
    if (count < 4) {
        return "column " + std::to_string(count + 1) + " (" + std::string(columnNames[count]) +
               (count < 3 ? ") and after it are missing" : ") is missing");
    }
    return "column 5 (" + quoted(fields[4]) + ")" +
           (count > 5 ? " and after it are too many" : " is one too many");
}

// A row of firstCallFlag: the block keeps the flag once, so copy 1 only;
// flip:BIT within its 32 bits, or a whole number an int32 holds.
ScriptWrite flagRow(ScriptWrite w, const std::string_view* fields, const std::string& where) {
    w.firstCallFlag = true;
    if (fields[2] != "1") {
        throw ToolError(where + "column 3 (copy): firstCallFlag is one value, not three: expected 1, found " +
                        quoted(fields[2]));
    }
    const std::string at = where + "column 4 (value): ";
    if (const std::optional<int> bit = flipRowBit(fields[3], at)) {
        // flipRowBit allows the 64 bits of a double, so flip:40 gets this far and is refused here.
        if (*bit >= firstCallFlagBits) {
            throw ToolError(at + "firstCallFlag is an int32: flip:BIT needs a bit number 0 to 31, found " +
                            quoted(fields[3]));
        }
        w.kind = WriteKind::flip;
        w.bit = *bit;
        return w;
    }
    const std::optional<double> value = parseDouble(fields[3]);
    // Written as a negated range so that NaN, which fails each comparison, is refused too.
    // 2147483647.5 is inside the range and falls to the trunc test. applyWrites casts the value to
    // int32 and relies on the range.
    if (!value || !(*value >= -2147483648.0 && *value < 2147483648.0) || *value != std::trunc(*value)) {
        throw ToolError(at + "firstCallFlag is an int32: expected a whole number from -2147483648 to "
                             "2147483647, found " + quoted(fields[3]));
    }
    w.value = *value + 0.0;  // -0 is 0
    return w;
}

// A law's row: column 2 as `name` or `name[k]`, column 3 within the law's
// copies.
void lawRow(ScriptWrite& w, const std::string_view* fields, const std::string& where,
            const LawElements& elements) {
    nameLawElement(w, fields[1], fields[2], where + "column 2 (element): ", where + "column 3 (copy): ", elements);
}

// `name` of `name[k]`, and k; nothing for the value when there is no [k],
// false when the brackets or k are malformed.
bool splitLawName(std::string_view text, std::string_view& name, std::optional<std::uint64_t>& value) {
    // The name is set before the checks, so a caller can use it even after false: name[x] gives
    // false with name filled in.
    name = text;
    value.reset();
    const std::size_t open = text.find('[');
    if (open == std::string_view::npos) return true;
    name = text.substr(0, open);
    if (!text.ends_with(']')) return false;
    // The closing bracket is a different character from the opening one, so size is at least open
    // + 2 and the length cannot wrap. For ab[12], open is 2, size 6 and the length 2.
    value = parseUint64(text.substr(open + 1, text.size() - open - 2));
    return value.has_value();
}

// Gives the number of elements when no name matches; callers compare against it before they index.
std::size_t lawElementIndex(std::string_view name, const LawElements& elements) {
    std::size_t index = 0;
    while (index < elements.elements.size() && elements.elements[index].name != name) ++index;
    return index;
}

}  // namespace

bool namesLawElement(std::string_view element, const LawElements& elements) {
    std::string_view name;
    std::optional<std::uint64_t> value;
    // The result is ignored, so a malformed index such as name[x] still counts as naming the
    // element; nameLawElement reports the bad index.
    splitLawName(element, name, value);
    return lawElementIndex(name, elements) < elements.elements.size();
}

// The fields of w are set after the last check, so a throw leaves w as it was. The two where texts
// are ready prefixes for messages about the element and the copy.
void nameLawElement(ScriptWrite& w, std::string_view element, std::string_view copy,
                    const std::string& elementWhere, const std::string& copyWhere, const LawElements& elements) {
    const std::vector<LawElementName>& law = elements.elements;
    std::string_view name;
    std::optional<std::uint64_t> value;
    if (!splitLawName(element, name, value)) {
        if (!element.ends_with(']')) {
            throw ToolError(elementWhere + "expected name or name[k], found " + quoted(element));
        }
        throw ToolError(elementWhere + "expected a value number k (0, 1, ...) in name[k], found " + quoted(element));
    }
    const std::size_t index = lawElementIndex(name, elements);
    if (index == law.size()) {
        std::vector<std::string_view> names;
        names.reserve(law.size());
        for (const LawElementName& e : law) names.push_back(e.name);
        const std::string hint = didYouMean(nearestNames(name, names));
        std::string all;
        for (std::string_view n : names) all += (all.empty() ? "" : ", ") + std::string(n);
        throw ToolError(elementWhere + "the law " + elements.law + " has no element " + quoted(name) +
                        (hint.empty() ? "" : "; " + hint) + " (its elements: " + all + ")");
    }
    const LawElementName& e = law[index];
    const std::string last = e.name + "[" + std::to_string(e.doubles - 1) + "]";
    // An element of one double may stand without an index or with [0]; one of several doubles
    // needs an index, since a row writes a single double.
    if (!value && e.doubles != 1) {
        throw ToolError(elementWhere + e.name + " holds " + std::to_string(e.doubles) + " values: name one, " +
                        e.name + "[0] to " + last);
    }
    if (value && *value >= e.doubles) {
        throw ToolError(elementWhere + quoted(element) + " is beyond " + e.name +
                        (e.doubles == 1 ? ", which holds one value: name it " + e.name
                                        : ", which holds " + std::to_string(e.doubles) + " values, " + e.name +
                                              "[0] to " + last));
    }
    if (copy.size() != 1 || copy[0] < '1' || static_cast<std::size_t>(copy[0] - '0') > e.copies) {
        throw ToolError(copyWhere +
                        (e.copies == 1 ? std::string("the law keeps one copy: expected 1")
                                       : "expected 1 to " + std::to_string(e.copies)) +
                        ", found " + quoted(copy));
    }
    // Stored from 0, so copy 1 in the file becomes 0.
    w.copy = copy[0] - '1';
    w.lawElement = static_cast<std::int32_t>(index);
    w.lawValue = static_cast<std::uint32_t>(value.value_or(0));
}

FaultScript FaultScript::load(const std::string& path, const LawElements* law) {
    const std::unique_ptr<std::ifstream> in = openInputFile(path, "fault script");
    return parse(*in, path, law);
}

bool FaultScript::writesBlock() const {
    // A negative lawElement marks a row for the block, and that includes firstCallFlag rows; an
    // empty script gives false.
    return std::any_of(writes_.begin(), writes_.end(), [](const ScriptWrite& w) { return w.lawElement < 0; });
}

FaultScript FaultScript::parse(std::istream& in, const std::string& name, const LawElements* law) {
    FaultScript script;
    script.name_ = name;
    CsvLineReader lines(in, name);
    std::string_view text;
    bool header = true;
    while (lines.next(text)) {
        const std::uint64_t line = lines.lineNumber();
        const std::string where = lines.where() + ": ";
        // Tested before the skip of blank lines, so a blank first line counts as a wrong header.
        if (header) {
            if (text != "step,element,copy,value") {
                throw ToolError(where + "wrong header " + quoted(text) +
                                ", expected \"step,element,copy,value\": " + headerProblem(text));
            }
            header = false;
            continue;
        }
        if (text.empty()) continue;
        std::string_view fields[5];
        const std::size_t count = splitFields(text, fields, 5);
        if (count != 4) {
            throw ToolError(where + "expected 4 columns (step,element,copy,value), found " +
                            std::to_string(count) + ": " + countProblem(count, fields));
        }
        ScriptWrite w{};
        w.line = line;
        const std::optional<std::uint64_t> step = parseUint64(fields[0]);
        if (!step) {
            throw ToolError(where + "column 1 (step): expected a step number (0, 1, ...), found " +
                            quoted(fields[0]));
        }
        w.step = *step;
        // With a law, each row must name one of the law's elements; firstCallFlag gets no special
        // treatment there.
        if (law) {
            lawRow(w, fields, where, *law);
        } else if (fields[1] == firstCallFlagName) {
            // flagRow has read the value column as well, under int32 rules, so the row skips the
            // code for doubles below.
            script.writes_.push_back(flagRow(w, fields, where));
            continue;
        } else {
            w.element = findElement(fields[1]);
            if (w.element == nullptr) {
                const std::string hint = didYouMean(nearestElementNames(fields[1]));
                throw ToolError(where + "column 2 (element): unknown element " + quoted(fields[1]) +
                                (hint.empty() ? "" : "; " + hint) +
                                " (names as in the stores dump, e.g. in0Elem0, mode1Integrator2)");
            }
            // Comparing whole texts makes the subtraction below give 0, 1 or 2 and nothing else.
            if (fields[2] != "1" && fields[2] != "2" && fields[2] != "3") {
                throw ToolError(where + "column 3 (copy): expected 1, 2 or 3, found " +
                                quoted(fields[2]));
            }
            w.copy = fields[2][0] - '1';
        }
        if (const std::optional<int> bit = flipRowBit(fields[3], where + "column 4 (value): ")) {
            w.kind = WriteKind::flip;
            w.bit = *bit;
            script.writes_.push_back(w);
            continue;
        }
        const std::optional<double> value = parseDouble(fields[3]);
        if (!value) throw ToolError(where + "column 4 (value): " + describeBadDouble(fields[3]));
        w.value = *value;
        script.writes_.push_back(w);
    }
    if (header) {
        throw ToolError(name + ": the file is empty (line 1: expected the header line "
                               "\"step,element,copy,value\")");
    }
    return fromWrites(std::move(script.writes_), name);
}

FaultScript FaultScript::fromWrites(std::vector<ScriptWrite> writes, const std::string& name) {
    FaultScript script;
    script.name_ = name;
    script.writes_ = std::move(writes);
    // Stable, so rows of one step keep their file order, and that order matters: on the same
    // element and copy, a write of 1.0 and then flip:63 leaves -1.0, while the reverse order
    // leaves 1.0.
    std::stable_sort(script.writes_.begin(), script.writes_.end(),
                     [](const ScriptWrite& a, const ScriptWrite& b) { return a.step < b.step; });
    return script;
}

std::span<const ScriptWrite> FaultScript::writesAt(std::uint64_t step) const {
    // The probe needs just its step, as the comparison looks at nothing else. The span points into
    // writes_, so it lasts as long as the script is alive and unchanged; a step without rows gives
    // an empty span.
    const auto range = std::equal_range(
        writes_.begin(), writes_.end(), ScriptWrite{step, nullptr, 0, 0.0, 0},
        [](const ScriptWrite& a, const ScriptWrite& b) { return a.step < b.step; });
    return {range.first, range.second};
}

void FaultScript::checkSteps(std::uint64_t scenarioSteps) const {
    for (const ScriptWrite& w : writes_) {
        // Rows stand in step order, so the one reported has the lowest step beyond the end, which
        // need not be the first such line of the file. With 10 steps, 9 passes and 10 throws.
        if (w.step >= scenarioSteps) {
            const std::string steps =
                scenarioSteps == 0 ? "no steps"
                                   : std::to_string(scenarioSteps) + " steps (0 to " +
                                         std::to_string(scenarioSteps - 1) + ")";
            throw ToolError(name_ + ":" + std::to_string(w.line) + ": step " +
                            std::to_string(w.step) + " is beyond the scenario, which has " + steps +
                            ": column 1 (step)");
        }
    }
}

void applyWrites(std::span<const ScriptWrite> writes) {
    for (const ScriptWrite& w : writes) {
        if (w.lawElement >= 0) continue;  // a law's row: the flight lands it
        if (w.firstCallFlag) {
            if (w.kind == WriteKind::flip) {
                // The XOR runs on the unsigned form so that bit 31 can be flipped like the rest: a
                // flag of 0 with bit 31 becomes -2147483648. flagRow keeps the bit at 31 or below,
                // beyond which the shift is undefined.
                firstCallFlag = static_cast<std::int32_t>(static_cast<std::uint32_t>(firstCallFlag) ^ (1u << w.bit));
            } else {
                firstCallFlag = static_cast<std::int32_t>(w.value);
            }
            continue;
        }
        double& target = elementCopy(*w.element, w.copy);
        if (w.kind == WriteKind::flip) {
            flipBits(target, w.bit);
        } else {
            target = w.value;
        }
    }
}

std::string faultScriptRow(const ScriptWrite& w, const LawElements* law) {
    std::string name;
    if (w.lawElement >= 0) {
        // A mistake of the calling code and not of the input, hence a logic_error where bad
        // scripts raise ToolError.
        if (law == nullptr || static_cast<std::size_t>(w.lawElement) >= law->elements.size()) {
            throw std::logic_error("faultScriptRow: a law's row without the law's elements");
        }
        const LawElementName& e = law->elements[static_cast<std::size_t>(w.lawElement)];
        // The index is left out for one double, so a row read as name[0] comes back as name;
        // nameLawElement accepts both forms.
        name = e.doubles == 1 ? e.name : e.name + "[" + std::to_string(w.lawValue) + "]";
    } else {
        name = w.firstCallFlag ? firstCallFlagName : std::string_view(w.element->name);
    }
    // Turns the stored copy back to counting from 1: step 5, copy 0 and a flip of bit 63 on
    // in0Elem0 give 5,in0Elem0,1,flip:63.
    return std::to_string(w.step) + "," + name + "," +
           std::to_string(w.copy + 1) + "," +
           (w.kind == WriteKind::flip ? "flip:" + std::to_string(w.bit) : formatDouble(w.value));
}

}  // namespace vesperlanthorn::simulation
