// The plain values that sound devices, sound files and converters exchange: the description of a
// stream's samples, buffers of samples and time stamps. They keep the layout and the field names
// the audio library's classes were written against (a stream description is 40 bytes, a buffer
// list is a count followed by that many buffers), so byte sizes computed from them come out as
// the library expects.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// A status of the sound layer: 0 for success, otherwise a code, most of them four characters.
using AudioStatus = int32_t;

constexpr uint32_t audioFourCC(const char (&code)[5])
{
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) | (uint32_t(uint8_t(code[2])) << 8)
        | uint32_t(uint8_t(code[3]));
}

// Sample formats and their flags.
inline constexpr uint32_t AudioFormatLinearPCM = audioFourCC("lpcm");
inline constexpr uint32_t AudioFormatFlagIsFloat = 1u << 0;
inline constexpr uint32_t AudioFormatFlagIsBigEndian = 1u << 1;
inline constexpr uint32_t AudioFormatFlagIsSignedInteger = 1u << 2;
inline constexpr uint32_t AudioFormatFlagIsPacked = 1u << 3;
inline constexpr uint32_t AudioFormatFlagIsAlignedHigh = 1u << 4;
inline constexpr uint32_t AudioFormatFlagIsNonInterleaved = 1u << 5;
inline constexpr uint32_t AudioFormatFlagIsNonMixable = 1u << 6;
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
inline constexpr uint32_t AudioFormatFlagsNativeEndian = AudioFormatFlagIsBigEndian;
#else
inline constexpr uint32_t AudioFormatFlagsNativeEndian = 0;
#endif
// 32-bit floating-point samples in the machine's byte order, packed: what devices hand their
// I/O procedures unless asked for another format.
inline constexpr uint32_t AudioFormatFlagsNativeFloatPacked
    = AudioFormatFlagIsFloat | AudioFormatFlagsNativeEndian | AudioFormatFlagIsPacked;

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    uint32_t mFormatID = 0;
    uint32_t mFormatFlags = 0;
    uint32_t mBytesPerPacket = 0;
    uint32_t mFramesPerPacket = 0;
    uint32_t mBytesPerFrame = 0;
    uint32_t mChannelsPerFrame = 0;
    uint32_t mBitsPerChannel = 0;
    uint32_t mReserved = 0;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioBuffer {
    uint32_t mNumberChannels = 0;
    uint32_t mDataByteSize = 0;
    void* mData = nullptr;
};

// A count and that many buffers: allocated with room for mNumberBuffers entries (the declared
// array holds one); audioBufferListSize gives the bytes for n buffers.
struct AudioBufferList {
    uint32_t mNumberBuffers = 0;
    AudioBuffer mBuffers[1];
};

constexpr size_t audioBufferListSize(uint32_t buffers)
{
    return offsetof(AudioBufferList, mBuffers) + sizeof(AudioBuffer) * (buffers ? buffers : 1);
}

inline constexpr uint32_t AudioTimeStampSampleTimeValid = 1u << 0;
inline constexpr uint32_t AudioTimeStampHostTimeValid = 1u << 1;
inline constexpr uint32_t AudioTimeStampRateScalarValid = 1u << 2;

// A moment of a stream: the frame count since the stream started, the host time in nanoseconds
// of the monotonic clock, and how the device's rate compares with its nominal rate.
struct AudioTimeStamp {
    double mSampleTime = 0;
    uint64_t mHostTime = 0;
    double mRateScalar = 0;
    uint64_t mWordClockTime = 0;
    uint32_t mFlags = 0;
    uint32_t mReserved = 0;
};

} // namespace plat
