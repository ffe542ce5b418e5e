// Double until issue 35 (Player II): the settings of a slideshow. The double holds the seven
// settings the player reads, made from a stored dictionary (the user defaults' entry under
// "KXSlideshowAttributesKeyString" or a slideshow action's attributes) with the stored keys
// "transition", "startsNextSlideAutomatically", "durationBetweenSlides", "stopsAfterEnd",
// "returnsToOriginalCard", "useClickOnExitCard" and "useKeystrokeOnExitCard"; absent keys keep
// the defaults below. Change notices, the dialog and the remaining stored keys come with the
// real class. Main thread only.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

class KXTransition;
namespace plat {
class Event;
}

inline constexpr const char* KXSlideshowAttributesKeyString = "KXSlideshowAttributesKeyString";
inline constexpr const char* KXSlideshowDidChangeAttributesNotification = "KXSlideshowDidChangeAttributesNotification";

class KXSlideshowAttributes : public plat::Object {
    QUOR_OBJECT(KXSlideshowAttributes, plat::Object)
public:
    KXSlideshowAttributes() = default;
    // From a stored dictionary (anything else: the defaults).
    static plat::Ref<KXSlideshowAttributes> attributesWithDictionary(const plat::Value& dictionary);
    // From the user defaults' "KXSlideshowAttributesKeyString".
    static plat::Ref<KXSlideshowAttributes> defaultSlideshowAttributes();
    // The attributes a value names: the object itself, or one made from a dictionary; null else.
    static plat::Ref<KXSlideshowAttributes> attributesFromValue(const plat::Value& value);

    bool startsNextSlideAutomatically() const { return startsNextSlideAutomatically_; }
    void setStartsNextSlideAutomatically(bool flag) { startsNextSlideAutomatically_ = flag; }
    double durationBetweenSlides() const { return durationBetweenSlides_; }
    void setDurationBetweenSlides(double seconds) { durationBetweenSlides_ = seconds; }
    bool stopsAfterEnd() const { return stopsAfterEnd_; }
    void setStopsAfterEnd(bool flag) { stopsAfterEnd_ = flag; }
    bool returnsToOriginalCard() const { return returnsToOriginalCard_; }
    void setReturnsToOriginalCard(bool flag) { returnsToOriginalCard_ = flag; }
    bool useClickOnExitCard() const { return useClickOnExitCard_; }
    void setUseClickOnExitCard(bool flag) { useClickOnExitCard_ = flag; }
    bool useKeystrokeOnExitCard() const { return useKeystrokeOnExitCard_; }
    void setUseKeystrokeOnExitCard(bool flag) { useKeystrokeOnExitCard_ = flag; }
    // Whether the key `event` is one the setting covers (every key press while it is on).
    bool useKeystrokeOnExitCardForEvent(plat::Event* event) const;
    // Made ("No Transition") on the first read when none was set.
    KXTransition* transition() const;
    void setTransition(KXTransition* transition);

protected:
    ~KXSlideshowAttributes() override;

private:
    mutable plat::Ref<KXTransition> transition_;
    double durationBetweenSlides_ = 3;
    bool startsNextSlideAutomatically_ = true;
    bool stopsAfterEnd_ = false;
    bool returnsToOriginalCard_ = false;
    bool useClickOnExitCard_ = false;
    bool useKeystrokeOnExitCard_ = false;
};
