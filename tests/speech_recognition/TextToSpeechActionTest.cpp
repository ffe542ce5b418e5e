// The text-to-speech action: its components played one after another through the action media
// player, one finish per run, a stop that silences it, its settings, stored form and copies.
#include "../support/MainLoopWaiting.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/library/KXTextToSpeechAction.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/speech/VLMSpeechSettings.h"
#include "deckcore/speech/VLMSpeechVoice.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <cmath>
#include <gtest/gtest.h>

namespace {

class TextToSpeechAction : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GStreamer's fakesink throws the audio away, so the tests need no sound device. The
        // setting is shared by all movies, hence the old value is kept for TearDown.
        previousSink = KXMovie::setDefaultAudioSink("fakesink");
        // The action is given as the sender to watch, so finishes of other actions do not count.
        plat::NotificationCenter::defaultCenter().addObserver(
            observer.get(), [this](const plat::Notification&) { ++finishes; }, KXQuorActionDidFinishNotification,
            action.get());
    }
    void TearDown() override
    {
        // The observer goes first, so that a finish sent by the stop below no longer reaches this
        // fixture. The player is shared between tests and is reset once the action has stopped,
        // and the sink is put back last.
        plat::NotificationCenter::defaultCenter().removeObserver(observer.get());
        action->stop(nullptr);
        KXActionMediaPlayer::sharedActionMediaPlayer()->resetForTesting();
        KXMovie::setDefaultAudioSink(previousSink);
    }
    // Runs until `finishes` reaches `count`, collecting the components that played.
    bool runUntilFinished(int count, std::vector<plat::Ref<KXMovie>>* played = nullptr)
    {
        return quortest::runMainWatching([&] { return finishes >= count; },
            [&] {
                // A movie is added only when it differs from the last one, since the same
                // component is seen on many passes. Holding a reference keeps its memory from
                // being reused by the next component, which could then pass for the same movie.
                KXMovie* now = action->currentlyPlayingMovie();
                if (played && now && (played->empty() || played->back().get() != now)) played->emplace_back(now);
            },
            180);
    }
    // Everything handed to the main run loop so far has run.
    void flushMainLoop()
    {
        // Blocks run in the order they were queued, so once this one has run, those queued before
        // it have run too.
        bool flushed = false;
        plat::RunLoop::main()->performBlock([&] { flushed = true; });
        quortest::runMainUntil([&] { return flushed; });
    }

    std::string previousSink;
    plat::Ref<KXTextToSpeechAction> action = plat::make<KXTextToSpeechAction>();
    // Serves only as the identity under which the observer is added and removed.
    plat::Ref<plat::Object> observer = plat::make<plat::Object>();
    int finishes = 0;
};

std::string words(int count)
{
    std::string text;
    // Even positions give "two" and odd ones "one", so words(3) is "two one two", with no blank at
    // either end.
    for (int i = 0; i < count; ++i) text += (i ? " " : "") + std::string(i % 2 ? "one" : "two");
    return text;
}

} // namespace

TEST_F(TextToSpeechAction, SpeaksAHundredWordsAsFourComponentsAndFinishesAfterTheLast)
{
    action->setRelativeSpeechRate(2); // quicker to hear
    action->setTextToSpeak(words(100));
    std::vector<plat::Ref<KXMovie>> played;
    action->startInContext(nullptr);
    ASSERT_TRUE(runUntilFinished(1, &played));
    EXPECT_EQ(played.size(), 4u);
    // A surplus finish might still be queued when the wait above ends. Flushing first lets it
    // arrive, so the count of 1 really means one finish per run and not one per component.
    flushMainLoop();
    EXPECT_EQ(finishes, 1);
    EXPECT_FALSE(action->isRunning());
}

TEST_F(TextToSpeechAction, RunTwiceItSpeaksTwiceAndWithoutTextItFinishesAtOnce)
{
    action->setTextToSpeak("next card");
    // The count of finishes is not reset between runs, so the run number is also the total to wait
    // for.
    for (int run = 1; run <= 2; ++run) {
        std::vector<plat::Ref<KXMovie>> played;
        action->startInContext(nullptr);
        ASSERT_TRUE(runUntilFinished(run, &played)) << "run " << run;
        EXPECT_EQ(played.size(), 1u) << "run " << run;
    }
    // A text object that is not on the card (the action has none) gives no text.
    action->setTextObjectUID(KXUID::UID().get());
    action->setUsesTextObject(true);
    // Validity asks only for a text object to be named, not for it to be found. The missing object
    // shows up at the start, as a run with nothing to say.
    EXPECT_TRUE(action->isValid());
    action->startInContext(nullptr);
    // No loop has run since the start, so the third finish, after the two spoken runs, was sent
    // from within startInContext.
    EXPECT_EQ(finishes, 3);
    EXPECT_FALSE(action->isRunning());
}

TEST_F(TextToSpeechAction, StoppingSilencesTheRunAndItFinishesOnlyOnce)
{
    action->setTextToSpeak(words(100));
    action->startInContext(nullptr);
    // Waiting for a playing component makes the stop land in the middle of the run, with part of
    // the hundred words still to come.
    ASSERT_TRUE(quortest::runMainUntil([&] { return action->currentlyPlayingMovie() != nullptr; }, 120));
    action->stop(nullptr);
    // The finish is sent from within stop, before the main loop runs again.
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(action->currentlyPlayingMovie(), nullptr);
    // The component being converted still reports; nothing more plays and no second finish comes.
    ASSERT_TRUE(quortest::runMainUntil([&] { return !action->speechSynthesizer()->isSpeaking(); }));
    flushMainLoop();
    EXPECT_EQ(action->currentlyPlayingMovie(), nullptr);
    // The shared player is asked as well, since a late component could have been handed to it
    // without the action naming it as playing.
    EXPECT_EQ(KXActionMediaPlayer::sharedActionMediaPlayer()->foregroundSound(), nullptr);
    EXPECT_EQ(finishes, 1);
}

TEST_F(TextToSpeechAction, StepsAndVoicesSetTheSettings)
{
    plat::Ref<VLMSpeechVoice> defaultVoice = VLMSpeechVoice::defaultVoice();
    ASSERT_TRUE(defaultVoice);
    VLMSpeechSettings* defaults = defaultVoice->defaultSettings();
    ASSERT_TRUE(defaults);
    // The expected values are offsets from the default voice. Pitch moves by half the modulation
    // per step, so -2 takes off all of it. Rate is not linear: step 1 adds 40, but step -2 takes
    // off 100 and not 80. Step 3 has no offset, so it reads back as 3 while rate and pitch stay at
    // the defaults.
    const struct {
        int step;
        float rate, pitch;
    } cases[] = {
        { 1, defaults->rate() + 40, defaults->pitch() + defaults->pitchModulation() / 2 },
        { -2, defaults->rate() - 100, defaults->pitch() - defaults->pitchModulation() },
        { 3, defaults->rate(), defaults->pitch() }, // stored as given, the default value
    };
    for (const auto& c : cases) {
        action->setRelativeSpeechRate(c.step);
        action->setRelativeSpeechPitch(c.step);
        EXPECT_EQ(action->relativeSpeechRate(), c.step);
        EXPECT_FLOAT_EQ(action->speechSettings()->rate(), c.rate) << c.step;
        EXPECT_FLOAT_EQ(action->speechSettings()->pitch(), c.pitch) << c.step;
        // The synthesizer has to follow the settings at once, as the setters are the only calls
        // made here.
        EXPECT_FLOAT_EQ(action->speechSynthesizer()->rate(), c.rate) << c.step;
    }

    std::optional<std::vector<plat::Ref<VLMSpeechVoice>>> voices = VLMSpeechVoice::availableVoices();
    // The second voice is used below, so at least two must be installed.
    ASSERT_TRUE(voices && voices->size() > 1);
    const std::string before = action->voiceName();
    action->setVoiceName("Nobody");
    // An unknown name is ignored and the voice chosen before stays.
    EXPECT_EQ(action->voiceName(), before);
    const std::string other = (*voices)[1]->name();
    action->setVoiceName(other);
    EXPECT_EQ(action->voiceName(), other);
    // The name and the identifier are different strings. The identifier contains the name, and it
    // is the identifier that the synthesizer gets.
    EXPECT_NE(action->voiceIdentifier().find(other), std::string::npos);
    EXPECT_EQ(action->speechSynthesizer()->voice(), action->voiceIdentifier());
}

TEST_F(TextToSpeechAction, StoresItsSettingsAndReadsDamagedOnesAsDefaults)
{
    const std::string voice = (*VLMSpeechVoice::availableVoices())[1]->name();
    plat::Ref<KXUID> text = KXUID::UID();
    action->setTextToSpeak("Hello");
    action->setTextObjectUID(text.get());
    action->setUsesTextObject(true);
    // The values differ from the defaults throughout, so a setting lost on the way to the stored
    // form would show up in the checks below.
    action->setRelativeSpeechRate(-1);
    action->setRelativeSpeechPitch(2);
    action->setVoiceName(voice);
    const plat::Value stored = extraDictionaryRepresentation(action.get());
    auto back = objectWithExtraDictionary<KXTextToSpeechAction>(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->textToSpeak(), "Hello");
    ASSERT_TRUE(back->textObjectUID());
    EXPECT_TRUE(back->textObjectUID()->isEqual(text.get()));
    EXPECT_TRUE(back->usesTextObject());
    EXPECT_EQ(back->relativeSpeechRate(), -1);
    EXPECT_EQ(back->relativeSpeechPitch(), 2);
    EXPECT_EQ(back->voiceName(), voice);
    // Storing the copy again must give an equal dictionary, which also covers entries that are not
    // checked one by one above.
    EXPECT_EQ(extraDictionaryRepresentation(back.get()), stored);

    // Starts from a good dictionary and spoils one entry after another, so the stored form stays
    // intact but for these six values.
    plat::Dictionary damaged = stored.asDictionary();
    damaged.set("textToSpeak", 7);
    damaged.set("textObjectUID", "not a UID");
    damaged.set("usesTextObject", plat::Value::dict({}));
    // NaN is a number, so a check of the type alone lets it through, yet it has no integer value.
    // It must read as step 0, like the text "junk" does for the pitch.
    damaged.set("relativeSpeechRate", std::nan(""));
    damaged.set("relativeSpeechPitch", "junk");
    damaged.set("voiceName", plat::Value::array({}));
    back = objectWithExtraDictionary<KXTextToSpeechAction>(plat::Value(damaged));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->textToSpeak(), "");
    EXPECT_FALSE(back->textObjectUID());
    EXPECT_FALSE(back->usesTextObject());
    EXPECT_EQ(back->relativeSpeechRate(), 0);
    EXPECT_EQ(back->relativeSpeechPitch(), 0);
    // With no text and no text object in use, the action has nothing to speak.
    EXPECT_FALSE(back->isValid());

    // Its text object flattened into a picture: no copy for the picture.
    const std::vector<std::string> replaced { text->stringValue() };
    EXPECT_FALSE(action->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, replaced, nullptr));
    // The UID is still set, but it no longer counts once the action speaks its own text, so the
    // same replacement now yields a copy.
    action->setUsesTextObject(false);
    EXPECT_TRUE(action->copyReplacingObjectUIDsSortedByPriorityWithImageObjectUID(replaced, replaced, nullptr));
}
