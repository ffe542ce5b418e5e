// Spoken words for the recognizer's tests and benchmark: espeak-ng (the program) says a text,
// and its samples (22,050 Hz, 16-bit, one channel) are laid out with silences into WAV files.
#pragma once

#include "RunProgram.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr int kSpokenRate = 22050;

// The samples of a WAV file's data chunk (16-bit little-endian assumed, as espeak-ng writes;
// a streamed file's data size is ignored and the rest of the file taken).
inline std::vector<int16_t> wavDataSamples(const std::string& wav)
{
    std::vector<int16_t> samples;
    size_t at = 12;
    while (at + 8 <= wav.size()) {
        const std::string id = wav.substr(at, 4);
        uint32_t size = 0;
        std::memcpy(&size, wav.data() + at + 4, 4);
        if (id == "data") {
            const size_t bytes = wav.size() - at - 8;
            samples.resize(bytes / 2);
            std::memcpy(samples.data(), wav.data() + at + 8, samples.size() * 2);
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

// espeak-ng's own speech of `text` in the US English voice, or nothing when it cannot run.
inline std::optional<std::vector<int16_t>> espeakSamples(const std::string& text, std::vector<std::string> options = {})
{
    std::vector<std::string> args { "espeak-ng", "-v", "en-us", "--stdout" };
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(text);
    std::optional<std::string> wav = runProgram(args);
    if (!wav || wav->size() < 44) return std::nullopt;
    return wavDataSamples(*wav);
}

inline std::string wavBytes(const std::vector<int16_t>& samples, int rate)
{
    auto put = [](std::string& out, uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out += char((value >> (8 * i)) & 0xff);
    };
    std::string out = "RIFF";
    put(out, uint32_t(36 + samples.size() * 2), 4);
    out += "WAVEfmt ";
    put(out, 16, 4);
    put(out, 1, 2);
    put(out, 1, 2);
    put(out, uint32_t(rate), 4);
    put(out, uint32_t(rate * 2), 4);
    put(out, 2, 2);
    put(out, 16, 2);
    out += "data";
    put(out, uint32_t(samples.size() * 2), 4);
    out.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
    return out;
}

// Each text spoken after `gap` seconds of silence, and the same silence at the end. Empty when
// espeak-ng cannot say one of them.
inline std::vector<int16_t> spokenCommandSamples(const std::vector<std::string>& texts, double gap = 1.0)
{
    std::vector<int16_t> all;
    const std::vector<int16_t> silence(size_t(gap * kSpokenRate), 0);
    for (const std::string& text : texts) {
        std::optional<std::vector<int16_t>> spoken = espeakSamples(text);
        if (!spoken) return {};
        all.insert(all.end(), silence.begin(), silence.end());
        all.insert(all.end(), spoken->begin(), spoken->end());
    }
    all.insert(all.end(), silence.begin(), silence.end());
    return all;
}

inline bool writeSpokenCommands(const std::string& path, const std::vector<std::string>& texts, double gap = 1.0)
{
    std::vector<int16_t> samples = spokenCommandSamples(texts, gap);
    if (samples.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out << wavBytes(samples, kSpokenRate);
    return bool(out);
}

// Linear interpolation to another rate (enough for the decoder, which listens at 16 kHz).
inline std::vector<int16_t> resampled(const std::vector<int16_t>& samples, int from, int to)
{
    if (samples.empty() || from <= 0 || to <= 0) return {};
    const size_t count = size_t(double(samples.size()) * to / from);
    std::vector<int16_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double at = double(i) * from / to;
        const size_t left = size_t(at);
        const size_t right = std::min(left + 1, samples.size() - 1);
        const double part = at - double(left);
        out[i] = int16_t(samples[left] * (1 - part) + samples[right] * part);
    }
    return out;
}

} // namespace testsupport
