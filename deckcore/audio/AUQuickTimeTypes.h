// QuickTime's descriptions of sound, as the recording half of the audio library hands them
// between its format helpers, its converters and its movie exporter: plain structs with the
// fields and sizes the original kept (a version-0 sound description is 36 bytes, an extended
// sound component description 68 on a 32-bit layout; here pointers take their native size).
#pragma once

#include "platform/audio/AudioFormats.h"

#include <cstdint>
#include <variant>

// A sound format as QuickTime's Sound Converter takes it. The rate is 16.16 fixed point.
struct SoundComponentData {
    int32_t flags = 0;
    plat::OSType format = 0;
    int16_t numChannels = 0;
    int16_t sampleSize = 0;
    uint32_t sampleRate = 0;
    int32_t sampleCount = 0;
    uint8_t* buffer = nullptr;
    int32_t reserved = 0;
};

// Fields of the extended form that are valid.
enum : int32_t {
    kExtendedSoundSampleCountNotValid = 1,
    kExtendedSoundBufferSizeValid = 2,
    kExtendedSoundFrameSizesValid = 4,
    kExtendedSoundCommonFrameSizeValid = 8,
};
// The extended form is marked with this flag in `desc.flags`.
inline constexpr int32_t kExtendedSoundData = 0x4000;

struct ExtendedSoundComponentData {
    SoundComponentData desc;
    int32_t recordSize = 0;
    int32_t extendedFlags = 0;
    int32_t bufferSize = 0;
    int32_t frameCount = 0;
    int32_t* frameSizesArray = nullptr;
    int32_t commonFrameSize = 0;
    void* extendedBufferNext = nullptr;
};

// A sound track's sample description, version 0 (36 bytes stored).
struct SoundDescription {
    int32_t descSize = 0;
    plat::OSType dataFormat = 0;
    int32_t resvd1 = 0;
    int16_t resvd2 = 0;
    int16_t dataRefIndex = 0;
    int16_t version = 0;
    int16_t revlevel = 0;
    int32_t vendor = 0;
    int16_t numChannels = 0;
    int16_t sampleSize = 0;
    int16_t compressionID = 0;
    int16_t packetSize = 0;
    uint32_t sampleRate = 0;
};

// Version 1 adds the packet sizes of compressed sound.
struct SoundDescriptionV1 {
    SoundDescription desc;
    uint32_t samplesPerPacket = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t bytesPerSample = 0;
};

// Version 2 carries the rate as a double and the stream's constant sizes.
struct SoundDescriptionV2 {
    int32_t descSize = 0;
    plat::OSType dataFormat = 0;
    int32_t resvd1 = 0;
    int16_t resvd2 = 0;
    int16_t dataRefIndex = 0;
    int16_t version = 2;
    int16_t revlevel = 0;
    int32_t vendor = 0;
    int16_t always3 = 3;
    int16_t always16 = 16;
    int16_t alwaysMinus2 = -2;
    int16_t always0 = 0;
    uint32_t always65536 = 65536;
    uint32_t sizeOfStructOnly = 0;
    double audioSampleRate = 0;
    uint32_t numAudioChannels = 0;
    int32_t always7F000000 = 0x7F000000;
    uint32_t constBitsPerChannel = 0;
    uint32_t formatSpecificFlags = 0;
    uint32_t constBytesPerAudioPacket = 0;
    uint32_t constLPCMFramesPerAudioPacket = 0;
};

// A sound description of any version, or none (which reads as version 0).
class AUSoundDescription {
public:
    AUSoundDescription() = default;
    explicit AUSoundDescription(const SoundDescription& d)
        : desc_(d)
    {
    }
    explicit AUSoundDescription(const SoundDescriptionV1& d)
        : desc_(d)
    {
    }
    explicit AUSoundDescription(const SoundDescriptionV2& d)
        : desc_(d)
    {
    }

    bool hasHandle() const { return !std::holds_alternative<std::monostate>(desc_); }
    // 0, 1 or 2; 0 without a description.
    int version() const;
    const SoundDescription* v0() const;
    const SoundDescriptionV1* v1() const { return std::get_if<SoundDescriptionV1>(&desc_); }
    const SoundDescriptionV2* v2() const { return std::get_if<SoundDescriptionV2>(&desc_); }

private:
    std::variant<std::monostate, SoundDescription, SoundDescriptionV1, SoundDescriptionV2> desc_;
};
