// The mission-file reader on any bytes: a mission is read whole or refused
// with a ToolError (exit status 2) whose message names the file; nothing
// else escapes, whatever toml++ makes of the text. An accepted mission has
// phases whose lengths add up without wrapping, and reading its own text
// again gives the same mission. Its [controller] choice reads back the
// same; a law named (not a plugin's path: the fuzzer's text would name any
// library on the machine) is looked up or refused with the file's name.
// Its text with bdot in place of its [controller] (a reproducer's) reads
// back as the same mission flying bdot, without faults.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "flight/controller.h"
#include "flight/mission.h"
#include "formats/error.h"

namespace {

void check(const vesperlanthorn::flight::Mission& m) {
    if (m.phases.empty() || m.plans.size() != m.phases.size()) std::abort();
    std::uint64_t total = 0;
    for (const auto& plan : m.plans) {
        if (plan.steps == 0 || total + plan.steps < total) std::abort();
        total += plan.steps;
    }
    if (m.maxSteps() != total) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesperlanthorn;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const flight::Mission m = flight::parseMission(text, "m.toml", "/nonexistent");
        check(m);
        const flight::Mission again = flight::parseMission(m.text, "m.toml", "/nonexistent");
        if (again.maxSteps() != m.maxSteps() || again.noiseSeed != m.noiseSeed ||
            again.phases.size() != m.phases.size() || again.faultScript != m.faultScript ||
            again.controller.law != m.controller.law ||
            again.controller.parameters.size() != m.controller.parameters.size()) {
            std::abort();
        }
        for (std::size_t i = 0; i < m.controller.parameters.size(); ++i) {
            const auto& a = m.controller.parameters[i];
            const auto& b = again.controller.parameters[i];
            if (a.key != b.key ||
                std::bit_cast<std::uint64_t>(a.value) != std::bit_cast<std::uint64_t>(b.value)) {
                std::abort();
            }
        }
        if (again.controller.form != m.controller.form) std::abort();
        if (!flight::isLawPath(m.controller.law)) flight::Controller::resolve(m.controller);
        // The text a reproducer flies bdot by: the same mission, the law in
        // its form with every parameter, whatever the [controller] was.
        static const flight::Controller bdot = [] {
            flight::ControllerChoice c;
            c.law = "bdot";
            return flight::Controller::resolve(c);
        }();
        for (const kit::Form form : {kit::Form::triple, kit::Form::single}) {
            const flight::Mission flown =
                flight::parseMission(flight::missionTextWithoutFaults(m, bdot, form), "m.toml", "/nonexistent");
            if (flown.maxSteps() != m.maxSteps() || flown.faultScript || flown.controller.law != "bdot" ||
                flown.controller.form != form || flown.controller.parameters.size() != 3) {
                std::abort();
            }
            for (const flight::Phase& p : flown.phases) {
                if (!p.faults.empty()) std::abort();
            }
        }
    } catch (const formats::ToolError& e) {
        if (e.exitStatus() != formats::exitBadInput || std::string(e.what()).rfind("m.toml", 0) != 0) {
            std::abort();
        }
    }
    return 0;
}
