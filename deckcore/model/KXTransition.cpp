/*
 * Keeps a transition's name and effect in step and makes changes to it undoable and observable.
 * The undoable setters share one order: leave if the value has not changed, record the old value
 * with the delegate's undo manager, announce, store, announce again. A recorded action calls the
 * same setter, so an undo is announced like an ordinary change. Effects are looked up by name in
 * the shared provider, and transitions of one name hold the same object. Copying and comparing
 * work on the fields directly, past the setters.
 */
#include "deckcore/model/KXTransition.h"

#include "deckcore/model/KXTransitionEffect.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/system/DeckcoreID.h"
#include "deckcore/util/system/KXExecutableResourceProvider.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kOppositesListName = "OppositeTransitions";

// `change` is 1 before the value is stored and 2 after it, so the transition still holds the old
// value at the first call and the new one at the second.
void announce(uint32_t change, const plat::Protocol& attribute, KXTransition* transition)
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        change, &attribute, transition);
}

// Durations closer than a hundred-thousandth of the larger (1 standing in for 0) are the same:
// a field's round trip through its text must not make an undo step.
bool sameDuration(double a, double b)
{
    // For 2 and 2.00001 the limit is about 2e-5 and the gap 1e-5, so they are the same; 2 and
    // 2.001 differ. Without the 1 for zero, 0 and 0.000001 would differ, because the limit would
    // shrink to a fraction of the tiny value.
    auto magnitude = [](double x) { return x == 0 ? 1.0 : std::fabs(x); };
    return std::fabs(a - b) <= 1e-5 * std::max(magnitude(a), magnitude(b));
}

} // namespace

// The display name is declared as a plain attribute because it has no setter: it is computed from
// the name. The name, sound, duration and playback mode have setters that record undo.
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

KXTransition::KXTransition()
    : KXTransition(KXNoTransitionName)
{
}

KXTransition::KXTransition(std::string name)
    : name_(std::move(name))
{
    // An empty name is not looked up and leaves the effect null. A name the provider lacks is kept
    // too, with a null effect; transitionWithName refuses such a name instead.
    if (!name_.empty())
        effect_ = KXTransitionEffectProvider::sharedTransitionEffectProvider()->transitionEffectWithName(name_);
}

const std::vector<std::string>& KXTransition::compositionTransitionNames()
{
    // Built on the first call and kept until the program ends, so callers may hold the returned
    // reference.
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

bool KXTransition::isTransitionName(const std::string& name)
{
    // "No Transition" passes even when no effect file can be read, since the provider adds that
    // effect itself.
    return !name.empty()
        && KXTransitionEffectProvider::sharedTransitionEffectProvider()->transitionEffectWithName(name);
}

plat::Ref<KXTransition> KXTransition::transitionWithName(const std::string& name)
{
    if (!isTransitionName(name)) return nullptr;
    return plat::make<KXTransition>(name);
}

plat::Ref<KXTransition> KXTransition::oppositeTransitionForTransition(KXTransition* transition)
{
    if (!transition) return nullptr;
    const plat::Value opposites = DeckcoreID::extraDictionaryNamed(kOppositesListName);
    // The list maps a transition's name to its opposite's name. A missing list or entry, a value
    // that is not a string and an empty string all count as having no opposite.
    const plat::Value* opposite
        = opposites.isDictionary() ? opposites.asDictionary().find(transition->transitionName()) : nullptr;
    // This returns the given object, not a copy, so a caller that changes the result changes its
    // own transition.
    if (!opposite || !opposite->isString() || opposite->asString().empty()) return plat::Ref<KXTransition>(transition);
    plat::Ref<KXTransition> result = transitionWithName(opposite->asString());
    // The new transition has no delegate yet, so this records no undo step. Only the duration is
    // carried over; sound, playback mode and the mouse-click flag keep their defaults.
    if (result) result->setDuration(transition->duration());
    return result;
}

std::string KXTransition::displayName() const
{
    return KXTransitionEffectProvider::sharedTransitionEffectProvider()->displayNameForTransitionEffectWithName(name_);
}

void KXTransition::setName(const std::string& name)
{
    if (name == name_) return;
    // A new name drops whatever effect was set, an external one included. Setting the same name
    // again returns above and keeps it.
    effect_ = nullptr;
    name_ = name;
    if (!name_.empty())
        effect_ = KXTransitionEffectProvider::sharedTransitionEffectProvider()->transitionEffectWithName(name_);
}

void KXTransition::setEffect(KXTransitionEffect* effect)
{
    // The identity test also covers null against null. Effects are compared by value after that,
    // so an equal effect leaves the present object in place, while null clears it because no
    // effect equals null.
    if (effect == effect_.get() || (effect_ && effect_->isEqual(effect))) return;
    effect_ = effect;
}

void KXTransition::setTransitionName(const std::string& name)
{
    if (name == name_) return;
    if (plat::UndoManager* undo = undoManager(); undo && undo->isUndoRegistrationEnabled()) {
        undo->setActionName(KXLocalizedUndoActionName("Change Transition Effect"));
        // The action holds its own reference, so the transition lives as long as the action does.
        // The old name is captured here because setName overwrites it below.
        undo->registerUndo(this, [self = plat::Ref<KXTransition>(this), old = name_] { self->setTransitionName(old); });
    }
    announce(1, KXTransitionNameAttribute::protocol(), this);
    // Name and effect both change between the two announcements, so at the second one the effect
    // already belongs to the new name.
    setName(name);
    announce(2, KXTransitionNameAttribute::protocol(), this);
}

void KXTransition::setDuration(double seconds)
{
    // A change within the tolerance is dropped, not stored: with 1.5 held, setting 1.500001 leaves
    // exactly 1.5.
    if (sameDuration(seconds, duration_)) return;
    if (plat::UndoManager* undo = undoManager(); undo && undo->isUndoRegistrationEnabled()) {
        undo->setActionName(KXLocalizedUndoActionName("Set Transition Duration"));
        undo->registerUndo(this, [self = plat::Ref<KXTransition>(this), old = duration_] { self->setDuration(old); });
    }
    announce(1, KXTransitionDurationAttribute::protocol(), this);
    duration_ = seconds;
    announce(2, KXTransitionDurationAttribute::protocol(), this);
}

void KXTransition::setSound(plat::Object* sound)
{
    // Identity decides here, unlike in isEqual: another sound object with an equal value is still
    // stored, announced and recorded.
    if (sound == sound_.get()) return;
    if (plat::UndoManager* undo = undoManager(); undo && undo->isUndoRegistrationEnabled()) {
        undo->setActionName(KXLocalizedUndoActionName("Set Transition Sound"));
        // `old` is a counted reference, which keeps the replaced sound alive until the action is
        // run or discarded.
        undo->registerUndo(this, [self = plat::Ref<KXTransition>(this), old = sound_] { self->setSound(old.get()); });
    }
    announce(1, KXTransitionSoundAttribute::protocol(), this);
    sound_ = sound;
    announce(2, KXTransitionSoundAttribute::protocol(), this);
}

void KXTransition::setSoundPlaybackMode(int32_t mode)
{
    if (mode == soundMode_) return;
    if (plat::UndoManager* undo = undoManager(); undo && undo->isUndoRegistrationEnabled()) {
        undo->setActionName(KXLocalizedUndoActionName("Set Transition Sound Playback Mode"));
        undo->registerUndo(
            this, [self = plat::Ref<KXTransition>(this), old = soundMode_] { self->setSoundPlaybackMode(old); });
    }
    announce(1, KXTransitionSoundPlaybackModeAttribute::protocol(), this);
    soundMode_ = mode;
    announce(2, KXTransitionSoundPlaybackModeAttribute::protocol(), this);
}

bool KXTransition::hasExternalEffect() const { return effect_ && effect_->isExternal(); }

plat::UndoManager* KXTransition::undoManager()
{
    // The delegate is called through a plain pointer, so an owner must clear it with
    // setDelegate(nullptr) before it goes away if the transition can outlive it.
    return delegate_ ? delegate_->undoManagerForTransition(this) : nullptr;
}

bool KXTransition::hasUnsupportedHTML5FeaturesForDocumentType(const std::string&)
{
    // The name alone decides, so the answer is the same for each document type and whatever effect
    // is set.
    return KXTransitionEffectProvider::isUnsupportedTransitionEffectName(name_);
}

plat::Value KXTransition::HTML5UnsupportedFeaturesForDocumentType(const std::string&)
{
    // The list has one entry whether or not the transition is supported;
    // hasUnsupportedHTML5FeaturesForDocumentType is the test.
    return plat::Value(plat::Array { plat::Value(HTML5UnsupportedFunctionalityDescription()) });
}

std::string KXTransition::HTML5UnsupportedFunctionalityDescription()
{
    // Without the "Export" table the English text.
    const std::string format = KXExecutableResourceProvider::sharedInstance()->localizedStringForKeyValueTable(
        "KXHTML5UnsupportedFeatureTransition", "The transition \u201c%@\u201d", "Export");
    return plat::format(format, { displayName() });
}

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

bool KXTransition::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    if (!other || !other->isKindOf<KXTransition>()) return false;
    // When the other object is of a subclass, it decides. The reversed call cannot bounce back,
    // because this object is not of that subclass.
    if (&other->isa() != &isa() && other->isKindOf(isa())) return other->isEqual(this);
    auto* transition = static_cast<const KXTransition*>(other);
    bool sameSound = sound_ ? sound_->isEqual(transition->sound_.get()) : !transition->sound_;
    // Durations must match exactly here: 2 and 2.00001 are unequal, though setDuration treats them
    // as the same. The effect and the kept keys are not compared.
    return name_ == transition->name_ && duration_ == transition->duration_ && sameSound
        && soundMode_ == transition->soundMode_ && stopsOnMouseClick_ == transition->stopsOnMouseClick_;
}

// Equal transitions have equal names, so they hash alike. Renaming changes the hash, so a
// transition must not be renamed while it is a key in a hashed collection.
size_t KXTransition::hash() const { return std::hash<std::string>()(name_); }

plat::Ref<plat::Object> KXTransition::copyObject() const
{
    auto copy = plat::make<KXTransition>(name_);
    // Replaces the effect the constructor found by name, so that an external effect survives the
    // copy. Writing the fields directly records no undo and announces nothing. The delegate is
    // left out: the copy's owner sets its own.
    copy->effect_ = effect_;
    copy->sound_ = sound_;
    copy->duration_ = duration_;
    copy->soundMode_ = soundMode_;
    copy->stopsOnMouseClick_ = stopsOnMouseClick_;
    copy->kept_ = kept_;
    return copy;
}

std::string KXTransition::description() const { return plat::format("<KXTransition: %@, %@ s>", { name_, duration_ }); }
