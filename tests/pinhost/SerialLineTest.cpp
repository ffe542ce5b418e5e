// The serial line as the board server opens it, on a pseudo-terminal: raw 8-bit data at 57600
// baud, held exclusively until closed, a break and a flush.
#include "platform/serial/SerialLine.h"

#include "tests/pinhost/BoardTesting.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace boardtest;

TEST(SerialLine, OpensRawBlockingAndExclusiveUntilClosed)
{
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    plat::SerialOpenResult opened = plat::SerialLine::open(name, 57600);
    ASSERT_GE(opened.descriptor, 0) << opened.error;
    termios attributes {};
    ASSERT_EQ(tcgetattr(opened.descriptor, &attributes), 0);
    EXPECT_EQ(attributes.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(attributes.c_oflag & OPOST, 0u);
    EXPECT_EQ(attributes.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(cfgetospeed(&attributes), speed_t(B57600));
    EXPECT_EQ(fcntl(opened.descriptor, F_GETFL) & O_NONBLOCK, 0);
    // Bytes pass unchanged both ways; a break and a flush succeed on the line.
    const uint8_t bytes[] = { 0xF9, 0x00, 0x0A, 0x0D, 0x7F, 0xFF };
    ASSERT_EQ(write(master, bytes, sizeof bytes), ssize_t(sizeof bytes));
    uint8_t read_back[sizeof bytes] = {};
    ASSERT_EQ(read(opened.descriptor, read_back, sizeof read_back), ssize_t(sizeof bytes));
    EXPECT_EQ(memcmp(bytes, read_back, sizeof bytes), 0);
    EXPECT_TRUE(plat::SerialLine::sendBreakAndFlush(opened.descriptor));
    EXPECT_FALSE(plat::SerialLine::sendBreakAndFlush(-1));
    {
        // Held: another open fails as busy (for a user without the right to pass the hold).
        WithoutSystemAdministration notAdministrator;
        plat::SerialOpenResult second = plat::SerialLine::open(name, 57600);
        EXPECT_LT(second.descriptor, 0);
        EXPECT_TRUE(second.busy);
        // Closed, the line is free again although the terminal lives on.
        plat::SerialLine::close(opened.descriptor);
        plat::SerialOpenResult third = plat::SerialLine::open(name, 57600);
        EXPECT_GE(third.descriptor, 0);
        plat::SerialLine::close(third.descriptor);
    }
    plat::SerialOpenResult missing = plat::SerialLine::open("/nonexistent/cu.usbmodem0", 57600);
    EXPECT_LT(missing.descriptor, 0);
    EXPECT_FALSE(missing.busy);
    close(master);
    close(slave);
}
