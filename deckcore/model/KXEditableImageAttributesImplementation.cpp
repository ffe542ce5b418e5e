/*
 * Binds a node and its editable-image unit into one object that answers both editable-image
 * interfaces. The class registration names a factory, which checks the unit and the node; the
 * constructor then associates the new object with the node. From then on each operation on the
 * image looks up the unit through the held reference and forwards to it, so the editing state
 * lives in the unit. With no unit behind the reference, queries answer false or null and edits do
 * nothing.
 */
#include "deckcore/model/KXEditableImageAttributesImplementation.h"

#include "deckcore/model/KXEditableImageNodeUnit.h"
#include "deckcore/node/KXNode.h"

QUOR_DEFINE_CLASS(
    KXEditableImageAttributesImplementation, "KXEditableImageAttributesImplementation", [](plat::Class& c) {
        c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
        c.adopt(KXEditableImageAttributes::protocol());
        c.adopt(KXEditableImageMediaAttributes::protocol());
        KXRegisterQuorImplementationFactory(
            c, &KXEditableImageAttributesImplementation::quorImplementationWithNodeUnit);
    })

plat::Ref<plat::Object> KXEditableImageAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // The object given may be a proxy, so the test is what stands behind it and not its own class.
    if (!node || !KXNodeUnitBehind<KXEditableImageNodeUnit>(unit)) return {};
    // The pointer found here is not counted; it stays usable because the new object also holds the
    // node that answers it.
    auto* rect = plat::query<KXImageRectSubattributes>(node);
    if (!rect) return {};
    return plat::make<KXEditableImageAttributesImplementation>(unit, node, rect);
}

KXEditableImageAttributesImplementation::KXEditableImageAttributesImplementation(
    plat::Object* unit, KXNode* node, KXImageRectSubattributes* rect)
    : node_(node)
    , unit_(unit)
    , imageRect_(rect)
{
    // Both interfaces are associated at once, whichever of them led to the creation.
    node->associateImplementationWithInterface(this, KXEditableImageAttributes::protocol());
    node->associateImplementationWithInterface(this, KXEditableImageMediaAttributes::protocol());
}

KXEditableImageAttributesImplementation::~KXEditableImageAttributesImplementation() = default;

KXEditableImageNodeUnit* KXEditableImageAttributesImplementation::nodeUnit() const
{
    // Resolved on each call and not cached, since the unit behind the reference can be replaced.
    return KXNodeUnitBehind<KXEditableImageNodeUnit>(unit_.get());
}

plat::Object* KXEditableImageAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXEditableImageAttributesImplementation::attributeObservingController() { return node_.get(); }

bool KXEditableImageAttributesImplementation::hasImage()
{
    auto* unit = nodeUnit();
    return unit && unit->hasImage();
}

plat::Object* KXEditableImageAttributesImplementation::queryImageWithRequiredProtocols(
    std::initializer_list<const plat::Protocol*> required)
{
    auto* unit = nodeUnit();
    return unit ? unit->queryImageWithRequiredProtocols(required) : nullptr;
}

void KXEditableImageAttributesImplementation::beginEditImageContinuously()
{
    if (auto* unit = nodeUnit()) unit->beginEditImageContinuously();
}

void KXEditableImageAttributesImplementation::endEditImageContinuously()
{
    if (auto* unit = nodeUnit()) unit->endEditImageContinuously();
}

void KXEditableImageAttributesImplementation::beginEditImage(plat::Object* image)
{
    if (auto* unit = nodeUnit()) unit->beginEditImage(image);
}

void KXEditableImageAttributesImplementation::beginEditImageInRect(plat::Object* image, const plat::Rect& rect)
{
    if (auto* unit = nodeUnit()) unit->beginEditImageInRect(image, rect);
}

void KXEditableImageAttributesImplementation::endEditImage()
{
    if (auto* unit = nodeUnit()) unit->endEditImage();
}

KXNewMedia* KXEditableImageAttributesImplementation::editableImageMedia()
{
    auto* unit = nodeUnit();
    return unit ? unit->media() : nullptr;
}

void KXEditableImageAttributesImplementation::setEditableImageMedia(KXNewMedia* media)
{
    if (auto* unit = nodeUnit()) unit->setEditableImageMedia(media);
}
