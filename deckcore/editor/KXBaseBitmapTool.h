// The editor-side controller of a painting tool at work on a card: it hosts one Paintkit tool
// (BTTool) on the card's painted background, in the card view that shows the card, and answers
// the tool's host questions.
//
//   auto controller = KXBaseBitmapTool::create(cardView);
//   controller->setBitmapTool(brush);                 // activated on the card's background
//   cardView->rootCanvasLayer()->addSublayer(controller->canvasLayer());
//   ... the layer hands the view's events to the brush; each stroke is one step of the
//   document's undo manager ...
//   controller->setBitmapTool(nullptr);               // deactivated
//
// The tool edits the picture the card's editable background answers (a bitmap of its own made
// from the stored picture when that one cannot be edited in place); each change of the tool goes
// through the card's edit brackets, so the card records the undo of the pixels in the document's
// undo manager and announces the changed rectangle (the card view redraws that part). The tool's
// other undo steps (selections) and its step names go to the same manager.
//
// Coordinates: the tool's image space is the picture's (origin at the bottom left); its view is
// the card view (flipped, zoomed). Main thread only.
#pragma once

#include "paintkit/core/BTImageViewTransformer.h"
#include "paintkit/core/BTToolDelegate.h"
#include "platform/runtime/Class.h"

class BTTool;
class KXCard;
class KXCardView;
class KXBaseBitmapToolCanvasLayer;
class KXEditableImageAttributes;

class KXBaseBitmapTool : public plat::Object, public BTToolDelegate, public BTImageViewTransformer {
    QUOR_OBJECT(KXBaseBitmapTool, plat::Object)
public:
    // A controller for the card view (not retained: the view outlives its layers).
    static plat::Ref<KXBaseBitmapTool> create(KXCardView* cardView);

    KXCardView* cardView() const { return cardView_; }
    // The card the tool works on: the view's card when the tool was activated.
    KXCard* card() const { return card_; }

    // The Paintkit tool at work, or null.
    BTTool* bitmapTool() const { return tool_.get(); }
    // Deactivates the previous tool and activates this one on the card's background; false
    // (and no tool) when the card has no editable background or the tool refuses.
    bool setBitmapTool(BTTool* tool);
    // Whether the tool acts at the card point: inside the card's painted background.
    bool isActiveAtPoint(plat::Point cardPoint);
    // The card view's card or picture changed: the tool starts again on the current one.
    void reactivate();
    // Escape: the tool's cancel command.
    virtual void handleCancelOpertaion();

    // The canvas layer that hands the tool the view's events (made on first use; the layer
    // serves this controller).
    KXBaseBitmapToolCanvasLayer* canvasLayer();
    // The layer class made by canvasLayer.
    virtual plat::Ref<KXBaseBitmapToolCanvasLayer> createCanvasLayer();

    // Puts the card's current picture under the tool when the tool works on another one (after
    // an undo replaced the picture). The layer calls it before each press.
    void synchronizeWorkImage();

    // MARK: BTImageViewTransformer (picture ↔ card view)
    plat::Rect convertImageRectToViewRect(const plat::Rect& rect) override;
    plat::Point convertImagePointToViewPoint(const plat::Point& point) override;
    plat::AffineTransform imageToViewTransform() override;
    plat::Rect convertViewRectToImageRect(const plat::Rect& rect) override;
    plat::Point convertViewPointToImagePoint(const plat::Point& point) override;
    plat::AffineTransform viewToImageTransform() override;

    // MARK: BTToolDelegate
    plat::Object* layoutGuidingContextForTool(BTTool* tool) override;
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool* tool) override;
    BTImageViewTransformer* imageViewTransformerForTool(BTTool* tool) override;
    plat::UndoManager* toolWillSetUndoActionName(BTTool* tool, const std::string& name) override;
    void toolWillRegisterUndoInManagerCategory(
        BTTool* tool, plat::UndoManager* undoManager, const std::string& category) override;
    // The document's manager, except for the pixels of the picture, which the card records.
    plat::UndoManager* undoManagerForToolCategory(BTTool* tool, const std::string& category) override;
    bool toolDidFinalizeStageWithEventNextStage(
        BTTool* tool, const std::string& stage, plat::Event* event, const std::string& nextStage) override;
    void toolWillUpdateOutputForKey(BTTool* tool, const std::string& key) override;
    void toolDidUpdateOutputForKey(BTTool* tool, const std::string& key) override;
    void toolDidFinalizeOutputForKey(BTTool* tool, const std::string& key) override;
    void toolWillChangeImageInRect(BTTool* tool, const plat::Rect& rect) override;
    void toolDidChangeImageInRect(BTTool* tool, const plat::Rect& rect) override;
    void toolWillReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect) override;
    void toolDidReplaceImageWithEffectiveChangeInRect(BTTool* tool, const plat::Rect& rect) override;
    void toolWillBeginChangingImageContinuously(BTTool* tool) override;
    void toolDidEndChangingImageContinuously(BTTool* tool) override;
    void toolDidUpdateCursorWithEvent(BTTool* tool, plat::Event* event) override;

    KXBaseBitmapTool() = default;

protected:
    ~KXBaseBitmapTool() override;

private:
    bool isCurrent(BTTool* tool) const { return tool && tool == tool_.get(); }
    KXEditableImageAttributes* editableImage() const;
    // The picture's rectangle on the card, and its size in pixels.
    plat::Rect imageRectOnCard();
    plat::Size imageSize();
    bool activateTool();
    void deactivateTool();

    KXCardView* cardView_ = nullptr;
    KXCard* card_ = nullptr;
    plat::Ref<BTTool> tool_;
    plat::Ref<KXBaseBitmapToolCanvasLayer> layer_;
    bool isEditing_ = false;
    bool isEditingContinuously_ = false;
};
