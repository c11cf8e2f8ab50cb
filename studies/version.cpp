/*
 * Builds the program's version strings from build-time macros, with versionText wrapping the
 * result of versionName in a two-line message.
 */
#include "studies/version.h"

#include <string_view>

#include "version_info.h"  // generated at build time

namespace vesperlanthorn::studies {

std::string versionName() {
    constexpr std::string_view revision = VESPERLANTHORN_REVISION;
    std::string text = VESPERLANTHORN_VERSION;
    // With an empty revision the version stands alone, without empty parentheses.
    if (!revision.empty()) text.append(" (git ").append(revision).append(")");
    return text;
}

std::string versionText() {
    // VESPERLANTHORN_BUILD must be a string literal, because it is joined to its neighbours by
    // literal concatenation.
    return "vesperlanthorn " + versionName() + "\nbuilt with " VESPERLANTHORN_BUILD "\n";
}

}  // namespace vesperlanthorn::studies
