/*
 * Builds, copies and prints speech settings values. systemSettings looks up the default voice,
 * opens a temporary channel and passes both to makeWithSpeechChannel, which answers either a full
 * set of readings or nothing. Copies go through the two makeWithSpeechSettings functions, one for
 * each class, which carry over the voice identity and the four numbers. The settings hold just
 * that identity, so voice() looks the voice up again on each call.
 */
#include "deckcore/speech/VLMSpeechSettings.h"

#include "deckcore/speech/VLMSpeechVoice.h"
#include "platform/runtime/Format.h"

#include <cstdio>

QUOR_DEFINE_CLASS(VLMSpeechSettings, "VLMSpeechSettings")
QUOR_DEFINE_CLASS(VLMMutableSpeechSettings, "VLMMutableSpeechSettings")

namespace {

void logError(const char* call, int status)
{
    char line[160];
    std::snprintf(line, sizeof line, "%s error #%d returned.", call, status);
    plat::log(line);
}

} // namespace

plat::Ref<VLMSpeechSettings> VLMSpeechSettings::make() { return plat::adopt(new VLMSpeechSettings()); }

plat::Ref<VLMSpeechSettings> VLMSpeechSettings::makeWithSpeechSettings(const VLMSpeechSettings& settings)
{
    plat::Ref<VLMSpeechSettings> copy = make();
    copy->voiceSpec_ = settings.voiceSpec_;
    copy->volume_ = settings.volume_;
    copy->pitch_ = settings.pitch_;
    copy->pitchModulation_ = settings.pitchModulation_;
    copy->rate_ = settings.rate_;
    return copy;
}

plat::Ref<VLMSpeechSettings> VLMSpeechSettings::makeWithSpeechChannel(
    plat::SpeechChannel* channel, plat::SpeechVoiceSpec spec)
{
    // A null channel answers nothing without a log line; only failing channel calls are logged.
    if (!channel) return {};
    // The readings go into locals first and the object is made after the last one succeeds, so a
    // caller gets no half-filled settings with some numbers still 0.
    plat::SpeechFixed volume = 0, pitch = 0, modulation = 0, rate = 0;
    if (int status = channel->volume(&volume); status != plat::SpeechNoError) {
        logError("GetSpeechInfo", status);
        return {};
    }
    if (int status = channel->pitch(&pitch); status != plat::SpeechNoError) {
        logError("GetSpeechPitch", status);
        return {};
    }
    if (int status = channel->pitchModulation(&modulation); status != plat::SpeechNoError) {
        logError("GetSpeechInfo", status);
        return {};
    }
    if (int status = channel->rate(&rate); status != plat::SpeechNoError) {
        logError("GetSpeechRate", status);
        return {};
    }
    plat::Ref<VLMSpeechSettings> settings = make();
    settings->voiceSpec_ = spec;
    // In 16.16 fixed point the low 16 bits hold the fraction: a volume of 0x00008000 becomes 0.5.
    settings->volume_ = static_cast<float>(plat::speechFloatFromFixed(volume));
    settings->pitch_ = static_cast<float>(plat::speechFloatFromFixed(pitch));
    settings->pitchModulation_ = static_cast<float>(plat::speechFloatFromFixed(modulation));
    settings->rate_ = static_cast<float>(plat::speechFloatFromFixed(rate));
    return settings;
}

plat::Ref<VLMSpeechSettings> VLMSpeechSettings::systemSettings()
{
    plat::SpeechVoiceDescription description;
    // A null identity asks for the default voice, both here and in open below, so the numbers go
    // with the voice in the description.
    if (int status = plat::SpeechVoices::voiceDescription(nullptr, &description); status != plat::SpeechNoError) {
        logError("GetVoiceDescription", status);
        return {};
    }
    plat::Ref<plat::SpeechChannel> channel;
    if (int status = plat::SpeechChannel::open(nullptr, &channel); status != plat::SpeechNoError || !channel) {
        logError("NewSpeechChannel", status);
        return {};
    }
    plat::Ref<VLMSpeechSettings> settings = makeWithSpeechChannel(channel.get(), description.spec);
    // The channel is disposed whether or not the readings succeeded; a failed dispose is logged
    // and the settings are still returned.
    if (int status = channel->dispose(); status != plat::SpeechNoError) logError("DisposeSpeechChannel", status);
    return settings;
}

plat::Ref<VLMSpeechSettings> VLMSpeechSettings::copy() const { return makeWithSpeechSettings(*this); }

plat::Ref<VLMMutableSpeechSettings> VLMSpeechSettings::mutableCopy() const
{
    return VLMMutableSpeechSettings::makeWithSpeechSettings(*this);
}

// Ref types cannot be covariant return types, so these overrides wrap the typed copies instead of
// replacing them.
plat::Ref<plat::Object> VLMSpeechSettings::copyObject() const { return copy(); }
plat::Ref<plat::Object> VLMSpeechSettings::mutableCopyObject() const { return mutableCopy(); }

plat::Ref<VLMSpeechVoice> VLMSpeechSettings::voice() const
{
    // makeWithVoiceSpec logs an error for the empty identity; testing first keeps settings without
    // a voice, the normal state after make(), out of the log.
    if (voiceSpec_.isNone()) return {};
    return VLMSpeechVoice::makeWithVoiceSpec(voiceSpec_);
}

std::string VLMSpeechSettings::description() const
{
    char text[200];
    std::snprintf(text, sizeof text, "<%s voice %08x/%u volume %g pitch %g modulation %g rate %g>", className().c_str(),
        voiceSpec_.creator, voiceSpec_.id, static_cast<double>(volume_), static_cast<double>(pitch_),
        static_cast<double>(pitchModulation_), static_cast<double>(rate_));
    return text;
}

plat::Ref<VLMMutableSpeechSettings> VLMMutableSpeechSettings::make()
{
    return plat::adopt(new VLMMutableSpeechSettings());
}

plat::Ref<VLMMutableSpeechSettings> VLMMutableSpeechSettings::makeWithSpeechSettings(const VLMSpeechSettings& settings)
{
    plat::Ref<VLMMutableSpeechSettings> copy = make();
    // The getters are needed here: C++ does not let a derived class reach protected members
    // through a reference to its base class.
    copy->voiceSpec_ = settings.voiceSpec();
    copy->volume_ = settings.volume();
    copy->pitch_ = settings.pitch();
    copy->pitchModulation_ = settings.pitchModulation();
    copy->rate_ = settings.rate();
    return copy;
}

void VLMMutableSpeechSettings::setVoice(const VLMSpeechVoice* voice)
{
    voiceSpec_ = voice ? voice->voiceSpec() : plat::SpeechVoiceSpec {};
}
