/*
 * Puts the process-wide stores back by calling restoreFreshLoad().
 */
#include "test_support/fresh_stores.h"

#include "core/snapshot.h"

namespace vesperlanthorn::testing {

void freshStores() { restoreFreshLoad(); }

}  // namespace vesperlanthorn::testing
