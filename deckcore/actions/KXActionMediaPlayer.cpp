// Placeholder until the media player lands: plays nothing.
#include "deckcore/actions/KXActionMediaPlayer.h"

#include "deckcore/movie/KXMovie.h"

QUOR_DEFINE_PROTOCOL(KXActionMediaPlayerMovieOwner, "KXActionMediaPlayerMovieOwner")
QUOR_DEFINE_CLASS(KXActionMediaPlayer, "KXActionMediaPlayer")

struct KXActionMediaPlayer::Impl { };

KXActionMediaPlayer* KXActionMediaPlayer::sharedActionMediaPlayer()
{
    static KXActionMediaPlayer* player = [] {
        auto* made = new KXActionMediaPlayer();
        made->retain();
        return made;
    }();
    return player;
}

KXActionMediaPlayer::KXActionMediaPlayer() = default;
KXActionMediaPlayer::~KXActionMediaPlayer() = default;
KXMovie* KXActionMediaPlayer::foregroundSound() const { return nullptr; }
void KXActionMediaPlayer::startForegroundSoundForSoundAttributes(KXAction*) { }
void KXActionMediaPlayer::startBackgroundSoundForSoundAttributes(KXAction*) { }
void KXActionMediaPlayer::stopSoundsForSoundAttributes(KXAction*) { }
void KXActionMediaPlayer::stopAllSoundsForSoundAttributes(KXAction*) { }
void KXActionMediaPlayer::stopThisSoundForSoundAttributes(KXAction*) { }
void KXActionMediaPlayer::stopAllForeignSoundsAffectLeavingSounds(plat::Object*, bool) { }
void KXActionMediaPlayer::startSoundForObject(KXMovie*, plat::Object*) { }
void KXActionMediaPlayer::stopSoundForObject(plat::Object*) { }
void KXActionMediaPlayer::playMovieMovieOwner(plat::Object*, plat::Object*) { }
void KXActionMediaPlayer::stopMovie(plat::Object*) { }
void KXActionMediaPlayer::stopAllMovies() { }
void KXActionMediaPlayer::quorPlayableObjectDidStop(plat::Object*) { }
void KXActionMediaPlayer::resetForTesting() { }
