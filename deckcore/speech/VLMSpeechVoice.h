// One installed voice: its identity and description, read once, and its own default
// settings, read from a temporary channel the first time they are asked for and kept.
#pragma once

#include "platform/runtime/Class.h"
#include "platform/speech/SpeechChannel.h"

#include <optional>
#include <vector>

class VLMSpeechSettings;

class VLMSpeechVoice : public plat::Object {
    QUOR_OBJECT(VLMSpeechVoice, plat::Object)
public:
    // The voice of `spec`; nothing, logged, when it names no installed voice.
    static plat::Ref<VLMSpeechVoice> makeWithVoiceSpec(plat::SpeechVoiceSpec spec);
    // The default voice; nothing, logged, when it cannot be had.
    static plat::Ref<VLMSpeechVoice> defaultVoice();
    // A new list of every installed voice in the engine's order; nothing, logged, when the voices
    // cannot be counted. A voice that cannot be read ends the list there.
    static std::optional<std::vector<plat::Ref<VLMSpeechVoice>>> availableVoices();

    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    std::string description() const override;

    plat::SpeechVoiceSpec voiceSpec() const { return description_.spec; }
    const std::string& name() const { return description_.name; }
    // espeak-ng's identifier of the voice ("gmw/en").
    const std::string& identifier() const { return description_.identifier; }
    // plat::SpeechVoiceGender.
    int gender() const { return description_.gender; }
    // Years; 0 when the voice does not say.
    int age() const { return description_.age; }
    const std::string& language() const { return description_.languageTag; }

    // The voice's own settings, made once; nothing, logged, when no channel opens for the voice
    // (the next call tries again).
    VLMSpeechSettings* defaultSettings();

protected:
    explicit VLMSpeechVoice(plat::SpeechVoiceDescription description);
    ~VLMSpeechVoice() override;

private:
    plat::SpeechVoiceDescription description_;
    plat::Ref<VLMSpeechSettings> defaultSettings_;
};
