// Sound files written by tests: a 440 Hz tone of a given length as 16-bit mono WAV or AIFF, so
// that sound tests need no sample files and know exactly how long each sound lasts.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline constexpr int kGeneratedSoundRate = 22050;

inline std::vector<int16_t> toneSamples(double seconds)
{
    std::vector<int16_t> samples(size_t(seconds * kGeneratedSoundRate));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / kGeneratedSoundRate));
    return samples;
}

namespace detail {
inline void putLE(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}
inline void putBE(std::string& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i) out.push_back(char((value >> (8 * i)) & 0xff));
}
} // namespace detail

// The bytes of a WAV file of the tone.
inline std::string wavTone(double seconds)
{
    using detail::putLE;
    std::string data;
    for (int16_t s : toneSamples(seconds)) putLE(data, uint16_t(s), 2);
    std::string out = "RIFF";
    putLE(out, uint32_t(36 + data.size()), 4);
    out += "WAVEfmt ";
    putLE(out, 16, 4);
    putLE(out, 1, 2); // PCM
    putLE(out, 1, 2); // mono
    putLE(out, kGeneratedSoundRate, 4);
    putLE(out, kGeneratedSoundRate * 2, 4);
    putLE(out, 2, 2);
    putLE(out, 16, 2);
    out += "data";
    putLE(out, uint32_t(data.size()), 4);
    return out + data;
}

// The bytes of an AIFF file of the tone.
inline std::string aiffTone(double seconds)
{
    using detail::putBE;
    const std::vector<int16_t> samples = toneSamples(seconds);
    std::string data;
    for (int16_t s : samples) putBE(data, uint16_t(s), 2);
    std::string common;
    putBE(common, 1, 2); // channels
    putBE(common, uint32_t(samples.size()), 4);
    putBE(common, 16, 2);
    // The sample rate as an 80-bit extended float.
    const int exponent = int(std::floor(std::log2(kGeneratedSoundRate)));
    putBE(common, uint32_t(16383 + exponent), 2);
    const uint64_t mantissa = uint64_t(kGeneratedSoundRate) << (63 - exponent);
    putBE(common, uint32_t(mantissa >> 32), 4);
    putBE(common, uint32_t(mantissa), 4);
    std::string out = "FORM";
    putBE(out, uint32_t(4 + 8 + common.size() + 8 + 8 + data.size()), 4);
    out += "AIFFCOMM";
    putBE(out, uint32_t(common.size()), 4);
    out += common + "SSND";
    putBE(out, uint32_t(8 + data.size()), 4);
    putBE(out, 0, 4); // offset
    putBE(out, 0, 4); // block size
    return out + data;
}

} // namespace testsupport
