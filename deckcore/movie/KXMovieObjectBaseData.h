// The stored state every movie-like object shares: the medium, the play range and start time,
// looping, play count, volume, and whether it starts on a click and lets other movies and sounds
// play. The movie object answers its play range from here; the range's text asks the object
// that uses the data, and while no object does, writes the data's own range at full precision.
#pragma once

#include "deckcore/media/KXNewMedia.h"
#include "deckcore/model/KXShadowedObjectData.h"
#include "deckcore/util/geometry/KXTimeRange.h"

// What the play-range text needs of a movie object: the range it plays, and setting it on every
// object that shares the data.
class KXMovieObjectPlayRange {
public:
    virtual ~KXMovieObjectPlayRange() = default;
    virtual KXTimeRange playRange() = 0;
    virtual void setPlayRange(KXTimeRange range) = 0;
};

class KXMovieObjectBaseData : public KXShadowedObjectData {
    QUOR_OBJECT(KXMovieObjectBaseData, KXShadowedObjectData)
public:
    KXMovieObjectBaseData() = default;

    KXNewMedia* media() const { return media_.get(); }
    void setMedia(KXNewMedia* media)
    {
        if (media != media_.get()) media_ = media;
    }
    KXUID* mediaUID() const { return media_ ? media_->mediaUID() : nullptr; }
    // The registry's media of the UID; an unknown UID leaves no media.
    void setMediaUID(KXUID* uid);

    KXTimeRange storedPlayRange() const { return storedPlayRange_; }
    void setStoredPlayRange(KXTimeRange range) { storedPlayRange_ = range; }
    double startTime() const { return startTime_; }
    void setStartTime(double time) { startTime_ = time; }
    // Not stored: the movie object reads it from its own older stored form.
    int32_t loopMode() const { return loopMode_; }
    void setLoopMode(int32_t mode) { loopMode_ = mode; }
    uint32_t playCount() const { return playCount_; }
    void setPlayCount(uint32_t count) { playCount_ = count; }
    float volume() const { return volume_; }
    void setVolume(float volume) { volume_ = volume; }
    bool isStartingOnClick() const { return startingOnClick_; }
    void setStartingOnClick(bool flag) { startingOnClick_ = flag; }
    bool isAllowPlayingOtherMovies() const { return allowPlayingOtherMovies_; }
    void setAllowPlayingOtherMovies(bool flag) { allowPlayingOtherMovies_ = flag; }
    bool isAllowPlayingOtherSounds() const { return allowPlayingOtherSounds_; }
    void setAllowPlayingOtherSounds(bool flag) { allowPlayingOtherSounds_ = flag; }

    // "{start, length}": the using object's range in single precision; with no object (or one
    // that plays no range) the stored range at full precision.
    std::string playRangeAsString() const;
    // Stores the range read from the text, then gives it to the using object.
    void setPlayRangeAsString(const std::string& text);

    // Unless copying style: "mediaUID", "startTime", "playRangeAsString"; then "playCount",
    // "volume", "startingOnClick", "allowPlayingOtherMovies", "allowPlayingOtherSounds".
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

protected:
    ~KXMovieObjectBaseData() override = default;

private:
    KXMovieObjectPlayRange* owningMovieObject() const;

    plat::Ref<KXNewMedia> media_;
    KXTimeRange storedPlayRange_;
    double startTime_ = 0;
    int32_t loopMode_ = 0;
    uint32_t playCount_ = 1;
    float volume_ = 1;
    bool startingOnClick_ = false;
    bool allowPlayingOtherMovies_ = false;
    bool allowPlayingOtherSounds_ = false;
};
