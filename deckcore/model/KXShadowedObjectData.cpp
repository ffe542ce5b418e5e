/*
 * Registers the stored shadow and its switch as keys, and makes the shadow when it is first asked
 * for, so that reading the key on fresh data yields a shadow and not null.
 */
#include "deckcore/model/KXShadowedObjectData.h"

QUOR_DEFINE_CLASS(KXShadowedObjectData, "KXShadowedObjectData", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXShadowedObjectData(); });
    c.key<KXShadowedObjectData>(
        "shadow", [](const KXShadowedObjectData& d) { return const_cast<KXShadowedObjectData&>(d).shadow(); },
        [](KXShadowedObjectData& d, KXShadow* shadow) {
            // Null is ignored here, whereas setShadow itself accepts it and the next read makes a
            // new shadow.
            if (shadow) d.setShadow(shadow);
        });
    c.property("shadowEnabled", &KXShadowedObjectData::shadowEnabled, &KXShadowedObjectData::setShadowEnabled);
})

KXShadow* KXShadowedObjectData::shadow()
{
    if (!shadow_) shadow_ = plat::make<KXShadow>();
    return shadow_.get();
}

std::vector<std::string> KXShadowedObjectData::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXConcreteCardObjectData::keysForExtraStoringWithCodingContext(context);
    keys.insert(keys.end(), { "shadow", "shadowEnabled" });
    return keys;
}
