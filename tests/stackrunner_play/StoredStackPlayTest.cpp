// A stored stack whose cards have no painted background plays with white cards, as a new card
// shows: the reading of the stored form gives each card the white background nobody painted.
#include "PlayTestSupport.h"

namespace {

using namespace playtest;

class StoredStackPlay : public PlayFixture { };

TEST_F(StoredStackPlay, CardsWithoutAPaintedBackgroundShowWhite)
{
    const fs::path stack = fs::path(QUOR_DOCUMENT_CORPUS) / "two-cards.stack";
    ASSERT_TRUE(fs::exists(stack)) << stack;
    Pixels white;
    white.width = int(demostack::kCardWidth);
    white.height = int(demostack::kCardHeight);
    white.rgb.assign(size_t(white.width) * size_t(white.height), 0xFFFFFF);

    Child program;
    ASSERT_TRUE(startProgram(program, { stack.string() }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_TRUE(bringForward(window)) << "the window is not in front";
    EXPECT_LE(waitForCard(window, white), kTolerance) << "card 1";
    typeKey(XK_Right);
    EXPECT_LE(waitForCard(window, white), kTolerance) << "card 2";

    closeWindow(window);
    const std::optional<int> status = program.waitExit(kEndSeconds);
    ASSERT_TRUE(status) << "the program did not end after its window closed";
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

} // namespace
