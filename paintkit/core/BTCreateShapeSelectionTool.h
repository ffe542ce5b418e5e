// The shape-selection subtool: the user drags out a rectangle and the prototype shape's bounding
// box is mapped onto it. The shape-drawing and selection-creation tools run it as their subtool
// and read "selectionPath" and "selectionStartPoint" at the finalize notification of
// "selectionPath" (the rectangle is gone once the subtool is back to waiting).
//
// It runs a points subtool (two points by dragging, diagonal correction at the prototype's
// proportion) and is that subtool's host; it draws the outline being made as the feedback layer
// "BTSelectionFeedbackLayer" and brackets each creation in one undo step, "Create Shape
// Selection" ("Create All Area Shape Selection" for select-all), registered in the selection's
// undo category so that undo puts the earlier rectangle back.
#pragma once

#include "paintkit/core/BTPointsCreationTool.h"
#include "platform/graphics/Path.h"

class BTCreateShapeSelectionTool : public BTTool, public BTMouseTracker {
    QUOR_OBJECT(BTCreateShapeSelectionTool, BTTool)
public:
    BTCreateShapeSelectionTool();

    BTPointsCreationTool* pointsCreationTool() const { return pointsCreationTool_.get(); }

    // MARK: Inputs
    // Cursors kept by the points subtool (its will-start and drag cursors).
    plat::Cursor* willCreateSelectionCursor();
    void setWillCreateSelectionCursor(plat::Cursor* cursor);
    plat::Cursor* doCreateSelectionCursor();
    void setDoCreateSelectionCursor(plat::Cursor* cursor);
    // The rectangle (0, 0, 1, 1) until set; an empty path or one with an empty bounding box
    // leaves no prototype (and no selection path).
    plat::Path* selectionShapePrototypePath();
    void setSelectionShapePrototypePath(plat::Path* path);
    // A modifier option (BTModifierOptionIsActive): when it holds, the first point is the
    // centre of the shape. BTUndefinedValue (never) by default.
    uint64_t centeringOption() const { return centeringOption_; }
    void setCenteringOption(uint64_t option);
    double alternateProportion() const;
    void setAlternateProportion(double proportion);
    bool proportionalModePrimary() const;
    void setProportionalModePrimary(bool flag);

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;

    // MARK: Outputs (image coordinates); null while no rectangle exists
    plat::Ref<plat::Path> selectionPath();
    plat::Value selectionStartPoint() const;

    // MARK: Menu action: the whole image, as one undo step.
    void selectAllArea(plat::Object* sender);

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    std::vector<std::string> activeFeedbackLayersForDrawing() override;
    std::set<std::string> activeFeedbackLayers() override;
    bool isFeedbackLayerActive(const std::string& layer) override;
    // "draw_BTSelectionFeedbackLayer_Rect:", into the current graphics context.
    void draw_BTSelectionFeedbackLayer_Rect(const plat::Rect& rect);
    void beginUndoAction() override;

    // MARK: Host of the points subtool
    plat::Object* layoutGuidingContextForTool(BTTool* tool) override;
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool* tool) override;
    BTImageViewTransformer* imageViewTransformerForTool(BTTool* tool) override;
    plat::UndoManager* toolWillSetUndoActionName(BTTool* tool, const std::string& name) override;
    void toolWillRegisterUndoInManagerCategory(
        BTTool* tool, plat::UndoManager* undoManager, const std::string& category) override;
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

    // MARK: BTMouseTracker (the points subtool's tracking observer)
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;
    void haltWithMouseUpInView(plat::Event* event, plat::View* view) override;
    bool trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event) override;
    void trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event) override;

    // The undo action of a creation: puts back the rectangle it replaced (reached by name,
    // "BTCreateShapeSelectionTool_restoreSelection:").
    void BTCreateShapeSelectionTool_restoreSelection(const plat::Value& state);

protected:
    void performDeactivate() override;
    void changeWorkImageTo(plat::Object* image) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;

private:
    bool subtoolCollects() const;
    bool isCentring() const;
    plat::Point effectiveStartPoint() const;
    plat::Value selectionState() const;
    void BTCreateShapeSelectionTool_setNeedsDisplaySelectionPath();
    void BTCreateShapeSelectionTool_setNeedsDisplaySelectionPathIfNeeded();
    void takeRectangleFromPoints();
    void tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key);

    plat::Ref<plat::Path> selectionShapePrototypePath_;
    plat::Rect selectionShapePrototypePathBounds_;
    uint64_t centeringOption_;
    plat::Point initialSelectionPoint_;
    plat::Point selectionStartPoint_, selectionEndPoint_;
    uint64_t effectiveModifierFlags_ = 0;
    plat::Ref<BTPointsCreationTool> pointsCreationTool_;
    bool isShapePrototypePathInitialized_ = false;
    bool isSelectionPathDefined_ = false;
    bool isSelectionPathBeingCreated_ = false;
};
