// The three-dimensional shape tool: paints the wire outline of an extruded shape, two copies of
// a prototype outline (a front face fitted into the dragged rectangle and a second face moved to
// where the user clicks next) and a straight edge from every vertex of the first to the matching
// vertex of the second. It runs a points subtool for three points: press and drag the first
// face, release, then the second face follows the mouse until a click fixes it and the outline
// is painted, one undo step "Draw 3D Shape". Only the outline, in one colour.
//
//   auto solids = plat::make<BTDraw3DShapeTool>();
//   solids->setLineWidth(2);
//   view->setCurrentToolForceSwitch(solids.get(), false);
//
// Main thread only.
#pragma once

#include "paintkit/core/BTPointsCreationTool.h"
#include "paintkit/core/BTTrackingTool.h"
#include "paintkit/paint/BTPaintToolSupport.h"

class BTDraw3DShapeTool : public BTTrackingTool {
    QUOR_OBJECT(BTDraw3DShapeTool, BTTool)
public:
    BTDraw3DShapeTool();

    BTPointsCreationTool* pointsCreationTool() const { return pointsCreationTool_.get(); }

    // MARK: Settings
    // The unit square until set; a path that is empty or has an empty box leaves none.
    plat::Path* shapePrototypePath();
    void setShapePrototypePath(plat::Path* path);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    CGEColorRef strokeColor();
    void setStrokeColor(CGEColorRef color);
    CGEColorRef alternateStrokeColor() const { return alternateStrokeColor_.get(); }
    void setAlternateStrokeColor(CGEColorRef color);
    double lineDashPhase() const { return lineDashPhase_; }
    void setLineDashPhase(double phase);
    const std::optional<std::vector<double>>& lineDash() const { return lineDash_; }
    void setLineDash(std::optional<std::vector<double>> dash);
    uint64_t alternateStrokeColorOption() const { return alternateStrokeColorOption_; }
    void setAlternateStrokeColorOption(uint64_t option) { alternateStrokeColorOption_ = option; }
    uint64_t colorPickingOption() const { return colorPickingOption_; }
    void setColorPickingOption(uint64_t option) { colorPickingOption_ = option; }
    // Line widths that must fit across the face's smaller side (2 by default); 0 for no limit.
    uint64_t shapeLineCount() const { return shapeLineCount_; }
    void setShapeLineCount(uint64_t count) { shapeLineCount_ = count; }
    plat::Cursor* willDrawCursor();
    void setWillDrawCursor(plat::Cursor* cursor);
    plat::Cursor* doDrawCursor();
    void setDoDrawCursor(plat::Cursor* cursor);
    plat::Cursor* willAlternateDrawCursor();
    void setWillAlternateDrawCursor(plat::Cursor* cursor);
    plat::Cursor* doAlternateDrawCursor();
    void setDoAlternateDrawCursor(plat::Cursor* cursor);
    plat::Cursor* pickColorCursor();
    void setPickColorCursor(plat::Cursor* cursor);

    // MARK: The tool
    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    bool mouseDown(plat::Event* event) override;
    bool flagsChanged(plat::Event* event) override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    std::vector<std::string> activeFeedbackLayersForDrawing() override;
    std::set<std::string> activeFeedbackLayers() override;
    bool isFeedbackLayerActive(const std::string& layer) override;
    void draw_BTDrawingFeedbackLayer_Rect(const plat::Rect& rect);

    // MARK: Hosting the subtool (answers its current subtool only)
    BTMouseTracker* mouseTrackingDelegateForTool(BTTool* tool) override;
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

    // MARK: BTMouseTracker
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;

    // MARK: Steps (image coordinates)
    // The face's corners moved out to the edges of the window pixels whose centres they are.
    void BTDraw3DShapeTool_roundStartPointEndPoint(plat::Point* start, plat::Point* end);
    // The outline, built when needed (null without a prototype).
    plat::Path* BTDraw3DShapeTool_shape3DPath();
    plat::Rect BTDraw3DShapeTool_shapeBoundingRect();
    // The bounding rectangle joined with the stroked outline's box, grown by 0.05.
    plat::Rect BTDraw3DShapeTool_paintedRect();
    void BTDraw3DShapeTool_drawShape3DPathWithBoundsStrokeColorInContext(
        plat::Path* path, const plat::Rect& bounds, CGEColorRef color, plat::GraphicsContext* context);
    CGEColorRef BTDraw3DShapeTool_effectiveStrokeColor();
    double drawingLineWidth() const { return drawingLineWidth_; }

protected:
    ~BTDraw3DShapeTool() override;
    void performDeactivate() override;
    void changeViewInvalidationEnabledTo(bool flag) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;

private:
    bool isCollecting() const;
    bool hasThirdPoint() const { return originalFrontStartPoint_ != originalStartPoint_; }
    plat::Point toWindow(plat::Point imagePoint) const;
    plat::Point fromWindow(plat::Point windowPoint) const;
    std::vector<double> dashLengths() const { return lineDash_ ? *lineDash_ : std::vector<double> {}; }
    void BTDraw3DShapeTool_setNeedsDisplay3DShapePath();
    void BTDraw3DShapeTool_drawIntoImage();
    void updateSubtoolDragCursor();

    plat::Ref<plat::Path> shape3DPrototypePath_;
    plat::Rect shape3DPrototypePathBounds_ { 0, 0, 1, 1 };
    bool isShapePrototypePathSet_ = false;
    plat::Ref<plat::Path> shape3DPath_;
    BTOwnedColor strokeColor_, alternateStrokeColor_;
    bool isStrokeColorSet_ = false;
    double lineWidth_ = 1;
    double drawingLineWidth_ = 1;
    double lineDashPhase_ = 0;
    std::optional<std::vector<double>> lineDash_;
    BTPaintCursorSetting willDrawCursor_, doDrawCursor_, willAlternateDrawCursor_, doAlternateDrawCursor_,
        pickColorCursor_;
    uint64_t alternateStrokeColorOption_ = BTOptionModifierOption;
    uint64_t colorPickingOption_ = BTCommandModifierOption;
    plat::Point startPoint_ {}, endPoint_ {}, frontShapeStartPoint_ {};
    plat::Point originalStartPoint_ {}, originalFrontStartPoint_ {};
    plat::Ref<BTPointsCreationTool> pointsCreationTool_;
    uint64_t shapeLineCount_ = 2;
    bool shouldInvalidate3DShapePath_ = false;
    bool lastPointShouldBeCorrectedVertically_ = false;
    bool lastPointShouldBeCorrectedHorizontally_ = false;
    bool isUsingAlternateStrokeColor_ = false;
    bool isColorPicking_ = false;
};
