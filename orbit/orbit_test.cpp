#include <gtest/gtest.h>
#include "orbit/tle.h"
TEST(Tle, Placeholder) {}
