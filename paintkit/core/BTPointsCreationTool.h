// The points subtool: collects a list of points from the user, by pressing and dragging or by
// clicking, up to an optional limit, with an optional last point that follows the pointer.
// Every point snaps to device pixel centres and guides; a correction can hold a point on a
// horizontal, vertical or diagonal line through the one before it (Shift, or always when the
// correction is primary; Command uses the alternate slope). The list is the one output,
// "pointsArray", in image coordinates.
//
// The shape-selection subtool and the line and solid-shape tools run it as their subtool and
// are its host: they hear "pointsArray" change and finalise, and the stage go from waiting to
// "BTCollectingPointsToolStage" and back.
#pragma once

#include "paintkit/core/BTDataArray.h"
#include "paintkit/core/BTTool.h"
#include "paintkit/core/BTToolGuiding.h"

// Points are made by pressing and dragging, or by clicks.
inline constexpr const char* BTCollectingDragPointsMode = "BTDragToolTrackingMode";
inline constexpr const char* BTCollectingPickPointsMode = "BTMoveToolTrackingMode";
inline constexpr uint64_t BTUnlimitedMaxPointsCount = 0;

// The tool's points at the moment it was made: it shares the tool's array, so a point moved
// later shows through, while a point added later does not (the count is fixed).
class BTPointsContainer : public BTDataArray {
    QUOR_OBJECT(BTPointsContainer, BTDataArray)
public:
    BTPointsContainer() = default;
    static plat::Ref<BTPointsContainer> containerWithDataArray(BTDataArray* array, uint64_t count);

    uint64_t count() const override { return count_; }
    uint64_t itemSize() const override { return array_ ? array_->itemSize() : 0; }
    // Null for an index the array does not hold.
    const void* bytesOfItemAtIndex(uint64_t index) const override;
    plat::Point pointAtIndex(uint64_t index) const;

    // A new container on the same array and count; no mutable form.
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override { return {}; }

private:
    plat::Ref<BTDataArray> array_;
    uint64_t count_ = 0;
};

class BTPointsCreationTool : public BTTool, public BTMouseTracker {
    QUOR_OBJECT(BTPointsCreationTool, BTTool)
public:
    BTPointsCreationTool();

    // MARK: Output
    plat::Ref<BTPointsContainer> pointsArray() const;

    // MARK: Inputs (defaults: crosshair cursors, no dynamic point, picking by clicks, no limit,
    // no correction, slopes 1)
    plat::Cursor* willStartPointsCollectingCursor();
    void setWillStartPointsCollectingCursor(plat::Cursor* cursor);
    plat::Cursor* doPickPointCursor();
    void setDoPickPointCursor(plat::Cursor* cursor);
    plat::Cursor* doDragPointCursor();
    // While tracking the new cursor shows at once (the arrow for none).
    void setDoDragPointCursor(plat::Cursor* cursor);
    bool isLastPointDynamic() const { return isLastPointDynamic_; }
    void setIsLastPointDynamic(bool flag) { isLastPointDynamic_ = flag; }
    // BTCollectingPickPointsMode unless set to exactly BTCollectingDragPointsMode.
    std::string collectingMode() const;
    void setCollectingMode(const std::string& mode);
    uint64_t maxPointsCount() const { return maxPointsCount_; }
    // No limit also means a double-click ends the collection.
    void setMaxPointsCount(uint64_t count);
    bool isCorrectionModePrimary() const { return isCorrectionModePrimary_; }
    void setIsCorrectionModePrimary(bool flag) { isCorrectionModePrimary_ = flag; }
    // One of the BTCorrectionMode… strings, or empty for none.
    const std::string& correctionMode() const { return correctionMode_; }
    void setCorrectionMode(const std::string& mode) { correctionMode_ = mode; }
    double correctionDiagonalTangent() const { return correctionDiagonalTangent_; }
    void setCorrectionDiagonalTangent(double tangent) { correctionDiagonalTangent_ = tangent; }
    double alternateCorrectionDiagonalTangent() const { return alternateCorrectionDiagonalTangent_; }
    void setAlternateCorrectionDiagonalTangent(double tangent) { alternateCorrectionDiagonalTangent_ = tangent; }

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;

    // MARK: Menu action: the two centres of the top-left and bottom-right pixels of the work
    // image, as a finished list; only while no collection runs and there is a work image.
    void selectAllArea(plat::Object* sender);
    bool validateAction_selectAllArea();

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    bool mouseDown(plat::Event* event) override;
    bool mouseMoved(plat::Event* event) override;
    bool scrollWheel(plat::Event* event) override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    bool isTracking() override { return isTracking_; }

    // MARK: BTMouseTracker
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;
    void haltWithMouseUpInView(plat::Event* event, plat::View* view) override;
    bool trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event) override;
    void trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event) override;

    // 0 no correction, 1 correction, 2 correction with the alternate slope (Command).
    uint8_t BTPointsCreationTool_isInCorrectionModeForModifierFlags(uint64_t flags) const;

protected:
    void performDeactivate() override;

private:
    uint64_t pointCount() const { return pointsDataContainer_ ? pointsDataContainer_->count() : 0; }
    plat::Point pointAt(uint64_t index) const;
    void setPointAt(uint64_t index, plat::Point point);
    void replacePointsWithEmptyArray();
    // Where a point for the event goes: snapped, or corrected relative to `previous` (image
    // coordinates) while correcting; answered in image coordinates.
    plat::Point placePoint(plat::Point locationInView, plat::Event* event, const plat::Point* previous);
    plat::Point BTPointsCreationTool_guidePoint(plat::Point point, plat::Event* event, plat::Point previousPoint);
    void BTPointsCreationTool_trackMouse(plat::Event* event);
    void BTPointsCreationTool_addTrackPointWithEvent(plat::Event* event);
    void BTPointsCreationTool_didFinalizeWithEvent(plat::Event* event);
    void notifyWillUpdate();
    void notifyDidUpdate();
    void updateHostCursor(plat::Event* event);

    plat::Ref<BTMutableDataArray> pointsDataContainer_;
    plat::Point lastUncorrectedPoint_;
    plat::Ref<plat::Cursor> willStartPointsCollectingCursor_, doPickPointCursor_, doDragPointCursor_;
    uint64_t maxPointsCount_ = 0;
    std::string correctionMode_;
    double correctionDiagonalTangent_ = 1, alternateCorrectionDiagonalTangent_ = 1;
    bool isCorrectionModePrimary_ = false;
    bool isTracking_ = false;
    uint8_t isInCorrectionMode_ = 0;
    bool isWillStartPointsCollectingCursorInitialized_ = false;
    bool isDoPickPointCursorInitialized_ = false;
    bool isDoDragPointCursorInitialized_ = false;
    bool isStopCreationOnDoubleClick_ = true;
    bool isLastPointDynamic_ = false;
    bool isWaitingForClick_ = false;
    bool isPointCollectingStarted_ = false;
};
