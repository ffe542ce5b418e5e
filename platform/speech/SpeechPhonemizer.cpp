#include "platform/speech/SpeechCommandDecoder.h"
#include "platform/speech/SpeechEngine.h"

namespace plat {

std::optional<std::string> espeakPhonemesOfText(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    speech::Engine& engine = speech::Engine::shared();
    if (engine.start() != SpeechNoError) return std::nullopt;
    // The recognizer's model is of US English: the words are spelled as espeak-ng's US voice says
    // them (the default voice when there is none).
    std::string voice;
    for (const SpeechVoiceDescription& description : engine.voices())
        if (description.identifier == "gmw/en-US") voice = description.identifier;
    std::string phonemes;
    if (engine.textToPhonemes(text, voice, &phonemes, '_') != SpeechNoError || phonemes.empty()) return std::nullopt;
    return phonemes;
}

} // namespace plat
