// The line tool: paints straight lines, from the press to where the drag ends. It runs a points
// subtool for two dragged points (held to horizontal, vertical and diagonal directions by its
// correction) and adds the line settings (width, cap, dash), centring on the start point, the
// colours, positioning and continuous modes, colour picking and undo ("Draw Line").
//
//   auto lines = plat::make<BTDrawLineTool>();
//   lines->setLineCap(BTLineCapSquare);
//   view->setCurrentToolForceSwitch(lines.get(), false);
//
// The line is painted as its stroked outline, filled, so a gradient colour runs along it. Main
// thread only.
#pragma once

#include "paintkit/core/BTPointsCreationTool.h"
#include "paintkit/core/BTTrackingTool.h"
#include "paintkit/paint/BTPaintToolSupport.h"

inline constexpr const char* BTLineCapButt = "BTLineCapButt";
inline constexpr const char* BTLineCapRound = "BTLineCapRound";
inline constexpr const char* BTLineCapSquare = "BTLineCapSquare";

class BTDrawLineTool : public BTTrackingTool {
    QUOR_OBJECT(BTDrawLineTool, BTTool)
public:
    BTDrawLineTool();

    BTPointsCreationTool* pointsCreationTool() const { return pointsCreationTool_.get(); }

    // MARK: Settings
    uint64_t positioningOption() const { return positioningOption_; }
    void setPositioningOption(uint64_t option);
    uint64_t centeringOption() const { return centeringOption_; }
    void setCenteringOption(uint64_t option);
    CGEColorRef strokeColor();
    void setStrokeColor(CGEColorRef color);
    CGEColorRef alternateStrokeColor() const { return alternateStrokeColor_.get(); }
    void setAlternateStrokeColor(CGEColorRef color);
    uint64_t alternateStrokeColorOption() const { return alternateStrokeColorOption_; }
    void setAlternateStrokeColorOption(uint64_t option);
    uint64_t colorPickingOption() const { return colorPickingOption_; }
    void setColorPickingOption(uint64_t option) { colorPickingOption_ = option; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double width);
    // BTLineCapButt, BTLineCapRound or BTLineCapSquare; any other name is round.
    std::string lineCap() const;
    void setLineCap(const std::string& name);
    double lineDashPhase() const { return lineDashPhase_; }
    void setLineDashPhase(double phase);
    // A data object of doubles; the tool keeps a copy and hands that copy back. Setting the very
    // object stored changes nothing; any other object counts as a change.
    plat::Value lineDash() const { return lineDash_; }
    void setLineDash(const plat::Value& dash);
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

    // MARK: Steps (points in image coordinates, before centring)
    // The stroked outline's box grown by 0.05, integral; null when nothing is painted.
    plat::Rect BTDrawLineTool_changedImageRectForLineWithStartPointEndPoint(plat::Point start, plat::Point end);
    void BTDrawLineTool_drawLineWithStartPointEndPointWithStrokeColorInContext(
        plat::Point start, plat::Point end, CGEColorRef color, plat::GraphicsContext* context);
    void BTDrawLineTool_drawLineIntoImage();
    CGEColorRef BTDrawLineTool_effectiveStrokeColor();

protected:
    ~BTDrawLineTool() override;
    void performDeactivate() override;
    void changeViewInvalidationEnabledTo(bool flag) override;
    void changeWorkPasteboardTo(plat::Pasteboard* pasteboard) override;
    void changeReferenceCGContextTo(plat::GraphicsContext* context) override;

private:
    bool isCollecting() const;
    bool isPositioning() const { return BTModifierOptionIsActive(positioningOption_, effectiveModifierFlags_); }
    bool isCentering() const { return BTModifierOptionIsActive(centeringOption_, effectiveModifierFlags_); }
    // The line's ends after centring.
    std::pair<plat::Point, plat::Point> centredEnds(plat::Point start, plat::Point end) const;
    std::vector<double> dashLengths() const;
    void BTDrawLineTool_calculateFeedbackInvalidationRect();
    void repaintFeedback();
    void moveFeedback();
    // Continuous mode: the grouping the drag's steps share, begun once.
    void beginGroupingIfNeeded();
    // A setting changed while collecting: paint again (continuous) or move the feedback.
    void settingDidChange();
    void updateSubtoolDragCursor();

    plat::Ref<BTPointsCreationTool> pointsCreationTool_;
    uint64_t positioningOption_ = 0;
    uint64_t centeringOption_ = uint64_t(BTUndefinedValue);
    BTOwnedColor strokeColor_, alternateStrokeColor_;
    bool isStrokeColorSet_ = false;
    uint64_t alternateStrokeColorOption_ = BTOptionModifierOption;
    uint64_t colorPickingOption_ = BTCommandModifierOption;
    double lineWidth_ = 1;
    plat::LineCap lineCap_ = plat::LineCap::Round;
    double lineDashPhase_ = 0;
    plat::Value lineDash_;
    BTPaintCursorSetting willDrawCursor_, doDrawCursor_, willAlternateDrawCursor_, doAlternateDrawCursor_,
        pickColorCursor_;
    plat::Point startPoint_ {}, endPoint_ {};
    plat::Rect feedbackInvalidationRect_ {};
    uint64_t effectiveModifierFlags_ = 0;
    bool isUsingAlternateColor_ = false;
    bool isColorPicking_ = false;
    bool isUndoActionOpen_ = false;
    bool isGrouping_ = false;
};
