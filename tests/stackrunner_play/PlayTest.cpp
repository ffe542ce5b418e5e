// The built Stackrunner bundle played as a user plays it (xfwm4, XTest): started bare, its
// demonstration stack shows in a titled window in front, with a menu bar, card 1 as render_cards
// draws it; a click on the arrow shows card 2, Right card 3, End the last card, whose arrow goes
// back to card 1; closing the window ends the program (no hang) with status 0, no sanitizer report and its
// temporary folder empty. Given a stack's path, that stack plays instead.
#include "PlayTestSupport.h"

namespace {

using namespace playtest;

class Play : public PlayFixture {
protected:
    // Closes the window and expects a clean end.
    void expectCleanExit(Child& program, ::Window window)
    {
        closeWindow(window);
        // A hang, not speed: the sanitized program's exit (the leak check) takes seconds on a
        // loaded machine.
        const std::optional<int> status = program.waitExit(kEndSeconds);
        ASSERT_TRUE(status) << "the program did not end after its window closed";
        EXPECT_EQ(*status, 0) << readFile(output());
        EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
        std::error_code ignored;
        EXPECT_TRUE(fs::is_empty(tmp(), ignored)) << "the program left temporary files behind";
    }
};

TEST_F(Play, TheDemoStackPlaysThroughItsArrowAndKeysAndClosingEndsTheProgram)
{
    const std::vector<Pixels> cards = renderedCards(demoStackPath(), folder.path);
    ASSERT_EQ(cards.size(), demostack::kCardCount);

    Child program;
    ASSERT_TRUE(startProgram(program, {}));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());

    EXPECT_FALSE(textProperty(window, "_NET_WM_NAME").empty()) << "the window has no title";
    // The window manager may take a while to bring a new window forward on a busy machine.
    EXPECT_TRUE(quortest::runUntil([&] { return activeWindow() == window; }, quortest::kGenerousSeconds))
        << "the window is not in front";
    // The bar sits above the card, inside the window's content.
    EXPECT_GE(geometryOf(window).height, int(demostack::kCardHeight) + 16) << "no room for a menu bar";

    EXPECT_LE(waitForCard(window, cards[0]), kTolerance) << "card 1";
    const demostack::Frame arrow = demostack::kArrowFrame;
    clickCard(window, arrow.midX(), arrow.midY());
    EXPECT_LE(waitForCard(window, cards[1]), kTolerance) << "the arrow's click";
    typeKey(XK_Right);
    EXPECT_LE(waitForCard(window, cards[2]), kTolerance) << "Right";
    typeKey(XK_End);
    EXPECT_LE(waitForCard(window, cards.back()), kTolerance) << "End";
    clickCard(window, arrow.midX(), arrow.midY());
    EXPECT_LE(waitForCard(window, cards[0]), kTolerance) << "the last card's arrow";

    expectCleanExit(program, window);
}

TEST_F(Play, AStackGivenByItsPathPlaysInsteadOfTheBundlesOwn)
{
    const fs::path variant = folder.path / "Variant.stack";
    ASSERT_TRUE(makeVariant(variant, folder.path));
    const std::vector<Pixels> cards = renderedCards(variant, folder.path);
    const std::vector<Pixels> demo = renderedCards(demoStackPath(), folder.path);
    ASSERT_FALSE(cards.empty());
    ASSERT_FALSE(demo.empty());
    // Otherwise the comparison below could not tell the stacks apart.
    ASSERT_GT(quortest::largestDifference(cards[0], demo[0]), 64);

    Child program;
    ASSERT_TRUE(startProgram(program, { variant.string() }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    EXPECT_LE(waitForCard(window, cards[0]), kTolerance);
    // The given stack is the only window: no question, no second document.
    EXPECT_EQ(windowsOf(program.pid()).size(), 1u);

    expectCleanExit(program, window);
}

} // namespace
