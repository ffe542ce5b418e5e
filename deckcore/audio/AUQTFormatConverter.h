// The QuickTime engine of the format converters: the Sound Converter's way of pulling (a fill
// procedure that hands over at least the minimum input frames, once per fill for a one-slice
// conversion), its sound component descriptions and its compression parameters, run on the
// platform's AudioFormatConverter. Every fill runs under the process's QuickTime lock, waiting
// about two seconds for it at most.
#pragma once

#include "deckcore/audio/AUFormatConverterBase.h"

#include <memory>
#include <vector>

namespace plat {
class AudioFormatConverter;
}

class AUQTFormatConverter : public AUFormatConverterBase {
public:
    AUQTFormatConverter(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output);
    ~AUQTFormatConverter() override;

    OSStatus Reset() override;
    void CalculateBufferSizes(uint32_t& inputBytes, uint32_t& outputBytes) override;
    void OpenConverter() override;
    OSStatus FillBufferImpl(const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list,
        AudioStreamPacketDescription* packet) override;
    OSStatus ConvertBufferImpl(uint32_t inputBytes, const void* input, uint32_t& outputBytes, void* output) override;
    void ApplyQuality() override { }
    void GetPrimeInfo(PrimeInfo&) override { }
    int EngineType() const override { return 1; }

    // The endian atom list of the output format (empty before opening).
    virtual const std::vector<uint8_t>& GetCompressionParameters() const { return mCompressionParameters; }
    const ExtendedSoundComponentData& GetInputDescription() const { return mInputDescription; }
    const ExtendedSoundComponentData& GetOutputDescription() const { return mOutputDescription; }

private:
    // Hands the converter the provider's next input; false when there is none for now.
    bool FillProc(uint32_t& frames, AudioBufferList& data, OSStatus& status);
    void DeleteConverter();

    std::unique_ptr<plat::AudioFormatConverter> mConverter;
    std::vector<uint8_t> mCompressionParameters;
    std::vector<uint8_t> mDecompressionParameters;
    ExtendedSoundComponentData mInputDescription {};
    ExtendedSoundComponentData mOutputDescription {};
    ExtendedSoundComponentData mFillDescription {};
    bool mConversionBegun = false;
    bool mFillDelivered = false;
    bool mLastFillHadData = false;
    // The input ended and nothing came since: the next fill starts the conversion afresh.
    bool mDrained = false;
};
