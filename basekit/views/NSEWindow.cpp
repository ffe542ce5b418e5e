/*
 * Keeps a second window right below an NSEWindow so that the shadow comes from the whole frame.
 * The child exists exactly while shadowChild_ is set: setHasOpaqueShapeShadow makes and drops it,
 * and the overrides repeat each change on it around the platform's own handling. Ordering in goes
 * window first, since the child is placed relative to the window's number.
 */
#include "basekit/views/NSEWindow.h"

QUOR_DEFINE_CLASS(NSEWindow, "NSEWindow")

namespace {

// The window below an NSEWindow that casts the shadow of the whole frame.
class NSEWindowShadowChild : public plat::Window {
    QUOR_OBJECT(NSEWindowShadowChild, plat::Window)
public:
    // The child takes no events.
    void sendEvent(plat::Event*) override { }
    // Its frame is its parent's, whatever is proposed.
    plat::Rect constrainFrameRectToScreen(plat::Rect frame, plat::Screen*) override
    {
        // Without a parent, as while the child is being initialised, the proposed frame stands.
        return parentWindow() ? parentWindow()->frame() : frame;
    }
};

} // namespace

QUOR_DEFINE_CLASS(NSEWindowShadowChild, "__NSEWindowShadowChild")

plat::Ref<NSEWindow> NSEWindow::create(plat::Rect contentRect, uint64_t styleMask)
{
    auto window = plat::make<NSEWindow>();
    if (!window->initWithContentRect(contentRect, styleMask)) return nullptr;
    return window;
}

NSEWindow::~NSEWindow() { shadowChild_ = nullptr; }

// Closable with Resizable gives Titled alone; a style with none of the three controls comes back
// unchanged.
uint64_t NSEWindow::shadowChildStyle(uint64_t s)
{
    constexpr uint64_t controls
        = plat::WindowStyle::Closable | plat::WindowStyle::Miniaturizable | plat::WindowStyle::Resizable;
    uint64_t c = s & ~controls;
    if (s & controls) c |= plat::WindowStyle::Titled;
    return c;
}

// Does nothing without a child, so callers need not test for one first.
void NSEWindow::orderShadowChildBelow()
{
    if (shadowChild_) shadowChild_->orderWindow(plat::WindowOrderingMode::Below, windowNumber());
}

// A call that asks for the present state changes nothing. When the child cannot be initialised,
// shadowChild_ stays null and hasOpaqueShapeShadow() keeps answering false.
void NSEWindow::setHasOpaqueShapeShadow(bool flag)
{
    if (flag && !shadowChild_) {
        uint64_t c = shadowChildStyle(styleMask());
        auto child = plat::make<NSEWindowShadowChild>();
        // The content rectangle is worked out with the child's own style, so that its frame, title
        // bar included, comes out equal to this window's.
        if (!child->initWithContentRect(contentRectForFrameRect(frame(), c), c)) return;
        // The child's lifetime belongs to shadowChild_; closing it must not give up a reference as
        // well.
        child->setReleasedWhenClosed(false);
        child->setIgnoresMouseEvents(true);
        shadowChild_ = child;
        addChildWindow(child.get(), plat::WindowOrderingMode::Below);
        if (isVisible()) orderShadowChildBelow();
    } else if (!flag && shadowChild_) {
        // The local reference keeps the child alive until it is hidden and detached.
        plat::Ref<plat::Window> child = std::move(shadowChild_);
        child->orderWindow(plat::WindowOrderingMode::Out, 0);
        removeChildWindow(child.get());
    }
}

void NSEWindow::setParentWindow(plat::Window* parent)
{
    plat::Window::setParentWindow(parent);
    // On losing its parent, the window detaches its shadow child and attaches it afresh, then
    // orders it below again if visible.
    if (shadowChild_ && !parent) {
        plat::Ref<plat::Window> child = shadowChild_;
        removeChildWindow(child.get());
        addChildWindow(child.get(), plat::WindowOrderingMode::Below);
        if (isVisible()) orderShadowChildBelow();
    }
}

void NSEWindow::becomeKeyWindow()
{
    plat::Window::becomeKeyWindow();
    if (shadowChild_ && !shadowChild_->isVisible()) orderShadowChildBelow();
}

void NSEWindow::orderFrontRegardless()
{
    plat::Window::orderFrontRegardless();
    orderShadowChildBelow();
}

void NSEWindow::orderWindow(plat::WindowOrderingMode place, long otherNumber)
{
    // Keeps the window alive until the ordering is finished, as members are still used after the
    // platform call.
    plat::Ref<NSEWindow> keep(this);
    if (place == plat::WindowOrderingMode::Out) {
        // The child is hidden first, so the shadow does not outlast its window on screen.
        if (shadowChild_) shadowChild_->orderWindow(plat::WindowOrderingMode::Out, 0);
        plat::Window::orderWindow(place, otherNumber);
        return;
    }
    plat::Window::orderWindow(place, otherNumber);
    orderShadowChildBelow();
}

void NSEWindow::setFrame(plat::Rect frame, bool display)
{
    if (!shadowChild_) {
        plat::Window::setFrame(frame, display);
        return;
    }
    plat::Ref<plat::Window> child = shadowChild_;
    // Holds back screen updates so that the two frame changes show together.
    if (display) disableScreenUpdatesUntilFlush();
    plat::Window::setFrame(frame, false);
    // Reads the frame back instead of using the proposed one, because the platform may have
    // adjusted it.
    child->setFrame(this->frame(), display);
    if (display) this->display();
}

void NSEWindow::setStyleMask(uint64_t styleMask)
{
    if (shadowChild_) shadowChild_->setStyleMask(shadowChildStyle(styleMask));
    plat::Window::setStyleMask(styleMask);
}
