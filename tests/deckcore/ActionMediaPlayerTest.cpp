// The action media player's playable objects (movie objects and the like), which play without
// sound files; the player's sounds are tested with real sounds in tests/media.
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/model/KXCardObjectAttributes.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// A playable object that starts and stops at once, telling its starter when it stops.
class PlayerTestPlayable : public plat::Object, public KXPlayableObjectAttributes {
    QUOR_OBJECT(PlayerTestPlayable, plat::Object)
public:
    bool isQuorPlaying() override { return playing; }
    void quorStart(plat::Object* requestor) override
    {
        ++starts;
        playing = true;
        starter = requestor;
    }
    void quorStop() override
    {
        playing = false;
        if (auto* told = plat::query<KXActionMediaPlayerMovieOwner>(starter.get()))
            told->quorPlayableObjectDidStop(this);
    }

    bool playing = false;
    int starts = 0;
    plat::Ref<plat::Object> starter;
};

class PlayerTestOwner : public plat::Object, public KXActionMediaPlayerMovieOwner {
    QUOR_OBJECT(PlayerTestOwner, plat::Object)
public:
    void quorPlayableObjectDidStop(plat::Object* playable) override { stopped.push_back(playable); }
    std::vector<plat::Object*> stopped;
};

} // namespace

QUOR_DEFINE_CLASS(
    PlayerTestPlayable, "PlayerTestPlayable", [](plat::Class& c) { c.adopt(KXPlayableObjectAttributes::protocol()); })
QUOR_DEFINE_CLASS(
    PlayerTestOwner, "PlayerTestOwner", [](plat::Class& c) { c.adopt(KXActionMediaPlayerMovieOwner::protocol()); })

namespace {

TEST(ActionMediaPlayerMovies, APlayingObjectStartsOnceAndItsOwnerHearsWhenItStops)
{
    KXActionMediaPlayer* player = KXActionMediaPlayer::sharedActionMediaPlayer();
    auto movie = plat::make<PlayerTestPlayable>();
    auto other = plat::make<PlayerTestPlayable>();
    auto owner = plat::make<PlayerTestOwner>();
    player->playMovieMovieOwner(movie.get(), owner.get());
    player->playMovieMovieOwner(movie.get(), owner.get());
    player->playMovieMovieOwner(other.get(), nullptr);
    EXPECT_EQ(movie->starts, 1) << "already playing through the player";
    EXPECT_EQ(movie->starter.get(), player);

    player->stopAllMovies();
    EXPECT_FALSE(movie->playing);
    EXPECT_FALSE(other->playing);
    EXPECT_EQ(owner->stopped, std::vector<plat::Object*> { movie.get() });
    // Stopped, it may start again.
    player->playMovieMovieOwner(movie.get(), nullptr);
    EXPECT_EQ(movie->starts, 2);
    player->resetForTesting();
}

} // namespace
