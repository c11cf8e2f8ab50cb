// The registry of studies by name.
#include "studies/study.h"

namespace vesperlanthorn::studies {

// Compares names exactly and returns null when none matches, so callers must test the result.
const Study* StudyRegistry::find(std::string_view name) const {
    for (const Study* s : studies_) {
        if (s->name == name) return s;
    }
    return nullptr;
}

std::string StudyRegistry::names() const {
    std::string text;
    for (std::size_t i = 0; i < studies_.size(); ++i) {
        // Two names read "a or b", three read "a, b or c".
        if (i > 0) text += i + 1 == studies_.size() ? " or " : ", ";
        text += studies_[i]->name;
    }
    return text;
}

}  // namespace vesperlanthorn::studies
