/*
 * Computes where the animated object belongs at the current path time and writes that to the
 * object. The object, structure and path time are asked of the data source on each use; only the
 * fixation is kept here. updateObject runs playback forwards, from fixation and path to a
 * position, while updateFixation solves the same equation backwards from the object's present
 * place. Both measure the object by its centre, so a fixation must be taken before playback if the
 * object is to start from where it stands.
 */
#include "deckcore/animation/KXAnimationPositioning.h"

#include "deckcore/animation/KXAnimationStructure.h"
#include "deckcore/canvas/KXCardObjectTrackers.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/util/undo/KXUndoRegistrationPause.h"

#include <cmath>

QUOR_DEFINE_CLASS(KXAnimationFixation, "KXAnimationFixation")
QUOR_DEFINE_CLASS(KXAnimationPositioning, "KXAnimationPositioning")

plat::Ref<plat::Object> KXAnimationFixation::copyObject() const
{
    auto copy = plat::make<KXAnimationFixation>();
    // The point is the only state, so the copy can move on without touching this one.
    copy->objectPositionAtZeroTime_ = objectPositionAtZeroTime_;
    return copy;
}

KXAnimationPositioning::KXAnimationPositioning()
    : fixation_(plat::make<KXAnimationFixation>())
{
}

void KXAnimationPositioning::replaceFixationWith(KXAnimationFixation* fixation)
{
    // Null is ignored because fixation_ must never be null: the methods below use it unchecked.
    // The copy keeps a later updateFixation here from changing the caller's fixation.
    if (!fixation || fixation == fixation_.get()) return;
    fixation_ = plat::objectCast<KXAnimationFixation>(fixation->copyObject());
}

double KXAnimationPositioning::pathTime() const
{
    // The data source takes a non-const pointer, hence the cast in these const getters.
    return dataSource_ ? dataSource_->pathTimeForAnimationPositioning(const_cast<KXAnimationPositioning*>(this)) : 0;
}

KXAnimationStructure* KXAnimationPositioning::structure() const
{
    return dataSource_ ? dataSource_->structureForAnimationPositioning(const_cast<KXAnimationPositioning*>(this))
                       : nullptr;
}

KXConcreteCardObject* KXAnimationPositioning::object() const
{
    return dataSource_ ? dataSource_->objectToAnimateForAnimationPositioning(const_cast<KXAnimationPositioning*>(this))
                       : nullptr;
}

plat::Point KXAnimationPositioning::objectPositionAtZeroTime() const { return fixation_->objectPositionAtZeroTime(); }

plat::Point KXAnimationPositioning::objectPosition() const { return positionOfObject(object()); }

void KXAnimationPositioning::setObjectPosition(plat::Point point)
{
    KXConcreteCardObject* target = object();
    if (!target) return;
    // Changes made by playback are not the author's: they leave no undo step.
    KXUndoRegistrationPause off(target->undoManager());
    setPositionOfObject(point, target);
}

void KXAnimationPositioning::updateObject()
{
    // Attributes go first: a track may change something that shifts the centre, and the position
    // step then places the object as it has become.
    updateObjectAttributes();
    updateObjectPosition();
}

void KXAnimationPositioning::updateObjectAttributes()
{
    KXConcreteCardObject* target = object();
    KXAnimationStructure* tracks = structure();
    if (!target || !tracks || tracks->attributes().empty()) return;
    // Read once, so that all tracks are sampled at the same moment.
    const double time = pathTime();
    // Changes made by playback are not the author's: they leave no undo step.
    KXUndoRegistrationPause off(target->undoManager());
    for (const auto& [name, track] : tracks->attributes()) {
        plat::Value value = track->valueAtTime(time);
        // A track without a value leaves the attribute as it is.
        if (value.isNull()) continue;
        target->setValueForKey(value, name);
    }
}

void KXAnimationPositioning::updateObjectPosition()
{
    KXAnimationStructure* path = structure();
    if (!path) return;
    const plat::Point now = path->pathPointAtTime(pathTime());
    // Subtracting the path's start makes only the path's shape count, not where it was drawn. With
    // F = (100, 50), P(0) = (10, 10) and P(t) = (40, 30) the centre goes to (130, 70). A structure
    // without a path gives zero for both points, which puts the object back at F.
    const plat::Point zero = path->pathPointAtTime(0);
    const plat::Point fixed = fixation_->objectPositionAtZeroTime();
    setObjectPosition({ fixed.x + now.x - zero.x, fixed.y + now.y - zero.y });
}

void KXAnimationPositioning::updateFixation()
{
    KXAnimationStructure* path = structure();
    const plat::Point now = path ? path->pathPointAtTime(pathTime()) : plat::Point();
    const plat::Point zero = path ? path->pathPointAtTime(0) : plat::Point();
    const plat::Point position = objectPosition();
    // The inverse of updateObjectPosition: an object at (130, 70) with P(t) = (40, 30) and P(0) =
    // (10, 10) gives F = (100, 50). Without a structure F is simply the present centre.
    fixation_->setObjectPositionAtZeroTime({ position.x - now.x + zero.x, position.y - now.y + zero.y });
}

void KXAnimationPositioning::setPositionOfObject(plat::Point point, plat::Object* object)
{
    auto* node = plat::objectCast<KXNode>(object);
    // A point that is infinite or not a number leaves the object where it is, instead of reaching
    // its frame.
    if (!node || !std::isfinite(point.x) || !std::isfinite(point.y)) return;
    auto* geometry = plat::query<KXGeometryAttributes>(node);
    if (!geometry) return;
    // Through the object's geometry behaviour where it has one (else its geometry), onto whole
    // points so that a moving object never rests between pixels: one move of the frame to the
    // whole point nearest the centred place (each move notifies every observer up the tree),
    // and a second only when a behaviour put it between pixels.
    const plat::Rect frame = geometry->frameBoundingRect();
    // For a frame at x 10.4 and 25 wide the middle is 22.9; a target of 100 gives 10.4 + 100 −
    // 22.9 = 87.5, rounded to 88. The centre can thus end up to half a point off the target on
    // each axis, but playback starts again from the fixation each time, so the rounding does not
    // add up.
    KXMoveCardObjectFrameOriginTo(node,
        { std::round(frame.origin.x + point.x - plat::rectMidX(frame)),
            std::round(frame.origin.y + point.y - plat::rectMidY(frame)) });
    const plat::Rect moved = geometry->frameBoundingRect();
    const plat::Point whole { std::round(moved.origin.x), std::round(moved.origin.y) };
    if (whole.x != moved.origin.x || whole.y != moved.origin.y) KXMoveCardObjectFrameOriginTo(node, whole);
}

plat::Point KXAnimationPositioning::positionOfObject(plat::Object* object)
{
    auto* geometry = object ? plat::query<KXGeometryAttributes>(object) : nullptr;
    if (!geometry) return {};
    const plat::Size size = geometry->size();
    const plat::AffineTransform m = geometry->affineTransform();
    // The middle of the untransformed size, (width / 2, height / 2), sent through the transform,
    // so rotation and flips are included. A 100 by 40 object turned by a = 0, b = 1, c = −1, d = 0
    // with tx = 10, ty = 20 has its centre at (−10, 70).
    return { m.a * size.width / 2 + m.c * size.height / 2 + m.tx, m.b * size.width / 2 + m.d * size.height / 2 + m.ty };
}
