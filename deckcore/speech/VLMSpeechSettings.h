// A voice with its volume, pitch, pitch modulation and rate, as a value: the speech manager
// applies settings to its channel; the speech object and the text-to-speech action keep mutable
// settings of their own, made from the default voice's settings.
//
// Numbers are in the channel's units (plat::SpeechChannel): volume 0 to 1, pitch and modulation
// 0-100 (50 normal), rate in words a minute. Read from a channel they are its 16.16 values as
// floats; written back they are truncated to 16.16.
//
// Equality is identity: two settings objects with the same values are not equal.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/speech/SpeechChannel.h"

class VLMSpeechVoice;
class VLMMutableSpeechSettings;

class VLMSpeechSettings : public plat::Object {
    QUOR_OBJECT(VLMSpeechSettings, plat::Object)
public:
    // Settings with no voice and every number 0.
    static plat::Ref<VLMSpeechSettings> make();
    static plat::Ref<VLMSpeechSettings> makeWithSpeechSettings(const VLMSpeechSettings& settings);
    // The channel's volume, pitch, modulation and rate with `spec` as voice; nothing, the failing
    // call logged, when one cannot be read.
    static plat::Ref<VLMSpeechSettings> makeWithSpeechChannel(plat::SpeechChannel* channel, plat::SpeechVoiceSpec spec);
    // The settings of the default voice, read from a temporary channel; new settings each call;
    // nothing, logged, when the voice or the channel cannot be had.
    static plat::Ref<VLMSpeechSettings> systemSettings();

    plat::Ref<VLMSpeechSettings> copy() const;
    plat::Ref<VLMMutableSpeechSettings> mutableCopy() const;
    plat::Ref<plat::Object> copyObject() const override;
    plat::Ref<plat::Object> mutableCopyObject() const override;

    float volume() const { return volume_; }
    float pitch() const { return pitch_; }
    float pitchModulation() const { return pitchModulation_; }
    float rate() const { return rate_; }
    plat::SpeechVoiceSpec voiceSpec() const { return voiceSpec_; }
    // A new voice object for the identity; nothing when it names no installed voice.
    plat::Ref<VLMSpeechVoice> voice() const;

    std::string description() const override;

protected:
    VLMSpeechSettings() = default;
    ~VLMSpeechSettings() override = default;

    plat::SpeechVoiceSpec voiceSpec_;
    float volume_ = 0;
    float pitch_ = 0;
    float pitchModulation_ = 0;
    float rate_ = 0;
};

class VLMMutableSpeechSettings : public VLMSpeechSettings {
    QUOR_OBJECT(VLMMutableSpeechSettings, VLMSpeechSettings)
public:
    static plat::Ref<VLMMutableSpeechSettings> make();
    static plat::Ref<VLMMutableSpeechSettings> makeWithSpeechSettings(const VLMSpeechSettings& settings);

    // Stored as given, no range checks.
    void setVolume(float value) { volume_ = value; }
    void setPitch(float value) { pitch_ = value; }
    void setPitchModulation(float value) { pitchModulation_ = value; }
    void setRate(float value) { rate_ = value; }
    // Only the identity changes; nothing stores the empty voice identity.
    void setVoice(const VLMSpeechVoice* voice);

protected:
    VLMMutableSpeechSettings() = default;
    ~VLMMutableSpeechSettings() override = default;
};
