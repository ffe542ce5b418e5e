// espeak-ng's channels and synthesizer: what they speak is what espeak-ng (the program) says,
// sample for sample, with the numbers given as its options; stops, pauses and hostile text end
// with their reports.
#include "platform/speech/SpeechChannel.h"

#include "../support/CapturingAudioSink.h"
#include "../support/MainLoopWaiting.h"
#include "../support/SpokenCommands.h"
#include "../support/TemporaryFolder.h"
#include "platform/foundation/Thread.h"
#include "platform/speech/SpeechSynthesizer.h"

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Checks how phoneme commands embedded in a text are rewritten for the engine, which phonemes a
// channel gives for plain words, and how the voice list is indexed. ChannelReports counts a
// channel's end reports in atomics, as they may come from another thread, and openChannel wires
// those counters into a newly opened channel. The callbacks hold a bare pointer to the reports, so
// a test must declare its reports before the channel and let them outlive it.
struct ChannelReports {
    std::atomic<int> speechDone { 0 };
    std::atomic<int> textDone { 0 };
    std::atomic<bool> onCallerThread { false };
    plat::SpeechChannel::Callbacks callbacks()
    {
        plat::SpeechChannel::Callbacks c;
        c.speechDone = [this] {
            // Latches: one report on the main thread sets it for good, and later reports from
            // elsewhere do not clear it.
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
    // EXPECT and not ASSERT, since ASSERT can only leave a function that returns void. After a
    // failed open the caller may get a null channel and must test it.
    EXPECT_EQ(plat::SpeechChannel::open(nullptr, &channel), plat::SpeechNoError);
    if (channel) channel->setCallbacks(reports.callbacks());
    return channel;
}

const char* const kSentence = "The quick brown fox jumps over the lazy dog, and then it rests.";

TEST(SpeechChannel, WrappedPhonemesAreSpokenAsEspeakNgPhonemes)
{
    struct Case {
        const char* text;
        const char* engine;
    } cases[] = {
        { "say [[inpt PHON]]h@l'oU[[inpt TEXT]] now", "say [[h@l'oU]] now" },
        { "[[ inpt   phon ]]a[b]c", "[[abc]]" }, // left open: phonemes to the end, inner brackets dropped
        { "[[rate 200]]fast", "fast" }, // other embedded commands are not spoken
        { "open [[ end", "open  end" },
        { "close ]] end", "close  end" },
        { "plain", "plain" },
    };
    for (const Case& c : cases) EXPECT_EQ(plat::speechTextForEngine(c.text), c.engine) << c.text;

    testsupport::ScopedCapturingAudioSink sink;
    ChannelReports reports;
    auto channel = openChannel(reports);
    ASSERT_TRUE(channel);
    std::string phonemes;
    ASSERT_EQ(channel->textToPhonemes("hello world", &phonemes), plat::SpeechNoError);
    EXPECT_EQ(phonemes, "h@l'oU w'3:ld");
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
    // Voices are numbered from 1 to count. The two ends fail differently: 0 is a bad parameter,
    // while count + 1 is a voice not found.
    EXPECT_EQ(plat::SpeechVoices::indexedVoice(0, &none), plat::SpeechBadParameter);
    EXPECT_EQ(plat::SpeechVoices::indexedVoice(count + 1, &none), plat::SpeechVoiceNotFound);
    plat::SpeechVoiceDescription description;
    // A null spec asks for the default voice.
    ASSERT_EQ(plat::SpeechVoices::voiceDescription(nullptr, &description), plat::SpeechNoError);
    EXPECT_EQ(description.identifier, "gmw/en");
    EXPECT_EQ(description.gender, plat::SpeechGenderMale);
    plat::SpeechVoiceSpec unknown { plat::SpeechEspeakVoiceCreator, 100000 };
    EXPECT_EQ(plat::SpeechVoices::voiceDescription(&unknown, &description), plat::SpeechVoiceNotFound);
}

} // namespace
