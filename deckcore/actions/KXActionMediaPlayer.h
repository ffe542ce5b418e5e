// The one process-wide player of the sounds and movies that actions start: one foreground
// sound (a new one replaces it), any number of background sounds, and the playable objects
// (movies, live video) started through it, each with the owner told when it stops. Each sound
// is recorded with the action and entry that started it and the card (or stack) it belongs to,
// so that sounds stop by entry, by owner or all at once with a fade-out.
//
// Sounds play through KXMovie (deckcore/media), which opens them as movies.
// Main thread only.
#pragma once

#include "deckcore/media/KXMovie.h"
#include "platform/runtime/Class.h"

#include <functional>
#include <memory>
#include <vector>

class KXAction;

// What stop-all does about speech: the speech floor installs the stop of its speech manager when
// the library loads (none installed: nothing speaks). Answers the previous one.
std::function<void()> KXSetActionSpeechStopper(std::function<void()> stopper);

// An owner of a playable object started through the player (also a play-sound action, told
// when its sound ends).
class KXActionMediaPlayerMovieOwner {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXActionMediaPlayerMovieOwner() = default;
    virtual void quorPlayableObjectDidStop(plat::Object* playable) = 0;
};

// The player is the delegate of every sound it starts: a sound's end or stop removes its record
// and tells the play-sound action that started it (`quorPlayableObjectDidStop` with the entry).
class KXActionMediaPlayer : public plat::Object, public KXMovieDelegate, public KXActionMediaPlayerMovieOwner {
    QUOR_OBJECT(KXActionMediaPlayer, plat::Object)
public:
    static KXActionMediaPlayer* sharedActionMediaPlayer();

    KXMovie* foregroundSound() const;
    std::vector<plat::Ref<KXMovie>> backgroundSounds() const;
    // Sounds started and not yet reported ended or stopped.
    size_t recordedSoundCount() const;

    // Sounds of play-sound actions.
    void startForegroundSoundForSoundAttributes(KXAction* playSoundAction);
    void startBackgroundSoundForSoundAttributes(KXAction* playSoundAction);
    void stopSoundsForSoundAttributes(KXAction* playSoundAction);
    // With the action's stop-all fade-out (none without an action); also stops speech.
    void stopAllSoundsForSoundAttributes(KXAction* playSoundAction);
    void stopAllSounds() { stopAllSoundsForSoundAttributes(nullptr); }
    void stopThisSoundForSoundAttributes(KXAction* playSoundAction);
    // Stops every recorded sound but those owned by `item`'s card or stack, background sounds
    // and (unless `affectLeavingSounds`) sounds started by leave actions.
    void stopAllForeignSoundsAffectLeavingSounds(plat::Object* item, bool affectLeavingSounds);

    // Sounds of other callers (speech, highlighting, drop-off snapping).
    void startSoundForObject(KXMovie* sound, plat::Object* object);
    void stopSoundForObject(plat::Object* object);

    // Playable objects (KXPlayableObjectAttributes); `owner` (KXActionMediaPlayerMovieOwner, not
    // retained) is told when the object stops. An object already playing through the player
    // is left as it is. An object answering KXStartingPlayableObjectAttributes that does not
    // allow other movies (sounds) to play stops them all first.
    void playMovieMovieOwner(plat::Object* playable, plat::Object* owner);
    void stopMovie(plat::Object* playable);
    void stopAllMovies();
    void quorPlayableObjectDidStop(plat::Object* playable) override;

    void movieDidEnd(KXMovie* movie) override;
    void movieDidStop(KXMovie* movie) override;

    // Tests: stops everything without fade-out and forgets every record.
    void resetForTesting();

protected:
    KXActionMediaPlayer();
    ~KXActionMediaPlayer() override;

private:
    // The movie of the action's first entry, recorded with the action, the entry and the owner.
    KXMovie* movieWithSoundAttributes(KXAction* action);
    void setForegroundSound(KXMovie* movie);
    void stopSound(KXMovie* movie);
    void soundFinished(KXMovie* movie);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};
