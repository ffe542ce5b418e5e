// A stack that drives and watches a board, played by the built program: Stackrunner starts the
// Pinhost of its core's resources, which finds the simulated Firmata board on a pseudo-terminal
// through the test-port seam (QUOR_SERIAL_TEST_PORTS).
//
// - Card 1's setup leaves pin 13 output high and pin 9 at PWM 128 on the board.
// - Pin 2 high alone changes nothing; analog 0 at 600 then fires the shape "Go", whose click shows
//   card 2, equal to render_cards' card 2 within 2 a channel. Garbage between messages is ignored.
// - Unplugged, the program plays on; plugged back, the board's pins are set again.
// - The program closed, Pinhost leaves the bus within 5 seconds.
#include "PlayTestSupport.h"
#include "tests/support/FirmataBoard.h"

#include <gio/gio.h>

namespace {

using namespace playtest;

constexpr const char* kPinhostName = "com.velmora.quorvane.pinhost-1339";

bool pinhostOnTheBus()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kPinhostName), G_VARIANT_TYPE("(b)"),
        G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return owned;
}

class BoardPlay : public PlayFixture { };

TEST_F(BoardPlay, TheStackSetsUpTheBoardAndItsPinsChangeTheCard)
{
    ASSERT_FALSE(pinhostOnTheBus()) << "a Pinhost of another test is still on the bus";
    const fs::path stack = folder.path / "Board.stack";
    ASSERT_TRUE(makeDemoStack({ "--board" }, stack, folder.path)) << readFile(folder.path / "make_demo_stack.txt");
    const std::vector<Pixels> cards = renderedCards(stack, folder.path);
    ASSERT_EQ(cards.size(), 2u) << readFile(folder.path / "render_cards.txt");

    const std::string link = (folder.path / "board0").string();
    quortest::FirmataBoard board(link);
    // The board's sketch left pin 2 an input (the simulated board reports only pins it holds as
    // inputs).
    board.presetPin(2, 0, 0);
    Child program;
    ASSERT_TRUE(startProgram(program, { stack.string() }, {}, { "QUOR_SERIAL_TEST_PORTS=" + link }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_TRUE(bringForward(window));
    ASSERT_LE(waitForCard(window, cards[0]), kTolerance) << readFile(output());

    auto setUp = [&] {
        return board.pinMode(13) == 1 && board.pinValue(13) == 1 && board.pinMode(9) == 3 && board.pinValue(9) == 128;
    };
    ASSERT_TRUE(quortest::runUntil(setUp, 60)) << "the program said:\n" << readFile(output());

    // Pin 2 high alone: the shape's analog range is not met.
    board.sendRaw({ 0x42, 0x13, 0xF7 });
    board.setDigitalInput(2, true);
    EXPECT_FALSE(
        quortest::runUntil([&] { return quortest::largestDifference(cardShown(window), cards[0]) > kTolerance; }, 3))
        << "pin 2 alone changed the card";
    board.sendRaw({ 0xFF, 0x00, 0xA5 });
    board.setAnalogInput(0, 600);
    EXPECT_LE(waitForCard(window, cards[1], 30), kTolerance) << "the program said:\n" << readFile(output());

    // Unplugged, the program plays on; plugged back, the pins are set again.
    board.unplug();
    EXPECT_FALSE(program.waitExit(1).has_value());
    board.plug();
    EXPECT_TRUE(quortest::runUntil(setUp, 60)) << "the program said:\n" << readFile(output());

    closeWindow(window);
    EXPECT_EQ(program.waitExit(30), 0) << readFile(output());
    EXPECT_TRUE(quortest::runUntil([] { return !pinhostOnTheBus(); }, 5)) << "Pinhost outlived its last client";
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

} // namespace
