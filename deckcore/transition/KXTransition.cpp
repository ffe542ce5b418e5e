/*
 * Models a transition by its name, with duration, sound and effect, and maps it to and from its
 * stored form. Two name tables, plus the name for no transition, decide which names
 * transitionWithName accepts and which class name and name key a file gets. KXTransitionStoring
 * registers the key accessors and the loading method, which write the fields directly. Stored keys
 * without an accessor are collected in kept_ and listed again on storing, so they survive a round
 * trip. Effects are looked up by name in the shared provider.
 */
#include "deckcore/transition/KXTransition.h"

#include "deckcore/transition/KXTransitionEffect.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <span>

namespace {

constexpr const char* kFastestClassName = "KXFastestTransition";
constexpr const char* kCompositionClassName = "KXQCViewTransition";
constexpr const char* kQuickTimeClassName = "KXQTTransition";
constexpr const char* kStarsName = "Stars";

bool contains(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// A stored number, or nothing for any other value (a damaged file keeps the current value).
std::optional<double> storedNumber(const plat::Value& value)
{
    if (!value.isNumber()) return std::nullopt;
    return value.asDouble();
}

} // namespace

// The keys through which the stored form reaches the transition.
struct KXTransitionStoring {
    // Passed to the class definition below. The accessors bypass the public setters, so a change
    // to a setter does not reach values that come from a file.
    static void configure(plat::Class& c)
    {
        using T = KXTransition;
        c.adopt(EXKeyValueCoding::protocol());
        c.adopt(KXTransitionAttributes::protocol());
        c.adopt(KXAttributeObserving::protocol());
        c.adopt(KXHTML5ExportSupport::protocol());
        // Files name the transition by the kind of effect older versions made for it.
        c.alias(kFastestClassName);
        c.alias(kCompositionClassName);
        c.alias(kQuickTimeClassName);
        // The three keys read and write the same name_, so when a file holds several, the one
        // applied last wins. A value that is not a string changes nothing.
        auto nameKey = [&c](const char* key) {
            c.key<T>(
                key, [](const T& t) { return plat::Value(t.name_); },
                [](T& t, const plat::Value& value) {
                    if (value.isString()) t.name_ = value.asString();
                });
        };
        nameKey("name");
        nameKey("_compositionName");
        nameKey("_transitionName");
        c.key<T>(
            "_duration", [](const T& t) { return plat::Value(t.storedDuration()); },
            [](T& t, const plat::Value& value) {
                // While a fastest transition is being loaded the stored number is ignored. Such a
                // transition is written with 0.001 seconds, which would otherwise replace the 0
                // set by the loading method.
                if (std::optional<double> seconds = storedNumber(value); seconds && !t.loadedAsFastest_)
                    t.duration_ = *seconds;
            });
        c.key<T>(
            "_soundMode", [](const T& t) { return plat::Value(t.soundMode_); },
            [](T& t, const plat::Value& value) {
                // A value that is not a number keeps the present mode.
                if (value.isNumber()) t.soundMode_ = int32_t(value.asInt());
            });
        c.addMethod(plat::Sel(EXInitWithExtraDictionarySelector), plat::MethodSignature { "", 2, false },
            [](plat::Object& self, std::span<const plat::Value> args) -> plat::Value {
                const plat::Value& stored = args.empty() ? plat::Value::null() : args[0];
                // The context is optional: a missing second argument is passed on as null.
                auto* context = args.size() > 1 ? plat::objectCast<EXCodingContext>(args[1].asObject()) : nullptr;
                // Stored as the fastest transition: no duration, whatever the file says.
                auto& transition = static_cast<T&>(self);
                const plat::Value& className = stored[EXClassNameKey];
                // Has to be set before the shared loader runs, because the "_duration" accessor
                // looks at it when the loader applies the keys.
                transition.loadedAsFastest_ = className.isString() && className.asString() == kFastestClassName;
                if (transition.loadedAsFastest_) transition.duration_ = 0;
                plat::Ref<plat::Object> loaded = initWithExtraDictionaryCodingContext(&self, stored, context);
                // Cleared again so that later writes through "_duration" take effect.
                transition.loadedAsFastest_ = false;
                return plat::Value(loaded);
            });
    }
};

// Name, sound, duration and playback mode are declared undoable; the display name, which follows
// from the name, is a plain attribute.
QUOR_DEFINE_PROTOCOL(KXTransitionNameAttribute, "KXTransitionNameAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTransitionDisplayNameAttribute, "KXTransitionDisplayNameAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTransitionSoundAttribute, "KXTransitionSoundAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTransitionDurationAttribute, "KXTransitionDurationAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXTransitionSoundPlaybackModeAttribute, "KXTransitionSoundPlaybackModeAttribute", &KXUndoableAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTransitionAttributes, "KXTransitionAttributes", &KXAttributes::protocol(),
    &KXTransitionNameAttribute::protocol(), &KXTransitionDisplayNameAttribute::protocol(),
    &KXTransitionSoundAttribute::protocol(), &KXTransitionDurationAttribute::protocol(),
    &KXTransitionSoundPlaybackModeAttribute::protocol(), &KXHTML5ExportSupport::protocol())

QUOR_DEFINE_CLASS(KXTransition, "KXTransition", &KXTransitionStoring::configure)

KXTransition::KXTransition()
    : KXTransition(KXNoTransitionName)
{
}

// Takes any name unchecked; transitionWithName is the route that refuses unknown ones. The lookup
// must use name_, as the parameter has been moved from. The effect is null when the provider has
// no entry for the name.
KXTransition::KXTransition(std::string name)
    : name_(std::move(name))
{
    effect_ = KXTransitionEffectProvider::sharedTransitionEffectProvider()->transitionEffectWithName(name_);
}

// The spellings are compared exactly and also go into files. A changed entry would no longer be
// accepted by transitionWithName, and a transition with the old spelling would be stored without a
// class name.
const std::vector<std::string>& KXTransition::compositionTransitionNames()
{
    static const std::vector<std::string> names { "Reverse CubeMixer", "LiquidImage", "Twirl", "SkyClouds", "CubeMixer",
        "Ripple", "CopyMachine", "Mod", "Swipe", "Flash", "GaussianBlur", "Slide Remove Down", "Slide Remove Left",
        "Slide Remove Right", "Slide Remove Up" };
    return names;
}

const std::vector<std::string>& KXTransition::quickTimeTransitionNames()
{
    static const std::vector<std::string> names { "Fade", "Kaleidoscope", "Iris Star", "Wipe Up", "Barn", "Jaws",
        "Slide Down", "Push", "PushBottom", "PushLeft", "PushRight", "Wipe Left", "Wipe Right", "Page Tear",
        "Slide Left", "Lawnmower", "Windmill", "Spotlight", "Open Sesame", "Iris Heart", "Iris Rectangle", "Engulf",
        "Barn Door", "Spiral", "Iris Circle", "Slide Up", "Waterfall", "Wipe Diagonal", "Clock Face", "Wiper",
        "Implode", "Slide Right", "Wipe Down", "Zoom", "Explode", "Implode Circle" };
    return names;
}

// The match is exact, including case and spaces: "Wipe Up" is accepted, "wipe up" and "WipeUp" are
// not.
bool KXTransition::isTransitionName(const std::string& name)
{
    return name == KXNoTransitionName || contains(compositionTransitionNames(), name)
        || contains(quickTimeTransitionNames(), name);
}

plat::Ref<KXTransition> KXTransition::transitionWithName(const std::string& name)
{
    if (!isTransitionName(name)) return nullptr;
    return plat::make<KXTransition>(name);
}

// The sound, the effect and the kept values take no part, so a caller to whom they matter has to
// compare them itself.
bool KXTransition::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    // The const_cast serves the signature of objectCast; the other object is only read.
    auto* transition = plat::objectCast<KXTransition>(const_cast<plat::Object*>(other));
    if (!transition) return false;
    return name_ == transition->name_ && duration_ == transition->duration_ && soundMode_ == transition->soundMode_
        && stopsOnMouseClick_ == transition->stopsOnMouseClick_;
}

// The opposite names, the display names, undo and announcements come with the transition's own
// package: until then the setters are plain and a transition has no opposite.
plat::Ref<KXTransition> KXTransition::oppositeTransitionForTransition(KXTransition* transition)
{
    return plat::Ref<KXTransition>(transition);
}

std::string KXTransition::displayName() const { return name_; }

void KXTransition::setName(const std::string& name)
{
    if (name == name_) return;
    // The effect follows the name: one given through setEffect is replaced here, possibly by null.
    // Setting the present name again returns earlier and keeps it.
    name_ = name;
    effect_ = KXTransitionEffectProvider::sharedTransitionEffectProvider()->transitionEffectWithName(name_);
}

void KXTransition::setEffect(KXTransitionEffect* effect)
{
    // An effect that reports itself equal to the present one leaves the present object in place.
    // Null clears the effect.
    if (effect == effect_.get() || (effect && effect_ && effect_->isEqual(effect))) return;
    effect_ = effect;
}

void KXTransition::setTransitionName(const std::string& name) { setName(name); }

void KXTransition::setDuration(double seconds) { duration_ = seconds; }

void KXTransition::setSound(plat::Object* sound) { sound_ = sound; }

void KXTransition::setSoundPlaybackMode(int32_t mode) { soundMode_ = mode; }

// True in two cases: a stored "effect" value was kept because the class has no accessor for that
// key, or the present effect itself reports that it is external.
bool KXTransition::hasExternalEffect() const { return kept_.contains("effect") || (effect_ && effect_->isExternal()); }

plat::UndoManager* KXTransition::undoManager()
{
    // Undo belongs to the delegate, so callers must expect null while none is set.
    return delegate_ ? delegate_->undoManagerForTransition(this) : nullptr;
}

bool KXTransition::hasUnsupportedHTML5FeaturesForDocumentType(const std::string&)
{
    // The name alone decides, whatever the document type. The provider exports the names on that
    // list as "Fade".
    return KXTransitionEffectProvider::isUnsupportedTransitionEffectName(name_);
}

plat::Value KXTransition::HTML5UnsupportedFeaturesForDocumentType(const std::string&)
{
    // The array holds one entry whether or not the name is supported, so ask
    // hasUnsupportedHTML5FeaturesForDocumentType first.
    return plat::Value(plat::Array { plat::Value(HTML5UnsupportedFunctionalityDescription()) });
}

std::string KXTransition::HTML5UnsupportedFunctionalityDescription() { return displayName(); }

plat::Value KXTransition::HTML5DictionaryRepresentationInContext(plat::Object*)
{
    plat::Exception::raise(plat::InvalidArgumentException,
        "HTML5DictionaryRepresentationInContext: unrecognized selector (the owning action writes its transition)");
}

bool KXTransition::shouldBeExportedAsImage()
{
    plat::Exception::raise(plat::InvalidArgumentException,
        "shouldBeExportedAsImage: unrecognized selector (the owning action writes its transition)");
}

// Equal transitions have equal names, so the name alone keeps the hash in step with isEqual. It
// changes with setName, so do not rename a transition held in a hashed collection.
size_t KXTransition::hash() const { return std::hash<std::string>()(name_); }

plat::Ref<plat::Object> KXTransition::copyObject() const
{
    // The constructor looks up the provider's effect by name; the next line replaces it so that an
    // effect set by hand carries over. Effect and sound are shared with the copy, and the delegate
    // is not passed on.
    auto copy = plat::make<KXTransition>(name_);
    copy->effect_ = effect_;
    copy->sound_ = sound_;
    copy->duration_ = duration_;
    copy->soundMode_ = soundMode_;
    copy->stopsOnMouseClick_ = stopsOnMouseClick_;
    copy->kept_ = kept_;
    return copy;
}

std::string KXTransition::description() const { return plat::format("<KXTransition: %@, %@ s>", { name_, duration_ }); }

// The duration written to the file, which may differ from duration_. With 1.5 seconds set,
// "Ripple" stores 1.5, no transition stores 0.001 and "Stars" stores 0.
double KXTransition::storedDuration() const
{
    if (name_ == KXNoTransitionName) return 0.001;
    if (name_ == kStarsName) return 0;
    return duration_;
}

// The class name for no transition is the one the loading method checks to force a duration of 0.
// A name outside both tables, such as "Stars", gives an empty string.
std::string KXTransition::extraClassNameForStoring() const
{
    if (name_ == KXNoTransitionName) return kFastestClassName;
    if (contains(compositionTransitionNames(), name_)) return kCompositionClassName;
    if (contains(quickTimeTransitionNames(), name_)) return kQuickTimeClassName;
    return {};
}

std::vector<std::string> KXTransition::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // "Ripple" gives "name", "_duration" and "_compositionName", while "Fade" gets
    // "_transitionName" as its third key. The extra key carries the same name again. Kept keys
    // follow last.
    std::vector<std::string> keys { "name", "_duration" };
    if (contains(compositionTransitionNames(), name_))
        keys.push_back("_compositionName");
    else if (contains(quickTimeTransitionNames(), name_))
        keys.push_back("_transitionName");
    for (const std::string& key : kept_.keys()) keys.push_back(key);
    return keys;
}

std::vector<std::string> KXTransition::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    // Both table-specific name keys are listed, since the kind of transition is not known before
    // its name has been read.
    return { "name", "_duration", "_soundMode", "_compositionName", "_transitionName" };
}

// Takes values under keys the class has no accessor for. They come back out through
// extraValueForUndefinedKey, and keysForExtraStoringWithCodingContext adds their keys to the
// stored ones.
bool KXTransition::setExtraValueForUndefinedKey(const plat::Value& value, const std::string& key)
{
    // Stored values are plain property lists here: nothing of them is made into objects.
    kept_.set(key, value);
    return true;
}

std::optional<plat::Value> KXTransition::extraValueForUndefinedKey(const std::string& key) const
{
    if (const plat::Value* value = kept_.find(key)) return *value;
    return std::nullopt;
}
