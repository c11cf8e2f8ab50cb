/*
 * Lists the built-in laws in a constant table, each with a factory that makes the single or triple
 * form on request.
 */
#include "kit/adapter.h"
#include "kit/bdot.h"
#include "kit/law.h"
#include "kit/quaternion_pd.h"

namespace vesperlanthorn::kit {

namespace {

constexpr BuiltinLaw laws[] = {
    {Bdot<Single>::name, Bdot<Single>::summary, &makeLaw<Bdot>},
    {QuaternionPd<Single>::name, QuaternionPd<Single>::summary, &makeLaw<QuaternionPd>},
};

}  // namespace

std::span<const BuiltinLaw> builtinLaws() { return laws; }

}  // namespace vesperlanthorn::kit
