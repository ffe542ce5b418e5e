/*
 * Turns a mouse press on a card object into a move, a rotation or a resize. Mouse-down records the
 * start geometry and switches undo registration off; drag steps compute their result from that
 * start state and show it live. The finish puts the start geometry back unrecorded, switches
 * registration on and applies the final state again, so the drag is recorded as a single edit.
 * Edits go through the object's geometry applier if it has one, else straight to its geometry. The
 * snapping tracker extends the move and, in the player, pulls the object onto its drop-off target.
 */
#include "deckcore/canvas/KXCardObjectTrackers.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/canvas/KXCanvasActionsEngine.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/model/KXMutableSnapOptionsNodeUnit.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/node/KXUserObjectSupport.h"
#include "deckcore/render/KXView.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"
#include "platform/ui/Event.h"
#include "platform/ui/View.h"

#include <cmath>
#include <numbers>

QUOR_DEFINE_CLASS(KXCardObjectTracker, "KXCardObjectTracker")
QUOR_DEFINE_CLASS(KXMoveCardObjectTracker, "KXMoveCardObjectTracker")
QUOR_DEFINE_CLASS(KXMoveSnappingCardObjectTracker, "KXMoveSnappingCardObjectTracker")
QUOR_DEFINE_CLASS(KXRotateCardObjectTracker, "KXRotateCardObjectTracker")
QUOR_DEFINE_CLASS(KXResizeCardObjectTracker, "KXResizeCardObjectTracker")

namespace {

// A mouse delta at most this large counts as no movement on that axis.
constexpr double kStillDelta = 0.0005;
// Shift: offsets this close count as equal, or as none.
constexpr double kShiftTolerance = 0.01;
// Angles this close (radians, modulo a full turn) count as the same rotation.
constexpr double kSameAngle = 1e-9;

constexpr double kPi = std::numbers::pi;

plat::Point centerOf(plat::Rect r) { return { plat::rectMidX(r), plat::rectMidY(r) }; }

// Zero extents pass. NaN, infinite and negative ones are refused, as is a side longer than
// KXCardObjectTrackerLargestExtent.
bool sizeIsUsable(plat::Size s)
{
    return std::isfinite(s.width) && std::isfinite(s.height) && s.width >= 0 && s.height >= 0
        && s.width <= KXCardObjectTrackerLargestExtent && s.height <= KXCardObjectTrackerLargestExtent;
}

// The angle in (−π, π].
double normalizedAngle(double radians)
{
    // The remainder lies in [−π, π], so just the lower end has to be moved: −π becomes π, while
    // 3π/2 comes out as −π/2. Whole turns vanish, which the rotation tracker needs to compare
    // angles.
    double a = std::remainder(radians, 2 * kPi);
    return a <= -kPi ? a + 2 * kPi : a;
}

KXUserObjectSupport* supportOf(plat::Object* object)
{
    return object ? plat::query<KXUserObjectSupport>(object) : nullptr;
}

// Names the step of an edit made through the geometry itself (the geometry writers name theirs
// generically), as the applier would have named it.
void nameUndoStep(KXNode* node, const char* name)
{
    // While registration is off there is no step to name, so live drag steps leave the action name
    // alone and the final, recorded edit sets it.
    plat::UndoManager* undo = node ? node->undoManager() : nullptr;
    if (undo && undo->isUndoRegistrationEnabled()) undo->setActionName(KXLocalizedUndoActionName(name));
}

// Null when the object is null or offers no geometry behaviour; callers then edit the geometry
// themselves.
plat::Ref<KXGeometryBehaviorApplier> applierOf(plat::Object* node)
{
    auto* adaptor = node ? plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
                        node->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()))
                         : nullptr;
    return adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
}

// Moves the node's frame origin through its applier; an object without geometry behaviour (the
// shapes and pictures of this system have none) moves through its geometry, as "Move".
void moveFrameOriginOfNodeTo(KXNode* node, KXGeometryBehaviorApplier* applier, plat::Point origin)
{
    if (applier) {
        applier->moveFrameBoundingRectOriginTo(origin);
        return;
    }
    auto* geometry = node ? plat::query<KXMutableGeometryAttributes>(node) : nullptr;
    if (!geometry) return;
    const plat::Point from = geometry->frameBoundingRect().origin;
    plat::AffineTransform t = geometry->affineTransform();
    // The translation is shifted by the distance the frame has to travel, not set to the origin,
    // because a rotated or scaled object's frame origin need not equal its translation. A frame at
    // (10, 20) wanted at (25, 20) adds 15 to tx and nothing to ty; rotation and scale stay as they
    // are.
    t.tx += origin.x - from.x;
    t.ty += origin.y - from.y;
    if (!plat::transformIsFinite(t)) return;
    geometry->setAffineTransform(t);
    nameUndoStep(node, "Move");
}

KXCardObjectGlides& installedGlides()
{
    // One set shared by all trackers, created at first use. Its callbacks may be unset, so callers
    // test each before calling it.
    static KXCardObjectGlides glides;
    return glides;
}

} // namespace

void KXSetCardObjectGlides(const KXCardObjectGlides& glides) { installedGlides() = glides; }

const KXCardObjectGlides& KXInstalledCardObjectGlides() { return installedGlides(); }

void KXMoveCardObjectFrameOriginTo(KXNode* object, plat::Point origin)
{
    // Holds the object until the edit is done, even if the edit drops the last other reference to
    // it.
    plat::Ref<KXNode> keep(object);
    moveFrameOriginOfNodeTo(object, applierOf(object).get(), origin);
}

void KXMoveCardObjectCenterTo(KXNode* object, plat::Point centre)
{
    plat::Ref<KXNode> keep(object);
    if (plat::Ref<KXGeometryBehaviorApplier> applier = applierOf(object)) {
        applier->moveCenterTo(centre);
        return;
    }
    auto* geometry = object ? plat::query<KXGeometryAttributes>(object) : nullptr;
    if (!geometry) return;
    const plat::Rect frame = geometry->frameBoundingRect();
    // Shifts the frame origin by the distance between the two centres: a 40 by 20 frame at (0, 0)
    // has its centre at (20, 10), so a wanted centre of (100, 50) gives the origin (80, 40).
    moveFrameOriginOfNodeTo(object, nullptr,
        { frame.origin.x + centre.x - plat::rectMidX(frame), frame.origin.y + centre.y - plat::rectMidY(frame) });
}

double KXSnapRotationDegrees(double degrees, int step)
{
    // A step of zero would divide by zero below, and a huge or non-finite angle would not fit the
    // integer conversion, so such input comes back unchanged.
    if (!std::isfinite(degrees) || step <= 0 || std::fabs(degrees) > 1e15) return degrees;
    const long long d = std::llround(degrees);
    const long long s = step;
    const long long q = d / s;
    const long long r = (d < 0 ? -d : d) % s;
    if (r == 0) return double(d);
    // The remainder is taken without sign, so both directions round alike. For a step of 45 the
    // limit is 22: 21 goes to 0, 22 to 45 and −22 to −45. For 15 it is 7: 6 goes to 0 and 7 to 15.
    // The angle was rounded to whole degrees first, so 44.7 gives 45.
    if (r < (s - 1) / 2) return double(q * s);
    return double((d > 0 ? q + 1 : q - 1) * s);
}

// MARK: - KXCardObjectTracker

KXCardObjectTracker::~KXCardObjectTracker()
{
    // A tracker dropped in the middle of a press (its loop aborted) leaves no change open.
    endContinuousChangeIfNeeded();
    // Balances a disable that no finish has taken back. The move, rotate and resize destructors
    // run finishPress before this one, which usually leaves the field empty by now.
    if (undoManagerDisabled_) std::exchange(undoManagerDisabled_, nullptr)->enableUndoRegistration();
}

void KXCardObjectTracker::setTrackingObject(plat::Object* object)
{
    // Must be set first, since trackingNode() reads it when the applier is looked up below. The
    // geometry may belong to a separate adaptor, so its owner is kept with it; the two have to
    // change together.
    trackingObject_ = object;
    geometryOwner_ = object ? object->queryQuorInterface(KXMutableGeometryAttributes::protocol()) : nullptr;
    geometry_ = plat::query<KXMutableGeometryAttributes>(geometryOwner_.get());
    applier_ = applierOf(trackingNode());
}

KXNode* KXCardObjectTracker::trackingNode() const
{
    // The tracked object may be an interface adaptor, so the node is reached through quorObject().
    // Null if there is no object or it does not stand for a node; undo and the applier are then
    // unavailable.
    return trackingObject_ ? plat::objectCast<KXNode>(trackingObject_->quorObject()) : nullptr;
}

plat::UndoManager* KXCardObjectTracker::objectUndoManager() const
{
    KXNode* node = trackingNode();
    return node ? node->undoManager() : nullptr;
}

plat::AffineTransform KXCardObjectTracker::inverseStartTransform() const
{
    // The result is an inverse only if the start transform has one. Otherwise, as with a zero
    // scale, the start transform itself is returned.
    return plat::transformIsInvertible(startTransform_) ? plat::transformInvert(startTransform_) : startTransform_;
}

plat::Rect KXCardObjectTracker::currentBoundingRect() const
{
    return geometry_ ? geometry_->frameBoundingRect() : plat::Rect();
}

// Start points and drag points both pass through here, so their differences are in one coordinate
// space: user space for a KXView, the view's own coordinates for other views.
plat::Point KXCardObjectTracker::userPoint(plat::Event* event, plat::View* view)
{
    const plat::Point inView = KXTrackingLoop::locationOfEventInView(event, view);
    auto* kxView = plat::objectCast<KXView>(view);
    return kxView ? kxView->convertPointFromViewSpaceToUserSpace(inView) : inView;
}

void KXCardObjectTracker::processMouseDown(plat::Event* event, plat::View* view)
{
    // The snapshot the rest of the press is measured against. Later steps add to it or scale it,
    // and the finish restores it, so it must be taken before the first edit.
    startPoint_ = userPoint(event, view);
    startOrigin_ = currentBoundingRect().origin;
    startTransform_ = geometry_ ? geometry_->affineTransform() : plat::AffineTransform();
}

void KXCardObjectTracker::mouseEvent(plat::Event* event, plat::View*)
{
    // Events other than a left drag count as no movement, so a release keeps the direction of the
    // last drag.
    const bool drag = event && event->type() == plat::EventType::LeftMouseDragged;
    const double dx = drag ? event->deltaX() : 0, dy = drag ? event->deltaY() : 0;
    // An axis that stands still keeps its last real movement: x deltas of 3 and then 0 leave 3.
    // The move tracker hands this direction to the guides, which would otherwise lose it whenever
    // the mouse pauses on an axis.
    auto update = [](double& stored, double delta) {
        const bool still = !(std::fabs(delta) > kStillDelta); // NaN counts as still
        if (!still)
            stored = delta;
        else if (std::fabs(stored) <= kStillDelta)
            stored = 0;
    };
    update(moveDirection_.x, dx);
    update(moveDirection_.y, dy);
}

void KXCardObjectTracker::mouseUp(plat::Event*, plat::View*)
{
    // Clearing comes first, so that the show call puts the emptied rules on display. The event and
    // view are unused, which lets finishPress pass null for both.
    if (KXLayoutGuidingContext* context = guidingContext()) {
        context->clearAppliedLayoutGuidingRules();
        context->showAppliedLayoutGuidingRules();
    }
}

plat::Ref<plat::Object> KXCardObjectTracker::copyObject() const
{
    // Made from the dynamic class, so a subclass's copy has the same class. Just the state below
    // is carried over: a held undo manager and an open continuous change stay with the original,
    // which alone has to release them.
    plat::Ref<plat::Object> made = isa().make();
    auto* copy = plat::objectCast<KXCardObjectTracker>(made.get());
    if (!copy) return nullptr;
    copy->setTrackingObject(trackingObject_.get());
    copy->setLayoutGuidingContext(layoutGuidingContext());
    copy->startPoint_ = startPoint_;
    copy->startOrigin_ = startOrigin_;
    copy->startTransform_ = startTransform_;
    return made;
}

void KXCardObjectTracker::disableUndoRegistrationForPress()
{
    // One press takes one disable, matched by one enable. Without an undo manager the field stays
    // empty.
    if (undoManagerDisabled_) return;
    plat::UndoManager* undo = objectUndoManager();
    if (!undo) return;
    undo->disableUndoRegistration();
    undoManagerDisabled_ = undo;
}

void KXCardObjectTracker::enableUndoRegistrationForPress(
    bool changed, const std::function<void()>& restore, const std::function<void()>& apply)
{
    // The order matters. For a drag from x 10 to x 60, restore puts 10 back while registration is
    // off, and apply then records the step from 10 to 60, so undo returns to 10. Without the
    // restore, the recorded edit would start at 60 and undo would have nowhere to go. Without a
    // change, restore may still run but nothing is recorded.
    plat::Ref<plat::UndoManager> undo = std::exchange(undoManagerDisabled_, nullptr);
    if (restore) restore();
    if (undo) undo->enableUndoRegistration();
    if (changed && apply) apply();
}

void KXCardObjectTracker::beginContinuousChange(const NSEProtocolSet* attributes)
{
    // A press holds at most one continuous change open; a second begin is ignored until the first
    // has ended.
    if (continuousChange_) return;
    plat::Ref<plat::Object> owner = geometryOwner_ ? geometryOwner_ : trackingObject_;
    KXAttributeObserving* controller = KXAttributeObservingControllerOf(owner.get());
    if (!controller) return;
    // The set and its owner are remembered so that the end reaches the same object with the same
    // attributes, even if another object is tracked by then. The cast just lets the field hold a
    // reference.
    continuousChange_ = const_cast<NSEProtocolSet*>(attributes);
    continuousChangeOwner_ = owner;
    controller->beginContinuousChangeOfAttributeSet(attributes);
}

void KXCardObjectTracker::endContinuousChangeIfNeeded()
{
    if (!continuousChange_) return;
    // Both fields are emptied before the controller is called, so a nested or repeated end finds
    // nothing left to do.
    plat::Ref<NSEProtocolSet> attributes = std::exchange(continuousChange_, nullptr);
    plat::Ref<plat::Object> owner = std::exchange(continuousChangeOwner_, nullptr);
    if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(owner.get()))
        controller->endContinuousChangeOfAttributeSet(attributes.get());
}

// MARK: - KXMoveCardObjectTracker

KXMoveCardObjectTracker::~KXMoveCardObjectTracker() { finishPress(); }

void KXMoveCardObjectTracker::setTrackingObject(plat::Object* object)
{
    if (trackingObject() && object != trackingObject()) {
        // The previous object's press ends here, with its own undo manager, unless the new
        // object shares it (the press then goes on with the new object).
        plat::Ref<plat::Object> next(object);
        // Stays null for a null object or one without a node, which ends the press unless no undo
        // manager is held.
        plat::UndoManager* newManager = nullptr;
        if (next && next->quorObject())
            if (auto* node = plat::objectCast<KXNode>(next->quorObject())) newManager = node->undoManager();
        // Has to run before the base setter below: the finish restores and replays through the
        // node and geometry that are still set here.
        if (undoManagerDisabledForPress() && undoManagerDisabledForPress() != newManager) finishPress();
    }
    KXCardObjectTracker::setTrackingObject(object);
}

void KXMoveCardObjectTracker::mouseDown(plat::Event* event, plat::View* view)
{
    // Asked once for the press: every drag step clamps with it.
    pressPlayerCardSize_ = playerCardSize();
    // Lets finishPress run again for this press. Registration goes off before the base mouse-down,
    // so that edits made from there on are not recorded.
    pressFinished_ = false;
    disableUndoRegistrationForPress();
    KXCardObjectTracker::mouseDown(event, view);
}

void KXMoveCardObjectTracker::processMouseDragged(plat::Event* event, plat::View* view)
{
    KXCardObjectTracker::processMouseDragged(event, view);
    // The change opens with the first drag rather than with the press, so a mere click opens none.
    if (!didStartDragging_) {
        static const plat::Ref<NSEProtocolSet> offsets = plat::make<NSEProtocolSet>(
            NSEProtocolList { &KXHorizontalOffsetAttribute::protocol(), &KXVerticalOffsetAttribute::protocol() });
        beginContinuousChange(offsets.get());
        didStartDragging_ = true;
    }
    mouseEvent(event, view);
}

void KXMoveCardObjectTracker::mouseEvent(plat::Event* event, plat::View* view)
{
    const plat::Point p = userPoint(event, view);
    if (!plat::pointIsFinite(p)) return;
    // The mouse's whole travel is added to the start origin. Pressed at (110, 60) with the origin
    // at (100, 50), a mouse at (140, 65) gives (130, 55). Since the previous step is not used, a
    // snap or clamp in one step does not carry over into the next.
    plat::Point origin(startOrigin_.x + (p.x - startPoint_.x), startOrigin_.y + (p.y - startPoint_.y));
    if (!plat::pointIsFinite(origin)) return;
    // Updates the move direction, so it comes before adjustOrigin, which snaps with it, and after
    // the checks, so that a bad point leaves no trace.
    KXCardObjectTracker::mouseEvent(event, view);
    adjustOrigin(origin);
    moveCardObjectOriginTo(origin);
    if (KXLayoutGuidingContext* context = guidingContext()) context->showAppliedLayoutGuidingRules();
}

void KXMoveCardObjectTracker::mouseUp(plat::Event* event, plat::View* view)
{
    // A click without a drag must skip this step, because adjustOrigin could snap or clamp an
    // object the user did not move.
    if (didStartDragging_) mouseEvent(event, view);
    finishPress();
}

void KXMoveCardObjectTracker::finishPress()
{
    // Mouse-up, a change of object and the destructor all end here; the flag makes the later calls
    // do nothing.
    if (pressFinished_) return;
    pressFinished_ = true;
    endContinuousChangeIfNeeded();
    // Names the base version on purpose. A virtual call would come back to this class's mouseUp
    // and apply a position for a null event.
    KXCardObjectTracker::mouseUp(nullptr, nullptr);
    // Read before the replay moves the object, as both the comparison and the recorded edit need
    // the final position.
    const plat::Point now = currentBoundingRect().origin;
    didMove_ = mutableGeometryAttributes() && now != startOrigin_;
    if (!isUndoRegistrationDisabledForPress()) return;
    // Replays with moveOriginTo instead of the overridden moveCardObjectOriginTo, so that the
    // snapping tracker does not snap or play its sound again.
    enableUndoRegistrationForPress(didMove_,
        didMove_ ? std::function<void()>([&] { moveOriginTo(startOrigin_); }) : nullptr, [&] { moveOriginTo(now); });
}

bool KXMoveCardObjectTracker::didMove() const
{
    // After the finish the stored answer counts, so later changes to the object do not alter it.
    // During the press it is compared live, and an object dragged back to its start has not moved.
    if (pressFinished_) return didMove_;
    return mutableGeometryAttributes() && currentBoundingRect().origin != startOrigin_;
}

void KXMoveCardObjectTracker::moveOriginTo(plat::Point origin)
{
    moveFrameOriginOfNodeTo(trackingNode(), geometryApplier(), origin);
}

void KXMoveCardObjectTracker::moveCardObjectOriginTo(plat::Point origin) { moveOriginTo(origin); }

bool KXMoveCardObjectTracker::isInPlayerMode() const
{
    // Follows the object to its card and the card to its document. A gap anywhere in that chain
    // answers false, so the object is treated as being edited.
    KXUserObjectSupport* support = supportOf(trackingObject());
    KXUserObjectSupport* cardSupport = support ? supportOf(support->card()) : nullptr;
    auto* document = plat::query<KXStackDocument>(cardSupport ? cardSupport->document() : nullptr);
    return document && document->isInPlayerMode();
}

plat::Size KXMoveCardObjectTracker::playerCardSize() const
{
    // An empty size, returned outside the player or without a stack, tells adjustOrigin not to
    // clamp.
    if (!isInPlayerMode()) return {};
    KXUserObjectSupport* support = supportOf(trackingObject());
    auto* stack = plat::objectCast<KXStack>(support ? support->stack() : nullptr);
    return stack ? stack->quorCardSize() : plat::Size();
}

// Applies guides, then the Shift constraint, then the card's bounds. Later stages may override
// earlier ones, and the bounds come last so that neither a guide nor Shift can push the object off
// the card. Answers whether the origin was changed.
bool KXMoveCardObjectTracker::adjustOrigin(plat::Point& origin)
{
    bool changed = false;
    const plat::Size size = currentBoundingRect().size;

    // Guides.
    KXLayoutGuidingContext* context = guidingContext();
    if (context && context->isSnappingEnabled()) {
        const plat::Rect wanted(origin, size);
        plat::Rect snapped = wanted;
        KXLayoutGuidingRules applied;
        KXLayoutGuidingProcessor* processor = context->layoutGuidingProcessor();
        auto* object = plat::objectCast<KXConcreteCardObject>(trackingNode());
        plat::Ref<KXConcreteCardObject> keep(object);
        // The moving object is hidden from the guides while they are searched, else it could snap
        // to its own edges. The flag is taken back right after the search.
        if (object) object->setQuorIgnoredInLayoutGuiding(true);
        const bool didSnap = processor
            && processor->snapRectEdgesTransformationDirectionHintAppliedRules(&snapped, 15, moveDirection_, &applied);
        if (object) object->setQuorIgnoredInLayoutGuiding(false);
        KXLayoutGuidingRules remaining;
        // A snap that would shift the object counts only if some of its rules survive the filter
        // for the move direction; otherwise the wanted origin stays. A snap that leaves the origin
        // where it is keeps its rules unfiltered, so the guides still show.
        if (didSnap && snapped.origin != origin && plat::pointIsFinite(snapped.origin)) {
            remaining = context->filterSnapRulesMadeForRectByMoveDirection(applied, wanted, moveDirection_);
            if (!remaining.empty()) {
                origin = snapped.origin;
                changed = true;
            }
        } else if (didSnap) {
            remaining = applied;
        }
        // Null says that nothing snapped, which differs from an empty list: there a snap was found
        // but its rules were filtered out.
        context->setAppliedLayoutGuidingRulesForSnappingRect(didSnap ? &remaining : nullptr, snapped);
    }

    // Shift: horizontal, vertical or diagonal, whichever is nearest.
    if (shiftModifierPresent_) {
        const double dx = std::fabs(origin.x - startOrigin_.x), dy = std::fabs(origin.y - startOrigin_.y);
        // An offset already on an axis or on the diagonal is left alone and not reported as a
        // change.
        if (dx > kShiftTolerance && dy > kShiftTolerance && std::fabs(dx - dy) > kShiftTolerance) {
            if (dy > dx) {
                // Below half of the longer offset the shorter one is dropped; otherwise the longer
                // is cut to the shorter. From a start at (0, 0), (100, 40) becomes (100, 0) and
                // (100, 70) becomes (70, 70). The copied sign keeps the quadrant, so (−100, 70)
                // becomes (−70, 70).
                if (dx < dy / 2)
                    origin.x = startOrigin_.x;
                else
                    origin.y = startOrigin_.y + std::copysign(dx, origin.y - startOrigin_.y);
            } else {
                if (dy < dx / 2)
                    origin.y = startOrigin_.y;
                else
                    origin.x = startOrigin_.x + std::copysign(dy, origin.x - startOrigin_.x);
            }
            changed = true;
        }
    }

    // In the player at least one point of the object stays on the card. Without a stack there is
    // no card size to keep it on.
    {
        const plat::Size card = pressFinished_ ? playerCardSize() : pressPlayerCardSize_;
        if (card.width > 0 && card.height > 0) {
            const plat::Point before = origin;
            // With a card 500 wide and an object 80 wide, x stays between −79 and 499, which
            // leaves one point visible at either edge.
            origin.x = std::max(std::min(origin.x, card.width - 1), 1 - size.width);
            origin.y = std::max(std::min(origin.y, card.height - 1), 1 - size.height);
            changed = changed || origin != before;
        }
    }
    return changed;
}

void KXMoveCardObjectTracker::flagsChanged(plat::Event* event, plat::View*)
{
    using namespace plat::EventModifier;
    // The mask removes device-specific bits, so the flags can be compared exactly. Shift with
    // Command, for instance, therefore does not constrain the move.
    const uint64_t flags = event ? event->modifierFlags() & DeviceIndependentMask : 0;
    shiftModifierPresent_ = flags == Shift || flags == (Shift | Option);
    // The earlier copy goes before a new one can be made, so there is at most one, and releasing
    // either key takes it away.
    removeAlignedCopy();
    if (flags != (Shift | Option) || isInPlayerMode()) return;
    KXNode* node = trackingNode();
    KXUserObjectSupport* support = supportOf(node);
    KXNode* card = support ? support->card() : nullptr;
    // The card cannot be added to itself, so tracking the card makes no copy.
    if (!node || !card || card == node) return;
    plat::Ref<KXNode> copy = node->localCopyIncludingNodeUnits(true);
    if (!copy) return;
    // The copy is placed where the drag began before it joins the card, so it does not appear
    // elsewhere first.
    moveFrameOriginOfNodeTo(copy.get(), applierOf(copy.get()).get(), startOrigin_);
    card->addQuorChild(copy.get());
    // Held weakly: the card owns the copy and may drop it at any time.
    alignedCopyObject_ = copy.get();
}

void KXMoveCardObjectTracker::removeAlignedCopy()
{
    // Does nothing if the copy is gone or has no parent any more. It is removed from its present
    // parent, which need not be the card it was added to.
    plat::Ref<KXNode> copy = alignedCopyObject_.lock();
    alignedCopyObject_ = nullptr;
    if (copy && copy->quorParent()) copy->quorParent()->removeQuorChild(copy.get());
}

// MARK: - KXMoveSnappingCardObjectTracker

namespace {

// Half-open glides: the time of the pull onto the target and of the glide back to the mouse.
constexpr double kSnapGlideSeconds = 0.1;

} // namespace

// Looks the target up afresh by its UID in the card's tree, so a target that was deleted or
// replaced is noticed during a drag. Null if the node, UID, card or matching child is missing.
KXNode* KXMoveSnappingCardObjectTracker::snappingTarget() const
{
    KXNode* node = trackingNode();
    auto* identification = node ? plat::query<KXMutableSnappingTargetUIDIdentification>(node) : nullptr;
    KXUID* uid = identification ? identification->dropOffTargetUID() : nullptr;
    KXUserObjectSupport* support = supportOf(node);
    KXNode* card = support ? support->card() : nullptr;
    auto* access = card ? plat::query<KXUserObjectUIDBasedAccess>(card) : nullptr;
    KXNode* target = uid && access ? access->childInTreeWithUID(uid) : nullptr;
    // An object is never its own target: it would snap onto itself and receive its own drop.
    if (!target || target == node || !plat::query<KXMutableCardObjectAttributes>(target)) return nullptr;
    return target;
}

// Without a target this is a default point that cannot be told from a real one, so callers ask
// isSnappingActive() first.
plat::Point KXMoveSnappingCardObjectTracker::snappingPoint() const
{
    KXNode* target = snappingTarget();
    auto* geometry = target ? plat::query<KXGeometryAttributes>(target) : nullptr;
    return geometry ? centerOf(geometry->frameBoundingRect()) : plat::Point();
}

// True also guarantees a target with snap options, which
// snapToDropOffTargetIfNeededObjectWithOrigin relies on when it uses them unchecked.
bool KXMoveSnappingCardObjectTracker::isSnappingActive() const
{
    // Editing documents would also snap in their casting mode; this system has none.
    if (!isInPlayerMode()) return false;
    KXNode* target = snappingTarget();
    auto* options = target ? plat::query<KXMutableSnapOptionsAttributes>(target) : nullptr;
    return options && options->isDropOffSnappingEnabled();
}

void KXMoveSnappingCardObjectTracker::processMouseDown(plat::Event* event, plat::View* view)
{
    KXMoveCardObjectTracker::processMouseDown(event, view);
    const plat::Size size = currentBoundingRect().size;
    const plat::Point centre(startOrigin_.x + size.width / 2, startOrigin_.y + size.height / 2);
    // An object that already sits on its target starts out snapped, so small drags within range do
    // not repeat the pull and the sound.
    if (isSnappingActive() && centre == snappingPoint()) isSnapped_ = true;
}

void KXMoveSnappingCardObjectTracker::moveCardObjectOriginTo(plat::Point origin)
{
    if (snapToDropOffTargetIfNeededObjectWithOrigin(origin)) return;
    // Outside the range, a glide back to the mouse takes the object if there is one; otherwise it
    // moves at once. The flag is cleared last because unsnapIfNeededToPoint still reads it.
    if (!unsnapIfNeededToPoint(origin)) moveOriginTo(origin);
    isSnapped_ = false;
}

bool KXMoveSnappingCardObjectTracker::snapToDropOffTargetIfNeededObjectWithOrigin(plat::Point origin)
{
    if (!isSnappingActive()) return false;
    KXNode* target = snappingTarget();
    auto* options = plat::query<KXMutableSnapOptionsAttributes>(target);
    const plat::Size size = currentBoundingRect().size;
    const plat::Point centre(origin.x + size.width / 2, origin.y + size.height / 2);
    const plat::Point point = snappingPoint();
    const double range = options->dropOffSnappingRange();
    // The range is a square around the target's centre, its border excluded. With the target at
    // (200, 200) and a range of 30, an object centred at (225, 180) snaps and one at (230, 200)
    // does not.
    if (!(std::fabs(centre.x - point.x) < range && std::fabs(centre.y - point.y) < range)) return false;
    // Already on the target: true holds the object there, as the caller then skips its own move.
    if (isSnapped_) return true;
    snapFromCurrentPointToPointAnimated(centre, point, true);
    isSnapped_ = true;

    KXNewMedia* media = options->dropOffRewardSoundMedia();
    if (media && options->playDropOffRewardSound()) {
        // Reached once per entry into the range, since the test of isSnapped_ above returns first
        // on later steps. A missing path or sound leaves the snap in place, silently.
        const std::optional<std::string> path = media->fullPathToMediaFileCreateIfNeeded(true);
        KXUserObjectSupport* support = supportOf(trackingNode());
        if (path && !path->empty())
            if (plat::Ref<KXMovie> sound = KXMovie::soundWithURL(*path))
                KXStartCanvasSoundForObject(sound.get(), support ? support->card() : nullptr);
    }
    return true;
}

bool KXMoveSnappingCardObjectTracker::unsnapIfNeededToPoint(plat::Point origin)
{
    KXNode* node = trackingNode();
    const KXCardObjectGlides& glides = KXInstalledCardObjectGlides();
    if (!node) return false;
    if (isSnapped_) {
        if (glides.stopGlide) glides.stopGlide(node);
        // Glides from where the object is now to where the mouse wants it. These points are frame
        // origins, while the pull onto the target passes centres; the last argument differs
        // accordingly, 1 here and 0 there.
        if (glides.startGlide) glides.startGlide(node, currentBoundingRect().origin, origin, kSnapGlideSeconds, 1);
        return true;
    }
    // Later drag steps redirect a glide still under way. If the answer is false, the caller moves
    // the object itself.
    return glides.retargetGlide && glides.retargetGlide(node, origin);
}

void KXMoveSnappingCardObjectTracker::snapFromCurrentPointToPointAnimated(
    plat::Point from, plat::Point to, bool animated)
{
    KXNode* node = trackingNode();
    if (from == to || !node) return;
    const KXCardObjectGlides& glides = KXInstalledCardObjectGlides();
    // An earlier glide is stopped first, since it could otherwise go on moving the object after
    // the new placement.
    if (glides.stopGlide) glides.stopGlide(node);
    if (animated) {
        if (glides.startGlide) glides.startGlide(node, from, to, kSnapGlideSeconds, 0);
    } else
        KXMoveCardObjectCenterTo(node, to);
}

// MARK: - KXRotateCardObjectTracker

KXRotateCardObjectTracker::~KXRotateCardObjectTracker() { finishPress(); }

void KXRotateCardObjectTracker::mouseDown(plat::Event* event, plat::View* view)
{
    pressFinished_ = false;
    dragged_ = false;
    disableUndoRegistrationForPress();
    KXCardObjectTracker::mouseDown(event, view);
}

void KXRotateCardObjectTracker::postprocessMouseDown(plat::Event* event, plat::View* view)
{
    KXCardObjectTracker::postprocessMouseDown(event, view);
    // The pivot is fixed for the whole press. This needs startPoint_, so it must run after
    // processMouseDown.
    centerPoint_ = centerOf(currentBoundingRect());
    startObjectAngle_ = mutableGeometryAttributes() ? mutableGeometryAttributes()->rotationAngle() : 0;
    // Starting from the object's own angle makes a press without a drag compare as unchanged.
    appliedAngle_ = startObjectAngle_;
    rotationHandleStartAngle_ = std::atan2(startPoint_.y - centerPoint_.y, startPoint_.x - centerPoint_.x);
    static const plat::Ref<NSEProtocolSet> rotation = plat::make<NSEProtocolSet>(&KXRotationAngleAttribute::protocol());
    beginContinuousChange(rotation.get());
}

void KXRotateCardObjectTracker::processMouseDragged(plat::Event* event, plat::View* view)
{
    KXCardObjectTracker::processMouseDragged(event, view);
    dragged_ = true;
    mouseEvent(event, view);
}

void KXRotateCardObjectTracker::mouseEvent(plat::Event* event, plat::View* view)
{
    KXCardObjectTracker::mouseEvent(event, view);
    const plat::Point p = userPoint(event, view);
    if (!plat::pointIsFinite(p) || !plat::pointIsFinite(centerPoint_)) return;
    const double handle = std::atan2(p.y - centerPoint_.y, p.x - centerPoint_.x);
    // Adds the handle's turn to the start angle, less a full turn. With the object at 0 and the
    // handle going from 0 to π/2, this gives −3π/2, which is the same rotation as π/2.
    double angle = startObjectAngle_ - 2 * kPi - (rotationHandleStartAngle_ - handle);
    const uint64_t flags = event ? event->modifierFlags() : 0;
    const int step = (flags & plat::EventModifier::Shift) ? 45 : (flags & plat::EventModifier::Option) ? 15 : 0;
    // Snaps the object's resulting angle, not the amount turned. An object at 10° turned by 30°
    // comes to −320°, which Shift snaps to −315°, the same as 45°. Shift wins if Option is held
    // too.
    if (step) angle = KXSnapRotationDegrees(angle * 180 / kPi, step) * kPi / 180;
    if (!std::isfinite(angle)) return;
    rotateTo(angle);
}

void KXRotateCardObjectTracker::rotateTo(double angle)
{
    if (KXGeometryBehaviorApplier* applier = geometryApplier()) {
        applier->rotateTo(angle, { 0.5, 0.5 });
        appliedAngle_ = angle;
        return;
    }
    // Without geometry behaviour: the start turned about the centre.
    KXMutableGeometryAttributes* geometry = mutableGeometryAttributes();
    if (!geometry) return;
    plat::AffineTransform turn = plat::transformMakeTranslation(centerPoint_.x, centerPoint_.y);
    // Built as move the centre to the origin, turn, move back. It is joined to the start transform
    // rather than the present one, so steps do not add up and the replay at the finish gives the
    // same result as the drag.
    turn = plat::transformRotate(turn, angle - startObjectAngle_);
    turn = plat::transformTranslate(turn, -centerPoint_.x, -centerPoint_.y);
    const plat::AffineTransform t = plat::transformConcat(startTransform_, turn);
    if (!plat::transformIsFinite(t)) return;
    geometry->setAffineTransform(t);
    nameUndoStep(trackingNode(), "Rotation");
    // Set only once the rotation was applied, as finishPress replays this value.
    appliedAngle_ = angle;
}

void KXRotateCardObjectTracker::mouseUp(plat::Event* event, plat::View* view)
{
    // A release without a drag turns nothing: at the release the handle angle equals the start
    // angle, and the formula's full turn would still go through the applier as an edit.
    if (dragged_) mouseEvent(event, view);
    finishPress();
}

void KXRotateCardObjectTracker::finishPress()
{
    if (pressFinished_) return;
    pressFinished_ = true;
    endContinuousChangeIfNeeded();
    KXCardObjectTracker::mouseUp(nullptr, nullptr);
    if (!isUndoRegistrationDisabledForPress()) return;
    // Normalizing removes the full turn that mouseEvent subtracts: an object dragged back to its
    // start has a difference of −2π, which becomes 0 and records nothing.
    const bool changed = dragged_ && std::fabs(normalizedAngle(appliedAngle_ - startObjectAngle_)) > kSameAngle;
    KXMutableGeometryAttributes* geometry = mutableGeometryAttributes();
    const double angle = appliedAngle_;
    // Turned back to the start or not: the start transform comes back exactly, unrecorded.
    enableUndoRegistrationForPress(changed && geometry,
        dragged_ && geometry ? std::function<void()>([&] { geometry->setAffineTransform(startTransform_); }) : nullptr,
        [&] { rotateTo(angle); });
}

// MARK: - KXResizeCardObjectTracker

KXResizeCardObjectTracker::~KXResizeCardObjectTracker() { finishPress(); }

void KXResizeCardObjectTracker::mouseDown(plat::Event* event, plat::View* view)
{
    pressFinished_ = false;
    disableUndoRegistrationForPress();
    KXCardObjectTracker::mouseDown(event, view);
}

void KXResizeCardObjectTracker::processMouseDown(plat::Event* event, plat::View* view)
{
    KXCardObjectTracker::processMouseDown(event, view);
    // Scale attributes are announced along with width and height, because an object may answer a
    // resize by scaling its transform.
    static const plat::Ref<NSEProtocolSet> sizes
        = plat::make<NSEProtocolSet>(NSEProtocolList { &KXWidthAttribute::protocol(), &KXHeightAttribute::protocol(),
            &KXWidthScaleAttribute::protocol(), &KXHeightScaleAttribute::protocol(),
            &KXHorizontalScaleAttribute::protocol(), &KXVerticalScaleAttribute::protocol() });
    beginContinuousChange(sizes.get());
    centerPoint_ = centerOf(currentBoundingRect());
    // The divisor of the scale factor, fixed at the press so that the mouse's starting place
    // stands for the start size.
    distanceFromCenterToStartPoint_ = std::hypot(startPoint_.x - centerPoint_.x, startPoint_.y - centerPoint_.y);
    startSize_ = mutableGeometryAttributes() ? mutableGeometryAttributes()->size() : plat::Size();
    appliedSize_ = startSize_;
}

void KXResizeCardObjectTracker::processMouseDragged(plat::Event* event, plat::View* view)
{
    KXCardObjectTracker::processMouseDragged(event, view);
    mouseEvent(event, view);
}

void KXResizeCardObjectTracker::mouseEvent(plat::Event* event, plat::View* view)
{
    KXCardObjectTracker::mouseEvent(event, view);
    const plat::Point p = userPoint(event, view);
    if (!plat::pointIsFinite(p)) return;
    plat::Size size = startSize_;
    // A press at the very centre has no distance to scale by: the size stays.
    if (distanceFromCenterToStartPoint_ != 0 && std::isfinite(distanceFromCenterToStartPoint_)) {
        // Both sides get the same factor, which keeps the proportions. Pressed 50 from the centre
        // and dragged to 75, a 100 by 40 object becomes 150 by 60. As just the distance counts,
        // dragging across the centre makes the object grow again instead of flipping; exactly on
        // the centre the step is ignored.
        const double factor = std::hypot(p.x - centerPoint_.x, p.y - centerPoint_.y) / distanceFromCenterToStartPoint_;
        if (!std::isfinite(factor) || factor <= 0) return;
        size = { startSize_.width * factor, startSize_.height * factor };
    }
    if (!sizeIsUsable(size)) return;
    resizeTo(size);
}

void KXResizeCardObjectTracker::resizeTo(plat::Size size)
{
    // Both ways resize about the object's middle, matching the centre the factor was measured
    // from.
    if (KXGeometryBehaviorApplier* applier = geometryApplier()) {
        applier->resizeFrameTo(size, { 0.5, 0.5 });
    } else if (KXMutableGeometryAttributes* geometry = mutableGeometryAttributes()) {
        geometry->setSizeAboutRelativePoint(size, { 0.5, 0.5 });
        nameUndoStep(trackingNode(), "Resize");
    }
    appliedSize_ = size;
}

void KXResizeCardObjectTracker::mouseUp(plat::Event* event, plat::View* view)
{
    // Runs without a drag test: a release where the press began gives a factor of 1, and so the
    // start size.
    mouseEvent(event, view);
    finishPress();
}

void KXResizeCardObjectTracker::finishPress()
{
    if (pressFinished_) return;
    pressFinished_ = true;
    endContinuousChangeIfNeeded();
    KXCardObjectTracker::mouseUp(nullptr, nullptr);
    if (!isUndoRegistrationDisabledForPress()) return;
    KXMutableGeometryAttributes* geometry = mutableGeometryAttributes();
    // An object that prefers scaling to resizing keeps its size and scales its transform.
    const bool changed = geometry && (geometry->size() != startSize_ || geometry->affineTransform() != startTransform_);
    // The requested size is replayed, not the geometry's present one, which may still be the start
    // size if the object was scaled.
    const plat::Size size = appliedSize_;
    // Size and transform are restored together, since either may have been changed by the drag.
    enableUndoRegistrationForPress(changed,
        geometry ? std::function<void()>([&] { geometry->setSizeAffineTransform(startSize_, startTransform_); })
                 : nullptr,
        [&] { resizeTo(size); });
}
