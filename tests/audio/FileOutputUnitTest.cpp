// The file output unit and its exporter: a host's render callback feeds the unit, the export
// pulls it through the converter into a file, and libsndfile reads back what was written.
#include "deckcore/audio/FileOutputUnit.h"

#include "deckcore/audio/AUFormatUtilities.h"
#include "deckcore/audio/AudioTrackSource.h"
#include "deckcore/audio/QTExporter.h"
#include "tests/support/MainLoopWaiting.h"
#include "tests/support/TemporaryFolder.h"

#include <atomic>
#include <cmath>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <vector>

using plat::AudioBufferList;
using plat::AudioStreamBasicDescription;
using plat::AudioTimeStamp;
using plat::OSStatus;

namespace {

// A host that hands the unit a counting ramp of 16-bit big-endian stereo, `frames` frames in
// all (forever when negative), then end of data.
struct RampHost {
    long frames = 0;
    std::atomic<long> given { 0 };
    // Atomic because the paused-property test polls it from its own thread while the writer thread
    // is rendering.
    std::atomic<int> calls { 0 };

    // Fills the first buffer only, since the format is interleaved. A short chunk still answers 0,
    // and the end of data is reported by the call after it, with the buffer left untouched.
    static OSStatus render(void* refCon, AudioUnitRenderActionFlags*, const AudioTimeStamp*, uint32_t, uint32_t count,
        AudioBufferList* data)
    {
        auto* host = static_cast<RampHost*>(refCon);
        ++host->calls;
        // With 3684 frames in all and requests of 512, seven calls leave 100, so the eighth gives
        // 100 and the ninth finds 0 left. An endless host simply has as many left as were asked
        // for.
        long left = host->frames < 0 ? long(count) : host->frames - host->given;
        const uint32_t n = uint32_t(std::clamp<long>(left, 0, count));
        if (n == 0) return plat::kEndOfDataErr;
        auto* bytes = static_cast<uint8_t*>(data->mBuffers[0].mData);
        for (uint32_t i = 0; i < n; ++i) {
            // The mask keeps samples within 0 to 32767, so the ramp starts again at 0 after 32768
            // frames and a reader can work out each sample from its frame number.
            const uint16_t value = uint16_t((host->given + i) & 0x7FFF);
            for (int c = 0; c < 2; ++c) {
                // High byte first. Frame 3 of channel 1 lands at (3 * 2 + 1) * 2 = 14, which is 3
                // frames of 4 bytes plus one sample.
                bytes[(i * 2 + c) * 2] = uint8_t(value >> 8);
                bytes[(i * 2 + c) * 2 + 1] = uint8_t(value);
            }
        }
        // The size tells the puller how much of its request was met: 100 frames are reported as
        // 400 bytes, however large the buffer is.
        data->mBuffers[0].mDataByteSize = n * 4;
        host->given += n;
        return 0;
    }
};

// The defaults stand when the file can't be opened, so a test that looks only at the frame count
// sees 0. Samples are interleaved.
struct SoundFileFacts {
    bool opened = false;
    int format = 0;
    int channels = 0;
    int rate = 0;
    long frames = 0;
    std::vector<short> samples;
};

SoundFileFacts readSoundFile(const std::string& path)
{
    SoundFileFacts facts;
    // Zeroed because libsndfile expects the format field to be 0 when it opens a file for reading.
    SF_INFO info {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return facts;
    facts.opened = true;
    facts.format = info.format;
    facts.channels = info.channels;
    facts.rate = info.samplerate;
    facts.frames = long(info.frames);
    // The read below counts in frames but writes one short per channel, so the room needed is
    // frames times channels.
    facts.samples.resize(size_t(info.frames) * size_t(info.channels));
    sf_readf_short(file, facts.samples.data(), info.frames);
    sf_close(file);
    return facts;
}

// Holds one open unit and the path it writes to. Tests that need several fresh units call TearDown
// and SetUp themselves; the folder belongs to the fixture object, so the path stays the same
// across those calls.
class FileOutputUnitTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The component has to be registered before it can be opened by its type codes.
        FileOutputUnit::RegisterComponent();
        unit = plat::openDefaultComponent(plat::osType("auou"), plat::osType("FILE"));
        ASSERT_NE(unit, nullptr);
        path = (folder.path / "take.aiff").string();
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped at its ASSERT, so the unit may be null. Stopping
        // comes before closing because a test that left early may have a unit still running.
        if (unit) {
            AudioOutputUnitStop(unit);
            plat::closeComponent(unit);
        }
    }
    // Looks the object up on each call, so it follows the unit when a test has closed one and
    // opened another.
    FileOutputUnit& object() { return *static_cast<FileOutputUnit*>(plat::getComponentInstanceStorage(unit)); }

    // The unit fed by `host` in its own format, initialised, writing to `path`.
    void prepare(RampHost& host, bool writerThread = false, bool named = true)
    {
        // Must match the bytes RampHost writes: interleaved 16-bit big-endian stereo, 4 bytes a
        // frame.
        const AudioStreamBasicDescription format = plat::makeLinearPCMFormat(44100, 2, 16, false, true);
        ASSERT_EQ(AudioUnitSetProperty(
                      unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Input, 0, &format, sizeof format),
            0);
        if (named) {
            // The property's value is the pointer itself, so the address of the pointer and the
            // size of a pointer are passed, not the characters.
            const char* name = path.c_str();
            ASSERT_EQ(AudioUnitSetProperty(
                          unit, kAUFileOutputUnitProperty_FileName, kAudioUnitScope_Global, 0, &name, sizeof name),
                0);
        }
        // The host's address travels as the refCon that render casts back, so the host must live
        // for as long as the unit can render.
        AURenderCallbackStruct callback { RampHost::render, &host };
        ASSERT_EQ(AudioUnitSetProperty(
                      unit, kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 0, &callback, sizeof callback),
            0);
        const uint8_t thread = writerThread ? 1 : 0;
        ASSERT_EQ(AudioUnitSetProperty(
                      unit, kAUFileOutputUnitProperty_UseWriterThread, kAudioUnitScope_Global, 0, &thread, 1),
            0);
        // Initialising comes after the format, callback and thread choice are set. A failed ASSERT
        // in this helper leaves the helper only, and the calling test carries on.
        ASSERT_EQ(AudioUnitInitialize(unit), 0);
    }

    testsupport::TemporaryFolder folder { "quor-file-unit" };
    AudioUnit unit = nullptr;
    std::string path;
};

TEST_F(FileOutputUnitTest, ThePausedPropertyOfAStoppedUnitIsRefusedAndChangesNothing)
{
    // 7 is neither of the flag's values, so finding it unchanged shows that the refused call wrote
    // nothing.
    uint8_t paused = 7;
    uint32_t size = 1;
    EXPECT_EQ(AudioUnitGetProperty(unit, kAUFileOutputUnitProperty_Paused, kAudioUnitScope_Global, 0, &paused, &size),
        plat::kAudioUnitErr_CannotDoInCurrentContext);
    EXPECT_EQ(paused, 7);
    const uint8_t on = 1;
    EXPECT_EQ(AudioUnitSetProperty(unit, kAUFileOutputUnitProperty_Paused, kAudioUnitScope_Global, 0, &on, 1),
        plat::kAudioUnitErr_CannotDoInCurrentContext);

    // Running (on the writer thread, fed forever), it answers; a paused unit still stops.
    RampHost host;
    // An endless host keeps the export from finishing by itself before the test has paused and
    // stopped it. It needs the writer thread, as Start would otherwise not return.
    host.frames = -1;
    prepare(host, true);
    ASSERT_EQ(AudioOutputUnitStart(unit), 0);
    // The second call can come only after the first has returned, so at least one chunk has been
    // handed over by then.
    ASSERT_TRUE(quortest::waitUntil([&] { return host.calls >= 2; }));
    EXPECT_EQ(
        AudioUnitGetProperty(unit, kAUFileOutputUnitProperty_Paused, kAudioUnitScope_Global, 0, &paused, &size), 0);
    EXPECT_EQ(paused, 0);
    ASSERT_EQ(AudioUnitSetProperty(unit, kAUFileOutputUnitProperty_Paused, kAudioUnitScope_Global, 0, &on, 1), 0);
    EXPECT_EQ(
        AudioUnitGetProperty(unit, kAUFileOutputUnitProperty_Paused, kAudioUnitScope_Global, 0, &paused, &size), 0);
    EXPECT_EQ(paused, 1);
    EXPECT_EQ(AudioOutputUnitStop(unit), 0);
    // Set to the wrong answer beforehand, so the 0 expected below must come from the unit.
    uint8_t running = 1;
    EXPECT_EQ(
        AudioUnitGetProperty(unit, kAudioOutputUnitProperty_IsRunning, kAudioUnitScope_Global, 0, &running, &size), 0);
    EXPECT_EQ(running, 0);
    // Stopping part way through still has to leave a file that libsndfile can open and that holds
    // frames.
    EXPECT_GT(readSoundFile(path).frames, 0);
}

TEST_F(FileOutputUnitTest, WithoutTheWriterThreadStartAnswersTheExportsStatus)
{
    struct Case {
        const char* what;
        bool named;
        plat::OSType fileType;
        OSStatus status;
    };
    for (const Case& c :
        { Case { "no file name", false, plat::kSoundFileTypeAIFF, plat::kAudioUnitErr_FileNotSpecified },
            Case { "no exporter for the type", true, plat::osType("zzzz"), plat::kAudioUnitErr_UnknownFileType },
            Case { "a complete export", true, plat::kSoundFileTypeAIFF, 0 } }) {
        SCOPED_TRACE(c.what);
        // Each case gets a new unit, so no file name or type is carried over from the case before.
        // The first pass also replaces the unit the fixture had just opened.
        TearDown();
        SetUp();
        RampHost host;
        host.frames = 4096;
        prepare(host, false, c.named);
        const uint32_t type = c.fileType;
        ASSERT_EQ(
            AudioUnitSetProperty(unit, kAUFileOutputUnitProperty_FileType, kAudioUnitScope_Global, 0, &type, 4), 0);
        // Start returns only once the export has ended.
        EXPECT_EQ(AudioOutputUnitStart(unit), c.status);
        // Holds for the failed exports as well: a Start that answers an error must not leave the
        // unit marked as running.
        EXPECT_FALSE(object().IsRunning());
        if (c.status == 0) {
            EXPECT_EQ(readSoundFile(path).frames, 4096);
        }
    }
}

TEST_F(FileOutputUnitTest, TheFileHoldsEveryFrameAndFramesWrittenLeavesOutTheLastRender)
{
    RampHost host;
    host.frames = 512 * 7 + 100; // the last chunk is partial
    prepare(host);
    ASSERT_EQ(AudioOutputUnitStart(unit), 0);
    // 8 chunks with data, then the render that met the end: 9 renders.
    EXPECT_EQ(object().GetExporter().FramesWritten(), 512u * 8);

    const SoundFileFacts facts = readSoundFile(path);
    ASSERT_TRUE(facts.opened);
    EXPECT_EQ(facts.format, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    EXPECT_EQ(facts.channels, 2);
    EXPECT_EQ(facts.rate, 44100);
    // Has to be an ASSERT, because the loop below indexes the samples by the host's frame count
    // and would run past the end of a shorter file.
    ASSERT_EQ(facts.frames, host.frames);
    for (long i = 0; i < host.frames; ++i) {
        ASSERT_EQ(facts.samples[size_t(i) * 2], short(i & 0x7FFF)) << "frame " << i;
        ASSERT_EQ(facts.samples[size_t(i) * 2 + 1], short(i & 0x7FFF)) << "frame " << i;
    }
}

TEST_F(FileOutputUnitTest, TheErrorHandlerSeesAFailedExportAndMayExcuseIt)
{
    struct Seen {
        std::vector<OSStatus> statuses;
        bool excuse = false;
    } seen;
    // A lambda without captures converts to a plain function pointer, so its state comes in
    // through the data pointer. Returning true excuses the failure.
    FileOutputUnitErrorHandler handler { [](void* data, OSStatus status) {
                                            auto* s = static_cast<Seen*>(data);
                                            s->statuses.push_back(status);
                                            return s->excuse;
                                        },
        &seen };
    RampHost host;
    host.frames = 1024;
    prepare(host);
    ASSERT_EQ(AudioUnitSetProperty(
                  unit, kAUFileOutputUnitProperty_ErrorHandler, kAudioUnitScope_Global, 0, &handler, sizeof handler),
        0);
    const uint32_t type = plat::osType("zzzz");
    ASSERT_EQ(AudioUnitSetProperty(unit, kAUFileOutputUnitProperty_FileType, kAudioUnitScope_Global, 0, &type, 4), 0);
    EXPECT_EQ(AudioOutputUnitStart(unit), plat::kAudioUnitErr_UnknownFileType);
    // The handler reads this through its pointer, so the change takes effect without setting the
    // property again.
    seen.excuse = true;
    EXPECT_EQ(AudioOutputUnitStart(unit), 0);
    // One entry for each failed Start: the handler is given the real status both times, even when
    // Start then answers 0.
    EXPECT_EQ(seen.statuses,
        (std::vector<OSStatus> { plat::kAudioUnitErr_UnknownFileType, plat::kAudioUnitErr_UnknownFileType }));
}

TEST_F(FileOutputUnitTest, HostTracksStoreTheOutputScopesFormatAndCustomTracksTheSettings)
{
    {
        // IMA 4:1 asked for on the output scope: an AIFF-C of IMA ADPCM.
        RampHost host;
        host.frames = 44100;
        prepare(host);
        AudioStreamBasicDescription stored = plat::makeLinearPCMFormat(44100, 2, 16, false, true);
        // Only the format ID changes; the packet fields keep their PCM values, and the unit has to
        // accept the format like that.
        stored.mFormatID = plat::kAudioFormatAppleIMA4;
        ASSERT_EQ(AudioUnitSetProperty(
                      unit, kAudioUnitProperty_StreamFormat, kAudioUnitScope_Output, 0, &stored, sizeof stored),
            0);
        ASSERT_EQ(AudioOutputUnitStart(unit), 0);
        const SoundFileFacts facts = readSoundFile(path);
        ASSERT_TRUE(facts.opened);
        EXPECT_EQ(facts.format, SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM);
        EXPECT_EQ(facts.channels, 2);
        // IMA 4:1 stores packets of 64 frames, so the length may be rounded: 44100 frames need 690
        // packets, which hold 44160, 60 more than were given.
        EXPECT_NEAR(double(facts.frames), 44100.0, 64.0);
    }
    {
        // Without host tracks the exporter's settings decide: one channel.
        TearDown();
        SetUp();
        RampHost host;
        host.frames = 22050;
        prepare(host);
        const uint32_t hostTracks = 0;
        ASSERT_EQ(
            AudioUnitSetProperty(unit, kAUFileOutputUnitProperty_HostTracks, kAudioUnitScope_Global, 0, &hostTracks, 4),
            0);
        plat::AtomContainer* settings = nullptr;
        uint32_t size = sizeof settings;
        ASSERT_EQ(AudioUnitGetProperty(
                      unit, kAUFileOutputUnitProperty_ExporterSettings, kAudioUnitScope_Global, 0, &settings, &size),
            0);
        ASSERT_NE(settings, nullptr);
        // The caller owns the container it gets from the property; adopt takes over that reference
        // without adding another.
        auto owned = plat::Ref<plat::AtomContainer>::adopt(settings);
        const int16_t mono = 1;
        QT_MovieExporterSettingsSetSoundParameter(*owned, scSoundChannelCountType, sizeof mono, &mono);
        const plat::AtomContainer* given = owned.get();
        ASSERT_EQ(AudioUnitSetProperty(unit, kAUFileOutputUnitProperty_ExporterSettings, kAudioUnitScope_Global, 0,
                      &given, sizeof given),
            0);
        ASSERT_EQ(AudioOutputUnitStart(unit), 0);
        const SoundFileFacts facts = readSoundFile(path);
        EXPECT_EQ(facts.channels, 1);
        // Mixing two channels into one changes the samples in a frame but not the number of
        // frames.
        EXPECT_EQ(facts.frames, 22050);
    }
}

TEST_F(FileOutputUnitTest, ANullFileNameDoesNothingAndAPathCreatesTheFileAtOnce)
{
    // The data pointer given to the property is valid; it is the name it points at that is null.
    const char* none = nullptr;
    EXPECT_EQ(
        AudioUnitSetProperty(unit, kAUFileOutputUnitProperty_FileName, kAudioUnitScope_Global, 0, &none, sizeof none),
        0);
    const char* name = nullptr;
    uint32_t size = sizeof name;
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAUFileOutputUnitProperty_FileName, kAudioUnitScope_Global, 0, &name, &size), 0);
    EXPECT_EQ(name, nullptr);

    {
        // Puts 13 bytes in place first, so a size of 0 later shows that setting the name emptied
        // the file before any Start.
        FILE* f = std::fopen(path.c_str(), "w");
        std::fputs("old recording", f);
        std::fclose(f);
    }
    const char* given = path.c_str();
    ASSERT_EQ(
        AudioUnitSetProperty(unit, kAUFileOutputUnitProperty_FileName, kAudioUnitScope_Global, 0, &given, sizeof given),
        0);
    struct stat st { };
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // The mask drops the file type bits and leaves the permissions: reading and writing for the
    // owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(
        AudioUnitGetProperty(unit, kAUFileOutputUnitProperty_FileName, kAudioUnitScope_Global, 0, &name, &size), 0);
    EXPECT_EQ(std::string(name), path);
}

TEST_F(FileOutputUnitTest, AnExportOfAUnitThatIsNotRunningEndsAtOnceAsASuccess)
{
    RampHost host;
    host.frames = 4096;
    // Initialises the unit but doesn't start it, which is the state this test is about.
    prepare(host);
    QTExporter exporter(&object(), plat::kSoundFileTypeAIFF, 1);
    ASSERT_EQ(exporter.SetFileName(path), 0);
    EXPECT_EQ(exporter.DoExport(), 0);
    EXPECT_EQ(exporter.FramesWritten(), 0u);
    EXPECT_TRUE(object().EndedWithoutData());
    // The export ends before it pulls at all, so the host isn't even asked for a first chunk.
    EXPECT_EQ(host.calls, 0);

    // Settings read while no export runs open the exporter for the call only.
    auto settings = exporter.GetExporterSettings();
    ASSERT_TRUE(settings);
    plat::OSType compression = 0;
    QT_MovieExporterSettingsGetSoundParameter(*settings, scSoundCompressionType, 4, &compression);
    EXPECT_EQ(compression, plat::kSoundTwosComplement);
    EXPECT_EQ(exporter.CloseExporter(), 0);
}

} // namespace
