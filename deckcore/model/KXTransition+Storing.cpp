/*
 * Reads and writes the stored form of a transition. The class setup registers the keys, the class
 * names found in files and an initialiser that applies a stored dictionary in a fixed order:
 * names, other keys, effect, then the duration rule for the fastest class. Storing goes the other
 * way: the transition's name decides the class name, the duration and the extra name key to write.
 * Unknown keys are held in kept_ on loading and listed again on storing, so they survive a round
 * trip.
 */
#include "deckcore/model/KXTransition.h"
#include "deckcore/model/KXTransitionEffect.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <set>
#include <span>

namespace {

constexpr const char* kFastestClassName = "KXFastestTransition";
constexpr const char* kCompositionClassName = "KXQCViewTransition";
constexpr const char* kQuickTimeClassName = "KXQTTransition";
constexpr const char* kStarsName = "Stars";
constexpr const char* kEffectKey = "effect";

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A damaged file says the same thing for every transition it holds: one line per key.
void logSkippedOnce(const std::string& key, const plat::Value& value)
{
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard lock(mutex);
    // Only the key counts: after a string under "_duration" was logged, a dictionary under the
    // same key stays silent, for the rest of the process. The lock guards the set shared by all
    // transitions.
    if (!logged.insert(key).second) return;
    plat::log(plat::format("*** stored transition: a %s under \"%@\" skipped", { value.kindName(), key }));
}

} // namespace

// The keys through which the stored form reaches the transition.
struct KXTransitionStoring {
    static void configure(plat::Class& c)
    {
        using T = KXTransition;
        c.adopt(EXKeyValueCoding::protocol());
        c.adopt(KXTransitionAttributes::protocol());
        c.adopt(KXAttributeObserving::protocol());
        c.adopt(KXHTML5ExportSupport::protocol());
        // Files name the transition by the kind of effect older versions made for it; all of them
        // load as a plain transition.
        c.alias(kFastestClassName);
        c.alias(kCompositionClassName);
        c.alias(kQuickTimeClassName);
        c.setFactory([]() -> plat::Object* { return new KXTransition(); });
        // Three keys for one field: each reads name_ and each sets it through setName, so
        // whichever of them a file holds names the transition.
        for (const char* key : { "name", "_compositionName", "_transitionName" }) {
            c.key<T>(
                key, [](const T& t) { return plat::Value(t.name_); },
                [key](T& t, const plat::Value& value) {
                    if (value.isString())
                        t.setName(value.asString());
                    else
                        logSkippedOnce(key, value);
                });
        }
        c.key<T>(
            "_duration", [](const T& t) { return plat::Value(t.storedDuration()); },
            [](T& t, const plat::Value& value) {
                // Kept as read, also when not finite: the player plays such a duration as none.
                if (value.isNumber())
                    t.duration_ = value.asDouble();
                else
                    logSkippedOnce("_duration", value);
            });
        c.key<T>(
            "_soundMode", [](const T& t) { return plat::Value(t.soundMode_); },
            [](T& t, const plat::Value& value) {
                // Anything but a number becomes NaN, which fails both comparisons below and so
                // takes the logging branch. The range check comes before the cast because
                // converting an out-of-range double to int32_t is undefined; a fraction is cut, so
                // 2.9 gives 2.
                double mode = value.isNumber() ? value.asDouble() : std::numeric_limits<double>::quiet_NaN();
                if (mode >= std::numeric_limits<int32_t>::min() && mode <= std::numeric_limits<int32_t>::max())
                    t.soundMode_ = int32_t(mode);
                else
                    logSkippedOnce("_soundMode", value);
            });
        // Read only: a stored effect has to be built from its dictionary first, which
        // KXTransition_loadEffect does for both ways of loading.
        c.key<T>(kEffectKey, [](const T& t) { return plat::Value(plat::Ref<plat::Object>(t.effect_.get())); });
        c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
            [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
                // A call without arguments counts as a null value, which initWithStored hands to
                // the general initialiser.
                const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
                auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
                return plat::Value(initWithStored(static_cast<T&>(self), stored, context));
            });
    }

    // The names first, then the other keys, and the effect last whatever the stored order: a
    // name sets the provider's effect, so an external effect applied before it would be lost.
    static plat::Ref<plat::Object> initWithStored(
        KXTransition& transition, const plat::Value& stored, const EXCodingContext* context)
    {
        if (!stored.isDictionary()) return initWithExtraDictionaryCodingContext(&transition, stored, context);
        // A copy to take keys out of; `stored` stays whole, since the class name is looked up in
        // it at the end.
        plat::Dictionary keys = stored.asDictionary();
        std::optional<plat::Value> effect;
        if (const plat::Value* found = keys.find(kEffectKey)) {
            effect = *found;
            keys.remove(kEffectKey);
        }
        plat::Dictionary names;
        for (const char* key : { "name", "_compositionName", "_transitionName" }) {
            if (const plat::Value* found = keys.find(key)) {
                names.set(key, *found);
                keys.remove(key);
            }
        }
        // Applied directly and already removed from `keys`, so the general initialiser below does
        // not set the names a second time.
        for (const auto& [key, value] : names) setExtraValueForKey(&transition, value, key);
        plat::Ref<plat::Object> loaded
            = initWithExtraDictionaryCodingContext(&transition, plat::Value(std::move(keys)), context);
        auto* result = plat::objectCast<KXTransition>(loaded.get());
        // The initialiser may answer null or another object; that is returned as it is, without
        // effect or duration handling.
        if (!result) return loaded;
        if (effect) result->KXTransition_loadEffect(*effect, context);
        // Stored as the fastest transition: no duration, whatever the file says.
        const plat::Value& className = stored[EXClassNameKey];
        // This has to follow the loading of "_duration": a file with this class name and a
        // duration of 0.001 ends with duration_ 0.
        if (className.isString() && className.asString() == kFastestClassName) result->duration_ = 0;
        return loaded;
    }
};

QUOR_DEFINE_CLASS(KXTransition, "KXTransition", &KXTransitionStoring::configure)

void KXTransition::KXTransition_loadEffect(const plat::Value& stored, const EXCodingContext* context)
{
    plat::Ref<plat::Object> made;
    if (stored.isDictionary()) {
        try {
            made = objectWithExtraDictionaryCodingContext(KXTransitionEffect::classObject(), stored, context);
        } catch (const plat::Exception&) {
            // An effect that cannot be built must not stop the transition from loading. It is
            // treated like a value of the wrong kind: logged below, while the transition keeps the
            // effect it already has, such as the one its name gave it.
            made = nullptr;
        }
    }
    auto* effect = plat::objectCast<KXTransitionEffect>(made.get());
    if (!effect) {
        logSkippedOnce(kEffectKey, stored);
        return;
    }
    setEffect(effect);
}

double KXTransition::storedDuration() const
{
    if (name_ == KXNoTransitionName) return 0.001;
    if (name_ == kStarsName) return 0;
    return duration_;
}

// The names returned here must stay registered as aliases in configure, or files written with them
// no longer load as a KXTransition.
std::string KXTransition::extraClassNameForStoring() const
{
    if (name_ == KXNoTransitionName) return kFastestClassName;
    if (contains(compositionTransitionNames(), name_)) return kCompositionClassName;
    if (contains(quickTimeTransitionNames(), name_)) return kQuickTimeClassName;
    return {};
}

std::vector<std::string> KXTransition::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    std::vector<std::string> keys { "name", "_duration" };
    // Tests the lists in the same order as extraClassNameForStoring, so that class name and name
    // key agree even for a name found in both. The extra key repeats the value of "name".
    if (contains(compositionTransitionNames(), name_))
        keys.push_back("_compositionName");
    else if (contains(quickTimeTransitionNames(), name_))
        keys.push_back("_transitionName");
    // Only an external effect is written; one provided for the name comes back when the name is
    // set.
    if (hasExternalEffect()) keys.push_back(kEffectKey);
    // Kept keys follow, without those already listed, so no key is written twice. A composition
    // transition that kept "other" gives "name", "_duration", "_compositionName", "other".
    for (const std::string& key : kept_.keys())
        if (!contains(keys, key)) keys.push_back(key);
    return keys;
}

// Both extra name keys are read whatever the kind of transition, as the kind is not known before a
// name is. The effect is left out because it takes its own path.
std::vector<std::string> KXTransition::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return { "name", "_duration", "_soundMode", "_compositionName", "_transitionName" };
}

// Accepts every key, so an unknown one never makes loading fail.
bool KXTransition::setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    // Loaded in place (not through the stored initialiser): the effect as it comes.
    if (key == kEffectKey) {
        KXTransition_loadEffect(value, nullptr);
        return true;
    }
    // Keys of other versions are kept as plain property-list values and stored back.
    kept_.set(key, value);
    return true;
}

// Supplies the values for the kept keys that keysForExtraStoringWithCodingContext lists; nullopt
// for a key that was never kept.
std::optional<plat::Value> KXTransition::extraValueForUndefinedKey(const std::string& key) const
{
    if (const plat::Value* value = kept_.find(key)) return *value;
    return std::nullopt;
}
