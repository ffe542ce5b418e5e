// The manager's calls of its speech channel: each a thin call of one channel function, its
// failure logged as one line naming the call and the error number, then ignored.
#include "deckcore/speech/VLMSpeechManager.h"
#include "deckcore/speech/VLMSpeechManagerPrivate.h"
#include "deckcore/speech/VLMSpeechSettings.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/runtime/Format.h"

#include <cmath>
#include <cstdio>

namespace {

// Turns a channel status into a bool, so callers can log and test in one expression. snprintf cuts
// a line that would pass 199 characters.
bool succeeded(int status, const char* call, const char* suffix = "")
{
    if (status == plat::SpeechNoError) return true;
    char line[200];
    std::snprintf(line, sizeof line, "%s error #%d returned.%s", call, status, suffix);
    plat::log(line);
    return false;
}

// 16.16 fixed point from a float, truncated toward zero; what is not finite, or does not fit, is
// refused.
bool fixedFromFloat(float value, plat::SpeechFixed* fixed)
{
    // The whole part has 16 signed bits, so 32768 is the first positive value that does not fit;
    // testing the magnitude refuses -32768 as well. A value of 1.5 passes and becomes 98304, which
    // is 1.5 * 65536.
    if (!std::isfinite(value) || std::fabs(value) >= 32768.0f) {
        plat::log("A speech setting that is not a number within range is left as it was.");
        return false;
    }
    *fixed = plat::speechFixedFromFloat(value);
    return true;
}

} // namespace

bool VLMSpeechManager::disposeSpeechChannel()
{
    // Having no channel counts as success, so this can be called at any time.
    if (!private_->channel) return true;
    // The reference moves out of the member first; the local one keeps the channel alive during
    // dispose and lets go on return, whether or not dispose succeeded.
    plat::Ref<plat::SpeechChannel> channel = std::move(private_->channel);
    return succeeded(channel->dispose(), "DisposeSpeechChannel");
}

bool VLMSpeechManager::createSpeechChannel()
{
    // The old channel goes before the new one is opened. The result is ignored, so a failed
    // dispose does not prevent a new channel.
    disposeSpeechChannel();
    plat::SpeechVoiceDescription description;
    if (!succeeded(plat::SpeechVoices::voiceDescription(nullptr, &description), "GetVoiceDescription")) return false;
    // Records the voice the channel is opened with, for the later comparison in
    // isSpeechChannelUsingDefaultVoice.
    private_->voiceSpec = description.spec;
    plat::Ref<plat::SpeechChannel> channel;
    if (!succeeded(plat::SpeechChannel::open(&description.spec, &channel), "NewSpeechChannel") || !channel)
        return false;
    // The reports come on the channel's thread: they only post, and the manager hears the posts
    // on the main run loop.
    plat::SpeechChannel::Callbacks callbacks;
    // An error report is only logged; it posts nothing. None of these callbacks captures the
    // manager, so they do not depend on its lifetime.
    callbacks.error = [](int status) {
        char line[80];
        std::snprintf(line, sizeof line, "Speech error #%d.", status);
        plat::log(line);
    };
    callbacks.speechDone = [] {
        plat::DistributedNotificationCenter::defaultCenter().postNotificationName(
            VLMSpeechManagerDidFinishSpeakingNotification, notificationObject(), {}, true);
    };
    callbacks.textDone = [] {
        plat::DistributedNotificationCenter::defaultCenter().postNotificationName(
            VLMSpeechManagerDidFinishProcessingTextNotification, notificationObject(), {}, true);
    };
    // The channel is stored only once its callbacks are in place. Otherwise prepareSpeechChannel
    // would take for ready a channel that never reports the end of its speech.
    if (!succeeded(channel->setCallbacks(std::move(callbacks)), "SetSpeechInfo (soSpeechDoneCallBack)")) return false;
    private_->channel = std::move(channel);
    return true;
}

bool VLMSpeechManager::isSpeechChannelUsingDefaultVoice()
{
    // Without a channel the answer is true, because createSpeechChannel opens the next one with
    // the default voice.
    if (!private_->channel) return true;
    plat::SpeechVoiceDescription description;
    // The default voice is looked up afresh, so a change of it since the channel was made shows
    // here. A failed lookup answers false.
    if (!succeeded(plat::SpeechVoices::voiceDescription(nullptr, &description), "GetVoiceDescription")) return false;
    return description.spec.id == private_->voiceSpec.id;
}

// Makes the channel on first need and reuses it afterwards. Speaking, phoneme conversion and the
// settings go through here; stop, pause and continue do not, since without a channel they have
// nothing to act on and just return false.
bool VLMSpeechManager::prepareSpeechChannel() { return private_->channel || createSpeechChannel(); }

bool VLMSpeechManager::channelSpeakText(const std::string& bytes)
{
    if (!prepareSpeechChannel()) return false;
    return succeeded(private_->channel->speakText(bytes), "SpeakText()");
}

bool VLMSpeechManager::channelStopSpeech()
{
    if (!private_->channel) return false;
    return succeeded(private_->channel->stopSpeech(), "StopSpeech");
}

bool VLMSpeechManager::channelStopSpeechImmediately(bool immediately)
{
    if (!private_->channel) return false;
    // Without immediately, the word being spoken is finished first.
    return succeeded(private_->channel->stopSpeechAt(
                         immediately ? plat::SpeechBoundary::Immediate : plat::SpeechBoundary::EndOfWord),
        "StopSpeechAt");
}

bool VLMSpeechManager::channelPauseSpeech(bool immediately)
{
    if (!private_->channel) return false;
    // The same choice as for stopping: at once, or at the end of the current word.
    return succeeded(private_->channel->pauseSpeechAt(
                         immediately ? plat::SpeechBoundary::Immediate : plat::SpeechBoundary::EndOfWord),
        "PauseSpeechAt");
}

bool VLMSpeechManager::channelContinueSpeech()
{
    if (!private_->channel) return false;
    return succeeded(private_->channel->continueSpeech(), "ContinueSpeech");
}

std::optional<std::string> VLMSpeechManager::channelConvertTextToPhonemes(const std::string& text)
{
    if (!prepareSpeechChannel()) return std::nullopt;
    std::string phonemes;
    // On failure the local string is dropped, so a partly filled result does not reach the caller.
    if (!succeeded(private_->channel->textToPhonemes(text, &phonemes), "TextToPhonemes")) return std::nullopt;
    return phonemes;
}

float VLMSpeechManager::channelVolume()
{
    plat::SpeechFixed value = 0;
    // 0 is also the answer when there is no channel or the read fails, so a caller cannot tell
    // that from a true volume of 0.
    if (!prepareSpeechChannel() || !succeeded(private_->channel->volume(&value), "GetSpeechInfo")) return 0;
    return static_cast<float>(plat::speechFloatFromFixed(value));
}

void VLMSpeechManager::setChannelVolume(float value)
{
    plat::SpeechFixed fixed = 0;
    // The channel comes first, then the range check; if either fails, setVolume is not called and
    // the channel keeps its volume. A failure of setVolume itself is logged, but the caller does
    // not learn of it.
    if (prepareSpeechChannel() && fixedFromFloat(value, &fixed))
        succeeded(private_->channel->setVolume(fixed), "SetSpeechInfo");
}

float VLMSpeechManager::channelPitch()
{
    plat::SpeechFixed value = 0;
    if (!prepareSpeechChannel() || !succeeded(private_->channel->pitch(&value), "GetSpeechPitch")) return 0;
    return static_cast<float>(plat::speechFloatFromFixed(value));
}

void VLMSpeechManager::setChannelPitch(float value)
{
    plat::SpeechFixed fixed = 0;
    // A refused pitch likewise never reaches the channel.
    if (prepareSpeechChannel() && fixedFromFloat(value, &fixed))
        succeeded(private_->channel->setPitch(fixed), "SetSpeechPitch");
}

float VLMSpeechManager::channelPitchModulation()
{
    plat::SpeechFixed value = 0;
    if (!prepareSpeechChannel() || !succeeded(private_->channel->pitchModulation(&value), "GetSpeechInfo")) return 0;
    return static_cast<float>(plat::speechFloatFromFixed(value));
}

void VLMSpeechManager::setChannelPitchModulation(float value)
{
    plat::SpeechFixed fixed = 0;
    if (prepareSpeechChannel() && fixedFromFloat(value, &fixed))
        succeeded(private_->channel->setPitchModulation(fixed), "SetSpeechInfo");
}

float VLMSpeechManager::channelRate()
{
    plat::SpeechFixed value = 0;
    if (!prepareSpeechChannel() || !succeeded(private_->channel->rate(&value), "GetSpeechRate")) return 0;
    // Undoes the 16.16 scaling: a stored 98304 reads as 1.5.
    return static_cast<float>(plat::speechFloatFromFixed(value));
}

void VLMSpeechManager::setChannelRate(float value)
{
    plat::SpeechFixed fixed = 0;
    if (prepareSpeechChannel() && fixedFromFloat(value, &fixed))
        succeeded(private_->channel->setRate(fixed), "SetSpeechRate");
}

void VLMSpeechManager::setChannelVoice(const VLMSpeechSettings* settings)
{
    if (!prepareSpeechChannel()) return;
    // Null settings give a default-made spec, so the isNone test below needs no null check.
    plat::SpeechVoiceSpec spec = settings ? settings->voiceSpec() : plat::SpeechVoiceSpec {};
    if (spec.isNone()) {
        // No voice: the default one.
        plat::SpeechVoiceDescription description;
        // When the default voice cannot be found, the channel keeps the voice it has.
        if (!succeeded(plat::SpeechVoices::voiceDescription(nullptr, &description), "GetVoiceDescription",
                " (setChannelVoice)"))
            return;
        spec = description.spec;
    }
    // The spec is recorded only after the channel has accepted the voice, so
    // isSpeechChannelUsingDefaultVoice compares against the voice in use.
    if (succeeded(private_->channel->setVoice(spec), "SetSpeechInfo", " (setChannelVoice)")) private_->voiceSpec = spec;
}
