// The fault-script reader on any bytes: a script is read whole or refused
// with a message that names the input and a line; every write it accepts
// names an element of the stores and a copy 1 to 3, lies on a line of the
// input, and comes back in step order.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/elements.h"
#include "harness/error.h"
#include "harness/fault_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesperlanthorn::tool;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    try {
        const FaultScript script = FaultScript::parse(in, "f.csv");
        std::size_t seen = 0;
        for (std::uint64_t step = 0; step < 64; ++step) {
            for (const ScriptWrite& w : script.writesAt(step)) {
                if (w.step != step || w.element == nullptr || w.copy < 0 || w.copy > 2 ||
                    w.line < 2 || w.line > size + 1 ||
                    vesperlanthorn::findElement(w.element->name) != w.element) {
                    std::abort();
                }
                ++seen;
            }
        }
        if (seen > script.size()) std::abort();
        try {
            script.checkSteps(8);
        } catch (const ToolError& e) {
            if (std::string(e.what()).rfind("f.csv:", 0) != 0) std::abort();
        }
    } catch (const ToolError& e) {
        if (e.exitStatus() != exitBadInput || std::string(e.what()).rfind("f.csv", 0) != 0) std::abort();
    }
    return 0;
}
