/*
 * Converts in two pulled stages. A fill request goes to the second converter, which draws its
 * input from the in-between provider, which in turn has the first converter fill from the caller's
 * source. PostConstructor builds these three links and must run before a fill or a reset, since
 * both use them without a check.
 */
#include "deckcore/audio/AUMixedConverter.h"

#include "deckcore/audio/AUBufferListUtils.h"
#include "deckcore/audio/AUFormatErrors.h"

#include <cmath>

using namespace plat;

_AUMixedDataProvider::_AUMixedDataProvider(AUFormatConverterBase* converter)
    : mConverter(converter)
{
    // Sized up front, so pulls of up to mMinInputFrames frames find room without allocating during
    // a conversion.
    mBuffer.Allocate(converter->GetOutputFormat(), mMinInputFrames);
}

void _AUMixedDataProvider::ApplyMinFrameCount() { mBuffer.Allocate(mConverter->GetOutputFormat(), mMinInputFrames); }

OSStatus _AUMixedDataProvider::GetRawData(
    const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription** packets)
{
    const AudioStreamBasicDescription& format = mConverter->GetOutputFormat();
    const double t = time.mSampleTime;
    // Frames before sample time 0 are served as silence: at time -100 with 256 frames, lead is 100
    // and the first converter is asked for the other 156 from time 0.
    uint32_t lead = t < 0 ? uint32_t(std::min(-t, double(frames))) : 0;
    // The caller's buffers when it gave some, else this provider's own.
    const bool callers = list.mNumberBuffers && list.mBuffers[0].mData;
    if (callers)
        mBuffer.Wrap(list, format);
    else {
        if (frames > mBuffer.Buffer().GetAllocatedFrames()) mBuffer.Allocate(format, frames);
        mBuffer.PrepareBuffer(format, frames);
    }
    AUBufferList& view = mBuffer.View();
    if (lead) {
        AudioBufferList& head = mBuffer.GetBufferList(0, lead, view);
        AUBufferListUtils::SilenceBuffer(head, format);
    }
    AudioBufferList& rest = mBuffer.GetBufferList(lead, frames - lead, view);
    uint32_t filled = frames - lead;
    AudioTimeStamp after = time;
    after.mSampleTime = t + lead;
    OSStatus status = mConverter->FillBufferList(after, filled, rest, &mPacket);
    // Running dry is no failure here: the second converter sees success with fewer frames, or 0
    // once nothing more comes.
    if (status == kEndOfDataErr) status = 0;
    if (status) {
        frames = 0;
        return status;
    }
    // The caller sees the filled part; the silent lead is counted in the frames but is not
    // handed on.
    frames = filled ? lead + filled : 0;
    AUBufferListUtils::CopyList(list, rest);
    if (packets) *packets = nullptr;
    return 0;
}

AUMixedConverter::~AUMixedConverter()
{
    // Each link goes before the one it pulls from, so none is left holding a deleted source.
    Dispose(mSecond);
    delete mMixedProvider;
    Dispose(mFirst);
}

void AUMixedConverter::PostConstructor(AURawDataProviderBase* provider)
{
    const AudioStreamBasicDescription intermediate = IntermediateFormat();
    mFirst = Create(provider, mInputFormat, intermediate);
    if (!mFirst) AURaiseStatus(kNothingErr);
    mMixedProvider = new _AUMixedDataProvider(mFirst);
    mSecond = Create(mMixedProvider, intermediate, mOutputFormat);
    if (!mSecond) AURaiseStatus(kNothingErr);
    // The source was already handed to the first converter, so the base gets none.
    AUFormatConverterBase::PostConstructor(nullptr);
}

OSStatus AUMixedConverter::FillBufferImpl(
    const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription* packet)
{
    return mSecond->FillBufferList(time, frames, list, packet);
}

OSStatus AUMixedConverter::Reset()
{
    AUFormatConverterBase::Reset();
    mFirst->Reset();
    return mSecond->Reset();
}

bool AUMixedConverter::IsInitialized()
{
    return AUFormatConverterBase::IsInitialized() && mFirst && mFirst->IsInitialized() && mSecond
        && mSecond->IsInitialized();
}

// A non-zero outputBytes is the known end and sizes are worked back from it; with zero they are
// worked forward from inputBytes. The middle size is passed on as a copy because the calls take
// both sizes by reference.
void AUMixedConverter::CalculateBufferSizes(uint32_t& inputBytes, uint32_t& outputBytes)
{
    uint32_t intermediate = 0;
    if (outputBytes) {
        mSecond->CalculateBufferSizes(intermediate, outputBytes);
        uint32_t out = intermediate;
        mFirst->CalculateBufferSizes(inputBytes, out);
    } else {
        mFirst->CalculateBufferSizes(inputBytes, intermediate);
        uint32_t in = intermediate;
        mSecond->CalculateBufferSizes(in, outputBytes);
    }
}

void AUMixedConverter::ApplyQuality()
{
    for (AUFormatConverterBase* c : { mFirst, mSecond })
        if (c && c->GetQuality() != mQuality) {
            c->SetQuality(mQuality);
            c->ApplyQuality();
        }
}
