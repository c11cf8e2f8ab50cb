// A plugin with one fault, chosen by a FAULT_* definition, for the loader's
// refusals.
#include <stdexcept>
#include <string>

#include "kit/plugin.h"

namespace {

// The smallest law that satisfies the interface: no parameters, no elements, and a step that
// leaves its outputs untouched. Its fixed single form is what the wrong-form case needs, as the
// test asks for the triple one.
class Idle final : public vesperlanthorn::kit::Law {
public:
    std::string_view name() const override { return "idle"; }
    vesperlanthorn::kit::Form form() const override { return vesperlanthorn::kit::Form::single; }
    bool setParameter(std::string_view, double, std::string& error) override {
        error = "no parameters";
        return false;
    }
    std::vector<std::pair<std::string, double>> parameters() const override { return {}; }
    void reset() override {}
    void step(const vesperlanthorn::kit::LawInputs&, vesperlanthorn::kit::LawOutputs&) override {}
    std::span<const vesperlanthorn::kit::ElementView> elements() override { return {}; }
    void scrub() override {}
};

// Unused when FAULT_NO_ENTRY leaves out the description that points to it, and no branch reads the
// form; both attributes keep such builds free of warnings.
[[maybe_unused]] vesperlanthorn::kit::Law* make([[maybe_unused]] std::uint32_t form) {
#if defined(FAULT_NO_LAW)
    return nullptr;
#elif defined(FAULT_THROWING_FACTORY)
    throw std::runtime_error("no licence for this law");
#else
    return new Idle;  // the single form, whatever was asked (FAULT_WRONG_FORM)
#endif
}

#if !defined(FAULT_NO_ENTRY)
// Filled by position: interface version, project version, law name, summary, factory. It has
// static storage, so the pointer the entry point returns stays valid while the library is loaded.
const vesperlanthorn_law_plugin plugin{
#if defined(FAULT_WRONG_INTERFACE)
    VESPERLANTHORN_LAW_PLUGIN_INTERFACE + 1,
#else
    VESPERLANTHORN_LAW_PLUGIN_INTERFACE,
#endif
#if defined(FAULT_WRONG_VERSION)
    "0.0.1-other",
#else
    VESPERLANTHORN_PROJECT_VERSION_STRING,
#endif
    "idle", "does nothing", make};
#endif

}  // namespace

#if !defined(FAULT_NO_ENTRY)
// C linkage keeps the name unmangled for dlsym, and default visibility exports it even where the
// build hides symbols.
extern "C" __attribute__((visibility("default"))) const vesperlanthorn_law_plugin* vesperlanthorn_law_v1() {
    return &plugin;
}
#else
// A shared library with something else in it.
extern "C" __attribute__((visibility("default"))) int vesperlanthorn_something_else() { return 1; }
#endif
