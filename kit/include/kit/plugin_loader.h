// Loading a law plugin (kit/plugin.h): dlopen of exactly the file named,
// its entry point, its versions checked against this build's.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "kit/law.h"
#include "kit/plugin.h"

namespace vesperlanthorn::kit {

// A plugin refused: the message names the file and what is wrong with it.
class PluginError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A loaded plugin. The library stays loaded for the rest of the process:
// every law it made runs its code, and a law may outlive this handle.
struct LawPlugin {
    std::string path;  // as loaded: absolute
    std::string name;
    std::string summary;
    const vesperlanthorn_law_plugin* entry = nullptr;

    // A new law of the plugin in `form`; PluginError when its factory gives
    // none, throws, or gives a law of another form.
    std::unique_ptr<Law> make(Form form) const;
};

// Loads the library at `path` (made absolute against the working
// directory, so that no search path is consulted), finds
// vesperlanthorn_law_v1 and checks the interface and project versions.
// PluginError for a file that is missing or not a shared library, a
// missing entry point, another version, or a description without a name
// or a factory.
LawPlugin loadLawPlugin(const std::string& path);

}  // namespace vesperlanthorn::kit
