/*
 * Gathers the names of the element table in table order and lets nearestNames pick those close to
 * a misspelt name, with max as the limit.
 */
#include "simulation/element_names.h"

#include <span>

#include "core/elements.h"
#include "formats/nearest_names.h"

namespace vesperlanthorn::simulation {

using formats::nearestNames;

std::vector<std::string_view> nearestElementNames(std::string_view name, std::size_t max) {
    const std::span<const ElementInfo> table = elementTable();
    std::vector<std::string_view> names(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) names[i] = table[i].name;
    return nearestNames(name, names, max);
}

}  // namespace vesperlanthorn::simulation
