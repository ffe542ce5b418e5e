/*
 * Passes a canvas layer's events, drawing and menu actions on to the painting tool that its
 * controller holds. Each handler fetches the tool through bitmapTool(), so a tool swapped in the
 * controller counts from the next event on, and having none is an ordinary state. A menu action
 * passes through linked steps: respondsToSelector claims it for the tool,
 * methodSignatureForSelector describes it and forwardInvocation delivers it, while
 * validateUserInterfaceItem settles whether its item is enabled. The controller pointer is the one
 * piece of state and is not retained.
 */
#include "deckcore/editor/KXBaseBitmapToolCanvasLayer.h"

#include "deckcore/canvas/KXCardView.h"
#include "deckcore/editor/KXBaseBitmapTool.h"
#include "deckcore/model/KXCursor.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "paintkit/core/BTTool.h"
#include "paintkit/selection/BTRegionEditingTool.h"
#include "platform/runtime/Invocation.h"
#include "platform/ui/Cursor.h"
#include "platform/ui/Event.h"
#include "platform/ui/Menu.h"

QUOR_DEFINE_CLASS(KXBaseBitmapToolCanvasLayer, "KXBaseBitmapToolCanvasLayer", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXBaseBitmapToolCanvasLayer(); });
    c.method("validateUserInterfaceItem:", &KXBaseBitmapToolCanvasLayer::validateUserInterfaceItem);
})
QUOR_DEFINE_CLASS(KXButtonShapeCreationToolCanvasLayer, "KXButtonShapeCreationToolCanvasLayer", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXButtonShapeCreationToolCanvasLayer(); });
    c.method("cancelOperation:", &KXButtonShapeCreationToolCanvasLayer::cancelOperation);
})

namespace {

// The program's "Editor" table first, the core's own text where the program gives none.
std::string editorText(const std::string& key)
{
    return KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        key, DeckcoreID::localizedStringFromTable(key, "Editor"), "Editor");
}

// Puts the selection's name in place of the first "%@" only; a format without the marker comes
// back unchanged. "Copy %@" with "Picture" finds the marker at 5, replaces two characters and
// gives "Copy Picture".
std::string formatWithSelection(const std::string& format, const std::string& selection)
{
    std::string title = format;
    const size_t at = title.find("%@");
    if (at != std::string::npos) title.replace(at, 2, selection);
    return title;
}

} // namespace

// Null both without a controller and with a controller that has no tool. A non-null result
// therefore also proves that tool_ is set, which the handlers below rely on.
BTTool* KXBaseBitmapToolCanvasLayer::bitmapTool() const { return tool_ ? tool_->bitmapTool() : nullptr; }

KXCanvasSublayer* KXBaseBitmapToolCanvasLayer::hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(
    plat::Point, bool, uint32_t, uint32_t, KXCanvasHitTestInfo*)
{
    return this;
}

void KXBaseBitmapToolCanvasLayer::renderRect(plat::Rect rect)
{
    if (BTTool* tool = bitmapTool()) tool->drawRect(rect);
}

bool KXBaseBitmapToolCanvasLayer::handleMouseDownAtPointEventHitTestInfo(plat::Point, plat::Event* event, plat::Object*)
{
    // Tool and controller are both held for the whole press, since tool_ is a raw pointer and the
    // tool could be replaced while it handles the event.
    plat::Ref<BTTool> tool(bitmapTool());
    if (!tool) return false;
    plat::Ref<KXBaseBitmapTool> controller(tool_);
    // Must come before mouseDown, so that the tool starts on a work image the controller has
    // already synchronized.
    controller->synchronizeWorkImage();
    return tool->mouseDown(event);
}

bool KXBaseBitmapToolCanvasLayer::handleMouseMovedAtPointInsideViewEvent(plat::Point, bool, plat::Event* event)
{
    BTTool* tool = bitmapTool();
    return tool && tool->mouseMoved(event);
}

bool KXBaseBitmapToolCanvasLayer::handleFlagsChangedAtPoint(plat::Event* event, plat::Point)
{
    BTTool* tool = bitmapTool();
    return tool && tool->flagsChanged(event);
}

bool KXBaseBitmapToolCanvasLayer::handleRawKeyDownEvent(plat::Event* event)
{
    BTTool* tool = bitmapTool();
    return tool && tool->keyDown(event);
}

plat::Ref<KXCursor> KXBaseBitmapToolCanvasLayer::cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
    plat::Point point, bool insideView, uint32_t modifierFlags, plat::Object*, plat::Event*)
{
    BTTool* tool = bitmapTool();
    if (!insideView || !tool) return nullptr;
    KXCardView* view = tool_->cardView();
    // Two coordinate spaces are in use: the controller's test takes the point in card space, while
    // the tool below gets the original view point. Without a card view the point is used as it is
    // for both.
    const plat::Point cardPoint = view ? view->convertPointFromViewSpaceToUserSpace(point) : point;
    if (!tool_->isActiveAtPoint(cardPoint)) return nullptr;
    plat::Ref<plat::Cursor> cursor = tool->cursorForPointModifierFlags(point, modifierFlags);
    return cursor ? KXCursor::initWithCursor(cursor.get()) : nullptr;
}

void KXBaseBitmapToolCanvasLayer::representedObjectDidChange()
{
    // The temporary reference lasts to the end of the statement and so keeps the controller alive
    // throughout reactivate().
    if (tool_) plat::Ref<KXBaseBitmapTool>(tool_)->reactivate();
}

// MARK: Menu actions

bool KXBaseBitmapToolCanvasLayer::respondsToSelector(const plat::Sel& selector) const
{
    if (KXSimpleCanvasSublayer::respondsToSelector(selector)) return true;
    BTTool* tool = bitmapTool();
    // Answering for the tool is what lets its actions be sent to this layer; forwardInvocation
    // then has to accept the same selectors.
    return tool && tool->respondsToSelector(selector);
}

const plat::MethodSignature* KXBaseBitmapToolCanvasLayer::methodSignatureForSelector(const plat::Sel& selector) const
{
    // The layer's own signature goes first, in the same order as in respondsToSelector, so both
    // describe the same receiver for a selector.
    if (const plat::MethodSignature* own = KXSimpleCanvasSublayer::methodSignatureForSelector(selector)) return own;
    BTTool* tool = bitmapTool();
    return tool ? tool->methodSignatureForSelector(selector) : nullptr;
}

void KXBaseBitmapToolCanvasLayer::forwardInvocation(plat::Invocation& invocation)
{
    // Held during the call because the invoked action may make the controller drop its tool.
    plat::Ref<BTTool> tool(bitmapTool());
    if (tool && tool->respondsToSelector(invocation.selector())) {
        invocation.invokeWithTarget(tool.get());
        return;
    }
    KXSimpleCanvasSublayer::forwardInvocation(invocation);
}

bool KXBaseBitmapToolCanvasLayer::validateUserInterfaceItem(plat::Object* item)
{
    auto* menuItem = plat::objectCast<plat::MenuItem>(item);
    const plat::Sel action = menuItem ? menuItem->action() : plat::Sel();
    // Asks the base class explicitly: this class's override also answers true for the tool's
    // selectors, which would enable them without the tool's validation below.
    if (action && KXSimpleCanvasSublayer::respondsToSelector(action)) return true;
    BTTool* tool = bitmapTool();
    bool enabled = false;
    if (tool && action && tool->validateAction(action)) {
        enabled = true;
        // A region tool needs both its own approval and a selection path. With "copy:" approved
        // but no path, the item ends up disabled.
        if (auto* region = plat::objectCast<BTRegionEditingTool>(tool)) enabled = region->selectionPath() != nullptr;
    }
    static const plat::Sel copy("copy:"), cut("cut:"), remove("delete:");
    const char* formatKey = action == copy ? "KXCopyFormat"
        : action == cut                    ? "KXCutFormat"
        : action == remove                 ? "KXDeleteFormat"
                                           : nullptr;
    // Runs for disabled items too, so the title doesn't depend on the outcome above. An item whose
    // action the layer itself implements has already returned and keeps its title.
    if (formatKey && menuItem) menuItem->setTitle(formatWithSelection(editorText(formatKey), editorText("Selection")));
    return enabled;
}

void KXButtonShapeCreationToolCanvasLayer::cancelOperation(plat::Object*)
{
    // The controller owns this layer, so the reference keeps it from going away before the cancel
    // has returned.
    if (KXBaseBitmapTool* controller = buttonShapeCreationTool())
        plat::Ref<KXBaseBitmapTool>(controller)->handleCancelOpertaion();
}
