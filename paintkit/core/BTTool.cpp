/*
 * Runs the common part of a tool between its host above and an optional subtool below. Events,
 * cursor questions and layer lists go down to the current subtool when a subclass does not handle
 * them, while the subtool's questions and notifications come back up and are repeated to the host
 * in this tool's name. Commands, validators and layer drawing are looked up by selector, on the
 * tool first and then on its subtool. The host, view and subtool are plain pointers: activation
 * sets the first two, deactivation clears them, and a missing host or subtool turns the calls that
 * need it into null, NO or an unchanged value.
 */
#include "paintkit/core/BTTool.h"

#include "basekit/foundation/NSEUndoProxy.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/Pasteboard.h"
#include "platform/ui/View.h"

#include <cmath>

QUOR_DEFINE_PROTOCOL(BTImageViewTransformer, "BTImageViewTransformer")
QUOR_DEFINE_PROTOCOL(BTMouseTracker, "BTMouseTracker")
QUOR_DEFINE_PROTOCOL(BTToolDelegate, "BTToolDelegate")

QUOR_DEFINE_CLASS(BTTool, "BTTool", [](plat::Class& c) {
    c.adopt(BTImageViewTransformer::protocol());
    // The tool adopts the host's protocol as well, because it acts as the host of its own subtool.
    c.adopt(BTToolDelegate::protocol());
    // The base's one input key and its default; every other setting is a subclass's.
    c.key<BTTool>(
        "generalKeyBindings", [](const BTTool& t) { return const_cast<BTTool&>(t).generalKeyBindings(); },
        [](BTTool& t, const plat::Value& v) { t.setGeneralKeyBindings(v); });
    // Registered with a getter alone, so the default can be read by key but not written.
    c.key<BTTool>("defaultGeneralKeyBindings", [](const BTTool& t) { return t.defaultGeneralKeyBindings(); });
    // Reached by name from the undo stack.
    c.method("BTTool_changeWorkImageTo:workImageUndoerTo:withEffectiveChangeFromRect:toRect:",
        &BTTool::BTTool_changeWorkImageToWorkImageUndoerToWithEffectiveChangeFromRectToRect);
})

bool BTModifierOptionIsActive(uint64_t option, uint64_t modifierFlags)
{
    // For option 0x00080002, bit 19 must be down and bit 17 up. Flags 0x00080000 pass: the
    // required bit is there, and 0x8 & 0x2 is 0. Flags 0x000A0000 fail, as 0xA & 0x2 is 2. Option
    // 0 asks for nothing and holds for all flags, while an option naming the same key in both
    // halves can never hold.
    uint64_t down = option & 0xFFFF0000u;
    if ((modifierFlags & down) != down) return false;
    return (((modifierFlags >> 16) & option) & 0xFFFFu) == 0;
}

BTTool::BTTool() = default;

BTTool::~BTTool() = default;

// MARK: Life cycle

bool BTTool::activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view)
{
    // A second activation keeps the first host and view even if others are passed, and still
    // answers YES. To move a tool to another host, deactivate it first.
    if (!isActive_) {
        delegate_ = delegate;
        view_ = view;
        isActive_ = true;
    }
    return isActive();
}

void BTTool::deactivate()
{
    // The check keeps the overrides of performDeactivate from running twice for one activation.
    if (isActive_) performDeactivate();
}

void BTTool::performDeactivate()
{
    // Only the link to the host goes. The work image, its undoer, the undo proxies and the current
    // subtool pointer stay, so a tool can be activated again with its image; until then its host
    // questions answer null.
    delegate_ = nullptr;
    view_ = nullptr;
    isActive_ = false;
}

// MARK: Events

bool BTTool::sendEvent(plat::Event* event)
{
    if (!event) return false;
    // The handlers are virtual, so a subclass normally overrides the one it needs and leaves this
    // table alone.
    switch (event->type()) {
    case plat::EventType::LeftMouseDown:
        return mouseDown(event);
    case plat::EventType::LeftMouseUp:
        return mouseUp(event);
    case plat::EventType::MouseMoved:
        return mouseMoved(event);
    case plat::EventType::LeftMouseDragged:
        return mouseDragged(event);
    case plat::EventType::KeyDown:
        return keyDown(event);
    case plat::EventType::KeyUp:
        return keyUp(event);
    case plat::EventType::FlagsChanged:
        return flagsChanged(event);
    case plat::EventType::ScrollWheel:
        return scrollWheel(event);
    default:
        return false;
    }
}

// This and the handlers below are the fallback for what a subclass does not override: the
// subtool's answer, or NO without a subtool. An override that still wants its subtool to see the
// event has to call the base.
bool BTTool::mouseDown(plat::Event* event) { return currentSubtool_ && currentSubtool_->mouseDown(event); }
bool BTTool::mouseUp(plat::Event* event) { return currentSubtool_ && currentSubtool_->mouseUp(event); }
bool BTTool::mouseDragged(plat::Event* event) { return currentSubtool_ && currentSubtool_->mouseDragged(event); }
bool BTTool::mouseMoved(plat::Event* event) { return currentSubtool_ && currentSubtool_->mouseMoved(event); }
bool BTTool::scrollWheel(plat::Event* event) { return currentSubtool_ && currentSubtool_->scrollWheel(event); }
bool BTTool::flagsChanged(plat::Event* event) { return currentSubtool_ && currentSubtool_->flagsChanged(event); }
bool BTTool::keyUp(plat::Event* event) { return currentSubtool_ && currentSubtool_->keyUp(event); }
bool BTTool::rawKeyDown(plat::Event* event) { return currentSubtool_ && currentSubtool_->rawKeyDown(event); }
bool BTTool::insertText(const std::string& text) { return currentSubtool_ && currentSubtool_->insertText(text); }
bool BTTool::isTracking() { return currentSubtool_ && currentSubtool_->isTracking(); }

plat::Ref<plat::Cursor> BTTool::cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags)
{
    return currentSubtool_ ? currentSubtool_->cursorForPointModifierFlags(point, modifierFlags) : nullptr;
}

bool BTTool::doCommandBySelector(const plat::Sel& selector)
{
    // The check also covers the subtool, whose commands then arrive there through
    // forwardInvocation. NO means that neither has the command, and nothing was performed.
    if (!selector || !respondsToSelector(selector)) return false;
    // A command bound to a key takes the sender as its one argument; there is none here.
    plat::Invocation invocation(this, selector, std::vector<plat::Value>(selector.argumentCount()));
    invoke(invocation);
    return true;
}

// MARK: Validation

bool BTTool::validateAction(const plat::Sel& action)
{
    // The action "copy:" loses its last character and is asked about as "validateAction_copy". The
    // name must end in its colon, as the last character is dropped without a look at it. An empty
    // name, or a colon alone, answers NO.
    if (!action || action.name().empty()) return false;
    std::string name = action.name();
    name.pop_back(); // the colon of the action's one argument
    if (name.empty()) return false;
    return performValidationSelector(plat::Sel("validateAction_" + name));
}

bool BTTool::performValidationSelector(const plat::Sel& selector)
{
    if (!selector) return false;
    // Having no validator allows the action, so a tool needs one only for actions it sometimes
    // forbids.
    if (!respondsToSelector(selector)) return true;
    const plat::MethodSignature* signature = methodSignatureForSelector(selector);
    if (!signature) return false;
    // Only a BOOL answer decides; a validator of another kind does not forbid the action.
    if (signature->types.empty() || signature->types[0] != 'c') return true;
    // One null value for each argument the signature declares, so a validator must not count on a
    // sender.
    plat::Invocation invocation(this, selector, std::vector<plat::Value>(signature->argumentCount));
    invoke(invocation);
    return invocation.result().asBool();
}

// MARK: Drawing

std::vector<std::string> BTTool::activeFeedbackLayersForDrawing()
{
    // The order of the list is the drawing order: a later layer is painted over an earlier one.
    return currentSubtool_ ? currentSubtool_->activeFeedbackLayersForDrawing() : std::vector<std::string>();
}

std::set<std::string> BTTool::activeFeedbackLayers()
{
    // The set drops the order and any duplicates, so it serves for membership tests and not for
    // drawing. It is rebuilt at each call, as the active layers may change between calls.
    auto layers = activeFeedbackLayersForDrawing();
    return std::set<std::string>(layers.begin(), layers.end());
}

bool BTTool::isFeedbackLayerActive(const std::string& layer) { return activeFeedbackLayers().count(layer) != 0; }

void BTTool::drawRect(const plat::Rect& rect)
{
    for (const std::string& layer : activeFeedbackLayersForDrawing()) performDrawRectOfActiveFeedbackLayer(rect, layer);
}

void BTTool::drawRectOfActiveFeedbackLayer(const plat::Rect& rect, const std::string& layer)
{
    // An inactive layer is skipped here, whereas performDrawRectOfActiveFeedbackLayer itself draws
    // without asking whether the layer is active.
    if (isFeedbackLayerActive(layer)) performDrawRectOfActiveFeedbackLayer(rect, layer);
}

void BTTool::drawRectOfActiveFeedbackLayers(const plat::Rect& rect, const std::set<std::string>& layers)
{
    // Walks the active list and not the given set, which keeps the drawing order and ignores
    // requested names that are not active.
    for (const std::string& layer : activeFeedbackLayersForDrawing())
        if (layers.count(layer)) performDrawRectOfActiveFeedbackLayer(rect, layer);
}

void BTTool::drawRectOfActiveFeedbackLayersExcludingLayer(const plat::Rect& rect, const std::string& excluded)
{
    for (const std::string& layer : activeFeedbackLayersForDrawing())
        if (layer != excluded) performDrawRectOfActiveFeedbackLayer(rect, layer);
}

void BTTool::drawRectOfActiveFeedbackLayersExcludingLayers(const plat::Rect& rect, const std::set<std::string>& layers)
{
    // The same walk with the test reversed; an empty set draws all active layers.
    for (const std::string& layer : activeFeedbackLayersForDrawing())
        if (!layers.count(layer)) performDrawRectOfActiveFeedbackLayer(rect, layer);
}

void BTTool::performDrawRectOfActiveFeedbackLayer(const plat::Rect& rect, const std::string& layer)
{
    // The layer "BTDrawingFeedbackLayer" is drawn by "draw_BTDrawingFeedbackLayer_Rect:". As the
    // lookup includes the subtool, a layer that only the subtool can draw is drawn by it.
    plat::Sel drawing("draw_" + layer + "_Rect:");
    if (respondsToSelector(drawing)) perform(drawing, plat::Value(rect));
}

// MARK: Coordinates

plat::Point BTTool::eventLocationInView(plat::Event* event)
{
    // A null event gives the zero point, which callers cannot tell from a real location there.
    if (!event) return plat::Point();
    // A location of (12.3, 40.9) becomes (12.5, 40.5). Rounding goes down and not towards zero, so
    // -0.2 becomes -0.5 and stays in its own pixel.
    plat::Point p = event->locationInWindow();
    // The centre of the device pixel under the pointer, so that a click and the pixel it shows
    // agree whatever fraction the toolkit reported.
    p = plat::Point(std::floor(p.x) + 0.5, std::floor(p.y) + 0.5);
    // The conversion follows the rounding, since the pixel grid is taken in window coordinates; in
    // a scaled or shifted view the result need not end in .5. Without a view the window point is
    // returned.
    return view_ ? view_->convertPointFromView(p, nullptr) : p;
}

plat::Point BTTool::eventLocationInImage(plat::Event* event)
{
    // Two steps, window to view and then view to image. The second uses the host's converter, so
    // without a host this is the view point.
    return convertViewPointToImagePoint(eventLocationInView(event));
}

namespace {
// Asked afresh for each conversion, so a zoom or scroll in the host needs no notice to the tool.
// For a subtool the host is the outer tool, which answers itself, and the question climbs until it
// reaches the outermost host.
BTImageViewTransformer* transformerOf(BTTool* tool)
{
    BTToolDelegate* host = tool->delegate();
    return host ? host->imageViewTransformerForTool(tool) : nullptr;
}
} // namespace

plat::Rect BTTool::convertImageRectToViewRect(const plat::Rect& rect)
{
    auto* t = transformerOf(this);
    return t ? t->convertImageRectToViewRect(rect) : rect;
}

plat::Point BTTool::convertImagePointToViewPoint(const plat::Point& point)
{
    auto* t = transformerOf(this);
    return t ? t->convertImagePointToViewPoint(point) : point;
}

plat::AffineTransform BTTool::imageToViewTransform()
{
    auto* t = transformerOf(this);
    return t ? t->imageToViewTransform() : plat::AffineTransform();
}

plat::Rect BTTool::convertViewRectToImageRect(const plat::Rect& rect)
{
    auto* t = transformerOf(this);
    return t ? t->convertViewRectToImageRect(rect) : rect;
}

plat::Point BTTool::convertViewPointToImagePoint(const plat::Point& point)
{
    auto* t = transformerOf(this);
    return t ? t->convertViewPointToImagePoint(point) : point;
}

plat::AffineTransform BTTool::viewToImageTransform()
{
    auto* t = transformerOf(this);
    return t ? t->viewToImageTransform() : plat::AffineTransform();
}

// MARK: Settings

void BTTool::setViewInvalidationEnabled(bool flag)
{
    if (flag != isViewInvalidationEnabled_) changeViewInvalidationEnabledTo(flag);
}

void BTTool::changeViewInvalidationEnabledTo(bool flag) { isViewInvalidationEnabled_ = flag; }

void BTTool::setReferenceCGContext(plat::GraphicsContext* context)
{
    // Contexts are compared by identity, so the hook does not run again for the same object.
    if (context != referenceCGContext_.get()) changeReferenceCGContextTo(context);
}

void BTTool::changeReferenceCGContextTo(plat::GraphicsContext* context) { referenceCGContext_ = context; }

void BTTool::setWorkPasteboard(plat::Pasteboard* pasteboard)
{
    if (pasteboard != workPasteboard_.get()) changeWorkPasteboardTo(pasteboard);
    // Set even when the value did not change, so that an explicit null stays null. Otherwise
    // workPasteboard would take it for unset and fetch the general pasteboard.
    isWorkPasteboardInitialized_ = true;
}

void BTTool::changeWorkPasteboardTo(plat::Pasteboard* pasteboard) { workPasteboard_ = pasteboard; }

plat::Pasteboard* BTTool::workPasteboard()
{
    if (!isWorkPasteboardInitialized_) {
        // Stored directly and not through changeWorkPasteboardTo, so overrides of the hook do not
        // hear of this default.
        workPasteboard_ = plat::Pasteboard::generalPasteboard();
        isWorkPasteboardInitialized_ = true;
    }
    return workPasteboard_.get();
}

plat::Value BTTool::attributes() const { return plat::Value::dict({}); }

BTMouseTracker* BTTool::mouseTrackingDelegate()
{
    return delegate_ ? delegate_->mouseTrackingDelegateForTool(this) : nullptr;
}

plat::Object* BTTool::layoutGuidingContext()
{
    return delegate_ ? delegate_->layoutGuidingContextForTool(this) : nullptr;
}

// MARK: Hosting the subtool

plat::Object* BTTool::layoutGuidingContextForTool(BTTool* tool)
{
    // All three conditions guard the call, as && binds tighter than the conditional. The tool
    // passes itself and not the subtool, because its host knows only the tool it activated; the
    // passing methods below do the same.
    return tool && tool == currentSubtool_ && delegate_ ? delegate_->layoutGuidingContextForTool(this) : nullptr;
}

BTMouseTracker* BTTool::mouseTrackingDelegateForTool(BTTool* tool)
{
    return tool && tool == currentSubtool_ ? mouseTrackingDelegate() : nullptr;
}

BTImageViewTransformer* BTTool::imageViewTransformerForTool(BTTool* tool)
{
    // The tool is the converter itself, and its conversions ask its own host in turn. This works
    // without a host too, where points pass unchanged.
    return tool && tool == currentSubtool_ ? this : nullptr;
}

plat::UndoManager* BTTool::toolWillSetUndoActionName(BTTool* tool, const std::string& name)
{
    return tool && tool == currentSubtool_ && delegate_ ? delegate_->toolWillSetUndoActionName(this, name) : nullptr;
}

void BTTool::toolWillRegisterUndoInManagerCategory(
    BTTool* tool, plat::UndoManager* undoManager, const std::string& category)
{
    // The category passes unchanged while the tool is replaced, so the host sees a subtool's
    // registration as one of this tool's own.
    if (tool && tool == currentSubtool_ && delegate_)
        delegate_->toolWillRegisterUndoInManagerCategory(this, undoManager, category);
}

plat::UndoManager* BTTool::undoManagerForToolCategory(BTTool* tool, const std::string& category)
{
    return tool && tool == currentSubtool_ && delegate_ ? delegate_->undoManagerForToolCategory(this, category)
                                                        : nullptr;
}

bool BTTool::toolDidFinalizeStageWithEventNextStage(
    BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage)
{
    // NO also stands for a report that was not passed on, whether from another tool or for want of
    // a host.
    return tool && tool == currentSubtool_ && delegate_
        && delegate_->toolDidFinalizeStageWithEventNextStage(this, stage, event, nextStage);
}

// Expands to an if without an else and relies on a parameter called `tool`, so use it only as a
// whole statement in the methods below. The caller writes `this` into the passed call itself.
#define BT_PASS_ON(call)                                                                                               \
    if (tool && tool == currentSubtool_ && delegate_) delegate_->call

void BTTool::toolWillUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    BT_PASS_ON(toolWillUpdateOutputForKey(this, key));
}
void BTTool::toolDidUpdateOutputForKey(BTTool* tool, const std::string& key)
{
    BT_PASS_ON(toolDidUpdateOutputForKey(this, key));
}
void BTTool::toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key)
{
    BT_PASS_ON(toolDidFinalizeOutputForKey(this, key));
}
void BTTool::toolWillChangeImageInRect(BTTool* tool, const plat::Rect& rect)
{
    // When a subtool edits the image, the host hears the will and did calls as if this tool had
    // made the edit. The pair stays balanced only if the current subtool is not changed between
    // them, as the second call would then be dropped.
    BT_PASS_ON(toolWillChangeImageInRect(this, rect));
}
void BTTool::toolDidChangeImageInRect(BTTool* tool, const plat::Rect& rect)
{
    BT_PASS_ON(toolDidChangeImageInRect(this, rect));
}
void BTTool::toolWillReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect)
{
    BT_PASS_ON(toolWillReplaceImageWithEffectiveChangeInRect(this, rect));
}
void BTTool::toolDidReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect)
{
    BT_PASS_ON(toolDidReplaceImageWithEffectiveChangeInRect(this, rect));
}
void BTTool::toolWillBeginChangingImageContinuously(BTTool* tool)
{
    BT_PASS_ON(toolWillBeginChangingImageContinuously(this));
}
void BTTool::toolDidEndChangingImageContinuously(BTTool* tool)
{
    BT_PASS_ON(toolDidEndChangingImageContinuously(this));
}
void BTTool::toolDidUpdateCursorWithEvent(BTTool* tool, plat::Event* event)
{
    BT_PASS_ON(toolDidUpdateCursorWithEvent(this, event));
}
#undef BT_PASS_ON

// The question carries no tool, so there is no check for the current subtool; it simply climbs to
// the outermost host. NO without a host.
bool BTTool::canProvideSelectedShape() { return delegate_ && delegate_->canProvideSelectedShape(); }

void BTTool::provideSelectionPathWithOrientedRectTransform(
    plat::MutablePath* path, const plat::AffineTransform& transform)
{
    // Without a host the path is left as it came, so callers should ask canProvideSelectedShape
    // first.
    if (delegate_) delegate_->provideSelectionPathWithOrientedRectTransform(path, transform);
}

// MARK: Messages by name

bool BTTool::respondsToSelector(const plat::Sel& sel) const
{
    // The subtool answers by the same rule, so the search runs down a chain of nested subtools.
    // Commands, validators and layer drawing all rest on this answer.
    return super::respondsToSelector(sel) || (currentSubtool_ && currentSubtool_->respondsToSelector(sel));
}

const plat::MethodSignature* BTTool::methodSignatureForSelector(const plat::Sel& sel) const
{
    // The tool's own signature wins over the subtool's. Keep this lookup in step with
    // respondsToSelector: performValidationSelector answers NO for a selector that is responded to
    // but has no signature.
    if (const plat::MethodSignature* own = super::methodSignatureForSelector(sel)) return own;
    return currentSubtool_ ? currentSubtool_->methodSignatureForSelector(sel) : nullptr;
}

void BTTool::forwardInvocation(plat::Invocation& invocation)
{
    if (currentSubtool_ && currentSubtool_->respondsToSelector(invocation.selector())) {
        // The message may make the tool drop its subtool. The pointer does not retain, so this
        // reference keeps the subtool alive until the call has returned.
        plat::Ref<BTTool> keep(currentSubtool_);
        invocation.invokeWithTarget(currentSubtool_);
        return;
    }
    // Neither the tool nor its subtool has the message, so the base class deals with it as an
    // unknown one.
    super::forwardInvocation(invocation);
}
