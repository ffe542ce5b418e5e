// The text view in a real window with real keys (XTest): typing through the window's
// input-method context (the simple context, named by the test registration), composing a
// character by its code, the context's cursor following the caret, and the display bell.
#include "UITestSupport.h"
#include "platform/text/Font.h"
#include "platform/text/TextStorage.h"
#include "platform/ui/TextView.h"

#include <gtest/gtest.h>

using namespace plat;
using namespace quortest;

namespace {

struct TypingWindow {
    Ref<plat::Window> window;
    Ref<TextView> view;

    bool open()
    {
        window = plat::Window::create(Rect(200, 300, 320, 160), WindowStyle::Titled);
        if (!window) return false;
        view = TextView::create(Rect(10, 10, 300, 140));
        view->setInsertionPointBlinks(false);
        view->setTypingAttributes({ { FontAttributeName, Value(plat::Font::createWithName("DejaVuSans", 16)) } });
        window->contentView()->addSubview(view.get());
        if (!showAndWait(*window)) return false;
        window->makeKeyWindow();
        window->makeFirstResponder(view.get());
        XSetInputFocus(xDisplay(), window->windowSystemID(), RevertToParent, CurrentTime);
        return true;
    }
    ~TypingWindow()
    {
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

std::u16string textOf(const TextView& view) { return view.textStorage()->characters(); }

} // namespace

TEST(TextViewInputMethod, TypedKeysAndACharacterComposedByItsCode)
{
    TypingWindow w;
    ASSERT_TRUE(w.open());
    EXPECT_TRUE(inputMethodStateForTesting(w.window.get()).focused);

    tap(XK_a);
    tap(XK_b);
    ASSERT_TRUE(runUntil([&] { return textOf(*w.view) == u"ab"; })) << w.view->string();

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
    ASSERT_TRUE(runUntil([&] { return w.view->hasMarkedText() && w.view->markedRange().length == 3; }))
        << w.view->string();
    EXPECT_EQ(w.view->markedRange().location, 2u);
    tap(XK_space);
    ASSERT_TRUE(runUntil([&] { return textOf(*w.view) == u"ab\u00E9"; })) << w.view->string();
    EXPECT_FALSE(w.view->hasMarkedText());
    EXPECT_EQ(w.view->selectedRange(), (Range { 3, 0 }));

    // Keys the context lets go still reach the key table.
    tap(XK_BackSpace);
    ASSERT_TRUE(runUntil([&] { return textOf(*w.view) == u"ab"; })) << w.view->string();
}

TEST(TextViewInputMethod, TheContextsCursorFollowsTheCaret)
{
    TypingWindow w;
    ASSERT_TRUE(w.open());
    tap(XK_w);
    ASSERT_TRUE(runUntil([&] { return textOf(*w.view) == u"w"; }));
    auto expected = [&] {
        Rect caret = w.view->convertRectToView(w.view->insertionPointRect(), nullptr);
        int height = gdk_window_get_height(gdkWindowOf(*w.window));
        return std::pair<int, int>(int(std::floor(caret.origin.x)), int(std::floor(height - caret.maxY())));
    };
    InputMethodStateForTesting state = inputMethodStateForTesting(w.window.get());
    EXPECT_EQ(std::pair(state.cursorX, state.cursorY), expected());
    int afterOne = state.cursorX;

    tap(XK_w);
    ASSERT_TRUE(runUntil([&] { return textOf(*w.view) == u"ww"; }));
    state = inputMethodStateForTesting(w.window.get());
    EXPECT_GT(state.cursorX, afterOne);
    EXPECT_EQ(std::pair(state.cursorX, state.cursorY), expected());
    EXPECT_GT(state.cursorHeight, 10);

    // Moving the caret in code moves the context's cursor too.
    w.view->setSelectedRange({ 0, 0 });
    state = inputMethodStateForTesting(w.window.get());
    EXPECT_LT(state.cursorX, afterOne);
    EXPECT_EQ(std::pair(state.cursorX, state.cursorY), expected());

    // Another first responder takes the context's focus away.
    w.window->makeFirstResponder(nullptr);
    EXPECT_FALSE(inputMethodStateForTesting(w.window.get()).focused);
}

TEST(TextViewInputMethod, TheSurroundingTextIsTheCaretsParagraphInUTF8)
{
    TypingWindow w;
    ASSERT_TRUE(w.open());
    w.view->insertText("first\nw\xC3\xB6rld \xF0\x9F\x98\x80 end\nlast");
    // The caret after the emoji (two UTF-16 units, four UTF-8 bytes).
    w.view->setSelectedRange({ 14, 0 });
    auto* context = static_cast<GtkIMContext*>(inputMethodStateForTesting(w.window.get()).toolkitContext);
    ASSERT_NE(context, nullptr);
    gchar* text = nullptr;
    gint cursor = -1;
    ASSERT_TRUE(gtk_im_context_get_surrounding(context, &text, &cursor));
    EXPECT_STREQ(text, "w\xC3\xB6rld \xF0\x9F\x98\x80 end");
    EXPECT_EQ(cursor, 11);
    g_free(text);

    // Deleting the character before the caret takes the pair whole; a reach past the paragraph
    // deletes nothing.
    EXPECT_TRUE(gtk_im_context_delete_surrounding(context, -1, 1));
    EXPECT_EQ(w.view->string(), "first\nw\xC3\xB6rld  end\nlast");
    EXPECT_EQ(w.view->selectedRange(), (Range { 12, 0 }));
    EXPECT_FALSE(gtk_im_context_delete_surrounding(context, -20, 1));
    EXPECT_FALSE(gtk_im_context_delete_surrounding(context, 0, 50));
    EXPECT_EQ(w.view->string(), "first\nw\xC3\xB6rld  end\nlast");
}

TEST(TextViewInputMethod, BeepsAreCountedThroughTheTestHook)
{
    int beeps = 0;
    setBeepHandlerForTesting([&] { ++beeps; });
    beep();
    // Deleting backward at the start of the text has nothing to delete.
    auto view = TextView::create(Rect(0, 0, 100, 40));
    view->doCommandBySelector(Sel("deleteBackward:"));
    EXPECT_EQ(beeps, 2);
    setBeepHandlerForTesting({});
    beep(); // the display's bell again: not counted
    EXPECT_EQ(beeps, 2);
}
