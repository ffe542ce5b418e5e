/*
 * Gives a special-access action its audio cue: silence, the highlighted button's title spoken, or
 * a custom sound. Moving the highlight ends the cue of the button left behind and then starts that
 * of the new one. The cue's type and media each have a setter that registers undo and announces
 * the change, and a plain one that loading and XML import use. A media item that cannot be found
 * on loading is remembered by its UID, so that storing the action again does not lose the
 * reference. The web export writes the same settings into a dictionary.
 */
#include "deckcore/library/KXAccessCueAction.h"

#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXHTML5ExportContext.h"
#include "deckcore/actions/KXHTML5ExporterHelper.h"
#include "deckcore/controls/KXSystemControlAttributes.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "deckcore/media/KXNewMediaAccessor.h"
#include "deckcore/model/KXSystemButtonHighlightAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/util/coding/KXExchangeValues.h"
#include "deckcore/util/errors/KXError.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"
#include "platform/ui/Event.h"

#include <cmath>

QUOR_DEFINE_PROTOCOL(KXSpecialAccessAudioCueAttribute, "KXSpecialAccessAudioCueAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSpecialAccessAudioMediaAttribute, "KXSpecialAccessAudioMediaAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXSpecialAccessActionAttributes, "KXSpecialAccessActionAttributes",
    &KXSpecialAccessAudioCueAttribute::protocol(), &KXSpecialAccessAudioMediaAttribute::protocol())

namespace {

// The two key names serve both the class's keys and the list of keys to store, so they have to
// stay the same for stored documents to be read.
constexpr const char* kAudioCueTypeKey = "audioCueType";
constexpr const char* kAudioMediaUIDKey = "audioMediaUID";
// Shared by both undoable setters: a change of type and a change of media show the same action
// name.
constexpr const char* kCueUndoName = "KXButtonScannerSetAudioCueType";

// A stored UID as the loader gives it (an object), or its text.
plat::Ref<KXUID> UIDFromValue(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return plat::Ref<KXUID>(uid);
    if (value.isString()) return KXUID::UIDWithString(value.asString());
    // Any other kind of value counts as no UID, and the key's setter then leaves the media
    // untouched.
    return nullptr;
}

void announce(uint32_t change, const plat::Protocol& attribute, plat::Object* action)
{
    KXAttributeNotificationCenter::defaultCenter()->notifyChangeOfAttributeOfObjectWithUserInfo(
        change, &attribute, action);
}

} // namespace

QUOR_DEFINE_CLASS(KXSpecialAccessAction, "KXSpecialAccessAction", [](plat::Class& c) {
    using A = KXSpecialAccessAction;
    c.adopt(KXEventResponderAction::protocol());
    // This protocol has the cue and the media attribute as parents, so adopting it covers both.
    c.adopt(KXSpecialAccessActionAttributes::protocol());
    c.adopt(KXMediaCopySupport::protocol());
    c.key<A>(
        kAudioCueTypeKey, [](const A& a) { return plat::Value(int64_t(a.audioCueType())); },
        [](A& a, const plat::Value& value) {
            // A stored number that is no 32-bit integer is left out (the default stays).
            const double number = KXSpecialAccessNumber(value);
            // The finite test is needed beside the range: text that is no number arrives as NaN,
            // for which both comparisons are false. The range must hold before the cast, since
            // casting a double outside int32_t is undefined.
            if (!std::isfinite(number) || number < INT32_MIN || number > INT32_MAX) {
                plat::logFormat("A special-access action's stored cue %@ is no cue: left out.", { value });
                return;
            }
            a.setAudioCueTypeWithoutUndo(int32_t(number));
        });
    c.key<A>(
        kAudioMediaUIDKey,
        [](const A& a) {
            KXUID* uid = a.audioMediaUID();
            return uid ? plat::Value(plat::Ref<plat::Object>(uid)) : plat::Value();
        },
        [](A& a, const plat::Value& value) {
            plat::Ref<KXUID> uid = UIDFromValue(value);
            if (!uid) return;
            plat::Ref<KXNewMedia> media = KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get());
            // When the item is not found its UID is kept instead, and audioMediaUID goes on
            // answering it, so the next save writes it out again.
            if (media)
                a.setAudioMediaWithoutUndo(media.get());
            else
                a.unresolvedMediaUID_ = uid;
        });
})

KXSpecialAccessAction::KXSpecialAccessAction() = default;

KXSpecialAccessAction::~KXSpecialAccessAction() { requestorWillBecomeInvalid(); }

// MARK: The audio cue

std::string KXSpecialAccessAction::audioCueTypeString(int32_t type)
{
    switch (type) {
    case KXSpecialAccessAudioCueNone:
        return "KXSpecialAccessAudioCueNone";
    // Spelled so: it is the exchange form's name.
    case KXSpecialAccessAudioCueButtonName:
        return "KXSpecialAccessAudioCueButtomName";
    case KXSpecialAccessAudioCueCustom:
        return "KXSpecialAccessAudioCueCustom";
    // A number outside the three known cues can be stored; it has an empty name here and makes no
    // sound on highlight.
    default:
        return {};
    }
}

void KXSpecialAccessAction::setAudioCueType(int32_t type)
{
    // Setting the same type again leaves no undo step and sends no notice.
    if (type == audioCueType_) return;
    // Those who hear the announcements may let go of the action; this reference keeps it alive to
    // the end of the method.
    plat::Ref<KXSpecialAccessAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // Undoing runs this same setter with the old type, which in turn registers the way back.
        // The step holds a strong reference, so the action lives as long as the step does.
        manager->registerUndo(this, [self = keep, old = audioCueType_] { self->setAudioCueType(old); });
        manager->setActionName(KXLocalizedUndoActionName(kCueUndoName));
    }
    // Announced before the value is stored, so that observers can still read the old type; the
    // second notice follows once the new one is in place.
    announce(KXAttributeWillChange, KXSpecialAccessAudioCueAttribute::protocol(), this);
    setAudioCueTypeWithoutUndo(type);
    announce(KXAttributeDidChange, KXSpecialAccessAudioCueAttribute::protocol(), this);
}

void KXSpecialAccessAction::setAudioCueTypeWithoutUndo(int32_t type) { audioCueType_ = type; }

// A loaded item comes first; the remembered UID answers only while there is no item.
KXUID* KXSpecialAccessAction::audioMediaUID() const
{
    return audioMedia_ ? audioMedia_->mediaUID() : unresolvedMediaUID_.get();
}

void KXSpecialAccessAction::setAudioMedia(KXNewMedia* media)
{
    if (media == audioMedia_.get()) return;
    plat::Ref<KXSpecialAccessAction> keep(this);
    if (plat::UndoManager* manager = undoManager()) {
        // The step holds the old item by reference, so it is still there to put back after the
        // action has dropped it.
        manager->registerUndo(this, [self = keep, old = audioMedia_] { self->setAudioMedia(old.get()); });
        manager->setActionName(KXLocalizedUndoActionName(kCueUndoName));
    }
    announce(KXAttributeWillChange, KXSpecialAccessAudioMediaAttribute::protocol(), this);
    setAudioMediaWithoutUndo(media);
    announce(KXAttributeDidChange, KXSpecialAccessAudioMediaAttribute::protocol(), this);
}

void KXSpecialAccessAction::setAudioMediaWithoutUndo(KXNewMedia* media)
{
    audioMedia_ = media;
    // A new choice, even that of no media, replaces the UID left over from loading; otherwise
    // audioMediaUID would go on naming the old item.
    unresolvedMediaUID_ = nullptr;
    // The sound opened for the previous item would go on announcing it.
    forgetSound();
}

void KXSpecialAccessAction::setAudioMediaUID(KXUID* uid)
{
    KXUID* current = audioMediaUID();
    // The pointer test covers the case of both being null; the second one finds equal UIDs held in
    // different objects.
    if (uid == current || KXSameUID(uid, current)) return;
    plat::Ref<KXNewMedia> media = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid) : nullptr;
    setAudioMedia(media.get());
}

std::vector<plat::Ref<KXUID>> KXSpecialAccessAction::mediaUIDs()
{
    // Includes a UID whose item was not found, since audioMediaUID answers that as well.
    if (KXUID* uid = audioMediaUID()) return { plat::Ref<KXUID>(uid) };
    return {};
}

// Opens the sound on first use and keeps it until forgetSound. A failure is not remembered, so the
// next highlight tries again.
KXMovie* KXSpecialAccessAction::sound()
{
    if (sound_) return sound_.get();
    if (!audioMedia_) return nullptr;
    std::optional<std::string> path = audioMedia_->fullPathToMediaFileCreateIfNeeded(true);
    if (!path || path->empty()) return nullptr;
    plat::Error error;
    sound_ = KXMovie::movieWithURL(KXFileURLWithPath(*path), &error);
    if (!sound_) plat::logFormat("A special-access cue's sound cannot be opened: %@", { error.description() });
    return sound_.get();
}

void KXSpecialAccessAction::forgetSound()
{
    if (!sound_) return;
    // Taken out of the field first, so the action no longer refers to the sound while the player
    // stops it; the local reference keeps it alive until then.
    plat::Ref<KXMovie> old = std::move(sound_);
    KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
    // Stops the player only if this very sound is in the foreground, so that a sound started by
    // something else plays on.
    if (player->foregroundSound() == old.get()) player->stopSoundForObject(highlightedObject_.get());
}

// MARK: Highlight

void KXSpecialAccessAction::highlightObject(plat::Object* button)
{
    plat::Ref<KXSpecialAccessAction> keep(this);
    // The previous button is finished with before the new one begins. Going from A to B turns A's
    // highlight off, ends its cue, turns B's on and starts its cue. Passing null does only the
    // first half.
    if (plat::Ref<plat::Object> previous = std::move(highlightedObject_)) {
        if (auto* highlight = plat::query<KXSystemButtonSpecialAccessHighlightAttributes>(previous.get()))
            highlight->setSpecialAccessHighlightActive(false);
        didUnhighlightObject(previous.get());
    }
    highlightedObject_ = button;
    if (!button) return;
    // Keeps the button alive through the calls below, even if one of them moves the highlight on
    // and so drops the field's reference.
    plat::Ref<plat::Object> held(button);
    if (auto* highlight = plat::query<KXSystemButtonSpecialAccessHighlightAttributes>(button))
        highlight->setSpecialAccessHighlightActive(true);
    didHighlightObject(button);
}

// Starts the cue for the current type. A button without a title, or with an empty one, stays
// silent, and so does a custom cue whose sound cannot be opened.
void KXSpecialAccessAction::didHighlightObject(plat::Object* button)
{
    switch (audioCueType_) {
    case KXSpecialAccessAudioCueButtonName:
        if (auto* titled = plat::query<KXTitleAttributes>(button)) {
            const std::string title = titled->title();
            if (!title.empty()) speakText(title);
        }
        break;
    case KXSpecialAccessAudioCueCustom:
        if (KXMovie* custom = sound())
            KXActionMediaPlayer::sharedActionMediaPlayer()->startSoundForObject(custom, button);
        break;
    default:
        break;
    }
}

// The counterpart of didHighlightObject: speech is cancelled by requestor, a custom sound by
// comparing it with what the player has in the foreground.
void KXSpecialAccessAction::didUnhighlightObject(plat::Object* button)
{
    switch (audioCueType_) {
    case KXSpecialAccessAudioCueButtonName:
        cancelPreviousSpeak();
        break;
    case KXSpecialAccessAudioCueCustom:
        // Only the cue's own sound: the foreground sound may be the chosen button's by now.
        if (sound_ && KXActionMediaPlayer::sharedActionMediaPlayer()->foregroundSound() == sound_.get())
            KXActionMediaPlayer::sharedActionMediaPlayer()->stopSoundForObject(button);
        break;
    default:
        break;
    }
}

// MARK: Exchange and web export

std::vector<std::string> KXSpecialAccessAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    // Added to the parent's keys, so what the parent stores is kept.
    extraAppendKeys(keys, { kAudioCueTypeKey, kAudioMediaUIDKey });
    return keys;
}

KXXMLElement KXSpecialAccessAction::XMLElementRepresentationInContext(plat::Object* context) const
{
    KXXMLElement element = KXNBAAction::XMLElementRepresentationInContext(context);
    // Written as the cue's name and not its number; import looks for exactly these names.
    element.setAttribute("audioType", audioCueTypeString());
    if (KXUID* uid = audioMediaUID()) element.setAttribute("audioMediaUID", uid->stringValue());
    return element;
}

void KXSpecialAccessAction::importFromXMLElementRepresentationInContext(
    const KXXMLElement& element, plat::Object* context)
{
    KXNBAAction::importFromXMLElementRepresentationInContext(element, context);
    if (const std::string* name = element.attribute("audioType")) {
        // Compares the text with the name of each known cue, so the spelling always matches what
        // export writes. A missing or unknown name leaves the type as it was.
        for (int32_t type :
            { KXSpecialAccessAudioCueNone, KXSpecialAccessAudioCueButtonName, KXSpecialAccessAudioCueCustom })
            if (*name == audioCueTypeString(type)) setAudioCueTypeWithoutUndo(type);
    }
    if (const std::string* text = element.attribute("audioMediaUID")) {
        // As with the stored key, an item that cannot be found leaves its UID behind. Text that
        // gives no UID changes nothing.
        plat::Ref<KXUID> uid = KXUID::UIDWithString(*text);
        plat::Ref<KXNewMedia> media = uid ? KXNewMediaAccessor::sharedMediaAccessor()->mediaForUID(uid.get()) : nullptr;
        if (media)
            setAudioMediaWithoutUndo(media.get());
        else if (uid)
            unresolvedMediaUID_ = uid;
    }
}

plat::Value KXSpecialAccessAction::HTML5DictionaryRepresentationInContext(plat::Object* context)
{
    plat::Value representation = KXNBAAction::HTML5DictionaryRepresentationInContext(context);
    if (!representation.isDictionary()) return {};
    // A reference into the returned value, so the entries set below end up in the result.
    plat::Dictionary& dictionary = representation.mutableDictionary();
    dictionary.set("audioCueType", plat::format("%i", { int64_t(audioCueType_) }));
    auto* exporter = plat::query<KXHTML5ExportContext>(context);
    // The media is written whatever the cue's type, so a custom sound chosen earlier is exported
    // even when the cue is now silent.
    if (audioMedia_) {
        dictionary.set("src", "Resources/" + KXHTML5ExporterHelper::JSonCorrectFilenameForMedia(audioMedia_.get()));
        if (exporter) exporter->addMedia(audioMedia_.get());
    }
    // Has to come after the media: for spoken titles "src" becomes a list with one entry per
    // button, replacing the single path that a leftover custom sound may have put there.
    if (audioCueType_ == KXSpecialAccessAudioCueButtonName)
        dictionary.set("src", plat::Value(spokenTitleEntriesForHTML5(context)));
    return representation;
}

// MARK: Shared by the subclasses

plat::Ref<plat::Timer> KXSpecialAccessScheduleAfterDelay(
    plat::Object* target, double seconds, std::function<void(plat::Object*)> work)
{
    constexpr double aDay = 24 * 60 * 60;
    // The finite test comes first, so an infinite delay becomes 0 and not a day. A delay of -5 or
    // NaN also runs as soon as it can, and 100000 seconds is cut to 86400.
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    if (seconds > aDay) seconds = aDay;
    // The timer does not keep its target alive: if the target is gone when it fires, the work is
    // skipped.
    plat::WeakRef<plat::Object> weak(target);
    plat::Ref<plat::Timer> timer = plat::Timer::make(plat::Date { plat::Clock::now().sinceReferenceDate + seconds }, 0,
        [weak, work = std::move(work)](plat::Timer*) {
            // Held for the whole call, so the work may drop other references to the target.
            plat::Ref<plat::Object> strong = weak.get();
            if (strong) work(strong.get());
        });
    // In the default mode only, so the work waits while the main loop runs in another mode.
    plat::RunLoop::main()->addTimer(timer.get(), plat::DefaultRunLoopMode);
    return timer;
}

// Takes a number or its text. NaN stands for no number, and since it fails each ordinary
// comparison, callers have to test for it before they check a range.
double KXSpecialAccessNumber(const plat::Value& value)
{
    if (value.isNumber()) return value.asDouble();
    if (!value.isString()) return NAN;
    return KXExchangeFiniteNumber(value.asString()).value_or(NAN);
}

// An empty answer means that the value is neither a flag nor text, which a caller can tell apart
// from a stored false.
std::optional<bool> KXSpecialAccessFlag(const plat::Value& value)
{
    if (value.isBool() || value.isNumber()) return value.asBool();
    if (value.isString()) return KXExchangeBoolValue(&value.asString());
    return std::nullopt;
}

// True as soon as one character of the set occurs anywhere in the event's text; a null event gives
// false. The search goes byte by byte, so the set must be plain ASCII: one byte of a longer UTF-8
// character could match inside a different one.
bool KXSpecialAccessKeyCharactersContain(plat::Event* event, const char* set)
{
    return event && event->characters().find_first_of(set) != std::string::npos;
}
