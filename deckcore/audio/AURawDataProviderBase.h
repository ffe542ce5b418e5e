// The source of a format converter's raw input.
#pragma once

#include "platform/audio/AudioFormats.h"

#include <cstdint>
#include <vector>

using plat::AudioBufferList;
using plat::AudioStreamPacketDescription;
using plat::AudioTimeStamp;
using plat::OSStatus;

class AURawDataProviderBase {
public:
    static constexpr uint32_t kDefaultInputBufferFrameSize = 1156;

    virtual ~AURawDataProviderBase() = default;
    virtual OSStatus Reset() { return 0; }
    // The decompression parameters (an atom list) the QuickTime engine passes on; none by default.
    virtual const std::vector<uint8_t>* GetDecompressionParameters() { return nullptr; }
    // Fills `list` with up to `frames` frames at `time`: points its buffers at data (or copies
    // into buffers that have data) and sets `frames` to what it gave; 0 frames means the end.
    virtual OSStatus GetRawData(
        const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription** packets)
        = 0;
    // Called after the minimum input frames grew.
    virtual void ApplyMinFrameCount() = 0;

    uint32_t GetMinInputFrames() const { return mMinInputFrames; }
    void SetMinInputFrames(uint32_t frames) { mMinInputFrames = frames; }

protected:
    uint32_t mMinInputFrames = kDefaultInputBufferFrameSize;
};
