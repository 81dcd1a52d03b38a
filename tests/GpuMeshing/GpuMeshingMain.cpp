#include <gtest/gtest.h>

#include <cstdlib>

// The route under test is the forced one, unless the caller chose a mode.
// Child processes of the warm-up scenarios pass through here again and set
// their own mode afterwards.
int main(int argc, char** argv) {
    setenv("BRENMOOR_GPU", "force", 0);
    testing::InitGoogleTest(&argc, argv);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    return RUN_ALL_TESTS();
}
