// The state of a cel movie: the frames (media UIDs in playing order, resolved to media items when
// set), the frame rate (never negative; one frame lasts 1 / rate), the play range (seconds, kept
// inside the duration = frame count / rate), the default frame size, the loop mode (1 looping,
// 0 once), and the playback that shows the frames (KXCelMovieNodeUnit+Playback.cpp).
//
// A playing movie advances one whole frame per tick of a KXPlaybackTicker tick at 1 / (|rate| ×
// frames per second); its time always lies in the middle of the current frame. Start-up modes
// other than 0 leave the frame to the starter (the path animation). A rate of 0 does not play; a
// stored rate that is not a number reads as 12 frames a second; times turn into frame numbers
// clamped to the frames (NaN → 0). A copy starts stopped at the source's frame: it shares no
// timer, starter or playing flag.
//
// The unit is the frame source of the shared frame caches (`frameImageForMediaUID`). Stored keys
// "framesMedia-EXConformedCollection", "defaultFrameSizeData", "framesPerSecond", "playLoopMode",
// "eraseWhenDone"; the play range, play count, time and playing state are never stored. Main
// thread only.
#pragma once

#include "deckcore/celmovie/KXCelMovieObjectFramesCacheItem.h"
#include "deckcore/node/KXNodeUnit.h"
#include "deckcore/util/geometry/KXTimeRange.h"
#include "deckcore/util/threads/KXPlaybackTicker.h"
#include "platform/graphics/PlatformImage.h"
#include "platform/runtime/Geometry.h"

#include <cstdint>
#include <vector>

class KXNewMedia;
class KXUID;

class KXCelMovieNodeUnit : public KXNodeUnit, public KXCelMovieObjectFramesDataSource {
    QUOR_OBJECT(KXCelMovieNodeUnit, KXNodeUnit)
public:
    KXCelMovieNodeUnit();

    // MARK: Frames, rate, range
    virtual const std::vector<plat::Ref<KXUID>>& framesMedia();
    // The UIDs of a stored collection of frames (entries that are no UID left out).
    static std::vector<plat::Ref<KXUID>> framesFromStoredValue(const plat::Value& value);
    // The frame UIDs as held (never made up on the way).
    const std::vector<plat::Ref<KXUID>>& framesMediaUIDs() const { return framesMediaUIDs_; }
    virtual void setFramesMedia(const std::vector<plat::Ref<KXUID>>& uids);
    // `images` (or empty) are handed to the shared frame cache under the UIDs.
    virtual void setFramesMediaPrecachedFrames(
        const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>& images);
    const std::vector<plat::Ref<KXNewMedia>>& resolvedFramesMedia() const { return framesMediaItems_; }
    double framesPerSecond() const { return framesPerSecond_; }
    // Resets the play range to the whole duration.
    void setFramesPerSecond(double framesPerSecond);
    // 600 / n frames a second (12 for 0); keeps a play range that still fits.
    void setFrameTimeLength(int64_t units);
    double oneFrameTime() const { return oneFrameTime_; }
    KXTimeRange playTimeRange() const { return playTimeRange_; }
    // Clamped into the duration.
    void setPlayTimeRange(KXTimeRange range);
    // Frame count / rate.
    double duration() const;
    uint32_t movieFramesCount() const;
    plat::Size defaultFrameSize() const { return defaultFrameSize_; }
    void setDefaultFrameSize(plat::Size size) { defaultFrameSize_ = size; }
    plat::Value defaultFrameSizeData() const;
    void setDefaultFrameSizeData(const plat::Value& data);
    int32_t playLoopMode() const { return playLoopMode_; }
    void setPlayLoopMode(int32_t mode) { playLoopMode_ = mode; }
    uint32_t playCount() const { return playCount_; }
    void setPlayCount(uint32_t count) { playCount_ = count; }
    bool eraseWhenDone() const { return eraseWhenDone_; }
    void setEraseWhenDone(bool flag) { eraseWhenDone_ = flag; }
    const std::vector<plat::Ref<plat::PlatformImage>>& precachedFrameImages() const { return precachedFrameImages_; }
    void releasePrecachedFrameImages() { precachedFrameImages_.clear(); }

    // The frame UIDs; with the base's media UIDs in `mediaUIDs` (the package keeps the frames).
    virtual std::vector<plat::Ref<KXUID>> objectMediaUIDs() const;
    std::vector<plat::Ref<KXUID>> mediaUIDs() const override;

    // KXCelMovieObjectFramesDataSource: a precached picture, else the shared cache's, else the
    // media item's.
    plat::Ref<plat::PlatformImage> frameImageForMediaUID(KXUID* uid) override;

    // MARK: Playback (KXCelMovieNodeUnit+Playback.cpp)
    // A playing movie is stopped first (its starter told). Nothing plays for a rate or frame time
    // of 0 or a play range shorter than two frames.
    void startCelMovieAtRateStarterStartupMode(float rate, plat::Object* starter, int32_t startupMode);
    void stopCelMovie();
    // Wraps when looping, else clamps into the movie.
    void setCurrentTime(double seconds);
    double previousInterestingTime() const;
    double nextInterestingTime() const;
    bool isCelMoviePlaying() const { return isPlaying_; }
    plat::Object* celMovieStarter() const { return movieStarter_; }
    uint32_t currentFrameIndex() const { return currentFrame_; }
    double currentTime() const { return currentTime_; }
    // The tick in effect, or null (tests list its interval through the manual ticks).
    KXPlaybackTick* playbackTimer() const { return playbackTimer_.get(); }

    // MARK: Interfaces, storing, copying
    plat::Ref<NSEProtocolSet> attributes() const override;
    plat::Ref<NSEProtocolSet> implementedQuorInterfaces() const override;
    bool implementsQuorInterface(const plat::Protocol& interface) const override;
    const plat::Class* quorImplementationClassForQuorInterface(const plat::Protocol& interface) const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    plat::Ref<plat::Object> copyObject() const override;

protected:
    friend class KXCelMovieAttributesImplementation;
    ~KXCelMovieNodeUnit() override;

    // Tells the starter (when it listens) about every host node's playable implementation.
    void tellStarterDidPlayOnce(uint32_t count);
    void tellStarterDidStop(plat::Object* starter);

    // Frame rate with or without resetting the play range.
    void KXCelMovieNodeUnit_setFramesPerSecondResetPlayTimeRange(double framesPerSecond, bool reset);
    void KXCelMovieNodeUnit_setFramesMediaCacheFrames(
        const std::vector<plat::Ref<KXUID>>& uids, const std::vector<plat::Ref<plat::PlatformImage>>& images);
    // The time in the middle of the frame that holds `seconds` (clamped to the frames).
    void KXCelMovieNodeUnit_setCurrentTime(double seconds);
    // The same without the announcement.
    void KXCelMovieNodeUnit_setCurrentFrameForTime(double seconds);
    void KXCelMovieNodeUnit_incrementLoopedCelMovieTime();
    void KXCelMovieNodeUnit_incrementCelMovieTime();

    std::vector<plat::Ref<KXUID>> framesMediaUIDs_;
    std::vector<plat::Ref<KXNewMedia>> framesMediaItems_;
    double framesPerSecond_ = 12.0;
    double oneFrameTime_ = 1.0 / 12.0;
    KXTimeRange playTimeRange_;
    plat::Size defaultFrameSize_;
    int32_t playLoopMode_ = 1;
    uint32_t playCount_ = 0;
    plat::Object* movieStarter_ = nullptr; // not retained
    uint32_t currentFrame_ = 0;
    double currentTime_ = 0;
    plat::Ref<KXPlaybackTick> playbackTimer_;
    double playbackDuration_ = 0;
    uint32_t playbackRepeatsCount_ = 0;
    std::vector<plat::Ref<plat::PlatformImage>> precachedFrameImages_;
    bool isPlaying_ = false;
    bool eraseWhenDone_ = false;
    // The attributes implementation that started the movie, held while it plays.
    plat::Ref<plat::Object> startingImplementation_;
};
