/*
 * Keeps a catalogue entry's title and description and makes equal entries share one instance.
 * Loading a stored entry restores it, then hands it to its class's shared provider, which answers
 * either that object or an equal one it already lists. The owner count drives the way out:
 * releasing the last count takes the entry off the provider's list. The merged description is
 * built on first use, so an entry can be created while its catalogue is still loading.
 */
#include "deckcore/pictures/KXInfoObject.h"

#include "deckcore/pictures/KXInfoObjectProvider.h"
#include "deckcore/util/collections/NSDictionary+KXExtensions.h"
#include "platform/graphics/BezierPath.h"
#include "platform/runtime/Exception.h"

#include <span>

QUOR_DEFINE_CLASS(KXInfoObject, "KXInfoObject", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXInfoObject(); });
    c.adopt(EXKeyValueCoding::protocol());
    c.key<KXInfoObject>(
        "title", [](const KXInfoObject& o) { return o.title() ? plat::Value(*o.title()) : plat::Value(); },
        [](KXInfoObject& o, const plat::Value& v) {
            // Any value that is not a string clears the title, so the null the getter answers for
            // a missing title reads back as no title.
            o.setTitle(v.isString() ? std::optional<std::string>(v.asString()) : std::nullopt);
        });
    // A stored entry becomes its catalogue's equal entry when there is one, so that every holder
    // shares one instance; otherwise it joins the catalogue while it is held.
    c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
        [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
            const plat::Value& dictionary = args.empty() ? plat::Value::null() : args[0];
            auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
            // The result may be another object than `self`, so callers must go on with the
            // returned one.
            plat::Ref<plat::Object> loaded = initWithExtraDictionaryCodingContext(&self, dictionary, context);
            return plat::Value(plat::Ref<plat::Object>(
                KXInfoObject::infoObjectFoldedIntoProvider(plat::objectCast<KXInfoObject>(loaded.get()))));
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

plat::Value KXInfoObject::info()
{
    if (!mutableInfo_) {
        // A description that is no dictionary (a damaged list) counts as an empty one.
        plat::Dictionary merged = info_.isDictionary() ? info_.asDictionary() : plat::Dictionary();
        if (KXInfoObjectProvider* provider = sharedProvider()) {
            const plat::Value& defaults = provider->objectDefaults();
            if (defaults.isDictionary()) extraAppendDictionary(merged, defaults.asDictionary());
        }
        // Kept even when no provider was found: defaults that change later do not reach an entry
        // whose description was already asked for.
        mutableInfo_ = plat::Value(std::move(merged));
    }
    return *mutableInfo_;
}

void KXInfoObject::retainOwnerCount() { ++ownerCount_; }

void KXInfoObject::releaseOwnerCount()
{
    // The entry leaves the list before its count drops, so observers of the removal still see a
    // count of 1. The caller needs its own reference, since the list's may be the last other one.
    // At count 0 the check below keeps the unsigned count from wrapping.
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
    return loaded ? loaded->registeredInProvider() : nullptr;
}

std::vector<std::string> KXInfoObject::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "title" };
}

plat::Ref<plat::BezierPath> KXInfoObject::pathWithDescription(const plat::Value& value)
{
    if (auto* path = plat::objectCast<plat::BezierPath>(value.asObject())) return path;
    if (!value.isDictionary()) return nullptr;
    // A description of a path: whatever class it names, it is read as a path.
    plat::Dictionary description = value.asDictionary();
    description.remove(EXClassNameKey);
    description.remove(EXInitializerKey);
    // A description that fails to load answers null, like a value that is neither path nor
    // dictionary, so callers have one case to check.
    try {
        return objectWithExtraDictionary<plat::BezierPath>(plat::Value(std::move(description)));
    } catch (const plat::Exception&) {
        return nullptr;
    }
}
