// The speech manager over a scripted channel: the queue's order, priorities, cancelling per
// requestor, stopping while paused, notices of other processes, a channel that cannot start; one
// case speaks through espeak-ng. Settings and voices read from channels.
#include "../support/CapturingAudioSink.h"
#include "../support/MainLoopWaiting.h"
#include "ScriptedSpeechChannel.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/speech/VLMSpeechManager.h"
#include "deckcore/speech/VLMSpeechQueue.h"
#include "deckcore/speech/VLMSpeechSettings.h"
#include "deckcore/speech/VLMSpeechVoice.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ipc/DistributedNotificationCenter.h"
#include "platform/ui/Application.h"

#include <gtest/gtest.h>
#include <limits>

// Drives the process-wide speech manager through scripted channels and checks what is spoken,
// stopped and reported, and in which order. The fixture swaps in the scripted channel maker and
// resets the manager around each test, since speech left queued would otherwise run into the next
// one. A test queues texts for its Requestors, then either ends the current text with
// finishCurrent or lets a stop report its own end from the main run loop. The last two tests do
// without the fixture: one speaks through espeak-ng, the other reads voices and settings from real
// channels before it turns to scripted ones.
QUOR_DEFINE_CLASS(testsupport::ScriptedSpeechChannel, "ScriptedSpeechChannel")

namespace {

using testsupport::ScopedScriptedChannels;

// Tells the two reports apart: `done` counts objects of this requestor that ended, `finished`
// counts the times the queue ran out after one of them. Requestors given the same `events` list
// write into one log, which shows their order relative to each other.
struct Requestor : VLMSpeechRequestor {
    std::string name;
    std::vector<std::string>* events = nullptr;
    int done = 0;
    int finished = 0;
    explicit Requestor(std::string n, std::vector<std::string>* e = nullptr)
        : name(std::move(n))
        , events(e)
    {
    }
    void speechManagerDoneSpeakingObject(VLMSpeechManager*) override
    {
        ++done;
        if (events) events->push_back(name + " done");
    }
    void speechManagerDidFinishSpeaking(VLMSpeechManager*) override
    {
        ++finished;
        if (events) events->push_back(name + " finished");
    }
};

class SpeechManager : public ::testing::Test {
protected:
    void SetUp() override { manager()->resetForTesting(); }
    void TearDown() override
    {
        // The requestors were locals of the test body and are gone by now, so the manager is reset
        // before the pass that runs blocks still waiting on the main loop.
        manager()->resetForTesting();
        quortest::runMainPass();
    }
    static VLMSpeechManager* manager() { return VLMSpeechManager::sharedSpeechManager(); }
    // Valid only once speech has started: speaker() returns null while no channel has a speechDone
    // callback, and this dereferences it unchecked.
    testsupport::ScriptedSpeechChannel& channel() { return *channels.speaker(); }
    // The channel hears the current text to its end; the manager hears it on the main run loop.
    void finishCurrent()
    {
        channel().finish();
        quortest::runMainPass();
    }
    ScopedScriptedChannels channels;
};

TEST_F(SpeechManager, SpeaksAtOnceWhenIdleAndElseAfterEverythingQueued)
{
    std::vector<std::string> events;
    Requestor a("a", &events), b("b", &events);
    manager()->speakString("one", false, &a);
    ASSERT_TRUE(channels.speaker());
    EXPECT_EQ(channel().spoken, std::vector<std::string>({ "one" }));
    EXPECT_TRUE(manager()->isSpeaking());
    EXPECT_TRUE(manager()->hasCurrentSpeechRequestedBy(&a));
    manager()->speakString("two", false, &b);
    manager()->speakString("three", false, &a);
    EXPECT_TRUE(manager()->hasPendingSpeechFromRequestor(&a));
    // Queueing more text does not touch the channel; "two" is handed over only after "one" has
    // ended.
    EXPECT_EQ(channel().spoken.size(), 1u);
    finishCurrent();
    finishCurrent();
    finishCurrent();
    EXPECT_EQ(channel().spoken, std::vector<std::string>({ "one", "two", "three" }));
    // The finished report comes once, after the last done report, and goes only to the requestor
    // of the last object. So b, whose "two" was in the middle, gets no finished report.
    EXPECT_EQ(events, std::vector<std::string>({ "a done", "b done", "a done", "a finished" }));
    EXPECT_FALSE(manager()->isSpeaking());
    EXPECT_EQ(manager()->queue()->count(), 0u);
    EXPECT_EQ(manager()->queue()->requestsCountForRequestor(&a), 0u);
}

TEST_F(SpeechManager, HighPriorityWaitsBehindHighPriorityOrReplacesItsPending)
{
    Requestor a("a");
    manager()->speakString("high 1", false, true, true, &a);
    manager()->speakString("queued", false, &a);
    manager()->speakString("high 2", false, true, true, &a);
    EXPECT_TRUE(channel().stops.empty());
    // The count includes the object being spoken: "high 1" is current, "queued" and "high 2" wait.
    EXPECT_EQ(manager()->queue()->count(), 3u);

    // With the first flag true, the waiting objects are dropped: "queued" and "high 2" go, "high
    // 3" comes in, and the count falls from 3 to 2.
    manager()->speakString("high 3", true, true, true, &a);
    EXPECT_TRUE(channel().stops.empty()) << "the current high-priority object goes on";
    EXPECT_EQ(manager()->queue()->count(), 2u);
    finishCurrent();
    EXPECT_EQ(channel().spoken, std::vector<std::string>({ "high 1", "high 3" }));
}

TEST_F(SpeechManager, HighPriorityOverOrdinaryStopsAtOnceAndDropsEveryonesPending)
{
    Requestor a("a"), b("b");
    manager()->speakString("ordinary", false, &a);
    manager()->speakString("a later", false, &a);
    manager()->speakString("b later", false, &b);
    // The first flag is false here, yet the ordinary speech is stopped and both waiting texts are
    // dropped: high priority over an ordinary current object is enough for that.
    manager()->speakString("urgent", false, true, true, &b);
    EXPECT_EQ(channel().stops, std::vector<std::string>({ "immediate" }));
    // The stopped channel reports its end only on a later main loop pass, and "urgent" is spoken
    // after that report, so the test has to wait for the second text.
    quortest::runMainUntil([&] { return channel().spoken.size() == 2; });
    EXPECT_EQ(channel().spoken, std::vector<std::string>({ "ordinary", "urgent" }));
    // The one report is for "ordinary", which had started. "a later" was dropped while waiting and
    // gives no done report.
    EXPECT_EQ(a.done, 1);
    EXPECT_EQ(a.finished, 0) << "a dropped object hears no end of the queue";
    finishCurrent();
    EXPECT_EQ(b.finished, 1);
    EXPECT_FALSE(manager()->isSpeaking());
}

TEST_F(SpeechManager, CancellingARequestorKeepsTheOthersSpeechAndItsDoneReport)
{
    Requestor a("a"), b("b");
    manager()->cancelAllSpeechRequestedByObject(&a); // nothing queued: nothing changes
    manager()->speakString("a1", false, &a);
    manager()->speakString("b1", false, &b);
    manager()->speakString("a2", false, &a);
    manager()->speakString("b2", false, &b);
    // Both of a's objects go, the current "a1" by a stop and the waiting "a2" by removal, which
    // leaves "b1" and "b2" in their old order.
    manager()->cancelAllSpeechRequestedByObject(&a);
    EXPECT_EQ(channel().stops, std::vector<std::string>({ "immediate" }));
    EXPECT_FALSE(manager()->hasPendingSpeechFromRequestor(&a));
    quortest::runMainUntil([&] { return channel().spoken.size() == 2; });
    EXPECT_EQ(a.done, 1);
    finishCurrent();
    EXPECT_EQ(channel().spoken, std::vector<std::string>({ "a1", "b1", "b2" }));
    finishCurrent();
    // Still 1 after the others have been spoken: the cancelled "a2" is never reported.
    EXPECT_EQ(a.done, 1);
    EXPECT_EQ(b.done, 2);
    EXPECT_EQ(b.finished, 1);
}

TEST_F(SpeechManager, NothingReachesARequestorThatBecameInvalid)
{
    auto a = std::make_unique<Requestor>("a");
    Requestor b("b");
    manager()->speakString("a1", false, a.get());
    manager()->speakString("a2", false, a.get());
    manager()->speakString("b1", false, &b);
    // Has to be called while the requestor still exists. It drops "a2" and cuts the tie to "a1",
    // whose end is still to come from the main loop after the requestor is deleted.
    manager()->requestorWillBecomeInvalid(a.get());
    EXPECT_EQ(a->done, 0);
    a.reset(); // gone: a report to it would be a use after free
    quortest::runMainUntil([&] { return channel().spoken.size() == 2; });
    finishCurrent();
    EXPECT_EQ(channel().spoken, std::vector<std::string>({ "a1", "b1" }));
    EXPECT_EQ(b.done, 1);
}

TEST_F(SpeechManager, ParagraphsAreQueuedOneByOneAndOnlyTheFirstInterrupts)
{
    Requestor a("a"), b("b");
    manager()->speakString("before", false, &b);
    manager()->speakString("queued", false, &b);
    // The blank line, the mixed line ends and the separator bytes at the end leave no empty
    // paragraphs: exactly three texts are queued.
    manager()->speakText("First paragraph.\n\nSecond one.\r\n\nThird\xE2\x80\xA9", true, &a);
    EXPECT_EQ(channel().stops, std::vector<std::string>({ "immediate" }));
    // "before" plus the three paragraphs make 4; "queued" was dropped by the interruption.
    EXPECT_EQ(manager()->queue()->count(), 4u) << "the stopped object stays current until its end";
    quortest::runMainUntil([&] { return channel().spoken.size() == 2; });
    finishCurrent();
    finishCurrent();
    EXPECT_EQ(channel().spoken, std::vector<std::string>({ "before", "First paragraph.", "Second one.", "Third" }));
    // If each paragraph interrupted, it would drop the paragraphs queued just ahead of it. One
    // stop in all shows that only the first does.
    EXPECT_EQ(channel().stops.size(), 1u);
}

TEST_F(SpeechManager, StopWhilePausedEndsBothStates)
{
    Requestor a("a");
    manager()->speakString("long", false, &a);
    manager()->speakString("next", false, &a);
    manager()->pauseOrContinueSpeech();
    EXPECT_TRUE(manager()->isPaused());
    manager()->stopSpeech();
    EXPECT_EQ(channel().stops, std::vector<std::string>({ "immediate" })) << "at once while paused";
    // The paused state ends within the call itself. The end of speaking is waited for below,
    // because the scripted channel reports it on a later pass.
    EXPECT_FALSE(manager()->isPaused());
    quortest::runMainUntil([&] { return !manager()->isSpeaking(); });
    EXPECT_FALSE(manager()->isSpeaking());
    EXPECT_FALSE(manager()->isPaused());
    // Only "long" was spoken: stopping also discards the waiting "next".
    EXPECT_EQ(channel().spoken.size(), 1u);

    // Speaking and not paused: at the end of the word; the action player's stop-all does the same.
    manager()->speakString("again", false, &a);
    KXActionMediaPlayer::sharedActionMediaPlayer()->stopAllSounds();
    EXPECT_EQ(channel().stops.back(), "word");
    quortest::runMainUntil([&] { return !manager()->isSpeaking(); });
}

TEST_F(SpeechManager, PausesWhileTheApplicationIsNotActive)
{
    Requestor a("a");
    manager()->speakString("words", false, &a);
    // No run loop pass lies between the posts and the checks, so pausing and continuing must
    // happen within the post itself.
    plat::NotificationCenter::defaultCenter().postNotificationName(plat::ApplicationDidResignActiveNotification);
    EXPECT_TRUE(manager()->isPaused());
    plat::NotificationCenter::defaultCenter().postNotificationName(plat::ApplicationDidBecomeActiveNotification);
    EXPECT_FALSE(manager()->isPaused());
    EXPECT_EQ(channel().pauses, 1);
    EXPECT_EQ(channel().continues, 1);
}

TEST_F(SpeechManager, HearsOnlyItsOwnProcesssNotices)
{
    Requestor a("a");
    manager()->speakString("mine", false, &a);
    auto& center = plat::DistributedNotificationCenter::defaultCenter();
    center.postNotificationName(VLMSpeechManagerDidFinishSpeakingNotification, "another-process-uuid");
    // The pass gives the notice time to arrive; without it the checks below could hold merely
    // because nothing had been delivered yet.
    quortest::runMainPass();
    EXPECT_TRUE(manager()->isSpeaking());
    EXPECT_EQ(a.done, 0);
    // The channel is never told to finish here, so the done report comes from the notice alone,
    // which is matched by its object string.
    center.postNotificationName(VLMSpeechManagerDidFinishSpeakingNotification, VLMSpeechManager::notificationObject());
    quortest::runMainPass();
    EXPECT_EQ(a.done, 1);
    EXPECT_FALSE(manager()->isSpeaking());
}

TEST_F(SpeechManager, AnObjectThatCannotStartIsDroppedAndTheQueueGoesOn)
{
    Requestor a("a"), b("b");
    channels.failOpening = true;
    manager()->speakString("lost", false, &a);
    manager()->speakString("behind", false, &b);
    // Cleared before the main loop runs: "lost" fails within its own call, while "behind" is tried
    // on a later pass, when opening works again.
    channels.failOpening = false;
    // speaker() is tested before channel(), which would otherwise dereference null until the new
    // channel has its callbacks.
    quortest::runMainUntil([&] { return a.done == 1 && channels.speaker() && !channel().spoken.empty(); });
    EXPECT_EQ(a.done, 1) << "the requestor hears its object is done";
    EXPECT_EQ(channel().spoken, std::vector<std::string>({ "behind" }));
    EXPECT_TRUE(manager()->hasCurrentSpeechRequestedBy(&b));

    // The second way a start can fail: the channel is open but speakText returns an error. It
    // relies on the manager using this same channel for "refused", as a newly made one would
    // accept the text.
    channel().refuseToSpeak = true;
    finishCurrent();
    manager()->speakString("refused", false, &a);
    quortest::runMainUntil([&] { return a.done == 2; });
    EXPECT_FALSE(manager()->isSpeaking());
    EXPECT_EQ(manager()->queue()->count(), 0u);
}

TEST_F(SpeechManager, AppliesTheRequestorsSettingsAndGivesPhonemes)
{
    struct Tuned : Requestor {
        plat::Ref<VLMMutableSpeechSettings> settings = VLMMutableSpeechSettings::make();
        Tuned()
            : Requestor("t")
        {
        }
        VLMSpeechSettings* speechSettings() override { return settings.get(); }
    } tuned;
    tuned.settings->setRate(200.75f);
    tuned.settings->setPitch(-3.5f);
    tuned.settings->setVolume(std::numeric_limits<float>::quiet_NaN());
    manager()->speakString("tuned", false, &tuned);
    // Settings reach the channel as 16.16 fixed-point numbers: 0.75 of 65536 is 49152, so 200.75
    // becomes 13156352. A negative value keeps its fraction: -3.5 becomes -229376.
    EXPECT_EQ(channel().numbers[3], 200 * 65536 + 49152);
    EXPECT_EQ(channel().numbers[1], -(3 * 65536 + 32768));
    EXPECT_EQ(channel().numbers[0], 65536) << "a volume that is no number is left as it was";
    // The scripted channel supplies only "~hi~"; the manager adds the surrounding commands, which
    // switch the engine to phonemes and back to text.
    EXPECT_EQ(manager()->textToWrappedPhonemes("hi"), "[[inpt PHON]]~hi~[[inpt TEXT]]");
}

TEST(SpeechManagerOnEspeakNg, SpeaksThroughTheDefaultOutputAndReportsTheEnd)
{
    testsupport::ScopedCapturingAudioSink sink;
    // The counts below are totals, so samples and stream ends captured by earlier tests must go
    // first.
    testsupport::clearCapturedSamples();
    VLMSpeechManager* manager = VLMSpeechManager::sharedSpeechManager();
    manager->resetForTesting();
    Requestor a("a"), b("b");
    manager->speakText("Hello there.\nGood bye.", false, &a);
    manager->speakString("And you.", false, &b);
    EXPECT_TRUE(quortest::runMainUntil([&] { return b.finished == 1; }));
    // The line break makes two objects of a's text, each with its own done report. With b's text
    // that gives the three stream ends below, and b alone hears the finish.
    EXPECT_EQ(a.done, 2);
    EXPECT_EQ(a.finished, 0);
    EXPECT_EQ(testsupport::capturedStreamEnds(), 3);
    EXPECT_GT(testsupport::capturedSamples().size(), 22050u);
    // There is no fixture to do this, so the test resets the shared manager itself while the
    // requestors and the sink still exist.
    manager->resetForTesting();
}

TEST(SpeechSettings, AreReadFromChannelsAndCopiedAsValues)
{
    auto first = VLMSpeechVoice::availableVoices();
    auto second = VLMSpeechVoice::availableVoices();
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->size(), second->size());
    // Each call returns a list object of its own, so the voices in them have to be compared by
    // value and not by address.
    EXPECT_NE(&*first, &*second);
    for (size_t i = 0; i < first->size(); ++i) EXPECT_TRUE((*first)[i]->isEqual((*second)[i].get()));
    EXPECT_EQ((*first)[3]->hash(), VLMSpeechVoice::makeWithVoiceSpec((*first)[3]->voiceSpec())->hash());
    EXPECT_FALSE(VLMSpeechVoice::makeWithVoiceSpec({ plat::SpeechEspeakVoiceCreator, 999999 }));
    EXPECT_FALSE(VLMSpeechSettings::make()->voice());

    auto system = VLMSpeechSettings::systemSettings();
    ASSERT_TRUE(system);
    EXPECT_EQ(system->rate(), 175.0f);
    EXPECT_EQ(system->volume(), 1.0f);
    EXPECT_TRUE(system->voice()->isEqual(VLMSpeechVoice::defaultVoice().get()));
    EXPECT_FALSE(system->isEqual(VLMSpeechSettings::systemSettings().get())) << "settings equal only themselves";

    auto mutableSettings = system->mutableCopy();
    mutableSettings->setRate(90);
    auto frozen = mutableSettings->copy();
    mutableSettings->setRate(300);
    EXPECT_EQ(frozen->rate(), 90.0f);
    // Copying mutable settings gives a snapshot of the immutable type: the later change to 300
    // does not reach it, and it cannot be cast back to change it.
    EXPECT_FALSE(plat::objectCast<VLMMutableSpeechSettings>(frozen.get()));

    // Installed only now, since the system settings checked above are read from real channels.
    ScopedScriptedChannels channels;
    auto voice = VLMSpeechVoice::defaultVoice();
    VLMSpeechSettings* defaults = voice->defaultSettings();
    ASSERT_TRUE(defaults);
    // The settings are read through one channel and then kept: the second call returns the same
    // object, and the count of opens stays at 1.
    EXPECT_EQ(voice->defaultSettings(), defaults);
    EXPECT_EQ(channels.opened, 1);
    // The scripted channel starts with a pitch of 50 << 16, which is 50.0 in fixed point.
    EXPECT_EQ(defaults->pitch(), 50.0f);
}

} // namespace
