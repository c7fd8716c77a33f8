#include <gtest/gtest.h>
TEST(LauncherGui, Placeholder) {}
