// The Core engine of the format converters: one pulled conversion that asks its provider for as
// many frames as each request needs (the platform's AudioFormatConverter). A drained converter is
// reset before its next fill, so a provider that ended may start again.
#pragma once

#include "deckcore/audio/AUFormatConverterBase.h"

#include <memory>

namespace plat {
class AudioFormatConverter;
}

class AUCoreFormatConverter : public AUFormatConverterBase {
public:
    // The Core engine for the pair (an AUComplexCoreConverter).
    static AUCoreFormatConverter* Create(
        const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output);
    ~AUCoreFormatConverter() override;

    OSStatus Reset() override;
    void CalculateBufferSizes(uint32_t& inputBytes, uint32_t& outputBytes) override;
    void OpenConverter() override;
    OSStatus FillBufferImpl(const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list,
        AudioStreamPacketDescription* packet) override;
    OSStatus ConvertBufferImpl(uint32_t inputBytes, const void* input, uint32_t& outputBytes, void* output) override;
    void ApplyQuality() override;
    // The platform converter starts from its own filter history, so its output needs no silence
    // in front: both counts are 0.
    void GetPrimeInfo(PrimeInfo& info) override;
    void TimeGoesNotInOrder(const AudioTimeStamp& time) override;
    int EngineType() const override { return 2; }

    virtual OSStatus FillComplexBuffer(uint32_t& frames, AudioBufferList& list) = 0;
    virtual void ResetImpl();

protected:
    using AUFormatConverterBase::AUFormatConverterBase;
    // The input procedure of a fill: a raw pull of `frames`, counted into the frames pulled.
    OSStatus ComplexInput(uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription** packets);

    std::unique_ptr<plat::AudioFormatConverter> mConverter;
    uint32_t mFramesPulled = 0;
    bool mInputEnded = false;
    bool mConverterDrained = false;
};

class AUComplexCoreConverter : public AUCoreFormatConverter {
public:
    using AUCoreFormatConverter::AUCoreFormatConverter;
    OSStatus FillComplexBuffer(uint32_t& frames, AudioBufferList& list) override;
};
