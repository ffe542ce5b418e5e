#include "platform/speech/SpeechPhones.h"

#include <array>
#include <utility>
#include <vector>

namespace plat {

namespace {

// espeak-ng's English phoneme names and the model's phones they sound as. A name with a variant
// mark (a trailing digit, "#", "-" or "/") that is not listed is tried without the mark.
constexpr std::array<std::pair<std::string_view, std::string_view>, 64> kPhones { {
    // Vowels and diphthongs.
    { "a", "AE" },
    { "aa", "AE" },
    { "A", "AA" },
    { "A:", "AA" },
    { "A@", "AA R" },
    { "0", "AA" },
    { "O", "AO" },
    { "O:", "AO" },
    { "O@", "AO R" },
    { "o@", "AO R" },
    { "@", "AH" },
    { "@L", "AH L" },
    { "3", "ER" },
    { "3:", "ER" },
    { "@r", "ER" },
    { "aI", "AY" },
    { "aI@", "AY ER" },
    { "aI3", "AY ER" },
    { "aU", "AW" },
    { "aU@", "AW ER" },
    { "E", "EH" },
    { "e@", "EH R" },
    { "eI", "EY" },
    { "I", "IH" },
    { "i", "IY" },
    { "i:", "IY" },
    { "i@", "IH R" },
    { "i@3", "IH R" },
    { "OI", "OY" },
    { "oU", "OW" },
    { "o", "OW" },
    { "U", "UH" },
    { "u", "UW" },
    { "u:", "UW" },
    { "U@", "UH R" },
    { "V", "AH" },
    // Consonants.
    { "p", "P" },
    { "b", "B" },
    { "t", "T" },
    { "d", "D" },
    { "k", "K" },
    { "g", "G" },
    { "f", "F" },
    { "v", "V" },
    { "T", "TH" },
    { "D", "DH" },
    { "s", "S" },
    { "z", "Z" },
    { "S", "SH" },
    { "Z", "ZH" },
    { "h", "HH" },
    { "m", "M" },
    { "n", "N" },
    { "N", "NG" },
    { "l", "L" },
    { "r", "R" },
    { "w", "W" },
    { "j", "Y" },
    { "tS", "CH" },
    { "dZ", "JH" },
    { "x", "K" },
    { "?", "T" },
    { "C", "HH" },
    { "W", "W" },
} };

std::optional<std::string_view> phonesForName(std::string_view name)
{
    while (!name.empty()) {
        for (const auto& [espeak, model] : kPhones)
            if (espeak == name) return model;
        const char last = name.back();
        if (!(last >= '0' && last <= '9') && last != '#' && last != '-' && last != '/') break;
        if (name.size() == 1) break; // "0" and "3" are names of their own, listed above
        name.remove_suffix(1);
    }
    return std::nullopt;
}

bool isMark(char c) { return c == '\'' || c == ',' || c == '%' || c == '=' || c == '!'; }

} // namespace

std::optional<std::string> modelPhonesForEspeakPhonemes(std::string_view phonemes, char separator)
{
    std::string answer;
    size_t start = 0;
    while (start <= phonemes.size()) {
        size_t end = start;
        while (end < phonemes.size() && phonemes[end] != separator && phonemes[end] != ' ' && phonemes[end] != '\n')
            ++end;
        std::string_view name = phonemes.substr(start, end - start);
        start = end + 1;
        while (!name.empty() && isMark(name.front())) name.remove_prefix(1);
        // A pause (espeak-ng writes "_:" or "_!" as its own piece) or an empty piece.
        if (name.empty() || name == ":" || name == "!") continue;
        std::optional<std::string_view> phones = phonesForName(name);
        if (!phones) return std::nullopt;
        if (!answer.empty()) answer += ' ';
        answer += *phones;
    }
    if (answer.empty()) return std::nullopt;
    return answer;
}

} // namespace plat
