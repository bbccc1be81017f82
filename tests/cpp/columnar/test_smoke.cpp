/*
 * Checks only that the columnar strategy header compiles into a test binary.
 */
#include <gtest/gtest.h>
#include "compressors/optimize/strategies/columnar/mod.h"
TEST(Smoke, Builds) { SUCCEED(); }
