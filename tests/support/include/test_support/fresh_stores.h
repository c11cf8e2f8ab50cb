// The block as it is right after the library is loaded.
#pragma once

namespace vesperlanthorn::testing {

// Zero every store and clear firstCallFlag, as a fresh load would leave them.
void freshStores();

}  // namespace vesperlanthorn::testing
