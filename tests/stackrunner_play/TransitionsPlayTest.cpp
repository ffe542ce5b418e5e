// Card changes through transitions leave the player as it was before them: after each change the
// keys, the Go menu and a click each move exactly one card. The demo stack's first four cards,
// with arrows whose clicks play Fade, PushLeft, Twirl and Zoom, lasting a second and lasting
// nothing.
#include "PlayTestSupport.h"

namespace {

using namespace playtest;

// How a step moves on one card.
enum class Move { Click, Right, PageDown, GoNext };

const char* nameOf(Move move)
{
    switch (move) {
    case Move::Click:
        return "a click on the arrow";
    case Move::Right:
        return "Right";
    case Move::PageDown:
        return "Page Down";
    case Move::GoNext:
        return "Go > Next Card";
    }
    return "";
}

// The Go menu's place in the bar and Next Card's in the menu.
constexpr size_t kGoMenu = 2, kNextCardItem = 2;

class TransitionsPlay : public PlayFixture {
protected:
    void playThroughTransitionsLasting(double seconds);
};

void TransitionsPlay::playThroughTransitionsLasting(double seconds)
{
    const fs::path stack = folder.path / "Transitions.stack";
    ASSERT_TRUE(makeDemoStack({ "--transitions", std::to_string(seconds) }, stack, folder.path));
    const std::vector<Pixels> cards = renderedCards(stack, folder.path);
    ASSERT_EQ(cards.size(), demostack::kShapeCardCount);

    Child program;
    ASSERT_TRUE(startProgram(program, { stack.string() }));
    const ::Window window = waitForPlayerWindow(program);
    ASSERT_NE(window, 0u) << "no player window; the program said:\n" << readFile(output());
    ASSERT_LE(waitForCard(window, cards[0]), kTolerance) << "card 1";
    ASSERT_TRUE(bringForward(window)) << "the window is not in front";

    // Each arrow's transition is followed once by each other way of moving on, and by a click on
    // the next arrow: from card 1, the arrows play their transitions in turn (1 → 2 Fade, 2 → 3
    // PushLeft, 3 → 4 Twirl, 4 → 1 Zoom).
    const Move steps[] = { Move::Click, Move::Right, Move::Click, Move::PageDown, Move::Click, Move::GoNext,
        Move::Click, Move::Click, Move::Click, Move::Click, Move::Right, Move::Click, Move::PageDown, Move::Click,
        Move::GoNext, Move::Click };
    size_t shown = 0;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Move move = steps[i];
        const std::string what = std::string(nameOf(move)) + " on card " + std::to_string(shown + 1)
            + (move == Move::Click ? std::string(" (") + demostack::kArrowTransitions[shown] + ")" : "") + ", step "
            + std::to_string(i + 1);
        switch (move) {
        case Move::Click:
            clickCard(window, demostack::kArrowFrame.midX(), demostack::kArrowFrame.midY());
            break;
        case Move::Right:
            typeKey(XK_Right);
            break;
        case Move::PageDown:
            typeKey(XK_Next);
            break;
        case Move::GoNext:
            ASSERT_TRUE(chooseMenuItem(window, kGoMenu, kNextCardItem)) << what << ": the Go menu did not open";
            break;
        }
        shown = (shown + 1) % demostack::kShapeCardCount;
        ASSERT_LE(waitForCard(window, cards[shown]), kTolerance)
            << what << " shows no card " << shown + 1 << "; the program said:\n"
            << readFile(output());
    }
    // Nothing was held back for the next click to let through: a click where card 1 has nothing,
    // then Right, shows card 2.
    ASSERT_EQ(shown, 0u);
    clickCard(window, 600, 20);
    typeKey(XK_Right);
    EXPECT_LE(waitForCard(window, cards[1]), kTolerance) << "a held-back move ran";

    closeWindow(window);
    const std::optional<int> status = program.waitExit(kEndSeconds);
    ASSERT_TRUE(status) << "the program did not end after its window closed";
    EXPECT_EQ(*status, 0) << readFile(output());
    EXPECT_FALSE(hasSanitizerReport(readFile(output()))) << readFile(output());
}

TEST_F(TransitionsPlay, EveryWayOfMovingOnWorksAfterEachTransitionOfASecond) { playThroughTransitionsLasting(1); }

// What transitionWithName gives unless told otherwise.
TEST_F(TransitionsPlay, EveryWayOfMovingOnWorksAfterEachTransitionOfNoTime) { playThroughTransitionsLasting(0); }

} // namespace
