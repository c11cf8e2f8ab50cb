// The nearest elements to a misspelt element name, for the "did you mean"
// hints of fault scripts and the modules.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace vesperlanthorn::simulation {

// nearestNames over the block's element names, in table order.
std::vector<std::string_view> nearestElementNames(std::string_view name, std::size_t max = 3);

}  // namespace vesperlanthorn::simulation
