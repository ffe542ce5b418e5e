// The free-hand outline: from the press, a straight segment to every point the pointer is dragged
// to, closed at the release. The lasso subtool (BTCreateLassoSelectionTool) runs it in the
// free-hand and magic-lasso modes and reads the outline when "selectionPath" is finalized.
//
// While the mouse is tracked the tool draws the line in "BTSelectionFeedbackLayer" (white dashes
// 3, 5 from phase 0 over red dashes 5, 3 from phase 5, inset 0.475 view units from the line's
// box) and "selectionPath" answers a closed copy of the line drawn so far. A press is one undo
// action, "Create Free Hand Selection" ("Create All Area Free Hand Selection" for select-all).
#pragma once

#include "paintkit/core/BTTool.h"
#include "platform/graphics/Path.h"

class BTCreateFreeHandSelectionTool : public BTTool, public BTMouseTracker {
    QUOR_OBJECT(BTCreateFreeHandSelectionTool, BTTool)
public:
    BTCreateFreeHandSelectionTool();

    // MARK: Inputs (cursors; the defaults are none)
    plat::Cursor* willCreateSelectionCursor() const { return willCreateSelectionCursor_.get(); }
    void setWillCreateSelectionCursor(plat::Cursor* cursor);
    plat::Cursor* doCreateSelectionCursor() const { return doCreateSelectionCursor_.get(); }
    // Shown at once while the mouse is tracked (the arrow for none).
    void setDoCreateSelectionCursor(plat::Cursor* cursor);

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;

    // MARK: Outputs (image coordinates)
    // Null while there is no outline at all.
    plat::Value selectionStartPoint() const;
    // While tracking: a new closed copy of the line so far (null before the first drag). After:
    // the finished outline (made from the line on first request), or null.
    plat::Ref<plat::Path> selectionPath();

    // MARK: Commands
    // The image rectangle; nothing while tracking or without a work image.
    void selectAllArea(plat::Object* sender);
    bool validateAction_selectAllArea();

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    bool isTracking() override { return isTracking_; }
    bool mouseDown(plat::Event* event) override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    std::vector<std::string> activeFeedbackLayersForDrawing() override;
    std::set<std::string> activeFeedbackLayers() override;
    bool isFeedbackLayerActive(const std::string& layer) override;
    // "draw_BTSelectionFeedbackLayer_Rect:", into the current graphics context.
    void draw_BTSelectionFeedbackLayer_Rect(const plat::Rect& rect);
    std::vector<const plat::Protocol*> requiredImageProtocols() const override;

    // MARK: BTMouseTracker (the press's tracking loop)
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void haltWithMouseUpInView(plat::Event* event, plat::View* view) override;
    bool trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event) override;
    void trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event) override;

protected:
    void performDeactivate() override;

private:
    // The event's view location, snapped to the host's guides, in image coordinates.
    plat::Point pointerLocation(plat::Event* event);
    plat::Rect workSelectionPathBounds();
    void BTCreateFreeHandSelectionTool_invalidateSelectionTrackingFeedback();
    void tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key);

    plat::Ref<plat::Cursor> willCreateSelectionCursor_;
    plat::Ref<plat::Cursor> doCreateSelectionCursor_;
    plat::Point selectionStartPoint_;
    plat::Ref<plat::Path> selectionPath_;
    plat::Ref<plat::MutablePath> workSelectionPath_;
    plat::Rect selectionPathBounds_;
    bool isTracking_ = false;
    bool isCreatingSelectionPath_ = false;
    bool areSelectionPathBoundsCalculated_ = false;
};
