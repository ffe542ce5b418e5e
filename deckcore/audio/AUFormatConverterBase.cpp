// What every engine shares: the choice of engine, the pull from the provider, the time range of
// the last fill and the silencing of the priming frames.
#include "deckcore/audio/AUFormatConverterBase.h"

#include "deckcore/audio/AUBufferListUtils.h"
#include "deckcore/audio/AUCoreFormatConverter.h"
#include "deckcore/audio/AUFormatErrors.h"
#include "deckcore/audio/AUFormatUtilities.h"
#include "deckcore/audio/AUMixedConverter.h"
#include "deckcore/audio/AUQTFormatConverter.h"
#include "deckcore/audio/AUSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace plat;

namespace {

// Input bytes the minimum input frames may span (0x20010).
constexpr uint32_t kMaxMinInputBytes = 131088;

// The negated test also sends NaN to 0, and the upper bound avoids a cast that is out of range.
// Fractions are dropped: 470.4 gives 470.
uint32_t clampFrames(double frames)
{
    if (!(frames > 0)) return 0;
    return frames >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(frames);
}

// The format made interleaved with the same sample word.
AudioStreamBasicDescription interleaved(const AudioStreamBasicDescription& f)
{
    AudioStreamBasicDescription out = f;
    uint32_t word;
    // A non-interleaved frame size covers one channel already; an interleaved one is divided, so
    // 16-bit stereo gives 4 / 2 = 2 bytes.
    if (isNonInterleavedPCM(f))
        word = f.mBytesPerFrame;
    else
        word = f.mChannelsPerFrame ? f.mBytesPerFrame / f.mChannelsPerFrame : 0;
    // Without a usable frame size the word comes from the bit depth, rounded up: 20 bits take 3
    // bytes.
    if (!word) word = (f.mBitsPerChannel + 7) / 8;
    out.mFramesPerPacket = 1;
    out.mBytesPerFrame = out.mBytesPerPacket = f.mChannelsPerFrame * word;
    out.mFormatFlags &= ~AudioFormatFlagIsNonInterleaved;
    return out;
}

// QuickTime engine first, then the Core engine: the intermediate is the output made interleaved.
class _QTCoreConverter : public AUMixedConverter {
public:
    using AUMixedConverter::AUMixedConverter;
    // This type is chosen when the output is non-interleaved, which the QuickTime engine isn't
    // given. The first stage therefore reaches the final rate and channels, and the second has
    // only the layout left to change.
    AudioStreamBasicDescription IntermediateFormat() const override { return interleaved(mOutputFormat); }
    int EngineType() const override { return 3; }
};

// The Core engine first, then QuickTime: the intermediate is the input made interleaved.
class _CoreQTConverter : public AUMixedConverter {
public:
    using AUMixedConverter::AUMixedConverter;
    // The mirror case: the first stage changes only the layout of a non-interleaved input, and the
    // QuickTime stage does the rest.
    AudioStreamBasicDescription IntermediateFormat() const override { return interleaved(mInputFormat); }
    int EngineType() const override { return 4; }
};

} // namespace

AUFormatConverterBase::AUFormatConverterBase(
    const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output)
    : mInputFormat(input)
    , mOutputFormat(output)
    , mNeedsConversion(!sameFormat(input, output))
    , mOneSlice(AUConverterCreation::AUCanConvertByOneSlice(input, output))
{
    // A missing rate leaves both ratios at their initial values. For 44100 in and 48000 out, the
    // input per output is 0.91875.
    if (input.mSampleRate > 0 && output.mSampleRate > 0) {
        mInputPerOutput = input.mSampleRate / output.mSampleRate;
        mOutputPerInput = output.mSampleRate / input.mSampleRate;
    }
}

AUFormatConverterBase::~AUFormatConverterBase() = default;

uint32_t AUFormatConverterBase::BytesPerFrameOf(const AudioStreamBasicDescription& f)
{
    // The result is at least 1, so callers can divide by it, even for formats with variable
    // packets that give no sizes.
    if (f.mBytesPerFrame) return f.mBytesPerFrame;
    if (f.mBytesPerPacket && f.mFramesPerPacket) return std::max(1u, f.mBytesPerPacket / f.mFramesPerPacket);
    return 1;
}

AUFormatConverterBase* AUFormatConverterBase::Create(AURawDataProviderBase* provider,
    const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output)
{
    // Declared outside the try so that the handler can delete an engine whose opening failed.
    AUFormatConverterBase* converter = nullptr;
    try {
        switch (AUConverterCreation::AUFindConverterType(input, output)) {
        case 1:
            converter = new AUQTFormatConverter(input, output);
            break;
        case 2:
            converter = AUCoreFormatConverter::Create(input, output);
            break;
        case 3:
            converter = new _QTCoreConverter(input, output);
            break;
        case 4:
            converter = new _CoreQTConverter(input, output);
            break;
        default:
            return nullptr;
        }
        // Opening is a second step, taken once the engine object is fully constructed.
        converter->PostConstructor(provider);
        return converter;
    } catch (...) {
        delete converter;
        return nullptr;
    }
}

AUFormatConverterBase* AUFormatConverterBase::Create(
    const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output)
{
    return Create(nullptr, input, output);
}

AUFormatConverterBase* AUFormatConverterBase::Create(
    AURawDataProviderBase* provider, const SoundComponentData& input, const SoundComponentData& output)
{
    AudioStreamBasicDescription in, out;
    // A nonzero result is a failure; either one ends the attempt with no converter.
    if (AU::SoundComponentDataToAudioStreamBasicDescription(input, in)
        || AU::SoundComponentDataToAudioStreamBasicDescription(output, out))
        return nullptr;
    return Create(provider, in, out);
}

AUFormatConverterBase* AUFormatConverterBase::Create(const SoundComponentData& input, const SoundComponentData& output)
{
    return Create(nullptr, input, output);
}

void AUFormatConverterBase::Dispose(AUFormatConverterBase* converter) { delete converter; }

void AUFormatConverterBase::PostConstructor(AURawDataProviderBase* provider)
{
    // Stored before the sizes are worked out, because setting the minimum input may have to raise
    // the provider's own.
    mProvider = provider;
    OpenConverter();
    uint32_t inputBytes = 0, outputBytes = 0;
    CalculateBufferSizes(inputBytes, outputBytes);
    mOutputBufferSize = 0;
    SetMinInputBufferFrameSize(inputBytes / InputBytesPerFrame());
}

void AUFormatConverterBase::SetMinInputBufferFrameSize(uint32_t frames)
{
    // With 4-byte input frames the cap is 131088 / 4 = 32772 frames.
    mMinInputFrames = std::min(frames, kMaxMinInputBytes / InputBytesPerFrame());
    // The provider's minimum is only raised here, so a larger one already set stays.
    if (mProvider && mProvider->GetMinInputFrames() < mMinInputFrames) {
        mProvider->SetMinInputFrames(mMinInputFrames);
        mProvider->ApplyMinFrameCount();
    }
    BufferSizesChanged();
}

OSStatus AUFormatConverterBase::Reset()
{
    // The next conversion takes its time from the caller again and silences its priming frames.
    mFirstFill = true;
    if (mProvider) mProvider->Reset();
    mTimeRangeStart = mTimeRangeEnd = 0;
    return 0;
}

// Both ends at zero mark the range as empty, which FillBufferBase tests for.
void AUFormatConverterBase::TimeGoesNotInOrder(const AudioTimeStamp&) { mTimeRangeStart = mTimeRangeEnd = 0; }

AudioTimeStamp AUFormatConverterBase::ScaledTime(const AudioTimeStamp& time) const
{
    AudioTimeStamp scaled = time;
    // Output time becomes input time: sample 48000 at a ratio of 0.91875 is input sample 44100.
    // The other fields are passed on unchanged.
    scaled.mSampleTime = time.mSampleTime * mInputPerOutput;
    return scaled;
}

OSStatus AUFormatConverterBase::FillBufferList(
    const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription* packet)
{
    OSStatus status;
    // Equal formats skip the engine: the provider fills the caller's list directly, at the time
    // given on each call, with no range tracking or priming.
    if (!mNeedsConversion) {
        mCurrentTime = ScaledTime(time);
        AudioStreamPacketDescription* packets = nullptr;
        status = GetRawData(frames, list, &packets);
        if (packets && packet) *packet = *packets;
    } else {
        status = FillBufferBase(time, frames, list, packet);
    }
    // Frames decide the outcome: 300 of 512 frames with end of data is a success, and the next
    // fill with 0 frames reports the end. Other errors pass through.
    if (status == 0 || status == kEndOfDataErr) status = frames ? 0 : kEndOfDataErr;
    return status;
}

OSStatus AUFormatConverterBase::FillBufferList(const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list)
{
    AudioStreamPacketDescription packet;
    return FillBufferList(time, frames, list, &packet);
}

OSStatus AUFormatConverterBase::FillBufferBase(
    const AudioTimeStamp& time, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription* packet)
{
    try {
        // Remembered now because GetRawData clears the flag while the engine pulls its input.
        const bool firstFill = mFirstFill;
        if (firstFill) mCurrentTime = ScaledTime(time);
        // For 512 output frames at 0.91875 this is 470 input frames.
        mInputFrameEstimate = clampFrames(double(frames) * mInputPerOutput);
        const double t = time.mSampleTime;
        const bool empty = mTimeRangeStart == 0 && mTimeRangeEnd == 0;
        // After a fill of 512 frames at time 0 the range is 0 to 512, so a request at 512
        // continues. One at 2048 is a jump: the range and the input time restart from there.
        // Inside the range the input time is left alone, as the provider's position follows what
        // was pulled, not what was asked for.
        if (empty || t < mTimeRangeStart || t > mTimeRangeEnd) {
            TimeGoesNotInOrder(time);
            mTimeRangeEnd = t;
            mCurrentTime = ScaledTime(time);
        }
        const OSStatus status = FillBufferImpl(time, frames, list, packet);
        // By now the count holds the frames produced, so the silence can't run past them.
        if (firstFill) {
            PrimeInfo prime;
            GetPrimeInfo(prime);
            AUBufferListUtils::SilenceBuffer(list, mOutputFormat, std::min(prime.leadingFrames, frames));
        }
        // The range moves on to cover just this fill, starting where the last one ended.
        mTimeRangeStart = mTimeRangeEnd;
        mTimeRangeEnd += frames;
        return status;
    } catch (const std::bad_alloc&) {
        // Exceptions end here as status codes, so callers of the fill see only a result.
        return kMemFullErr;
    } catch (const CAException& e) {
        return e.GetError();
    } catch (...) {
        return kAudioGeneralErr;
    }
}

OSStatus AUFormatConverterBase::FillBuffer(const AudioTimeStamp& time, uint32_t& bytes, void* data)
{
    AudioBufferList list;
    list.mNumberBuffers = 1;
    // One buffer holds all channels, which fits interleaved or mono output.
    list.mBuffers[0] = { mOutputFormat.mChannelsPerFrame, bytes, data };
    const uint32_t bytesPerFrame = OutputBytesPerFrame();
    // Whole frames only: 1030 bytes of 4-byte frames ask for 257, and a full fill reports 1028
    // bytes.
    uint32_t frames = bytes / bytesPerFrame;
    const OSStatus status = FillBufferList(time, frames, list);
    bytes = frames * bytesPerFrame;
    return status;
}

OSStatus AUFormatConverterBase::ConvertBuffer(
    uint32_t inputBytes, const void* input, uint32_t& outputBytes, void* output)
{
    if (mNeedsConversion) return ConvertBufferImpl(inputBytes, input, outputBytes, output);
    // Without conversion the smaller size wins. The copy tolerates overlapping buffers, and with a
    // null pointer the size is still reported.
    outputBytes = std::min(inputBytes, outputBytes);
    if (input && output && outputBytes) std::memmove(output, input, outputBytes);
    return 0;
}

OSStatus AUFormatConverterBase::GetRawData(
    uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription** packets)
{
    if (!mProvider) {
        frames = 0;
        return kNothingErr;
    }
    // A buffer lacking either its size or its data is made empty in both, and the result tells
    // whether there was one.
    auto clearEmpty = [&] {
        bool any = false;
        for (uint32_t i = 0; i < list.mNumberBuffers; ++i) {
            AudioBuffer& b = list.mBuffers[i];
            if (!b.mDataByteSize || !b.mData) {
                b.mDataByteSize = 0;
                b.mData = nullptr;
                any = true;
            }
        }
        return any;
    };
    clearEmpty();
    // Cleared at the first pull, whether or not the provider delivers.
    mFirstFill = false;
    const OSStatus status = mProvider->GetRawData(mCurrentTime, frames, list, packets);
    if (status) {
        frames = 0;
        return status;
    }
    // One empty buffer voids the whole pull: non-interleaved stereo with a single filled channel
    // counts as 0 frames, which is reported as end of data.
    if (clearEmpty()) frames = 0;
    // Advances by the input frames received, so the next pull continues where this one stopped.
    mCurrentTime.mSampleTime += frames;
    return frames ? 0 : kEndOfDataErr;
}

namespace AUConverterCreation {

namespace {

bool coreCapable(const AudioStreamBasicDescription& f)
{
    if (!AUSystem::IsJaguarOrGreater()) return false;
    static constexpr OSType kCoreFormats[] = { osType("lpcm"), osType("aac "), osType("celp"), osType("hvxc"),
        osType("twvq"), osType("mpeg"), osType("ac-3"), osType("cac3") };
    return std::find(std::begin(kCoreFormats), std::end(kCoreFormats), f.mFormatID) != std::end(kCoreFormats);
}

bool quickTimeCapable(const AudioStreamBasicDescription& f) { return !isNonInterleavedPCM(f); }

} // namespace

int AUFindConverterType(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output)
{
    const bool oneSlice = AUCanConvertByOneSlice(input, output);
    const bool inCore = coreCapable(input), outCore = coreCapable(output);
    const bool inQT = quickTimeCapable(input), outQT = quickTimeCapable(output);
    if (inCore && outCore) {
        // For interleaved PCM, 32000 to 44100 is not one slice and gives 1, or 3 when the output
        // is non-interleaved. A non-interleaved input stays with the Core engine, as does any
        // one-slice pair.
        if (!oneSlice && inQT) return outQT ? 1 : 3;
        return 2;
    }
    // Here at least one side is beyond the Core engine. A mixed type bridges the two when each
    // engine can take one end; 0 makes Create return no converter.
    if (inQT) {
        if (outQT) return 1;
        return outCore ? 3 : 0;
    }
    return inCore && outQT ? 4 : 0;
}

bool AUCanConvertByOneSlice(const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output)
{
    const double in = input.mSampleRate, out = output.mSampleRate;
    // Tested before the format, so a rate above 44100 on either side is enough even for compressed
    // input. The negated comparison also catches a NaN output rate.
    if (in > 44100 || std::isnan(in) || !(out <= 44100)) return true;
    if (!isLinearPCM(input)) return false;
    if (in == out) return true;
    const double larger = std::max(in, out), smaller = std::min(in, out);
    // Keeps a zero or negative rate out of the division.
    if (!(smaller > 0)) return false;
    const double ratio = larger / smaller;
    // Whole ratios pass: 44100 / 22050 is 2, while 44100 / 32000 is about 1.38 and fails.
    return ratio == std::floor(ratio);
}

} // namespace AUConverterCreation
