/*
 * Holds a Bezier path with its dash pattern and stroke color, and edits it in two layers. The
 * undoable setters skip unchanged values, announce the change through the owner object, register
 * an inverse and run a plain operation, which does the work on the path. Element edits take points
 * in card coordinates and map them into the path's own; afterwards the path is canonized and the
 * owner's geometry takes up the difference. Path, geometry and the map of connected elements
 * therefore have to change together. Without an owner there is no undo, notice or geometry.
 */
#include "deckcore/pictures/KXVectorGraphics.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXVectorGraphicsLineDashInfoObjectProvider.h"
#include "deckcore/util/coding/EXCodingContext.h"
#include "deckcore/util/geometry/KXAffineTransform.h"
#include "deckcore/util/geometry/NSBezierPath+EXKeyValueCoding.h"
#include "deckcore/util/geometry/NSBezierPath+KXExtensions.h"
#include "platform/foundation/UndoManager.h"
#include "platform/graphics/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

QUOR_DEFINE_CLASS(KXVectorGraphics, "KXVectorGraphics", [](plat::Class& c) {
    using G = KXVectorGraphics;
    c.setFactory([]() -> plat::Object* { return new KXVectorGraphics(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.adopt(KXMutableVectorGraphicsAttributes::protocol());
    // A dash without a known name reads as an empty value. Writing anything but a string is
    // ignored, so the current dash stays.
    c.key<G>(
        "lineDashInfoKey",
        [](const G& g) {
            const std::optional<std::string> key = g.lineDashInfoKey();
            return key ? plat::Value(*key) : plat::Value();
        },
        [](G& g, const plat::Value& key) {
            if (key.isString()) g.setLineDashInfoKey(key.asString());
        });
    c.key<G>(
        "lineDashInfo", [](const G& g) { return plat::Ref<KXVectorGraphicsLineDashInfoObject>(g.lineDashInfo()); },
        [](G& g, const plat::Ref<KXVectorGraphicsLineDashInfoObject>& info) {
            // A stored entry equal to a catalogue entry becomes that entry.
            plat::Ref<KXInfoObject> folded = info ? KXInfoObject::infoObjectFoldedIntoProvider(info.get()) : nullptr;
            g.setLineDashInfo(plat::objectCast<KXVectorGraphicsLineDashInfoObject>(folded.get()));
        });
    c.key<G>(
        "bezierPath", [](const G& g) { return plat::Ref<plat::BezierPath>(g.path()); },
        [](G& g, const plat::Ref<plat::BezierPath>& path) { g.setBezierPath(path.get()); });
    // A second key for the same path: reading gives what "bezierPath" gives, while writing goes
    // through setLegacyPath, which also supplies a dash when there is none.
    c.key<G>(
        "path", [](const G& g) { return plat::Ref<plat::BezierPath>(g.path()); },
        [](G& g, const plat::Ref<plat::BezierPath>& path) { g.setLegacyPath(path.get()); });
    c.key<G>(
        "dynamicStrokeWidthAdjustmentFactor", [](const G& g) { return g.dynamicStrokeWidthAdjustmentFactor(); },
        [](G& g, const plat::Value& factor) {
            if (factor.isNumber()) g.setDynamicStrokeWidthAdjustmentFactor(uint32_t(factor.asUnsigned()));
        });
    c.property("strokeColor", &G::strokeColor, &G::setStrokeColor);
    // The transform travels as an object; a null one leaves the current transform in place.
    c.key<G>(
        "canonizingTransform",
        [](const G& g) { return KXAffineTransform::transformWithQuorCGAffineTransform(g.canonizingTransform()); },
        [](G& g, const plat::Ref<KXAffineTransform>& transform) {
            if (transform) g.setCanonizingTransform(transform->quorCGAffineTransform());
        });
    c.key<G>(
        "quorLineWidth", [](const G& g) { return const_cast<G&>(g).quorLineWidth(); },
        [](G& g, const plat::Value& width) {
            // A width that is negative, infinite or not a number is dropped before it reaches the
            // path; 0 is accepted. The write uses the undoable setter, so it sends notices too.
            if (width.isNumber() && std::isfinite(width.asDouble()) && width.asDouble() >= 0)
                g.setQuorLineWidth(width.asDouble());
        });
})

namespace {

// Reals compared as the attribute setters compare them: within 0.0005 of the larger magnitude,
// 0 counting as 1.
double fuzzyMagnitude(double x) { return x != 0 ? std::fabs(x) : 1; }
// Comparing 200 with 200.05 allows a difference of about 0.1, so they count as equal; 200 and
// 200.2 do not.
bool fuzzyEqual(double a, double b)
{
    return std::fabs(a - b) <= 0.0005 * std::max(fuzzyMagnitude(a), fuzzyMagnitude(b));
}

// The factor that takes a dimension from `current` to `wanted`: 1 for a dimension without extent
// (it cannot be scaled) and for a value that would collapse or poison it (0.0005 or less, negative,
// not a number), so that a shape is never flattened beyond what undo can bring back.
double scaleFactor(double current, double wanted)
{
    // From 200 to a wanted 50 the factor is 0.25; for a wanted 0 it is 1 and the dimension stays
    // at 200. The last check catches a quotient that overflows to infinity.
    if (std::fabs(current) <= 0.0005) return 1;
    if (!std::isfinite(wanted) || wanted <= 0.0005) return 1;
    const double factor = wanted / current;
    return std::isfinite(factor) ? factor : 1;
}

} // namespace

KXVectorGraphics::~KXVectorGraphics()
{
    // Balances the retainOwnerCount() made in setLineDashInfo; the count is kept separately from
    // the reference itself.
    if (lineDashInfo_) lineDashInfo_->releaseOwnerCount();
}

plat::Ref<KXVectorGraphics> KXVectorGraphics::initWithBezierPath(plat::BezierPath* path)
{
    // An empty path is refused as well as a null one, so a caller has to be ready for a null
    // result.
    if (!path || path->elementCount() == 0 || !path->hasOnlyFinitePoints()) return nullptr;
    auto graphics = plat::make<KXVectorGraphics>();
    graphics->setBezierPath(path);
    return graphics;
}

plat::UndoManager* KXVectorGraphics::undoManager()
{
    // The owner is asked on each call, so the result follows a change of owner. Null means that
    // edits are made without undo.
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
    KXNode* object = ownerObject();
    auto* geometry = object
        ? plat::query<KXGeometryAttributes>(object->queryQuorInterface(KXGeometryAttributes::protocol()))
        : nullptr;
    // Maps from path coordinates to card coordinates. Without an owner, or without geometry on it,
    // the default transform is used.
    return geometry ? geometry->affineTransform() : plat::AffineTransform {};
}

plat::Point KXVectorGraphics::cardToPathPoint(plat::Point point)
{
    const plat::AffineTransform t = pathToCardTransform();
    // A transform that cannot be inverted, such as one with a scale of 0, leaves the point
    // unmapped instead of producing infinite coordinates.
    return plat::transformIsInvertible(t) ? plat::pointApplyTransform(point, plat::transformInvert(t)) : point;
}

// Reads one element in card coordinates and returns its type, or KXVectorGraphicsNoElement for an
// index outside the path. The anchor is in the first slot and the two control points of a curve
// follow it. Passing null for the points asks for the type alone.
uint32_t KXVectorGraphics::quorElementAtIndexAssociatedPoints(uint32_t index, plat::Point* points)
{
    if (!path_ || index >= path_->elementCount()) return KXVectorGraphicsNoElement;
    plat::Point read[3] {};
    const auto type = ::quorElementAtIndexAssociatedPoints(*path_, index, read);
    if (points) {
        const plat::AffineTransform t = pathToCardTransform();
        // Just the slots the element uses are written: three for a curve, none for a close, one
        // otherwise. The rest of the caller's array keeps its content.
        const int used = type == plat::BezierPathElement::CurveTo ? 3
            : type == plat::BezierPathElement::ClosePath          ? 0
                                                                  : 1;
        for (int i = 0; i < used; ++i) points[i] = plat::pointApplyTransform(read[i], t);
    }
    return uint32_t(type);
}

// Without a path these getters give fixed values: width 1, miter limit 10, flatness 0.6, and 0 for
// the cap, join and winding numbers.
double KXVectorGraphics::quorLineWidth() { return path_ ? path_->lineWidth() : 1; }
uint32_t KXVectorGraphics::quorLineCapStyle() { return path_ ? uint32_t(path_->lineCapStyle()) : 0; }
uint32_t KXVectorGraphics::quorLineJoinStyle() { return path_ ? uint32_t(path_->lineJoinStyle()) : 0; }
uint32_t KXVectorGraphics::quorWindingRule() { return path_ ? uint32_t(path_->windingRule()) : 0; }
double KXVectorGraphics::quorMiterLimit() { return path_ ? path_->miterLimit() : 10; }
double KXVectorGraphics::quorFlatness() { return path_ ? path_->flatness() : 0.6; }

KXVectorGraphicsLineDashInfoObject* KXVectorGraphics::quorLineDashInfo() { return lineDashInfo_.get(); }

bool KXVectorGraphics::isQuorEmpty() { return !path_ || ::isQuorEmpty(*path_); }

bool KXVectorGraphics::isQuorShape()
{
    if (!path_) return false;
    const size_t count = path_->elementCount();
    // A closed contour ends in a close followed by a trailing move, so the close sits second from
    // the end. The smallest path accepted is a move, one segment, the close and the trailing move:
    // with 4 elements, index 2 is checked.
    return count >= 4 && path_->elementAtIndex(count - 2) == plat::BezierPathElement::ClosePath;
}

// MARK: Undoable operations

void KXVectorGraphics::registerUndo(const char* name, std::function<void()> inverse)
{
    // The inverse holds a reference to this object, so the undo stack keeps the graphics alive for
    // as long as the step exists.
    plat::UndoManager* undo = undoManager();
    if (!undo) return;
    // Named after registering: an undo manager grouping by event opens its group with the first
    // registration.
    undo->registerUndo(this, std::move(inverse));
    undo->setActionName(KXLocalizedUndoActionName(name));
}

void KXVectorGraphics::nameUndo(const char* name)
{
    // The geometry moved by canonizing names its own (unregistered) step; the edit keeps its name.
    if (plat::UndoManager* undo = undoManager()) undo->setActionName(KXLocalizedUndoActionName(name));
}

void KXVectorGraphics::notify(uint32_t change, std::initializer_list<const plat::Protocol*> attributes)
{
    KXNode* object = ownerObject();
    if (!object) return;
    plat::Ref<KXNode> keep(object);
    // Will-change notices go out in list order and did-change notices in reverse, so the pairs
    // nest: will A, will B, did B, did A. Callers have to pass the same list both times. The owner
    // is held meanwhile because an observer might release it.
    if (change == KXAttributeWillChange) {
        for (const plat::Protocol* attribute : attributes)
            object->notifyChangeOfAttributeWithUserInfo(change, attribute);
        return;
    }
    for (auto it = std::rbegin(attributes); it != std::rend(attributes); ++it)
        object->notifyChangeOfAttributeWithUserInfo(change, *it);
}

uint32_t KXVectorGraphics::cardPointsOfElement(uint32_t index, plat::Point* points)
{
    // Clearing first matters because reading a line or a move fills one slot; the undo steps
    // capture all three and would otherwise store uninitialized points.
    for (int i = 0; i < 3; ++i) points[i] = {};
    return quorElementAtIndexAssociatedPoints(index, points);
}

void KXVectorGraphics::setQuorBezierPath(plat::BezierPath* path)
{
    setQuorBezierPathDynamicStrokeWidthAdjustmentFactor(path, 2);
}

void KXVectorGraphics::setQuorBezierPathDynamicStrokeWidthAdjustmentFactor(plat::BezierPath* path, uint32_t factor)
{
    setQuorBezierPathDynamicStrokeWidthAdjustmentFactorResetTransform(path, factor, false);
}

// The other path setters end up here. With resetTransform the owner's geometry is rebuilt from the
// new path alone, otherwise the present placement is kept as the base.
void KXVectorGraphics::setQuorBezierPathDynamicStrokeWidthAdjustmentFactorResetTransform(
    plat::BezierPath* path, uint32_t factor, bool resetTransform)
{
    // A path that would poison the geometry is refused before anything is announced.
    if (path == path_.get() || (path && !path->hasOnlyFinitePoints())) return;
    plat::Ref<KXVectorGraphics> self(this);
    const auto attributes = { &KXGeometryAttribute::protocol(), &KXVectorGraphicsBezierPathAttribute::protocol() };
    notify(KXAttributeWillChange, attributes);
    // The old path and factor are taken before anything is overwritten. The undo step keeps the
    // old path object alive.
    plat::Ref<plat::BezierPath> oldPath = path_;
    const uint32_t oldFactor = dynamicFactor_;
    registerUndo("Change Vector Path", [self, oldPath, oldFactor] {
        self->setQuorBezierPathDynamicStrokeWidthAdjustmentFactor(oldPath.get(), oldFactor);
    });
    // The new path takes over the visual attributes of the old one, unless the old one is empty.
    if (path && !isQuorEmpty()) quorCopyVisualAttributesFrom(*path, path_.get());
    dynamicFactor_ = factor;
    setBezierPathResetTransform(path, resetTransform);
    // Named a second time, after the plain operation, because the geometry change made inside it
    // may have put its own name on the step.
    nameUndo("Change Vector Path");
    notify(KXAttributeDidChange, attributes);
}

void KXVectorGraphics::appendQuorBezierPath(plat::BezierPath* path)
{
    if (!path || !path->hasOnlyFinitePoints()) return;
    KXNode* object = ownerObject();
    plat::Ref<KXNode> keep(object);
    // Appending can alter size, position and path at once, so the five attributes are announced as
    // one set instead of through notify().
    plat::Ref<NSEProtocolSet> attributes = plat::make<NSEProtocolSet>(NSEProtocolList { &KXWidthAttribute::protocol(),
        &KXHeightAttribute::protocol(), &KXHorizontalOffsetAttribute::protocol(),
        &KXVerticalOffsetAttribute::protocol(), &KXVectorGraphicsBezierPathAttribute::protocol() });
    if (object) object->notifyChangeOfAttributeSetWithUserInfo(KXAttributeWillChange, attributes.get());
    if (!path_) path_ = plat::BezierPath::bezierPath();
    if (!isQuorEmpty()) quorCopyVisualAttributesFrom(*path, path_.get());
    // The points take over the whole geometry: afterwards the object is only moved.
    path_->transformUsingAffineTransform(pathToCardTransform());
    path_->appendBezierPath(*path);
    plat::AffineTransform applied {};
    extraCanonizeWithScalingAppliedTransform(*path_, false, &applied);
    if (plat::transformIsInvertible(applied)) setOwnerGeometryTransform(plat::transformInvert(applied));
    if (object) object->notifyChangeOfAttributeSetWithUserInfo(KXAttributeDidChange, attributes.get());
}

void KXVectorGraphics::setQuorElementAtIndexAssociatedPoints(uint32_t index, const plat::Point* points)
{
    if (!path_ || !points || index >= path_->elementCount()) return;
    plat::Point old[3];
    const uint32_t type = cardPointsOfElement(index, old);
    if (type == uint32_t(plat::BezierPathElement::ClosePath)) return;
    // Reals are compared exactly here. For anything but a curve just the anchor counts, so
    // differing control points alone do not make a change.
    if (type != uint32_t(plat::BezierPathElement::CurveTo) ? old[0] == points[0] : std::equal(old, old + 3, points))
        return;
    plat::Ref<KXVectorGraphics> self(this);
    const auto attributes = { &KXGeometryAttribute::protocol(), &KXVectorGraphicsElementsAttribute::protocol() };
    notify(KXAttributeWillChange, attributes);
    // The captured points are card coordinates, so the inverse can pass them back through this
    // same kind of setter.
    registerUndo("Change Control Point Position", [self, index, p = old[0], c1 = old[1], c2 = old[2]] {
        self->_setQuorElementAtIndexPointControlPoint1ControlPoint2(index, p, c1, c2);
    });
    // A copy is passed because the plain operation converts the array in place to path
    // coordinates. The three slots are read whatever the element's type, so callers have to supply
    // three points even for a line.
    plat::Point moved[3] = { points[0], points[1], points[2] };
    setElementAtIndexAssociatedPoints(index, moved);
    nameUndo("Change Control Point Position");
    notify(KXAttributeDidChange, attributes);
}

void KXVectorGraphics::insertQuorElementNamed(
    const char* name, uint32_t type, const plat::Point* points, uint32_t index)
{
    // An index equal to the element count is allowed and appends. The types accepted run up to
    // ClosePath, whose number is the upper limit here.
    if (!path_ || !points || index > path_->elementCount() || type > uint32_t(plat::BezierPathElement::ClosePath))
        return;
    plat::Ref<KXVectorGraphics> self(this);
    // The inverse addresses the element by index, which holds as long as later edits are undone
    // first.
    registerUndo(name, [self, index] {
        self->deleteQuorElementAtIndexGlueWithEditingMode(index, KXVectorGraphicsStraightEditingMode);
    });
    const auto attributes = { &KXGeometryAttribute::protocol(), &KXVectorGraphicsElementsAttribute::protocol() };
    notify(KXAttributeWillChange, attributes);
    // The points are handed on in card coordinates; the plain operation does the mapping.
    insertElementAssociatedPointsAtIndex(type, points, index);
    nameUndo(name);
    notify(KXAttributeDidChange, attributes);
}

void KXVectorGraphics::insertQuorElementAssociatedPointsAtIndex(
    uint32_t type, const plat::Point* points, uint32_t index)
{
    insertQuorElementNamed("Insert Element", type, points, index);
}

void KXVectorGraphics::appendQuorElementAssociatedPoints(uint32_t type, const plat::Point* points)
{
    // Takes the element count as the index, which the plain operation treats as an append.
    insertQuorElementNamed("Append Element", type, points, quorElementCount());
}

void KXVectorGraphics::deleteQuorElementAtIndexGlueWithEditingMode(uint32_t index, int32_t mode)
{
    // The first move is never deleted.
    if (!path_ || index == 0 || index >= path_->elementCount()) return;
    plat::Point old[3];
    // Type and points are read before the deletion, since the undo step needs them to put the
    // element back at the same index.
    const uint32_t type = cardPointsOfElement(index, old);
    plat::Ref<KXVectorGraphics> self(this);
    const auto attributes = { &KXGeometryAttribute::protocol(), &KXVectorGraphicsElementsAttribute::protocol() };
    notify(KXAttributeWillChange, attributes);
    registerUndo("Delete Element", [self, type, index, p = old[0], c1 = old[1], c2 = old[2]] {
        self->_insertQuorElementPointControlPoint1ControlPoint2AtIndex(type, p, c1, c2, index);
    });
    deleteElementAtIndexGlueWithEditingMode(index, mode);
    nameUndo("Delete Element");
    notify(KXAttributeDidChange, attributes);
}

void KXVectorGraphics::insertQuorPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode)
{
    // Accepts the position after the last element, unlike the setter for an existing point below,
    // which requires an element at the index.
    if (!path_ || index > path_->elementCount()) return;
    plat::Ref<KXVectorGraphics> self(this);
    registerUndo(
        "Insert Element", [self, index, mode] { self->deleteQuorElementAtIndexGlueWithEditingMode(index, mode); });
    const auto attributes = { &KXGeometryAttribute::protocol(), &KXVectorGraphicsElementsAttribute::protocol() };
    notify(KXAttributeWillChange, attributes);
    // The element's type is chosen by the plain operation from the editing mode and from whether
    // the path is still empty.
    insertPointAtIndexEditingMode(point, index, mode);
    nameUndo("Insert Element");
    notify(KXAttributeDidChange, attributes);
}

void KXVectorGraphics::setQuorPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode)
{
    if (!path_ || index >= path_->elementCount()) return;
    plat::Point old[3];
    const uint32_t type = cardPointsOfElement(index, old);
    // A close has no point of its own to move, and an anchor that stays in place needs no undo
    // step.
    if (type == uint32_t(plat::BezierPathElement::ClosePath) || old[0] == point) return;
    plat::Ref<KXVectorGraphics> self(this);
    const auto attributes = { &KXGeometryAttribute::protocol(), &KXVectorGraphicsElementsAttribute::protocol() };
    notify(KXAttributeWillChange, attributes);
    registerUndo("Change Control Point Position", [self, index, p = old[0], c1 = old[1], c2 = old[2]] {
        self->_setQuorElementAtIndexPointControlPoint1ControlPoint2(index, p, c1, c2);
    });
    setPointAtIndexEditingMode(point, index, mode);
    nameUndo("Change Control Point Position");
    notify(KXAttributeDidChange, attributes);
}

// The style setters: the same steps, each under its own name and attribute.
#define KX_UNDOABLE_STYLE_SETTER(Setter, Type, Getter, Unchanged, Plain, Name, Attribute)                              \
    void KXVectorGraphics::Setter(Type value)                                                                          \
    {                                                                                                                  \
        const Type old = Getter();                                                                                     \
        if (Unchanged(old, value)) return;                                                                             \
        plat::Ref<KXVectorGraphics> self(this);                                                                        \
        registerUndo(Name, [self, old] { self->Setter(old); });                                                        \
        notify(KXAttributeWillChange, { &Attribute::protocol() });                                                     \
        Plain(value);                                                                                                  \
        notify(KXAttributeDidChange, { &Attribute::protocol() });                                                      \
    }

namespace {
bool sameInteger(uint32_t a, uint32_t b) { return a == b; }
} // namespace

// Each of these reads the old value, returns if the new one matches, registers itself with the old
// value as the inverse and puts the plain setter between the two notices. Reals match by
// tolerance, so a width of 2 changed to 2.0005 is dropped; integers have to be identical. Because
// undo runs the same setter, it sends the same notices and registers the opposite step.
KX_UNDOABLE_STYLE_SETTER(setQuorLineWidth, double, quorLineWidth, fuzzyEqual, setLineWidth, "Change Line Width",
    KXVectorGraphicsLineWidthAttribute)
KX_UNDOABLE_STYLE_SETTER(setQuorLineCapStyle, uint32_t, quorLineCapStyle, sameInteger, setLineCapStyle,
    "Change Line Cap Style", KXVectorGraphicsLineCapStyleAttribute)
KX_UNDOABLE_STYLE_SETTER(setQuorLineJoinStyle, uint32_t, quorLineJoinStyle, sameInteger, setLineJoinStyle,
    "Change Line Join Style", KXVectorGraphicsLineJoinStyleAttribute)
KX_UNDOABLE_STYLE_SETTER(setQuorWindingRule, uint32_t, quorWindingRule, sameInteger, setWindingRule,
    "Change Winding Rule", KXVectorGraphicsWindingRuleAttribute)
KX_UNDOABLE_STYLE_SETTER(setQuorMiterLimit, double, quorMiterLimit, fuzzyEqual, setMiterLimit, "Change Miter Limit",
    KXVectorGraphicsMiterLimitAttribute)
KX_UNDOABLE_STYLE_SETTER(setQuorFlatness, double, quorFlatness, fuzzyEqual, setFlatness, "Change Flatness",
    KXVectorGraphicsFlatnessAttribute)
#undef KX_UNDOABLE_STYLE_SETTER

void KXVectorGraphics::setQuorLineSmoothStyle(int32_t style)
{
    // The style number serves as the join, and as the cap except for 0, which takes cap 2: style 0
    // gives cap 2 and join 0, style 1 gives 1 for both.
    setLineCapAndJoinStyle(style == 0 ? 2 : uint32_t(style), uint32_t(style));
}

void KXVectorGraphics::setLineCapAndJoinStyle(uint32_t cap, uint32_t join)
{
    // Both styles have to match before the call is dropped; if one differs, both are written and
    // announced together as one undo step.
    if (quorLineCapStyle() == cap && quorLineJoinStyle() == join) return;
    // Undo restores both styles as they were (a smooth style of the old join alone would not
    // bring back the old cap).
    const uint32_t oldCap = quorLineCapStyle(), oldJoin = quorLineJoinStyle();
    plat::Ref<KXVectorGraphics> self(this);
    registerUndo(
        "Change Line Smooth Style", [self, oldCap, oldJoin] { self->setLineCapAndJoinStyle(oldCap, oldJoin); });
    const auto attributes
        = { &KXVectorGraphicsLineCapStyleAttribute::protocol(), &KXVectorGraphicsLineJoinStyleAttribute::protocol() };
    notify(KXAttributeWillChange, attributes);
    setLineCapStyle(cap);
    setLineJoinStyle(join);
    notify(KXAttributeDidChange, attributes);
}

void KXVectorGraphics::setExtraLineDashInfo(KXVectorGraphicsLineDashInfoObject* info)
{
    plat::Ref<KXVectorGraphicsLineDashInfoObject> old = lineDashInfo_;
    // Two nulls, the same object or equal objects count as no change. The old dash is held by a
    // reference because setLineDashInfo gives up the graphics' own.
    if (old.get() == info || (old && info && old->isEqual(info))) return;
    plat::Ref<KXVectorGraphics> self(this);
    registerUndo("Change Line Dash", [self, old] { self->setExtraLineDashInfo(old.get()); });
    notify(KXAttributeWillChange, { &KXVectorGraphicsLineDashInfoAttribute::protocol() });
    setLineDashInfo(info);
    notify(KXAttributeDidChange, { &KXVectorGraphicsLineDashInfoAttribute::protocol() });
}

void KXVectorGraphics::setQuorStrokeColor(plat::Color* color)
{
    plat::Ref<plat::Color> old = strokeColor_;
    // Colors are compared by value, so setting an equal color held by another object leaves no
    // undo step.
    if (old.get() == color || (old && color && old->isEqual(color))) return;
    plat::Ref<KXVectorGraphics> self(this);
    registerUndo("Set Stroke Color", [self, old] { self->setQuorStrokeColor(old.get()); });
    notify(KXAttributeWillChange, { &KXVectorGraphicsStrokeColorAttribute::protocol() });
    setStrokeColor(color);
    notify(KXAttributeDidChange, { &KXVectorGraphicsStrokeColorAttribute::protocol() });
}

void KXVectorGraphics::_setQuorElementAtIndexPointControlPoint1ControlPoint2(
    uint32_t index, plat::Point point, plat::Point control1, plat::Point control2)
{
    // Rebuilds the array form from separate points. Undo steps store the points by value, because
    // the arrays they came from are gone when undo runs.
    const plat::Point points[3] = { point, control1, control2 };
    setQuorElementAtIndexAssociatedPoints(index, points);
}

void KXVectorGraphics::_insertQuorElementPointControlPoint1ControlPoint2AtIndex(
    uint32_t type, plat::Point point, plat::Point control1, plat::Point control2, uint32_t index)
{
    const plat::Point points[3] = { point, control1, control2 };
    insertQuorElementAssociatedPointsAtIndex(type, points, index);
}

// MARK: Plain operations

void KXVectorGraphics::setBezierPath(plat::BezierPath* path) { setBezierPathResetTransform(path, false); }

void KXVectorGraphics::setBezierPathResetTransform(plat::BezierPath* path, bool resetTransform)
{
    // Setting the same object again does nothing, not even canonizing.
    if (path == path_.get()) return;
    // Points that are not numbers would become the object's geometry when canonized.
    if (path && !path->hasOnlyFinitePoints()) {
        std::fputs("KXVectorGraphics: a path with points that are not finite numbers was refused\n", stderr);
        return;
    }
    // The path is shared, not copied, and canonizing and later edits change it in place. A caller
    // that wants to keep its path unchanged has to pass a copy, as copyObject does.
    path_ = path;
    if (!path_) return;
    // The flag is inverted: resetTransform means that the old geometry is not concatenated.
    canonizePathWithScalingConcatWithCurrentTransform(false, !resetTransform);
    // The dash pattern belongs to the graphics and has to be applied to the new path, scaled to
    // that path's line width.
    if (lineDashInfo_) {
        const std::string dashes = lineDashInfo_->lineDashString();
        setAndScaleExtraLineDashString(*path_, &dashes);
    }
    connectStandartElements();
}

void KXVectorGraphics::setLegacyPath(plat::BezierPath* path)
{
    setBezierPath(path);
    // A dash that is already set is kept; "Solid" just fills the gap.
    if (!lineDashInfo_) setLineDashInfoKey("Solid");
}

void KXVectorGraphics::setOwnerGeometryTransform(const plat::AffineTransform& transform)
{
    KXNode* object = ownerObject();
    if (!object) return;
    plat::Ref<KXNode> keep(object);
    plat::UndoManager* undo = undoManager();
    // The manager is held so that disabling and enabling reach the same, still living object even
    // if setting the geometry releases it. The two calls have to stay paired, or undo would remain
    // switched off.
    plat::Ref<plat::UndoManager> keepUndo(undo);
    if (undo) undo->disableUndoRegistration();
    // Straight to the geometry: the behaviour adaptor would turn a scale the object does not
    // allow into a resize, which scales the path a second time.
    if (auto* geometry = plat::query<KXMutableGeometryAttributes>(object)) geometry->setAffineTransform(transform);
    if (undo) undo->enableUndoRegistration();
}

void KXVectorGraphics::canonizePathWithScalingConcatWithCurrentTransform(bool scaling, bool concatenate)
{
    if (!path_) return;
    plat::AffineTransform applied {};
    // Canonizing changes the path's points and reports the transform it applied, which the owner's
    // geometry has to compensate. Without an owner just the path changes.
    extraCanonizeWithScalingAppliedTransform(*path_, scaling, &applied);
    if (!ownerObject() || !plat::transformIsInvertible(applied)) return;
    // An identity leaves a concatenated geometry as it is, so nothing is written. When the
    // geometry is being reset it is still written, because the old placement has to go.
    if (concatenate && plat::transformIsIdentity(applied)) return;
    // The canonical path mapped back onto the old path coordinates, then placed as before.
    const plat::AffineTransform back = plat::transformInvert(applied);
    // The mapping back comes first, then the old placement. If canonizing moved the path by (-30,
    // -40) and the object stood at (100, 0), the new translation is (130, 40) and the drawing
    // stays where it was.
    setOwnerGeometryTransform(concatenate ? plat::transformConcat(back, pathToCardTransform()) : back);
}

plat::Size KXVectorGraphics::size() { return isQuorEmpty() ? plat::Size {} : path_->bounds().size; }

void KXVectorGraphics::setSize(plat::Size size)
{
    // Scales the path's points to the wanted size without a notice or an undo step of its own. A
    // difference within the tolerance is ignored: 1000 and 1000.4 count as the same width.
    const plat::Size current = this->size();
    if (fuzzyEqual(current.width, size.width) && fuzzyEqual(current.height, size.height)) return;
    // A missing or empty path reports a zero size and leaves here, so path_ is not null further
    // down.
    if (fuzzyEqual(current.width, 0) && fuzzyEqual(current.height, 0)) return;
    const double sx = scaleFactor(current.width, size.width), sy = scaleFactor(current.height, size.height);
    if (sx == 1 && sy == 1) return;
    path_->transformUsingAffineTransform({ sx, 0, 0, sy, 0, 0 });
}

void KXVectorGraphics::setLineWidth(double width)
{
    if (!path_) return;
    path_->setLineWidth(width);
    // Dash lengths are multiples of the line width.
    if (lineDashInfo_) {
        // The pattern is recomputed from the unscaled string of the dash info, so repeated width
        // changes do not build upon each other.
        const std::string dashes = lineDashInfo_->lineDashString();
        setAndScaleExtraLineDashString(*path_, &dashes);
    }
}

void KXVectorGraphics::setLineCapStyle(uint32_t style)
{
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
    if (info == lineDashInfo_.get()) return;
    // The old dash gives up its owner count while the reference still keeps it alive; the new one
    // gets its count after it is stored. Each stored dash thus holds exactly one count from this
    // object, which the destructor returns.
    if (lineDashInfo_) lineDashInfo_->releaseOwnerCount();
    lineDashInfo_ = info;
    // Clearing the dash ends here and leaves the pattern already applied to the path untouched.
    if (!lineDashInfo_) return;
    lineDashInfo_->retainOwnerCount();
    if (path_) {
        const std::string dashes = lineDashInfo_->lineDashString();
        setAndScaleExtraLineDashString(*path_, &dashes);
    }
}

std::optional<std::string> KXVectorGraphics::lineDashInfoKey() const
{
    // "none" stands for no dash at all, while an empty optional means that there is a dash its
    // provider has no name for, or no provider.
    if (!lineDashInfo_) return "none";
    KXInfoObjectProvider* provider = lineDashInfo_->sharedProvider();
    return provider ? provider->nameOfInfoObject(lineDashInfo_.get()) : std::nullopt;
}

void KXVectorGraphics::setLineDashInfoKey(const std::string& key)
{
    KXInfoObjectProvider* provider = KXVectorGraphicsLineDashInfoObjectProvider::sharedProvider();
    // If there is no provider the dash is cleared rather than kept.
    setLineDashInfo(
        provider ? plat::objectCast<KXVectorGraphicsLineDashInfoObject>(provider->namedObject(key)) : nullptr);
}

void KXVectorGraphics::setElementTypeAtIndex(uint32_t type, uint32_t index)
{
    if (!path_ || index >= path_->elementCount()) return;
    // Just lines and curves are valid targets; a request for a move or a close is ignored.
    if (type != uint32_t(plat::BezierPathElement::LineTo) && type != uint32_t(plat::BezierPathElement::CurveTo)) return;
    const auto wanted = plat::BezierPathElement(type);
    if (path_->elementAtIndex(index) == wanted) return;
    // The elements are read from a copy while path_ is emptied and refilled, so path_ remains the
    // same object for those who share it.
    auto source = plat::objectCast<plat::BezierPath>(path_->copyObject());
    path_->removeAllPoints();
    plat::Point buffer[3] {};
    for (size_t i = 0; i < source->elementCount(); ++i) {
        auto kind = ::quorElementAtIndexAssociatedPoints(*source, i, buffer);
        if (i == index) {
            // Giving the new curve these control points keeps its shape: a line from (0, 0) to
            // (10, 0) becomes a curve with control points (0, 0) and (10, 0).
            if (kind == plat::BezierPathElement::LineTo && wanted == plat::BezierPathElement::CurveTo && i > 0) {
                // A straight curve: from the previous anchor to this one.
                buffer[1] = quorBasePointOfElementAtIndex(*source, i - 1);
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
    // The old anchor is read in path coordinates before the new points are stored, because the
    // shift for connected elements is measured from it.
    plat::Point old[3] {};
    const auto type = ::quorElementAtIndexAssociatedPoints(*path_, index, old);
    if (type == plat::BezierPathElement::ClosePath) return;
    // Converts the caller's array in place, so it no longer holds card coordinates on return.
    points[0] = cardToPathPoint(points[0]);
    if (type == plat::BezierPathElement::CurveTo) {
        points[1] = cardToPathPoint(points[1]);
        points[2] = cardToPathPoint(points[2]);
    }
    // Elements connected to this one follow by the same shift, control points included. If the
    // anchor goes from (10, 10) to (15, 8), each child moves by (5, -2). Indexes beyond the path
    // are skipped.
    if (const IndexSet* children = connectedIndexesForElementIndex(index)) {
        const double dx = points[0].x - old[0].x, dy = points[0].y - old[0].y;
        for (uint32_t child : *children) {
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
    // With move, line, line, close, move there are 5 elements: index 4 is the trailing move and
    // index 2 is the segment before the close. Just the anchor slot is replaced, so a closing
    // curve keeps its control points.
    if (index == 0 && isQuorLastContourClosed(*path_)) {
        plat::Point end[3] {};
        ::quorElementAtIndexAssociatedPoints(*path_, count - 1, end);
        end[0] = points[0];
        setQuorAssociatedPointsAtIndex(*path_, end, count - 1);
        ::quorElementAtIndexAssociatedPoints(*path_, count - 3, end);
        end[0] = points[0];
        setQuorAssociatedPointsAtIndex(*path_, end, count - 3);
    }
    // Canonizing comes last because it may change the coordinates of the whole path, while the
    // points handled above are still in the old ones.
    canonizePathWithScaling(false);
}
void KXVectorGraphics::insertElementAssociatedPointsAtIndex(uint32_t type, const plat::Point* points, uint32_t index)
{
    if (!path_ || !points || type > uint32_t(plat::BezierPathElement::ClosePath)) return;
    const size_t count = path_->elementCount();
    // The rebuild loop below runs over existing elements and would not reach an index equal to the
    // count, so that case is appended instead.
    if (index == count) return appendElementAssociatedPoints(type, points);
    if (index > count) return;
    // The three slots are mapped whatever the type, so the caller's array has to hold three
    // points.
    const plat::Point mapped[3]
        = { cardToPathPoint(points[0]), cardToPathPoint(points[1]), cardToPathPoint(points[2]) };
    auto source = plat::objectCast<plat::BezierPath>(path_->copyObject());
    path_->removeAllPoints();
    plat::Point buffer[3] {};
    for (size_t i = 0; i < source->elementCount(); ++i) {
        // The new element goes in ahead of the one that had its index; that one and those after it
        // move up by one.
        if (i == index) quorAppendElementAssociatedPoints(*path_, plat::BezierPathElement(type), mapped);
        const auto kind = ::quorElementAtIndexAssociatedPoints(*source, i, buffer);
        quorAppendElementAssociatedPoints(*path_, kind, buffer);
    }
    // Connections are stored by index and have to follow the insertion: after inserting at 2, a
    // child recorded as 3 becomes 4, while master 0 stays 0.
    shiftConnectedElementsFromIndexWithOffset(index, 1);
    canonizePathWithScaling(false);
}

void KXVectorGraphics::appendElementAssociatedPoints(uint32_t type, const plat::Point* points)
{
    if (!path_ || !points || type > uint32_t(plat::BezierPathElement::ClosePath)) return;
    const plat::Point mapped[3]
        = { cardToPathPoint(points[0]), cardToPathPoint(points[1]), cardToPathPoint(points[2]) };
    // The element goes to the end, so recorded connections keep their indexes and no shift is
    // needed.
    quorAppendElementAssociatedPoints(*path_, plat::BezierPathElement(type), mapped);
    if (type == uint32_t(plat::BezierPathElement::ClosePath)) connectStandartElements();
    canonizePathWithScaling(false);
}

void KXVectorGraphics::deleteElementAtIndexGlueWithEditingMode(uint32_t index, int32_t mode)
{
    // The first move is never deleted.
    if (!path_ || index == 0 || index >= path_->elementCount()) return;
    // The path is refilled from a copy, leaving out the one element.
    auto source = plat::objectCast<plat::BezierPath>(path_->copyObject());
    path_->removeAllPoints();
    plat::Point buffer[3] {};
    for (size_t i = 0; i < source->elementCount(); ++i) {
        const auto kind = ::quorElementAtIndexAssociatedPoints(*source, i, buffer);
        if (i != index) quorAppendElementAssociatedPoints(*path_, kind, buffer);
    }
    // This has to come before the shift. After deleting 3 the former 4 is numbered 3, and removing
    // 3 then would drop the wrong child.
    disconnectElementIndexFromElementAtIndex(index, notFound);
    shiftConnectedElementsFromIndexWithOffset(index, -1);
    canonizePathWithScaling(false);
    // Applies the mode to the two elements that now meet at the gap: after deleting 2, these are 1
    // and the former 3, now 2. The index is at least 1 here, so index - 1 does not wrap.
    if (path_->elementCount() >= 3) applyEditingModeToElementsInRange(mode, index - 1, 2);
}
void KXVectorGraphics::setPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode)
{
    if (!path_ || index >= path_->elementCount()) return;
    plat::Point points[3] = { point, point, point };
    // For a curve, the first control point is put on the previous anchor and the second on the
    // moved point, which drops its old handles before the mode is applied. The previous anchor is
    // mapped to card coordinates because the call below maps the points back.
    if (index != 0)
        points[1] = plat::pointApplyTransform(quorBasePointOfElementAtIndex(*path_, index - 1), pathToCardTransform());
    setElementAtIndexAssociatedPoints(index, points);
    // Covers the moved element and its neighbour on either side: for index 4, elements 3 to 5. The
    // range is cut at the end of the path.
    if (index > 0) applyEditingModeToElementsInRange(mode, index - 1, 3);
}
void KXVectorGraphics::insertPointAtIndexEditingMode(plat::Point point, uint32_t index, int32_t mode)
{
    if (!path_) return;
    const plat::Point points[3] = { point, point, point };
    // The first point of an empty path has to be a move, whatever the mode and index.
    if (path_->elementCount() == 0)
        return appendElementAssociatedPoints(uint32_t(plat::BezierPathElement::MoveTo), points);
    const auto type = mode == KXVectorGraphicsSmoothEditingMode ? plat::BezierPathElement::CurveTo
                                                                : plat::BezierPathElement::LineTo;
    insertElementAssociatedPointsAtIndex(uint32_t(type), points, index);
    // With fewer than three elements there is no anchor between two others to smooth.
    if (path_->elementCount() < 3) return;
    // The neighbours are treated rather than the new element itself; smoothing an element also
    // sets the first control point of the one after it. For index 0 the subtraction wraps to a
    // huge location, for which the range comes out empty.
    applyEditingModeToElementsInRange(mode, index - 1, 1);
    applyEditingModeToElementsInRange(mode, index + 1, 1);
}
// Straightens or smooths the lines and curves in the range; a mode other than straight smooths.
// Smoothing an anchor touches two segments, since its incoming handle belongs to the element
// itself and its outgoing handle to the next one.
void KXVectorGraphics::applyEditingModeToElementsInRange(int32_t mode, uint32_t location, uint32_t length)
{
    if (!path_) return;
    const size_t count = path_->elementCount();
    // The sum is made in size_t and limited to the element count, so a range may reach past the
    // end.
    const size_t end = std::min<size_t>(size_t(location) + length, count);
    for (size_t i = location; i < end; ++i) {
        const auto type = path_->elementAtIndex(i);
        if (type == plat::BezierPathElement::MoveTo || type == plat::BezierPathElement::ClosePath) continue;
        if (mode == KXVectorGraphicsStraightEditingMode) {
            setElementTypeAtIndex(uint32_t(plat::BezierPathElement::LineTo), uint32_t(i));
            continue;
        }
        // The closing anchor of a shape is smoothed against the first segment.
        size_t next = i + 1;
        if (count >= 3 && i == count - 3 && path_->elementAtIndex(count - 2) == plat::BezierPathElement::ClosePath)
            next = 1;
        // An anchor at an open end has no neighbour on one side, so it is left without new
        // handles.
        if (next >= count || i == 0) continue;
        const plat::Point a = quorBasePointOfElementAtIndex(*path_, i - 1);
        const plat::Point b = quorBasePointOfElementAtIndex(*path_, next);
        const plat::Point c = quorBasePointOfElementAtIndex(*path_, i);
        plat::Point h1, h2;
        tangentPoint1Point2ForThreePoints(&h1, &h2, a, b, c);
        plat::Point points[3] {};
        // The element has to be a curve before its points are read, because a line has no slot for
        // the incoming handle. The handle goes into the second control point; the outgoing one
        // becomes the first control point of the next element.
        setElementTypeAtIndex(uint32_t(plat::BezierPathElement::CurveTo), uint32_t(i));
        ::quorElementAtIndexAssociatedPoints(*path_, i, points);
        points[2] = h1;
        setQuorAssociatedPointsAtIndex(*path_, points, i);
        setElementTypeAtIndex(uint32_t(plat::BezierPathElement::CurveTo), uint32_t(next));
        if (path_->elementAtIndex(next) != plat::BezierPathElement::CurveTo) continue;
        ::quorElementAtIndexAssociatedPoints(*path_, next, points);
        points[1] = h2;
        setQuorAssociatedPointsAtIndex(*path_, points, next);
    }
    // Canonizing waits until the loop is done, since the handles are computed in the path
    // coordinates in force at its start.
    canonizePathWithScaling(false);
}

// With a at (0, 0), b at (10, 0) and the anchor c at (3, 4), the chord is 10 and the distances are
// 5 and about 8.06. The shares truncate to 3 and 6, and at 0.4 of these the handles land at (1.8,
// 4) and (5.4, 4). A null output pointer is skipped.
void KXVectorGraphics::tangentPoint1Point2ForThreePoints(
    plat::Point* point1, plat::Point* point2, plat::Point a, plat::Point b, plat::Point c)
{
    // Handle lengths share the chord A–B in the ratio of the anchor's distances to its
    // neighbours, in single precision with whole-point truncation; both handles run along the
    // chord. Coincident anchors share nothing: both handles stay at the anchor.
    const float chord = std::trunc(float(std::hypot(b.x - a.x, b.y - a.y)));
    const float dA = float(std::hypot(c.x - a.x, c.y - a.y)), dB = float(std::hypot(c.x - b.x, c.y - b.y));
    float t1 = 0, t2 = 0;
    if (dA + dB > 0) {
        t1 = std::trunc(dA * chord / (dA + dB));
        t2 = std::trunc(dB * chord / (dA + dB));
    }
    const float angle = std::atan2(float(b.y - a.y), float(b.x - a.x));
    const float ux = std::cos(angle), uy = std::sin(angle);
    if (point1) *point1 = { c.x - 0.4f * t1 * ux, c.y - 0.4f * t1 * uy };
    if (point2) *point2 = { c.x + 0.4f * t2 * ux, c.y + 0.4f * t2 * uy };
}

void KXVectorGraphics::connectElementIndexToElemenAtIndex(uint32_t child, uint32_t master)
{
    // The connection is recorded twice, once under its master and once in the set of all children.
    // Code that changes one of them has to keep the other in step.
    connectedElementsMap()[master].insert(child);
    connectedChildElementIndexes().insert(child);
}

void KXVectorGraphics::disconnectElementIndexFromElementAtIndex(uint32_t child, uint32_t master)
{
    // An index that is not recorded as a child ends here, without a search through the masters.
    if (!connectedChildElementIndexes_ || !connectedChildElementIndexes_->erase(child)) return;
    if (!connectedMasterElements_) return;
    if (master != notFound) {
        if (auto it = connectedMasterElements_->find(master); it != connectedMasterElements_->end())
            it->second.erase(child);
        return;
    }
    // notFound in place of a master removes the child from all of them, which deletion needs
    // because it does not know the master.
    for (auto& [index, children] : *connectedMasterElements_) children.erase(child);
}

void KXVectorGraphics::shiftConnectedElementsFromIndexWithOffset(uint32_t index, int64_t offset)
{
    if (!connectedMasterElements_) return;
    // Indexes below the given one stay and the others move by the offset. From index 3 with -1, 2
    // stays 2 and 5 becomes 4.
    auto shifted = [&](uint32_t i) { return i >= index ? uint32_t(int64_t(i) + offset) : i; };
    auto shiftedSet = [&](const IndexSet& set) {
        IndexSet moved;
        for (uint32_t i : set) moved.insert(shifted(i));
        return moved;
    };
    // A new map is built because the keys of a std::map cannot be changed in place. Masters and
    // children are shifted by the same rule, as is the separate child set below.
    std::map<uint32_t, IndexSet> map;
    for (const auto& [master, children] : *connectedMasterElements_) map[shifted(master)] = shiftedSet(children);
    *connectedMasterElements_ = std::move(map);
    if (connectedChildElementIndexes_) *connectedChildElementIndexes_ = shiftedSet(*connectedChildElementIndexes_);
}

const KXVectorGraphics::IndexSet* KXVectorGraphics::connectedIndexesForElementIndex(uint32_t master) const
{
    // The lookup does not create the map, so graphics without connections stay without one. The
    // returned pointer refers into the map and lasts just until the entry is removed or the map is
    // replaced.
    if (!connectedMasterElements_) return nullptr;
    auto it = connectedMasterElements_->find(master);
    return it == connectedMasterElements_->end() ? nullptr : &it->second;
}

std::map<uint32_t, KXVectorGraphics::IndexSet>& KXVectorGraphics::connectedElementsMap()
{
    // Made on first use; the code that merely reads connections checks for null instead of calling
    // this.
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
    // Gives the index of the third element from the end together with the constant 3: a path of 5
    // elements gives 2 and 3. Shorter paths are turned away first, because count - 3 would wrap
    // around in unsigned arithmetic.
    if (count < 3) return std::nullopt;
    return std::pair { uint32_t(count - 3), uint32_t(3) };
}

std::string KXVectorGraphics::serializationKeyForLineDashInfo(
    KXVectorGraphicsLineDashInfoObject* info, plat::Value* value)
{
    // The output is optional; keysForExtraStoringWithCodingContext passes null because it needs
    // the key alone. It is cleared first, so a missing dash leaves an empty value.
    if (value) *value = {};
    if (!info) return "lineDashInfoKey";
    KXInfoObjectProvider* provider = info->sharedProvider();
    // A dash its provider can name is represented by that name, and just an unnamed one by the
    // object itself.
    if (std::optional<std::string> name = provider ? provider->nameOfInfoObject(info) : std::nullopt) {
        if (value) *value = *name;
        return "lineDashInfoKey";
    }
    if (value) *value = plat::Value(plat::Ref<plat::Object>(info));
    return "lineDashInfo";
}

plat::Ref<plat::Object> KXVectorGraphics::copyObject() const
{
    // The copy has a path of its own: element edits change a path in place.
    auto copy = plat::make<KXVectorGraphics>();
    // A graphics without a path gives a copy without one; the remaining values are still carried
    // over.
    if (path_) copy->setBezierPath(plat::objectCast<plat::BezierPath>(path_->copyObject()).get());
    copy->setCanonizingTransform(canonizingTransform_);
    // Goes through the setter so that the copy takes an owner count of its own, which its
    // destructor gives back.
    copy->setLineDashInfo(lineDashInfo_.get());
    copy->setStrokeColor(strokeColor_.get());
    return copy;
}

std::vector<std::string> KXVectorGraphics::keysForExtraStoringWithCodingContext(const EXCodingContext* context) const
{
    const std::string color = extraKeyForMultiRepresentations("strokeColor");
    // An object style carries the look alone, so the path, its transform and the dash are left
    // out.
    if (EXIsObjectStyleCoding(context)) return { "quorLineWidth", color };
    // One of the two dash keys is written, depending on whether the dash has a name. The color is
    // added just when there is one.
    std::vector<std::string> keys { serializationKeyForLineDashInfo(lineDashInfo_.get(), nullptr), "bezierPath",
        "dynamicStrokeWidthAdjustmentFactor" };
    if (strokeColor_) keys.push_back(color);
    keys.push_back("canonizingTransform");
    return keys;
}

// Also the older form's "path" and "strokeColor".
std::vector<std::string> KXVectorGraphics::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    const std::string color = extraKeyForMultiRepresentations("strokeColor");
    if (EXIsObjectStyleCoding(context)) return { "quorLineWidth", color };
    // Both dash keys and both path keys are listed because stored data may hold either form. The
    // dash keys stand ahead of "path", whose setter fills in "Solid" when no dash is set.
    return { "lineDashInfoKey", "lineDashInfo", "bezierPath", "dynamicStrokeWidthAdjustmentFactor", color,
        "canonizingTransform", "path", "strokeColor" };
}
