// The window tests need a display (their entries run under xvfb-run): without one the whole
// executable fails, rather than passing with nothing tested.
#include "platform/ui/Toolkit.h"

#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "no display: the window tests need one (run them under xvfb-run)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
