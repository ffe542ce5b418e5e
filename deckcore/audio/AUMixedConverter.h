// A chain of two format converters through an interleaved intermediate format, for pairs that
// neither engine takes alone: the second converter pulls from a provider that fills from the
// first.
#pragma once

#include "deckcore/audio/AUExtendedBufferList.h"
#include "deckcore/audio/AUFormatConverterBase.h"

class _AUMixedDataProvider : public AURawDataProviderBase {
public:
    // Allocates the intermediate list for `converter`'s output and the minimum input frames.
    explicit _AUMixedDataProvider(AUFormatConverterBase* converter);

    OSStatus GetRawData(const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list,
        AudioStreamPacketDescription** packets) override;
    void ApplyMinFrameCount() override;

private:
    AUFormatConverterBase* mConverter;
    AUExtendedBufferList mBuffer;
    AudioStreamPacketDescription mPacket {};
};

class AUMixedConverter : public AUFormatConverterBase {
public:
    ~AUMixedConverter() override;

    void PostConstructor(AURawDataProviderBase* provider) override;
    OSStatus Reset() override;
    bool IsInitialized() override;
    void CalculateBufferSizes(uint32_t& inputBytes, uint32_t& outputBytes) override;
    OSStatus FillBufferImpl(const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list,
        AudioStreamPacketDescription* packet) override;
    OSStatus ConvertBufferImpl(uint32_t, const void*, uint32_t&, void*) override { return plat::kAudioGeneralErr; }
    void ApplyQuality() override;
    void GetPrimeInfo(PrimeInfo& info) override { info = PrimeInfo {}; }

    virtual AudioStreamBasicDescription IntermediateFormat() const = 0;
    AUFormatConverterBase* GetFirstConverter() const { return mFirst; }
    AUFormatConverterBase* GetSecondConverter() const { return mSecond; }

protected:
    using AUFormatConverterBase::AUFormatConverterBase;

private:
    AUFormatConverterBase* mFirst = nullptr;
    AUFormatConverterBase* mSecond = nullptr;
    _AUMixedDataProvider* mMixedProvider = nullptr;
};
