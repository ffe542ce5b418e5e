// The audio library's format converters: which engine a pair of formats gets, and what each
// engine delivers when pulled by its consumer.
#include "deckcore/audio/AUBufferListUtils.h"
#include "deckcore/audio/AUFormatConverterBase.h"
#include "deckcore/audio/AUFormatUtilities.h"
#include "deckcore/audio/AUMixedConverter.h"
#include "platform/audio/AudioFormatConverter.h"

#include <cmath>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using namespace plat;

namespace {

// Hands out a block of interleaved input from a byte vector, pointing the caller's buffer at it
// (or copying into the buffer when it came with memory).
class VectorProvider : public AURawDataProviderBase {
public:
    // Takes its own copy of the input. What counts as a frame is up to the caller: for IMA 4:1 it
    // is a whole packet of 68 bytes.
    VectorProvider(std::vector<uint8_t> bytes, uint32_t bytesPerFrame)
        : bytes_(std::move(bytes))
        , bytesPerFrame_(bytesPerFrame)
    {
    }
    OSStatus GetRawData(
        const AudioTimeStamp&, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription**) override
    {
        // Counts whole frames, so leftover bytes that don't make up a frame are not handed out.
        const size_t left = (bytes_.size() - offset_) / bytesPerFrame_;
        // At the end this becomes 0 and the call still answers 0; turning an empty pull into an
        // end-of-data status is left to the converter.
        frames = uint32_t(std::min<size_t>(frames, left));
        AudioBuffer& b = list.mBuffers[0];
        const uint32_t bytes = frames * bytesPerFrame_;
        if (b.mData) {
            // Rounded down to whole frames, so a buffer smaller than the request gets fewer frames
            // and never part of one.
            const uint32_t fit = std::min(bytes, b.mDataByteSize) / bytesPerFrame_;
            frames = fit;
            std::memcpy(b.mData, bytes_.data() + offset_, fit * bytesPerFrame_);
        } else {
            // No copy is made. The pointer stays good because the vector isn't changed after
            // construction, even by Rewind.
            b.mData = bytes_.data() + offset_;
        }
        b.mDataByteSize = frames * bytesPerFrame_;
        // Moves on by what was really handed out, so frames that didn't fit are given by the next
        // pull.
        offset_ += frames * bytesPerFrame_;
        ++pulls;
        return 0;
    }
    void ApplyMinFrameCount() override { }
    void Rewind() { offset_ = 0; }
    int pulls = 0;

private:
    std::vector<uint8_t> bytes_;
    uint32_t bytesPerFrame_;
    size_t offset_ = 0;
};

// A sine of amplitude 0.5, the same in every channel, as the bytes of native floats. In 16-bit
// output its peak is 0.5 * 32768 = 16384.
std::vector<uint8_t> floatTone(double rate, double seconds, double frequency, uint32_t channels)
{
    std::vector<float> samples;
    for (size_t i = 0; i < size_t(rate * seconds); ++i) {
        const float v = float(0.5 * std::sin(2 * M_PI * frequency * double(i) / rate));
        for (uint32_t c = 0; c < channels; ++c) samples.push_back(v);
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples.data());
    return { bytes, bytes + samples.size() * 4 };
}

// Pulls every output frame in requests of `chunk` frames, one interleaved buffer.
std::vector<uint8_t> pullAll(AUFormatConverterBase& c, uint32_t chunk, OSStatus* last = nullptr)
{
    const uint32_t bpf = c.GetOutputFormat().mBytesPerFrame;
    std::vector<uint8_t> result, buffer(size_t(chunk) * bpf);
    AudioTimeStamp time;
    time.mFlags = AudioTimeStampSampleTimeValid;
    // The bound keeps a converter that never reports an end from hanging the test.
    for (int guard = 0; guard < 1000000; ++guard) {
        // Goes in as the room in the buffer and comes back as the bytes delivered, so it is set
        // again for each request.
        uint32_t bytes = uint32_t(buffer.size());
        const OSStatus status = c.FillBuffer(time, bytes, buffer.data());
        if (last) *last = status;
        // The status that ends the loop has already been stored for the caller; bytes that came
        // with it are not added.
        if (status) break;
        result.insert(result.end(), buffer.begin(), buffer.begin() + bytes);
        // Advances by the frames delivered rather than those asked for, so the requests follow on
        // from each other after a short fill.
        time.mSampleTime += bytes / bpf;
    }
    return result;
}

// The cast brings back the sign: the bytes C0 00 make 49152, which becomes -16384.
int16_t bigEndian16(const uint8_t* p) { return int16_t(p[0] << 8 | p[1]); }

// The peak and the count of zero crossings of one channel of big-endian 16-bit stereo, past the
// first and before the last `margin` frames.
std::pair<int, int> toneOf(const std::vector<uint8_t>& pcm, size_t channel, size_t margin)
{
    const size_t frames = pcm.size() / 4;
    int peak = 0, crossings = 0, previous = 0;
    // Adding the margin to the index avoids subtracting it from an unsigned frame count, which
    // would wrap round for input shorter than the margin.
    for (size_t i = margin; i + margin < frames; ++i) {
        const int v = bigEndian16(&pcm[4 * i + 2 * channel]);
        peak = std::max(peak, std::abs(v));
        // Zero counts as positive, and so does the starting value, so a first sample below zero
        // adds one crossing. A sine crosses twice in each period.
        if ((v >= 0) != (previous >= 0)) ++crossings;
        previous = v;
    }
    return { peak, crossings };
}

// One packet holds 64 frames in 34 bytes for each channel, 68 for stereo. The bytes per frame are
// not filled in, as 34 bytes over 64 frames give no whole number.
AudioStreamBasicDescription ima4(double rate, uint32_t channels)
{
    AudioStreamBasicDescription f;
    f.mSampleRate = rate;
    f.mFormatID = kAudioFormatAppleIMA4;
    f.mBytesPerPacket = 34 * channels;
    f.mFramesPerPacket = 64;
    f.mChannelsPerFrame = channels;
    return f;
}

} // namespace

TEST(FormatConverters, EngineChoice)
{
    const auto pcm = [](double rate) { return makeLinearPCMFormat(rate, 2, 16, false, true); };
    const auto planar = makeLinearPCMFormat(44100, 2, 32, true, false, true);
    // Engine 1 is QuickTime and 2 is Core; 3 chains QuickTime before Core and 4 chains Core before
    // QuickTime. In these rows one slice is possible exactly when Core is the engine, or the first
    // of the two.
    struct Row {
        const char* what;
        AudioStreamBasicDescription in, out;
        int engine;
        bool oneSlice;
    } rows[] = {
        { "48,000 to 44,100: above 44,100", pcm(48000), pcm(44100), 2, true },
        { "22,050 to 44,100: whole ratio", pcm(22050), pcm(44100), 2, true },
        { "32,000 to 44,100", pcm(32000), pcm(44100), 1, false },
        { "ima4 to non-interleaved: not PCM", ima4(44100, 2), planar, 3, false },
        { "non-interleaved to ima4", planar, ima4(44100, 2), 4, true },
        { "ima4 at 32,000 to 44,100: not PCM", ima4(32000, 2), pcm(44100), 1, false },
        { "non-interleaved to non-interleaved", planar, planar, 2, true },
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(AUConverterCreation::AUFindConverterType(r.in, r.out), r.engine);
        EXPECT_EQ(AUConverterCreation::AUCanConvertByOneSlice(r.in, r.out), r.oneSlice);
    }
    // Non-interleaved PCM into a format only QuickTime takes and from a format only it takes.
    AudioStreamBasicDescription mace = ima4(22050, 2);
    // Only the ID differs from the IMA 4:1 description; the packet sizes are left as they were.
    mace.mFormatID = osType("MAC3");
    EXPECT_EQ(AUConverterCreation::AUFindConverterType(planar, mace), 4);
    // Non-interleaved PCM on both sides, float to 16-bit, stays within the Core engine and needs
    // no chain.
    EXPECT_EQ(AUConverterCreation::AUFindConverterType(makeLinearPCMFormat(44100, 2, 32, true, false, true),
                  makeLinearPCMFormat(44100, 2, 16, false, true, true)),
        2);
}

TEST(FormatConverters, SameFormatsPassThroughAndCopy)
{
    const auto f = makeLinearPCMFormat(44100, 2, 16, false, true);
    std::vector<uint8_t> bytes(4000);
    // Since 7 is odd, the pattern repeats only after 256 bytes, so a block copied from a nearby
    // wrong offset would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    // Declared before the converter so that it is destroyed after it; the converter pulls from
    // this object through a plain pointer.
    VectorProvider provider(bytes, 4);
    std::unique_ptr<AUFormatConverterBase> c(AUFormatConverterBase::Create(&provider, f, f));
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->NeedsConversion());
    OSStatus last = 0;
    // 4000 bytes are 1000 frames, so the fills give 300, 300, 300 and 100 and the test covers a
    // short last one.
    EXPECT_EQ(pullAll(*c, 300, &last), bytes);
    EXPECT_EQ(last, kEndOfDataErr);

    std::vector<uint8_t> out(100);
    // The output has room for less than the 80 bytes offered, so the copy is limited to 60 bytes,
    // or 15 frames.
    uint32_t outBytes = 60;
    EXPECT_EQ(c->ConvertBuffer(80, bytes.data(), outBytes, out.data()), 0);
    EXPECT_EQ(outBytes, 60u);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 60, bytes.begin()));
}

TEST(FormatConverters, CoreEngineGivesWhatThePlatformConverterGives)
{
    const auto in = makeLinearPCMFormat(48000, 2, 32, true, false);
    const auto out = makeLinearPCMFormat(44100, 2, 16, false, true);
    const auto tone = floatTone(48000, 1.0, 1000, 2);
    VectorProvider provider(tone, 8);
    std::unique_ptr<AUFormatConverterBase> c(AUFormatConverterBase::Create(&provider, in, out));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->EngineType(), 2);
    OSStatus last = 0;
    const auto converted = pullAll(*c, 512, &last);
    EXPECT_EQ(last, kEndOfDataErr);

    // The platform converter pulled directly, in the same requests.
    auto direct = AudioFormatConverter::create(in, out);
    std::vector<uint8_t> expected, buffer(512 * 4);
    size_t offset = 0;
    for (;;) {
        AudioBufferList list;
        list.mNumberBuffers = 1;
        // Size and pointer are set up anew for each request, so nothing a fill has written into
        // the list carries over.
        list.mBuffers[0] = { 2, uint32_t(buffer.size()), buffer.data() };
        uint32_t frames = 512;
        direct->fill(frames, list, [&](uint32_t& n, AudioBufferList& data, AudioStreamPacketDescription**) {
            n = uint32_t(std::min<size_t>(n, (tone.size() - offset) / 8));
            // This callback reports the end with a status, whereas VectorProvider hands out 0
            // frames with status 0; the output has to be the same either way.
            if (!n) return OSStatus(kEndOfDataErr);
            data.mBuffers[0] = { 2, n * 8, const_cast<uint8_t*>(tone.data() + offset) };
            offset += n * 8;
            return OSStatus(0);
        });
        expected.insert(expected.end(), buffer.begin(), buffer.begin() + frames * 4);
        // A fill shorter than its request marks the end. Had the output been an exact multiple of
        // 512 frames, one more fill would give 0 and stop the loop.
        if (frames < 512) break;
    }
    EXPECT_EQ(converted.size(), expected.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print both vectors, which hold about
    // 176,000 bytes each.
    EXPECT_TRUE(converted == expected);
    // One second in has to be one second out: 48000 * 44100 / 48000 = 44100 frames.
    EXPECT_NEAR(double(converted.size() / 4), 44100, 2);

    // A drained converter starts again once its provider has input again.
    provider.Rewind();
    EXPECT_EQ(pullAll(*c, 512).size(), converted.size());
}

TEST(FormatConverters, QuickTimeEngineResamplesAWholeTone)
{
    const auto in = makeLinearPCMFormat(32000, 2, 16, false, true);
    const auto out = makeLinearPCMFormat(44100, 2, 16, false, true);
    std::vector<uint8_t> tone;
    for (size_t i = 0; i < 32000; ++i) {
        const int16_t v = int16_t(16000 * std::sin(2 * M_PI * 1000 * double(i) / 32000));
        for (int c = 0; c < 2; ++c) {
            // Converted to unsigned before the shift, so the high byte of a negative sample is
            // taken from its plain bit pattern.
            tone.push_back(uint8_t(uint16_t(v) >> 8));
            tone.push_back(uint8_t(v));
        }
    }
    VectorProvider provider(tone, 4);
    std::unique_ptr<AUFormatConverterBase> c(AUFormatConverterBase::Create(&provider, in, out));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->EngineType(), 1);
    EXPECT_FALSE(c->IsOneSlice());
    const auto converted = pullAll(*c, 512);
    EXPECT_NEAR(double(converted.size() / 4), 44100, 2);
    // Measures the second channel and leaves out 1000 frames at each end, where a resampler has
    // too little input on one side.
    const auto [peak, crossings] = toneOf(converted, 1, 1000);
    EXPECT_NEAR(peak, 16000, 300);
    // A 1 kHz tone crosses zero 2000 times a second. With 2000 of 44100 frames left out, about
    // 1909 crossings are expected.
    EXPECT_NEAR(crossings, 2000.0 * double(converted.size() / 4 - 2000) / 44100, 4);
}

TEST(FormatConverters, MonoPlaysOnBothOutputChannels)
{
    const auto in = makeLinearPCMFormat(48000, 1, 32, true, false);
    const auto out = makeLinearPCMFormat(44100, 2, 16, false, true);
    VectorProvider provider(floatTone(48000, 0.5, 1000, 1), 4);
    std::unique_ptr<AUFormatConverterBase> c(AUFormatConverterBase::Create(&provider, in, out));
    ASSERT_TRUE(c);
    const auto converted = pullAll(*c, 512);
    const auto left = toneOf(converted, 0, 500), right = toneOf(converted, 1, 500);
    EXPECT_NEAR(left.first, 16384, 300);
    // Compares the peak and crossing count of the two channels, not the individual samples.
    EXPECT_EQ(left, right);
}

TEST(FormatConverters, WithoutProviderAFillAnswersNothing)
{
    std::unique_ptr<AUFormatConverterBase> c(AUFormatConverterBase::Create(
        makeLinearPCMFormat(48000, 2, 16, false, true), makeLinearPCMFormat(44100, 2, 16, false, true)));
    ASSERT_TRUE(c);
    std::vector<uint8_t> buffer(4096);
    uint32_t bytes = uint32_t(buffer.size());
    // Having no provider is reported differently from running out of data, and the byte count is
    // cleared so the caller doesn't take the buffer as filled.
    EXPECT_EQ(c->FillBuffer(AudioTimeStamp {}, bytes, buffer.data()), kNothingErr);
    EXPECT_EQ(bytes, 0u);
}

TEST(FormatConverters, PairsNoEngineTakesGiveNone)
{
    AudioStreamBasicDescription unknown = makeLinearPCMFormat(44100, 2, 16, false, true, true);
    unknown.mFormatID = osType("zzzz");
    EXPECT_EQ(AUFormatConverterBase::Create(makeLinearPCMFormat(44100, 2, 16, false, true, true), unknown), nullptr);
    // A format the engine chosen cannot open.
    AudioStreamBasicDescription odd = makeLinearPCMFormat(44100, 2, 16, false, true);
    // Stereo 16-bit needs 4 bytes a frame, so 3 contradicts the other fields. Create has to answer
    // null here too, rather than a converter that can't run.
    odd.mBytesPerFrame = 3;
    EXPECT_EQ(AUFormatConverterBase::Create(odd, makeLinearPCMFormat(48000, 2, 16, false, true)), nullptr);
}

namespace {
// An engine that reports priming frames and fills with a constant.
class PrimedConverter : public AUFormatConverterBase {
public:
    PrimedConverter(const AudioStreamBasicDescription& in, const AudioStreamBasicDescription& out)
        : AUFormatConverterBase(in, out)
    {
    }
    void CalculateBufferSizes(uint32_t&, uint32_t&) override { }
    OSStatus FillBufferImpl(
        const AudioTimeStamp&, uint32_t& frames, AudioBufferList& list, AudioStreamPacketDescription*) override
    {
        // Writes the whole request, priming frames included, so any silence must be laid over this
        // data afterwards. The non-zero filler makes silenced bytes easy to tell apart.
        std::memset(list.mBuffers[0].mData, 0x11, frames * mOutputFormat.mBytesPerFrame);
        mFirstFill = false; // as a pull from a provider would
        return 0;
    }
    OSStatus ConvertBufferImpl(uint32_t, const void*, uint32_t&, void*) override { return kAudioGeneralErr; }
    void ApplyQuality() override { }
    void GetPrimeInfo(PrimeInfo& info) override { info.leadingFrames = 5; }
    int EngineType() const override { return 2; }
};
} // namespace

TEST(FormatConverters, FirstFillSilencesTheLeadingPrimeFrames)
{
    PrimedConverter c(makeLinearPCMFormat(48000, 2, 16, false, true), makeLinearPCMFormat(44100, 2, 16, false, true));
    // The object is built directly and not through Create, so the test makes this call itself
    // before the first fill.
    c.PostConstructor(nullptr);
    std::vector<uint8_t> buffer(40);
    for (int fill = 0; fill < 2; ++fill) {
        uint32_t bytes = 40;
        AudioTimeStamp t;
        t.mSampleTime = fill * 10;
        ASSERT_EQ(c.FillBuffer(t, bytes, buffer.data()), 0);
        // Five leading frames of 4 bytes make 20 silent bytes, half of the 10-frame buffer. The
        // second fill must come through whole.
        const size_t silent = fill == 0 ? 20 : 0;
        for (size_t i = 0; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], i < silent ? 0 : 0x11) << fill << " " << i;
    }
    // After a reset the next fill counts as the first again, so its leading frames have to be
    // silent once more.
    c.Reset();
    uint32_t bytes = 40;
    ASSERT_EQ(c.FillBuffer(AudioTimeStamp {}, bytes, buffer.data()), 0);
    EXPECT_EQ(buffer[0], 0);
}

TEST(FormatConverters, QuickTimeLockNestsOnItsThreadAndShutsOthersOut)
{
    // Answers 1 when the call took the lock and 0 when this thread already held it. The nested
    // call therefore needs no unlock of its own, and the single unlock below sets the lock free.
    ASSERT_EQ(AULockGlobalQTGuard(), 1);
    EXPECT_EQ(AULockGlobalQTGuard(), 0);
    // Both start as true, so the two false answers must come from the attempt on the other thread.
    // Joining at once means the results are read after that thread has finished.
    bool otherHeld = true, otherTook = true;
    std::thread([&] { otherHeld = AUTryLockGlobalQTGuard(otherTook); }).join();
    EXPECT_FALSE(otherHeld);
    EXPECT_FALSE(otherTook);
    AUUnlockGlobalQTGuard();
    std::thread([&] {
        otherHeld = AUTryLockGlobalQTGuard(otherTook);
        // Released on the thread that took it, and only if this call was the one that took it.
        if (otherTook) AUUnlockGlobalQTGuard();
    }).join();
    EXPECT_TRUE(otherHeld);
    EXPECT_TRUE(otherTook);
}

TEST(FormatConverters, Ima4DecodesThroughAChainQuickTimeFirst)
{
    // A second of a 1 kHz tone, encoded by the platform converter into whole IMA 4:1 packets.
    const auto pcm = makeLinearPCMFormat(44100, 2, 16, false, true);
    std::vector<uint8_t> tone;
    for (size_t i = 0; i < 44100; ++i) {
        const int16_t v = int16_t(16000 * std::sin(2 * M_PI * 1000 * double(i) / 44100));
        for (int c = 0; c < 2; ++c) {
            tone.push_back(uint8_t(uint16_t(v) >> 8));
            tone.push_back(uint8_t(v));
        }
    }
    auto encoder = AudioFormatConverter::create(pcm, ima4(44100, 2));
    ASSERT_TRUE(encoder);
    // Room for 700 packets of 68 bytes; 44100 frames need 690, so the padded last packet also
    // fits.
    std::vector<uint8_t> packets(700 * 68);
    uint32_t bytes = uint32_t(packets.size());
    ASSERT_EQ(encoder->convertBuffer(tone.data(), uint32_t(tone.size()), packets.data(), bytes), 0);
    // The end of the input gives out the last, padded packet.
    AudioBufferList rest;
    rest.mNumberBuffers = 1;
    // Points just behind the packets already written, so the flushed one continues the same run of
    // bytes.
    rest.mBuffers[0] = { 2, uint32_t(packets.size()) - bytes, packets.data() + bytes };
    // Counts packets, not frames: room for 10 goes in, and the number made comes back and sets the
    // final size.
    uint32_t more = 10;
    ASSERT_EQ(encoder->fill(more, rest,
                  [](uint32_t& n, AudioBufferList&, AudioStreamPacketDescription**) {
                      // Offering no input together with the end status makes the encoder pad and
                      // give out the frames it still holds. The fill itself answers 0, as it did
                      // deliver something.
                      n = 0;
                      return OSStatus(kEndOfDataErr);
                  }),
        0);
    packets.resize(bytes + more * 68);
    // 44100 is 689 * 64 + 4, so the last 4 frames need a packet of their own: 690 packets, or
    // 46920 bytes.
    EXPECT_EQ(packets.size(), size_t((44100 + 63) / 64) * 68); // the last packet padded

    const auto planar = makeLinearPCMFormat(44100, 2, 32, true, false, true);
    VectorProvider provider(packets, 68);
    std::unique_ptr<AUFormatConverterBase> c(AUFormatConverterBase::Create(&provider, ima4(44100, 2), planar));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->EngineType(), 3);
    // The cast is valid only for a chain, which is why the engine type is checked with an ASSERT
    // first.
    auto* chain = static_cast<AUMixedConverter*>(c.get());
    EXPECT_EQ(chain->GetFirstConverter()->EngineType(), 1);
    EXPECT_EQ(chain->GetSecondConverter()->EngineType(), 2);

    std::vector<float> left, right, l(512), r(512);
    AudioTimeStamp time;
    for (;;) {
        // Non-interleaved stereo needs a list with two buffers, more than the plain struct is
        // declared with, so the list is laid over storage of the right size.
        std::vector<uint8_t> storage(audioBufferListSize(2));
        auto& list = *reinterpret_cast<AudioBufferList*>(storage.data());
        list.mNumberBuffers = 2;
        list.mBuffers[0] = { 1, 512 * 4, l.data() };
        list.mBuffers[1] = { 1, 512 * 4, r.data() };
        uint32_t frames = 512;
        const OSStatus status = c->FillBufferList(time, frames, list);
        if (status) {
            EXPECT_EQ(status, kEndOfDataErr);
            break;
        }
        left.insert(left.end(), l.begin(), l.begin() + frames);
        right.insert(right.end(), r.begin(), r.begin() + frames);
        time.mSampleTime += frames;
    }
    // The padding is decoded as well and not trimmed: 690 packets of 64 frames give 44160 frames.
    EXPECT_EQ(left.size(), size_t((44100 + 63) / 64) * 64);
    EXPECT_EQ(left, right);
    // IMA 4:1 keeps the tone within a few percent.
    double error = 0;
    // Skips the first 1000 frames, where the decoder is still adapting, and stops before the
    // padding. Each output frame is held against the same input frame, so a shift would fail too:
    // one frame at this pitch makes a difference of up to about 0.07.
    for (size_t i = 1000; i < 44100; ++i)
        error = std::max(
            error, std::abs(double(left[i]) - 16000 / 32768.0 * std::sin(2 * M_PI * 1000 * double(i) / 44100)));
    EXPECT_LT(error, 0.03);

    // The other way round the Core engine goes first.
    std::unique_ptr<AUFormatConverterBase> back(AUFormatConverterBase::Create(planar, ima4(44100, 2)));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->EngineType(), 4);
    EXPECT_EQ(static_cast<AUMixedConverter*>(back.get())->GetFirstConverter()->EngineType(), 2);
    EXPECT_EQ(static_cast<AUMixedConverter*>(back.get())->GetSecondConverter()->EngineType(), 1);
}

TEST(FormatConverters, QuickTimeEngineGivesNothingWhenTheLockStaysHeld)
{
    const auto in = makeLinearPCMFormat(32000, 2, 16, false, true);
    const auto out = makeLinearPCMFormat(44100, 2, 16, false, true);
    VectorProvider provider(std::vector<uint8_t>(32000 * 4, 1), 4);
    // Created before the other thread takes the lock, so it is the fill alone that meets the lock
    // held.
    std::unique_ptr<AUFormatConverterBase> c(AUFormatConverterBase::Create(&provider, in, out));
    ASSERT_TRUE(c);
    ASSERT_EQ(c->EngineType(), 1);
    // The first promise tells the test that the lock is taken, the second tells the holder to let
    // go. The holder has to be another thread, as the lock nests on the one that owns it.
    std::promise<void> held, done;
    std::thread holder([&] {
        const int took = AULockGlobalQTGuard();
        held.set_value();
        done.get_future().wait();
        if (took) AUUnlockGlobalQTGuard();
    });
    held.get_future().wait();
    // The fill gives up after its tries (about two seconds).
    std::vector<uint8_t> buffer(2048, 0xAB);
    uint32_t bytes = uint32_t(buffer.size());
    // EXPECT rather than ASSERT until the join: returning early would destroy a thread that is
    // still joinable, which ends the program.
    EXPECT_EQ(c->FillBuffer(AudioTimeStamp {}, bytes, buffer.data()), kAudioUnitErr_CannotDoInCurrentContext);
    EXPECT_EQ(bytes, 0u);
    done.set_value();
    holder.join();
    // The failed fill set the count to 0, so the room has to be stated again. The same converter
    // then delivers the full 2048 bytes, 512 frames, which shows that the failure didn't stick.
    bytes = uint32_t(buffer.size());
    EXPECT_EQ(c->FillBuffer(AudioTimeStamp {}, bytes, buffer.data()), 0);
    EXPECT_EQ(bytes, 2048u);
}
