// The update checker's tests talk over the session bus: without one they are skipped (77).
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
        std::fprintf(stderr, "no session bus (run under dbus-run-session): skipped\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
