// The notification tests talk to a session bus of their own (CTest starts them under
// dbus-run-session): without DBUS_SESSION_BUS_ADDRESS in the environment the whole executable
// reports itself skipped. A child started with the variable set but empty runs, and sees no bus.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        std::fprintf(stderr, "no session bus: notification tests skipped\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
