// The manager's queue, its requestors and its reactions to the channel's reports. The calls of
// the channel itself are in VLMSpeechManager+Channel.cpp.
#include "deckcore/speech/VLMSpeechManager.h"

#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/speech/VLMSpeechManagerPrivate.h"
#include "deckcore/speech/VLMSpeechQueue.h"
#include "deckcore/speech/VLMSpeechSettings.h"
#include "deckcore/speech/VLMSpeechSpokenObject.h"
#include "platform/foundation/Clock.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/foundation/UUID.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/runtime/Format.h"
#include "platform/text/AttributedString.h"
#include "platform/ui/Application.h"

#include <vector>

// Turns requested text into queued objects and speaks them one after another on a single channel.
// A request goes through speakStringPrivate into the queue; the object that lands at the front is
// spoken by speakObject, while those behind it are turned into bytes by a run loop timer. The
// channel's finish report then leads to finishCurrentObject, which informs the requestor, removes
// the front object and starts the next. Stopping therefore leaves the front object in place, and
// isSpeaking_ stays true until that report arrives. A generation number makes timer and run loop
// work left over from before a reset do nothing.
QUOR_DEFINE_CLASS(VLMSpeechManager, "VLMSpeechManager")

namespace {

// Null until sharedSpeechManager first runs, which lets sharedSpeechManagerIfMade ask for the
// manager without creating it.
VLMSpeechManager*& sharedInstance()
{
    static VLMSpeechManager* manager = nullptr;
    return manager;
}

// Held in a function-local static, so it is constructed on first use and can be set from another
// file's static initialisation. An empty maker means there is no default parser to make.
VLMSpeechManager::ParserMaker& defaultParserMaker()
{
    static VLMSpeechManager::ParserMaker maker;
    return maker;
}

// The action player's stop-all stops speech too.
[[maybe_unused]] const bool stopperInstalled = [] {
    // The bool has no use of its own; initialising it runs this registration during static
    // initialisation.
    KXSetActionSpeechStopper([] {
        if (VLMSpeechManager* manager = VLMSpeechManager::sharedSpeechManagerIfMade()) manager->stopSpeech();
    });
    return true;
}();

// A paragraph as the platform's line ranges give it: from a start to its line end, its contents
// ending before the terminator ("\r\n", "\r", "\n", U+0085, U+2028, U+2029).
struct LineRange {
    size_t start = 0;
    size_t contentsEnd = 0;
    size_t end = 0;
};

// Gives the length in units of the terminator starting at `at`, or 0 when none starts there. There
// is no general body, because the same terminator takes a different number of units in UTF-8 and
// UTF-16.
template <class Unit> size_t terminatorLength(const std::basic_string<Unit>& text, size_t at);

template <> size_t terminatorLength(const std::string& text, size_t at)
{
    // Plain char may be signed, in which case a byte such as 0xC2 would compare as a negative
    // number and never match.
    const auto c = static_cast<unsigned char>(text[at]);
    if (c == '\n') return 1;
    if (c == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    // In UTF-8, U+0085 is the bytes C2 85, and U+2028 and U+2029 are E2 80 A8 and E2 80 A9. The
    // bounds checks keep a sequence cut off at the end of the text from being read past.
    if (c == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x85) return 2;
    if (c == 0xE2 && at + 2 < text.size() && static_cast<unsigned char>(text[at + 1]) == 0x80
        && (static_cast<unsigned char>(text[at + 2]) == 0xA8 || static_cast<unsigned char>(text[at + 2]) == 0xA9))
        return 3;
    return 0;
}

template <> size_t terminatorLength(const std::u16string& text, size_t at)
{
    const char16_t c = text[at];
    if (c == u'\n' || c == 0x85 || c == 0x2028 || c == 0x2029) return 1;
    if (c == u'\r') return at + 1 < text.size() && text[at + 1] == u'\n' ? 2 : 1;
    return 0;
}

// Splits the text into consecutive ranges, counted in units of the string. "a\r\n\nb" gives
// {0,1,3}, {3,3,4} and {4,5,5}: the middle one is an empty paragraph, and the last has no
// terminator, so its two ends are equal. Empty text gives no ranges, and a terminator at the very
// end adds no empty range after it.
template <class Unit> std::vector<LineRange> lineRanges(const std::basic_string<Unit>& text)
{
    std::vector<LineRange> ranges;
    size_t start = 0;
    while (start < text.size()) {
        size_t at = start;
        size_t length = 0;
        while (at < text.size() && (length = terminatorLength(text, at)) == 0) ++at;
        ranges.push_back({ start, at, at < text.size() ? at + length : at });
        start = ranges.back().end;
    }
    return ranges;
}

} // namespace

VLMSpeechManager* VLMSpeechManager::sharedSpeechManager()
{
    // The reference is leaked on purpose: the static holds a bare pointer, and nothing else here
    // would keep the manager alive.
    if (!sharedInstance()) sharedInstance() = plat::adopt(new VLMSpeechManager()).leak();
    return sharedInstance();
}

VLMSpeechManager* VLMSpeechManager::sharedSpeechManagerIfMade() { return sharedInstance(); }

const std::string& VLMSpeechManager::notificationObject()
{
    static const std::string object = plat::UUID::generate().string();
    return object;
}

VLMSpeechManager::VLMSpeechManager()
    : private_(std::make_unique<Private>())
    , queue_(VLMSpeechQueue::make())
{
    // Both observers match on notificationObject() as well as on the name, so reports posted with
    // another object string are not delivered here. The closures hold a bare `this`, which is why
    // the destructor removes the observers.
    auto& center = plat::DistributedNotificationCenter::defaultCenter();
    center.addObserver(
        this, [this](const plat::DistributedNotification&) { didFinishSpeaking(); },
        std::string(VLMSpeechManagerDidFinishSpeakingNotification), notificationObject(),
        plat::NotificationSuspensionBehavior::Coalesce);
    center.addObserver(
        this, [this](const plat::DistributedNotification&) { didFinishProcessingText(); },
        std::string(VLMSpeechManagerDidFinishProcessingTextNotification), notificationObject(),
        plat::NotificationSuspensionBehavior::Coalesce);
    setPausesSpeechOnDeactivate(true);
}

VLMSpeechManager::~VLMSpeechManager()
{
    // Observers go first, so that stopping the channel below cannot call back into a manager that
    // is being torn down.
    plat::DistributedNotificationCenter::defaultCenter().removeObserver(this);
    plat::NotificationCenter::defaultCenter().removeObserver(this);
    queue_->removeAllPendingObjects();
    if (private_->channel) {
        channelStopSpeech();
        disposeSpeechChannel();
    }
    // The timer's closure holds a bare `this` too, so it must not fire after this point.
    if (private_->processingTimer) private_->processingTimer->invalidate();
    ++private_->generation;
}

void VLMSpeechManager::resetForTesting()
{
    if (private_->processingTimer) private_->processingTimer->invalidate();
    private_->processingTimer = nullptr;
    disposeSpeechChannel();
    // Blocks and timers created earlier captured the old number; they compare it before touching
    // the queue and so leave the new queue alone.
    ++private_->generation;
    queue_ = VLMSpeechQueue::make();
    defaultParser_ = nullptr;
    speechSettings_ = nullptr;
    isSpeaking_ = paused_ = wasPausedOnDeactivate_ = isBreakingLongText_ = false;
    shouldStopOnDeactivate_ = false;
    reactsOnSystemSpeechSettingsChangeASAP_ = false;
    setPausesSpeechOnDeactivate(true);
}

// MARK: Queuing

void VLMSpeechManager::speakString(
    const std::string& string, bool immediately, bool highPriority, bool needsParsing, VLMSpeechRequestor* requestor)
{
    // The private entry takes the opposite flag, "already parsed", hence the negation.
    speakStringPrivate(string, immediately, requestor, !needsParsing, highPriority);
}

void VLMSpeechManager::speakString(const std::string& string, bool immediately, VLMSpeechRequestor* requestor)
{
    speakStringPrivate(string, immediately, requestor, false, false);
}

// Decides what happens to speech in progress, then queues the new object. A high-priority request
// stops an ordinary current object even without `immediately`; against a high-priority one it
// waits its turn, and `immediately` merely clears what is queued behind. An ordinary request with
// `immediately` stops the current object whatever its priority. After a stop the old object is
// still at the front, so the new one is queued second and starts once the old one's finish is
// reported.
void VLMSpeechManager::speakStringPrivate(
    VLMSpeechParagraph string, bool immediately, VLMSpeechRequestor* requestor, bool parsed, bool highPriority)
{
    if (isSpeaking_) {
        VLMSpeechSpokenObject* current = queue_->currentSpokenObject();
        if (highPriority) {
            if (current && current->isHighPriority()) {
                if (immediately) queue_->removeAllPendingObjects();
            } else {
                stopAllSpeechImmediately(true);
            }
        } else if (immediately) {
            stopAllSpeechImmediately(true);
        }
    }
    plat::Ref<VLMSpeechSpokenObject> object
        = VLMSpeechSpokenObject::make(std::move(string), requestor, parsed, highPriority);
    // Later paragraphs of one long text do not get this flag, so a change of the system voice is
    // not picked up halfway through the text unless reactsOnSystemSpeechSettingsChangeASAP_ is
    // set.
    if (!isBreakingLongText_) object->setChooseVoiceBeforeProcessing(true);
    appendSpeechQueueWithObject(object.get());
}

// The added object is the current one only if the queue was empty, and then it is spoken at once.
// Otherwise finishCurrentObject gets to it later, and one shared timer prepares the waiting
// objects.
void VLMSpeechManager::appendSpeechQueueWithObject(VLMSpeechSpokenObject* object)
{
    queue_->addSpokenObject(object);
    if (queue_->currentSpokenObject() == object) {
        speakObject(object);
        return;
    }
    if (!object->isProcessed() && !private_->processingTimer) {
        // Later objects are turned into bytes one per pass of the run loop while the current one
        // speaks.
        const uint64_t generation = private_->generation;
        // The timer keeps firing until doSomePendingObjectsProcessing finds nothing left and
        // invalidates it.
        private_->processingTimer = plat::Timer::make(plat::Clock::now(), 1e-4, [this, generation](plat::Timer*) {
            if (generation == private_->generation) doSomePendingObjectsProcessing();
        });
        plat::RunLoop::main()->addTimer(private_->processingTimer.get(), plat::DefaultRunLoopMode);
    }
}

// Handles one object per firing, so that parsing a long queue does not hold up the main thread in
// one stretch.
void VLMSpeechManager::doSomePendingObjectsProcessing()
{
    VLMSpeechSpokenObject* object = queue_->firstObjectNeedingProcessing();
    if (object) {
        processSpokenObject(object);
        return;
    }
    if (private_->processingTimer) private_->processingTimer->invalidate();
    // Clearing the pointer matters as much as invalidating: appendSpeechQueueWithObject starts a
    // new timer only when it is null.
    private_->processingTimer = nullptr;
}

template <class Paragraphs>
void VLMSpeechManager::speakParagraphs(const Paragraphs& paragraphs, bool immediately, VLMSpeechRequestor* requestor)
{
    bool first = true;
    for (const VLMSpeechParagraph& paragraph : paragraphs) {
        // With three paragraphs and `immediately` set, only the first interrupts. If the second
        // carried the flag too, it would stop the first and drop what had just been queued.
        speakStringPrivate(paragraph, first && immediately, requestor, false, false);
        // Set after the first paragraph is queued, so that this one still chooses the voice for
        // the whole text. With no paragraphs the loop does not run, and speech in progress goes on
        // even if `immediately` was passed.
        if (first) isBreakingLongText_ = true;
        first = false;
    }
    isBreakingLongText_ = false;
}

void VLMSpeechManager::speakText(const std::string& text, bool immediately, VLMSpeechRequestor* requestor)
{
    std::vector<VLMSpeechParagraph> paragraphs;
    for (const LineRange& range : lineRanges(text))
        if (range.contentsEnd > range.start)
            paragraphs.emplace_back(text.substr(range.start, range.contentsEnd - range.start));
    speakParagraphs(paragraphs, immediately, requestor);
}

// Keeps a paragraph's attributes only where the requestor's parser asks for them; the others are
// queued as plain strings. Both kinds are queued as unparsed, so the parser still sees them in
// processSpokenObject.
void VLMSpeechManager::speakAttributedText(
    const plat::AttributedString& text, bool immediately, VLMSpeechRequestor* requestor)
{
    VLMSpeechTextParser* parser = parserForRequestor(requestor);
    std::vector<VLMSpeechParagraph> paragraphs;
    for (const LineRange& range : lineRanges(text.characters())) {
        if (range.contentsEnd <= range.start) continue;
        const size_t length = range.contentsEnd - range.start;
        plat::Ref<plat::AttributedString> substring
            = text.attributedSubstringFromRange(plat::Range { range.start, length });
        if (parser && parser->needsSpecialParsingForParagraphWithRange(range.start, length, text))
            paragraphs.emplace_back(std::move(substring));
        else
            paragraphs.emplace_back(substring->string());
    }
    speakParagraphs(paragraphs, immediately, requestor);
}

// MARK: Processing and speaking

VLMSpeechTextParser* VLMSpeechManager::parserForRequestor(VLMSpeechRequestor* requestor)
{
    if (requestor)
        if (VLMSpeechTextParser* parser = requestor->speechTextParser()) return parser;
    return defaultParser();
}

// Produces the bytes to speak, either through the parser or, when the object is already parsed or
// no parser exists, from the text as it stands. It is called from the timer for waiting objects
// and from speakObject for one that the timer has not reached.
void VLMSpeechManager::processSpokenObject(VLMSpeechSpokenObject* object)
{
    const VLMSpeechParagraph* text = object->textToSpeak();
    if (!text) {
        plat::log("_processSpokenObject: called for an object which doesn't require processing");
        return;
    }
    std::optional<std::string> bytes;
    VLMSpeechTextParser* parser = object->needsParsing() ? parserForRequestor(object->requestor()) : nullptr;
    if (parser) {
        bytes = parser->parseParagraph(*text);
    } else if (const auto* plain = std::get_if<std::string>(text)) {
        bytes = *plain;
    } else if (const auto& attributed = std::get<plat::Ref<plat::AttributedString>>(*text)) {
        bytes = attributed->string();
    }
    if (!bytes) {
        plat::logFormat("-[%@ %@]: cannot acquire data for spoken object %@",
            { "VLMSpeechManager", "_processSpokenObject:", object->description() });
        // speakObject dereferences the data without a check, so a parser that yields nothing is
        // replaced by an empty string.
        bytes = std::string();
    }
    // The text goes on as UTF-8: the engine reads it whole, so nothing is lost to an older
    // character set.
    object->setDataToSpeak(std::move(*bytes));
}

// Starts one object on the channel. The requestor's settings win; failing those, the system
// settings are taken if the object may choose its voice and they differ from the ones last
// applied. With neither, the channel keeps what it has.
bool VLMSpeechManager::speakObject(VLMSpeechSpokenObject* object)
{
    plat::Ref<VLMSpeechSettings> settings;
    if (VLMSpeechRequestor* requestor = object->requestor()) settings = requestor->speechSettings();
    if (!settings && (reactsOnSystemSpeechSettingsChangeASAP_ || object->chooseVoiceBeforeProcessing())) {
        plat::Ref<VLMSpeechSettings> system = VLMSpeechSettings::systemSettings();
        if (system && system != speechSettings_) settings = system;
    }
    // Applied before the text is processed, so a parser that runs below finds these settings
    // through speechSettings().
    if (settings) applySpeechSettings(settings.get());
    bool started = prepareSpeechChannel();
    if (started) {
        if (!object->isProcessed()) processSpokenObject(object);
        object->prepareForSpeaking();
        // Applied a second time, so that the object's own settings are the last ones given to the
        // channel before its text.
        if (settings) applySpeechSettings(settings.get());
        started = channelSpeakText(*object->dataToSpeak());
    }
    if (started) {
        isSpeaking_ = true;
        paused_ = false;
        return true;
    }
    // Speaking did not start and no report will come: the object is dropped from the run loop
    // (its requestor told it is done) so that what is queued behind it is still spoken.
    plat::Ref<VLMSpeechSpokenObject> failed(object);
    const uint64_t generation = private_->generation;
    plat::RunLoop::main()->performBlock([this, failed, generation] {
        if (generation == private_->generation && queue_->currentSpokenObject() == failed.get() && !isSpeaking_)
            finishCurrentObject();
    });
    return false;
}

void VLMSpeechManager::didFinishSpeaking()
{
    // A report that arrives when nothing is being spoken, for instance after a reset, must not
    // finish an object that never started.
    if (!isSpeaking_ || !queue_->currentSpokenObject()) return;
    finishCurrentObject();
}

// The current object stays at the front while its requestor is told. Speech the requestor queues
// from that call thus lands behind it and is picked up by nextSpokenObject below.
void VLMSpeechManager::finishCurrentObject()
{
    // A requestor may queue more speech from its report; each object is finished once, in order.
    plat::Ref<VLMSpeechSpokenObject> current(queue_->currentSpokenObject());
    if (!current) return;
    current->setHasBeenSpoken();
    if (VLMSpeechRequestor* requestor = current->requestor()) requestor->speechManagerDoneSpeakingObject(this);
    // The requestor's call may have changed the queue; if this object is no longer at the front,
    // removing the front would discard another one.
    if (queue_->currentSpokenObject() != current.get()) return;
    // A cancelled or stopped object gets the report that it is done, but not the later one that
    // the queue ran empty.
    plat::Ref<VLMSpeechSpokenObject> kept = current->shouldBeDropped() ? nullptr : current;
    if (VLMSpeechSpokenObject* next = queue_->nextSpokenObject()) {
        speakObject(next);
        return;
    }
    isSpeaking_ = false;
    paused_ = false;
    // Forgetting the settings makes the next speech without settings of its own take the system's
    // again. The state is cleared before the last report, so a requestor that speaks from it
    // starts at once.
    speechSettings_ = nullptr;
    if (kept && kept->requestor()) kept->requestor()->speechManagerDidFinishSpeaking(this);
}

void VLMSpeechManager::didFinishProcessingText()
{
    // The report names no object, so it is credited to the one at the front.
    if (VLMSpeechSpokenObject* current = queue_->currentSpokenObject()) current->setHasBeenProcessed();
}

// MARK: Requestors

void VLMSpeechManager::cancelAllSpeechRequestedByObject(VLMSpeechRequestor* requestor)
{
    if (!requestor) {
        plat::log("Invalid parameter not satisfying: requestor != nil");
        return;
    }
    cancelAllSpeechWithRequestor(requestor, false);
}

void VLMSpeechManager::requestorWillBecomeInvalid(VLMSpeechRequestor* requestor)
{
    if (!requestor) {
        plat::log("Invalid parameter not satisfying: requestor != nil");
        return;
    }
    cancelAllSpeechWithRequestor(requestor, true);
}

void VLMSpeechManager::cancelAllSpeechWithRequestor(VLMSpeechRequestor* requestor, bool requestorWillBecomeInvalid)
{
    // The stop must come before the queue call: once that has cleared the current object's
    // requestor, hasCurrentSpeechRequestedBy would no longer recognise it. The stopped object
    // stays at the front, and its finish report moves on to other requestors' speech.
    if (isSpeaking_ && hasCurrentSpeechRequestedBy(requestor)) channelStopSpeechImmediately(true);
    queue_->removeAllPendingObjectsWithRequestor(requestor, requestorWillBecomeInvalid);
}

bool VLMSpeechManager::hasPendingSpeechFromRequestor(VLMSpeechRequestor* requestor) const
{
    return queue_->hasPendingObjectsWithRequestor(requestor);
}

bool VLMSpeechManager::hasCurrentSpeechRequestedBy(VLMSpeechRequestor* requestor) const
{
    VLMSpeechSpokenObject* current = queue_->currentSpokenObject();
    // A null requestor matches a current object that was queued without one.
    return isSpeaking_ && current && current->requestor() == requestor;
}

// MARK: Stopping, pausing, deactivation

void VLMSpeechManager::stopAllSpeechImmediately(bool immediately)
{
    if (!isSpeaking_) return;
    // A paused channel does not get to the end of its word, so waiting for it would never stop the
    // speech.
    channelStopSpeechImmediately(immediately || paused_);
    queue_->removeAllPendingObjects();
    if (paused_) {
        // Releases the pause, so that the channel is not still held when the next object is
        // spoken.
        channelContinueSpeech();
        paused_ = false;
    }
}

void VLMSpeechManager::stopSpeech() { stopAllSpeechImmediately(false); }

void VLMSpeechManager::pauseOrContinueSpeech()
{
    if (!isSpeaking_) return;
    if (paused_) {
        // paused_ follows the channel's answer: if the call fails, the flag keeps describing what
        // the channel is really doing.
        if (channelContinueSpeech()) paused_ = false;
    } else if (channelPauseSpeech(false)) {
        paused_ = true;
    }
}

void VLMSpeechManager::setPausesSpeechOnDeactivate(bool flag)
{
    shouldPauseOnDeactivate_ = flag;
    updateActivationObservation();
}

void VLMSpeechManager::setStopsSpeechOnDeactivate(bool flag)
{
    shouldStopOnDeactivate_ = flag;
    updateActivationObservation();
}

void VLMSpeechManager::updateActivationObservation()
{
    auto& center = plat::NotificationCenter::defaultCenter();
    // Removing first keeps repeated calls of the setters from registering the observers twice. The
    // channel's reports are observed at the distributed centre and are not affected.
    center.removeObserver(this);
    if (!shouldPauseOnDeactivate_ && !shouldStopOnDeactivate_) return;
    center.addObserver(
        this, [this](const plat::Notification&) { applicationDidResignActive(); },
        plat::ApplicationDidResignActiveNotification);
    center.addObserver(
        this, [this](const plat::Notification&) { applicationDidBecomeActive(); },
        plat::ApplicationDidBecomeActiveNotification);
}

void VLMSpeechManager::applicationDidResignActive()
{
    // Speech that is already paused is left alone and not marked, so that coming back to the
    // application does not resume what was paused by hand.
    if (!isSpeaking_ || paused_) return;
    if (channelPauseSpeech(false)) {
        paused_ = true;
        wasPausedOnDeactivate_ = true;
    }
}

void VLMSpeechManager::applicationDidBecomeActive()
{
    if (!wasPausedOnDeactivate_) return;
    wasPausedOnDeactivate_ = false;
    // The speech may have been stopped or continued while the application was inactive, so the
    // state is checked again before continuing.
    if (isSpeaking_ && paused_ && channelContinueSpeech()) paused_ = false;
}

// MARK: Settings, phonemes, parsers

plat::Ref<VLMSpeechSettings> VLMSpeechManager::speechSettings()
{
    if (speechSettings_) return speechSettings_;
    return VLMSpeechSettings::systemSettings();
}

void VLMSpeechManager::applySpeechSettings(VLMSpeechSettings* settings)
{
    if (!settings) {
        plat::log("Invalid parameter not satisfying: settings");
        return;
    }
    // Keeps the settings alive through the channel calls, even if the caller's pointer came from
    // speechSettings_ itself.
    plat::Ref<VLMSpeechSettings> keep(settings);
    setChannelVoice(settings);
    setChannelPitch(settings->pitch());
    setChannelPitchModulation(settings->pitchModulation());
    setChannelVolume(settings->volume());
    setChannelRate(settings->rate());
    speechSettings_ = keep;
}

std::optional<std::string> VLMSpeechManager::textToPhonemes(const std::string& string)
{
    return channelConvertTextToPhonemes(string);
}

std::optional<std::string> VLMSpeechManager::textToWrappedPhonemes(const std::string& string)
{
    std::optional<std::string> phonemes = textToPhonemes(string);
    if (!phonemes) return std::nullopt;
    // The closing command puts the engine back to reading text; without it, whatever followed in
    // the same string would be taken as phonemes.
    return "[[inpt PHON]]" + *phonemes + "[[inpt TEXT]]";
}

VLMSpeechManager::ParserMaker VLMSpeechManager::defaultParserClass() { return defaultParserMaker(); }

// A parser that defaultParser() has already made stays in use; the new maker counts only while
// there is none.
void VLMSpeechManager::setDefaultParserClass(ParserMaker maker) { defaultParserMaker() = std::move(maker); }

VLMSpeechTextParser* VLMSpeechManager::defaultParser()
{
    // Made once and kept. If the maker returns nothing, it is asked again at the next call.
    if (!defaultParser_ && defaultParserMaker()) defaultParser_ = defaultParserMaker()();
    return defaultParser_.get();
}

// Passing null drops the current parser, and the next defaultParser() makes a new one if a maker
// is set.
void VLMSpeechManager::setDefaultParser(VLMSpeechTextParser* parser) { defaultParser_ = plat::Ref(parser); }
