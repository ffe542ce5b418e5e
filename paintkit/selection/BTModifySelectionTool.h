// The modify-selection tool: changes an existing selection without touching pixels. A drag inside
// the outline moves it, one of eight handles on its bounding box resizes it, the knob beside it
// rotates it; commands reset, unrotate, unscale, unflip, turn, flip, nudge and move it. It keeps
// the outline in its own coordinates and publishes the transform that places it in the image
// ("selectionAffineTransform") and a horizontal-flip flag ("selectionFlippedHorizontally"); the
// tool that owns the pixels applies them. The selection tool runs it as its subtool.
//
// Parts hit at a point (path coordinates; handles win over the inside):
//   0 nothing, 1 inside, 2 bottom-left, 3 centre-left, 4 top-left, 5 top-centre, 6 top-right,
//   7 centre-right, 8 bottom-right, 9 bottom-centre, 10 the rotation knob (27.5 view units
//   beyond the side shown on the right, middle row).
//
// Feedback in "BTSelectionFeedbackLayer": marching ants half a view unit inside the outline, the
// eight knobs, the rotation arm; a 0.1 s timer moves the ants. Every change is undoable in
// "BTSelectionUndoCategory".
//
// BTModifySelectionTool.cpp holds the model, inputs and undo primitives, +Tracking.cpp the hit
// test and the drags, +Commands.cpp the programmatic transforms and commands, +Snapping.cpp the
// guides, +Feedback.cpp drawing, the timer, invalidation and cursors.
#pragma once

#include "paintkit/core/BTTool.h"
#include "platform/foundation/Timer.h"
#include "platform/graphics/Path.h"

class BTModifySelectionTool : public BTTool, public BTMouseTracker {
    QUOR_OBJECT(BTModifySelectionTool, BTTool)
public:
    BTModifySelectionTool();

    // The 34 cursor keys in input-key order: will/do Move, then will/do Resize and will/do Rotate
    // at BottomLeft, CenterLeft, TopLeft, TopCenter, TopRight, CenterRight, BottomRight,
    // BottomCenter ("willResizeBottomLeftSelectionCursor"...).
    static const std::vector<std::string>& cursorKeys();
    // Any of cursorKeys(): the default is taken on first read (open hand, closed hand, crosshair
    // for Resize, pointing hand for Rotate).
    plat::Cursor* cursorForKey(const std::string& key);
    void setCursorForKey(plat::Cursor* cursor, const std::string& key);
    plat::Ref<plat::Cursor> defaultCursorForKey(const std::string& key) const;

    // MARK: Inputs
    bool isProportionalModePrimaryForCorners() const { return isProportionalModePrimaryForCorners_; }
    void setProportionalModePrimaryForCorners(bool flag) { isProportionalModePrimaryForCorners_ = flag; }
    bool isProportionalModePrimaryForSides() const { return isProportionalModePrimaryForSides_; }
    void setProportionalModePrimaryForSides(bool flag) { isProportionalModePrimaryForSides_ = flag; }
    // A copy of a non-empty path; empty or null leaves no selection. Not undoable; the transform
    // stays.
    plat::Path* selectionPath() const { return selectionPath_.get(); }
    void setSelectionPath(plat::Path* path);
    // The current transform (the output); a value holding a transform, the identity for null.
    plat::AffineTransform selectionAffineTransform() const { return selectionAffineTransform_; }
    void setSelectionAffineTransform(const plat::Value& transform);
    bool isSelectionFlippedHorizontally() const { return isSelectionFlippedHorizontally_; }
    void setSelectionFlippedHorizontally(bool flag);

    std::vector<std::string> inputKeys() const override;
    std::vector<std::string> outputKeys() const override;
    // The cursor keys and their "default…" keys.
    plat::Value valueForUndefinedKey(const std::string& key) const override;
    void setValueForUndefinedKey(const plat::Value& value, const std::string& key) override;

    // MARK: Programmatic transforms (nothing without a path; each one undo action)
    void moveSelectionBy(plat::Size delta);
    void rotateSelectionAboutCenterBy(double radians);
    void scaleSelectionAboutCenterBy(plat::Size factors);
    void flipSelectionVertically();
    void flipSelectionHorizontally();
    void posttransformSelectionUsingAffineTransformFlippingHorizontally(
        const plat::AffineTransform& transform, bool flipping);
    void pretransformSelectionUsingAffineTransformFlippingHorizontally(
        const plat::AffineTransform& transform, bool flipping);
    void setSelectionAffineTransformFlippingHorizontally(const plat::AffineTransform& transform, bool flipping);
    // Where every transform ends: "Transform Selection".
    void setSelectionAffineTransformFlippedHorizontally(const plat::AffineTransform& transform, bool flipped);

    // MARK: Commands (validated by "there is a path"; finalize by "no operation in progress")
    void finalize(plat::Object* sender);
    void reset(plat::Object* sender);
    void unrotate(plat::Object* sender);
    void unscale(plat::Object* sender);
    void unflip(plat::Object* sender);
    void rotateBy90DegreesCounterClockwise(plat::Object* sender);
    void rotateBy90DegreesClockwise(plat::Object* sender);
    void flipVertically(plat::Object* sender);
    void flipHorizontally(plat::Object* sender);
    void nudgeLeft(plat::Object* sender);
    void nudgeRight(plat::Object* sender);
    void nudgeDown(plat::Object* sender);
    void nudgeUp(plat::Object* sender);
    void moveLeft(plat::Object* sender);
    void moveRight(plat::Object* sender);
    void moveDown(plat::Object* sender);
    void moveUp(plat::Object* sender);
    bool validateAction_finalize() { return selectionOperation_ == 0; }
    // The validator of every other command: there is a path.
    bool validateActionNeedingPath() { return selectionPath_ != nullptr; }

    // MARK: Hit test and feedback state
    // The part at an image point (0 to 10).
    int selectionPartAtImagePoint(plat::Point point);
    double selectionFeedbackLineDashPhase() const { return selectionFeedbackLineDashPhase_; }

    // MARK: Tool
    bool activateWithDelegateInView(BTToolDelegate* delegate, plat::View* view) override;
    std::string currentStage() const override;
    bool isTracking() override { return isTracking_; }
    bool mouseDown(plat::Event* event) override;
    plat::Ref<plat::Cursor> cursorForPointModifierFlags(const plat::Point& point, uint64_t modifierFlags) override;
    std::vector<std::string> activeFeedbackLayersForDrawing() override;
    std::set<std::string> activeFeedbackLayers() override;
    bool isFeedbackLayerActive(const std::string& layer) override;
    // "draw_BTSelectionFeedbackLayer_Rect:".
    void draw_BTSelectionFeedbackLayer_Rect(const plat::Rect& rect);
    std::set<std::string> allUndoCategories() const override;

    // MARK: BTMouseTracker
    void trackMouseDownInView(plat::Event* event, plat::View* view) override;
    void trackMouseDraggedInView(plat::Event* event, plat::View* view) override;
    void trackMouseUpInView(plat::Event* event, plat::View* view) override;
    void trackFlagsChangedInView(plat::Event* event, plat::View* view) override;
    void haltWithMouseUpInView(plat::Event* event, plat::View* view) override;
    bool trackingViewShouldAutoscrollWithMouseEvent(plat::View* view, plat::Event* event) override;
    void trackingViewDidAutoscrollWithMouseEvent(plat::View* view, bool scrolled, plat::Event* event) override;

    // MARK: Undo primitives (reached by name; each registers its inverse)
    void BTModifySelectionTool_setBaseSelectionAffineTransformSelectionAffineTransform(
        const plat::AffineTransform& base, const plat::AffineTransform& current);
    void BTModifySelectionTool_setBaseSelectionAffineTransformHorizontalFlipSelectionAffineTransformHorizontalFlip(
        const plat::AffineTransform& base, bool baseFlip, const plat::AffineTransform& current, bool currentFlip);
    void BTModifySelectionTool_setBaseSelectionFlippedHorizontallySelectionFlippedHorizontally(
        bool baseFlip, bool currentFlip);

    // The cursor name of a part ("Move", "Resize…", "Rotate…"), empty for none; it turns with
    // the selection.
    std::string BTModifySelectionTool_cursorSubnameForSelectionPart(int part) const;
    // The knob and handle positions, in path coordinates.
    plat::Point rotationKnobPoint();
    // Reached by name: the undo of a drag or command (a state of transforms and flags).
    void BTModifySelectionTool_restoreState(const plat::Value& state);

protected:
    ~BTModifySelectionTool() override;
    void performDeactivate() override;

private:
    // BTModifySelectionTool.cpp
    const plat::Rect& selectionPathBounds();
    plat::AffineTransform selectionToViewTransform();
    void registerUndo(const plat::Value& state);
    plat::Value stateValue(const char* kind) const;
    void tellHost(void (BTToolDelegate::*notice)(BTTool*, const std::string&), const char* key);
    void updateCursor(plat::Event* event);
    // +Tracking.cpp
    int BTModifySelectionTool_selectionPartForPoint(plat::Point point);
    void BTModifySelectionTool_trackMouseAtPointWithEvent(
        plat::Point imagePoint, plat::Point viewPoint, plat::Event* event);
    plat::Point BTModifySelectionTool_calculateSelectionAffineTransformForPoint(
        plat::Point imagePoint, plat::Point viewPoint, plat::Event* event);
    plat::Point guidedMovement(plat::Point viewPoint, plat::Event* event);
    void abortTracking();
    void showTrackingCursor();
    // +Snapping.cpp: moves the pointer (image coordinates) to the host's guides for a resize about
    // `centre` (path coordinates); false when nothing snapped.
    bool BTModifySelectionTool_guideResizingAboutPointWithPointEventProportionallyAboutCenter(
        plat::Point centre, plat::Point* point, plat::Event* event, bool proportionally, bool aboutCenter);
    // +Commands.cpp
    bool hasPath() const { return selectionPath_ != nullptr; }
    // +Feedback.cpp
    void BTModifySelectionTool_startSelectionFeedbackLineDashPhaseTimer();
    void BTModifySelectionTool_stopSelectionFeedbackLineDashPhaseTimer();
    void BTModifySelectionTool_selectionFeedbackLineDashPhaseTimerFireMethod(plat::Object* timer);
    void BTModifySelectionTool_setNeedsDisplaySelection();
    void BTModifySelectionTool_setNeedsDisplaySelectionPath();
    void invalidate(const plat::Rect& viewRect, double margin);

    plat::Ref<plat::Path> selectionPath_;
    plat::Rect selectionPathBounds_;
    plat::Point startImagePoint_, startSelectionPoint_, lastImagePoint_;
    plat::Size deltaFactor_;
    plat::Point selectionOperationCenter_;
    plat::AffineTransform baseSelectionAffineTransform_;
    plat::AffineTransform selectionAffineTransform_;
    std::string trackingCursorName_;
    std::map<std::string, plat::Ref<plat::Cursor>> cursors_; // set or defaulted, by key
    double selectionFeedbackLineDashPhase_ = 0;
    plat::Ref<plat::Timer> selectionFeedbackLineDashPhaseTimer_;
    uint8_t guidingMode_ = 0;
    bool isTracking_ = false;
    bool isProportionalModePrimaryForCorners_ = false;
    bool isProportionalModePrimaryForSides_ = false;
    bool isBaseSelectionFlippedHorizontally_ = false;
    bool isSelectionFlippedHorizontally_ = false;
    bool areSelectionPathBoundsCalculated_ = false;
    int selectionPart_ = 0;
    int selectionOperation_ = 0; // 0 none, 1 move, 2 scale, 3 rotate
    int selectionAspectRatioMaintainingRule_ = 0;
};

// The angle of a selection transform with its flip, in [0, 2π): atan2(b, a), or atan2(d, c) − π/2
// when a = b = 0, both arguments negated when flipped.
double BTModifySelectionToolAngle(const plat::AffineTransform& transform, bool flipped);
// `transform` followed by the rotation by `radians` about the image point `centre`.
plat::AffineTransform BTModifySelectionToolRotated(
    const plat::AffineTransform& transform, double radians, plat::Point centre);
// The scaling by (sx, sy) about the path point `centre`, followed by `transform`.
plat::AffineTransform BTModifySelectionToolScaled(
    const plat::AffineTransform& transform, double sx, double sy, plat::Point centre);
