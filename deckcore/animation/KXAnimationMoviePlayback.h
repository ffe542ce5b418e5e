// The movie of the animated object while it moves (play-movie option): started when the
// animation starts, stopped when its playback ends. With match to movement the movie time follows
// the distance travelled (every 60 points one second, starting one frame in); in loop mode 4
// (frame repeats) the animation ends after the requested number of movie loops, through this
// object as the movie's starter.
//
// The object's movie is reached through KXExtendedPlayableObjectAttributes and held while it
// plays. Only cel and animated-picture movies answer that interface here. `movieDuration`, used
// when the animation has no end of its own: with the movie speed not set, the movie's own frame
// rate stands in for it; a duration or frame rate of 0 answers 0. Main thread only.
#pragma once

#include "deckcore/model/KXExtendedPlayableObjectAttributes.h"
#include "platform/runtime/Class.h"

#include <cstdint>

class KXAnimationMoviePlayback;
class KXAnimationOptions;
class KXAnimationStructure;
class KXConcreteCardObject;

class KXAnimationMoviePlaybackDataSource {
public:
    virtual KXAnimationStructure* structureForAnimationMoviePlayback(KXAnimationMoviePlayback* playback) = 0;
    virtual KXAnimationOptions* optionsForAnimationMoviePlayback(KXAnimationMoviePlayback* playback) = 0;
    virtual KXConcreteCardObject* objectToAnimateForAnimationMoviePlayback(KXAnimationMoviePlayback* playback) = 0;
    virtual bool isPlayingForAnimationMoviePlayback(KXAnimationMoviePlayback* playback) = 0;
    virtual double pathTimeForAnimationMoviePlayback(KXAnimationMoviePlayback* playback) = 0;

protected:
    ~KXAnimationMoviePlaybackDataSource() = default;
};

class KXAnimationMoviePlaybackDelegate {
public:
    virtual void stopFromAnimationMoviePlayback(KXAnimationMoviePlayback* playback) = 0;

protected:
    ~KXAnimationMoviePlaybackDelegate() = default;
};

// The animation is both (not retained).
class KXAnimationMoviePlaybackOwner : public KXAnimationMoviePlaybackDataSource,
                                      public KXAnimationMoviePlaybackDelegate {
protected:
    ~KXAnimationMoviePlaybackOwner() = default;
};

class KXAnimationMoviePlayback : public plat::Object, public KXPlayableObjectStarter {
    QUOR_OBJECT(KXAnimationMoviePlayback, plat::Object)
public:
    KXAnimationMoviePlayback() = default;

    KXAnimationMoviePlaybackOwner* owner() const { return owner_; }
    void setOwner(KXAnimationMoviePlaybackOwner* owner) { owner_ = owner; }
    KXAnimationStructure* structure() const;
    KXAnimationOptions* options() const;
    KXConcreteCardObject* objectToAnimate() const;
    bool isPlaying() const;
    // Asks the owner to stop the animation.
    void stop();

    void startMovieIfNecessary();
    void stopMovieIfNecessary();
    // Once per tick, with the playback time.
    void playbackTimeDidChange(double playbackTime);

    double movieDuration() const;
    double movieRelativeSpeed() const;

    // KXPlayableObjectStarter (loop mode 4 without match to movement).
    void quorPlayableObjectDidPlayOnce(plat::Object* playable, uint32_t count) override;
    void quorPlayableObjectDidStop(plat::Object* playable) override;

protected:
    ~KXAnimationMoviePlayback() override = default;

private:
    KXAnimationMoviePlaybackOwner* owner_ = nullptr;
    int32_t playTimeLoopFrameRepeats_ = 0;
    int32_t playTimeLoopMode_ = 0;
    bool playTimeIsMatchToMovement_ = false;
    plat::Ref<plat::Object> playTimeAttributes_; // answers KXExtendedPlayableObjectAttributes
    double playTimeLoopFrameRepeatsStopTime_ = 0;
    double playbackCompletionTime_ = 0;
};
