#include "deckcore/node/KXNodeData.h"

#include "deckcore/node/KXHypertextLinkLegacyLoader.h"
#include "deckcore/node/KXNode.h"

namespace {

KXHypertextLinkLegacyLoaderFactory gLegacyLoaderFactory = nullptr;

} // namespace

void KXSetHypertextLinkLegacyLoaderFactory(KXHypertextLinkLegacyLoaderFactory factory)
{
    gLegacyLoaderFactory = factory;
}

plat::Ref<plat::Object> KXHypertextLinkLegacyLoaderForObject(plat::Object* quorObject)
{
    return gLegacyLoaderFactory && quorObject ? gLegacyLoaderFactory(quorObject) : nullptr;
}

void KXLoadLegacyHypertextLinks(KXNode* node, const plat::Value& stored)
{
    plat::Ref<plat::Object> loader = KXHypertextLinkLegacyLoaderForObject(node);
    if (auto* reading = dynamic_cast<KXHypertextLinkLegacyLoader*>(loader.get()))
        reading->reloadExtraDictionaryRepresentation(stored);
}

QUOR_DEFINE_CLASS(KXNodeData, "KXNodeData", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXNodeData(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXNodeData>(
        KXNodeDataUIDKey, [](const KXNodeData& d) { return d.nodeDataUID(); },
        [](KXNodeData& d, KXUID* uid) { d.setNodeDataUID(uid); });
    // Links of this older form reach the owning object through the node, which takes them out
    // before the node data loads (KXHypertextLinkLegacyLoader.h); a value that still comes here
    // (node data loaded by itself) is accepted and dropped, and nothing is ever written under it.
    c.key<KXNodeData>(
        KXHypertextLinkContainerKey, [](const KXNodeData&) { return plat::Value(); },
        [](KXNodeData&, const plat::Value&) {});
})

KXNodeData::KXNodeData()
    : nodeDataUID_(KXUID::UID())
{
}
KXNodeData::~KXNodeData() = default;

void KXNodeData::setNodeDataUID(KXUID* uid)
{
    // A node data always has an identity: a stored dictionary without one keeps the new one.
    if (uid) nodeDataUID_ = uid;
}

plat::Dictionary KXNodeData::nodeDataKeysToNodeKeysMap() const
{
    plat::Dictionary map;
    map.set(KXNodeDataUIDKey, plat::Value());
    return map;
}

std::set<std::string> KXNodeData::nodeKeysForNodeDataKeys(const std::vector<std::string>& keys) const
{
    const plat::Dictionary map = nodeDataKeysToNodeKeysMap();
    std::set<std::string> answer;
    for (const std::string& key : keys) {
        const plat::Value* mapped = map.find(key);
        if (!mapped)
            answer.insert(key);
        else if (mapped->isString())
            answer.insert(mapped->asString());
    }
    return answer;
}

plat::Ref<plat::Object> KXNodeData::copyObject() const
{
    const EXCodingContext* context = EXCodingContext::defaultCodingContext();
    return objectWithExtraDictionaryCodingContext(
        isa(), extraDictionaryRepresentationWithCodingContext(this, context), context);
}

plat::Ref<KXNodeData> KXNodeData::localCopy() const
{
    plat::Ref<KXNodeData> copy = plat::objectCast<KXNodeData>(copyObject());
    if (copy) copy->setNodeDataUID(KXUID::UID().get());
    return copy;
}

std::vector<std::string> KXNodeData::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { KXNodeDataUIDKey };
}

std::vector<std::string> KXNodeData::keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const
{
    std::vector<std::string> keys = keysForExtraStoringWithCodingContext(context);
    keys.push_back(KXHypertextLinkContainerKey);
    return keys;
}
