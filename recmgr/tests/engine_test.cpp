/*
 * An empty test: it passes once the engine header compiles and links.
 */
#include <gtest/gtest.h>
#include "recmgr/engine.h"
TEST(Smoke, Builds) {}
