// The "go to card" sheet on the player's window under a window manager (xfwm4, compositor off):
// the command opens the panel as a dialog transient for the player's window, and "quiz" typed on
// the keyboard (XTest) followed by Return shows the card titled "Quiz".
#include "../ui/UITestSupport.h"
#include "../ui_wm/WindowManagerProcess.h"
#include "deckcore/app/KXGoToCardSheetController.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXPlayerDocument.h"
#include "deckcore/player/KXPlayerWindowController.h"
#include "platform/ui/TextView.h"

#include <X11/Xutil.h>

#undef Above
#undef Below
#undef Status

using namespace quortest;

namespace {

// Runs the sheet from command to result with real key events. Each test gets its own window
// manager and a document on a three-card stack, with the first card current and a window
// controller attached. The test shows the window, opens the sheet, types into it and polls with
// runUntil, because focus and keystrokes arrive through the X server some time after the call that
// caused them.
class GoToCardSheetWindow : public testing::Test {
protected:
    void SetUp() override
    {
        std::string failure = manager_.start();
        ASSERT_TRUE(failure.empty()) << failure;
        stack = KXUserObject::defaultObject<KXStack>();
        stack->setQuorCardSize(plat::Size(200, 150));
        for (const char* title : { "One", "Quiz", "Three" }) {
            auto card = KXUserObject::defaultObject<KXCard>();
            card->setTitle(std::string(title));
            stack->addChild(card.get());
        }
        document = plat::make<KXPlayerDocument>();
        document->setFileType(KXDocumentType);
        document->setStack(stack.get());
        document->setCurrentCard(card(0));
        controller = plat::make<KXPlayerWindowController>();
        document->setMainWindowController(controller.get());
        document->addWindowController(controller.get());
    }
    void TearDown() override
    {
        // A failed ASSERT in SetUp returns early, yet googletest still calls TearDown, so
        // controller and document may be null here.
        if (controller) {
            // After a full pass the sheet has already ended; it is still running only when an
            // assertion left the test midway.
            if (KXGoToSpecificCardController* sheet = document->goToSpecificCardController())
                if (sheet->isRunning()) sheet->cancel(nullptr);
            if (plat::Window* w = controller->window()) w->orderOut();
            document->removeWindowControllers();
        }
        manager_.stop();
    }
    KXCard* card(size_t index) { return plat::objectCast<KXCard>(stack->quorChildAtIndex(index)); }

    // XTest keys go to whichever window has the focus, so wait until the target is the key window
    // before calling this. No modifier is pressed, so XK_q types a lowercase q.
    static void typeKey(KeySym symbol)
    {
        Display* d = xDisplay();
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, symbol), True, 0);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, symbol), False, 0);
        XFlush(d);
    }

    WindowManagerProcess manager_;
    plat::Ref<KXStack> stack;
    plat::Ref<KXPlayerDocument> document;
    plat::Ref<KXPlayerWindowController> controller;
};

} // namespace

TEST_F(GoToCardSheetWindow, QuizAndReturnShowTheCardTitledQuiz)
{
    document->showWindows();
    plat::Window* player = controller->window();
    ASSERT_TRUE(player);
    ASSERT_TRUE(runUntil([&] { return player->isVisible() && player->isKeyWindow(); }));

    ASSERT_TRUE(document->performCommand("goToSpecificCard:", nullptr));
    KXGoToSpecificCardController* sheet = document->goToSpecificCardController();
    ASSERT_TRUE(sheet && sheet->isRunning());
    plat::Window* panel = sheet->panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(player->attachedSheet(), panel);
    ASSERT_TRUE(runUntil([&] { return panel->isVisible() && panel->isKeyWindow(); }));
    // The field starts with the title of the current card, card(0).
    EXPECT_EQ(sheet->cardIndexField()->string(), "One");

    // What the window manager was told: a dialog transient for the player's window.
    Display* d = xDisplay();
    ::Window transientFor = 0;
    ASSERT_TRUE(XGetTransientForHint(d, panel->windowSystemID(), &transientFor));
    EXPECT_EQ(transientFor, player->windowSystemID());

    for (KeySym key : { XK_q, XK_u, XK_i, XK_z }) typeKey(key);
    // The typed text must have replaced "One", not been added to it. Waiting for all four letters
    // also keeps Return from acting on a partial title.
    ASSERT_TRUE(runUntil([&] { return sheet->cardIndexField()->string() == "quiz"; }))
        << sheet->cardIndexField()->string();
    typeKey(XK_Return);
    // Lowercase "quiz" has to find "Quiz" at index 1, so the match ignores case.
    ASSERT_TRUE(runUntil([&] { return !sheet->isRunning() && document->currentCard() == card(1); }));
    EXPECT_TRUE(runUntil([&] { return controller->cardView() && controller->cardView()->card() == card(1); }));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(player->attachedSheet(), nullptr);
}
