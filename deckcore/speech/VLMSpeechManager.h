// The one speaker of the process: a single speech channel serving many requestors (the
// script-visible speech object, the special-access actions, the text-to-speech action). A
// requestor hands over text; the manager queues it, rewrites it through the requestor's parser
// (or the default one), applies the requestor's settings, speaks the queue in order and tells the
// requestor when its speech is done. Cancelling is per requestor: other requestors' queued
// speech stays.
//
// The channel reports on a thread of its own; its reports reach the manager as the distributed
// notifications "ZRSpeechManagerDidFinishSpeakingNotification" and
// "ZRSpeechManagerDidFinishProcessingTextNotification", whose object is a UUID string made once
// per process, so each process's manager hears only its own channel (on a session bus or, without
// one, inside the process). Speech pauses while the application is not active.
//
// Main thread only.
#pragma once

#include "deckcore/speech/VLMSpeechTextParser.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class VLMSpeechManager;
class VLMSpeechSettings;
class VLMSpeechQueue;
class VLMSpeechSpokenObject;
namespace plat {
class AttributedString;
class SpeechChannel;
} // namespace plat

inline constexpr const char* VLMSpeechManagerDidFinishSpeakingNotification
    = "ZRSpeechManagerDidFinishSpeakingNotification";
inline constexpr const char* VLMSpeechManagerDidFinishProcessingTextNotification
    = "ZRSpeechManagerDidFinishProcessingTextNotification";

// What the manager asks of a requestor; every operation is optional (the defaults answer and do
// nothing). A requestor calls requestorWillBecomeInvalid before it goes away.
class VLMSpeechRequestor {
public:
    virtual ~VLMSpeechRequestor() = default;
    // The parser of this requestor's text; nothing: the manager's default parser.
    virtual VLMSpeechTextParser* speechTextParser() { return nullptr; }
    // The settings to speak this requestor's text with; nothing: the manager chooses.
    virtual VLMSpeechSettings* speechSettings() { return nullptr; }
    // One of the requestor's objects was spoken (or stopped).
    virtual void speechManagerDoneSpeakingObject(VLMSpeechManager* manager) { }
    // The queue ran empty after one of the requestor's objects.
    virtual void speechManagerDidFinishSpeaking(VLMSpeechManager* manager) { }
};

class VLMSpeechManager : public plat::Object {
    QUOR_OBJECT(VLMSpeechManager, plat::Object)
public:
    // The one manager, made on first use; it lives as long as the process.
    static VLMSpeechManager* sharedSpeechManager();
    // The one manager when it has been made, else nothing (stop-all needs no manager of its own).
    static VLMSpeechManager* sharedSpeechManagerIfMade();
    // The UUID string that scopes this process's notifications.
    static const std::string& notificationObject();

    // The general entry: queues one object. While speaking, a high-priority request stops an
    // ordinary current object at once, or with `immediately` drops what is queued behind a
    // high-priority one; an ordinary request with `immediately` stops everything at once.
    void speakString(const std::string& string, bool immediately, bool highPriority, bool needsParsing,
        VLMSpeechRequestor* requestor);
    // Ordinary, parsed.
    void speakString(const std::string& string, bool immediately, VLMSpeechRequestor* requestor);
    // One object per non-empty paragraph; only the first carries `immediately`.
    void speakText(const std::string& text, bool immediately, VLMSpeechRequestor* requestor);
    void speakAttributedText(const plat::AttributedString& text, bool immediately, VLMSpeechRequestor* requestor);

    // Drops the requestor's speech; it still hears of the object that was current.
    void cancelAllSpeechRequestedByObject(VLMSpeechRequestor* requestor);
    // The same, and nothing reaches the requestor any more.
    void requestorWillBecomeInvalid(VLMSpeechRequestor* requestor);
    bool hasPendingSpeechFromRequestor(VLMSpeechRequestor* requestor) const;
    bool hasCurrentSpeechRequestedBy(VLMSpeechRequestor* requestor) const;

    bool isSpeaking() const { return isSpeaking_; }
    bool isPaused() const { return paused_; }
    // Pauses at the end of the word, or continues; only while speaking.
    void pauseOrContinueSpeech();
    // Stops all speech (at the end of the word; at once while paused) and drops what is queued.
    void stopSpeech();

    // The settings last applied, else the system settings.
    plat::Ref<VLMSpeechSettings> speechSettings();
    void applySpeechSettings(VLMSpeechSettings* settings);

    // The phonemes of `string` for the channel's voice; and the same wrapped as
    // "[[inpt PHON]]%@[[inpt TEXT]]".
    std::optional<std::string> textToPhonemes(const std::string& string);
    std::optional<std::string> textToWrappedPhonemes(const std::string& string);

    // The default parser (made from the default parser class on first need; neither is set by
    // the system, so requestors without a parser get no parsing).
    using ParserMaker = std::function<plat::Ref<VLMSpeechTextParser>()>;
    static ParserMaker defaultParserClass();
    static void setDefaultParserClass(ParserMaker maker);
    VLMSpeechTextParser* defaultParser();
    void setDefaultParser(VLMSpeechTextParser* parser);

    bool pausesSpeechOnDeactivate() const { return shouldPauseOnDeactivate_; }
    void setPausesSpeechOnDeactivate(bool flag);
    bool stopsSpeechOnDeactivate() const { return shouldStopOnDeactivate_; }
    void setStopsSpeechOnDeactivate(bool flag);
    bool reactsOnVoiceChangeASAP() const { return reactsOnSystemSpeechSettingsChangeASAP_; }
    void setReactsOnVoiceChangeASAP(bool flag) { reactsOnSystemSpeechSettingsChangeASAP_ = flag; }
    bool isTuneEnabled() const { return true; }

    // The queue, for tests and the text parts of the manager.
    VLMSpeechQueue* queue() const { return queue_.get(); }
    // Tests: stops and disposes of the channel, drops the queue and the settings, and puts the
    // flags back as after initialisation, so that the next test starts from nothing.
    void resetForTesting();

protected:
    VLMSpeechManager();
    ~VLMSpeechManager() override;

private:
    void speakStringPrivate(
        VLMSpeechParagraph string, bool immediately, VLMSpeechRequestor* requestor, bool parsed, bool highPriority);
    void appendSpeechQueueWithObject(VLMSpeechSpokenObject* object);
    void doSomePendingObjectsProcessing();
    VLMSpeechTextParser* parserForRequestor(VLMSpeechRequestor* requestor);
    void processSpokenObject(VLMSpeechSpokenObject* object);
    bool speakObject(VLMSpeechSpokenObject* object);
    void stopAllSpeechImmediately(bool immediately);
    void cancelAllSpeechWithRequestor(VLMSpeechRequestor* requestor, bool requestorWillBecomeInvalid);
    void didFinishSpeaking();
    // Tells the current object's requestor it is done and speaks the next one.
    void finishCurrentObject();
    void didFinishProcessingText();
    void updateActivationObservation();
    void applicationDidResignActive();
    void applicationDidBecomeActive();
    template <class Paragraphs>
    void speakParagraphs(const Paragraphs& paragraphs, bool immediately, VLMSpeechRequestor* requestor);

    // The channel functions, each one call of the platform's channel, failures logged.
    bool disposeSpeechChannel();
    bool createSpeechChannel();
    bool isSpeechChannelUsingDefaultVoice();
    bool prepareSpeechChannel();
    bool channelSpeakText(const std::string& bytes);
    bool channelStopSpeech();
    bool channelStopSpeechImmediately(bool immediately);
    bool channelPauseSpeech(bool immediately);
    bool channelContinueSpeech();
    std::optional<std::string> channelConvertTextToPhonemes(const std::string& text);
    float channelVolume();
    void setChannelVolume(float value);
    float channelPitch();
    void setChannelPitch(float value);
    float channelPitchModulation();
    void setChannelPitchModulation(float value);
    float channelRate();
    void setChannelRate(float value);
    void setChannelVoice(const VLMSpeechSettings* settings);

    struct Private;
    std::unique_ptr<Private> private_;
    plat::Ref<VLMSpeechQueue> queue_;
    plat::Ref<VLMSpeechTextParser> defaultParser_;
    plat::Ref<VLMSpeechSettings> speechSettings_;
    bool isSpeaking_ = false;
    bool paused_ = false;
    bool wasPausedOnDeactivate_ = false;
    bool isBreakingLongText_ = false;
    bool shouldPauseOnDeactivate_ = false;
    bool shouldStopOnDeactivate_ = false;
    bool reactsOnSystemSpeechSettingsChangeASAP_ = false;
};
