// The value types every part of the sound layer shares: stream descriptions, buffer lists, time
// stamps, status codes and four-character format codes. Plain structs with the field order and
// sizes that stored settings, the recorder and the converters rely on (a stream description is
// 40 bytes); no library header behind them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plat {

using OSStatus = int32_t;
using OSType = uint32_t;

// Four-character codes as numbers ('ima4' is osType("ima4")).
constexpr OSType osType(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
        | uint32_t(uint8_t(code[3]));
}

// Status codes the sound layer answers (0 is success).
enum : OSStatus {
    kAudioNoErr = 0,
    kAudioGeneralErr = -1,
    kEndOfDataErr = -39, // eofErr: no more data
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
    kAudioConverterErr_FormatNotSupported = osType("fmt?"),
    kInvalidComponentIDErr = -3000,
    kValidInstancesExistErr = -3001,
};

// Format identifiers.
inline constexpr OSType kAudioFormatLinearPCM = osType("lpcm");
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

// Format flags of a stream description.
enum : uint32_t {
    kAudioFormatFlagIsFloat = 1,
    kAudioFormatFlagIsBigEndian = 2,
    kAudioFormatFlagIsSignedInteger = 4,
    kAudioFormatFlagIsPacked = 8,
    kAudioFormatFlagIsAlignedHigh = 16,
    kAudioFormatFlagIsNonInterleaved = 32,
};

// One stream's format: linear PCM (frames of one sample per channel, interleaved or one buffer
// per channel) or a compressed format in packets.
struct AudioStreamBasicDescription {
    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;

    bool isLinearPCM() const { return formatID == kAudioFormatLinearPCM; }
    bool isNonInterleaved() const { return (formatFlags & kAudioFormatFlagIsNonInterleaved) != 0; }
    bool isInterleaved() const { return !isLinearPCM() || !isNonInterleaved(); }
    // Buffers a list of this format has: one per channel for non-interleaved PCM, else one.
    uint32_t bufferCount() const { return isLinearPCM() && isNonInterleaved() ? channelsPerFrame : 1; }
    // Channels in each of those buffers.
    uint32_t channelsPerBuffer() const { return isLinearPCM() && isNonInterleaved() ? 1 : channelsPerFrame; }
    // Field by field, the sample rate included.
    bool operator==(const AudioStreamBasicDescription& other) const
    {
        return std::memcmp(this, &other, sizeof *this) == 0;
    }
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

// Linear PCM of `bits` per sample, packed: interleaved (one buffer, bytes per frame = channels ×
// bytes per sample) unless `nonInterleaved`.
AudioStreamBasicDescription makeLinearPCMFormat(
    double sampleRate, uint32_t channels, uint32_t bits, bool isFloat, bool isBigEndian, bool nonInterleaved = false);

// One buffer of a buffer list: the channels it carries (interleaved), its size and its data.
struct AudioBuffer {
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};

// A variable-length list of buffers: `numberBuffers` entries follow in place, so a list of n
// buffers takes audioBufferListSize(n) bytes (buffers[1] only declares the first).
struct AudioBufferList {
    uint32_t numberBuffers = 0;
    AudioBuffer buffers[1];
};

constexpr size_t audioBufferListSize(uint32_t buffers)
{
    return offsetof(AudioBufferList, buffers) + sizeof(AudioBuffer) * (buffers ? buffers : 1);
}

// Packet boundaries of compressed data.
struct AudioStreamPacketDescription {
    int64_t startOffset = 0;
    uint32_t variableFramesInPacket = 0;
    uint32_t dataByteSize = 0;
};

enum : uint32_t {
    kAudioTimeStampSampleTimeValid = 1,
    kAudioTimeStampHostTimeValid = 2,
    kAudioTimeStampRateScalarValid = 4,
};

// Where audio sits in time: the sample time counts frames; the flags say which fields hold.
struct AudioTimeStamp {
    double sampleTime = 0;
    uint64_t hostTime = 0;
    double rateScalar = 0;
    uint64_t wordClockTime = 0;
    uint32_t flags = 0;
    uint32_t reserved = 0;
};

// Render action flags.
enum : uint32_t {
    kAudioUnitRenderAction_PreRender = 1 << 2,
    kAudioUnitRenderAction_PostRender = 1 << 3,
    kAudioUnitRenderAction_OutputIsSilence = 1 << 4,
};

} // namespace plat
