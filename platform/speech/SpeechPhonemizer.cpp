#include "platform/speech/SpeechChannel.h"
#include "platform/speech/SpeechCommandDecoder.h"

namespace plat {

// espeak-ng keeps its state in globals: the phonemes come from the one engine thread of the
// speech channels (SpeechChannel.h), in the US English voice, phonemes separated by "_".
std::optional<std::string> espeakPhonemesOfText(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    std::string answer;
    if (speechEnginePhonemes(text, "en-us", '_' << 8, &answer) != SpeechNoError || answer.empty()) return std::nullopt;
    return answer;
}

} // namespace plat
