// Format converters: audio that a raw-data provider delivers in one stream format, turned into
// another on demand. The consumer asks for output frames at a time stamp; the converter pulls as
// much input from its provider as it needs. `Create` picks the engine for a pair of formats
// (AUConverterCreation::AUFindConverterType): 1 the QuickTime engine, 2 the Core engine, 3 and 4
// a chain of two through an interleaved intermediate format (QuickTime first, or Core first);
// 0 none. Both engines run on the platform's AudioFormatConverter here; what differs between them
// is how they pull, prime and size their buffers.
//
// A converter is used by one thread at a time.
#pragma once

#include "deckcore/audio/AUQuickTimeTypes.h"
#include "deckcore/audio/AURawDataProviderBase.h"

#include <cstdint>

using plat::AudioStreamBasicDescription;

class AUFormatConverterBase {
public:
    struct PrimeInfo {
        uint32_t leadingFrames = 0;
        uint32_t trailingFrames = 0;
    };

    // A converter for the pair with `provider` as its source, or none (no engine takes the pair,
    // or its set-up failed).
    static AUFormatConverterBase* Create(AURawDataProviderBase* provider, const AudioStreamBasicDescription& input,
        const AudioStreamBasicDescription& output);
    static AUFormatConverterBase* Create(
        const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output);
    static AUFormatConverterBase* Create(
        AURawDataProviderBase* provider, const SoundComponentData& input, const SoundComponentData& output);
    static AUFormatConverterBase* Create(const SoundComponentData& input, const SoundComponentData& output);
    static void Dispose(AUFormatConverterBase* converter);

    virtual void PostConstructor(AURawDataProviderBase* provider);
    virtual ~AUFormatConverterBase();
    virtual OSStatus Reset();
    virtual bool IsInitialized() { return true; }
    virtual void CalculateBufferSizes(uint32_t& inputBytes, uint32_t& outputBytes) = 0;
    virtual void BufferSizesChanged() { }
    virtual void OpenConverter() { }
    virtual OSStatus FillBufferImpl(
        const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription* packet)
        = 0;
    virtual OSStatus ConvertBufferImpl(uint32_t inputBytes, const void* input, uint32_t& outputBytes, void* output) = 0;
    virtual void ApplyQuality() = 0;
    virtual void GetPrimeInfo(PrimeInfo& info) = 0;
    virtual void TimeGoesNotInOrder(const AudioTimeStamp& time);

    void SetMinInputBufferFrameSize(uint32_t frames);
    // Fills `frames` output frames into `list` for `time`; `frames` becomes what was delivered.
    // -39 with 0 frames at the end of the input.
    OSStatus FillBufferList(
        const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription* packet);
    OSStatus FillBufferList(const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list);
    OSStatus FillBuffer(const AudioTimeStamp& time, uint32_t& bytes, void* data);
    OSStatus ConvertBuffer(uint32_t inputBytes, const void* input, uint32_t& outputBytes, void* output);

    const AudioStreamBasicDescription& GetInputFormat() const { return mInputFormat; }
    const AudioStreamBasicDescription& GetOutputFormat() const { return mOutputFormat; }
    bool NeedsConversion() const { return mNeedsConversion; }
    bool IsOneSlice() const { return mOneSlice; }
    uint32_t GetQuality() const { return mQuality; }
    void SetQuality(uint32_t quality) { mQuality = quality; }
    uint32_t GetMinInputFrames() const { return mMinInputFrames; }
    AURawDataProviderBase* GetProvider() const { return mProvider; }
    // The engine number `Create` chose (see above).
    virtual int EngineType() const = 0;

protected:
    AUFormatConverterBase(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output);
    // Pulls raw input from the provider at the current time; -39 when it gave nothing.
    OSStatus GetRawData(uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription** packets);
    // The request's time counted in input frames.
    AudioTimeStamp ScaledTime(const AudioTimeStamp& time) const;
    // Bytes of one frame of each side: the packet's share for compressed formats, and never 0,
    // since the sizes are divided by them.
    uint32_t InputBytesPerFrame() const { return BytesPerFrameOf(mInputFormat); }
    uint32_t OutputBytesPerFrame() const { return BytesPerFrameOf(mOutputFormat); }
    static uint32_t BytesPerFrameOf(const AudioStreamBasicDescription& format);

private:
    OSStatus FillBufferBase(
        const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription* packet);

protected:
    AudioTimeStamp mCurrentTime {};
    AudioStreamBasicDescription mInputFormat {};
    AudioStreamBasicDescription mOutputFormat {};
    bool mNeedsConversion = false;
    double mInputPerOutput = 1;
    double mOutputPerInput = 1;
    AURawDataProviderBase* mProvider = nullptr;
    double mTimeRangeStart = 0;
    double mTimeRangeEnd = 0;
    bool mFirstFill = true;
    uint32_t mInputFrameEstimate = 0;
    uint32_t mQuality = 127;
    uint32_t mMinInputFrames = 0;
    uint32_t mOutputBufferSize = 0;
    bool mOneSlice = false;
};

namespace AUConverterCreation {
// 0 none, 1 QuickTime, 2 Core, 3 QuickTime then Core, 4 Core then QuickTime.
int AUFindConverterType(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output);
bool AUCanConvertByOneSlice(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output);
} // namespace AUConverterCreation
