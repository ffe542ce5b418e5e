// The audio library's format helpers and buffer-list queue: translations to and from QuickTime's
// sound descriptions, unique recording names, the endian atom list, and the queue between the
// input device and the file writer.
#include "deckcore/audio/AIBufferListStorage.h"
#include "deckcore/audio/AUBufferListUtils.h"
#include "deckcore/audio/AUFormatErrors.h"
#include "deckcore/audio/AUFormatUtilities.h"
#include "deckcore/audio/AUSystem.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace plat;

// Checks conversion results against literal numbers and four-character codes, so a change in
// rounding, byte order or an error code shows up directly. The tests share no state and build
// their own formats, lists and folders. Within a test the order matters: later expectations rest
// on files already created, frames already popped or bytes already moved by the steps before. The
// queue tests feed lists whose sample values equal their frame numbers, so a single sample tells
// which frame came out.
TEST(FormatHelpers, StreamDescriptionsBecomeQuickTimeSampleFormatsAndBack)
{
    SoundComponentData scd;
    const auto twos = makeLinearPCMFormat(44100, 2, 16, false, true);
    ASSERT_EQ(AU::AudioStreamBasicDescriptionToSoundComponentData(twos, scd), 0);
    EXPECT_EQ(scd.format, osType("twos"));
    EXPECT_EQ(scd.numChannels, 2);
    EXPECT_EQ(scd.sampleSize, 16);
    // The rate is 16.16 fixed point: 44100 is 0xAC44, shifted up by 16 bits.
    EXPECT_EQ(scd.sampleRate, 0xAC440000u);
    AudioStreamBasicDescription back;
    ASSERT_EQ(AU::SoundComponentDataToAudioStreamBasicDescription(scd, back), 0);
    EXPECT_EQ(back.mFormatID, AudioFormatLinearPCM);
    EXPECT_EQ(back.mSampleRate, 44100);
    // 6 is signed integer (4) plus big endian (2). The packed bit (8) is not set on the way back.
    EXPECT_EQ(back.mFormatFlags, 6u);
    EXPECT_EQ(back.mBytesPerFrame, 4u);
    EXPECT_EQ(back.mBytesPerPacket, 4u);
    EXPECT_EQ(back.mFramesPerPacket, 1u);
    EXPECT_EQ(back.mChannelsPerFrame, 2u);
    EXPECT_EQ(back.mBitsPerChannel, 16u);

    // This trip does not give back the format that went in: little-endian floats go in, but the
    // flags return as 3, float (1) plus big endian (2). The sample size field says 16 although the
    // samples are 32 bits wide, and the format code alone brings the 32 back.
    ASSERT_EQ(
        AU::AudioStreamBasicDescriptionToSoundComponentData(makeLinearPCMFormat(48000, 2, 32, true, false), scd), 0);
    EXPECT_EQ(scd.format, osType("fl32"));
    EXPECT_EQ(scd.sampleSize, 16);
    ASSERT_EQ(AU::SoundComponentDataToAudioStreamBasicDescription(scd, back), 0);
    EXPECT_EQ(back.mFormatFlags, 3u);
    EXPECT_EQ(back.mBitsPerChannel, 32u);

    struct Case {
        uint32_t flags;
        OSStatus status;
        OSType format;
    };
    // All three have 20-bit samples. 12 is signed and packed, giving the little-endian code; 14
    // adds the big-endian bit; 13 adds the float bit instead, and a 20-bit float has no QuickTime
    // format. The last format of 0 is a filler that is not compared.
    for (const Case& c : { Case { 12, 0, osType("sowt") }, Case { 14, 0, osType("twos") }, Case { 13, -10868, 0 } }) {
        AudioStreamBasicDescription twenty = makeLinearPCMFormat(44100, 2, 20, false, false);
        twenty.mFormatFlags = c.flags;
        EXPECT_EQ(AU::AudioStreamBasicDescriptionToSoundComponentData(twenty, scd), c.status) << c.flags;
        if (!c.status) {
            EXPECT_EQ(scd.format, c.format);
            EXPECT_EQ(scd.sampleSize, 16);
        }
    }

    // For a compressed format the ID and the format flags pass straight through, with no PCM
    // mapping.
    AudioStreamBasicDescription ima4 {};
    ima4.mSampleRate = 22050;
    ima4.mFormatID = osType("ima4");
    ima4.mFormatFlags = 0x20;
    ima4.mChannelsPerFrame = 1;
    ASSERT_EQ(AU::AudioStreamBasicDescriptionToSoundComponentData(ima4, scd), 0);
    EXPECT_EQ(scd.format, osType("ima4"));
    EXPECT_EQ(scd.flags, 0x20);
    ASSERT_EQ(AU::SoundComponentDataToAudioStreamBasicDescription(scd, back), 0);
    EXPECT_EQ(back.mFormatID, osType("ima4"));
}

TEST(FormatHelpers, SystemFactsOpenTheCoreConverters)
{
    EXPECT_TRUE(AUSystem::IsJaguarOrGreater());
    EXPECT_TRUE(AUSystem::SupportsAAC());
}

TEST(FormatHelpers, UniqueNamesCountOnFromANonZeroNumber)
{
    testsupport::TemporaryFolder folder;
    const std::string base = (folder.path / "take").string();
    // The temporary stream closes at the end of the statement, so the file exists before the next
    // name is asked for.
    auto touch = [](const std::string& path) { std::ofstream(path) << "x"; };
    EXPECT_EQ(AUCreateUniqueFileName(base, "aiff"), base + ".aiff");
    touch(base + ".aiff");
    EXPECT_EQ(AUCreateUniqueFileName(base, "aiff"), base + " 1.aiff");
    touch(base + " 1.aiff");
    EXPECT_EQ(AUCreateUniqueFileName(base, "aiff"), base + " 2.aiff");
    touch(base + " 0.aiff");
    // A trailing 0 is treated as part of the name, so a new number is appended; the trailing 7
    // below is counted up to 8 instead.
    EXPECT_EQ(AUCreateUniqueFileName(base + " 0", "aiff"), base + " 0 1.aiff");
    touch(base + " 7.aiff");
    EXPECT_EQ(AUCreateUniqueFileName(base + " 7", "aiff"), base + " 8.aiff");
    // No extension: never a dot.
    touch(base);
    // The existing "take 1.aiff" does not block "take 1", since the full names differ.
    EXPECT_EQ(AUCreateUniqueFileName(base, ""), base + " 1");
}

TEST(FormatHelpers, EndianAtomListReadsBackAndStopsAtShortOrOverlongAtoms)
{
    std::vector<uint8_t> list;
    ASSERT_EQ(CreateEndianAtomsList(osType("ima4"), true, list), 0);
    // 12 bytes of format atom (8 of header, 4 of data), 10 of endian atom (8 and 2) and an 8-byte
    // terminator.
    ASSERT_EQ(list.size(), 30u);
    OSType format = 0;
    bool little = false;
    EXPECT_EQ(GetFormatAndEndianFromAtomsList(list, &format, &little), 1);
    EXPECT_EQ(format, osType("ima4"));
    EXPECT_TRUE(little);
    EXPECT_EQ(GetFormatAndEndianFromAtomsList(list, nullptr, nullptr), 1);

    std::vector<uint8_t> shortFirst = list;
    // Byte 3 is the low byte of the first big-endian size. A size of 4 is less than the 8-byte
    // header, so the walk ends before a format is read.
    shortFirst[3] = 4;
    format = 0;
    EXPECT_EQ(GetFormatAndEndianFromAtomsList(shortFirst, &format, nullptr), 0);
    EXPECT_EQ(format, 0u);
    // A size past the end of the block, and a block cut short, end the walk without reading on.
    std::vector<uint8_t> overlong = list;
    // Byte 15 is the low byte of the second atom's size, as that atom starts at byte 12. The
    // readable format atom before it is not enough for a result of 1.
    overlong[15] = 200;
    EXPECT_EQ(GetFormatAndEndianFromAtomsList(overlong, &format, &little), 0);
    // 20 bytes hold the first atom and the second one's header, but none of its data.
    EXPECT_EQ(GetFormatAndEndianFromAtomsList(std::span(list).first(20), &format, &little), 0);
}

TEST(FormatHelpers, ExporterSettingsParametersNeedTheirExactSize)
{
    Ref<AtomContainer> settings = AtomContainer::create();
    const uint32_t rate = 0xAC440000;
    QT_MovieExporterSettingsSetSoundParameter(*settings, osType("ssrt"), 4, &rate);
    uint32_t read = 0;
    QT_MovieExporterSettingsGetSoundParameter(*settings, osType("ssrt"), 4, &read);
    EXPECT_EQ(read, rate);
    // Turns the exception that the getters throw into a status, with 0 for a call that returns
    // normally.
    auto statusOf = [](auto&& call) {
        try {
            call();
        } catch (const CAException& e) {
            return OSStatus(e.GetError());
        }
        return OSStatus(0);
    };
    uint16_t small = 0;
    EXPECT_EQ(statusOf([&] { QT_MovieExporterSettingsGetSoundParameter(*settings, osType("ssrt"), 2, &small); }), -50);
    // Nothing was stored under this type, so the status differs from the one for a wrong size.
    EXPECT_EQ(statusOf([&] { QT_MovieExporterSettingsGetSoundParameter(*settings, osType("sscc"), 2, &small); }), -114);
    EXPECT_TRUE(QT_MovieExporterSettingsGetSoundEnabled(*settings));
}

namespace {

const AudioStreamBasicDescription kStereo16 = makeLinearPCMFormat(44100, 2, 16, false, false);

// A list of `frames` frames whose samples count on from `first`.
struct CountingList {
    // The list points into this vector's storage, so the vector must outlive every use of the
    // list, and a copied CountingList would still point at the original's samples.
    std::vector<int16_t> samples;
    AudioBufferList list;
    CountingList(uint32_t frames, int16_t first)
    {
        // Halving the index gives both channels of a frame the same value: from 512 the samples
        // run 512, 512, 513, 513.
        for (uint32_t i = 0; i < frames * 2; ++i) samples.push_back(int16_t(first + i / 2));
        list.mNumberBuffers = 1;
        list.mBuffers[0] = { 2, uint32_t(samples.size() * 2), samples.data() };
    }
};

int16_t firstSample(const AudioBufferList* list) { return static_cast<const int16_t*>(list->mBuffers[0].mData)[0]; }

} // namespace

TEST(BufferListStorage, TakesSpanListsAndLeaveRemainders)
{
    AIBufferListStorage storage;
    storage.initialize(kStereo16, AIBufferListStorage::kDefaultCapacity);
    // The temporary list dies at the end of the statement, so the queue has to hold its own copy
    // of the samples.
    for (int i = 0; i < 3; ++i) storage.pushBackCopy(CountingList(512, int16_t(i * 512)).list);
    EXPECT_EQ(storage.stored(), 1536u);

    AudioBufferList* out = storage.popFront(300);
    EXPECT_EQ(firstSample(out), 0);
    EXPECT_EQ(out->mBuffers[0].mDataByteSize, 1200u);
    // 512 - 300 = 212 frames are left in the first list, which stays queued and counted until it
    // is used up.
    EXPECT_EQ(storage.remainderFrames(), 212u);
    EXPECT_EQ(storage.listCount(), 3u);

    out = storage.popFront(300);
    EXPECT_EQ(firstSample(out), 300);
    const auto* s = static_cast<const int16_t*>(out->mBuffers[0].mData);
    EXPECT_EQ(s[2 * 211], 511);
    EXPECT_EQ(s[2 * 212], 512); // the next list's first frame follows the remainder
    EXPECT_EQ(storage.listCount(), 2u);
    // The second take used the 212 left over and 88 of the next list, leaving 512 - 88 = 424.
    EXPECT_EQ(storage.remainderFrames(), 424u);
    EXPECT_EQ(storage.stored(), 936u);

    // A take of exactly what is left of the first list deletes it and leaves no remainder.
    storage.popFront(424);
    EXPECT_EQ(storage.listCount(), 1u);
    EXPECT_EQ(storage.remainderFrames(), 0u);

    // More than is held: the failure comes after what was there was taken, and the count follows.
    OSStatus status = 0;
    try {
        storage.popFront(1000);
    } catch (const CAException& e) {
        status = e.GetError();
    }
    EXPECT_EQ(status, -10863);
    EXPECT_EQ(storage.stored(), 0u);
    EXPECT_EQ(storage.listCount(), 0u);
}

TEST(BufferListStorage, AFullQueueDropsItsOldestFramesAndANewFormatEmptiesIt)
{
    AIBufferListStorage storage;
    storage.initialize(kStereo16, 1024);
    // 1536 frames go into room for 1024, so the first list is dropped and the oldest frame left is
    // number 512.
    for (int i = 0; i < 3; ++i) storage.pushBackCopy(CountingList(512, int16_t(i * 512)).list);
    EXPECT_EQ(storage.stored(), 1024u);
    EXPECT_EQ(firstSample(storage.popFront(1)), 512);

    storage.initialize(makeLinearPCMFormat(48000, 1, 32, true, false), 1024);
    EXPECT_EQ(storage.stored(), 0u);
    EXPECT_EQ(storage.listCount(), 0u);
}

TEST(BufferListUtils, DescriptorsValidityAndCuts)
{
    std::vector<uint8_t> a(16), b(16);
    // Eight-byte words give the lists the alignment their pointers need; adding 7 before dividing
    // rounds the size up.
    std::vector<uint64_t> twoWords((audioBufferListSize(2) + 7) / 8), oneWords((audioBufferListSize(1) + 7) / 8);
    auto& two = *reinterpret_cast<AudioBufferList*>(twoWords.data());
    auto& one = *reinterpret_cast<AudioBufferList*>(oneWords.data());
    two.mNumberBuffers = 2;
    two.mBuffers[0] = { 1, 16, a.data() };
    two.mBuffers[1] = { 1, 0, b.data() };
    one.mNumberBuffers = 1;
    // The destination's own buffer count limits the copy, and only descriptors are copied: both
    // lists then share the bytes of a.
    AUBufferListUtils::CopyList(one, two);
    EXPECT_EQ(one.mNumberBuffers, 1u);
    EXPECT_EQ(one.mBuffers[0].mData, a.data());
    EXPECT_TRUE(AUBufferListUtils::BufferIsValid(&one));
    // The second buffer has a size of 0, which is enough to make the whole list invalid.
    EXPECT_FALSE(AUBufferListUtils::BufferIsValid(&two));

    for (int i = 0; i < 16; ++i) a[size_t(i)] = uint8_t(i);
    // Takes 4 bytes off the front and 2 off the end, 16 - 4 - 2 = 10, and moves the rest down in
    // place, so a[0] becomes 4.
    AUBufferListUtils::CutBuffer(one, 4, 2);
    EXPECT_EQ(one.mBuffers[0].mDataByteSize, 10u);
    EXPECT_EQ(a[0], 4);
    // A cut longer than the buffer leaves it empty.
    AUBufferListUtils::CutBuffer(one, 8, 8);
    EXPECT_EQ(one.mBuffers[0].mDataByteSize, 0u);

    AudioStreamBasicDescription unsigned8 = makeLinearPCMFormat(8000, 1, 8, false, false);
    // Packed without the signed bit means unsigned samples, whose silence is the midpoint 0x80 and
    // not 0.
    unsigned8.mFormatFlags = AudioFormatFlagIsPacked;
    one.mBuffers[0] = { 1, 16, a.data() };
    AUBufferListUtils::SilenceBuffer(one, unsigned8, 3);
    EXPECT_EQ(a[2], 0x80);
    // Only the first three bytes are silenced. This one still holds the 7 that the first cut moved
    // down from a[7].
    EXPECT_EQ(a[3], 7);
}
