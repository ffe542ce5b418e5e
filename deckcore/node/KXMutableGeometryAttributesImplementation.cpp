/*
 * Answers a node's geometry interfaces by joining two sources: the size objects queried from the
 * node, and the geometry unit that holds the transform or the four corners. The factory checks
 * that both exist, and the constructor registers the new object with the node under the read-only
 * and the mutable interface. The unit is looked up afresh on each call; when it is gone, the
 * geometry getters fall back to neutral values and the geometry setters do nothing. Methods that
 * change both parts store the size first.
 */
#include "deckcore/node/KXMutableGeometryAttributesImplementation.h"

#include "deckcore/node/KXGeometryNodeUnit.h"
#include "deckcore/node/KXNode.h"

#include <cmath>

QUOR_DEFINE_CLASS(
    KXMutableGeometryAttributesImplementation, "KXMutableGeometryAttributesImplementation", [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXMutableGeometryAttributes::protocol());
        KXRegisterQuorImplementationFactory(
            c, &KXMutableGeometryAttributesImplementation::quorImplementationWithNodeUnit);
    })

namespace {
// A fallback for a geometry unit that has vanished (the role emptied): the identity.
const plat::AffineTransform kIdentity {};
} // namespace

plat::Ref<plat::Object> KXMutableGeometryAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // The test is made on the unit behind a possible proxy, but the unresolved `unit` is what the
    // new object stores.
    if (!node || !KXNodeUnitBehind<KXGeometryNodeUnit>(unit)) return {};
    plat::Object* size = node->queryQuorInterface(KXStandaloneSizeAttributes::protocol());
    if (!size) return {};
    // queryQuorInterface answers a bare pointer, so this reference holds the size object while the
    // second query runs.
    plat::Ref<plat::Object> keepSize(size);
    plat::Object* mutableSize = node->queryQuorInterface(KXStandaloneMutableSizeAttributes::protocol());
    return plat::make<KXMutableGeometryAttributesImplementation>(unit, node, size, mutableSize);
}

// `node` must not be null, as the body dereferences it. size_ and mutableSize_ are plain pointers
// obtained from the objects that sizeObject_ and mutableSizeObject_ retain, so each pair belongs
// together.
KXMutableGeometryAttributesImplementation::KXMutableGeometryAttributesImplementation(
    plat::Object* unit, KXNode* node, plat::Object* sizeAttributes, plat::Object* mutableSizeAttributes)
    : node_(node)
    , unit_(unit)
    , sizeObject_(sizeAttributes)
    , mutableSizeObject_(mutableSizeAttributes)
    , size_(plat::query<KXStandaloneSizeAttributes>(sizeAttributes))
    , mutableSize_(plat::query<KXStandaloneMutableSizeAttributes>(mutableSizeAttributes))
{
    node->associateImplementationWithInterface(this, KXGeometryAttributes::protocol());
    node->associateImplementationWithInterface(this, KXMutableGeometryAttributes::protocol());
}

KXMutableGeometryAttributesImplementation::~KXMutableGeometryAttributesImplementation() = default;

// The result is null once the role is empty, so callers test it and fetch it again for each call
// instead of keeping it.
KXGeometryNodeUnit* KXMutableGeometryAttributesImplementation::nodeUnit() const
{
    return KXNodeUnitBehind<KXGeometryNodeUnit>(unit_.get());
}

plat::Object* KXMutableGeometryAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXMutableGeometryAttributesImplementation::attributeObservingController() { return node_.get(); }

plat::Size KXMutableGeometryAttributesImplementation::size() const { return size_ ? size_->size() : plat::Size {}; }

plat::Size KXMutableGeometryAttributesImplementation::defaultSize() const
{
    return size_ ? size_->defaultSize() : plat::Size {};
}

void KXMutableGeometryAttributesImplementation::setSize(plat::Size size)
{
    if (mutableSize_) mutableSize_->setSize(size);
}

// Forms the whole body of a getter, return included. The unit is looked up once, for both the null
// test and the call. With no unit, widthScale() gives 1, so affineFrameWidth() for a width of 200
// stays 200.
#define KX_FROM_UNIT(expression, fallback)                                                                             \
    do {                                                                                                               \
        KXGeometryNodeUnit* unit = nodeUnit();                                                                         \
        return unit ? unit->expression : fallback;                                                                     \
    } while (0)

bool KXMutableGeometryAttributesImplementation::isGeometryAffine() const { KX_FROM_UNIT(isGeometryAffine(), true); }
plat::AffineTransform KXMutableGeometryAttributesImplementation::affineTransform() const
{
    KX_FROM_UNIT(affineTransform(), kIdentity);
}
bool KXMutableGeometryAttributesImplementation::isFlippedHorizontally() const
{
    KX_FROM_UNIT(isFlippedHorizontally(), false);
}
bool KXMutableGeometryAttributesImplementation::isFlippedVertically() const
{
    KX_FROM_UNIT(isFlippedVertically(), false);
}
float KXMutableGeometryAttributesImplementation::horizontalScale() const { KX_FROM_UNIT(horizontalScale(), 1.0f); }
float KXMutableGeometryAttributesImplementation::verticalScale() const { KX_FROM_UNIT(verticalScale(), 1.0f); }
float KXMutableGeometryAttributesImplementation::widthScale() const { KX_FROM_UNIT(widthScale(), 1.0f); }
float KXMutableGeometryAttributesImplementation::heightScale() const { KX_FROM_UNIT(heightScale(), 1.0f); }
float KXMutableGeometryAttributesImplementation::skewAngle() const { KX_FROM_UNIT(skewAngle(), 0.0f); }
float KXMutableGeometryAttributesImplementation::rotationAngle() const { KX_FROM_UNIT(rotationAngle(), 0.0f); }
float KXMutableGeometryAttributesImplementation::horizontalOffset() const { KX_FROM_UNIT(horizontalOffset(), 0.0f); }
float KXMutableGeometryAttributesImplementation::verticalOffset() const { KX_FROM_UNIT(verticalOffset(), 0.0f); }

#undef KX_FROM_UNIT

// Only the corner form reads stored corners. In affine form they are computed from the current
// size on each call, so a resize moves them with no change to the unit.
KXCornerPositions KXMutableGeometryAttributesImplementation::cornerPositions() const
{
    KXGeometryNodeUnit* unit = nodeUnit();
    if (unit && !unit->isGeometryAffine()) return unit->cornerPositions();
    return KXCornerPositionsOfFrame(size(), unit ? unit->affineTransform() : kIdentity);
}

void KXMutableGeometryAttributesImplementation::setAffineTransform(const plat::AffineTransform& transform)
{
    if (KXGeometryNodeUnit* unit = nodeUnit()) unit->setAffineTransform(transform);
}

void KXMutableGeometryAttributesImplementation::setAffineTransformFlippedHorizontally(
    const plat::AffineTransform& transform, bool flipped)
{
    if (KXGeometryNodeUnit* unit = nodeUnit()) unit->setAffineTransformFlippedHorizontally(transform, flipped);
}

void KXMutableGeometryAttributesImplementation::setCornerPositions(const KXCornerPositions& corners)
{
    if (KXGeometryNodeUnit* unit = nodeUnit()) unit->setCornerPositions(corners);
}

void KXMutableGeometryAttributesImplementation::setPositionForCornerAtIndex(plat::Point position, int index)
{
    KXGeometryNodeUnit* unit = nodeUnit();
    // Other indexes are dropped before the size_t cast below, where -1 would become a huge array
    // index.
    if (!unit || index < 0 || index > 3) return;
    if (!unit->isGeometryAffine()) return unit->setPositionForCornerAtIndex(position, index);
    KXCornerPositions corners = KXCornerPositionsOfFrame(size(), unit->affineTransform());
    corners[size_t(index)] = position;
    unit->setCornerPositions(corners);
}

void KXMutableGeometryAttributesImplementation::setSizeAffineTransform(
    plat::Size size, const plat::AffineTransform& transform)
{
    // These are two separate changes: with a read-only size the first has no effect and the
    // transform is still set.
    setSize(size);
    setAffineTransform(transform);
}

void KXMutableGeometryAttributesImplementation::setSizeAffineTransformFlippedHorizontally(
    plat::Size size, const plat::AffineTransform& transform, bool flipped)
{
    setSize(size);
    setAffineTransformFlippedHorizontally(transform, flipped);
}

// Keeps one point of the object in place while resizing. The point is a fraction of the size: (0,
// 0) is the frame's origin, (1, 1) its far corner. With a read-only size or no unit, nothing
// changes at all.
void KXMutableGeometryAttributesImplementation::setSizeAboutRelativePoint(plat::Size newSize, plat::Point relative)
{
    KXGeometryNodeUnit* unit = nodeUnit();
    if (!mutableSize_ || !unit) return;
    if (!std::isfinite(newSize.width) || !std::isfinite(newSize.height) || !std::isfinite(relative.x)
        || !std::isfinite(relative.y))
        return;
    const plat::Size old = size();
    setSize(newSize);
    // Corner form has no transform to move: its corners lie on the card whatever the size.
    if (!unit->isGeometryAffine()) return;
    // The size actually stored (a host may round it).
    const plat::Size now = size();
    // A point's x maps to a*x + c*y + tx, so the shift of the fixed point in local coordinates
    // goes through the matrix into the translation. Widening from 100 to 200 about 0.5 gives dx =
    // (100 - 200) * 0.5 = -50; with a = 2 and the height unchanged, tx drops by 100, and local x =
    // 100 lands where x = 50 did.
    const plat::AffineTransform t = unit->affineTransform();
    const double dx = (old.width - now.width) * relative.x;
    const double dy = (old.height - now.height) * relative.y;
    plat::AffineTransform moved = t;
    moved.tx = t.tx + t.a * dx + t.c * dy;
    moved.ty = t.ty + t.b * dx + t.d * dy;
    unit->setAffineTransform(moved);
}
