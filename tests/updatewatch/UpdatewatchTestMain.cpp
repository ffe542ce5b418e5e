// The update checker's tests talk over the session bus: without one they are skipped (77).
//
// GIO chooses its proxy resolver once for the process, before any test runs: GNOME's (from
// glib-networking), reading settings kept in memory, which the proxy tests set and put back.
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::setenv("GSETTINGS_BACKEND", "memory", 1);
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    testing::InitGoogleTest(&argc, argv);
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) {
        std::fprintf(stderr, "no session bus (run under dbus-run-session): skipped\n");
        return 77;
    }
    return RUN_ALL_TESTS();
}
