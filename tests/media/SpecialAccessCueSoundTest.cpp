// The custom-sound cue of the special-access actions, with real sounds into a clocked fake sink:
// a highlight plays the cue as the foreground sound, unhighlighting stops the cue's own sound and
// never another one, a new media item replaces the cue's sound, and a media item whose file
// cannot be opened shows the highlight with no sound.
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/buttons/KXButtonObject.h"
#include "deckcore/library/KXButtonStepperAction.h"
#include "deckcore/media/KXMovie.h"
#include "deckcore/media/KXNewMedia.h"
#include "platform/runtime/AutoreleasePool.h"
#include "tests/support/GeneratedSounds.h"
#include "tests/support/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

class SpecialAccessCueSound : public testing::Test {
protected:
    void SetUp() override { previousSink_ = KXMovie::setDefaultAudioSink("fakesink"); }
    void TearDown() override
    {
        KXActionMediaPlayer::sharedActionMediaPlayer()->resetForTesting();
        KXMovie::setDefaultAudioSink(previousSink_);
    }
    std::string write(const std::string& name, const std::string& bytes)
    {
        std::string path = (folder_.path / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    plat::Ref<KXButtonStepperAction> customCue(const std::string& path)
    {
        auto action = plat::make<KXButtonStepperAction>();
        action->setAudioCueType(KXSpecialAccessAudioCueCustom);
        action->setAudioMedia(KXNewMedia::initWithPath(path).get());
        return action;
    }

    plat::AutoreleasePool pool_;
    testsupport::TemporaryFolder folder_ { "quor-special-access-cue" };
    std::string previousSink_;
    plat::Ref<KXButtonObject> button = KXUserObject::defaultObject<KXButtonObject>();
    KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
};

} // namespace

TEST_F(SpecialAccessCueSound, UnhighlightingStopsOnlyTheCuesOwnSound)
{
    auto action = customCue(write("cue.wav", testsupport::wavTone(5)));
    action->highlightObject(button.get());
    plat::Ref<KXMovie> cue(action->sound());
    ASSERT_TRUE(cue);
    EXPECT_EQ(player->foregroundSound(), cue.get());
    EXPECT_TRUE(cue->isPlaying());
    action->highlightObject(nullptr);
    EXPECT_FALSE(player->foregroundSound());

    // The chosen button's own sound took the foreground: the end of the highlight leaves it.
    action->highlightObject(button.get());
    plat::Ref<KXMovie> chosen = KXMovie::soundWithURL(write("chosen.wav", testsupport::wavTone(5)));
    player->startSoundForObject(chosen.get(), button.get());
    action->highlightObject(nullptr);
    EXPECT_EQ(player->foregroundSound(), chosen.get());
    EXPECT_TRUE(chosen->isPlaying());

    // A new media item replaces the cue's sound.
    action->setAudioMedia(KXNewMedia::initWithPath(write("other.wav", testsupport::wavTone(1))).get());
    KXMovie* replaced = action->sound();
    ASSERT_TRUE(replaced);
    EXPECT_NE(replaced, cue.get());
}

TEST_F(SpecialAccessCueSound, ACueThatCannotBeOpenedShowsTheHighlightAndPlaysNothing)
{
    auto action = customCue(write("broken.wav", "RIFF, but nothing a sound is made of"));
    action->highlightObject(button.get());
    EXPECT_TRUE(button->isSpecialAccessHighlightActive());
    EXPECT_FALSE(action->sound());
    EXPECT_FALSE(player->foregroundSound());
    action->highlightObject(nullptr);
    EXPECT_FALSE(button->isSpecialAccessHighlightActive());
}
