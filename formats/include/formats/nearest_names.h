// The hints of the tools' messages for a name they do not know: a command,
// an option, an element (simulation/element_names.h).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesperlanthorn::formats {

// For a name that is not one: the nearest names, for a "did you mean" hint.
// Nearest is the fewest edits (a letter inserted, removed or replaced, or
// two neighbours swapped; letters compared without regard to case), and at
// most a third of the name's length (at least 1). Up to `max` names, ties
// in list order; none when nothing is that near.
std::vector<std::string_view> nearestNames(std::string_view name,
                                           std::span<const std::string_view> candidates,
                                           std::size_t max = 3);
// "did you mean \"a\"?", "did you mean \"a\" or \"b\"?", "... \"a\", \"b\" or
// \"c\"?" with the names in `quote`s; empty for no names.
std::string didYouMean(std::span<const std::string_view> names, char quote = '"');

}  // namespace vesperlanthorn::formats
