// The playable-object interface as movies answer it beyond start and stop: a start that names
// the object to tell (the starter), a rate and a start-up mode; the current time, stepping, the
// play range and start time, the duration, the play count, and the identity of the playable.
// Cel and animated-picture movies answer it (deckcore/celmovie); the path animation and the
// play-movie action drive movies through it.
//
// Start-up modes: 0 plays by the movie's own timer; any other value marks the movie as playing
// but leaves the frame where it is until the starter sets a time (the path animation does so when
// a movie's time follows the movement). Times are seconds.
#pragma once

#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/util/geometry/KXTimeRange.h"
#include "platform/runtime/Object.h"
#include "platform/runtime/Protocol.h"

#include <cstdint>
#include <string>

class KXUID;

class KXExtendedPlayableObjectAttributes : public virtual KXPlayableObjectAttributes {
public:
    QUOR_PROTOCOL_DECL()

    // `starter` (not retained) hears KXPlayableObjectStarter's callbacks when it answers them.
    virtual void quorStartStartupMode(plat::Object* starter, int32_t startupMode) = 0;
    virtual void quorStartAtRateStartupMode(plat::Object* starter, float rate, int32_t startupMode) = 0;
    // The object that started the current playback, or null.
    virtual plat::Object* quorStarter() = 0;

    virtual double quorCurrentTime() = 0;
    virtual void setQuorCurrentTime(double seconds) = 0;
    virtual void quorStepForward() = 0;
    virtual void quorStepBack() = 0;
    virtual KXTimeRange quorPlayRange() = 0;
    virtual void setQuorPlayRange(KXTimeRange range) = 0;
    virtual double quorStartTime() = 0;
    virtual void setQuorStartTime(double seconds) = 0;
    virtual double quorDuration() = 0;
    virtual uint32_t quorPlayCount() = 0;
    virtual void setQuorPlayCount(uint32_t count) = 0;
    virtual KXUID* quorPlayableObjectUID() = 0;
    // Empty when the playable has no name.
    virtual std::string quorPlayableObjectName() = 0;
};

// What a playable tells the object that started it. Optional: a starter that does not adopt
// the interface is not told.
class KXPlayableObjectStarter {
public:
    QUOR_PROTOCOL_DECL()
    virtual ~KXPlayableObjectStarter() = default;

    // One more pass of a looping playback completed; `count` passes so far.
    virtual void quorPlayableObjectDidPlayOnce(plat::Object* playable, uint32_t count) = 0;
    // The playback stopped (by a stop, a new start or the end of a single pass).
    virtual void quorPlayableObjectDidStop(plat::Object* playable) = 0;
};

// Whether a press starts the object, and whether other movies and sounds may go on playing when
// it starts (the action media player stops them otherwise). Each flag is an attribute of its own,
// announced around an undoable change. Movie objects answer it.
class KXPlayableObjectQuorStartingOnClickAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPlayableObjectQuorAllowPlayingOtherMoviesAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXPlayableObjectQuorAllowPlayingOtherSoundsAttribute : public virtual KXAttribute {
public:
    QUOR_PROTOCOL_DECL()
};
class KXStartingPlayableObjectAttributes : public virtual KXAttributes,
                                           public virtual KXPlayableObjectQuorStartingOnClickAttribute,
                                           public virtual KXPlayableObjectQuorAllowPlayingOtherMoviesAttribute,
                                           public virtual KXPlayableObjectQuorAllowPlayingOtherSoundsAttribute {
public:
    QUOR_PROTOCOL_DECL()
    virtual bool isQuorStartingOnClick() = 0;
    virtual void setQuorStartingOnClick(bool flag) = 0;
    virtual bool isQuorAllowPlayingOtherMovies() = 0;
    virtual void setQuorAllowPlayingOtherMovies(bool flag) = 0;
    virtual bool isQuorAllowPlayingOtherSounds() = 0;
    virtual void setQuorAllowPlayingOtherSounds(bool flag) = 0;
};
