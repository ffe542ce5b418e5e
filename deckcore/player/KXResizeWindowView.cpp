/*
 * Draws a grip image near the view's bottom-right corner and turns a press inside it into a window
 * resize. gripRect gives the rectangle to both drawing and hit testing, so the two agree for any
 * image and margins. mouseDown passes a hit to resizeWindowWithEvent, which reads events itself
 * and sets the window's frame until the drag ends. The drag's state is local to that call, so none
 * of it outlives the loop.
 */
#include "deckcore/player/KXResizeWindowView.h"

#include "deckcore/util/system/DeckcoreID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/EventQueue.h"
#include "platform/ui/Window.h"

QUOR_DEFINE_CLASS(KXResizeWindowView, "KXResizeWindowView")

KXResizeWindowView::KXResizeWindowView()
    : image_(DeckcoreID::imageNamed("ResizeGrip"))
{
}

KXResizeWindowView::~KXResizeWindowView() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

void KXResizeWindowView::setImage(plat::PlatformImage* image)
{
    if (image == image_.get()) return;
    image_ = image;
    setNeedsDisplay(true);
}

void KXResizeWindowView::setResizeRightMargin(float margin)
{
    if (margin == resizeRightMargin_) return;
    resizeRightMargin_ = margin;
    setNeedsDisplay(true);
}

void KXResizeWindowView::setResizeBottomMargin(float margin)
{
    if (margin == resizeBottomMargin_) return;
    resizeBottomMargin_ = margin;
    setNeedsDisplay(true);
}

plat::Rect KXResizeWindowView::gripRect() const
{
    // Without an image the rectangle is empty. With bounds ending at x 200, a grip 15 wide and a
    // right margin of 2, the grip starts at x 183.
    const plat::Size size = image_ ? image_->size() : plat::Size();
    return { bounds().maxX() - size.width - resizeRightMargin_, resizeBottomMargin_, size.width, size.height };
}

void KXResizeWindowView::drawRect(plat::Rect)
{
    plat::GraphicsContext* context = plat::currentGraphicsContext();
    if (!context || !image_) return;
    image_->drawInRect(*context, gripRect());
}

void KXResizeWindowView::mouseDown(plat::Event* event)
{
    if (!event) return;
    const plat::Point p = convertPointFromView(event->locationInWindow(), nullptr);
    if (image_ && plat::rectContainsPoint(gripRect(), p)) resizeWindowWithEvent(event);
    // Any other click ends here: not passed on, not even to the window (which would move).
}

void KXResizeWindowView::resizeWindowWithEvent(plat::Event* event)
{
    plat::Ref<plat::Window> window(this->window());
    if (!window || !event) return;
    // Observers of the notices run inside this call and may drop the last reference to the view.
    plat::Ref<KXResizeWindowView> keep(this);
    plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();

    plat::Rect frame = window->frame();
    const plat::Size minSize = window->minSize();
    const plat::Size maxSize = window->maxSize();
    const bool hasMax = !(maxSize.width == 0 && maxSize.height == 0);
    // Window coordinates grow upward, so the top edge is fixed here and each new origin is top
    // minus height.
    const double top = frame.origin.y + frame.size.height;
    const plat::Point start = event->locationInWindow();
    // The pointer's distance from the right edge, kept when the width stops at a limit.
    const double offset = frame.size.width - start.x;
    double width = frame.size.width, height = frame.size.height;
    double reference = start.x;
    bool beginSended = false; // the begin notice is posted at the first movement only

    const uint64_t mask = plat::EventMask::of(plat::EventType::LeftMouseUp)
        | plat::EventMask::of(plat::EventType::LeftMouseDragged) | plat::EventMask::of(plat::EventType::AppKitDefined);
    while (plat::Ref<plat::Event> next
        = window->nextEventMatchingMask(mask, plat::RunLoop::distantFuture(), plat::EventTrackingRunLoopMode, true)) {
        if (next->window() != window.get()) continue;
        // The window lost the keyboard: another client holds the input now and the release may
        // never come to us.
        if (next->type() == plat::EventType::AppKitDefined) break;
        const plat::Point p = next->locationInWindow();
        if (p.x != reference || p.y != start.y) {
            if (!beginSended) {
                center.postNotificationName(KXResizeWindowViewBeginResizeNotification, window.get());
                beginSended = true;
            }
            // Reference follows the pointer until a limit is hit. From width 400, start x 395
            // (offset 5) and maximum 420, a move to 430 gives 435, cut to 420 with reference 415;
            // moving back to 410 then gives 415, so the edge waits for the pointer to return.
            width += p.x - reference;
            if (hasMax && width > maxSize.width) {
                width = maxSize.width;
                reference = width - offset;
            } else if (width < minSize.width) {
                width = minSize.width;
                reference = width - offset;
            } else {
                reference = p.x;
            }
            // Start.y needs no such update: as the bottom edge follows the pointer down, the
            // pointer's window y returns to its starting value.
            height += start.y - p.y;
            if (hasMax && height > maxSize.height)
                height = maxSize.height;
            else if (height < minSize.height)
                height = minSize.height;
            if (width != frame.size.width || height != frame.size.height) {
                window->setFrameDisplay({ frame.origin.x, top - height, width, height }, true);
                frame = window->frame();
            }
        }
        // Tested last, so the release's own position still counts as a movement.
        if (next->type() == plat::EventType::LeftMouseUp) break;
    }
    // Posted after a press without movement too, so an end may come without a begin.
    center.postNotificationName(KXResizeWindowViewEndResizeNotification, window.get());
}
