// The nearest names to a misspelt one, for the tools' "did you mean" hints.
#include "formats/nearest_names.h"

#include <algorithm>

namespace vesperlanthorn::formats {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits between two names (optimal string alignment: insert, remove,
// replace, swap two neighbours), letters compared without regard to case.
std::size_t editDistance(std::string_view a, std::string_view b) {
    const std::size_t n = b.size();
    // Three rows of the table: two back, one back, this one.
    std::vector<std::size_t> before(n + 1), previous(n + 1), current(n + 1);
    for (std::size_t j = 0; j <= n; ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= n; ++j) {
            const bool same = lower(a[i - 1]) == lower(b[j - 1]);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1,
                                   previous[j - 1] + (same ? 0 : 1)});
            if (i > 1 && j > 1 && lower(a[i - 1]) == lower(b[j - 2]) &&
                lower(a[i - 2]) == lower(b[j - 1])) {
                current[j] = std::min(current[j], before[j - 2] + 1);
            }
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[n];
}

}  // namespace

std::vector<std::string_view> nearestNames(std::string_view name,
                                           std::span<const std::string_view> candidates,
                                           std::size_t max) {
    const std::size_t limit = std::max<std::size_t>(1, name.size() / 3);
    std::size_t best = limit + 1;
    std::vector<std::string_view> nearest;
    for (std::string_view candidate : candidates) {
        const std::size_t d = editDistance(name, candidate);
        if (d > best) continue;
        if (d < best) {
            best = d;
            nearest.clear();
        }
        if (nearest.size() < max) nearest.push_back(candidate);
    }
    return nearest;
}

std::string didYouMean(std::span<const std::string_view> names, char quote) {
    if (names.empty()) return {};
    std::string text = "did you mean ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += quote;
        text += names[i];
        text += quote;
    }
    return text + "?";
}

}  // namespace vesperlanthorn::formats
