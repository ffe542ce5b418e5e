/*
 * Speaks a text by turning it into sound files and playing them one after another. startInContext
 * picks the text and starts a converter, whose callbacks append each finished file, and at last an
 * end mark, to unplayed_. speakNextComponent takes entries from the front; it is called by a
 * converter callback when nothing plays, or by movieDidEnd. The run finishes when the end mark
 * reaches the front, or earlier through stop. While running_ is true, an empty currentMovie_ means
 * that playback is waiting for the converter. The setters carry voice, rate and pitch into the
 * settings and the synthesizer.
 */
#include "deckcore/library/KXTextToSpeechAction.h"

#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXLibraryActionMerges.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXTextAttributes.h"
#include "deckcore/model/KXUserObjectInterfaces.h"
#include "deckcore/node/KXAttributeNotificationCenter.h"
#include "deckcore/node/KXLocalizedUndoActionName.h"
#include "deckcore/speech/VLMSpeechSettings.h"
#include "deckcore/speech/VLMSpeechVoice.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/UndoManager.h"
#include "platform/runtime/Format.h"

#include <unistd.h>

// Each setter below announces its own single protocol, so an observer can follow the pitch, for
// instance, without hearing of text changes. The combined protocol at the end has the six as its
// parents.
QUOR_DEFINE_PROTOCOL(KXTextToSpeakAttribute, "KXTextToSpeakAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextObjectUIDAttribute, "KXTextObjectUIDAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(
    KXTextToSpeechUsesTextObjectAttribute, "KXTextToSpeechUsesTextObjectAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextToSpeechPitchAttribute, "KXTextToSpeechPitchAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextToSpeechRateAttribute, "KXTextToSpeechRateAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextToSpeechVoiceAttribute, "KXTextToSpeechVoiceAttribute", &KXAttribute::protocol())
QUOR_DEFINE_PROTOCOL(KXTextToSpeechActionAttributes, "KXTextToSpeechActionAttributes",
    &KXTextToSpeakAttribute::protocol(), &KXTextObjectUIDAttribute::protocol(),
    &KXTextToSpeechUsesTextObjectAttribute::protocol(), &KXTextToSpeechPitchAttribute::protocol(),
    &KXTextToSpeechRateAttribute::protocol(), &KXTextToSpeechVoiceAttribute::protocol())

namespace {

// Accepts a UID object or its text and goes through UIDWithString in both cases. Other values give
// null, with which the setter clears the reference.
plat::Ref<KXUID> UIDOf(const plat::Value& value)
{
    if (auto* uid = value.asObject<KXUID>()) return KXUID::UIDWithString(uid->stringValue());
    if (value.isString()) return KXUID::UIDWithString(value.asString());
    return nullptr;
}

// A stored step as a file may hold it: a number, or a text of one; anything else is 0.
int32_t stepOf(const plat::Value& value)
{
    // The range test must come before the cast, because converting a double that does not fit
    // int32_t is undefined. NaN fails both comparisons and ends as 0. The cast drops the fraction:
    // 1.9 becomes 1, while 2000000 is out of range and becomes 0.
    if (value.isNumber() || value.isString()) {
        const double step = value.asDouble();
        if (step >= -1e6 && step <= 1e6) return int32_t(step);
    }
    return 0;
}

// The default voice's own settings (the voice keeps them; it goes with this answer).
plat::Ref<VLMSpeechSettings> defaultVoiceSettings()
{
    // Null when there is no default voice; the callers then fall back to the platform's constants
    // or to newly made settings.
    plat::Ref<VLMSpeechVoice> voice = VLMSpeechVoice::defaultVoice();
    return plat::Ref<VLMSpeechSettings>(voice ? voice->defaultSettings() : nullptr);
}

} // namespace

// A friend of the action, so that the getters can read the private fields. A value of the wrong
// type does not fail the load: the text becomes empty, the UID null, the flag false and a step 0.
struct KXTextToSpeechActionStoring {
    static void configure(plat::Class& c)
    {
        using A = KXTextToSpeechAction;
        c.adopt(KXTextToSpeechActionAttributes::protocol());
        c.adopt(KXActionValidation::protocol());
        c.key<A>(
            "textToSpeak", [](const A& a) { return plat::Value(a.textToSpeak_); },
            [](A& a, const plat::Value& value) {
                a.setTextToSpeak(value.isString() ? value.asString() : std::string());
            });
        c.key<A>(
            "textObjectUID",
            [](const A& a) { return a.textObjectUID_ ? plat::Value(a.textObjectUID_) : plat::Value(); },
            [](A& a, const plat::Value& value) { a.setTextObjectUID(UIDOf(value).get()); });
        c.key<A>(
            "usesTextObject", [](const A& a) { return plat::Value(a.usesTextObject_); },
            [](A& a, const plat::Value& value) {
                a.setUsesTextObject((value.isNumber() || value.isString()) && value.asBool());
            });
        c.key<A>(
            "relativeSpeechPitch", [](const A& a) { return plat::Value(a.speechPitch_); },
            [](A& a, const plat::Value& value) { a.setRelativeSpeechPitch(stepOf(value)); });
        c.key<A>(
            "relativeSpeechRate", [](const A& a) { return plat::Value(a.speechRate_); },
            [](A& a, const plat::Value& value) { a.setRelativeSpeechRate(stepOf(value)); });
        // The cast is needed because voiceName() makes the settings on first use and so cannot be
        // const. A stored value that is no text leaves the voice as it is.
        c.key<A>(
            "voiceName", [](const A& a) { return plat::Value(const_cast<A&>(a).voiceName()); },
            [](A& a, const plat::Value& value) {
                if (value.isString()) a.setVoiceName(value.asString());
            });
    }
};

QUOR_DEFINE_CLASS(KXTextToSpeechAction, "KXTextToSpeechAction", &KXTextToSpeechActionStoring::configure)

KXTextToSpeechAction::~KXTextToSpeechAction()
{
    // Asks for the manager only if one exists already, so that destroying an action does not
    // create it. The manager has to hear of this before the requestor is gone.
    if (VLMSpeechManager* manager = VLMSpeechManager::sharedSpeechManagerIfMade())
        manager->requestorWillBecomeInvalid(this);
    // The delegate is cleared before the stop, because a callback from the stop would otherwise
    // enter an action that is being destroyed, and movieDidEnd would take a new reference to it.
    if (currentMovie_) {
        currentMovie_->setDelegate(nullptr);
        currentMovie_->stop();
    }
    dropConverter();
}

// MARK: Attributes

void KXTextToSpeechAction::announce(uint32_t change, std::initializer_list<const plat::Protocol*> attributes)
{
    // The did-change notices go out in the reverse order of the will-change ones, so the pairs
    // nest like brackets. Callers list the validation status first: will status, will text, did
    // text, did status.
    KXAttributeNotificationCenter* center = KXAttributeNotificationCenter::defaultCenter();
    if (change == KXAttributeWillChange)
        for (const plat::Protocol* attribute : attributes)
            center->notifyChangeOfAttributeOfObjectWithUserInfo(change, attribute, this);
    else
        for (auto it = std::rbegin(attributes); it != std::rend(attributes); ++it)
            center->notifyChangeOfAttributeOfObjectWithUserInfo(change, *it, this);
}

// Must be called before the field changes, since the closure carries the old value. Without an
// undo manager the change still goes through, but cannot be undone.
void KXTextToSpeechAction::registerUndo(const char* name, std::function<void()> undo)
{
    plat::UndoManager* manager = undoManager();
    if (!manager) return;
    manager->registerUndo(this, std::move(undo));
    manager->setActionName(KXLocalizedUndoActionName(name));
}

// The pattern of the setters here: leave if nothing changes, register the old value for undo,
// announce, change, announce. Undo calls the same setter, which registers the opposite step and so
// gives redo. The local reference keeps the action alive if an observer lets go of it during the
// notices.
void KXTextToSpeechAction::setTextToSpeak(std::string text)
{
    if (text == textToSpeak_) return;
    plat::Ref<KXTextToSpeechAction> keep(this);
    registerUndo("Set Text to Speak", [keep, old = textToSpeak_] { keep->setTextToSpeak(old); });
    announce(
        KXAttributeWillChange, { &KXActionValidationStatusAttribute::protocol(), &KXTextToSpeakAttribute::protocol() });
    textToSpeak_ = std::move(text);
    announce(
        KXAttributeDidChange, { &KXActionValidationStatusAttribute::protocol(), &KXTextToSpeakAttribute::protocol() });
}

void KXTextToSpeechAction::setTextObjectUID(KXUID* uid)
{
    // Compares by value as well as by pointer, so an equal UID held in another object causes no
    // undo step and no notice. Null is accepted and clears the reference.
    if (uid == textObjectUID_.get() || (uid && textObjectUID_ && uid->isEqual(textObjectUID_.get()))) return;
    plat::Ref<KXTextToSpeechAction> keep(this);
    registerUndo("Set Text Object to Speak", [keep, old = textObjectUID_] { keep->setTextObjectUID(old.get()); });
    announce(KXAttributeWillChange,
        { &KXActionValidationStatusAttribute::protocol(), &KXTextObjectUIDAttribute::protocol() });
    textObjectUID_ = uid;
    announce(KXAttributeDidChange,
        { &KXActionValidationStatusAttribute::protocol(), &KXTextObjectUIDAttribute::protocol() });
}

// The validation status is announced with this flag because isValid uses it to choose between the
// UID and the fixed text. Rate, pitch and voice have no part in isValid, so their setters leave
// the status out.
void KXTextToSpeechAction::setUsesTextObject(bool flag)
{
    if (flag == usesTextObject_) return;
    plat::Ref<KXTextToSpeechAction> keep(this);
    registerUndo("Set Text Object to Speak", [keep, old = usesTextObject_] { keep->setUsesTextObject(old); });
    announce(KXAttributeWillChange,
        { &KXActionValidationStatusAttribute::protocol(), &KXTextToSpeechUsesTextObjectAttribute::protocol() });
    usesTextObject_ = flag;
    announce(KXAttributeDidChange,
        { &KXActionValidationStatusAttribute::protocol(), &KXTextToSpeechUsesTextObjectAttribute::protocol() });
}

// The step is kept as given, and the real rate is worked out from it for both the settings and the
// synthesizer.
void KXTextToSpeechAction::setRelativeSpeechRate(int32_t step)
{
    if (step == speechRate_) return;
    plat::Ref<KXTextToSpeechAction> keep(this);
    registerUndo("Set Speech Rate", [keep, old = speechRate_] { keep->setRelativeSpeechRate(old); });
    announce(KXAttributeWillChange, { &KXTextToSpeechRateAttribute::protocol() });
    speechRate_ = step;
    const float rate = speechRateFromRelativeValue(step);
    mutableSpeechSettings()->setRate(rate);
    // speechSynthesizer() makes the synthesizer here if there is none yet. That matters because it
    // gives a new synthesizer a voice but no rate; a rate set while none existed would otherwise
    // not reach it.
    if (plat::SpeechSynthesizer* synthesizer = speechSynthesizer()) synthesizer->setRate(rate);
    announce(KXAttributeDidChange, { &KXTextToSpeechRateAttribute::protocol() });
}

void KXTextToSpeechAction::setRelativeSpeechPitch(int32_t step)
{
    if (step == speechPitch_) return;
    plat::Ref<KXTextToSpeechAction> keep(this);
    registerUndo("Set Speech Pitch", [keep, old = speechPitch_] { keep->setRelativeSpeechPitch(old); });
    announce(KXAttributeWillChange, { &KXTextToSpeechPitchAttribute::protocol() });
    speechPitch_ = step;
    const float pitch = speechPitchFromRelativeValue(step);
    mutableSpeechSettings()->setPitch(pitch);
    // As with the rate, the synthesizer is made now if need be, because its creation does not
    // apply the pitch.
    if (plat::SpeechSynthesizer* synthesizer = speechSynthesizer()) synthesizer->setPitchBase(pitch);
    announce(KXAttributeDidChange, { &KXTextToSpeechPitchAttribute::protocol() });
}

plat::Ref<VLMSpeechVoice> KXTextToSpeechAction::speechVoice() { return speechSettings()->voice(); }

void KXTextToSpeechAction::setSpeechVoice(VLMSpeechVoice* voice)
{
    plat::Ref<VLMSpeechVoice> old = speechVoice();
    if (voice == old.get() || (voice && old && voice->isEqual(old.get()))) return;
    plat::Ref<KXTextToSpeechAction> keep(this);
    registerUndo("Set Speech Voice", [keep, old] { keep->setSpeechVoice(old.get()); });
    announce(KXAttributeWillChange, { &KXTextToSpeechVoiceAttribute::protocol() });
    mutableSpeechSettings()->setVoice(voice);
    // Only an existing synthesizer needs the change: one made later starts with voiceIdentifier(),
    // which already reads the new voice from the settings. That is also why the settings are
    // changed first.
    if (speechSynthesizer_) speechSynthesizer_->setVoice(voiceIdentifier());
    announce(KXAttributeDidChange, { &KXTextToSpeechVoiceAttribute::protocol() });
}

std::string KXTextToSpeechAction::voiceName()
{
    plat::Ref<VLMSpeechVoice> voice = speechVoice();
    return voice ? voice->name() : std::string();
}

void KXTextToSpeechAction::setVoiceName(const std::string& name)
{
    // Without a list of voices the current voice stays, just as it does for a name that is not
    // found.
    std::optional<std::vector<plat::Ref<VLMSpeechVoice>>> voices = VLMSpeechVoice::availableVoices();
    if (!voices) return;
    for (const auto& voice : *voices)
        if (voice && voice->name() == name) {
            setSpeechVoice(voice.get());
            return;
        }
}

// The base is the default voice's rate, not that of the chosen voice, so a change of voice does
// not shift the result. With a default rate of 180, step 2 gives 280, step -1 gives 140, and step
// 3 gives 180.
float KXTextToSpeechAction::speechRateFromRelativeValue(int32_t step)
{
    plat::Ref<VLMSpeechSettings> settings = defaultVoiceSettings();
    const float rate = settings ? settings->rate() : float(plat::SpeechDefaultRate);
    switch (step) {
    case 1:
        return rate + 40;
    case 2:
        return rate + 100;
    case -1:
        return rate - 40;
    case -2:
        return rate - 100;
    default:
        return rate;
    }
}

// The distance scales with the default voice's modulation. With a pitch of 50 and a modulation of
// 30, step 1 gives 65, step 2 gives 80 and step -2 gives 20.
float KXTextToSpeechAction::speechPitchFromRelativeValue(int32_t step)
{
    plat::Ref<VLMSpeechSettings> settings = defaultVoiceSettings();
    const float pitch = settings ? settings->pitch() : float(plat::SpeechDefaultPitch);
    const float modulation = settings ? settings->pitchModulation() : float(plat::SpeechDefaultPitchModulation);
    switch (step) {
    case 1:
        return pitch + modulation / 2;
    case 2:
        return pitch + modulation;
    case -1:
        return pitch - modulation / 2;
    case -2:
        return pitch - modulation;
    default:
        return pitch;
    }
}

std::string KXTextToSpeechAction::voiceIdentifier()
{
    const std::string name = voiceName();
    // An empty name has to leave here, because find() reports an empty string as present in every
    // identifier and the first voice would be taken.
    if (name.empty()) return {};
    for (const std::string& identifier : plat::SpeechSynthesizer::availableVoices())
        if (identifier.find(name) != std::string::npos) return identifier;
    return {};
}

VLMSpeechSettings* KXTextToSpeechAction::speechSettings() { return mutableSpeechSettings(); }

// Made on first use and owned by the action. It starts as a mutable copy of the default voice's
// settings, so that the steps are applied to the copy and not to the values they are measured
// from.
VLMMutableSpeechSettings* KXTextToSpeechAction::mutableSpeechSettings()
{
    if (!speechSettings_) {
        plat::Ref<VLMSpeechSettings> settings = defaultVoiceSettings();
        speechSettings_ = settings ? settings->mutableCopy() : VLMMutableSpeechSettings::make();
    }
    return speechSettings_.get();
}

plat::SpeechSynthesizer* KXTextToSpeechAction::speechSynthesizer()
{
    if (!speechSynthesizer_) {
        // If no synthesizer can be made for the chosen voice, the default voice is tried. Both may
        // fail, so callers must check for null; a failure is not remembered, and the next call
        // tries again.
        speechSynthesizer_ = plat::SpeechSynthesizer::makeWithVoice(voiceIdentifier());
        if (!speechSynthesizer_) speechSynthesizer_ = plat::SpeechSynthesizer::makeWithVoice({});
    }
    return speechSynthesizer_.get();
}

// MARK: Running

bool KXTextToSpeechAction::isValid() const { return usesTextObject_ ? bool(textObjectUID_) : !textToSpeak_.empty(); }

// Read anew at the start of each run, so a text object is spoken with the content it has then. A
// missing UID falls back to the fixed text, but a UID that finds no object, or one without a
// string value, gives an empty text.
std::string KXTextToSpeechAction::textOfRun()
{
    if (!usesTextObject_) return textToSpeak_;
    if (!textObjectUID_) return textToSpeak_;
    auto* access = plat::query<KXUserObjectUIDBasedAccess>(card());
    KXNode* object = access ? access->childWithUID(textObjectUID_.get()) : nullptr;
    auto* content = object ? plat::query<KXStringValueAttribute>(object) : nullptr;
    return content ? content->quorStringValue() : std::string();
}

void KXTextToSpeechAction::startInContext(KXActionExecutionContext*)
{
    plat::Ref<KXTextToSpeechAction> keep(this);
    // A fresh run: nothing of an earlier one plays on.
    unplayed_.clear();
    dropMovie();
    const std::string text = textOfRun();
    if (text.empty()) {
        finishRun();
        return;
    }
    plat::SpeechSynthesizer* synthesizer = speechSynthesizer();
    if (!synthesizer) {
        plat::log("The text-to-speech action cannot speak: no speech synthesizer.");
        finishRun();
        return;
    }
    // Cuts the link to an earlier converter, so that its late files cannot join the list of this
    // run.
    dropConverter();
    // Set before the conversion starts, because the converter callbacks ignore what arrives while
    // running_ is false.
    running_ = true;
    converter_ = KXTextToMovieConverter::makeWithSpeechSynthesizer(synthesizer, text);
    converter_->setDelegate(this);
    converter_->startConverting();
}

// The conversion is stopped first: a file handed over during that call is still accepted, and the
// clearing of the list and dropMovie then remove it. finishRun is not called, since the base's
// stop ends the run and it may finish only once.
void KXTextToSpeechAction::stop(plat::Object* sender)
{
    plat::Ref<KXTextToSpeechAction> keep(this);
    // Everything of the run ends here: the conversion, the file playing, the files waiting.
    if (converter_) {
        converter_->stopConverting();
        dropConverter();
    }
    unplayed_.clear();
    dropMovie();
    running_ = false;
    KXNBAAction::stop(sender);
}

// The state is reset before the notice goes out, because a listener may start the action again
// from within it, and a later reset would wipe out the new run.
void KXTextToSpeechAction::finishRun()
{
    running_ = false;
    currentMovie_ = nullptr;
    notifyDidFinish();
}

void KXTextToSpeechAction::dropMovie()
{
    // Moved out of the member before the stop, so that an end reported by the stopping movie no
    // longer matches currentMovie_ and does not start the next file.
    plat::Ref<KXMovie> movie = std::move(currentMovie_);
    if (!movie) return;
    movie->stop();
    // The media player forgets its record of the sound (and its foreground sound).
    KXActionMediaPlayer::sharedActionMediaPlayer()->movieDidStop(movie.get());
}

void KXTextToSpeechAction::dropConverter()
{
    plat::Ref<KXTextToMovieConverter> converter = std::move(converter_);
    if (converter && converter->delegate() == this) converter->setDelegate(nullptr);
}

// Plays the next readable file or finishes the run. With a missing file, a good file and the end
// mark in the list, the first is skipped and the second starts; when that one ends, the next call
// meets the mark and finishes.
void KXTextToSpeechAction::speakNextComponent()
{
    plat::Ref<KXTextToSpeechAction> keep(this);
    while (!unplayed_.empty()) {
        if (std::holds_alternative<EndMark>(unplayed_.front())) {
            unplayed_.clear();
            dropConverter();
            finishRun();
            return;
        }
        // A copy, because the erase below destroys the entry it comes from.
        const std::string path = std::get<std::string>(unplayed_.front());
        unplayed_.erase(unplayed_.begin());
        // A file that is missing or unreadable is passed over.
        if (::access(path.c_str(), R_OK) != 0) continue;
        plat::Ref<KXMovie> movie = KXMovie::movieWithURL(path);
        if (!movie) continue;
        currentMovie_ = movie;
        KXActionMediaPlayer::sharedActionMediaPlayer()->startSoundForObject(movie.get(), this);
        // With the action as delegate, the end of the sound arrives in movieDidEnd, which has to
        // pass it on to the media player.
        movie->setDelegate(this);
        return;
    }
    // Nothing converted yet: the next component starts when it arrives.
    currentMovie_ = nullptr;
}

void KXTextToSpeechAction::movieDidEnd(KXMovie* movie)
{
    plat::Ref<KXTextToSpeechAction> keep(this);
    // The media player keeps a record of each sound it started until it hears the sound's end.
    KXActionMediaPlayer::sharedActionMediaPlayer()->movieDidEnd(movie);
    // A movie that was dropped or replaced may still report its end; it must not move the current
    // run on.
    if (movie != currentMovie_.get()) return;
    currentMovie_ = nullptr;
    speakNextComponent();
}

// A movie reports its stop on its way to its end as well: the end is what moves the run on.
void KXTextToSpeechAction::movieDidStop(KXMovie*) { }

// A file that arrives during playback just waits in the list, and movieDidEnd fetches it. If
// nothing plays, it starts at once.
void KXTextToSpeechAction::converterDidFinishConvertingComponentToFile(const std::string& path)
{
    if (path.empty() || !running_) return;
    unplayed_.emplace_back(path);
    if (!currentMovie_) speakNextComponent();
}

void KXTextToSpeechAction::converterDidfinishConvertingAllComponents()
{
    if (!running_) return;
    // The end is queued and not acted on directly, since converted files may still be waiting to
    // be played before it.
    unplayed_.emplace_back(EndMark {});
    // Nothing playing (the last files could not be played): the end is reached now.
    if (!currentMovie_) speakNextComponent();
}

void KXTextToSpeechAction::speechManagerDidFinishSpeaking(VLMSpeechManager*) { notifyDidFinish(); }

// MARK: Storing and copying

std::vector<std::string> KXTextToSpeechAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    // These names must match the keys registered in configure; a new stored attribute needs an
    // entry in both places.
    std::vector<std::string> keys = KXNBAAction::keysForExtraStoringWithCodingContext(context);
    extraAppendKeys(keys,
        { "textToSpeak", "textObjectUID", "usesTextObject", "relativeSpeechPitch", "relativeSpeechRate", "voiceName" });
    return keys;
}

// Gives null when the text object being spoken is among the replaced ones. An action set to its
// fixed text is copied even if it still holds such a UID. The replaced UIDs are brought to
// canonical form first, so that differently written texts of one UID compare equal.
plat::Ref<KXAction> KXTextToSpeechAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(
    const std::vector<std::string>& replaced, const std::vector<std::string>& byPriority, KXUID* imageObject) const
{
    if (usesTextObject_ && textObjectUID_) {
        const KXLibraryActionMerges::UIDSet gone = KXLibraryActionMerges::canonicalUIDs(replaced);
        if (gone.contains(textObjectUID_->stringValue())) return nullptr;
    }
    return KXNBAAction::copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, byPriority, imageObject);
}
