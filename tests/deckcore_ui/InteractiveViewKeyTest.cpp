// The interactive view's keys, as the X server delivers them: mapped keys stop at the canvas
// layers, a menu's key equivalent is never interpreted (compared on the characters and the
// modifiers a key equivalent is told by, the function-key flags the platform gives included),
// and during a slideshow no key becomes a command. Gesture sequences: a rotation within a pinch
// is dropped until every sequence has ended.
#include "../deckcore/DocumentTestSupport.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/canvas/KXCanvasRootLayerMixin.h"
#include "deckcore/canvas/KXSimpleCanvasSublayer.h"
#include "deckcore/canvas/KXUserObjectInteractiveView.h"
#include "deckcore/document/KXDocumentStoring.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/player/KXPlayerCardView.h"
#include "deckcore/player/KXPlayerView.h"
#include "platform/ui/Event.h"
#include "platform/ui/MenuShortcutSource.h"
#include "tests/ui/UITestSupport.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <set>

using namespace plat;
using namespace quortest;

namespace {

// A canvas layer standing in for the interaction layer: it takes the keys it is told are mapped
// and every key command, and every gesture over the view; it records what it is asked.
class KeyRecorder : public KXSimpleCanvasSublayer {
    QUOR_OBJECT(KeyRecorder, KXSimpleCanvasSublayer)
public:
    bool handleRawKeyDownEvent(Event* event) override
    {
        keys.push_back(event->characters());
        return mapped.count(event->characters()) != 0;
    }
    bool handleKeyEventSelector(Sel selector) override
    {
        commands.push_back(selector.name());
        return true;
    }
    KXCanvasSublayer* hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
        Point, bool, uint32_t, uint32_t, KXCanvasHitTestInfo*) override
    {
        return this;
    }
    bool handleMagnificationGestureWithEventHitTestInfo(Event*, Object*) override
    {
        gestures.push_back("magnify");
        return true;
    }
    bool handleRotationGestureWithEventHitTestInfo(Event*, Object*) override
    {
        gestures.push_back("rotate");
        return true;
    }

    std::set<std::string> mapped;
    std::vector<std::string> keys, commands, gestures;
};

// The view's superview: what the interactive view's base class passes on reaches it.
class KeyWitness : public View {
    QUOR_OBJECT(KeyWitness, View)
public:
    void keyDown(Event* event) override { keys.push_back(event->characters()); }
    void insertText(const std::string& text) override { texts.push_back(text); }
    std::vector<std::string> keys, texts;
};

// A player view whose slideshow state the test sets.
class SlideshowPlayerView : public KXPlayerView {
    QUOR_OBJECT(SlideshowPlayerView, KXPlayerView)
public:
    bool isSlideshow() const override { return slideshow; }
    bool slideshow = false;
};

// The document's run context, shown in a player card view of that player view.
class SlideshowContext : public KXActionExecutionContext {
    QUOR_OBJECT(SlideshowContext, KXActionExecutionContext)
public:
    KXCardView* cardView() const override { return cardView_.get(); }
    Ref<KXPlayerCardView> cardView_;
};

class SlideshowDocument : public KXDocumentStoring {
    QUOR_OBJECT(SlideshowDocument, KXDocumentStoring)
public:
    Ref<KXActionExecutionContext> newActionExecutionContext() override
    {
        auto context = make<SlideshowContext>();
        context->setDocument(this);
        context->cardView_ = KXPlayerCardView::create(Rect(0, 0, 100, 100));
        context->cardView_->setPlayerView(player.get());
        return context;
    }
    Ref<SlideshowPlayerView> player = make<SlideshowPlayerView>();
};

class InteractiveViewKeys : public documenttest::DocumentTestBase {
protected:
    void SetUp() override
    {
        DocumentTestBase::SetUp();
        document = documenttest::makeDocument<SlideshowDocument>();
        auto* card = objectCast<KXCard>(document->stack()->quorChildAtIndex(0));
        ASSERT_TRUE(card);
        window = plat::Window::create(Rect(200, 300, 200, 150), WindowStyle::Titled);
        ASSERT_TRUE(window);
        witness = make<KeyWitness>();
        witness->setFrame(Rect(0, 0, 200, 150));
        window->contentView()->addSubview(witness.get());
        view = KXUserObjectInteractiveView::create(Rect(0, 0, 200, 150));
        witness->addSubview(view.get());
        view->setUserObject(card);
        recorder = make<KeyRecorder>();
        view->rootCanvasLayer()->addSublayer(recorder.get());
        ASSERT_TRUE(view->rootCanvasLayer()->isRunning());
        ASSERT_TRUE(showAndWait(*window));
        window->makeKeyWindow();
        window->makeFirstResponder(view.get());
        XSetInputFocus(xDisplay(), window->windowSystemID(), RevertToParent, CurrentTime);
    }
    void TearDown() override
    {
        MenuShortcutSource::removeAllShortcuts();
        if (view) {
            if (recorder) view->rootCanvasLayer()->removeSublayer(recorder.get());
            view->setUserObject(nullptr);
        }
        if (document) {
            auto* context = objectCast<SlideshowContext>(document->actionExecutionContext());
            if (context && context->cardView_) context->cardView_->setPlayerView(nullptr);
        }
        if (window) window->orderOut();
        DocumentTestBase::TearDown();
    }

    // Presses and releases `key` with `modifiers` held, and waits until the view has taken it.
    void press(KeySym key, std::initializer_list<KeySym> modifiers = {})
    {
        Display* d = xDisplay();
        const size_t before = recorder->keys.size();
        for (KeySym m : modifiers) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, 0);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, 0);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, 0);
        for (KeySym m : modifiers) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), False, 0);
        XFlush(d);
        ASSERT_TRUE(runUntil([&] { return recorder->keys.size() > before; }));
    }

    Ref<SlideshowDocument> document;
    Ref<plat::Window> window;
    Ref<KeyWitness> witness;
    Ref<KXUserObjectInteractiveView> view;
    Ref<KeyRecorder> recorder;
};

} // namespace

QUOR_DEFINE_CLASS(KeyRecorder, "InteractiveViewKeyTestKeyRecorder")
QUOR_DEFINE_CLASS(KeyWitness, "InteractiveViewKeyTestKeyWitness")
QUOR_DEFINE_CLASS(SlideshowPlayerView, "InteractiveViewKeyTestSlideshowPlayerView")
QUOR_DEFINE_CLASS(SlideshowContext, "InteractiveViewKeyTestSlideshowContext")
QUOR_DEFINE_CLASS(SlideshowDocument, "InteractiveViewKeyTestSlideshowDocument")

TEST_F(InteractiveViewKeys, MappedKeysMenuKeysAndSlideshowsDecideWhatIsInterpreted)
{
    using Strings = std::vector<std::string>;
    struct Case {
        const char* name;
        KeySym key;
        std::initializer_list<KeySym> modifiers;
        std::vector<MenuShortcut> shortcuts;
        bool slideshow;
        Strings commands; // what the key bindings made of the key
        Strings passedOn; // what reached the base class's key-down
    };
    const std::string home = "\xEF\x9C\xA9"; // U+F729
    const Case cases[] = {
        // Nothing special: Return is a command the layers take, so it goes no further.
        { "Return", XK_Return, {}, {}, false, { "insertNewline:" }, {} },
        // Mapped and a menu's key: the actions only.
        { "mapped menu key", XK_k, { XK_Alt_L }, { { "k", EventModifier::Option } }, false, {}, {} },
        // A menu's key no action takes: not interpreted, passed on.
        { "menu key", XK_Return, { XK_Alt_L }, { { "\r", EventModifier::Option } }, false, {}, { "\r" } },
        // Control is not compared.
        { "menu key with Control", XK_Return, { XK_Control_L, XK_Alt_L }, { { "\r", EventModifier::Option } }, false,
            {}, { "\r" } },
        // The function flag the platform gives Home is part of the comparison.
        { "Home as a menu key", XK_Home, {}, { { home, EventModifier::Function } }, false, {}, { home } },
        { "Home with other flags", XK_Home, {}, { { home, 0 } }, false, { "scrollToBeginningOfDocument:" }, {} },
        // During a slideshow Return and Escape are no commands; a mapped key still runs.
        { "Return in a slideshow", XK_Return, {}, {}, true, {}, { "\r" } },
        { "Escape in a slideshow", XK_Escape, {}, {}, true, {}, { "\x1b" } },
        { "mapped key in a slideshow", XK_k, {}, {}, true, {}, {} },
    };
    recorder->mapped = { "k" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuShortcutSource::removeAllShortcuts();
        for (const MenuShortcut& s : c.shortcuts) ASSERT_TRUE(MenuShortcutSource::addShortcut(s.key, s.modifiers));
        document->player->slideshow = c.slideshow;
        recorder->keys.clear();
        recorder->commands.clear();
        witness->keys.clear();
        witness->texts.clear();

        press(c.key, c.modifiers);
        EXPECT_EQ(recorder->commands, c.commands);
        EXPECT_EQ(witness->keys, c.passedOn);
        EXPECT_EQ(witness->texts, Strings {});
        EXPECT_FALSE(view->isWithinDefaultKeyDownImplementation());
    }
    document->player->slideshow = false;
}

TEST(MenuShortcutSource, KeepsTheComparedModifiersAndLeavesControlAcceleratorsOut)
{
    EXPECT_FALSE(MenuShortcutSource::addShortcut("q", EventModifier::Control));
    EXPECT_FALSE(MenuShortcutSource::addShortcut("s", EventModifier::Control | EventModifier::Shift));
    EXPECT_FALSE(MenuShortcutSource::addShortcut("", EventModifier::Command));
    EXPECT_TRUE(MenuShortcutSource::shortcuts().empty());

    EXPECT_TRUE(MenuShortcutSource::addShortcut("n", EventModifier::Command | EventModifier::Control | 0x3));
    EXPECT_EQ(MenuShortcutSource::shortcuts(), (std::vector<MenuShortcut> { { "n", EventModifier::Command } }));
    EXPECT_TRUE(MenuShortcutSource::isShortcut("n", EventModifier::Command | EventModifier::CapsLock));
    EXPECT_FALSE(MenuShortcutSource::isShortcut("n", EventModifier::Command | EventModifier::Shift));
    EXPECT_FALSE(MenuShortcutSource::isShortcut("N", EventModifier::Command));
    MenuShortcutSource::removeAllShortcuts();
    EXPECT_FALSE(MenuShortcutSource::isShortcut("n", EventModifier::Command));
}

namespace {

Ref<Event> gestureEvent(EventType type)
{
    Event::Fields fields;
    fields.type = type;
    return Event::create(fields);
}

} // namespace

TEST_F(InteractiveViewKeys, ARotationWithinAPinchIsDroppedUntilEverySequenceEnds)
{
    auto send = [&](EventType type) {
        Ref<Event> event = gestureEvent(type);
        switch (type) {
        case EventType::BeginGesture:
            view->beginGestureWithEvent(event.get());
            break;
        case EventType::EndGesture:
            view->endGestureWithEvent(event.get());
            break;
        case EventType::Magnify:
            view->magnifyWithEvent(event.get());
            break;
        default:
            view->rotateWithEvent(event.get());
            break;
        }
    };
    using T = EventType;
    // Two nested sequences: the rotations stay dropped until the outer one ends too.
    for (T type : { T::BeginGesture, T::Magnify, T::BeginGesture, T::Rotate, T::EndGesture, T::Rotate, T::Magnify,
             T::EndGesture, T::BeginGesture, T::Rotate, T::Magnify, T::EndGesture })
        send(type);
    EXPECT_EQ(recorder->gestures, (std::vector<std::string> { "magnify", "magnify", "rotate" }));
    EXPECT_EQ(view->numberOfCurrentGestures(), 0u);
    EXPECT_EQ(view->handledGestureName(), "");

    // Ends without beginnings do not count below zero: the next sequence is one sequence.
    send(T::EndGesture);
    send(T::EndGesture);
    recorder->gestures.clear();
    send(T::BeginGesture);
    send(T::Rotate);
    EXPECT_EQ(view->numberOfCurrentGestures(), 1u);
    EXPECT_EQ(view->countOfRotateEvents(), 1u);
    send(T::EndGesture);
    EXPECT_EQ(view->numberOfCurrentGestures(), 0u);
    send(T::Magnify);
    EXPECT_EQ(recorder->gestures, (std::vector<std::string> { "rotate", "magnify" }));
}

TEST(InteractiveViewWithoutTree, AViewMadeOnlyToDrawNeverMakesARoot)
{
    auto view = make<KXUserObjectInteractiveView>();
    view->initWithFrameIgnoreCreateRootCanvasLayer(Rect(0, 0, 100, 100), true);
    EXPECT_EQ(view->rootCanvasLayer(), nullptr);
    view->beginGestureWithEvent(gestureEvent(EventType::BeginGesture).get());
    view->magnifyWithEvent(gestureEvent(EventType::Magnify).get());
    view->endGestureWithEvent(gestureEvent(EventType::EndGesture).get());
    view->keyDown(gestureEvent(EventType::KeyDown).get());
    EXPECT_EQ(view->rootCanvasLayerCreateIfNeeded(true), nullptr);
}
