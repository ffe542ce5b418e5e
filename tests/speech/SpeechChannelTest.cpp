// espeak-ng's channels and synthesizer: what they speak is what espeak-ng (the program) says,
// sample for sample, with the numbers given as its options; stops, pauses and hostile text end
// with their reports.
#include "platform/speech/SpeechChannel.h"

#include "../support/CapturingAudioSink.h"
#include "../support/MainLoopWaiting.h"
#include "../support/SpokenCommands.h"
#include "../support/TemporaryFolder.h"
#include "AiffSamples.h"
#include "platform/foundation/Thread.h"
#include "platform/speech/SpeechSynthesizer.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using testsupport::capturedSamples;

std::vector<int16_t> espeakSays(const std::string& text, std::vector<std::string> options = {})
{
    std::vector<std::string> args { "espeak-ng", "--stdout" };
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(text);
    std::optional<std::string> wav = testsupport::runProgram(args);
    EXPECT_TRUE(wav.has_value());
    return wav ? testsupport::wavDataSamples(*wav) : std::vector<int16_t>();
}

struct ChannelReports {
    std::atomic<int> speechDone { 0 };
    std::atomic<int> textDone { 0 };
    std::atomic<bool> onCallerThread { false };
    plat::SpeechChannel::Callbacks callbacks()
    {
        plat::SpeechChannel::Callbacks c;
        c.speechDone = [this] {
            if (plat::Thread::isMainThread()) onCallerThread = true;
            ++speechDone;
        };
        c.textDone = [this] { ++textDone; };
        return c;
    }
};

plat::Ref<plat::SpeechChannel> openChannel(ChannelReports& reports)
{
    plat::Ref<plat::SpeechChannel> channel;
    EXPECT_EQ(plat::SpeechChannel::open(nullptr, &channel), plat::SpeechNoError);
    if (channel) channel->setCallbacks(reports.callbacks());
    return channel;
}

// Capture sinks keep to the clock for the life of the object.
struct RealTimeCapture {
    RealTimeCapture() { testsupport::setCapturingAudioSinkRealTime(true); }
    ~RealTimeCapture() { testsupport::setCapturingAudioSinkRealTime(false); }
};

const char* const kSentence = "The quick brown fox jumps over the lazy dog, and then it rests.";

TEST(SpeechChannel, SpeaksWhatEspeakNgSaysWithItsNumbersAsOptions)
{
    testsupport::ScopedCapturingAudioSink sink;
    struct Case {
        const char* what;
        int rate, pitch, modulation;
        std::vector<std::string> options;
    } cases[] = {
        { "defaults", 175, 50, 50, {} },
        { "faster", 215, 50, 50, { "-s", "215" } },
        { "lower", 175, 25, 50, { "-p", "25" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::clearCapturedSamples();
        ChannelReports reports;
        auto channel = openChannel(reports);
        ASSERT_TRUE(channel);
        channel->setRate(c.rate << 16);
        channel->setPitch(c.pitch << 16);
        channel->setPitchModulation(c.modulation << 16);
        ASSERT_EQ(channel->speakText(kSentence), plat::SpeechNoError);
        ASSERT_TRUE(quortest::runMainUntil([&] { return reports.speechDone == 1 && reports.textDone == 1; }));
        EXPECT_FALSE(reports.onCallerThread);
        std::vector<int16_t> expected = espeakSays(kSentence, c.options);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(capturedSamples(), expected);
        EXPECT_FALSE(channel->isBusy());
    }
}

TEST(SpeechChannel, WrappedPhonemesAreSpokenAsEspeakNgPhonemes)
{
    struct Case {
        const char* text;
        const char* engine;
    } cases[] = {
        { "say [[inpt PHON]]h@l'oU[[inpt TEXT]] now", "say [[h@l'oU]] now" },
        { "[[ inpt   phon ]]a[b]c", "[[abc]]" }, // left open: phonemes to the end, inner brackets dropped
        { "[[rate 200]]fast", "fast" }, // other embedded commands are not spoken
        { "open [[ end", "open  end" }, { "close ]] end", "close  end" }, { "plain", "plain" },
        { "[]][a", "[a" }, // single brackets joined by a dropped end do not open phonemes
    };
    for (const Case& c : cases) EXPECT_EQ(plat::speechTextForEngine(c.text), c.engine) << c.text;

    testsupport::ScopedCapturingAudioSink sink;
    ChannelReports reports;
    auto channel = openChannel(reports);
    ASSERT_TRUE(channel);
    std::string phonemes;
    ASSERT_EQ(channel->textToPhonemes("hello world", &phonemes), plat::SpeechNoError);
    EXPECT_EQ(phonemes, "h@l'oU w'3:ld");
    ASSERT_EQ(channel->speakText("[[inpt PHON]]" + phonemes + "[[inpt TEXT]]"), plat::SpeechNoError);
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.speechDone == 1; }));
    EXPECT_EQ(capturedSamples(), espeakSays("[[" + phonemes + "]]"));
}

TEST(SpeechChannel, StopAtTheEndOfTheWordEndsAfterWhatWasHeardAndBeforeTheEnd)
{
    testsupport::ScopedCapturingAudioSink sink;
    RealTimeCapture realTime;
    ChannelReports reports;
    auto channel = openChannel(reports);
    ASSERT_TRUE(channel);
    ASSERT_EQ(channel->speakText(kSentence), plat::SpeechNoError);
    ASSERT_TRUE(quortest::runMainWatching([&] { return capturedSamples().size() > 11025; }));
    const size_t heard = capturedSamples().size();
    channel->stopSpeechAt(plat::SpeechBoundary::EndOfWord);
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.speechDone == 1; }));
    std::vector<int16_t> full = espeakSays(kSentence);
    std::vector<int16_t> spoken = capturedSamples();
    EXPECT_GE(spoken.size(), heard);
    ASSERT_LT(spoken.size(), full.size());
}

TEST(SpeechChannel, PausedSpeechContinuesWhereItStoppedAndStopsAtOnceWhilePaused)
{
    testsupport::ScopedCapturingAudioSink sink;
    RealTimeCapture realTime;
    ChannelReports reports;
    auto channel = openChannel(reports);
    ASSERT_TRUE(channel);
    ASSERT_EQ(channel->speakText("one two three four"), plat::SpeechNoError);
    ASSERT_TRUE(quortest::runMainWatching([&] { return capturedSamples().size() > 4000; }));
    channel->pauseSpeechAt(plat::SpeechBoundary::Immediate);
    channel->continueSpeech();
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.speechDone == 1; }));
    EXPECT_EQ(capturedSamples(), espeakSays("one two three four"));

    testsupport::clearCapturedSamples();
    ASSERT_EQ(channel->speakText(kSentence), plat::SpeechNoError);
    ASSERT_TRUE(quortest::runMainWatching([&] { return capturedSamples().size() > 4000; }));
    channel->pauseSpeechAt(plat::SpeechBoundary::EndOfWord);
    channel->stopSpeechAt(plat::SpeechBoundary::EndOfWord);
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.speechDone == 2; }));
    EXPECT_FALSE(channel->isBusy());
}

TEST(SpeechChannel, HostileTextIsSpokenOrStoppedWithItsReports)
{
    testsupport::ScopedCapturingAudioSink sink;
    ChannelReports reports;
    auto channel = openChannel(reports);
    ASSERT_TRUE(channel);
    const std::string texts[] = {
        std::string("bad \xff\xfe bytes \xc3"),
        std::string("nul\0inside", 10),
        "[[[[ ]] ]]] [[inpt PHON]]",
        "",
    };
    int expected = 0;
    for (const std::string& text : texts) {
        ASSERT_EQ(channel->speakText(text), plat::SpeechNoError);
        ++expected;
        ASSERT_TRUE(quortest::runMainUntil([&] { return reports.speechDone == expected; }));
    }
    // A megabyte without a blank: stopping it frees the engine for the next text at once.
    ASSERT_EQ(channel->speakText(std::string(1 << 20, 'a')), plat::SpeechNoError);
    channel->stopSpeech();
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.speechDone == expected + 1; }));
    testsupport::clearCapturedSamples();
    ASSERT_EQ(channel->speakText("still here"), plat::SpeechNoError);
    ASSERT_TRUE(quortest::runMainUntil([&] { return reports.speechDone == expected + 2; }));
    EXPECT_EQ(capturedSamples(), espeakSays("still here"));
}

TEST(SpeechVoices, AreEspeakNgsInItsOrderWithTheDefaultVoice)
{
    int count = 0;
    ASSERT_EQ(plat::SpeechVoices::countVoices(&count), plat::SpeechNoError);
    EXPECT_GT(count, 50);
    plat::SpeechVoiceSpec first;
    ASSERT_EQ(plat::SpeechVoices::indexedVoice(1, &first), plat::SpeechNoError);
    EXPECT_EQ(first.creator, plat::SpeechEspeakVoiceCreator);
    EXPECT_EQ(first.id, 1u);
    plat::SpeechVoiceSpec none;
    EXPECT_EQ(plat::SpeechVoices::indexedVoice(0, &none), plat::SpeechBadParameter);
    EXPECT_EQ(plat::SpeechVoices::indexedVoice(count + 1, &none), plat::SpeechVoiceNotFound);
    plat::SpeechVoiceDescription description;
    ASSERT_EQ(plat::SpeechVoices::voiceDescription(nullptr, &description), plat::SpeechNoError);
    EXPECT_EQ(description.identifier, "gmw/en");
    EXPECT_EQ(description.gender, plat::SpeechGenderMale);
    plat::SpeechVoiceSpec unknown { plat::SpeechEspeakVoiceCreator, 100000 };
    EXPECT_EQ(plat::SpeechVoices::voiceDescription(&unknown, &description), plat::SpeechVoiceNotFound);
}

struct SynthesizerReports : plat::SpeechSynthesizerDelegate {
    std::vector<bool> reports;
    void speechSynthesizerDidFinishSpeaking(plat::SpeechSynthesizer*, bool success) override
    {
        reports.push_back(success);
    }
};

TEST(SpeechSynthesizer, WritesAIFFFilesOfEspeakNgsSamplesAndReportsStopsAndFailures)
{
    testsupport::TemporaryFolder folder("speech");
    auto synthesizer = plat::SpeechSynthesizer::makeWithVoice({});
    ASSERT_TRUE(synthesizer);
    EXPECT_EQ(synthesizer->voice(), plat::SpeechSynthesizer::defaultVoice());
    EXPECT_NE(synthesizer->voice().find("English (Great Britain)"), std::string::npos);
    SynthesizerReports delegate;
    synthesizer->setDelegate(&delegate);
    synthesizer->setRate(215);
    const std::string path = folder.path.string() + "/words.aiff";
    ASSERT_TRUE(synthesizer->startSpeakingStringToFile(kSentence, path));
    ASSERT_TRUE(quortest::runMainUntil([&] { return delegate.reports.size() == 1; }));
    EXPECT_TRUE(delegate.reports[0]);
    EXPECT_EQ(testsupport::aiffSamples(path), espeakSays(kSentence, { "-s", "215" }));

    EXPECT_FALSE(synthesizer->startSpeakingStringToFile(kSentence, folder.path.string() + "/missing/folder/x.aiff"));
    EXPECT_FALSE(synthesizer->setVoice("no such voice"));

    ASSERT_TRUE(synthesizer->startSpeakingStringToFile(std::string(1 << 20, 'b'), folder.path.string() + "/long.aiff"));
    synthesizer->stopSpeaking();
    ASSERT_TRUE(quortest::runMainUntil([&] { return delegate.reports.size() == 2; }));
    EXPECT_FALSE(delegate.reports[1]);
    EXPECT_FALSE(synthesizer->isSpeaking());
    synthesizer->setDelegate(nullptr);
}

} // namespace
