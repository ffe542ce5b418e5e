/*
 * Converts audio by pulling: a fill asks the platform converter for output, and the converter
 * calls back into FillProc, which takes raw input from the provider. OpenConverter builds the
 * converter and must run first, because until then, or when no conversion is needed, fills and
 * direct conversions return kAudioUnitErr_Uninitialized. ConvertBufferImpl bypasses the provider
 * and works on input the caller already has. A few flags link the calls: one limits a fill to a
 * single slice, others record whether input arrived and whether the converter must restart before
 * more output is asked for.
 */
#include "deckcore/audio/AUQTFormatConverter.h"

#include "deckcore/audio/AUFormatErrors.h"
#include "deckcore/audio/AUFormatUtilities.h"
#include "platform/audio/AudioFormatConverter.h"

#include <algorithm>
#include <chrono>
#include <thread>

using namespace plat;

namespace {

// The starting buffer size of a compressed input (0x20200).
constexpr uint32_t kDefaultBufferBytes = 131584;
// Tries for the QuickTime lock in one fill, a millisecond apart.
constexpr int kLockTries = 2000;

// Holds the QuickTime lock for a scope when it could be had.
class QTLockTry {
public:
    QTLockTry()
    {
        for (int i = 0; i < kLockTries; ++i) {
            // mTook may stay false although the lock is held, so holding and having to unlock are
            // tracked apart.
            if (AUTryLockGlobalQTGuard(mTook)) {
                mHeld = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    ~QTLockTry()
    {
        // Tests mTook rather than mHeld, so a lock that this object did not take is left alone.
        if (mTook) AUUnlockGlobalQTGuard();
    }
    bool held() const { return mHeld; }

private:
    bool mHeld = false;
    bool mTook = false;
};

// The waiting form of the lock, with no time limit; it too unlocks just what it took.
class QTLock {
public:
    QTLock()
        : mTook(AULockGlobalQTGuard() != 0)
    {
    }
    ~QTLock()
    {
        if (mTook) AUUnlockGlobalQTGuard();
    }

private:
    bool mTook;
};

} // namespace

AUQTFormatConverter::AUQTFormatConverter(
    const AudioStreamBasicDescription& input, const AudioStreamBasicDescription& output)
    : AUFormatConverterBase(input, output)
{
}

AUQTFormatConverter::~AUQTFormatConverter() { DeleteConverter(); }

void AUQTFormatConverter::OpenConverter()
{
    if (!mNeedsConversion) return;
    QTLock lock;
    SoundComponentData in, out;
    if (const OSStatus s = AU::AudioStreamBasicDescriptionToSoundComponentData(mInputFormat, in)) AURaiseStatus(s);
    if (const OSStatus s = AU::AudioStreamBasicDescriptionToSoundComponentData(mOutputFormat, out)) AURaiseStatus(s);
    // Marks both descriptions as the head of an extended record, so this must come before they are
    // copied into the extended structs below.
    in.flags |= kExtendedSoundData;
    out.flags |= kExtendedSoundData;
    // Changes the input description alone; the converter is created from mInputFormat, which keeps
    // its byte order.
    if (in.format == kSoundInt32LittleEndian) in.format = kSoundInt32;
    mInputDescription = {};
    mInputDescription.desc = in;
    mInputDescription.recordSize = int32_t(68);
    mOutputDescription = {};
    mOutputDescription.desc = out;
    mOutputDescription.recordSize = int32_t(68);
    // Starts as a copy of the input description; the two fields flagged valid here get their
    // values in FillProc for every delivery.
    mFillDescription = mInputDescription;
    mFillDescription.extendedFlags |= kExtendedSoundBufferSizeValid | kExtendedSoundCommonFrameSizeValid;

    OSStatus status = kNothingErr;
    mConverter = AudioFormatConverter::create(mInputFormat, mOutputFormat, AudioFormatConverter::kMaxQuality, &status);
    // A missing converter is raised as an error even if status came back as 0, with kNothingErr in
    // its place.
    if (!mConverter) AURaiseStatus(status ? status : kNothingErr);
    // The stream descriptions carry the byte order on both sides, so the parameters are kept for
    // those who ask rather than steering the conversion.
    if (mProvider)
        if (const auto* parameters = mProvider->GetDecompressionParameters()) mDecompressionParameters = *parameters;
    if (const OSStatus s = CreateEndianAtomsList(
            out.format, !(mOutputFormat.mFormatFlags & AudioFormatFlagIsBigEndian), mCompressionParameters))
        AURaiseStatus(s);
    // Lets a Reset that follows opening reach the converter even if no fill has run.
    mConversionBegun = true;
}

// Also run by the destructor. Once the converter is gone, fills and direct conversions are refused
// until it is opened again.
void AUQTFormatConverter::DeleteConverter()
{
    QTLock lock;
    mConverter.reset();
    mCompressionParameters.clear();
    mConversionBegun = false;
}

void AUQTFormatConverter::CalculateBufferSizes(uint32_t& inputBytes, uint32_t& outputBytes)
{
    uint32_t size = kDefaultBufferBytes;
    // PCM input follows the caller: the output size if set, else the input size, else 16 bytes.
    if (isLinearPCM(mInputFormat)) size = outputBytes ? outputBytes : inputBytes ? inputBytes : 16;
    if (mNeedsConversion && mConverter) {
        // The input size given, the output it makes.
        inputBytes = size;
        // At least one frame is asked about, even when size is smaller than a frame. Example: 4096
        // bytes at 4 bytes a frame are 1024 frames; if the converter answers 1024 and output
        // frames take 8 bytes, outputBytes is 8192.
        outputBytes
            = mConverter->outputFramesForInput(std::max(1u, size / InputBytesPerFrame())) * OutputBytesPerFrame();
    } else {
        inputBytes = outputBytes = size;
    }
    // Both sides get the larger size, 8192 in that example, so a buffer of this size fits either
    // of them.
    inputBytes = outputBytes = std::max(inputBytes, outputBytes);
}

bool AUQTFormatConverter::FillProc(uint32_t& frames, AudioBufferList& data, OSStatus& status)
{
    // A one-slice conversion gets one delivery in a fill. A second request gets 0 frames with
    // status 0, which means a pause and not the end, and mLastFillHadData keeps the first
    // delivery's result.
    if (mFillDelivered && mOneSlice) {
        frames = 0;
        status = 0;
        return false;
    }
    // The count the converter asked for is replaced by the larger of the minimum and the estimate.
    frames = std::max(mMinInputFrames, mInputFrameEstimate);
    data.mNumberBuffers = 1;
    // A null pointer with size 0 leaves it to the provider to point the buffer at its own data.
    data.mBuffers[0] = { mInputFormat.mChannelsPerFrame, 0, nullptr };
    AudioStreamPacketDescription* packets = nullptr;
    status = GetRawData(frames, data, &packets);
    if (status == 0 || status == kEndOfDataErr) {
        // A frame count in the first packet description wins over the count returned in frames.
        const uint32_t count = packets && packets->mVariableFramesInPacket ? packets->mVariableFramesInPacket : frames;
        mFillDescription.bufferSize = int32_t(data.mBuffers[0].mDataByteSize);
        mFillDescription.desc.buffer = static_cast<uint8_t*>(data.mBuffers[0].mData);
        mFillDescription.desc.sampleCount = int32_t(count);
        // 4096 bytes for 1024 frames give 4 bytes a frame; a count of 0 gives 0 and avoids
        // dividing by zero.
        mFillDescription.commonFrameSize = count ? int32_t(data.mBuffers[0].mDataByteSize / count) : 0;
    }
    mFillDelivered = true;
    mLastFillHadData = status == 0;
    return status == 0;
}

OSStatus AUQTFormatConverter::FillBufferImpl(
    const AudioTimeStamp&, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription*)
{
    if (!mConverter) return kAudioUnitErr_Uninitialized;
    if (!list.mNumberBuffers || !list.mBuffers[0].mData) return kParamErr;
    // The previous input ran out, so the converter is reset before it is offered new input.
    if (mDrained) {
        mConverter->reset();
        mDrained = false;
    }
    mConversionBegun = true;
    mFillDelivered = false;
    AudioBuffer& buffer = list.mBuffers[0];
    QTLockTry lock;
    if (!lock.held()) {
        // Nothing was converted: the buffer holds nothing of this fill, and saying so keeps its
        // old bytes from passing for output.
        frames = 0;
        buffer.mDataByteSize = 0;
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    // Whole frames only: 4100 bytes at 8 bytes a frame give room for 512 frames, and the last 4
    // bytes are not offered.
    const uint32_t room = buffer.mDataByteSize / OutputBytesPerFrame();
    uint32_t written = 0;
    OSStatus status = 0;
    for (;;) {
        // The list and the frame count are set up again for every pass, since fill receives both
        // and written comes back as the frames made.
        AudioBufferList one;
        one.mNumberBuffers = 1;
        one.mBuffers[0] = { mOutputFormat.mChannelsPerFrame, room * OutputBytesPerFrame(), buffer.mData };
        written = room;
        OSStatus procStatus = 0;
        status = mConverter->fill(
            written, one, [&](uint32_t& n, AudioBufferList& data, AudioStreamPacketDescription**) -> OSStatus {
                if (FillProc(n, data, procStatus)) return 0;
                // No more for now; the end of the input lets the converter give out what it holds.
                n = 0;
                return procStatus == kEndOfDataErr ? kEndOfDataErr : 0;
            });
        if (status) break;
        // Stops once there is output, or when the last request to the provider brought no input;
        // another pass would not help in either case.
        if (written || !mLastFillHadData) break;
        // Input was given and nothing came out: ask for more input at a time. Once the minimum
        // cannot grow any further there is nothing more to try.
        const uint32_t before = mMinInputFrames;
        // Without this a one-slice conversion would get no input on the next pass, and the loop
        // would just keep raising the minimum.
        mFillDelivered = false;
        // Doubles the minimum, so 512 becomes 1024; the floor of 1 lets a minimum of 0 grow to 2.
        SetMinInputBufferFrameSize(std::max(1u, mMinInputFrames) * 2);
        if (mMinInputFrames == before) break;
    }
    buffer.mDataByteSize = written * OutputBytesPerFrame();
    frames = written;
    // No output and no input together mean the converter has nothing left, so the next fill resets
    // it first.
    if (!written && !mLastFillHadData) mDrained = true;
    return status;
}

OSStatus AUQTFormatConverter::ConvertBufferImpl(
    uint32_t inputBytes, const void* input, uint32_t& outputBytes, void* output)
{
    if (!mConverter) return kAudioUnitErr_Uninitialized;
    // Makes a later Reset clear whatever state this conversion leaves in the converter.
    mConversionBegun = true;
    QTLock lock;
    return mConverter->convertBuffer(input, inputBytes, output, outputBytes);
}

OSStatus AUQTFormatConverter::Reset()
{
    // The base's status is what the caller gets, but the converter is reset even when the base
    // fails.
    const OSStatus status = AUFormatConverterBase::Reset();
    if (mConversionBegun && mNeedsConversion && mConverter) {
        QTLock lock;
        mConverter->reset();
    }
    // A second Reset in a row then skips both the lock and the converter.
    mConversionBegun = false;
    mDrained = false;
    return status;
}
