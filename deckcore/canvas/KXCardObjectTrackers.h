// The mouse trackers of card objects: each turns the events of one press into geometry edits of
// one card object, in card (user-space) points.
//
// - KXCardObjectTracker: remembers where the press started and where the object was.
// - KXMoveCardObjectTracker: moves the object with the mouse; guide snapping through a
//   layout-guiding context, the Shift constraint, the Shift+Option duplicate, player-mode clamping.
// - KXMoveSnappingCardObjectTracker: also pulls the object onto its drop-off target and plays the
//   target's reward sound.
// - KXRotateCardObjectTracker, KXResizeCardObjectTracker: turn and scale about the centre.
//
//   auto tracker = plat::make<KXMoveCardObjectTracker>();
//   tracker->setTrackingObject(node);
//   KXTrackingLoop::nonAutoscrollingTrackingLoopWithViewClient(view, tracker.get())->runWithMouseDownEvent(down);
//   if (tracker->didMove()) ...
//
// Undo: a press is one undo step or none. Registration is off from the mouse-down; at the end,
// when the result differs from the start, the object is put back unrecorded, registration comes on
// and the result is applied once (the geometry applier names the step "Move", "Rotation" or
// "Resize"). The end runs at the mouse-up, and also when the tracker switches objects or goes away
// without one (an aborted loop, a press whose object left its card), so registration is never left
// off. The manager turned off is remembered: an object removed from its card during the press has
// none to ask any more.
//
// The tracking object is held for the press, since its own actions may remove it from its card.
// A point, angle or size that is not finite is ignored for that event.
#pragma once

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/canvas/KXMouseTracker.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXNode.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Geometry.h"

#include <functional>

// The rotation rounding of the trackers: `degrees` rounded to the nearest whole degree, then to a
// multiple of `step` (45 with Shift, 15 with Option). With q = d / step (toward zero) and
// r = |d| mod step: d stays when r is 0, becomes q·step when r < (step − 1) / 2 (whole numbers), else
// the next multiple away from zero. So 100 → 90, 112 → 135, −30 → −45 for 45; 7 → 15, 6 → 0 for 15.
double KXSnapRotationDegrees(double degrees, int step);

// Moves a card object's frame origin, or its centre, through its geometry applier; an object
// without geometry behaviour (the shapes and pictures of this system have none) through its
// geometry, naming the step "Move" as the applier does.
void KXMoveCardObjectFrameOriginTo(KXNode* object, plat::Point origin);
void KXMoveCardObjectCenterTo(KXNode* object, plat::Point centre);

// The glides of a snapping object (KXMoveSnappingCardObjectTracker): one per object at a time.
// The interactive animations install them when the library loads; without them an object
// neither glides nor stops gliding.
struct KXCardObjectGlides {
    // Ends the object's running glide, if any.
    void (*stopGlide)(KXNode* object) = nullptr;
    // Starts a glide of the object from `from` to `to` (points of its geometry) over `seconds`,
    // moving its centre (`basePointType` 0) or its frame origin (any other value).
    void (*startGlide)(KXNode* object, plat::Point from, plat::Point to, double seconds, int basePointType) = nullptr;
    // Sends the object's running glide to `to` instead; whether a glide was running.
    bool (*retargetGlide)(KXNode* object, plat::Point to) = nullptr;
};

void KXSetCardObjectGlides(const KXCardObjectGlides& glides);
const KXCardObjectGlides& KXInstalledCardObjectGlides();

// The largest side, in points, that resizing produces.
inline constexpr double KXCardObjectTrackerLargestExtent = 1e6;

class KXCardObjectTracker : public KXMouseTracker {
    QUOR_OBJECT(KXCardObjectTracker, KXMouseTracker)
public:
    KXCardObjectTracker() = default;

    // The card object (a node), held while the tracker has it.
    plat::Object* trackingObject() const { return trackingObject_.get(); }
    virtual void setTrackingObject(plat::Object* object);
    plat::Point startPoint() const { return startPoint_; }
    plat::Point startOrigin() const { return startOrigin_; }
    const plat::AffineTransform& startTransform() const { return startTransform_; }
    plat::AffineTransform inverseStartTransform() const;
    plat::Point moveDirection() const { return moveDirection_; }

    // The object's interfaces, asked when the object is set.
    KXMutableGeometryAttributes* mutableGeometryAttributes() const { return geometry_; }
    KXGeometryBehaviorApplier* geometryApplier() const { return applier_.get(); }
    plat::Rect currentBoundingRect() const;

    void processMouseDown(plat::Event* event, plat::View* view) override;
    void mouseUp(plat::Event* event, plat::View* view) override;
    // The per-event step of the subclasses: here, the move direction.
    virtual void mouseEvent(plat::Event* event, plat::View* view);
    // A hook for feedback drawing; nothing here.
    virtual void drawRectInView(plat::Rect, plat::View*) { }

    // A tracker of the same class with the same object, context, start point, origin and
    // transform.
    plat::Ref<plat::Object> copyObject() const override;

    // The event's place in card points.
    static plat::Point userPoint(plat::Event* event, plat::View* view);

protected:
    ~KXCardObjectTracker() override;

    // The undo manager of the object's node (null without one).
    plat::UndoManager* objectUndoManager() const;
    KXNode* trackingNode() const;
    // Undo registration off for the press (remembering the manager).
    void disableUndoRegistrationForPress();
    bool isUndoRegistrationDisabledForPress() const { return undoManagerDisabled_ != nullptr; }
    plat::UndoManager* undoManagerDisabledForPress() const { return undoManagerDisabled_.get(); }
    // Registration on again: `restore` (when given) first puts the start back unrecorded, then,
    // when `changed`, `apply` makes the one recorded change.
    void enableUndoRegistrationForPress(
        bool changed, const std::function<void()>& restore, const std::function<void()>& apply);
    // Opens or closes the continuous change of `attributes` on the object's observing controller.
    void beginContinuousChange(const NSEProtocolSet* attributes);
    void endContinuousChangeIfNeeded();
    bool isInContinuousChange() const { return continuousChange_ != nullptr; }

    plat::Point startPoint_;
    plat::Point startOrigin_;
    plat::AffineTransform startTransform_;
    plat::Point moveDirection_;

private:
    plat::Ref<plat::Object> trackingObject_;
    plat::Ref<plat::Object> geometryOwner_;
    KXMutableGeometryAttributes* geometry_ = nullptr;
    plat::Ref<KXGeometryBehaviorApplier> applier_;
    plat::Ref<plat::UndoManager> undoManagerDisabled_;
    plat::Ref<NSEProtocolSet> continuousChange_;
    plat::Ref<plat::Object> continuousChangeOwner_;
};

class KXMoveCardObjectTracker : public KXCardObjectTracker {
    QUOR_OBJECT(KXMoveCardObjectTracker, KXCardObjectTracker)
public:
    KXMoveCardObjectTracker() = default;

    // Switching objects closes the previous object's press first.
    void setTrackingObject(plat::Object* object) override;

    void mouseDown(plat::Event* event, plat::View* view) override;
    void processMouseDragged(plat::Event* event, plat::View* view) override;
    void mouseEvent(plat::Event* event, plat::View* view) override;
    void mouseUp(plat::Event* event, plat::View* view) override;
    void flagsChanged(plat::Event* event, plat::View* view) override;

    // Corrects a wanted origin (guides, Shift, player-mode clamping); answers whether it did.
    bool adjustOrigin(plat::Point& origin);
    virtual void moveCardObjectOriginTo(plat::Point origin);

    // Whether the object's origin differs from where the press found it (at the end of the
    // press: where it was released).
    bool didMove() const;
    // Closes the continuous change and the undo step as the mouse-up does; does nothing the
    // second time.
    void finishPress();

    bool didStartDragging() const { return didStartDragging_; }
    bool shiftModifierPresent() const { return shiftModifierPresent_; }
    KXNode* alignedCopyObject() const { return alignedCopyObject_.get(); }

protected:
    ~KXMoveCardObjectTracker() override;
    // Moves the object's frame origin, through the applier (or its geometry when it has none).
    void moveOriginTo(plat::Point origin);
    bool isInPlayerMode() const;
    // The card size the player keeps the object on; zero outside the player or without a stack.
    plat::Size playerCardSize() const;

private:
    void removeAlignedCopy();

    bool didStartDragging_ = false;
    bool shiftModifierPresent_ = false;
    bool pressFinished_ = true;
    bool didMove_ = false;
    plat::WeakRef<KXNode> alignedCopyObject_;
    plat::Size pressPlayerCardSize_;
};

// A move tracker that pulls the object onto its drop-off target (the object its snap options name)
// once the object's centre comes within the target's snapping range, with a short glide and the
// target's reward sound, and glides it back to the mouse when the centre leaves the range.
// Snapping works in the player only, and only for a target whose options enable it; a target UID
// naming nothing, or the dragged object itself, makes this the plain move tracker.
class KXMoveSnappingCardObjectTracker : public KXMoveCardObjectTracker {
    QUOR_OBJECT(KXMoveSnappingCardObjectTracker, KXMoveCardObjectTracker)
public:
    KXMoveSnappingCardObjectTracker() = default;

    // The target on the object's card, or null.
    KXNode* snappingTarget() const;
    // The centre of the target's frame; the zero point without a target.
    plat::Point snappingPoint() const;
    bool isSnapped() const { return isSnapped_; }

    void processMouseDown(plat::Event* event, plat::View* view) override;
    void moveCardObjectOriginTo(plat::Point origin) override;
    // Snaps when the object's centre at `origin` lies strictly within the range; answers whether
    // the object is (now) on its target.
    bool snapToDropOffTargetIfNeededObjectWithOrigin(plat::Point origin);
    // A snapped object glides back to `origin`; a glide still running is retargeted. Answers
    // whether a glide took the move over.
    bool unsnapIfNeededToPoint(plat::Point origin);
    // Centre points.
    void snapFromCurrentPointToPointAnimated(plat::Point from, plat::Point to, bool animated);

protected:
    ~KXMoveSnappingCardObjectTracker() override = default;

private:
    bool isSnappingActive() const;

    bool isSnapped_ = false;
};

class KXRotateCardObjectTracker : public KXCardObjectTracker {
    QUOR_OBJECT(KXRotateCardObjectTracker, KXCardObjectTracker)
public:
    KXRotateCardObjectTracker() = default;

    void mouseDown(plat::Event* event, plat::View* view) override;
    void postprocessMouseDown(plat::Event* event, plat::View* view) override;
    void processMouseDragged(plat::Event* event, plat::View* view) override;
    void mouseEvent(plat::Event* event, plat::View* view) override;
    void mouseUp(plat::Event* event, plat::View* view) override;
    void finishPress();

    plat::Point centerPoint() const { return centerPoint_; }
    double startObjectAngle() const { return startObjectAngle_; }
    double rotationHandleStartAngle() const { return rotationHandleStartAngle_; }

protected:
    ~KXRotateCardObjectTracker() override;
    // Through the applier, or, without one, the start transform turned about the centre.
    void rotateTo(double radians);

private:
    plat::Point centerPoint_;
    double startObjectAngle_ = 0;
    double rotationHandleStartAngle_ = 0;
    double appliedAngle_ = 0;
    bool dragged_ = false;
    bool pressFinished_ = true;
};

class KXResizeCardObjectTracker : public KXCardObjectTracker {
    QUOR_OBJECT(KXResizeCardObjectTracker, KXCardObjectTracker)
public:
    KXResizeCardObjectTracker() = default;

    void mouseDown(plat::Event* event, plat::View* view) override;
    void processMouseDown(plat::Event* event, plat::View* view) override;
    void processMouseDragged(plat::Event* event, plat::View* view) override;
    void mouseEvent(plat::Event* event, plat::View* view) override;
    void mouseUp(plat::Event* event, plat::View* view) override;
    void finishPress();

    plat::Size startSize() const { return startSize_; }
    plat::Point centerPoint() const { return centerPoint_; }
    double distanceFromCenterToStartPoint() const { return distanceFromCenterToStartPoint_; }

protected:
    ~KXResizeCardObjectTracker() override;
    // Through the applier, or, without one, the geometry resized about the centre.
    void resizeTo(plat::Size size);

private:
    plat::Size startSize_;
    plat::Point centerPoint_;
    double distanceFromCenterToStartPoint_ = 0;
    plat::Size appliedSize_;
    bool pressFinished_ = true;
};
