// The OpenGL tests need an EGL display and context (Mesa's surfaceless platform); without one the
// executable reports itself skipped (exit 77) instead of failing.
#include "platform/gl/OpenGLRenderer.h"

#include <cstdio>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!plat::openGLIsAvailable()) {
        std::fprintf(stderr, "No EGL display or OpenGL context: OpenGL tests skipped.\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
