// What the format side of the sound layer adds to the shared values (AudioTypes.h): format codes,
// the status codes that files, converters and components answer, packet descriptions, render
// flags and small questions about a stream description.
#pragma once

#include "platform/audio/AudioTypes.h"

#include <cstring>

namespace plat {

using OSStatus = AudioStatus;
using OSType = uint32_t;

constexpr OSType osType(const char (&code)[5]) { return audioFourCC(code); }

// Status codes (0 is success).
enum : OSStatus {
    kAudioNoErr = 0,
    kAudioGeneralErr = -1,
    kEndOfDataErr = -39, // no more data
    kParamErr = -50,
    kMemFullErr = -108,
    kNothingErr = -114, // something needed is missing (no file name, no component, no buffer)
    kNotEnoughBufferSpaceErr = -207,
    kAudioUnitErr_CannotDoInCurrentContext = -10863,
    kAudioUnitErr_Uninitialized = -10867,
    kAudioUnitErr_FormatNotSupported = -10868,
    kAudioUnitErr_FileNotSpecified = -10869,
    kAudioUnitErr_UnknownFileType = -10870,
    kAudioUnitErr_InvalidElement = -10877,
    kAudioConverterErr_FormatNotSupported = OSStatus(audioFourCC("fmt?")),
    kInvalidComponentIDErr = -3000,
    kValidInstancesExistErr = -3001,
};

inline constexpr OSType kAudioFormatAppleIMA4 = osType("ima4");
inline constexpr OSType kAudioFormatMPEG4AAC = osType("aac ");
// QuickTime's sample formats.
inline constexpr OSType kSoundNotCompressed = osType("NONE");
inline constexpr OSType kSoundOffsetBinary = osType("raw ");
inline constexpr OSType kSoundTwosComplement = osType("twos");
inline constexpr OSType kSoundLittleEndian = osType("sowt");
inline constexpr OSType kSoundInt24 = osType("in24");
inline constexpr OSType kSoundInt32 = osType("in32");
inline constexpr OSType kSoundInt32LittleEndian = osType("23ni");
inline constexpr OSType kSoundFloat32 = osType("fl32");
inline constexpr OSType kSoundFloat64 = osType("fl64");

// Packet boundaries of compressed data.
struct AudioStreamPacketDescription {
    int64_t mStartOffset = 0;
    uint32_t mVariableFramesInPacket = 0;
    uint32_t mDataByteSize = 0;
};

// Render action flags.
enum : uint32_t {
    kAudioUnitRenderAction_PreRender = 1 << 2,
    kAudioUnitRenderAction_PostRender = 1 << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1 << 4,
};

inline bool isLinearPCM(const AudioStreamBasicDescription& f) { return f.mFormatID == AudioFormatLinearPCM; }
inline bool isNonInterleavedPCM(const AudioStreamBasicDescription& f)
{
    return isLinearPCM(f) && (f.mFormatFlags & AudioFormatFlagIsNonInterleaved);
}
// Buffers a list of the format has (one per channel for non-interleaved PCM, else one), and the
// channels in each.
inline uint32_t bufferCountOf(const AudioStreamBasicDescription& f)
{
    return isNonInterleavedPCM(f) ? f.mChannelsPerFrame : 1;
}
inline uint32_t channelsPerBufferOf(const AudioStreamBasicDescription& f)
{
    return isNonInterleavedPCM(f) ? 1 : f.mChannelsPerFrame;
}
// Field by field, the sample rate included.
inline bool sameFormat(const AudioStreamBasicDescription& a, const AudioStreamBasicDescription& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Linear PCM of `bits` per sample, packed: interleaved (bytes per frame = channels × bytes per
// sample) unless `nonInterleaved`.
AudioStreamBasicDescription makeLinearPCMFormat(
    double sampleRate, uint32_t channels, uint32_t bits, bool isFloat, bool isBigEndian, bool nonInterleaved = false);

} // namespace plat
