#include "deckcore/node/KXNodeData.h"

QUOR_DEFINE_CLASS(KXNodeData, "KXNodeData", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXNodeData(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXNodeData>(
        KXNodeDataUIDKey, [](const KXNodeData& d) { return d.nodeDataUID(); },
        [](KXNodeData& d, KXUID* uid) { d.setNodeDataUID(uid); });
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

std::vector<std::string> KXNodeData::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { KXNodeDataUIDKey };
}
