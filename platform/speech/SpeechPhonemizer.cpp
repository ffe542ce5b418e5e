#include "platform/speech/SpeechCommandDecoder.h"

#include <espeak-ng/speak_lib.h>
#include <mutex>

namespace plat {

std::optional<std::string> espeakPhonemesOfText(const std::string& text)
{
    static std::mutex lock;
    static int started = -1; // -1 not tried, 0 failed, 1 running
    std::lock_guard guard(lock);
    if (started < 0) {
        started = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_DONT_EXIT) > 0 ? 1 : 0;
        if (started) espeak_SetVoiceByName("en-us");
    }
    if (!started || text.empty()) return std::nullopt;
    std::string answer;
    const void* position = text.c_str();
    while (position) {
        const char* phonemes = espeak_TextToPhonemes(&position, espeakCHARS_UTF8, '_' << 8);
        if (!phonemes) break;
        if (!answer.empty() && *phonemes) answer += ' ';
        answer += phonemes;
    }
    if (answer.empty()) return std::nullopt;
    return answer;
}

} // namespace plat
