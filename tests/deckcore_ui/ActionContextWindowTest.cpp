// A key mapped to a picture, pressed in a played card's window: the picture shows pressed while
// the key is held and its actions run once the key goes up, or once the window loses the
// keyboard; the key's repeats queued meanwhile are dropped, other events stay queued.
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionExecutionManager.h"
#include "deckcore/actions/KXKeyMapping.h"
#include "deckcore/canvas/KXCardView.h"
#include "deckcore/document/KXDocument.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/pictures/KXImageObject.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/ui/EventQueue.h"
#include "tests/ui/UITestSupport.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// The context of a document played in a window: its card view is the test's.
class WindowedContext : public KXActionExecutionContext {
    QUOR_OBJECT(WindowedContext, KXActionExecutionContext)
public:
    KXCardView* cardView() const override { return view.get(); }
    Ref<KXCardView> view;
};

class ActionContextWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        document->setFileType(KXDocumentType);
        auto card = KXUserObject::defaultObject<KXCard>();
        stack->addChild(card.get());
        picture = KXUserObject::defaultObject<KXImageObject>();
        picture->setCanBeHighlighted(true);
        card->addChild(picture.get());
        document->setStack(stack.get());
        document->setCurrentCard(card.get());

        window = plat::Window::create(Rect(100, 100, 300, 200), WindowStyle::Borderless);
        context = make<WindowedContext>();
        context->setDocument(document.get());
        context->view = make<KXCardView>();
        context->view->initWithFrame(Rect(0, 0, 300, 200));
        window->contentView()->addSubview(context->view.get());
        context->view->setCard(card.get());
        ASSERT_TRUE(showAndWait(*window));
        context->activate();
        context->setKeyMappings({ { KXKeyMapping::keyMappingWithCharacter(u'k', false, false), picture } });
        NotificationCenter::defaultCenter().addObserver(
            this, [this](const Notification& n) { ran.push_back(n.object()); },
            KXActionsForObjectDidFinishNotification);
        EventQueue::discardEventsMatchingMask(EventMask::Any);
    }
    void TearDown() override
    {
        NotificationCenter::defaultCenter().removeObserver(this);
        EventQueue::discardEventsMatchingMask(EventMask::Any);
        context->deactivate();
        context->view->setCard(nullptr);
        context->view->removeFromSuperview();
        window->orderOut();
        window->close();
    }
    Ref<Event> event(EventType type, double timestamp)
    {
        Event::Fields fields;
        fields.type = type;
        fields.characters = type == EventType::KeyDown || type == EventType::KeyUp ? "k" : "";
        fields.timestamp = timestamp;
        fields.window = window.get();
        return Event::create(fields);
    }
    // Presses "k" while `whileHeld` runs on the next turn of the loop (as the user holds the
    // key); answers whether the key was used.
    bool press(std::function<void()> whileHeld)
    {
        RunLoop::main()->performBlock(std::move(whileHeld));
        return context->runActionsForKeyEvent(event(EventType::KeyDown, 1).get());
    }

    Ref<KXDocument> document = make<KXDocument>();
    Ref<KXStack> stack = KXUserObject::defaultObject<KXStack>();
    Ref<KXImageObject> picture;
    Ref<plat::Window> window;
    Ref<WindowedContext> context;
    std::vector<Object*> ran;
};

} // namespace

QUOR_DEFINE_CLASS(WindowedContext, "WindowedContext")

TEST_F(ActionContextWindow, APictureShowsPressedUntilItsKeyGoesUp)
{
    bool highlightedWhileHeld = false;
    bool ranWhileHeld = true;
    EXPECT_TRUE(press([&] {
        highlightedWhileHeld = picture->isHighlightedInInteractiveMode();
        ranWhileHeld = !ran.empty();
        EventQueue::postEvent(event(EventType::KeyDown, 2).get(), false); // a repeat, taken while held
        EventQueue::postEvent(event(EventType::KeyUp, 4).get(), false);
        EventQueue::postEvent(event(EventType::KeyDown, 3).get(), false); // a repeat that came late
        EventQueue::postEvent(event(EventType::MouseMoved, 5).get(), false);
    }));
    EXPECT_TRUE(highlightedWhileHeld);
    EXPECT_FALSE(ranWhileHeld);
    EXPECT_FALSE(picture->isHighlightedInInteractiveMode());
    EXPECT_EQ(ran, std::vector<Object*> { picture.get() });
    EXPECT_EQ(EventQueue::firstQueuedEvent(EventMask::of(EventType::KeyDown)), nullptr);
    EXPECT_NE(EventQueue::firstQueuedEvent(EventMask::of(EventType::MouseMoved)), nullptr);
}

TEST_F(ActionContextWindow, LosingTheKeyboardEndsTheWaitForTheKey)
{
    EXPECT_TRUE(press([&] { EventQueue::postEvent(event(EventType::AppKitDefined, 2).get(), false); }));
    EXPECT_FALSE(picture->isHighlightedInInteractiveMode());
    EXPECT_EQ(ran, std::vector<Object*> { picture.get() });
}
