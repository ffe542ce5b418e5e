// The base of the special-access actions (button scanner, stepper and lister): they let a user who
// cannot aim a mouse work the buttons of a card one at a time. The base owns the highlight (at
// most one button, shown by the button's special-access highlight) and the audio cue announcing
// each highlighted button: nothing (0), the button's title spoken by the speech manager (1), or a
// custom sound chosen by the author (2), played as the action media player's foreground sound.
//
// Stored keys: the base's, then "audioCueType" (integer) and "audioMediaUID" (the media item's
// UID). Exchange XML: the base's attributes plus "audioType" (the cue's name) and, with a media
// item, "audioMediaUID". The HTML5 dictionary adds "audioCueType" and "src": the custom sound's
// file, or for the spoken cue one entry per usable titled button with its title spoken into a
// sound file of the export.
//
// The custom sound is opened from the media item on first need and kept; a new media item lets
// it go (and stops it when it plays). Unhighlighting stops only the cue's own sound, never a
// foreground sound someone else started. Main thread only.
#pragma once

#include "deckcore/actions/KXAction.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/speech/VLMSpeechManager.h"
#include "deckcore/util/objects/KXMediaCopySupport.h"
#include "platform/foundation/Timer.h"

#include <functional>
#include <optional>
#include <vector>

class KXMovie;
class KXNewMedia;

// The attributes announced by the special-access actions' setters.
class KXSpecialAccessAudioCueAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXSpecialAccessAudioMediaAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
// Marks the special-access actions (adopts the two attributes above).
class KXSpecialAccessActionAttributes {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXSpecialAccessActionAttributes() = default;
};

enum KXSpecialAccessAudioCue : int32_t {
    KXSpecialAccessAudioCueNone = 0,
    KXSpecialAccessAudioCueButtonName = 1,
    KXSpecialAccessAudioCueCustom = 2,
};

class KXSpecialAccessAction : public KXNBAAction,
                              public KXEventResponderAction,
                              public KXSpecialAccessActionAttributes,
                              public KXMediaCopySupport,
                              public VLMSpeechRequestor {
    QUOR_OBJECT(KXSpecialAccessAction, KXNBAAction)
public:
    KXSpecialAccessAction();

    // The platform's "not found" index: no button highlighted.
    static constexpr uint32_t notFound = 0x7FFFFFFF;

    // MARK: The audio cue

    int32_t audioCueType() const { return audioCueType_; }
    // Undoable ("KXButtonScannerSetAudioCueType"), announced; nothing for an equal value.
    void setAudioCueType(int32_t type);
    // The exchange name of a cue; empty for a value without one.
    static std::string audioCueTypeString(int32_t type);
    std::string audioCueTypeString() const { return audioCueTypeString(audioCueType_); }

    KXNewMedia* audioMedia() const { return audioMedia_.get(); }
    // Undoable (under the same name), announced; nothing for the item held. The sound opened for
    // the previous item is let go.
    void setAudioMedia(KXNewMedia* media);
    KXUID* audioMediaUID() const;
    // Resolved in the shared media accessor; an unknown UID sets no media.
    void setAudioMediaUID(KXUID* uid);

    std::vector<plat::Ref<KXUID>> mediaUIDs() override;
    std::vector<plat::Ref<KXUID>> ownedMediaUIDs() override { return mediaUIDs(); }

    // The custom sound, opened from the media item's file on first need and kept; null without
    // media or when it cannot be opened.
    KXMovie* sound();

    // MARK: Highlight

    plat::Object* highlightedObject() const { return highlightedObject_.get(); }
    // Switches the highlight of the button held off (and ends its cue), then on the new one
    // (and starts its cue); null leaves none. The same button again repeats its cue.
    void highlightObject(plat::Object* button);
    virtual void didHighlightObject(plat::Object* button);
    virtual void didUnhighlightObject(plat::Object* button);

    // Speaks through the speech manager, queued behind what is speaking, parsed, for this action.
    void speakText(const std::string& text);
    // Drops everything this action asked the speech manager to say.
    void cancelPreviousSpeak();

    // MARK: For the subclasses

    // The buttons the action works on (none in the base) and whether it may work on an object
    // (nothing in the base).
    virtual std::vector<plat::Ref<plat::Object>> availableButtons() { return {}; }
    virtual bool canUseObject(plat::Object*) { return false; }

    bool canBeStopped() const override { return true; }

    // MARK: Exchange and web export

    bool canBeStoredAsXMLElement() const override { return true; }
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const override;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context) override;
    plat::Value HTML5DictionaryRepresentationInContext(plat::Object* context) override;
    plat::Value HTML5UnsupportedFeaturesForDocumentType(const std::string&) override { return {}; }

    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    // The class's own keys only (the placeholders of older builds kept every key).
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override
    {
        return keysForExtraStoringWithCodingContext(context);
    }

protected:
    ~KXSpecialAccessAction() override;

    // The "src" entries of the spoken cue: each usable titled button's title spoken into a new
    // temporary AIFF file, made a media item and added to the export.
    plat::Array spokenTitleEntriesForHTML5(plat::Object* context);

private:
    // Tells the speech manager this requestor goes (teardown).
    void requestorWillBecomeInvalid();
    void setAudioCueTypeWithoutUndo(int32_t type);
    void setAudioMediaWithoutUndo(KXNewMedia* media);
    void forgetSound();

    int32_t audioCueType_ = KXSpecialAccessAudioCueNone;
    plat::Ref<KXNewMedia> audioMedia_;
    plat::Ref<KXMovie> sound_;
    plat::Ref<plat::Object> highlightedObject_;
    // Stored UID read before its media item was registered: kept so that saving loses nothing.
    plat::Ref<KXUID> unresolvedMediaUID_;
};

// Shared by the subclasses: a scheduled call on the main run loop in the default mode that holds
// its action weakly (an action that goes takes its pending call along). Delays that are not
// finite or negative run at once; longer than a day waits a day.
plat::Ref<plat::Timer> KXSpecialAccessScheduleAfterDelay(
    plat::Object* target, double seconds, std::function<void(plat::Object*)> work);
// A stored or exchanged number: a number, or a text that is one finite number as a whole; NaN
// for anything else.
double KXSpecialAccessNumber(const plat::Value& value);
// A stored flag: a Boolean, a number (not 0) or a text read as the exchange form reads flags;
// nothing for anything else.
std::optional<bool> KXSpecialAccessFlag(const plat::Value& value);
// Whether the key's characters (the platform's key events carry no characters ignoring
// modifiers: their characters) contain one of `set`.
bool KXSpecialAccessKeyCharactersContain(plat::Event* event, const char* set);
