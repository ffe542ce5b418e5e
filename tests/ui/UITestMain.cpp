// The window tests need a display: without one the whole executable reports itself skipped.
#include "platform/ui/Toolkit.h"

#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "no display: window tests skipped\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
