// The settings of a picture or card slideshow: the transition between slides, the time a slide
// stays, whether slides advance by themselves, how the show ends (after the last slide or never,
// by a click or a key, leaving the last picture) and two settings only the clients read (the
// sound at the end, going back to the card where the show began). The player's slideshow, the
// slideshow actions and the slideshow dialog share it.
//
// Stored form (property-list coding, EXKeyValueCoding.h): the keys "transition",
// "startsNextSlideAutomatically", "durationBetweenSlides", "stopsAfterEnd", "useClickOnExitCard",
// "useKeystrokeOnExitCard", "soundEndOnExitCard", "leavesLastPictureOnExit" and
// "returnsToOriginalCard", in that order. The user's default settings are such a dictionary in
// the user defaults under "KXSlideshowAttributesKeyString". Reading is tolerant: a flag takes
// only a number or a boolean (anything else leaves it as it was), a duration that is not a
// finite number of at least 0 reads as 0, a transition that is not a stored transition is
// skipped. Unknown keys are ignored. Main thread only.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/runtime/Class.h"
#include "platform/runtime/Value.h"

#include <string>
#include <vector>

class KXTransition;
namespace plat {
class Event;
}

inline constexpr const char* KXSlideshowAttributesKeyString = "KXSlideshowAttributesKeyString";
// Posted by whoever changes the default settings; slideshows take them again.
inline constexpr const char* KXSlideshowDidChangeAttributesNotification = "KXSlideshowDidChangeAttributesNotification";
// Its user info's array of the keys of the settings that changed.
inline constexpr const char* KXSlideshowAttributesNotificationModifiedSetting
    = "KXSlideshowAttributesNotificationModifiedSetting";

class KXSlideshowAttributes : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXSlideshowAttributes, plat::Object)
public:
    // Every flag off, no time between slides, the transition made on first read.
    KXSlideshowAttributes() = default;

    // The user's default settings (the user defaults' "KXSlideshowAttributesKeyString"); without
    // a stored value, or with one that does not make settings, new settings as above.
    static plat::Ref<KXSlideshowAttributes> defaultSlideshowAttributes();
    // Settings made from a stored dictionary; anything that does not make settings gives new
    // settings.
    static plat::Ref<KXSlideshowAttributes> attributesWithDictionary(const plat::Value& dictionary);
    // The settings a value names: the object itself, or settings made from a dictionary; null
    // for anything else.
    static plat::Ref<KXSlideshowAttributes> attributesFromValue(const plat::Value& value);

    bool startsNextSlideAutomatically() const { return startsNextSlideAutomatically_; }
    void setStartsNextSlideAutomatically(bool flag) { startsNextSlideAutomatically_ = flag; }
    double durationBetweenSlides() const { return durationBetweenSlides_; }
    void setDurationBetweenSlides(double seconds) { durationBetweenSlides_ = seconds; }
    bool stopsAfterEnd() const { return stopsAfterEnd_; }
    void setStopsAfterEnd(bool flag) { stopsAfterEnd_ = flag; }
    // A click on the last slide ends the show.
    bool useClickOnExitCard() const { return useClickOnExitCard_; }
    void setUseClickOnExitCard(bool flag) { useClickOnExitCard_ = flag; }
    // A key ends the show, on any slide; the event is not looked at here (the picture show's
    // settings look at it).
    virtual bool useKeystrokeOnExitCard(plat::Event* event = nullptr) const
    {
        (void)event;
        return useKeystrokeOnExitCard_;
    }
    void setUseKeystrokeOnExitCard(bool flag) { useKeystrokeOnExitCard_ = flag; }
    bool soundEndOnExitCard() const { return soundEndOnExitCard_; }
    void setSoundEndOnExitCard(bool flag) { soundEndOnExitCard_ = flag; }
    // At the end the last picture stays until a click or a key ends the show.
    bool leavesLastPictureOnExit() const { return leavesLastPictureOnExit_; }
    void setLeavesLastPictureOnExit(bool flag) { leavesLastPictureOnExit_ = flag; }
    bool returnsToOriginalCard() const { return returnsToOriginalCard_; }
    void setReturnsToOriginalCard(bool flag) { returnsToOriginalCard_ = flag; }
    // Never on: clicks and keys do not step a slideshow (the picture show's settings step by
    // both). Not stored.
    virtual bool useClickOnNextSlide() const { return false; }
    virtual bool useKeystrokeOnNextSlide() const { return false; }
    // Made (a new default transition) on the first read when none was set.
    KXTransition* transition() const;
    void setTransition(KXTransition* transition);

    // MARK: Storing
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    const plat::Class* extraClassWithFixedStoringKeys() const override { return &classObject(); }

protected:
    ~KXSlideshowAttributes() override;

private:
    friend struct KXSlideshowAttributesStoring;

    mutable plat::Ref<KXTransition> transition_;
    double durationBetweenSlides_ = 0;
    bool startsNextSlideAutomatically_ = false;
    bool stopsAfterEnd_ = false;
    bool useClickOnExitCard_ = false;
    bool useKeystrokeOnExitCard_ = false;
    bool soundEndOnExitCard_ = false;
    bool leavesLastPictureOnExit_ = false;
    bool returnsToOriginalCard_ = false;
};
