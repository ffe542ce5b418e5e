/*
 * Passes the size reads and writes of a node through to the storage behind its unit and keeps no
 * size of its own. The factory accepts just units that answer as size storage, and the constructor
 * registers the new object with the node. Each read or write then looks the storage up again.
 */
#include "deckcore/node/KXMutableSizeAttributesImplementation.h"

#include "deckcore/node/KXNode.h"

QUOR_DEFINE_CLASS(KXMutableSizeAttributesImplementation, "KXMutableSizeAttributesImplementation", [](plat::Class& c) {
    c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
    c.adopt(KXStandaloneMutableSizeAttributes::protocol());
    KXRegisterQuorImplementationFactory(c, &KXMutableSizeAttributesImplementation::quorImplementationWithNodeUnit);
})

namespace {
const plat::Protocol* const kSizeInterfaces[] = {
    &KXSizeAttributes::protocol(),
    &KXMutableSizeAttributes::protocol(),
    &KXStandaloneSizeAttributes::protocol(),
    &KXStandaloneMutableSizeAttributes::protocol(),
};
} // namespace

plat::Ref<plat::Object> KXMutableSizeAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    // Also guards the constructor, which uses `node` without testing it.
    if (!node || !plat::query<KXSizeNodeStorage>(unit)) return {};
    return plat::make<KXMutableSizeAttributesImplementation>(unit, node);
}

KXMutableSizeAttributesImplementation::KXMutableSizeAttributesImplementation(plat::Object* nodeStorage, KXNode* node)
    : node_(node)
    , nodeStorage_(nodeStorage)
{
    // Asked only here, so a default size the node offers later is not noticed. Both fields are set
    // together: the reference owns what the bare pointer points to.
    if (plat::Object* answer = node->queryQuorInterface(KXDefaultSizeSubattributes::protocol())) {
        defaultSizeSubattributesObject_ = answer;
        defaultSizeSubattributes_ = plat::query<KXDefaultSizeSubattributes>(answer);
    }
    for (const plat::Protocol* interface : kSizeInterfaces)
        node->associateImplementationWithInterface(this, *interface);
}

KXMutableSizeAttributesImplementation::~KXMutableSizeAttributesImplementation() = default;

KXSizeNodeStorage* KXMutableSizeAttributesImplementation::storage() const
{
    return plat::query<KXSizeNodeStorage>(nodeStorage_.get());
}

plat::Size KXMutableSizeAttributesImplementation::size() const
{
    KXSizeNodeStorage* s = storage();
    // Without a storage the size reads as a default-made plat::Size, and setSize drops the new
    // value.
    return s ? s->size() : plat::Size {};
}

plat::Size KXMutableSizeAttributesImplementation::defaultSize() const
{
    return defaultSizeSubattributes_ ? defaultSizeSubattributes_->defaultSize() : size();
}

void KXMutableSizeAttributesImplementation::setSize(plat::Size size)
{
    if (KXSizeNodeStorage* s = storage()) s->setSize(size);
}

plat::Object* KXMutableSizeAttributesImplementation::quorObject() { return node_.get(); }

KXAttributeObserving* KXMutableSizeAttributesImplementation::attributeObservingController() { return node_.get(); }
