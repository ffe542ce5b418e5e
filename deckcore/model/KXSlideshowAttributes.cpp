/*
 * Connects the slideshow settings to their stored dictionary form and makes settings from one.
 * configure gives each stored key a reader and a writer, and keysForExtraStoringWithCodingContext
 * names the same nine keys, so a new stored setting needs both. Default settings and dictionary
 * values go through attributesWithDictionary, which falls back to fresh settings when the stored
 * form cannot be read.
 */
#include "deckcore/model/KXSlideshowAttributes.h"

#include "deckcore/model/KXTransition.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/runtime/Exception.h"
#include "platform/runtime/Format.h"

#include <cmath>

// The stored keys read values of any kind: a stored form from another version or another program
// must not raise while it loads, and takes the tolerant rules of the header.
struct KXSlideshowAttributesStoring {
    using Flag = bool KXSlideshowAttributes::*;

    // One pair of accessors serves every flag: the member pointer is captured by value and applied
    // to whichever settings are read or written.
    static void flag(plat::Class& c, const char* key, Flag field)
    {
        c.key<KXSlideshowAttributes>(
            key, [field](const KXSlideshowAttributes& a) { return plat::Value(a.*field); },
            [field](KXSlideshowAttributes& a, const plat::Value& value) {
                if (value.isNumber()) a.*field = value.asBool();
            });
    }

    static void configure(plat::Class& c)
    {
        c.adopt(EXKeyValueCoding::protocol());
        // Reads through transition(), not the field, so storing settings that never had one makes
        // a default transition and writes it.
        c.key<KXSlideshowAttributes>(
            "transition", [](const KXSlideshowAttributes& a) { return plat::Value(a.transition()); },
            [](KXSlideshowAttributes& a, const plat::Value& value) {
                if (auto* transition = value.asObject<KXTransition>()) a.setTransition(transition);
            });
        flag(c, "startsNextSlideAutomatically", &KXSlideshowAttributes::startsNextSlideAutomatically_);
        c.key<KXSlideshowAttributes>(
            "durationBetweenSlides",
            [](const KXSlideshowAttributes& a) { return plat::Value(a.durationBetweenSlides_); },
            [](KXSlideshowAttributes& a, const plat::Value& value) {
                // Unlike a flag, a wrong kind of value resets the duration: 2.5 stays 2.5, while
                // -3, infinity and a text all give 0.
                const double seconds = value.isNumber() ? value.asDouble() : 0;
                a.durationBetweenSlides_ = std::isfinite(seconds) && seconds >= 0 ? seconds : 0;
            });
        flag(c, "stopsAfterEnd", &KXSlideshowAttributes::stopsAfterEnd_);
        flag(c, "useClickOnExitCard", &KXSlideshowAttributes::useClickOnExitCard_);
        flag(c, "useKeystrokeOnExitCard", &KXSlideshowAttributes::useKeystrokeOnExitCard_);
        flag(c, "soundEndOnExitCard", &KXSlideshowAttributes::soundEndOnExitCard_);
        flag(c, "leavesLastPictureOnExit", &KXSlideshowAttributes::leavesLastPictureOnExit_);
        flag(c, "returnsToOriginalCard", &KXSlideshowAttributes::returnsToOriginalCard_);
    }
};

QUOR_DEFINE_CLASS(KXSlideshowAttributes, "KXSlideshowAttributes", KXSlideshowAttributesStoring::configure)

KXSlideshowAttributes::~KXSlideshowAttributes() = default;

std::vector<std::string> KXSlideshowAttributes::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    return { "transition", "startsNextSlideAutomatically", "durationBetweenSlides", "stopsAfterEnd",
        "useClickOnExitCard", "useKeystrokeOnExitCard", "soundEndOnExitCard", "leavesLastPictureOnExit",
        "returnsToOriginalCard" };
}

plat::Ref<KXSlideshowAttributes> KXSlideshowAttributes::attributesWithDictionary(const plat::Value& dictionary)
{
    plat::Ref<KXSlideshowAttributes> made;
    if (dictionary.isDictionary()) {
        try {
            // If reading throws, the assignment never happens, so a half-read object is dropped
            // and the fresh settings below are returned.
            made = objectWithExtraDictionary<KXSlideshowAttributes>(dictionary);
        } catch (const plat::Exception& e) {
            plat::log(plat::format("Stored slideshow settings could not be read: %@", { e.reason() }));
        }
    }
    return made ? made : plat::make<KXSlideshowAttributes>();
}

plat::Ref<KXSlideshowAttributes> KXSlideshowAttributes::defaultSlideshowAttributes()
{
    return attributesWithDictionary(
        plat::UserDefaults::standardUserDefaults()->objectForKey(KXSlideshowAttributesKeyString));
}

// An object comes back itself, not as a copy, so changes to the result reach the original. A
// dictionary that cannot be read still gives fresh settings; null means only the wrong kind of
// value.
plat::Ref<KXSlideshowAttributes> KXSlideshowAttributes::attributesFromValue(const plat::Value& value)
{
    if (auto* attributes = value.asObject<KXSlideshowAttributes>()) return plat::Ref<KXSlideshowAttributes>(attributes);
    if (value.isDictionary()) return attributesWithDictionary(value);
    return nullptr;
}

KXTransition* KXSlideshowAttributes::transition() const
{
    // Kept after the first read, so later reads give the same object and changes made to it stay.
    // Setting null makes the next read build a new one.
    if (!transition_) transition_ = plat::make<KXTransition>();
    return transition_.get();
}

void KXSlideshowAttributes::setTransition(KXTransition* transition) { transition_ = transition; }
