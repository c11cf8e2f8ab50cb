#include "kit/law.h"

namespace vesperlanthorn::kit {

std::span<const BuiltinLaw> builtinLaws() { return {}; }

}  // namespace vesperlanthorn::kit
