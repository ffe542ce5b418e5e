/*
 * Builds slideshow settings from a stored dictionary, from the user defaults or from a value that
 * may already hold the object. Dictionaries take one path, attributesWithDictionary, which starts
 * from the member defaults and overwrites a field only when the stored value has the expected
 * kind. The transition is the exception: it stays null until one is stored or set, and the first
 * read then makes it.
 */
#include "deckcore/player/KXSlideshowAttributes.h"

#include "deckcore/transition/KXTransition.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Event.h"

QUOR_DEFINE_CLASS(KXSlideshowAttributes, "KXSlideshowAttributes")

KXSlideshowAttributes::~KXSlideshowAttributes() = default;

plat::Ref<KXSlideshowAttributes> KXSlideshowAttributes::attributesWithDictionary(const plat::Value& dictionary)
{
    auto attributes = plat::make<KXSlideshowAttributes>();
    if (!dictionary.isDictionary()) return attributes;
    auto flag = [&](const char* key, bool& field) {
        // A value of another kind leaves the default: the text "0" under
        // startsNextSlideAutomatically still gives true.
        if (const plat::Value& value = dictionary[key]; value.isNumber()) field = value.asBool();
    };
    flag("startsNextSlideAutomatically", attributes->startsNextSlideAutomatically_);
    flag("stopsAfterEnd", attributes->stopsAfterEnd_);
    flag("returnsToOriginalCard", attributes->returnsToOriginalCard_);
    flag("useClickOnExitCard", attributes->useClickOnExitCard_);
    flag("useKeystrokeOnExitCard", attributes->useKeystrokeOnExitCard_);
    if (const plat::Value& seconds = dictionary["durationBetweenSlides"]; seconds.isNumber())
        attributes->durationBetweenSlides_ = seconds.asDouble();
    const plat::Value& transition = dictionary["transition"];
    // A live transition object is shared as it is; a dictionary needs at least a text "name". In
    // other cases the field stays null and transition() fills it later.
    if (auto* object = transition.asObject<KXTransition>()) {
        attributes->transition_ = object;
    } else if (transition.isDictionary() && transition["name"].isString()) {
        if (plat::Ref<KXTransition> made = KXTransition::transitionWithName(transition["name"].asString())) {
            if (transition["_duration"].isNumber()) made->setDuration(transition["_duration"].asDouble());
            attributes->transition_ = made;
        }
    }
    return attributes;
}

plat::Ref<KXSlideshowAttributes> KXSlideshowAttributes::defaultSlideshowAttributes()
{
    return attributesWithDictionary(
        plat::UserDefaults::standardUserDefaults()->objectForKey(KXSlideshowAttributesKeyString));
}

plat::Ref<KXSlideshowAttributes> KXSlideshowAttributes::attributesFromValue(const plat::Value& value)
{
    if (auto* attributes = value.asObject<KXSlideshowAttributes>()) return plat::Ref<KXSlideshowAttributes>(attributes);
    // Checked here because attributesWithDictionary would answer defaults for other kinds, where
    // callers of this method must get null.
    if (value.isDictionary()) return attributesWithDictionary(value);
    return nullptr;
}

bool KXSlideshowAttributes::useKeystrokeOnExitCardForEvent(plat::Event* event) const
{
    return useKeystrokeOnExitCard_ && event && event->type() == plat::EventType::KeyDown;
}

KXTransition* KXSlideshowAttributes::transition() const
{
    // The made object is kept, so later reads return the same one and changes to it last. After
    // setTransition(nullptr) the next read makes a fresh one.
    if (!transition_) transition_ = plat::make<KXTransition>();
    return transition_.get();
}

void KXSlideshowAttributes::setTransition(KXTransition* transition) { transition_ = transition; }
