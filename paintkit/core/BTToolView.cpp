/*
 * Connects a view, its image and one current tool. Input events are offered to the tool first and
 * go to the base view when the tool does not handle them. The picture moves in a circle: the view
 * hands an editable form of it to the tool, draws the tool's work image while the tool is current,
 * and takes that image back when the tool is switched. Conversions between image and view are a
 * plain scaling by the zoom, which therefore has to stay positive. Cursor handling shares one
 * piece of state, the cursor pushed for the tool, and whatever pushes or pops it must keep that in
 * step with the cursor stack.
 */
#include "paintkit/core/BTToolView.h"

#include "paintkit/core/BTCGBitmapLayer.h"
#include "paintkit/core/BTImage.h"
#include "paintkit/core/NSEvent+BTKeyBinding.h"
#include "paintkit/core/NSWindow+BTEvents.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/graphics/CurrentContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/Window.h"

#include <cmath>

namespace {

// Grows a rectangle outward to whole coordinates, so no partly covered unit is lost. For x from
// 1.2 to 3.7 the result starts at 1 and is 3 wide. An empty rectangle becomes the zero rectangle.
plat::Rect integral(const plat::Rect& r)
{
    if (r.isEmpty()) return {};
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    return { x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0 };
}

// Half-open test: the minimum edges belong to the rectangle and the maximum edges do not. With x
// from 0 to 10, 0 is inside and 10 is outside, and a rectangle of zero width contains nothing.
bool contains(const plat::Rect& r, plat::Point p)
{
    return p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY();
}

} // namespace

QUOR_DEFINE_CLASS(BTToolView, "BTToolView", [](plat::Class& c) {
    c.adopt(BTToolDelegate::protocol());
    c.adopt(BTImageViewTransformer::protocol());
})

BTToolView::BTToolView(plat::Rect frame) { setFrame(frame); }

BTToolView::~BTToolView()
{
    // The address of zoomFactor_ is the observer token that observeKeyStatus registers with, so
    // the two must use the same one.
    plat::NotificationCenter::defaultCenter().removeObserver(&zoomFactor_);
    if (trackingVisibleZone_) trackingVisibleZone_->discard();
    // The tool was given this view as its delegate and may outlive it through other references, so
    // it is deactivated while the view's members still exist.
    if (currentTool_) currentTool_->deactivate();
    if (currentToolCursor_) BTToolView_popCursor();
}

// MARK: - Tools

std::map<std::string, plat::Ref<BTTool>>& BTToolView::BTToolView_availableTools() { return availableTools_; }

// The pointer is borrowed from the map, which keeps the reference. An unknown name gives null.
BTTool* BTToolView::toolForName(const std::string& name)
{
    auto& tools = BTToolView_availableTools();
    auto it = tools.find(name);
    return it == tools.end() ? nullptr : it->second.get();
}

// The names come out sorted, because the map iterates in key order.
std::vector<std::string> BTToolView::availableToolNames()
{
    std::vector<std::string> names;
    for (auto& [name, tool] : BTToolView_availableTools()) names.push_back(name);
    return names;
}

bool BTToolView::setCurrentToolByNameForceSwitch(const std::string& name, bool forceSwitch)
{
    // An unknown name arrives as a null tool, which means "no tool": the current one is
    // deactivated and the answer is true.
    return setCurrentToolForceSwitch(toolForName(name), forceSwitch);
}

bool BTToolView::setCurrentToolForceSwitch(BTTool* tool, bool)
{
    if (tool && tool == currentTool_.get()) return true;
    // The local reference keeps the old tool alive until its work image has been fetched and
    // currentTool_ is cleared.
    if (plat::Ref<BTTool> old = currentTool_) {
        old->deactivate();
        if (currentToolCursor_) BTToolView_popCursor();
        // What the old tool made is what the view shows now.
        image_ = old->workImage();
        // The properties described the picture that was set, not the one the tool produced.
        imageProperties_ = plat::Value();
        currentTool_ = nullptr;
    }
    // Set before activation, because the host answers go through isCurrent: questions the tool
    // asks while activating would otherwise get null.
    currentTool_ = tool;
    if (!tool) return true;
    if (!tool->activateWithDelegateInView(this, this)) return false;
    if (image_) handOverImage();
    // The zone is made once, at the first successful activation, and is then kept across tool
    // switches.
    if (!trackingVisibleZone_) BTToolView_setupTrackingZone();
    return true;
}

// MARK: - The image

plat::Ref<plat::Object> BTToolView::BTToolView_mutableImage()
{
    if (!image_) return {};
    // An image that is already editable is returned itself, so the tool's edits go straight into
    // the object the view holds.
    if (plat::query<BTCGMutableImage>(image_.get())) return image_;
    BTCGImage* picture = plat::query<BTCGImage>(image_.get());
    if (!picture) return {};
    plat::Size size = picture->imageSize();
    // Fractional sizes round up so that the bitmap covers the whole picture: 10.2 by 5 needs 11 by
    // 5.
    size = plat::Size(std::ceil(size.width), std::ceil(size.height));
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(size.width > 0) || !(size.height > 0)) return {};
    plat::Ref<BTCGBitmapLayer> layer = BTCGBitmapLayer::workingBitmapLayerWithSize(size);
    if (!layer) return {};
    layer->beginCGEditing();
    if (plat::GraphicsContext* context = layer->imageCGContext())
        picture->drawInCGContextAtPoint(*context, plat::Point());
    layer->endCGEditing();
    return layer;
}

void BTToolView::handOverImage()
{
    // The view's own picture going to its tool is no edit the user made: not an undo step (undoing
    // it would leave the tool without an image). A subclass may answer no undo manager.
    plat::UndoManager* undo = undoManager();
    // The same manager pointer is used for both calls, so the disable is matched by an enable on
    // the same object even if undoManager() is overridden.
    if (undo) undo->disableUndoRegistration();
    (void)currentTool_->setWorkImage(BTToolView_mutableImage().get());
    if (undo) undo->enableUndoRegistration();
}

void BTToolView::setImageImageProperties(plat::Object* image, const plat::Value& properties)
{
    if (image == image_.get()) return;
    image_ = image;
    imageProperties_ = properties;
    if (currentTool_) handOverImage();
    // Null, or an object that is not a BTImage, counts as size zero, so the frame collapses.
    // Otherwise the frame is the image size times the zoom: 200 by 100 at zoom 2 gives 400 by 200.
    BTImage* picture = plat::query<BTImage>(image);
    plat::Size size = picture ? picture->imageSize() : plat::Size();
    setFrameSize(plat::Size(size.width * zoomFactor_.width, size.height * zoomFactor_.height));
    setNeedsDisplay(true);
}

void BTToolView::setZoomFactor(plat::Size zoom)
{
    // Zero, negative and NaN factors are refused here, which is what lets the view-to-image
    // conversions divide without checking.
    if (!(zoom.width > 0) || !(zoom.height > 0) || zoom == zoomFactor_) return;
    zoomFactor_ = zoom;
    setNeedsDisplay(true);
}

plat::UndoManager* BTToolView::undoManager()
{
    // Created on first request, so a view whose subclass supplies another manager never makes this
    // one.
    if (!undoManager_) undoManager_ = plat::make<plat::UndoManager>();
    return undoManager_.get();
}

// MARK: - Conversion (a zoom about the origin)

plat::Rect BTToolView::convertImageRectToViewRect(const plat::Rect& r)
{
    // Origin and size both scale, as the zoom is about the origin: at zoom 2, (10, 5, 20, 10)
    // becomes (20, 10, 40, 20).
    return { r.origin.x * zoomFactor_.width, r.origin.y * zoomFactor_.height, r.size.width * zoomFactor_.width,
        r.size.height * zoomFactor_.height };
}

plat::Point BTToolView::convertImagePointToViewPoint(const plat::Point& p)
{
    return { p.x * zoomFactor_.width, p.y * zoomFactor_.height };
}

plat::AffineTransform BTToolView::imageToViewTransform()
{
    // Must describe the same mapping as convertImagePointToViewPoint: scale on the diagonal, no
    // shear and no translation.
    return { zoomFactor_.width, 0, 0, zoomFactor_.height, 0, 0 };
}

plat::Rect BTToolView::convertViewRectToImageRect(const plat::Rect& r)
{
    // The inverse of convertImageRectToViewRect. It relies on setZoomFactor keeping both factors
    // above zero.
    return { r.origin.x / zoomFactor_.width, r.origin.y / zoomFactor_.height, r.size.width / zoomFactor_.width,
        r.size.height / zoomFactor_.height };
}

plat::Point BTToolView::convertViewPointToImagePoint(const plat::Point& p)
{
    return { p.x / zoomFactor_.width, p.y / zoomFactor_.height };
}

plat::AffineTransform BTToolView::viewToImageTransform()
{
    return { 1 / zoomFactor_.width, 0, 0, 1 / zoomFactor_.height, 0, 0 };
}

// MARK: - Host answers

plat::Object* BTToolView::layoutGuidingContextForTool(BTTool*) { return nullptr; }
BTMouseTracker* BTToolView::mouseTrackingDelegateForTool(BTTool*) { return nullptr; }

BTImageViewTransformer* BTToolView::imageViewTransformerForTool(BTTool* tool)
{
    return isCurrent(tool) ? this : nullptr;
}

plat::UndoManager* BTToolView::toolWillSetUndoActionName(BTTool* tool, const std::string&)
{
    return isCurrent(tool) ? undoManager() : nullptr;
}

void BTToolView::toolWillRegisterUndoInManagerCategory(BTTool*, plat::UndoManager*, const std::string&) { }

plat::UndoManager* BTToolView::undoManagerForToolCategory(BTTool* tool, const std::string&)
{
    return isCurrent(tool) ? undoManager() : nullptr;
}

bool BTToolView::toolDidFinalizeStageWithEventNextStage(BTTool*, const std::string&, plat::Event*, const std::string&)
{
    return false;
}

void BTToolView::toolWillUpdateOutputForKey(BTTool*, const std::string&) { }
void BTToolView::toolDidUpdateOutputForKey(BTTool*, const std::string&) { }
void BTToolView::toolDidFinalizeOutputForKey(BTTool*, const std::string&) { }
void BTToolView::toolWillChangeImageInRect(BTTool*, const plat::Rect&) { }

void BTToolView::toolDidChangeImageInRect(BTTool* tool, const plat::Rect& rect)
{
    if (isCurrent(tool)) BTToolView_setNeedsDisplayImageInRect(rect);
}

void BTToolView::toolWillReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect)
{
    if (isCurrent(tool)) BTToolView_setNeedsDisplayImageInRect(rect);
}

void BTToolView::toolDidReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect)
{
    if (isCurrent(tool)) BTToolView_setNeedsDisplayImageInRect(rect);
}

void BTToolView::toolWillBeginChangingImageContinuously(BTTool*) { }
void BTToolView::toolDidEndChangingImageContinuously(BTTool*) { }

void BTToolView::toolDidUpdateCursorWithEvent(BTTool* tool, plat::Event* event)
{
    if (isCurrent(tool)) BTToolView_updateCursorWithEvent(event);
}

void BTToolView::BTToolView_setNeedsDisplayImageInRect(const plat::Rect& rect)
{
    // Rounded twice: first to whole image pixels, then to whole view units after zooming. At zoom
    // 1.5, the image rectangle (1.2, 0, 1, 1) grows to (1, 0, 2, 1), scales to (1.5, 0, 3, 1.5)
    // and ends as (1, 0, 4, 2).
    setNeedsDisplayInRect(integral(convertImageRectToViewRect(integral(rect))));
}

// MARK: - Cursor

plat::Point BTToolView::convertMouseLocationFromWindow(plat::Point p) const
{
    // The half is added in window coordinates, before conversion, so (10, 20) is taken as (10.5,
    // 20.5) whatever the view's own scale.
    return convertPointFromView(plat::Point(p.x + 0.5, p.y + 0.5), nullptr);
}

// Pops unconditionally, so callers first check that currentToolCursor_ is set; otherwise a cursor
// pushed by someone else would go.
void BTToolView::BTToolView_popCursor()
{
    plat::Cursor::pop();
    currentToolCursor_ = nullptr;
}

// Compares the cursor already pushed with the one the tool wants now. Replacing one uses set,
// which leaves the stack depth alone; push and pop happen only when going from none to one or
// back.
void BTToolView::BTToolView_updateToolCursorWithPoint(plat::Point point, uint64_t modifierFlags)
{
    plat::Ref<plat::Cursor> cursor
        = currentTool_ ? currentTool_->cursorForPointModifierFlags(point, modifierFlags) : plat::Ref<plat::Cursor>();
    // At most one cursor of the view's own on the stack.
    if (currentToolCursor_ && !cursor)
        plat::Cursor::pop();
    else if (currentToolCursor_)
        cursor->set();
    else if (cursor)
        cursor->push();
    currentToolCursor_ = cursor;
}

void BTToolView::BTToolView_updateToolCursorWithEvent(plat::Event* event)
{
    if (!event) return;
    BTToolView_updateToolCursorWithPoint(
        convertMouseLocationFromWindow(event->locationInWindow()), event->modifierFlags());
}

// Either output may be null. Without a window the location is the converted window origin and the
// flags are 0. The event may be null too, as becomeKeyWindow has none to give.
void BTToolView::BTToolView_getLocationModifierFlagsForEvent(plat::Point* location, uint64_t* flags, plat::Event* event)
{
    plat::Window* w = window();
    if (location)
        *location = convertMouseLocationFromWindow(w ? BT_effectiveMouseLocationWithEvent(w, event) : plat::Point());
    if (flags) *flags = w ? BT_effectiveModifierFlagsWithEvent(w, event) : 0;
}

void BTToolView::BTToolView_updateCursorWithEvent(plat::Event* event)
{
    plat::Point location;
    uint64_t flags = 0;
    BTToolView_getLocationModifierFlagsForEvent(&location, &flags, event);
    // Inside, only the cursor is refreshed; the flag is raised by mouseEntered and
    // becomeKeyWindow. Outside, both the cursor and the flag are dropped.
    if (contains(visibleRect(), location)) {
        BTToolView_updateToolCursorWithPoint(location, flags);
        return;
    }
    if (currentToolCursor_) BTToolView_popCursor();
    isInVisibleZoneAndActive_ = false;
}

void BTToolView::BTToolView_setupTrackingZone()
{
    plat::Window* w = window();
    // The zone is told whether the pointer starts inside, since it may already be there when the
    // zone is created.
    bool inside = w && contains(visibleRect(), convertPointFromView(w->mouseLocationOutsideOfEventStream(), nullptr));
    trackingVisibleZone_ = addTrackingZoneForVisibleRectWithOwner(this, inside, true);
}

void BTToolView::mouseEntered(plat::Event* event)
{
    plat::View::mouseEntered(event);
    // Other tracking rectangles can deliver here as well, so the event's number must match this
    // view's zone.
    if (!trackingVisibleZone_ || !event || event->trackingNumber() != trackingVisibleZone_->trackingRectTag()) return;
    // In a window that is not key nothing is pushed; if it becomes key with the pointer still
    // inside, becomeKeyWindow catches up.
    if (!window() || !window()->isKeyWindow()) return;
    BTToolView_updateToolCursorWithEvent(event);
    isInVisibleZoneAndActive_ = true;
}

void BTToolView::mouseExited(plat::Event* event)
{
    bool ours = trackingVisibleZone_ && event && event->trackingNumber() == trackingVisibleZone_->trackingRectTag();
    if (ours && window() && window()->isKeyWindow()) {
        if (currentToolCursor_) BTToolView_popCursor();
        isInVisibleZoneAndActive_ = false;
    }
    plat::View::mouseExited(event);
}

void BTToolView::becomeKeyWindow()
{
    plat::Point location;
    uint64_t flags = 0;
    BTToolView_getLocationModifierFlagsForEvent(&location, &flags, nullptr);
    if (!contains(visibleRect(), location)) return;
    BTToolView_updateToolCursorWithPoint(location, flags);
    isInVisibleZoneAndActive_ = true;
}

void BTToolView::resignKeyWindow()
{
    if (currentToolCursor_) BTToolView_popCursor();
    isInVisibleZoneAndActive_ = false;
}

void BTToolView::observeKeyStatus(plat::Window* w)
{
    auto& center = plat::NotificationCenter::defaultCenter();
    // Dropping the earlier registration first keeps at most one pair of observers, however often
    // this is called. A null window therefore just stops observing.
    center.removeObserver(&zoomFactor_);
    if (!w) return;
    // The callbacks hold the view weakly, so the registration does not keep it alive; the lock
    // holds it only for the length of one call.
    plat::WeakRef<BTToolView> weak(this);
    center.addObserver(
        &zoomFactor_,
        [weak](const plat::Notification&) {
            if (plat::Ref<BTToolView> view = weak.lock()) view->becomeKeyWindow();
        },
        plat::WindowDidBecomeKeyNotification, w);
    center.addObserver(
        &zoomFactor_,
        [weak](const plat::Notification&) {
            if (plat::Ref<BTToolView> view = weak.lock()) view->resignKeyWindow();
        },
        plat::WindowDidResignKeyNotification, w);
}

void BTToolView::viewWillMoveToWindow(plat::Window* w)
{
    // Stops listening to the old window before the move; viewDidMoveToWindow registers with the
    // new one, or with none if the view was removed.
    observeKeyStatus(nullptr);
    BTTrackingView::viewWillMoveToWindow(w);
}

void BTToolView::viewDidMoveToWindow()
{
    BTTrackingView::viewDidMoveToWindow();
    observeKeyStatus(window());
}

// MARK: - Events

void BTToolView::mouseDown(plat::Event* event)
{
    if (!currentTool_ || !currentTool_->mouseDown(event)) plat::View::mouseDown(event);
}

void BTToolView::mouseMoved(plat::Event* event)
{
    if (!currentTool_ || !currentTool_->mouseMoved(event)) plat::View::mouseMoved(event);
    // Runs after the tool has seen the movement, so the cursor reflects the tool's updated state.
    if (isInVisibleZoneAndActive_) BTToolView_updateToolCursorWithEvent(event);
}

void BTToolView::scrollWheel(plat::Event* event)
{
    if (!currentTool_ || !currentTool_->scrollWheel(event)) plat::View::scrollWheel(event);
    // Scrolling can shift the content under a pointer that stays still, so the location is tested
    // against the visible part again.
    BTToolView_updateCursorWithEvent(event);
}

void BTToolView::flagsChanged(plat::Event* event)
{
    if (!currentTool_ || !currentTool_->flagsChanged(event)) plat::View::flagsChanged(event);
}

void BTToolView::keyDown(plat::Event* event)
{
    // Handling the key may switch tools; this reference keeps the tool alive until its keyDown
    // returns.
    plat::Ref<BTTool> tool = currentTool_;
    currentKeyEvent_ = event;
    bool handled = tool && tool->keyDown(event);
    // Cleared before the base view gets the event, so interpretCurrentKeyEventAsCommandText has an
    // event only while the tool's keyDown runs.
    currentKeyEvent_ = nullptr;
    if (!handled) plat::View::keyDown(event);
}

void BTToolView::keyUp(plat::Event* event)
{
    if (!currentTool_ || !currentTool_->keyUp(event)) plat::View::keyUp(event);
}

void BTToolView::interpretCurrentKeyEventAsCommandText(plat::Sel* command, std::optional<std::string>* text)
{
    if (currentKeyEvent_) {
        BT_interpretAsCommandText(currentKeyEvent_, command, text);
        return;
    }
    if (command) *command = plat::Sel();
    if (text) text->reset();
}

// MARK: - Drawing

void BTToolView::drawRect(plat::Rect rect)
{
    drawContentRect(rect);
    drawToolRect(rect);
}

void BTToolView::drawContentRect(const plat::Rect&)
{
    // While a tool is current only its work image counts; if it has none, nothing is drawn, even
    // when image_ is set.
    plat::Object* picture = currentTool_ ? currentTool_->workImage() : image_.get();
    if (auto* cocoa = plat::query<BTCocoaImage>(picture)) {
        // The picture is fitted to the full bounds, not to the rectangle being redrawn.
        cocoa->drawInCurrentNSGraphicsContextInRect(bounds());
    } else if (auto* cg = plat::query<BTCGImage>(picture)) {
        if (plat::GraphicsContext* context = plat::currentGraphicsContext())
            cg->drawInCGContextInRect(*context, bounds());
    }
}

void BTToolView::drawToolRect(const plat::Rect& rect)
{
    if (currentTool_) currentTool_->drawRect(rect);
}

// MARK: - Menu actions

bool BTToolView::validateUserInterfaceItem(const plat::Sel& action)
{
    // The qualified call bypasses the override below, which also says yes to the tool's selectors.
    // Those have to reach validateAction, so that the tool can disable them.
    if (plat::Object::respondsToSelector(action)) return true;
    return currentTool_ && currentTool_->validateAction(action);
}

bool BTToolView::respondsToSelector(const plat::Sel& sel) const
{
    // This answer, methodSignatureForSelector and forwardInvocation belong together: a selector
    // claimed here for the tool needs the tool's signature and then forwarding to it. The view
    // itself comes first in the two lookups.
    return plat::View::respondsToSelector(sel) || (currentTool_ && currentTool_->respondsToSelector(sel));
}

const plat::MethodSignature* BTToolView::methodSignatureForSelector(const plat::Sel& sel) const
{
    if (const plat::MethodSignature* own = plat::View::methodSignatureForSelector(sel)) return own;
    return currentTool_ ? currentTool_->methodSignatureForSelector(sel) : nullptr;
}

void BTToolView::forwardInvocation(plat::Invocation& invocation)
{
    // Asked again at delivery, because the current tool may have changed since the selector was
    // looked up; whatever it does not respond to goes to the base view.
    if (currentTool_ && currentTool_->respondsToSelector(invocation.selector())) {
        invocation.invokeWithTarget(currentTool_.get());
        return;
    }
    plat::View::forwardInvocation(invocation);
}
