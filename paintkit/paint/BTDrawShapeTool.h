// The shape tool: paints one outlined and/or filled shape, a prototype outline (the unit square
// by default) scaled into the rectangle the user drags. It runs a shape-selection subtool for
// the dragging and paints the outline that subtool reports. In positioning mode (while the
// positioning option matches; by default always) the shape shows as feedback and is painted at
// the release; otherwise every drag step paints it. Either way one undo step, "Draw Shape".
//
//   auto shapes = plat::make<BTDrawShapeTool>();
//   shapes->setLineWidth(3);
//   view->setCurrentToolForceSwitch(shapes.get(), false);
//
// The stroke stays inside the dragged rectangle: the outline is inset by half the line width,
// and with a line count n the width shrinks until n widths fit across the smaller side. Main
// thread only.
#pragma once

#include "paintkit/core/BTCreateShapeSelectionTool.h"
#include "paintkit/core/BTTrackingTool.h"
#include "paintkit/paint/BTPaintToolSupport.h"

inline constexpr const char* BTLineJoinMiter = "BTLineJoinMiter";
inline constexpr const char* BTLineJoinRound = "BTLineJoinRound";
inline constexpr const char* BTLineJoinBevel = "BTLineJoinBevel";

class BTDrawShapeTool : public BTTrackingTool {
    QUOR_OBJECT(BTDrawShapeTool, BTTool)
public:
    BTDrawShapeTool();

    BTCreateShapeSelectionTool* createShapeSelectionTool() const { return createShapeSelectionTool_.get(); }

    // MARK: Settings
    // Stored by the subtool.
    plat::Path* shapePrototypePath();
    void setShapePrototypePath(plat::Path* path);
    uint64_t centeringOption() const;
    void setCenteringOption(uint64_t option);
    uint64_t positioningOption() const { return positioningOption_; }
    void setPositioningOption(uint64_t option);
    // Opaque black until set.
    CGEColorRef strokeColor();
    void setStrokeColor(CGEColorRef color);
    CGEColorRef alternateStrokeColor() const { return alternateStrokeColor_.get(); }
    void setAlternateStrokeColor(CGEColorRef color);
    CGEColorRef fillColor() const { return fillColor_.get(); }
    void setFillColor(CGEColorRef color);
    CGEColorRef alternateFillColor() const { return alternateFillColor_.get(); }
    void setAlternateFillColor(CGEColorRef color);
    uint64_t alternateStrokeColorOption() const { return alternateStrokeColorOption_; }
    void setAlternateStrokeColorOption(uint64_t option);
    uint64_t alternateFillColorOption() const { return alternateFillColorOption_; }
    void setAlternateFillColorOption(uint64_t option);
    uint64_t colorPickingOption() const { return colorPickingOption_; }
    void setColorPickingOption(uint64_t option) { colorPickingOption_ = option; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    // BTLineJoinMiter, BTLineJoinRound or BTLineJoinBevel; any other name is round.
    std::string lineJoin() const;
    void setLineJoin(const std::string& name);
    double lineDashPhase() const { return lineDashPhase_; }
    void setLineDashPhase(double phase);
    const std::optional<std::vector<double>>& lineDash() const { return lineDash_; }
    void setLineDash(std::optional<std::vector<double>> dash);
    // Line widths that must fit across the smaller side; 0 for no limit.
    uint64_t shapeLineCount() const { return shapeLineCount_; }
    void setShapeLineCount(uint64_t count);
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
    // "draw_BTDrawingFeedbackLayer_Rect:" (rect in view coordinates).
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
    bool canProvideSelectedShape() override;
    void provideSelectionPathWithOrientedRectTransform(
        plat::MutablePath* path, const plat::AffineTransform& transform) override;

    // MARK: BTMouseTracker
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;

    // MARK: Steps
    // Draws the path fitted into its bounds as told above; nothing for an empty inner rectangle.
    void BTDrawShapeTool_drawShapePathWithBoundsStrokeColorFillColorInContext(plat::Path* path,
        const plat::Rect& bounds, CGEColorRef strokeColor, CGEColorRef fillColor, plat::GraphicsContext* context);
    // The rectangle the path paints (and its feedback covers), image coordinates: the path's box
    // and its stroked outline's, grown by 0.05; null when nothing is painted.
    plat::Rect BTDrawShapeTool_paintedRectOfShapePath(plat::Path* path);
    void BTDrawShapeTool_drawShapePathIntoImage();
    CGEColorRef BTDrawShapeTool_effectiveStrokeColor();
    CGEColorRef BTDrawShapeTool_effectiveFillColor();

protected:
    ~BTDrawShapeTool() override;
    void performDeactivate() override;
    void changeViewInvalidationEnabledTo(bool flag) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;

private:
    bool isPositioning() const { return BTModifierOptionIsActive(positioningOption_, effectiveModifierFlags_); }
    bool isCreating() const;
    // The width drawn and the rectangle the outline is fitted into for a shape of `bounds`;
    // false when nothing can be drawn (the inner rectangle is empty).
    bool fittedGeometry(const plat::Rect& bounds, double* width, plat::Rect* inner) const;
    // The path moved into its inner rectangle, or null.
    plat::Ref<plat::Path> fittedPath(plat::Path* path, const plat::Rect& bounds, double* width) const;
    std::vector<double> dashLengths() const { return lineDash_ ? *lineDash_ : std::vector<double> {}; }
    void BTDrawShapeTool_setNeedsDisplayShapePath();
    void BTDrawShapeTool_shapeDidChange();
    void beginGroupingIfNeeded();
    void updateSubtoolCreateCursor();

    plat::Ref<BTCreateShapeSelectionTool> createShapeSelectionTool_;
    uint64_t positioningOption_ = 0;
    BTOwnedColor strokeColor_, alternateStrokeColor_, fillColor_, alternateFillColor_;
    bool isStrokeColorSet_ = false;
    uint64_t alternateStrokeColorOption_ = BTOptionModifierOption;
    uint64_t alternateFillColorOption_ = BTOptionModifierOption;
    uint64_t colorPickingOption_ = BTCommandModifierOption;
    double lineWidth_ = 1;
    plat::LineJoin lineJoin_ = plat::LineJoin::Round;
    double lineDashPhase_ = 0;
    std::optional<std::vector<double>> lineDash_;
    uint64_t shapeLineCount_ = 0;
    BTPaintCursorSetting willDrawCursor_, doDrawCursor_, willAlternateDrawCursor_, doAlternateDrawCursor_,
        pickColorCursor_;
    uint64_t effectiveModifierFlags_ = 0;
    bool isUsingAlternateColor_ = false;
    bool isColorPicking_ = false;
    bool isUndoActionOpen_ = false;
    bool isGrouping_ = false;
};
