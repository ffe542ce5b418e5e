// The webcam tests talk to a session bus of their own (CTest starts them under dbus-run-session).
// Without one they fail: the service's client cannot be shown to work.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
        std::fprintf(stderr, "no session bus: run the webcam tests under dbus-run-session\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
