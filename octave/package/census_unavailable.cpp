// vl_census and vl_extrapolate in the package that pkg install builds: it
// compiles the block, the host driver and the harness, not the studies, so
// both say where the census is to be had instead.
#include "../module/module.h"

namespace vesperlanthorn::octave {
namespace {

[[noreturn]] void unavailable(const Call& call) {
    call.fail(errors::unavailable,
              "the census is not part of the package that pkg install builds; use the build tree's "
              "octave folder (addpath), its cmake --install, `vesperlanthorn upset --census` or "
              "vesperlanthorn.census () in Python");
}

}  // namespace

void censusCommand(const Call& call) { unavailable(call); }
void extrapolateCommand(const Call& call) { unavailable(call); }

}  // namespace vesperlanthorn::octave
