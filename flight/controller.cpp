/*
 * Turns the choice of a law into something that can be flown: the block, a built-in law or a
 * plugin. Resolving looks the choice up, then builds a law and drops it, so that a bad name, form
 * or parameter is refused before a flight. A later build gives a new law with the same settings
 * applied; a controller with neither a plugin nor a built-in law stands for the block and builds
 * null.
 */
#include "flight/controller.h"

#include <filesystem>

#include "formats/error.h"
#include "toml_reader.h"

namespace vesperlanthorn::flight {
namespace {

std::string knownLaws(std::span<const kit::BuiltinLaw> builtins) {
    std::string list(blockLawName);
    for (const kit::BuiltinLaw& l : builtins) list += ", " + std::string(l.name);
    return list;
}

[[noreturn]] void refuse(const std::string& place, const std::string& key, const std::string& message) {
    throw formats::ToolError((place.empty() ? "" : place + ": ") + key + ": " + message);
}

}  // namespace

bool isLawPath(std::string_view law) {
    // Four characters are the least for the ending to count: "a.so" is a path, while ".so" alone
    // is taken as a name.
    return law.find('/') != std::string_view::npos ||
           (law.size() > 3 && law.substr(law.size() - 3) == ".so");
}

Controller Controller::resolve(const ControllerChoice& choice, std::span<const kit::BuiltinLaw> builtins) {
    Controller c;
    c.key_ = choice.key;
    c.settings_ = choice.parameters;
    c.form_ = choice.form;
    // The block has parameters of its own; a table's others were meant for
    // the law `--law block` replaced.
    if (choice.isBlock()) return Controller{};
    if (isLawPath(choice.law)) {
        try {
            c.plugin_ = kit::loadLawPlugin(choice.law);
        } catch (const kit::PluginError& e) {
            refuse(choice.place, choice.key, e.what());
        }
        c.name_ = c.plugin_->name;
    } else {
        for (const kit::BuiltinLaw& l : builtins) {
            if (l.name == choice.law) {
                c.builtin_ = l.make;
                c.name_ = std::string(l.name);
            }
        }
        if (!c.builtin_) {
            refuse(choice.place, choice.key,
                   "no law named \"" + choice.law + "\"; the laws: " + knownLaws(builtins) +
                       ", or a plugin's path (holding a / or ending in .so)");
        }
    }
    // The factory and the parameters tried before anything is flown.
    if (c.plugin_) {
        try {
            // Tried here first because this error can name the place and key of the choice; the
            // same failure inside make() carries only the plugin's text.
            c.plugin_->make(c.form_);
        } catch (const kit::PluginError& e) {
            refuse(choice.place, choice.key, e.what());
        }
    }
    c.make();
    return c;
}

std::unique_ptr<kit::Law> Controller::make(kit::Form form) const {
    std::unique_ptr<kit::Law> law;
    if (plugin_) {
        try {
            law = plugin_->make(form);
        } catch (const kit::PluginError& e) {
            throw formats::ToolError(e.what());
        }
    } else if (builtin_) {
        law = builtin_(form);
        // A maker may give null or a law of another form; both count as not having the form asked
        // for.
        if (!law || law->form() != form) {
            throw formats::ToolError("the law " + name_ + " has no " +
                                  (form == kit::Form::triple ? "triple" : "single") + " form");
        }
    } else {
        return nullptr;
    }
    // The settings go on after the reset, so they are the last change before the law is handed
    // out.
    law->reset();
    for (const ControllerParameter& p : settings_) {
        std::string error;
        if (!law->setParameter(p.key, p.value, error)) {
            refuse(p.place, "controller." + plainOrQuoted(p.key), error.empty() ? "refused by " + name_ : error);
        }
    }
    return law;
}

std::vector<std::pair<std::string, double>> Controller::parameters() const {
    const std::unique_ptr<kit::Law> law = make();
    return law ? law->parameters() : std::vector<std::pair<std::string, double>>{};
}

}  // namespace vesperlanthorn::flight
