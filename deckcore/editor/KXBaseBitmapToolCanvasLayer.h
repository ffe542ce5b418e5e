// The canvas layer that stands in a card view's layer tree while a painting tool is at work: it
// takes every click, hands the tool (asked anew from its controller each time, KXBaseBitmapTool)
// presses, mouse moves, modifier changes and keys, draws the tool's feedback, asks it for the
// cursor, validates menu items through it and passes it every menu action the layer does not
// implement itself (Paste reaches a selection tool this way). Without a tool the handlers answer
// false, the cursor is null, nothing is drawn and the tool's items are disabled.
//
//   auto controller = KXBaseBitmapTool::create(cardView);
//   controller->setBitmapTool(tool);
//   cardView->rootCanvasLayer()->addSublayer(controller->canvasLayer());
//
// KXButtonShapeCreationToolCanvasLayer turns Escape (cancelOperation:) into the controller's
// cancel. Main thread only.
#pragma once

#include "deckcore/canvas/KXSimpleCanvasSublayer.h"

class BTTool;
class KXBaseBitmapTool;

class KXBaseBitmapToolCanvasLayer : public KXSimpleCanvasSublayer {
    QUOR_OBJECT(KXBaseBitmapToolCanvasLayer, KXSimpleCanvasSublayer)
public:
    KXBaseBitmapToolCanvasLayer() = default;

    // The controller; not retained (it owns the layer).
    KXBaseBitmapTool* tool() const { return tool_; }
    void setTool(KXBaseBitmapTool* tool) { tool_ = tool; }
    // The controller's tool, or null.
    BTTool* bitmapTool() const;

    // The layer itself, wherever the point is.
    KXCanvasSublayer* hitTestCanvasLayerAtPointInsideViewClickCountModifierFlagsHitTestInfo(plat::Point point,
        bool insideView, uint32_t clickCount, uint32_t modifierFlags, KXCanvasHitTestInfo* hitTestInfo) override;
    void renderRect(plat::Rect rect) override;
    bool handleMouseDownAtPointEventHitTestInfo(plat::Point point, plat::Event* event, plat::Object* info) override;
    bool handleMouseMovedAtPointInsideViewEvent(plat::Point point, bool insideView, plat::Event* event) override;
    bool handleFlagsChangedAtPoint(plat::Event* event, plat::Point point) override;
    bool handleRawKeyDownEvent(plat::Event* event) override;
    // Null outside the view and where the controller's tool does not act; else the tool's cursor.
    plat::Ref<KXCursor> cursorForPointInsideViewModifierFlagsHitTestInfoEvent(
        plat::Point point, bool insideView, uint32_t modifierFlags, plat::Object* info, plat::Event* event) override;
    void representedObjectDidChange() override;

    // MARK: Menu actions
    bool respondsToSelector(const plat::Sel& selector) const override;
    const plat::MethodSignature* methodSignatureForSelector(const plat::Sel& selector) const override;
    void forwardInvocation(plat::Invocation& invocation) override;
    // The layer's own actions are enabled; others as the tool validates them (a selection tool
    // only while it has a selection). Copy, Cut and Delete are titled for the selection either
    // way.
    bool validateUserInterfaceItem(plat::Object* item);

protected:
    ~KXBaseBitmapToolCanvasLayer() override = default;

private:
    KXBaseBitmapTool* tool_ = nullptr;
};

class KXButtonShapeCreationToolCanvasLayer : public KXBaseBitmapToolCanvasLayer {
    QUOR_OBJECT(KXButtonShapeCreationToolCanvasLayer, KXBaseBitmapToolCanvasLayer)
public:
    KXButtonShapeCreationToolCanvasLayer() = default;
    KXBaseBitmapTool* buttonShapeCreationTool() const { return tool(); }
    // The controller's handleCancelOpertaion; the sender is ignored.
    void cancelOperation(plat::Object* sender);

protected:
    ~KXButtonShapeCreationToolCanvasLayer() override = default;
};
