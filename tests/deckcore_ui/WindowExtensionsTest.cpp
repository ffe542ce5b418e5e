// The core's window operations: hiding and showing with the delegate's visibility state, the
// title rectangle, and whether the pointer of the current event is over the window.
#include "deckcore/util/ui/NSWindow+KXExtensions.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// These tests call the window extension functions on a titled window of their own and compare what
// the window and its delegate report. The delegate logs each call together with the window's
// visibility at that moment, so the log proves the order of telling and showing. For the hit test,
// a made-up mouse event is set as the current one for the length of a scope. Each test closes its
// window at the end.
class VisibilityDelegate : public plat::WindowDelegate, public KXWindowVisibilityStateDelegate {
public:
    virtual ~VisibilityDelegate() = default;
    bool allowsShowing = true;
    std::vector<std::string> heard;
    void windowWillHideWithSavingVisibilityState(plat::Window*) override { heard.push_back("will hide"); }
    bool windowShouldOrderFrontRespectingLastVisibilityState(plat::Window*) override
    {
        heard.push_back("should show");
        return allowsShowing;
    }
    void windowWillShowRespectingLastVisibilityState(plat::Window* w) override
    {
        // The suffix appears only if the call comes too late, so a plain "will show" in the log
        // means the window was still hidden. The "did show" entry works the other way round.
        heard.push_back(w->isVisible() ? "will show (visible)" : "will show");
    }
    void windowDidShowRespectingLastVisibilityState(plat::Window* w) override
    {
        heard.push_back(w->isVisible() ? "did show" : "did show (hidden)");
    }
};

// Makes `event` the current event for the scope.
struct CurrentEventScope {
    // The queue is given a plain pointer, so the event must outlive the scope; the tests declare
    // it first, and it is therefore destroyed last. The destructor sets null and not the previous
    // event, so these scopes should not be nested.
    explicit CurrentEventScope(plat::Event* event) { plat::EventQueue::setCurrentEvent(event); }
    ~CurrentEventScope() { plat::EventQueue::setCurrentEvent(nullptr); }
};

plat::Ref<plat::Event> mouseMoved(plat::Window* window, plat::Point location)
{
    plat::Event::Fields f;
    f.type = plat::EventType::MouseMoved;
    f.window = window;
    f.locationInWindow = location;
    return plat::Event::create(f);
}

} // namespace

TEST(WindowExtensions, ShowingAndHidingAskAndTellTheDelegate)
{
    plat::Ref<plat::Window> window = plat::Window::create({ 100, 100, 200, 100 }, plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    VisibilityDelegate delegate;
    window->setDelegate(&delegate);

    delegate.allowsShowing = false;
    quorOrderFrontRespectingLastVisibilityState(*window, nullptr);
    EXPECT_FALSE(window->isVisible());
    // A refusal ends the matter after the question: the delegate gets neither of the two show
    // messages.
    EXPECT_EQ(delegate.heard, std::vector<std::string>({ "should show" }));

    delegate.heard.clear();
    delegate.allowsShowing = true;
    quorOrderFrontRespectingLastVisibilityState(*window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(delegate.heard, std::vector<std::string>({ "should show", "will show", "did show" }));

    // Already shown: nothing happens, whatever the delegate would say.
    delegate.heard.clear();
    quorOrderFrontRespectingLastVisibilityState(*window, nullptr);
    // Leaves open whether the delegate is asked again for a visible window. What must not happen
    // is a second round of show messages.
    EXPECT_LE(delegate.heard.size(), 1u);
    EXPECT_EQ(std::count(delegate.heard.begin(), delegate.heard.end(), "will show"), 0);

    delegate.heard.clear();
    quorOrderOutWithSavingVisibilityState(*window, nullptr);
    EXPECT_FALSE(window->isVisible());
    // Hiding is only announced. Unlike showing, it gives the delegate no chance to refuse.
    EXPECT_EQ(delegate.heard, std::vector<std::string>({ "will hide" }));

    // A delegate without the interface: the window just shows and hides.
    window->setDelegate(nullptr);
    quorOrderFrontRespectingLastVisibilityState(*window, nullptr);
    EXPECT_TRUE(window->isVisible());
    quorOrderOutWithSavingVisibilityState(*window, nullptr);
    EXPECT_FALSE(window->isVisible());
    window->close();
}

TEST(WindowExtensions, TitleRectangleLiesAboveTheContent)
{
    plat::Ref<plat::Window> window = plat::Window::create({ 100, 100, 200, 100 }, plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    const plat::Rect content = window->contentRectForFrame(window->frame());
    const plat::Rect title = quorTitleRect(*window);
    // The rectangle is in window coordinates with y going up, so it starts where the content ends.
    // If the content were 100 high in a frame of 120, it would start at y 100 and be 20 high.
    EXPECT_EQ(title.origin, plat::Point(0, content.size.height));
    EXPECT_EQ(title.size.width, content.size.width);
    EXPECT_EQ(title.size.height, window->frame().size.height - content.size.height);
    window->close();
}

TEST(WindowExtensions, HitByTheCurrentEventsLocation)
{
    plat::Ref<plat::Window> window = plat::Window::create({ 100, 100, 200, 100 }, plat::WindowStyle::Titled);
    ASSERT_TRUE(window);
    {
        auto inside = mouseMoved(window.get(), { 50, 50 });
        CurrentEventScope scope(inside.get());
        EXPECT_EQ(isQuorWindowHitByCurrentMouseLocation(*window), std::optional<bool>(true));
        window->setIgnoresMouseEvents(true);
        // The same point gave true a moment ago. A window that ignores the mouse gives no answer
        // at all, which is different from false.
        EXPECT_EQ(isQuorWindowHitByCurrentMouseLocation(*window), std::nullopt);
        window->setIgnoresMouseEvents(false);
    }
    {
        // The window is 200 wide, so x 300 lies to its right while y 50 is still within its
        // height. A miss gives no value either, so callers must not expect false here.
        auto outside = mouseMoved(window.get(), { 300, 50 });
        CurrentEventScope scope(outside.get());
        EXPECT_EQ(isQuorWindowHitByCurrentMouseLocation(*window), std::nullopt);
    }
    window->close();
}
