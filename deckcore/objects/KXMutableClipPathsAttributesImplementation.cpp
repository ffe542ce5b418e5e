/*
 * Offers a node's clip paths as attributes, with the paths kept in a node unit and the scale taken
 * from the node's size attributes. The factory insists on node, unit and size before it makes
 * anything. Reading, transforming, removing and marking paths are passed to the unit, which is
 * looked up at each call; when none is found, the list is empty and changes are dropped.
 */
#include "deckcore/objects/KXMutableClipPathsAttributesImplementation.h"

#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXSizeAttributes.h"
#include "deckcore/objects/KXMutableClipPathsNodeUnit.h"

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
    if (!node || !KXNodeUnitBehind<KXMutableClipPathsNodeUnit>(unit)) return {};
    // The size is needed to convert from the relative space, so a node without size attributes
    // gets no clip path implementation at all.
    plat::Object* size = node->queryQuorInterface(KXSizeAttributes::protocol());
    auto* sizeAttributes = plat::query<KXSizeAttributes>(size);
    if (!sizeAttributes) return {};
    auto implementation = plat::make<KXMutableClipPathsAttributesImplementation>(unit, node, sizeAttributes);
    // The constructor takes only the typed size pointer, so the object behind it is recorded here;
    // an instance made without this factory would lack it.
    implementation->sizeImplementation_ = size;
    return implementation;
}

KXMutableClipPathsAttributesImplementation::KXMutableClipPathsAttributesImplementation(
    plat::Object* unit, KXNode* node, KXSizeAttributes* size)
    : node_(node)
    , unit_(unit)
    , size_(size)
{
    // The node is used without a test, which is why the factory turns away a null node before
    // constructing.
    node->associateImplementationWithInterface(this, KXMutableClipPathsAttributes::protocol());
}

KXMutableClipPathsAttributesImplementation::~KXMutableClipPathsAttributesImplementation() = default;

KXMutableClipPathsNodeUnit* KXMutableClipPathsAttributesImplementation::nodeUnit() const
{
    // Null when unit_ does not lead to a KXMutableClipPathsNodeUnit; the methods that forward to
    // the unit test for this first.
    return KXNodeUnitBehind<KXMutableClipPathsNodeUnit>(unit_.get());
}

plat::Object* KXMutableClipPathsAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXMutableClipPathsAttributesImplementation::attributeObservingController() { return node_.get(); }

std::vector<plat::Ref<plat::BezierPath>> KXMutableClipPathsAttributesImplementation::clipPaths()
{
    KXMutableClipPathsNodeUnit* unit = nodeUnit();
    return unit ? unit->allPaths() : std::vector<plat::Ref<plat::BezierPath>> {};
}

// Adding and converting paths comes with the clip paths.
void KXMutableClipPathsAttributesImplementation::addRelativeCropPathTransform(
    plat::BezierPath*, const plat::AffineTransform*)
{
}
void KXMutableClipPathsAttributesImplementation::addObjectCropPathTransform(
    plat::BezierPath*, const plat::AffineTransform*)
{
}
void KXMutableClipPathsAttributesImplementation::addRelativeClipPath(plat::BezierPath* path)
{
    // Passes null for the transform, as none was given; addObjectClipPath does the same.
    addRelativeClipPathTransform(path, nullptr);
}
void KXMutableClipPathsAttributesImplementation::addRelativeClipPathTransform(
    plat::BezierPath*, const plat::AffineTransform*)
{
}
void KXMutableClipPathsAttributesImplementation::addObjectClipPath(plat::BezierPath* path)
{
    addObjectClipPathTransform(path, nullptr);
}
void KXMutableClipPathsAttributesImplementation::addObjectClipPathTransform(
    plat::BezierPath*, const plat::AffineTransform*)
{
}

void KXMutableClipPathsAttributesImplementation::applyPathsAffineTransform(const plat::AffineTransform& transform)
{
    // Without a unit the call ends silently, so a caller cannot tell from it whether anything
    // changed; the removing and marking methods below work the same way.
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
    const plat::Size size = size_->size();
    // A pure scale with no offset: for a size of 200 by 100, the relative point (0.5, 0.5) becomes
    // (100, 50) and (1, 1) becomes (200, 100). The size is read at each call, so a result kept
    // across a resize is out of date. A zero width or height gives a transform that cannot be
    // inverted.
    return { size.width, 0, 0, size.height, 0, 0 };
}
