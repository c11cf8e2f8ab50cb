// A law in a shared library of its own, flown with `fly --law PATH`. The
// library exports one C function, vesperlanthorn_law_v1, returning a
// description that lives as long as the library: the interface version,
// the project version it was compiled against, the law's name and a
// factory. C linkage keeps the entry point's symbol name fixed; the law
// itself is a kit::Law, so plugin and command must agree on law.h, which
// the versions check before anything else is used.
//
// A plugin source needs only this header:
//   #include "kit/plugin.h"
//   class MyLaw : public vesperlanthorn::kit::Law { ... };
//   VESPERLANTHORN_LAW_PLUGIN("my-law", "one line about it", makeMyLaw)
// with `vesperlanthorn::kit::Law* makeMyLaw(vesperlanthorn::kit::Form)`
// returning a new law (the caller deletes it) or null for a form it lacks.
// `vesperlanthorn_add_law()` of the installed CMake package builds it.
#pragma once

#include <cstdint>

#include "kit/law.h"
#include "kit/version.h"

// Raised whenever the entry point's struct or the meaning of its fields
// changes.
#define VESPERLANTHORN_LAW_PLUGIN_INTERFACE 1u

extern "C" {

struct vesperlanthorn_law_plugin {
    std::uint32_t interface_version;  // VESPERLANTHORN_LAW_PLUGIN_INTERFACE
    const char* project_version;      // VESPERLANTHORN_PROJECT_VERSION_STRING when built
    const char* name;                 // the law's name, as its name() gives it
    const char* summary;              // one line, for reports
    // A new law in `form` (1 single, 3 triple), or null when it cannot make one.
    vesperlanthorn::kit::Law* (*make)(std::uint32_t form);
};

using vesperlanthorn_law_entry = const vesperlanthorn_law_plugin* (*)();

}  // extern "C"

// The entry point's symbol, looked up with dlsym.
#define VESPERLANTHORN_LAW_ENTRY_NAME "vesperlanthorn_law_v1"

// Defines the entry point of a plugin with one law. FACTORY:
// vesperlanthorn::kit::Law* (vesperlanthorn::kit::Form).
#define VESPERLANTHORN_LAW_PLUGIN(NAME, SUMMARY, FACTORY)                                      \
    extern "C" __attribute__((visibility("default"))) const vesperlanthorn_law_plugin*        \
    vesperlanthorn_law_v1() {                                                                  \
        static const vesperlanthorn_law_plugin plugin{                                         \
            VESPERLANTHORN_LAW_PLUGIN_INTERFACE, VESPERLANTHORN_PROJECT_VERSION_STRING, NAME,  \
            SUMMARY, [](std::uint32_t form) -> vesperlanthorn::kit::Law* {                     \
                return FACTORY(static_cast<vesperlanthorn::kit::Form>(form));                  \
            }};                                                                                \
        return &plugin;                                                                        \
    }
