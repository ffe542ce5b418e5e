// A text-view object's live view in a real window, typed into with real keys (XTest) through the
// window's input-method context: typed text reaches the object, a character composed by its code
// is marked while composing, the 32,000-character limit beeps and drops what is typed, and an
// address ended by a blank becomes a link of the stack.
#include "../ui/UITestSupport.h"
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXGoToURLAction.h"
#include "deckcore/controls/KXSystemObjectData.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXHypertextLinkContainerAttributes.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXUserObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/text/KXHypertextLink.h"
#include "deckcore/text/KXNonOpaqueTextView.h"
#include "deckcore/text/KXScrollView.h"
#include "deckcore/text/KXSystemTextView.h"
#include "platform/text/AttributedString.h"
#include "platform/text/Font.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/URLOpener.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

// Hands the object what its live view's user does: insertions for address detection, each change
// of the text written back.
class ObjectDelegate : public KXNonOpaqueTextViewDelegate {
public:
    explicit ObjectDelegate(KXSystemTextView* object)
        : object(object)
    {
    }
    virtual ~ObjectDelegate() = default;
    void textViewWillInsertText(KXNonOpaqueTextView* view, const Value& text) override
    {
        object->textViewWillInsertText(view, text);
    }
    void textDidChange(TextView* view) override
    {
        if (writesBack) object->setQuorText(*view->textStorage());
    }
    KXSystemTextView* object;
    // Off, only the insertions reach the object: setting a text searches it on its own.
    bool writesBack = true;
};

struct TypingWindow {
    Ref<plat::Window> window;
    Ref<KXSystemTextView> object;
    std::unique_ptr<ObjectDelegate> delegate;
    KXNonOpaqueTextView* text = nullptr;

    Ref<KXStack> stack;

    // On a card of a stack, which keeps the links that typed addresses make.
    bool open()
    {
        stack = KXUserObject::defaultObject<KXStack>();
        Ref<KXCard> card = KXUserObject::defaultObject<KXCard>();
        object = KXSystemTextView::defaultObject();
        stack->addChild(card.get());
        card->addChild(object.get());
        plat::query<KXMutableGeometryAttributes>(object.get())->setSize({ 300, 140 });
        KXSystemTextViewData* data = object->textViewData();
        data->setRotatable(false);
        data->setEditable(true);
        data->setSelectable(true);
        KXScrollView* scroll = object->enclosingScrollViewForGetAccessor();
        if (!scroll) return false;
        text = object->systemTextViewForGetAccessor();
        text->setTypingAttributes({ { FontAttributeName, Value(plat::Font::createWithName("DejaVuSans", 16)) } });
        delegate = std::make_unique<ObjectDelegate>(object.get());
        text->setDelegate(delegate.get());
        text->setInsertionPointBlinks(false);
        window = plat::Window::create(Rect(200, 300, 320, 160), WindowStyle::Titled);
        if (!window) return false;
        scroll->setFrameOrigin({ 10, 10 });
        window->contentView()->addSubview(scroll);
        if (!showAndWait(*window)) return false;
        window->makeKeyWindow();
        window->makeFirstResponder(text);
        XSetInputFocus(xDisplay(), window->windowSystemID(), RevertToParent, CurrentTime);
        return true;
    }
    std::u16string typed() const { return text->textStorage()->characters(); }
    ~TypingWindow()
    {
        if (text) text->setDelegate(nullptr);
        if (window) window->orderOut();
    }
};

void tap(KeySym sym)
{
    Display* d = xDisplay();
    KeyCode code = XKeysymToKeycode(d, sym);
    XTestFakeKeyEvent(d, code, True, 0);
    XTestFakeKeyEvent(d, code, False, 0);
    XFlush(d);
}

} // namespace

TEST(TextViewTyping, TypedAndComposedTextReachesTheObject)
{
    TypingWindow w;
    ASSERT_TRUE(w.open());
    tap(XK_a);
    tap(XK_b);
    ASSERT_TRUE(runUntil([&] { return w.object->quorPlainText() == "ab"; })) << w.text->string();

    // Control+Shift+U starts a code; "e", "9" compose while marked; space commits U+00E9.
    Display* d = xDisplay();
    KeyCode control = XKeysymToKeycode(d, XK_Control_L), shift = XKeysymToKeycode(d, XK_Shift_L);
    XTestFakeKeyEvent(d, control, True, 0);
    XTestFakeKeyEvent(d, shift, True, 0);
    tap(XK_u);
    XTestFakeKeyEvent(d, shift, False, 0);
    XTestFakeKeyEvent(d, control, False, 0);
    XFlush(d);
    tap(XK_e);
    tap(XK_9);
    ASSERT_TRUE(runUntil([&] { return w.text->hasMarkedText(); })) << w.text->string();
    tap(XK_space);
    ASSERT_TRUE(runUntil([&] { return w.object->quorPlainText() == "ab\u00E9"; })) << w.text->string();
    EXPECT_FALSE(w.text->hasMarkedText());
}

TEST(TextViewTyping, AtTheLimitTypingBeepsAndNothingGoesIn)
{
    int beeps = 0;
    setBeepHandlerForTesting([&] { ++beeps; });
    TypingWindow w;
    ASSERT_TRUE(w.open());
    w.object->setQuorPlainText(std::string(31999, 'a'));
    w.text->setSelectedRange({ 31999, 0 });
    tap(XK_b);
    ASSERT_TRUE(runUntil([&] { return w.typed().size() == 32000; }));
    EXPECT_EQ(beeps, 0);
    tap(XK_c);
    ASSERT_TRUE(runUntil([&] { return beeps == 1; }));
    EXPECT_EQ(w.typed().size(), 32000u);
    // Also over a selection the typing would replace.
    w.text->setSelectedRange({ 10, 5 });
    tap(XK_d);
    ASSERT_TRUE(runUntil([&] { return beeps == 2; }));
    EXPECT_EQ(w.typed().size(), 32000u);
    EXPECT_EQ(w.typed().back(), u'b');
    setBeepHandlerForTesting({});
}

TEST(TextViewTyping, AnAddressEndedByABlankBecomesAStackLinkThatOpensIt)
{
    std::vector<std::string> opened;
    setURLOpenerForTesting([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    TypingWindow w;
    ASSERT_TRUE(w.open());
    w.delegate->writesBack = false;
    auto* links = plat::query<KXHypertextLinkContainerAttributes>(w.stack.get());
    ASSERT_TRUE(links);

    for (KeySym sym :
        { XK_w, XK_w, XK_w, XK_period, XK_e, XK_x, XK_a, XK_m, XK_p, XK_l, XK_e, XK_period, XK_o, XK_r, XK_g })
        tap(sym);
    ASSERT_TRUE(runUntil([&] { return w.text->string() == "www.example.org"; })) << w.text->string();
    // Letters and dots end no word: nothing is searched yet.
    EXPECT_TRUE(links->allLinks().empty());

    tap(XK_space);
    ASSERT_TRUE(runUntil([&] { return w.text->string() == "www.example.org "; })) << w.text->string();
    ASSERT_EQ(links->allLinks().size(), 1u);
    KXHypertextLink* link = links->linkWithTitle("www.example.org");
    ASSERT_TRUE(link && link->actor());
    const KXActor::Actions actions = link->actor()->quorActionsForEvent(KXActionEvent::click());
    ASSERT_EQ(actions.size(), 1u);
    actions[0]->startInContext(nullptr);
    EXPECT_EQ(opened, std::vector<std::string> { "http://www.example.org" });
    setURLOpenerForTesting({});
}
