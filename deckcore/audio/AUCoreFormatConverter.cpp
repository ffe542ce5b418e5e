/*
 * Adapts the platform's AudioFormatConverter to the converter base class. OpenConverter must have
 * made the converter before anything can be converted; until then fills and conversions answer
 * kAudioUnitErr_Uninitialized. A fill runs from FillBufferImpl through FillComplexBuffer into the
 * platform converter, which calls back into ComplexInput for its input.
 */
#include "deckcore/audio/AUCoreFormatConverter.h"

#include "deckcore/audio/AUFormatErrors.h"
#include "platform/audio/AudioFormatConverter.h"

using namespace plat;

AUCoreFormatConverter* AUCoreFormatConverter::Create(
    const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output)
{
    return new AUComplexCoreConverter(input, output);
}

AUCoreFormatConverter::~AUCoreFormatConverter() = default;

void AUCoreFormatConverter::OpenConverter()
{
    OSStatus status = kNothingErr;
    // Fewer input channels than output channels: every output channel plays the first input
    // channel (the platform converter maps a mono input that way).
    mConverter = AudioFormatConverter::create(mInputFormat, mOutputFormat, mQuality, &status);
    // A failure that left the status at 0 is raised as kNothingErr, so the exception never carries
    // success.
    if (!mConverter) AURaiseStatus(status ? status : kNothingErr);
}

void AUCoreFormatConverter::CalculateBufferSizes(uint32_t& inputBytes, uint32_t& outputBytes)
{
    if (!mConverter) return;
    // A given output size wins over a given input size, and with neither both become the
    // converter's minimums. Sizes pass through whole frames: 4096 output bytes at 4 bytes a frame
    // ask for the input of 1024 frames.
    if (outputBytes)
        inputBytes = mConverter->inputFramesForOutput(outputBytes / OutputBytesPerFrame()) * InputBytesPerFrame();
    else if (inputBytes)
        outputBytes = mConverter->outputFramesForInput(inputBytes / InputBytesPerFrame()) * OutputBytesPerFrame();
    else {
        inputBytes = mConverter->minimumInputBufferSize();
        outputBytes = mConverter->minimumOutputBufferSize();
    }
}

OSStatus AUCoreFormatConverter::FillBufferImpl(
    const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription*)
{
    // The reset waits for the next fill. A short fill, say 300 of 512 frames, does not count as
    // drained; one that delivers 0 does.
    if (mConverterDrained) {
        ResetImpl();
        mConverterDrained = false;
    }
    mCurrentTime = ScaledTime(time);
    // Cleared before the fill because ComplexInput updates both while it runs.
    mInputEnded = false;
    mFramesPulled = 0;
    const OSStatus status = FillComplexBuffer(frames, list);
    // The platform converter ends its output where the input ends (what its filter still held
    // comes out at the end), so the count it delivers is kept as it is.
    if (!frames) mConverterDrained = true;
    return status;
}

OSStatus AUCoreFormatConverter::ComplexInput(
    uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription** packets)
{
    const OSStatus status = GetRawData(frames, list, packets);
    // Adds the count as the pull left it, whatever its status.
    mFramesPulled += frames;
    if (status == kEndOfDataErr) mInputEnded = true;
    return status;
}

OSStatus AUComplexCoreConverter::FillComplexBuffer(uint32_t& frames, AudioBufferList& list)
{
    if (!mConverter) return kAudioUnitErr_Uninitialized;
    return mConverter->fill(frames, list, [this](uint32_t& n, AudioBufferList& data, AudioStreamPacketDescription**) {
        // Packet descriptions of the input are not handed on.
        return ComplexInput(n, data, nullptr);
    });
}

OSStatus AUCoreFormatConverter::ConvertBufferImpl(
    uint32_t inputBytes, const void* input, uint32_t& outputBytes, void* output)
{
    if (!mConverter) return kAudioUnitErr_Uninitialized;
    return mConverter->convertBuffer(input, inputBytes, output, outputBytes);
}

void AUCoreFormatConverter::ApplyQuality()
{
    // Without a converter nothing is lost, as OpenConverter passes mQuality on.
    if (mConverter) mConverter->setQuality(mQuality);
}

void AUCoreFormatConverter::GetPrimeInfo(PrimeInfo& info) { info = PrimeInfo {}; }

void AUCoreFormatConverter::TimeGoesNotInOrder(const AudioTimeStamp& time)
{
    AUFormatConverterBase::TimeGoesNotInOrder(time);
    // mConverterDrained stays, so a drained converter is still reset by its next fill.
    mInputEnded = false;
    mFramesPulled = 0;
}

OSStatus AUCoreFormatConverter::Reset()
{
    const OSStatus status = AUFormatConverterBase::Reset();
    mInputEnded = false;
    mFramesPulled = 0;
    // Runs even when the base class reports an error, which is still what the caller gets.
    ResetImpl();
    return status;
}

void AUCoreFormatConverter::ResetImpl()
{
    if (mConverter) mConverter->reset();
}
