/*
 * Turns the path of a shared library into a checked LawPlugin, and a LawPlugin into law objects of
 * a requested form. Loading goes from path to library handle to entry symbol to description, and
 * each check clears the way for the reads after it. Refusals leave as PluginError; those after
 * dlopen has succeeded close the library first, and what the message needs from the description is
 * copied before that. On success the library stays open, because the returned entry and its
 * factory live inside it. LawPlugin::make relies on this, and on the loader having refused a null
 * factory.
 */
#include "kit/plugin_loader.h"

#include <dlfcn.h>

#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace vesperlanthorn::kit {
namespace {

std::string formName(Form form) { return form == Form::triple ? "triple" : "single"; }

}  // namespace

std::unique_ptr<Law> LawPlugin::make(Form form) const {
    Law* made = nullptr;
    try {
        made = entry->make(static_cast<std::uint32_t>(form));
    } catch (const std::exception& e) {
        throw PluginError(path + ": the law's factory failed: " + e.what());
    } catch (...) {
        throw PluginError(path + ": the law's factory failed");
    }
    // Takes ownership before the checks, so a law of the wrong form is deleted when the throw
    // below unwinds.
    std::unique_ptr<Law> law(made);
    if (!law) throw PluginError(path + ": the law's factory made no law in the " + formName(form) + " form");
    if (law->form() != form) {
        throw PluginError(path + ": asked for the " + formName(form) + " form, the factory made the " +
                          formName(law->form()) + " form");
    }
    return law;
}

LawPlugin loadLawPlugin(const std::string& given) {
    if (given.empty()) throw PluginError("a law plugin's path is empty");
    std::error_code error;
    // Absolute, so that dlopen takes it as a path and never searches
    // LD_LIBRARY_PATH, the cache or the default folders.
    const std::filesystem::path path = std::filesystem::absolute(given, error);
    if (error) throw PluginError(given + ": " + error.message());
    const std::string shown = path.string();
    // A missing file, a directory and a failed query all give false here; the error_code overload
    // reports trouble without throwing.
    if (!std::filesystem::is_regular_file(path, error)) {
        throw PluginError(given + ": no such law plugin (not a file)");
    }
    // RTLD_NOW: a plugin with an unresolved symbol is refused here rather
    // than stopping the flight halfway. RTLD_LOCAL: its symbols stay its own.
    void* handle = dlopen(shown.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, and a std::string must not be built from a null pointer.
        const char* why = dlerror();
        throw PluginError(given + ": not a loadable shared library (" + std::string(why ? why : "dlopen failed") + ")");
    }
    dlerror();
    void* symbol = dlsym(handle, VESPERLANTHORN_LAW_ENTRY_NAME);
    if (!symbol) {
        dlclose(handle);
        throw PluginError(given + ": no entry point " VESPERLANTHORN_LAW_ENTRY_NAME
                                  " (is it a law plugin? see kit/plugin.h)");
    }
    const auto entryPoint = reinterpret_cast<vesperlanthorn_law_entry>(symbol);
    const vesperlanthorn_law_plugin* entry = nullptr;
    try {
        entry = entryPoint();
    } catch (...) {
        dlclose(handle);
        throw PluginError(given + ": its entry point failed");
    }
    // Past the interface version nothing of the struct may be read: a
    // plugin of another interface may lay it out otherwise.
    if (!entry) {
        dlclose(handle);
        throw PluginError(given + ": its entry point gave no description");
    }
    if (entry->interface_version != VESPERLANTHORN_LAW_PLUGIN_INTERFACE) {
        // Copied out first: after dlclose the struct may no longer be mapped, and the message is
        // built after it.
        const std::uint32_t theirs = entry->interface_version;
        dlclose(handle);
        throw PluginError(given + ": plugin interface version " + std::to_string(theirs) +
                          ", this build loads version " +
                          std::to_string(VESPERLANTHORN_LAW_PLUGIN_INTERFACE) + "; rebuild the plugin");
    }
    const std::string_view ours = VESPERLANTHORN_PROJECT_VERSION_STRING;
    // The null test comes first because string_view measures the text up to its NUL.
    if (!entry->project_version || std::string_view(entry->project_version) != ours) {
        // A std::string of its own, since the plugin's text may vanish with dlclose.
        const std::string theirs = entry->project_version ? entry->project_version : "(none)";
        dlclose(handle);
        throw PluginError(given + ": built against Vesperlanthorn " + theirs + ", this is " +
                          std::string(ours) + "; rebuild the plugin against this version");
    }
    if (!entry->name || !*entry->name || !entry->make) {
        dlclose(handle);
        throw PluginError(given + ": its description has no law name or no factory");
    }
    // Never closed from here on (see LawPlugin).
    return LawPlugin{shown, entry->name, entry->summary ? entry->summary : "", entry};
}

}  // namespace vesperlanthorn::kit
