// Which law flies a mission: the block (through its own interface, as it
// always has) or a law of the kit, built in or from a plugin, with its
// parameters. The choice comes from the mission's [controller] table,
// `fly --law` or the Python module's controller argument.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/law.h"
#include "kit/plugin_loader.h"

namespace vesperlanthorn::flight {

// The law the block's own name selects.
inline constexpr std::string_view blockLawName = "block";

struct ControllerParameter {
    std::string key;
    double value = 0.0;
    std::string place;  // "<file>:<line>:<column>" (or the document's name) for messages
};

// As the user wrote it, before the law is looked up.
struct ControllerChoice {
    std::string law{blockLawName};  // a name, or a plugin's path (see isLawPath)
    std::string place;              // where `law` was given, for messages ("" for the default)
    std::string key = "controller.law";  // what to call it there ("--law" on the command line)
    std::vector<ControllerParameter> parameters;
    // The form a flight flies: the triple form (as the block flies its
    // copies), or the single form (`form = "single"`), as the upset
    // study's single-copy runs fly it.
    kit::Form form = kit::Form::triple;

    bool isBlock() const { return law == blockLawName; }
};

// A plugin's path rather than a law's name: it holds a '/' or ends in ".so".
bool isLawPath(std::string_view law);

// A law looked up, its parameters checked on one instance of it. Every
// fault is a ToolError (exit status 2) naming where it was given.
class Controller {
public:
    Controller() = default;  // the block
    static Controller resolve(const ControllerChoice& choice,
                              std::span<const kit::BuiltinLaw> builtins = kit::builtinLaws());

    bool isBlock() const { return !builtin_ && !plugin_; }
    const std::string& name() const { return name_; }
    // The plugin's file when the law came from one.
    const std::optional<kit::LawPlugin>& plugin() const { return plugin_; }

    // The form a flight flies (the choice's; triple unless it says single).
    kit::Form form() const { return form_; }
    // A new instance in the flight's form, or in `form`, reset, with the
    // parameters set; a flight and its twin each make one. The upset study
    // flies both forms.
    std::unique_ptr<kit::Law> make() const { return make(form_); }
    std::unique_ptr<kit::Law> make(kit::Form form) const;
    // The parameters as the law reports them, for the summary.
    std::vector<std::pair<std::string, double>> parameters() const;

private:
    std::string name_{blockLawName};
    kit::LawFactory builtin_ = nullptr;
    std::optional<kit::LawPlugin> plugin_;
    std::vector<ControllerParameter> settings_;
    std::string key_;
    kit::Form form_ = kit::Form::triple;
};

}  // namespace vesperlanthorn::flight
