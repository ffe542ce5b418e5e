// The web tests need the toolkit and so a display: without one the run fails (CI gives it Xvfb).
#include "platform/ui/Toolkit.h"

#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!plat::startToolkit()) {
        std::fprintf(stderr, "no display: the web tests need one\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
