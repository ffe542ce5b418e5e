// The playback options of one path animation: restarting, looping, direction and back-and-forth,
// speed, the object's movie, stacking layers, flips, trails, hiding the first and last frame, and
// a legacy transparent colour. A plain value: the animation owns one, copies it on assignment and
// stores it under "options"; the timing, the movie playback, the controller, the exchange form
// and the renderer (trails) read it.
//
// Values (initial value first):
//   restart mode      1: 0 no restart, 1 restart allowed, 2 clones (every start plays a new copy)
//   loop mode         0: 0 none, 1 forever, 2 path repeats, 3 seconds, 4 frame repeats
//   direction         0: 0 forward, 1 backward
//   speed mode        0: 0 multiplier, 1 clamped duration, 2 times per second
//   layer             1: among animation objects sharing a place: 0 bottom, 1 don't care, 2 top
//   absolute layers   1: where the object sits on a leg: 0 bottom of the card, 1 top, 2 next to
//                        the object that started it (2 bits each)
//   loop path repeats 1, loop seconds 1.0, loop frame repeats 1, multiplier 1.0, clamped
//   duration 1.0, movie speed −1 (not set), times per second −1 (not set), every flag NO.
//
// Numbers that are not finite (stored files, exchange elements) never reach the timing: the
// multiplier, clamped duration and loop seconds fall back to 1.0, a movie speed to "not set".
// A movie speed below 1 (other than −1) is stored as 1.0.
//
// Stored keys, in this order: "restartMode", "loopMode", "loopPathRepeats", "loopSeconds",
// "loopFrameRepeats", "playbackDirection", "playBackAndForth", "speedMode", "speedMultiplier",
// "clampedDuration", "playMovie", "movieSpeed", "timesPerSecond", "matchToMovement",
// "dontEraseGoing", "dontEraseReturning", "layer", "horizontalFlipAtStart",
// "verticalFlipAtStart", "horizontalFlipAtFinish", "verticalFlipAtFinish", "goingAbsoluteLayer",
// "returningAbsoluteLayer", "floatOverGoing", "floatOverReturning", "hideMode". Loading also reads
// the legacy "usesTransparentColor", "transparentColor-EXMultiRepresentations" and "tolerance"
// (never written). Loading clears both absolute-layer read flags first, so an explicit absolute
// layer wins over the older float-over keys whatever their order. A copy is made from the stored
// dictionary (so it has no legacy colour); equality compares stored dictionaries. Main thread
// only.
#pragma once

#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <span>

class KXAnimationOptions : public plat::Object, public EXKeyValueCoding {
    QUOR_OBJECT(KXAnimationOptions, plat::Object)
public:
    KXAnimationOptions() = default;

    static constexpr int32_t defaultLoopPathRepeats = 1;
    static constexpr double defaultLoopSeconds = 1.0;
    static constexpr int32_t defaultLoopFrameRepeats = 1;
    static constexpr double undefinedMovieSpeed = -1.0;
    static constexpr int32_t undefinedTimesPerSecond = -1;

    int32_t restartMode() const { return restartMode_; }
    void setRestartMode(int32_t mode) { restartMode_ = mode; }
    // Restart mode not 0.
    bool allowRestart() const;
    // Restart mode 2.
    bool useClones() const;
    // YES: mode 2; NO: mode 1 when restarting is allowed, else 0.
    void setUseClones(bool flag);

    int32_t loopMode() const { return loopMode_; }
    void setLoopMode(int32_t mode) { loopMode_ = mode; }
    int32_t loopPathRepeats() const { return loopPathRepeats_; }
    void setLoopPathRepeats(int32_t count) { loopPathRepeats_ = count; }
    double loopSeconds() const { return loopSeconds_; }
    void setLoopSeconds(double seconds);
    int32_t loopFrameRepeats() const { return loopFrameRepeats_; }
    void setLoopFrameRepeats(int32_t count) { loopFrameRepeats_ = count; }

    bool matchToMovement() const { return matchToMovement_; }
    void setMatchToMovement(bool flag) { matchToMovement_ = flag; }
    bool playMovie() const { return playMovie_; }
    void setPlayMovie(bool flag) { playMovie_ = flag; }
    // The speed differs from −1.
    bool wasMovieSpeedSet() const;
    double movieSpeed() const { return movieSpeed_; }
    void setMovieSpeed(double framesPerSecond);
    int32_t timesPerSecond() const { return timesPerSecond_; }
    void setTimesPerSecond(int32_t count) { timesPerSecond_ = count; }
    // The value differs from −1 (0 counts as set).
    bool wasTimesPerSecondSet() const;

    // 0 neither, 1 first frame hidden, 2 last frame hidden, 3 both.
    int32_t oldFormatHideMode() const;
    // 0 to 3 set both flags; any other value changes nothing.
    void setOldFormatHideMode(int32_t mode);
    int32_t hideMode() const { return oldFormatHideMode(); }
    void setHideMode(int32_t mode) { setOldFormatHideMode(mode); }
    bool hideOnFirstFrame() const { return hideOnFirstFrame_; }
    void setHideOnFirstFrame(bool flag) { hideOnFirstFrame_ = flag; }
    bool hideOnLastFrame() const { return hideOnLastFrame_; }
    void setHideOnLastFrame(bool flag) { hideOnLastFrame_ = flag; }

    // The legacy transparent colour (read from older files only; seeds a newly set object).
    bool usesTransparentColor() const { return usesTransparentColor_; }
    void setUsesTransparentColor(bool flag) { usesTransparentColor_ = flag; }
    plat::Color* transparentColor() const { return transparentColor_.get(); }
    void setTransparentColor(plat::Color* color);
    double tolerance() const { return tolerance_; }
    void setTolerance(double tolerance) { tolerance_ = tolerance; }

    int32_t playbackDirection() const { return playbackDirection_; }
    void setPlaybackDirection(int32_t direction) { playbackDirection_ = direction; }
    bool playBackAndForth() const { return playBackAndForth_; }
    void setPlayBackAndForth(bool flag) { playBackAndForth_ = flag; }

    bool horizontalFlipAtStart() const { return horizontalFlipAtStart_; }
    void setHorizontalFlipAtStart(bool flag) { horizontalFlipAtStart_ = flag; }
    bool verticalFlipAtStart() const { return verticalFlipAtStart_; }
    void setVerticalFlipAtStart(bool flag) { verticalFlipAtStart_ = flag; }
    bool horizontalFlipAtFinish() const { return horizontalFlipAtFinish_; }
    void setHorizontalFlipAtFinish(bool flag) { horizontalFlipAtFinish_ = flag; }
    bool verticalFlipAtFinish() const { return verticalFlipAtFinish_; }
    void setVerticalFlipAtFinish(bool flag) { verticalFlipAtFinish_ = flag; }
    // Back and forth, backward.
    bool canFlipAtStart() const;
    // Back and forth, forward.
    bool canFlipAtFinish() const;

    // The low 2 bits of the argument; sets the side's read flag.
    int32_t goingAbsoluteLayer() const { return goingAbsoluteLayer_; }
    void setGoingAbsoluteLayer(int32_t layer);
    int32_t returningAbsoluteLayer() const { return returningAbsoluteLayer_; }
    void setReturningAbsoluteLayer(int32_t layer);
    bool isGoingAbsoluteLayerRead() const { return goingAbsoluteLayerRead_; }
    bool isReturningAbsoluteLayerRead() const { return returningAbsoluteLayerRead_; }
    // The older form of the absolute layers: the layer is not 0. The setters do nothing once the
    // side's layer was set explicitly; else 1 for YES, 0 for NO, leaving the read flag alone.
    bool floatOverGoing() const;
    void setFloatOverGoing(bool flag);
    bool floatOverReturning() const;
    void setFloatOverReturning(bool flag);

    bool dontEraseGoing() const { return dontEraseGoing_; }
    void setDontEraseGoing(bool flag) { dontEraseGoing_ = flag; }
    bool dontEraseReturning() const { return dontEraseReturning_; }
    void setDontEraseReturning(bool flag) { dontEraseReturning_ = flag; }

    int32_t speedMode() const { return speedMode_; }
    void setSpeedMode(int32_t mode) { speedMode_ = mode; }
    float speedMultiplier() const { return speedMultiplier_; }
    void setSpeedMultiplier(float multiplier);
    double clampedDuration() const { return clampedDuration_; }
    void setClampedDuration(double seconds);

    int32_t layer() const { return layer_; }
    void setLayer(int32_t layer) { layer_ = layer; }

    // MARK: Storing, copying, comparing
    // Before the keys are given, a legacy colour of a device space (RGB, gray, CMYK) is matched to
    // the display: converted into the main screen's profile (the root window's "_ICC_PROFILE",
    // through Little CMS) when that profile's data colour space is the colour's family. Without a
    // profile there (or one that cannot be read) the colour stays as it is.
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;
    std::vector<std::string> keysForExtraLoadingWithCodingContext(const EXCodingContext* context) const override;
    plat::Ref<plat::Object> copyObject() const override;
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;

protected:
    ~KXAnimationOptions() override = default;

private:
    void matchTransparentColorToDisplay() const;

    int32_t restartMode_ = 1;
    int32_t loopMode_ = 0;
    int32_t loopPathRepeats_ = defaultLoopPathRepeats;
    double loopSeconds_ = defaultLoopSeconds;
    int32_t loopFrameRepeats_ = defaultLoopFrameRepeats;
    int32_t playbackDirection_ = 0;
    int32_t speedMode_ = 0;
    float speedMultiplier_ = 1.0f;
    double clampedDuration_ = 1.0;
    double movieSpeed_ = undefinedMovieSpeed;
    int32_t timesPerSecond_ = undefinedTimesPerSecond;
    int32_t layer_ = 1;
    // Matched to the display's profile as the options are stored (hence mutable).
    mutable plat::Ref<plat::Color> transparentColor_;
    double tolerance_ = 0;
    bool playBackAndForth_ = false;
    bool playMovie_ = false;
    bool matchToMovement_ = false;
    bool dontEraseGoing_ = false;
    bool dontEraseReturning_ = false;
    bool horizontalFlipAtStart_ = false;
    bool verticalFlipAtStart_ = false;
    bool horizontalFlipAtFinish_ = false;
    bool verticalFlipAtFinish_ = false;
    bool usesTransparentColor_ = false;
    bool hideOnFirstFrame_ = false;
    bool hideOnLastFrame_ = false;
    uint8_t goingAbsoluteLayer_ = 1;
    uint8_t returningAbsoluteLayer_ = 1;
    // Cleared when loading begins (see keysForExtraLoadingWithCodingContext).
    mutable bool goingAbsoluteLayerRead_ = false;
    mutable bool returningAbsoluteLayerRead_ = false;
};

// The data colour space an ICC profile's header names, as the legacy colour matching reads it: a
// header of version 1 (the version field 0x100, or major version 1) names it at byte 12, one of
// major version 2 or 4 at byte 16 (big-endian four-character codes: 'RGB ', 'GRAY', 'CMYK'...).
// Another version writes "Invalid / unsupported color sync profile version." to standard error and
// answers 0, as does a header cut short.
uint32_t KXProfileDataColorSpace(std::span<const uint8_t> profile);
