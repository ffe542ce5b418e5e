// One path animation of a card object: which object moves (kept by the animation; the
// controller plays a copy of it), along which path and with which attribute tracks (the
// structure), how it plays (the options), and the companions that turn the playback clock into
// object positions: times, playback state, movie playback and positioning, whose data source and
// delegate the animation is.
//
// Options are read and set through `options()`; the animation's own setters below add their
// notifications: the playback direction posts on every set, an absolute layer only when it
// changes. Structure changes go through `structure()` except `setPathKeyFrames`, which also sets
// the clamped duration to the last key frame.
//
// Notifications (default centre, object = the animation): KXAnimationPathTimeDidChangeNotification
// (every path time set), KXAnimationPlaybackDirectionDidChangeNotification,
// KXAnimationAbsoluteLayerDidChangeNotification, KXAnimationDirectionDidChangeNotification (a tick
// found the leg changed; user info KXAnimationIsReturningKey, true on the return leg) and
// KXAnimationPlaybackDidEndNotification (the clock stopped: end reached, or stopped while running).
//
// A copy has the same UID, copies of structure and options and a local copy of the object with
// its node units; path time, clock and fixation start afresh. Equality: same class, UIDs, objects
// (isQuorEqual), structures, options, path times within 1e-5 relative, and the trail flag.
// Destruction detaches the companions and stops the clock without an end notice.
//
// Stored keys "animationUID", "animatedObject", "structure", "options"; exchange element
// "animation" (KXAnimation+Exchange.cpp). Live objects are not started (no capture here). Main
// thread only.
#pragma once

#include "deckcore/animation/KXAnimationMoviePlayback.h"
#include "deckcore/animation/KXAnimationOptions.h"
#include "deckcore/animation/KXAnimationPlaybackState.h"
#include "deckcore/animation/KXAnimationPositioning.h"
#include "deckcore/animation/KXAnimationStructure.h"
#include "deckcore/animation/KXAnimationTimes.h"
#include "deckcore/util/coding/EXKeyValueCoding.h"
#include "deckcore/util/coding/KXXMLElement.h"
#include "deckcore/util/objects/KXUID.h"
#include "platform/graphics/Color.h"
#include "platform/runtime/Class.h"

#include <cstdint>
#include <string>

inline constexpr const char* KXAnimationPathTimeDidChangeNotification = "KXAnimationPathTimeDidChangeNotification";
inline constexpr const char* KXAnimationPlaybackDirectionDidChangeNotification
    = "KXAnimationPlaybackDirectionDidChangeNotification";
inline constexpr const char* KXAnimationAbsoluteLayerDidChangeNotification
    = "KXAnimationAbsoluteLayerDidChangeNotification";
inline constexpr const char* KXAnimationDirectionDidChangeNotification = "KXAnimationDirectionDidChangeNotification";
inline constexpr const char* KXAnimationPlaybackDidEndNotification = "KXAnimationPlaybackDidEndNotification";
inline constexpr const char* KXAnimationIsReturningKey = "KXAnimationIsReturningKey";
inline constexpr const char* KXAnimationUIDKey = "KXAnimationUIDKey";

class KXAnimationSnapshot;
class KXConcreteCardObject;
class NSEProtocolSet;

class KXAnimation : public plat::Object,
                    public EXKeyValueCoding,
                    public KXAnimationTimesDataSource,
                    public KXAnimationPlaybackStateOwner,
                    public KXAnimationPositioningDataSource,
                    public KXAnimationMoviePlaybackOwner {
    QUOR_OBJECT(KXAnimation, plat::Object)
public:
    KXAnimation();

    // The attributes a playing animation changes continuously on its object (the horizontal and
    // vertical offsets): `start` begins that change, the controller ends it with the playback.
    static const NSEProtocolSet* continuouslyChangedAttributes();

    // MARK: Parts and identity
    KXUID* animationUID() const { return animationUID_.get(); }
    // An animation always has a UID (the controller finds playing animations by it): null keeps
    // the current one.
    void setAnimationUID(KXUID* uid)
    {
        if (uid) animationUID_ = uid;
    }
    KXConcreteCardObject* animatedObject() const { return animatedObject_.get(); }
    // Marks the object as animated and takes its transparent-colour attributes; a legacy colour
    // of the options seeds an object without one (undo off, no undo entry).
    void setAnimatedObject(KXConcreteCardObject* object);
    KXAnimationStructure* structure() const { return structure_.get(); }
    // Keeps a copy (the same object is kept as it is).
    void setStructure(KXAnimationStructure* structure);
    KXAnimationOptions* options() const { return options_.get(); }
    void setOptions(KXAnimationOptions* options);
    KXAnimationTimes* times() const { return times_.get(); }
    KXAnimationPlaybackState* playbackState() const { return playbackState_.get(); }
    KXAnimationMoviePlayback* moviePlayback() const { return moviePlayback_.get(); }
    KXAnimationPositioning* positioning() const { return positioning_.get(); }
    double pathTime() const { return pathTime_; }
    // Stores, places the object and posts.
    void setPathTime(double time);
    bool wasReturning() const { return wasReturning_; }
    bool suppressDontErase() const { return suppressDontErase_; }
    void setSuppressDontErase(bool flag) { suppressDontErase_ = flag; }

    // MARK: Options with notifications
    void setPlaybackDirection(int32_t direction);
    void setGoingAbsoluteLayer(int32_t layer);
    void setReturningAbsoluteLayer(int32_t layer);
    // The set value, else the normal one.
    int32_t timesPerSecond() const;
    // Path key frames per second of path time, truncated; 0 without a path.
    int32_t normalTimesPerSecond() const;

    // MARK: Transparent colour (the animated object's; nothing without one)
    bool usesTransparentColor() const;
    void setUsesTransparentColor(bool flag);
    plat::Color* transparentColor() const;
    void setTransparentColor(plat::Color* color);
    double transparentColorHueTolerance() const;
    void setTransparentColorHueTolerance(double tolerance);
    double transparentColorChromaTolerance() const;
    void setTransparentColorChromaTolerance(double tolerance);
    double transparentColorLightnessTolerance() const;
    void setTransparentColorLightnessTolerance(double tolerance);

    // MARK: Structure
    // Also sets the clamped duration to the last key frame.
    void setPathKeyFrames(plat::BezierPath* path, std::vector<double> keyFrames);
    // Leaves the clamped duration as it is.
    void setPathAndGenerateKeyFrames(plat::BezierPath* path);
    plat::Point pathPointAtTime(double time) const;
    double pathLengthAtTime(double time) const;

    // MARK: Playback
    void start() { start(false); }
    void start(bool setPathTimeNow);
    void stop();
    void pause();
    void resume();
    bool isPlaying() const;
    bool isPaused() const;
    double playbackTime() const;
    double playbackDuration() const;
    double startPathTime() const;
    double finishPathTime() const;
    bool isReturning() const;
    bool isGoing() const { return !isReturning(); }
    double movieDuration() const;
    double movieRelativeSpeed() const;

    // MARK: Positioning
    plat::Point objectPosition() const;
    void setObjectPosition(plat::Point point);
    plat::Point objectPositionAtZeroTime() const;
    void updateObject();
    // Places the object at the start (the author's preview).
    void prepareAnimation();
    // Records the object's values into the tracks at the path time.
    void updateAnimationFromObjectToAnimate();
    void flipAnimatedObjectVertically();
    void flipAnimatedObjectHorizntally();

    // MARK: Snapshots (KXAnimation+Snapshot.cpp)
    plat::Ref<KXAnimationSnapshot> makeSnapshot() const;
    void replaceWithSnapshot(KXAnimationSnapshot* snapshot);

    // MARK: Exchange XML (KXAnimation+Exchange.cpp)
    static const char* XMLElementName() { return "animation"; }
    bool canBeStoredAsXMLElement() const { return true; }
    // The card height comes from the context's stack (an export or import context); 480 without.
    KXXMLElement XMLElementRepresentationInContext(plat::Object* context) const;
    void importFromXMLElementRepresentationInContext(const KXXMLElement& element, plat::Object* context);
    static std::string XMLAnimationLoopModeStingForLoopMode(int32_t mode);
    static int32_t animationLoopModeFromXMLLoopModeString(const std::string& text);
    static std::string XMLAnimationSpeedModeStringForSpeedMode(int32_t mode);
    static int32_t animationSpeedModeFromXMLSpeedModeString(const std::string& text);
    static std::string XMLAnimationLayerStringForLayer(int32_t layer);
    static int32_t animationLayerFromXMLAnimationLayerString(const std::string& text);
    static std::string XMLAnimationLayerStringForAbsoluteLayer(int32_t layer);
    static int32_t animationAbsoluteLayerFromXMLAnimationAbsoluteLayerString(const std::string& text);

    // MARK: Copying, comparing, storing
    plat::Ref<plat::Object> copyObject() const override;
    bool isEqual(const plat::Object* other) const override;
    size_t hash() const override;
    std::vector<std::string> keysForExtraStoringWithCodingContext(const EXCodingContext* context) const override;

    // MARK: Companions' questions
    KXAnimationStructure* structureForAnimationTimes(KXAnimationTimes*) override;
    KXAnimationOptions* optionsForAnimationTimes(KXAnimationTimes*) override;
    int32_t timesPerSecondForAnimationTimes(KXAnimationTimes*) override;
    int32_t normalTimesPerSecondForAnimationTimes(KXAnimationTimes*) override;
    double playbackDurationForAnimationPlaybackState(KXAnimationPlaybackState*) override;
    bool usesNormalTimesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState*) override;
    int32_t timesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState*) override;
    void playbackWillStartForAnimationPlaybackState(KXAnimationPlaybackState*) override;
    void playbackTimeDidChangeForAnimationPlaybackState(KXAnimationPlaybackState* state) override;
    void playbackDidEndForAnimationPlaybackState(KXAnimationPlaybackState*) override;
    KXConcreteCardObject* objectToAnimateForAnimationPositioning(KXAnimationPositioning*) override;
    KXAnimationStructure* structureForAnimationPositioning(KXAnimationPositioning*) override;
    double pathTimeForAnimationPositioning(KXAnimationPositioning*) override;
    KXAnimationStructure* structureForAnimationMoviePlayback(KXAnimationMoviePlayback*) override;
    KXAnimationOptions* optionsForAnimationMoviePlayback(KXAnimationMoviePlayback*) override;
    KXConcreteCardObject* objectToAnimateForAnimationMoviePlayback(KXAnimationMoviePlayback*) override;
    bool isPlayingForAnimationMoviePlayback(KXAnimationMoviePlayback*) override;
    double pathTimeForAnimationMoviePlayback(KXAnimationMoviePlayback*) override;
    void stopFromAnimationMoviePlayback(KXAnimationMoviePlayback*) override;

protected:
    ~KXAnimation() override;

private:
    plat::Ref<KXUID> animationUID_;
    plat::Ref<KXConcreteCardObject> animatedObject_;
    plat::Ref<plat::Object> transparentColorAttributes_; // answers KXTransparentColorAttributes
    plat::Ref<KXAnimationStructure> structure_;
    plat::Ref<KXAnimationOptions> options_;
    plat::Ref<KXAnimationTimes> times_;
    double pathTime_ = 0;
    plat::Ref<KXAnimationPlaybackState> playbackState_;
    plat::Ref<KXAnimationMoviePlayback> moviePlayback_;
    plat::Ref<KXAnimationPositioning> positioning_;
    bool wasReturning_ = false;
    bool suppressDontErase_ = false;
};
