#include <Vantune/Vantune.h>

#include <gtest/gtest.h>

TEST(Facade, VersionIsOnePointEleven) { EXPECT_EQ(Vantune::version(), "1.11"); }
