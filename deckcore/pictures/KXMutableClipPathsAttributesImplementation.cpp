/*
 * Reads and edits a node's clip and crop paths, which its unit holds in coordinates relative to
 * the node's size. Calls that take object coordinates build a transform from that size and pass
 * through their relative counterparts, where the path is copied, transformed and handed to the
 * unit. The unit is looked up on each call: without one, reading gives an empty list and edits do
 * nothing. Undo and change notices are left to the unit.
 */
#include "deckcore/pictures/KXMutableClipPathsAttributesImplementation.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/pictures/KXMutableClipPathsNodeUnit.h"
#include "platform/graphics/Geometry.h"

// The factory is registered with the class because the unit answers an interface query with the
// class object alone.
QUOR_DEFINE_CLASS(
    KXMutableClipPathsAttributesImplementation, "KXMutableClipPathsAttributesImplementation", [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXMutableClipPathsAttributes::protocol());
        KXRegisterQuorImplementationFactory(
            c, &KXMutableClipPathsAttributesImplementation::quorImplementationWithNodeUnit);
    })

plat::Ref<plat::Object> KXMutableClipPathsAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // Both checks come before the object is made, since the constructor uses `node` and later
    // calls use the size without testing them.
    if (!node || !KXNodeUnitBehind<KXMutableClipPathsNodeUnit>(unit)) return {};
    plat::Object* size = node->queryQuorInterface(KXSizeAttributes::protocol());
    auto* sizeAttributes = plat::query<KXSizeAttributes>(size);
    if (!sizeAttributes) return {};
    auto implementation = plat::make<KXMutableClipPathsAttributesImplementation>(unit, node, sizeAttributes);
    // `size_` is a plain pointer into this object; holding the object keeps the pointer valid as
    // long as the implementation lives.
    implementation->sizeImplementation_ = size;
    return implementation;
}

KXMutableClipPathsAttributesImplementation::KXMutableClipPathsAttributesImplementation(
    plat::Object* unit, KXNode* node, KXSizeAttributes* size)
    : node_(node)
    , unit_(unit)
    , size_(size)
{
    node->associateImplementationWithInterface(this, KXMutableClipPathsAttributes::protocol());
}

KXMutableClipPathsAttributesImplementation::~KXMutableClipPathsAttributesImplementation() = default;

KXMutableClipPathsNodeUnit* KXMutableClipPathsAttributesImplementation::nodeUnit() const
{
    // `unit_` may be an object standing for the unit, so the real one is resolved at each use and
    // may be null.
    return KXNodeUnitBehind<KXMutableClipPathsNodeUnit>(unit_.get());
}

plat::Object* KXMutableClipPathsAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXMutableClipPathsAttributesImplementation::attributeObservingController() { return node_.get(); }

std::vector<plat::Ref<plat::BezierPath>> KXMutableClipPathsAttributesImplementation::clipPaths()
{
    KXMutableClipPathsNodeUnit* unit = nodeUnit();
    // Crop paths are included, after the clip paths. The list refers to the unit's own path
    // objects, so altering one in place would bypass undo and notices.
    return unit ? unit->allPaths() : std::vector<plat::Ref<plat::BezierPath>> {};
}

namespace {
// A copy of `path` through `transform` (none: an unchanged copy); null for no path.
plat::Ref<plat::BezierPath> transformedCopy(plat::BezierPath* path, const plat::AffineTransform* transform)
{
    if (!path) return nullptr;
    // Transforming works in place and the unit keeps the very object it is given, so a copy
    // protects both the caller's path and the unit's.
    auto copy = plat::objectCast<plat::BezierPath>(path->copyObject());
    if (transform) copy->transformUsingAffineTransform(*transform);
    return copy;
}
} // namespace

// `transform` followed by object-to-relative coordinates. A size with a zero side has no inverse:
// its transform is then used as it is.
plat::AffineTransform KXMutableClipPathsAttributesImplementation::objectToRelativeTransform(
    const plat::AffineTransform* transform)
{
    // With a size of 200 by 100, object point (50, 25) becomes (0.25, 0.25). A `transform` moving
    // x by 10 acts first, in object units: (60, 25), then (0.3, 0.25).
    const plat::AffineTransform toRelative = plat::transformInvert(relativeToObjectAffineTransform());
    return transform ? plat::transformConcat(*transform, toRelative) : toRelative;
}

void KXMutableClipPathsAttributesImplementation::addRelativeCropPathTransform(
    plat::BezierPath* path, const plat::AffineTransform* transform)
{
    KXMutableClipPathsNodeUnit* unit = nodeUnit();
    // A null path or a missing unit adds nothing; the unit itself refuses empty paths and
    // duplicates.
    if (plat::Ref<plat::BezierPath> copy = transformedCopy(path, transform); unit && copy)
        unit->addCropPath(copy.get());
}

void KXMutableClipPathsAttributesImplementation::addObjectCropPathTransform(
    plat::BezierPath* path, const plat::AffineTransform* transform)
{
    // The size is read now. The stored path is relative, so a later resize scales it with the
    // node.
    const plat::AffineTransform toRelative = objectToRelativeTransform(transform);
    addRelativeCropPathTransform(path, &toRelative);
}

void KXMutableClipPathsAttributesImplementation::addRelativeClipPath(plat::BezierPath* path)
{
    // No transform: the unit receives an unchanged copy.
    addRelativeClipPathTransform(path, nullptr);
}

void KXMutableClipPathsAttributesImplementation::addRelativeClipPathTransform(
    plat::BezierPath* path, const plat::AffineTransform* transform)
{
    KXMutableClipPathsNodeUnit* unit = nodeUnit();
    if (plat::Ref<plat::BezierPath> copy = transformedCopy(path, transform); unit && copy)
        unit->addClipPath(copy.get());
}

void KXMutableClipPathsAttributesImplementation::addObjectClipPath(plat::BezierPath* path)
{
    addObjectClipPathTransform(path, nullptr);
}

void KXMutableClipPathsAttributesImplementation::addObjectClipPathTransform(
    plat::BezierPath* path, const plat::AffineTransform* transform)
{
    const plat::AffineTransform toRelative = objectToRelativeTransform(transform);
    addRelativeClipPathTransform(path, &toRelative);
}

void KXMutableClipPathsAttributesImplementation::applyPathsAffineTransform(const plat::AffineTransform& transform)
{
    // Works on the stored relative paths, so a shift of 0.5 in x is half the node's width.
    if (KXMutableClipPathsNodeUnit* unit = nodeUnit()) unit->applyPathsAffineTransform(transform);
}

void KXMutableClipPathsAttributesImplementation::removeNonInitialClipPaths()
{
    if (KXMutableClipPathsNodeUnit* unit = nodeUnit()) unit->removeNonInitialClipPaths();
}

void KXMutableClipPathsAttributesImplementation::removeAllClipPaths()
{
    if (KXMutableClipPathsNodeUnit* unit = nodeUnit()) unit->removeAllClipPaths();
}

void KXMutableClipPathsAttributesImplementation::setAllClipPathsAsInitial()
{
    if (KXMutableClipPathsNodeUnit* unit = nodeUnit()) unit->setAllClipPathsAsInitial();
}

plat::AffineTransform KXMutableClipPathsAttributesImplementation::relativeToObjectAffineTransform()
{
    // Read afresh on each call, so it follows resizing. A size of 200 by 100 takes (0.5, 0.5) to
    // (100, 50); there is no translation, so relative (0, 0) is the object's own origin.
    const plat::Size size = size_->size();
    return { size.width, 0, 0, size.height, 0, 0 };
}
