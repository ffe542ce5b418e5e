// The pointer actions on a played card's window: the cursor-position action puts the pointer on
// the card point it names, as the X server reports it.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/library/KXCursorVolumeActions.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/ui/UITestSupport.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// The context of a document played in a window: its card view is the test's.
class PointerWindowContext : public KXActionExecutionContext {
    QUOR_OBJECT(PointerWindowContext, KXActionExecutionContext)
public:
    // Hands out a plain pointer while the Ref below keeps the view; null until the test assigns
    // one.
    KXCardView* cardView() const override { return view.get(); }
    Ref<KXCardView> view;
};

} // namespace

QUOR_DEFINE_CLASS(PointerWindowContext, "SystemActionsPointerWindowContext")

TEST(SystemActionsWindow, CursorPositionPutsThePointerOnTheCardPointItNames)
{
    auto document = make<KXDocument>();
    document->setFileType(KXDocumentType);
    auto stack = KXUserObject::defaultObject<KXStack>();
    stack->setQuorCardSize(Size(640, 480));
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    document->setStack(stack.get());
    document->setCurrentCard(card.get());

    // Qualified because X11 declares a global Window too, and with plat's names brought in the
    // bare one would be ambiguous.
    Ref<plat::Window> window = plat::Window::create(Rect(100, 100, 640, 480), WindowStyle::Borderless);
    auto context = make<PointerWindowContext>();
    context->setDocument(document.get());
    context->view = make<KXCardView>();
    context->view->initWithFrame(Rect(0, 0, 640, 480));
    window->contentView()->addSubview(context->view.get());
    context->view->setCard(card.get());
    ASSERT_TRUE(showAndWait(*window));
    context->activate();

    auto action = make<KXSetCursorPositionAction>();
    // The click is only the action's trigger in the model; the test sends none and starts the
    // action itself below.
    action->setEvents({ Ref<KXActionEvent>(KXActionEvent::click()) });
    card->actor()->setActions({ action });
    int finishes = 0;
    // The address of the counter serves as the observer's key, and the action as the filter, so
    // other actions' finishes are not counted.
    NotificationCenter::defaultCenter().addObserver(
        &finishes, [&](const Notification&) { ++finishes; }, KXQuorActionDidFinishNotification, action.get());

    // Where the X server has the pointer, on the card's window (top left, y down).
    auto pointerOnWindow = [&] {
        plat::synchronizeWithDisplay();
        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = -1, y = -1;
        unsigned mask = 0;
        // x and y are relative to the window, so its place at (100, 100) on the screen does not
        // enter. The view fills the window at the card's own size, which makes a window pixel a
        // card point.
        XQueryPointer(xDisplay(), window->windowSystemID(), &root, &child, &rootX, &rootY, &x, &y, &mask);
        return Point(x, y);
    };
    // Positions count from the card's centre with y up, card points from its top left with y down:
    // x is 320 + px and y is 240 - py, so (-300, -200) gives (20, 440).
    struct Case {
        Point position;
        Point cardPoint;
    } cases[] = { { Point(10, 20), Point(330, 220) }, { Point(0, 0), Point(320, 240) },
        { Point(-300, -200), Point(20, 440) } };
    for (const Case& c : cases) {
        action->setCursorPosition(c.position);
        action->startInContext(context.get());
        // The pointer's move may show at the server later than the call returns, hence the wait
        // instead of a single look.
        EXPECT_TRUE(runUntil([&] { return pointerOnWindow() == c.cardPoint; }))
            << c.position.x << ", " << c.position.y << " gave " << pointerOnWindow().x << ", " << pointerOnWindow().y;
    }
    EXPECT_EQ(finishes, 3);

    // Taken down in the reverse order of the setup. The observer goes first, as its block refers
    // to the local counter.
    NotificationCenter::defaultCenter().removeObserver(&finishes);
    card->actor()->setActions({});
    context->deactivate();
    context->view->setCard(nullptr);
    context->view->removeFromSuperview();
    window->orderOut();
    window->close();
}
