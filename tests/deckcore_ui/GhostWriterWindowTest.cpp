// A ghost writer typing into a text view of a card played in a real window (Xvfb): the player's
// card view activates the target's live view, the characters go in at the caret, and the moves
// and the backspace are the live view's own commands.
#include "../deckcore/DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/library/KXGhostWriterAction.h"
#include "deckcore/library/KXGhostWriterActionPerformer.h"
#include "deckcore/library/KXGhostWriterCommand.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "tests/ui/UITestSupport.h"

using namespace plat;
using namespace quortest;

namespace {

// The context of the played document: its card view is the test's window's.
class PlayedContext : public KXActionExecutionContext {
    QUOR_OBJECT(PlayedContext, KXActionExecutionContext)
public:
    // Lends out the view without giving up ownership: the Ref below keeps it alive, and the answer
    // is null until the test assigns that member.
    KXCardView* cardView() const override { return view.get(); }
    Ref<KXPlayerCardView> view;
};

// Builds a text view that can be typed into. The frame is split in two: its size goes to the
// geometry and its origin into a translation, so { 40, 240, 400, 120 } becomes 400 by 120 moved by
// (40, 240). With the test's two frames the upper view ends at 160 and the lower starts at 240, so
// they don't overlap.
Ref<KXSystemTextView> editableTextView(const std::string& text, Rect frame)
{
    Ref<KXSystemTextView> object = KXSystemTextView::defaultObject();
    KXSystemTextViewData* data = object->textViewData();
    data->setRotatable(false);
    data->setEditable(true);
    data->setSelectable(true);
    auto* geometry = query<KXMutableGeometryAttributes>(object.get());
    geometry->setSize(frame.size);
    geometry->setAffineTransform(transformMakeTranslation(frame.origin.x, frame.origin.y));
    // The font is set even when the text is empty.
    object->setQuorText(*AttributedString::createWithUTF8(
        text, { { FontAttributeName, Value(plat::Font::createWithName("DejaVuSans", 18)) } }));
    return object;
}

} // namespace

QUOR_DEFINE_CLASS(PlayedContext, "GhostWriterWindowTestContext")

TEST(GhostWriterWindow, TypesMovesAndDeletesInTheLiveTextViewOfThePlayedCard)
{
    // Declared first, so it is destroyed last, after the Refs below have let go of their objects.
    AutoreleasePool pool;
    auto document = documenttest::makeDocument<KXDocumentStoring>();
    auto stack = KXUserObject::defaultObject<KXStack>();
    auto card = KXUserObject::defaultObject<KXCard>();
    stack->addChild(card.get());
    Ref<KXSystemTextView> text = editableTextView("", { 40, 40, 400, 120 });
    // The control: no command names this view, so its text has to come through unchanged.
    Ref<KXSystemTextView> other = editableTextView("other", { 40, 240, 400, 120 });
    card->addChild(text.get());
    card->addChild(other.get());
    document->setStack(stack.get());
    document->setCurrentCard(card.get());

    Ref<plat::Window> window = plat::Window::create(Rect(100, 100, 640, 480), WindowStyle::Borderless);
    auto context = make<PlayedContext>();
    context->setDocument(document.get());
    context->view = KXPlayerCardView::create(Rect(0, 0, 640, 480));
    window->contentView()->addSubview(context->view.get());
    context->view->setCard(card.get());
    // What follows needs a live view in a window that is on screen, so the test ends here if the
    // window never shows.
    ASSERT_TRUE(showAndWait(*window));
    context->view->activate();
    context->activate();

    auto writer = make<KXGhostWriterAction>();
    // The click event belongs to the action's setup; no click is sent, and the test starts the
    // writer itself through startInContext().
    writer->addActionEvent(KXActionEvent::click());
    card->actor()->setActions({ writer });
    using Command = Ref<KXGhostWriterCommand>;
    // Traced with | as the caret: "Helo|", left "Hel|o", "l" gives "Hell|o", right "Hello|", then
    // "Hello world!|", and the backspace takes the "!". A lost move shows in the result: without
    // the left it would be "Helol world", without the right "Hell worldo".
    writer->setCommands({ Command(KXGhostWriterTargetCommand::initWithTargetObjectUID(text->UID())),
        Command(KXGhostWriterSpeedCommand::initWithSpeed(2)),
        Command(KXGhostWriterTypeTextCommand::initWithStringToType("Helo")),
        Command(KXGhostWriterStuffCommand::initWithStuffType(KXGhostWriterMoveLeft)),
        Command(KXGhostWriterTypeTextCommand::initWithStringToType("l")),
        Command(KXGhostWriterStuffCommand::initWithStuffType(KXGhostWriterMoveRight)),
        Command(KXGhostWriterTypeTextCommand::initWithStringToType(" world!")),
        Command(KXGhostWriterStuffCommand::initWithStuffType(KXGhostWriterBackspace)) });
    // Does two jobs: the flag the wait looks at, and, by its address, the key under which the
    // observer is added and later removed.
    bool finished = false;
    // Registered before the start, so a finish told early is not missed, and limited to
    // notifications from this writer.
    NotificationCenter::defaultCenter().addObserver(
        &finished, [&finished](const Notification&) { finished = true; }, KXQuorActionDidFinishNotification,
        writer.get());
    writer->startInContext(context.get());
    // An EXPECT and not an ASSERT, so that a failed wait still reaches the removal of the observer
    // and the teardown.
    EXPECT_TRUE(runUntil([&] { return finished; }));
    // The lambda holds a reference to a local variable, so it must be gone before the test
    // returns.
    NotificationCenter::defaultCenter().removeObserver(&finished);

    // The edit session ends with the player's; the text view then holds what was typed.
    context->view->deactivateActiveTextField();
    EXPECT_EQ(text->quorText()->string(), "Hello world");
    EXPECT_EQ(other->quorText()->string(), "other");
    // The performer is a shared object that this test doesn't own, so the finish notification
    // alone is not enough: nothing may be left in its queue.
    EXPECT_TRUE(KXGhostWriterActionPerformer::sharedGhostWriterActionPerformer()->actionsQueue().empty());

    // Undone from the inside out: the context was activated last and goes first, then the view
    // lets go of its card before it leaves the window.
    context->deactivate();
    context->view->deactivate();
    context->view->setCard(nullptr);
    context->view->removeFromSuperview();
    window->orderOut();
    window->close();
}
