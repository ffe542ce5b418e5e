/*
 * Holds a titled piece of info and manages its place in a shared catalogue, the provider found
 * through providerClass. Registering answers with the entry to use from then on, and the owner
 * count decides when the object leaves the catalogue.
 */
#include "deckcore/objects/KXInfoObject.h"

#include "deckcore/objects/KXInfoObjectProvider.h"

QUOR_DEFINE_CLASS(KXInfoObject, "KXInfoObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXInfoObject(); });
    c.key<KXInfoObject>(
        "title", [](const KXInfoObject& o) { return o.title() ? plat::Value(*o.title()) : plat::Value(); },
        [](KXInfoObject& o, const plat::Value& v) {
            // Any value that is not a string clears the title.
            o.setTitle(v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt);
        });
})

KXInfoObject::KXInfoObject(std::optional<std::string> title, const plat::Value& info)
    : title_(std::move(title))
    , info_(info)
{
}

const plat::Class& KXInfoObject::providerClass() const { return KXInfoObjectProvider::classObject(); }

KXInfoObjectProvider* KXInfoObject::sharedProvider() const
{
    return KXInfoObjectProvider::sharedProviderOfClass(providerClass());
}

// Built on the first call and kept for later ones; a null info_ is replaced by an empty
// dictionary.
plat::Value KXInfoObject::info()
{
    // Merging the provider's defaults comes with the catalogues.
    if (!mutableInfo_) mutableInfo_ = info_.isNull() ? plat::Value(plat::Dictionary()) : info_;
    return *mutableInfo_;
}

void KXInfoObject::retainOwnerCount() { ++ownerCount_; }

// With a count of 2 the object stays registered and the count becomes 1; at 1 or 0 it is
// unregistered, and the count never falls below 0.
void KXInfoObject::releaseOwnerCount()
{
    if (ownerCount_ < 2) unregisterFromProvider();
    if (ownerCount_ > 0) --ownerCount_;
}

plat::Ref<KXInfoObject> KXInfoObject::registeredInProvider()
{
    KXInfoObjectProvider* provider = sharedProvider();
    return provider ? provider->registeredInfoObject(this) : plat::Ref<KXInfoObject>(this);
}

void KXInfoObject::unregisterFromProvider()
{
    if (KXInfoObjectProvider* provider = sharedProvider()) provider->unregisterInfoObject(this);
}

plat::Ref<KXInfoObject> KXInfoObject::infoObjectFoldedIntoProvider(KXInfoObject* loaded)
{
    // The result can be an equal entry already in the catalogue, so callers must go on with it and
    // not with `loaded`.
    return loaded ? loaded->registeredInProvider() : nullptr;
}

std::vector<std::string> KXInfoObject::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "title" };
}
