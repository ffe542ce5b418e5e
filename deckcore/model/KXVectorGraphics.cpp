/*
 * Holds a bezier path with its stroke colour and line dash, and edits the path element by element.
 * Callers give points in card coordinates; the owner object's transform takes them into path
 * coordinates before they are stored. Inserting and deleting refill the same path object from a
 * copy, then renumber the table of connected elements, which makes some elements move along with
 * others. The point-level calls build on the element-level ones and then straighten or smooth the
 * neighbours. Edits that change points end by canonizing the path.
 */
#include "deckcore/model/KXVectorGraphics.h"

#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/objects/KXVectorGraphicsLineDashInfoObjectProvider.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <cmath>

// The factory lets the runtime create an empty instance, which the keyed properties then fill. The
// keys here are the ones the storing and loading lists at the end name, so a renamed key must
// change in both places.
QUOR_DEFINE_CLASS(KXVectorGraphics, "KXVectorGraphics", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXVectorGraphics(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXMutableVectorGraphicsAttributes::protocol());
    c.key<KXVectorGraphics>(
        "isQuorShape", [](const KXVectorGraphics& g) { return g.shape_; },
        [](KXVectorGraphics& g, bool flag) { g.setIsQuorShape(flag); });
    c.property("path", &KXVectorGraphics::path, &KXVectorGraphics::setPath);
    c.property("strokeColor", &KXVectorGraphics::strokeColor, &KXVectorGraphics::setStrokeColor);
})

// The editing, canonizing, undoable setters and the stored form of the full model come with the
// vector kinds. Until then the model keeps the older stored form ("isQuorShape", "path",
// "strokeColor"), answers its path's stroke settings and strokes every line solid.

namespace {

// Reals compared as the attribute setters compare them: within 0.0005 of the larger magnitude,
// 0 counting as 1.
double fuzzyMagnitude(double x) { return x != 0 ? std::fabs(x) : 1; }
bool fuzzyEqual(double a, double b)
{
    // 100 and 100.04 are equal, as the tolerance is 0.0005 * 100.04, about 0.05. Against 0 the
    // magnitude counts as 1, so 0.0004 equals 0.
    return std::fabs(a - b) <= 0.0005 * std::max(fuzzyMagnitude(a), fuzzyMagnitude(b));
}

// The factor that takes a dimension from `current` to `wanted`: 1 for a dimension without extent
// (it cannot be scaled) and for a value that would collapse or poison it (0.0005 or less, negative,
// not a number), so that a shape is never flattened beyond what undo can bring back.
double scaleFactor(double current, double wanted)
{
    if (std::fabs(current) <= 0.0005) return 1;
    if (!std::isfinite(wanted) || wanted <= 0.0005) return 1;
    const double factor = wanted / current;
    // A tiny extent with a huge target can overflow the division, as 1e308 / 0.001 does; the
    // dimension is then left alone.
    return std::isfinite(factor) ? factor : 1;
}

} // namespace

KXVectorGraphics::~KXVectorGraphics()
{
    // The owner count is kept apart from the reference itself, so dropping the reference does not
    // give it back. This balances the retain in setLineDashInfo.
    if (lineDashInfo_) lineDashInfo_->releaseOwnerCount();
}

plat::Ref<KXVectorGraphics> KXVectorGraphics::initWithBezierPath(plat::BezierPath* path)
{
    // A null or empty path yields null instead of an object, so callers have to test the result.
    if (!path || path->elementCount() == 0) return nullptr;
    auto graphics = plat::make<KXVectorGraphics>();
    graphics->setBezierPath(path);
    return graphics;
}

plat::UndoManager* KXVectorGraphics::undoManager()
{
    // The model has no undo manager of its own; it borrows the owner's, and has none while no
    // object owns it.
    KXNode* object = ownerObject();
    return object ? object->undoManager() : nullptr;
}

KXAttributeObserving* KXVectorGraphics::attributeObservingController()
{
    KXNode* object = ownerObject();
    return object ? object->attributeObservingController() : nullptr;
}

uint32_t KXVectorGraphics::quorElementCount() { return path_ ? uint32_t(path_->elementCount()) : 0; }

plat::AffineTransform KXVectorGraphics::pathToCardTransform()
{
    // The transform is asked of the owner at each call, so a result must not be kept across a
    // change of the object's geometry. Without an owner or its geometry attributes a default
    // transform is used.
    KXNode* object = ownerObject();
    auto* geometry = object
        ? plat::query<KXGeometryAttributes>(object->queryQuorInterface(KXGeometryAttributes::protocol()))
        : nullptr;
    return geometry ? geometry->affineTransform() : plat::AffineTransform {};
}

plat::Point KXVectorGraphics::cardToPathPoint(plat::Point point)
{
    const plat::AffineTransform t = pathToCardTransform();
    // A transform with no inverse, such as one with a zero scale, cannot be undone; the point is
    // then passed through unchanged.
    return plat::transformIsInvertible(t) ? plat::pointApplyTransform(point, plat::transformInvert(t)) : point;
}

uint32_t KXVectorGraphics::quorElementAtIndexAssociatedPoints(uint32_t index, plat::Point* points)
{
    // An index past the end is reported by the special return value, and `points` is left
    // untouched.
    if (!path_ || index >= path_->elementCount()) return KXVectorGraphicsNoElement;
    plat::Point read[3] {};
    const auto type = ::quorElementAtIndexAssociatedPoints(*path_, index, read);
    // `points` may be null when just the type is wanted. Otherwise a curve writes three entries,
    // the anchor first and then its two controls, a close writes none, and a move or line writes
    // one; the remaining entries keep what the caller had in them.
    if (points) {
        const plat::AffineTransform t = pathToCardTransform();
        const int used = type == plat::BezierPathElement::CurveTo ? 3
            : type == plat::BezierPathElement::ClosePath          ? 0
                                                                  : 1;
        for (int i = 0; i < used; ++i) points[i] = plat::pointApplyTransform(read[i], t);
    }
    return uint32_t(type);
}

// The stroke settings live in the path, not in this object. Without a path these getters answer
// the usual defaults of a bezier path, and the matching setters drop their value.
double KXVectorGraphics::quorLineWidth() { return path_ ? path_->lineWidth() : 1; }
uint32_t KXVectorGraphics::quorLineCapStyle() { return path_ ? uint32_t(path_->lineCapStyle()) : 0; }
uint32_t KXVectorGraphics::quorLineJoinStyle() { return path_ ? uint32_t(path_->lineJoinStyle()) : 0; }
uint32_t KXVectorGraphics::quorWindingRule() { return path_ ? uint32_t(path_->windingRule()) : 0; }
double KXVectorGraphics::quorMiterLimit() { return path_ ? path_->miterLimit() : 10; }
double KXVectorGraphics::quorFlatness() { return path_ ? path_->flatness() : 0.6; }

KXVectorGraphicsLineDashInfoObject* KXVectorGraphics::quorLineDashInfo()
{
    // The "Solid" fallback is answered but not stored, so lineDashInfoKey still gives "none" after
    // this call.
    if (lineDashInfo_) return lineDashInfo_.get();
    KXInfoObjectProvider* provider = KXVectorGraphicsLineDashInfoObjectProvider::sharedProvider();
    return provider ? plat::objectCast<KXVectorGraphicsLineDashInfoObject>(provider->namedObject("Solid")) : nullptr;
}

bool KXVectorGraphics::isQuorEmpty() { return !path_ || ::isQuorEmpty(*path_); }

void KXVectorGraphics::setQuorBezierPath(plat::BezierPath* path)
{
    // Each shorter form fills in one argument and calls the next: here a factor of 2, then no
    // transform reset, and at last the path is stored.
    setQuorBezierPathDynamicStrokeWidthAdjustmentFactor(path, 2);
}

void KXVectorGraphics::setQuorBezierPathDynamicStrokeWidthAdjustmentFactor(plat::BezierPath* path, uint32_t factor)
{
    setQuorBezierPathDynamicStrokeWidthAdjustmentFactorResetTransform(path, factor, false);
}

void KXVectorGraphics::setQuorBezierPathDynamicStrokeWidthAdjustmentFactorResetTransform(
    plat::BezierPath* path, uint32_t factor, bool resetTransform)
{
    // Handing in the path already held does nothing at all; the factor is taken over just with a
    // different path object.
    if (path == path_.get()) return;
    dynamicFactor_ = factor;
    setBezierPathResetTransform(path, resetTransform);
}

void KXVectorGraphics::appendQuorBezierPath(plat::BezierPath*) { }
void KXVectorGraphics::setQuorElementAtIndexAssociatedPoints(uint32_t, const plat::Point*) { }
void KXVectorGraphics::appendQuorElementAssociatedPoints(uint32_t, const plat::Point*) { }
void KXVectorGraphics::insertQuorElementAssociatedPointsAtIndex(uint32_t, const plat::Point*, uint32_t) { }
void KXVectorGraphics::deleteQuorElementAtIndexGlueWithEditingMode(uint32_t, int32_t) { }
void KXVectorGraphics::insertQuorPointAtIndexEditingMode(plat::Point, uint32_t, int32_t) { }
void KXVectorGraphics::setQuorPointAtIndexEditingMode(plat::Point, uint32_t, int32_t) { }
// These setters pass straight through to the plain ones, so both names change the same setting of
// the same path.
void KXVectorGraphics::setQuorLineWidth(double width) { setLineWidth(width); }
void KXVectorGraphics::setQuorLineCapStyle(uint32_t style) { setLineCapStyle(style); }
void KXVectorGraphics::setQuorLineJoinStyle(uint32_t style) { setLineJoinStyle(style); }
void KXVectorGraphics::setQuorLineSmoothStyle(int32_t) { }
void KXVectorGraphics::setQuorWindingRule(uint32_t rule) { setWindingRule(rule); }
void KXVectorGraphics::setQuorMiterLimit(double limit) { setMiterLimit(limit); }
void KXVectorGraphics::setQuorFlatness(double flatness) { setFlatness(flatness); }
void KXVectorGraphics::setExtraLineDashInfo(KXVectorGraphicsLineDashInfoObject* info) { setLineDashInfo(info); }
void KXVectorGraphics::setQuorStrokeColor(plat::Color* color) { setStrokeColor(color); }

void KXVectorGraphics::_setQuorElementAtIndexPointControlPoint1ControlPoint2(
    uint32_t index, plat::Point point, plat::Point control1, plat::Point control2)
{
    // The element calls expect the anchor first and the controls after it, not the drawing order
    // of control, control, end.
    const plat::Point points[3] = { point, control1, control2 };
    setQuorElementAtIndexAssociatedPoints(index, points);
}

void KXVectorGraphics::_insertQuorElementPointControlPoint1ControlPoint2AtIndex(
    uint32_t type, plat::Point point, plat::Point control1, plat::Point control2, uint32_t index)
{
    const plat::Point points[3] = { point, control1, control2 };
    insertQuorElementAssociatedPointsAtIndex(type, points, index);
}

void KXVectorGraphics::setBezierPath(plat::BezierPath* path) { setBezierPathResetTransform(path, false); }

// The path object is shared, not copied: later edits here show in the caller's object, and the
// caller's edits show here.
void KXVectorGraphics::setBezierPathResetTransform(plat::BezierPath* path, bool) { path_ = path; }

// Moving the object's geometry so the drawing stays in place comes with the vector kinds; the path
// itself is canonized here.
void KXVectorGraphics::canonizePathWithScalingConcatWithCurrentTransform(bool scaling, bool)
{
    if (!path_) return;
    plat::AffineTransform applied {};
    extraCanonizeWithScalingAppliedTransform(*path_, scaling, &applied);
}

// The size is in path coordinates, before the owner's transform. The empty test also covers a
// missing path, so the bounds are read from a real one.
plat::Size KXVectorGraphics::size() { return isQuorEmpty() ? plat::Size {} : path_->bounds().size; }

void KXVectorGraphics::setSize(plat::Size size)
{
    const plat::Size current = this->size();
    if (fuzzyEqual(current.width, size.width) && fuzzyEqual(current.height, size.height)) return;
    // A path without extent has nothing to scale. A missing or empty path measures 0 by 0 and
    // leaves here at the latest, which is why path_ can be used below without a null test.
    if (fuzzyEqual(current.width, 0) && fuzzyEqual(current.height, 0)) return;
    // The dimensions are judged apart: from 200 by 100 to a wanted 100 by 0 gives 0.5 across and 1
    // down, so the width halves and the height stays.
    const double sx = scaleFactor(current.width, size.width), sy = scaleFactor(current.height, size.height);
    if (sx == 1 && sy == 1) return;
    // The scaling is about the origin of the path's coordinates, not its corner: with a factor of
    // 0.5 a left edge at x = 10 moves to x = 5.
    path_->transformUsingAffineTransform({ sx, 0, 0, sy, 0, 0 });
}

void KXVectorGraphics::setLineWidth(double width)
{
    if (path_) path_->setLineWidth(width);
}

void KXVectorGraphics::setLineCapStyle(uint32_t style)
{
    // The number is cast directly to the enum and back in quorLineCapStyle, so what the getter
    // returns can be set again. Join style and winding rule work the same way.
    if (path_) path_->setLineCapStyle(plat::LineCap(style));
}

void KXVectorGraphics::setLineJoinStyle(uint32_t style)
{
    if (path_) path_->setLineJoinStyle(plat::LineJoin(style));
}

void KXVectorGraphics::setWindingRule(uint32_t rule)
{
    if (path_) path_->setWindingRule(plat::FillRule(rule));
}

void KXVectorGraphics::setMiterLimit(double limit)
{
    if (path_) path_->setMiterLimit(limit);
}

void KXVectorGraphics::setFlatness(double flatness)
{
    if (path_) path_->setFlatness(flatness);
}

void KXVectorGraphics::setLineDashInfo(KXVectorGraphicsLineDashInfoObject* info)
{
    // Setting the same object again must leave before the counts are touched, as they stand for
    // one use by this model.
    if (info == lineDashInfo_.get()) return;
    // The old object's count is given back while the reference still holds it; after the
    // assignment it might no longer exist.
    if (lineDashInfo_) lineDashInfo_->releaseOwnerCount();
    lineDashInfo_ = info;
    if (lineDashInfo_) lineDashInfo_->retainOwnerCount();
}

std::optional<std::string> KXVectorGraphics::lineDashInfoKey() const
{
    // No dash object has the fixed key "none". An empty result differs from that: there is a dash
    // object, but its provider is missing or has no name for it.
    if (!lineDashInfo_) return "none";
    KXInfoObjectProvider* provider = lineDashInfo_->sharedProvider();
    return provider ? provider->nameOfInfoObject(lineDashInfo_.get()) : std::nullopt;
}

void KXVectorGraphics::setLineDashInfoKey(const std::string& key)
{
    KXInfoObjectProvider* provider = KXVectorGraphicsLineDashInfoObjectProvider::sharedProvider();
    // A missing provider clears the dash info instead of keeping the old one. Going through
    // setLineDashInfo keeps the owner counts right.
    setLineDashInfo(
        provider ? plat::objectCast<KXVectorGraphicsLineDashInfoObject>(provider->namedObject(key)) : nullptr);
}

void KXVectorGraphics::setElementTypeAtIndex(uint32_t type, uint32_t index)
{
    if (!path_ || index >= path_->elementCount()) return;
    // Lines and curves are the types an element may be turned into; a request for a move or a
    // close is ignored.
    if (type != uint32_t(plat::BezierPathElement::LineTo) && type != uint32_t(plat::BezierPathElement::CurveTo)) return;
    const auto wanted = plat::BezierPathElement(type);
    if (path_->elementAtIndex(index) == wanted) return;
    // The type cannot be changed in place, so the elements are read from a copy and appended again
    // to the emptied path. Refilling path_ instead of replacing it keeps the object that others
    // may hold.
    auto source = plat::objectCast<plat::BezierPath>(path_->copyObject());
    path_->removeAllPoints();
    plat::Point buffer[3] {};
    for (size_t i = 0; i < source->elementCount(); ++i) {
        auto kind = ::quorElementAtIndexAssociatedPoints(*source, i, buffer);
        if (i == index) {
            if (kind == plat::BezierPathElement::LineTo && wanted == plat::BezierPathElement::CurveTo && i > 0) {
                // A straight curve: from the previous anchor to this one.
                buffer[1] = quorBasePointOfElementAtIndex(*source, i - 1);
                // With both controls on the ends, a line from (0,0) to (30,0) becomes a curve with
                // controls (0,0) and (30,0) and looks the same. The buffer is reused between
                // elements, so the controls have to be set here.
                buffer[2] = buffer[0];
            }
            kind = wanted;
        }
        quorAppendElementAssociatedPoints(*path_, kind, buffer);
    }
}

void KXVectorGraphics::setElementAtIndexAssociatedPoints(uint32_t index, plat::Point* points)
{
    // An index that names no element changes nothing.
    if (!path_ || !points || index >= path_->elementCount()) return;
    // The old points are read before anything is written, because the distance the connected
    // elements move is measured from the old anchor.
    plat::Point old[3] {};
    const auto type = ::quorElementAtIndexAssociatedPoints(*path_, index, old);
    if (type == plat::BezierPathElement::ClosePath) return;
    // The caller's array is converted in place, so after the call it holds path coordinates and
    // must not be passed in again as card points.
    points[0] = cardToPathPoint(points[0]);
    if (type == plat::BezierPathElement::CurveTo) {
        points[1] = cardToPathPoint(points[1]);
        points[2] = cardToPathPoint(points[2]);
    }
    // Connected elements follow by the same distance, controls included. If the anchor goes from
    // (10,10) to (15,8), a child anchor at (40,40) goes to (45,38).
    if (const IndexSet* children = connectedIndexesForElementIndex(index)) {
        const double dx = points[0].x - old[0].x, dy = points[0].y - old[0].y;
        for (uint32_t child : *children) {
            // The connection table may name an index the path does not reach; such an entry is
            // skipped.
            if (child >= path_->elementCount()) continue;
            plat::Point moved[3] {};
            ::quorElementAtIndexAssociatedPoints(*path_, child, moved);
            for (auto& p : moved) p = { p.x + dx, p.y + dy };
            setQuorAssociatedPointsAtIndex(*path_, moved, child);
        }
    }
    setQuorAssociatedPointsAtIndex(*path_, points, index);
    // A shape's start is also the end of its closing segment and of its trailing move.
    const size_t count = path_->elementCount();
    // A closed shape ends with its last segment, a close and a trailing move. A rectangle of a
    // move, four lines, a close and a move has 7 elements, so element 0 is repeated in elements 6
    // and 4.
    if (index == 0 && isQuorLastContourClosed(*path_)) {
        plat::Point end[3] {};
        ::quorElementAtIndexAssociatedPoints(*path_, count - 1, end);
        end[0] = points[0];
        setQuorAssociatedPointsAtIndex(*path_, end, count - 1);
        ::quorElementAtIndexAssociatedPoints(*path_, count - 3, end);
        // Just the anchor is replaced in the points read back, so a closing curve keeps its own
        // controls.
        end[0] = points[0];
        setQuorAssociatedPointsAtIndex(*path_, end, count - 3);
    }
    canonizePathWithScaling(false);
}
void KXVectorGraphics::insertElementAssociatedPointsAtIndex(uint32_t type, const plat::Point* points, uint32_t index)
{
    if (!path_ || !points || type > uint32_t(plat::BezierPathElement::ClosePath)) return;
    const size_t count = path_->elementCount();
    // Inserting at the end is an append, which also sets up the connections when the element is a
    // close. An index beyond the end changes nothing.
    if (index == count) return appendElementAssociatedPoints(type, points);
    if (index > count) return;
    // Three entries are read whatever the type, so `points` has to hold three even for a line or a
    // close.
    const plat::Point mapped[3]
        = { cardToPathPoint(points[0]), cardToPathPoint(points[1]), cardToPathPoint(points[2]) };
    auto source = plat::objectCast<plat::BezierPath>(path_->copyObject());
    path_->removeAllPoints();
    plat::Point buffer[3] {};
    for (size_t i = 0; i < source->elementCount(); ++i) {
        // The new element goes in just before the one that had its index: inserting at 2 into five
        // elements gives old 0 and 1, the new one, then old 2 to 4.
        if (i == index) quorAppendElementAssociatedPoints(*path_, plat::BezierPathElement(type), mapped);
        const auto kind = ::quorElementAtIndexAssociatedPoints(*source, i, buffer);
        quorAppendElementAssociatedPoints(*path_, kind, buffer);
    }
    // The connections are stored by index, so those at or after the new element move up by one to
    // keep naming the same elements.
    shiftConnectedElementsFromIndexWithOffset(index, 1);
    canonizePathWithScaling(false);
}

void KXVectorGraphics::appendElementAssociatedPoints(uint32_t type, const plat::Point* points)
{
    if (!path_ || !points || type > uint32_t(plat::BezierPathElement::ClosePath)) return;
    const plat::Point mapped[3]
        = { cardToPathPoint(points[0]), cardToPathPoint(points[1]), cardToPathPoint(points[2]) };
    quorAppendElementAssociatedPoints(*path_, plat::BezierPathElement(type), mapped);
    // Closing the contour is the step that connects its elements; an appended move, line or curve
    // leaves the connections as they are.
    if (type == uint32_t(plat::BezierPathElement::ClosePath)) connectStandartElements();
    canonizePathWithScaling(false);
}

void KXVectorGraphics::deleteElementAtIndexGlueWithEditingMode(uint32_t index, int32_t mode)
{
    // The first move is never deleted.
    if (!path_ || index == 0 || index >= path_->elementCount()) return;
    auto source = plat::objectCast<plat::BezierPath>(path_->copyObject());
    path_->removeAllPoints();
    plat::Point buffer[3] {};
    for (size_t i = 0; i < source->elementCount(); ++i) {
        const auto kind = ::quorElementAtIndexAssociatedPoints(*source, i, buffer);
        if (i != index) quorAppendElementAssociatedPoints(*path_, kind, buffer);
    }
    // The deleted element is taken out as a child before the shift. In the other order, deleting 3
    // would turn its entry into 2 and tie element 2 to a master it may not belong to.
    disconnectElementIndexFromElementAtIndex(index, notFound);
    shiftConnectedElementsFromIndexWithOffset(index, -1);
    canonizePathWithScaling(false);
    // After the removal, index - 1 and index are the elements on the two sides of the gap, and the
    // mode is applied to both.
    if (path_->elementCount() >= 3) applyEditingModeToElementsInRange(mode, index - 1, 2);
}
void KXVectorGraphics::setPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode)
{
    if (!path_ || index >= path_->elementCount()) return;
    plat::Point points[3] = { point, point, point };
    // A moved curve gets its first control on the previous anchor and its second on the new point,
    // so it starts out straight. The previous anchor is mapped to card coordinates because the
    // call below maps all its points back.
    if (index != 0)
        points[1] = plat::pointApplyTransform(quorBasePointOfElementAtIndex(*path_, index - 1), pathToCardTransform());
    setElementAtIndexAssociatedPoints(index, points);
    // The moved element and its neighbour on each side are adjusted, since moving one anchor
    // changes the tangents at all three.
    if (index > 0) applyEditingModeToElementsInRange(mode, index - 1, 3);
}
void KXVectorGraphics::insertPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode)
{
    if (!path_) return;
    const plat::Point points[3] = { point, point, point };
    // The first point of an empty path becomes its starting move, whatever the index and mode.
    if (path_->elementCount() == 0)
        return appendElementAssociatedPoints(uint32_t(plat::BezierPathElement::MoveTo), points);
    const auto type = mode == KXVectorGraphicsSmoothEditingMode ? plat::BezierPathElement::CurveTo
                                                                : plat::BezierPathElement::LineTo;
    insertElementAssociatedPointsAtIndex(uint32_t(type), points, index);
    if (path_->elementCount() < 3) return;
    // The mode is applied to the elements on both sides of the inserted one, which itself is not
    // in either range. An insert at the end has nothing after it, so the second range is empty.
    applyEditingModeToElementsInRange(mode, index - 1, 1);
    applyEditingModeToElementsInRange(mode, index + 1, 1);
}
void KXVectorGraphics::applyEditingModeToElementsInRange(int32_t mode, uint32_t location, uint32_t length)
{
    if (!path_) return;
    const size_t count = path_->elementCount();
    // The sum is formed as size_t and cut to the element count, so a range may reach past the end.
    // Type changes below never alter the count, so it stays valid through the loop.
    const size_t end = std::min<size_t>(size_t(location) + length, count);
    for (size_t i = location; i < end; ++i) {
        const auto type = path_->elementAtIndex(i);
        if (type == plat::BezierPathElement::MoveTo || type == plat::BezierPathElement::ClosePath) continue;
        // Modes other than the straight one are handled as smoothing.
        if (mode == KXVectorGraphicsStraightEditingMode) {
            setElementTypeAtIndex(uint32_t(plat::BezierPathElement::LineTo), uint32_t(i));
            continue;
        }
        // The closing anchor of a shape is smoothed against the first segment.
        size_t next = i + 1;
        // In a closed shape of 7 elements the last segment is element 4, with the close at 5, so
        // its following segment is element 1, the first after the starting move.
        if (count >= 3 && i == count - 3 && path_->elementAtIndex(count - 2) == plat::BezierPathElement::ClosePath)
            next = 1;
        // Smoothing needs an anchor on each side, so the last element of an open path is left as
        // it is.
        if (next >= count || i == 0) continue;
        const plat::Point a = quorBasePointOfElementAtIndex(*path_, i - 1);
        const plat::Point b = quorBasePointOfElementAtIndex(*path_, next);
        const plat::Point c = quorBasePointOfElementAtIndex(*path_, i);
        plat::Point h1, h2;
        tangentPoint1Point2ForThreePoints(&h1, &h2, a, b, c);
        plat::Point points[3] {};
        // The element is made a curve before its points are read, so that there are controls to
        // replace.
        setElementTypeAtIndex(uint32_t(plat::BezierPathElement::CurveTo), uint32_t(i));
        ::quorElementAtIndexAssociatedPoints(*path_, i, points);
        // Each segment owns the controls at both its ends: the handle before this anchor is the
        // second control of this element, and the one after it is the first control of the next.
        points[2] = h1;
        setQuorAssociatedPointsAtIndex(*path_, points, i);
        setElementTypeAtIndex(uint32_t(plat::BezierPathElement::CurveTo), uint32_t(next));
        if (path_->elementAtIndex(next) != plat::BezierPathElement::CurveTo) continue;
        ::quorElementAtIndexAssociatedPoints(*path_, next, points);
        points[1] = h2;
        setQuorAssociatedPointsAtIndex(*path_, points, next);
    }
    canonizePathWithScaling(false);
}

void KXVectorGraphics::tangentPoint1Point2ForThreePoints(
    plat::Point* point1, plat::Point* point2, plat::Point a, plat::Point b, plat::Point c)
{
    // Handle lengths share the chord A–B in the ratio of the anchor's distances to its
    // neighbours, in single precision with whole-point truncation; both handles run along the
    // chord. Coincident anchors share nothing: both handles stay at the anchor.
    const float chord = std::trunc(float(std::hypot(b.x - a.x, b.y - a.y)));
    const float dA = float(std::hypot(c.x - a.x, c.y - a.y)), dB = float(std::hypot(c.x - b.x, c.y - b.y));
    float t1 = 0, t2 = 0;
    // With A (0,0), B (100,0) and the anchor at (0,75), the distances are 75 and 125. The shares
    // are 7500 / 200 = 37.5, cut to 37, and 62.5, cut to 62, so the handles end up at (-14.8,75)
    // and (24.8,75).
    if (dA + dB > 0) {
        t1 = std::trunc(dA * chord / (dA + dB));
        t2 = std::trunc(dB * chord / (dA + dB));
    }
    const float angle = std::atan2(float(b.y - a.y), float(b.x - a.x));
    const float ux = std::cos(angle), uy = std::sin(angle);
    // The two handles point in opposite directions along one line through the anchor, which makes
    // the curve pass it without a corner.
    if (point1) *point1 = { c.x - 0.4f * t1 * ux, c.y - 0.4f * t1 * uy };
    if (point2) *point2 = { c.x + 0.4f * t2 * ux, c.y + 0.4f * t2 * uy };
}

void KXVectorGraphics::connectElementIndexToElemenAtIndex(uint32_t child, uint32_t master)
{
    // A connection is recorded twice, under its master and in the flat set of all children. Both
    // are sets, so connecting the same pair again changes nothing.
    connectedElementsMap()[master].insert(child);
    connectedChildElementIndexes().insert(child);
}

void KXVectorGraphics::disconnectElementIndexFromElementAtIndex(uint32_t child, uint32_t master)
{
    // An index that is no child ends the call here, with the map untouched.
    if (!connectedChildElementIndexes_ || !connectedChildElementIndexes_->erase(child)) return;
    if (!connectedMasterElements_) return;
    if (master != notFound) {
        if (auto it = connectedMasterElements_->find(master); it != connectedMasterElements_->end())
            it->second.erase(child);
        return;
    }
    // With `notFound` as master, the child is removed from each master's set. A set that becomes
    // empty stays in the map.
    for (auto& [index, children] : *connectedMasterElements_) children.erase(child);
}

void KXVectorGraphics::shiftConnectedElementsFromIndexWithOffset(uint32_t index, int64_t offset)
{
    if (!connectedMasterElements_) return;
    // With index 3 and offset 1, children 4 and 6 become 5 and 7 while 0 to 2 stay. The sum is
    // formed in 64 bits so that a negative offset works on unsigned indexes.
    auto shifted = [&](uint32_t i) { return i >= index ? uint32_t(int64_t(i) + offset) : i; };
    auto shiftedSet = [&](const IndexSet& set) {
        IndexSet moved;
        for (uint32_t i : set) moved.insert(shifted(i));
        return moved;
    };
    // Map keys cannot be changed in place, and a shifted key could meet one not yet shifted, so a
    // new map is built and swapped in whole.
    std::map<uint32_t, IndexSet> map;
    for (const auto& [master, children] : *connectedMasterElements_) map[shifted(master)] = shiftedSet(children);
    *connectedMasterElements_ = std::move(map);
    if (connectedChildElementIndexes_) *connectedChildElementIndexes_ = shiftedSet(*connectedChildElementIndexes_);
}

const KXVectorGraphics::IndexSet* KXVectorGraphics::connectedIndexesForElementIndex(uint32_t master) const
{
    // The result points into the map and ends with it, so it must not be kept across a shift of
    // the connections.
    if (!connectedMasterElements_) return nullptr;
    auto it = connectedMasterElements_->find(master);
    return it == connectedMasterElements_->end() ? nullptr : &it->second;
}

std::map<uint32_t, KXVectorGraphics::IndexSet>& KXVectorGraphics::connectedElementsMap()
{
    // The table is created on first use, so a path without connections carries none; the reading
    // methods test for null instead of calling this.
    if (!connectedMasterElements_) connectedMasterElements_ = std::make_unique<std::map<uint32_t, IndexSet>>();
    return *connectedMasterElements_;
}

KXVectorGraphics::IndexSet& KXVectorGraphics::connectedChildElementIndexes()
{
    if (!connectedChildElementIndexes_) connectedChildElementIndexes_ = std::make_unique<IndexSet>();
    return *connectedChildElementIndexes_;
}

std::optional<std::pair<uint32_t, uint32_t>> KXVectorGraphics::staticallyConnectedElementIndexes() const
{
    const size_t count = path_ ? path_->elementCount() : 0;
    if (count < 3) return std::nullopt;
    // The result is a start and a length: 7 elements give 4 and 3, the last segment, the close and
    // the trailing move of a closed shape.
    return std::pair { uint32_t(count - 3), uint32_t(3) };
}

std::string KXVectorGraphics::serializationKeyForLineDashInfo(KXVectorGraphicsLineDashInfoObject*, plat::Value* value)
{
    // The value is emptied and just the key is named, so the dash is stored through its name and
    // not as an object.
    if (value) *value = {};
    return "lineDashInfoKey";
}

plat::Ref<plat::Object> KXVectorGraphics::copyObject() const
{
    auto copy = plat::make<KXVectorGraphics>();
    // The path is copied in depth, so editing the copy leaves this object's path alone.
    copy->path_ = path_ ? plat::objectCast<plat::BezierPath>(path_->copyObject()) : nullptr;
    copy->canonizingTransform_ = canonizingTransform_;
    // The dash object is shared and has to go through the setter: assigned directly, the copy's
    // destructor would release an owner count it never took.
    copy->setLineDashInfo(lineDashInfo_.get());
    copy->strokeColor_ = strokeColor_;
    copy->shape_ = shape_;
    return copy;
}

std::vector<std::string> KXVectorGraphics::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // A missing colour is not stored at all, so its absence in the stored form stands for no
    // stroke colour.
    if (!strokeColor_) return { "isQuorShape", "path" };
    return { "isQuorShape", "path", "strokeColor" };
}

// Every key a stored path may hold: a path being read has no stroke colour yet.
std::vector<std::string> KXVectorGraphics::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return { "isQuorShape", "path", "strokeColor" };
}
