// The fault-script reader on any bytes: a script is read whole or refused
// with a message that names the input and a line; every write it accepts
// names an element of the stores and a copy 1 to 3 (or the block's flag,
// copy 1), lies on a line of the input, and comes back in step order. Read
// for a kit law, every write names one of its elements, a value within it
// and a copy within its copies.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sstream>
#include <string>

#include "core/elements.h"
#include "formats/error.h"
#include "simulation/fault_script.h"

namespace {

using vesperlanthorn::formats::ToolError;
using vesperlanthorn::formats::exitBadInput;
using vesperlanthorn::simulation::FaultScript;
using vesperlanthorn::simulation::LawElementName;
using vesperlanthorn::simulation::LawElements;
using vesperlanthorn::simulation::ScriptWrite;
using vesperlanthorn::simulation::WriteKind;
using vesperlanthorn::simulation::faultScriptHeader;
using vesperlanthorn::simulation::faultScriptRow;

const LawElements law{"law", {{"field_T", 3, 3}, {"primed", 1, 3}, {"plain", 2, 1}}};

bool blockWriteIsSound(const ScriptWrite& w) {
    if (w.lawElement != -1) return false;
    if (w.firstCallFlag) return w.element == nullptr && w.copy == 0;
    return w.element != nullptr && w.copy >= 0 && w.copy <= 2 &&
           vesperlanthorn::findElement(w.element->name) == w.element;
}

bool lawWriteIsSound(const ScriptWrite& w) {
    if (w.element != nullptr || w.firstCallFlag || w.lawElement < 0 ||
        static_cast<std::size_t>(w.lawElement) >= law.elements.size()) {
        return false;
    }
    const LawElementName& e = law.elements[static_cast<std::size_t>(w.lawElement)];
    return w.lawValue < e.doubles && w.copy >= 0 && static_cast<std::size_t>(w.copy) < e.copies;
}

void check(const std::string& text, const LawElements* forLaw) {
    std::istringstream in(text);
    try {
        const FaultScript script = FaultScript::parse(in, "f.csv", forLaw);
        std::size_t seen = 0;
        for (std::uint64_t step = 0; step < 64; ++step) {
            for (const ScriptWrite& w : script.writesAt(step)) {
                if (w.step != step || w.line < 2 || w.line > text.size() + 1 ||
                    !(forLaw ? lawWriteIsSound(w) : blockWriteIsSound(w))) {
                    std::abort();
                }
                ++seen;
            }
        }
        if (seen > script.size()) std::abort();
        // Every row written back reads back as the same write, bits and all.
        for (std::uint64_t step = 0; step < 64; ++step) {
            for (const ScriptWrite& w : script.writesAt(step)) {
                std::istringstream row(std::string(faultScriptHeader) + "\n" + faultScriptRow(w, forLaw) + "\n");
                const FaultScript back = FaultScript::parse(row, "f.csv", forLaw);
                const std::span<const ScriptWrite> r = back.writesAt(step);
                if (r.size() != 1 || r[0].element != w.element || r[0].copy != w.copy || r[0].kind != w.kind ||
                    r[0].bit != w.bit || r[0].firstCallFlag != w.firstCallFlag || r[0].lawElement != w.lawElement ||
                    r[0].lawValue != w.lawValue ||
                    (w.kind == WriteKind::value &&
                     std::bit_cast<std::uint64_t>(r[0].value) != std::bit_cast<std::uint64_t>(w.value))) {
                    std::abort();
                }
            }
        }
        try {
            script.checkSteps(8);
        } catch (const ToolError& e) {
            if (std::string(e.what()).rfind("f.csv:", 0) != 0) std::abort();
        }
    } catch (const ToolError& e) {
        if (e.exitStatus() != exitBadInput || std::string(e.what()).rfind("f.csv", 0) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(text, nullptr);
    check(text, &law);
    return 0;
}
