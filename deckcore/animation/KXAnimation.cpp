/*
 * Turns each tick of the playback clock into an object position. The playback state calls back
 * with its time, the times companion converts that into a path time, and `setPathTime` stores it,
 * has the positioning companion move the object and posts. The companions ask back through the
 * `...For...` methods near the end, which answer with the current structure, options, object and
 * path time. A change of leg seen between two ticks posts and flips the object. `start` updates
 * the fixation and sets the start path time before it starts the clock, and the movie comes last.
 */
#include "deckcore/animation/KXAnimation.h"

#include "basekit/foundation/NSEProtocolSet.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "deckcore/node/KXAttributes+Observing.h"
#include "deckcore/node/KXGenericGeometryBehaviorAdaptor.h"
#include "deckcore/node/KXGeometryAttributes.h"
#include "deckcore/node/KXGeometryBehaviorApplier.h"
#include "deckcore/node/KXTransparentColorAttributes.h"
#include "deckcore/util/undo/KXUndoRegistrationPause.h"
#include "platform/foundation/NotificationCenter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using A = KXAnimation;

void post(const char* name, KXAnimation* animation, plat::Value userInfo = {})
{
    plat::NotificationCenter::defaultCenter().postNotificationName(name, animation, std::move(userInfo));
}

// Null when there is no object, when the object does not answer the adapting protocol, or when its
// adaptor has no applier; the flip methods then do nothing.
plat::Ref<KXGeometryBehaviorApplier> applierOf(KXNode* object)
{
    auto* adaptor = object ? plat::objectCast<KXGenericGeometryBehaviorAdaptor>(
                        object->queryQuorInterface(KXGeometryBehaviorAdapting::protocol()))
                           : nullptr;
    return adaptor ? adaptor->queryGeometryBehaviorApplier() : nullptr;
}

// Path times agree within 1e-5 of the larger magnitude (a zero magnitude counting as 1).
bool pathTimesAgree(double a, double b)
{
    // 100 and 100.0005 agree: they differ by 0.0005 and the margin is 0.001. 0 and 1e-9 do not,
    // since the margin shrinks with the larger magnitude to 1e-14.
    double magnitude = std::max(std::fabs(a), std::fabs(b));
    if (magnitude == 0) magnitude = 1;
    return std::fabs(a - b) <= 1e-5 * magnitude;
}

} // namespace

// The keys here must match those listed in `keysForExtraStoringWithCodingContext`. Values read
// back go through the ordinary setters, so structure and options are copied and a null UID leaves
// the generated one in place.
QUOR_DEFINE_CLASS(KXAnimation, "KXAnimation", [](plat::Class& c) {
    c.adopt(EXKeyValueCoding::protocol());
    c.property("animationUID", &A::animationUID, &A::setAnimationUID);
    // The object with its units (geometry, size...): a node stored as a plain value would leave
    // them out, and the object would come back without its place and size.
    c.key<A>(
        "animatedObject",
        [](const A& a) {
            KXConcreteCardObject* object = a.animatedObject();
            return object ? object->extraDictionaryRepresentationWithCodingContext(nullptr) : plat::Value();
        },
        [](A& a, const plat::Value& value) { a.setAnimatedObject(value.asObject<KXConcreteCardObject>()); });
    c.property("structure", &A::structure, &A::setStructure);
    c.property("options", &A::options, &A::setOptions);
})

KXAnimation::KXAnimation()
    : animationUID_(KXUID::UID())
    , structure_(plat::make<KXAnimationStructure>())
    , options_(plat::make<KXAnimationOptions>())
    , times_(plat::make<KXAnimationTimes>())
    , playbackState_(plat::make<KXAnimationPlaybackState>())
    , moviePlayback_(plat::make<KXAnimationMoviePlayback>())
    , positioning_(plat::make<KXAnimationPositioning>())
{
    // The animation owns its companions and they point back to it, so the destructor has to undo
    // each of these four links.
    times_->setDataSource(this);
    playbackState_->setOwner(this);
    moviePlayback_->setOwner(this);
    positioning_->setDataSource(this);
}

KXAnimation::~KXAnimation()
{
    // Detached first, so the clock stops without an end notice and nothing calls back into a
    // half-destroyed animation. The object's movie is left as it is.
    positioning_->setDataSource(nullptr);
    moviePlayback_->setOwner(nullptr);
    playbackState_->setOwner(nullptr);
    times_->setDataSource(nullptr);
    playbackState_->stop();
}

const NSEProtocolSet* KXAnimation::continuouslyChangedAttributes()
{
    // Built at the first call and then shared by all animations; the caller gets a borrowed
    // pointer.
    static const plat::Ref<NSEProtocolSet> offsets = plat::make<NSEProtocolSet>(
        NSEProtocolList { &KXHorizontalOffsetAttribute::protocol(), &KXVerticalOffsetAttribute::protocol() });
    return offsets.get();
}

// MARK: Parts and identity

void KXAnimation::setAnimatedObject(KXConcreteCardObject* object)
{
    // Held because the caller may pass an object that nothing else keeps alive during the calls
    // below.
    plat::Ref<KXConcreteCardObject> keep(object);
    if (object) object->setAnimatedObject(false);
    animatedObject_ = object;

    // Kept only to tell a first object from a replacement: when the previous object had
    // attributes, the new one is not seeded from the options.
    plat::Ref<plat::Object> previous = std::move(transparentColorAttributes_);
    transparentColorAttributes_
        = object ? object->queryQuorInterface(KXTransparentColorAttributes::protocol()) : nullptr;
    if (auto* attributes = plat::query<KXTransparentColorAttributes>(transparentColorAttributes_.get())) {
        // A colour kept by older files in the options seeds an object that has none of its own;
        // the seeding is not the author's change and leaves no undo step.
        KXUndoRegistrationPause off(object->undoManager());
        if (!attributes->transparentColor() && !previous && options_->transparentColor()) {
            attributes->setTransparentColorEnabled(options_->usesTransparentColor());
            attributes->setTransparentColor(options_->transparentColor());
            // The options hold one tolerance and the attributes three, so the same number serves
            // hue, chroma and lightness.
            attributes->setHueTolerance(options_->tolerance());
            attributes->setChromaTolerance(options_->tolerance());
            attributes->setLightnessTolerance(options_->tolerance());
        }
    }
    if (object) object->setAnimatedObject(true);
}

// Null gives a fresh default structure, so `structure_` is never null and the rest of the class
// uses it without a check. As a copy is kept, later edits to the caller's structure do not reach
// the animation.
void KXAnimation::setStructure(KXAnimationStructure* structure)
{
    if (structure == structure_.get()) return;
    auto copy = structure ? plat::objectCast<KXAnimationStructure>(structure->copyObject()) : nullptr;
    structure_ = copy ? copy : plat::make<KXAnimationStructure>();
}

void KXAnimation::setOptions(KXAnimationOptions* options)
{
    // Handing back the object just read from `options()` is no change. Any other one is copied,
    // and null is replaced by defaults so that `options_` can be used unchecked.
    if (options == options_.get()) return;
    auto copy = options ? plat::objectCast<KXAnimationOptions>(options->copyObject()) : nullptr;
    options_ = copy ? copy : plat::make<KXAnimationOptions>();
}

void KXAnimation::setPathTime(double time)
{
    // An observer of the notification may drop the last other reference to the animation.
    plat::Ref<KXAnimation> keep(this);
    // The time is stored first because positioning asks for it through
    // `pathTimeForAnimationPositioning` and would otherwise get the old one. The post comes last,
    // so observers find the object already moved.
    pathTime_ = time;
    positioning_->updateObject();
    post(KXAnimationPathTimeDidChangeNotification, this);
}

// MARK: Options with notifications

void KXAnimation::setPlaybackDirection(int32_t direction)
{
    options_->setPlaybackDirection(direction);
    post(KXAnimationPlaybackDirectionDidChangeNotification, this);
}

void KXAnimation::setGoingAbsoluteLayer(int32_t layer)
{
    if (layer == options_->goingAbsoluteLayer()) return;
    options_->setGoingAbsoluteLayer(layer);
    post(KXAnimationAbsoluteLayerDidChangeNotification, this);
}

void KXAnimation::setReturningAbsoluteLayer(int32_t layer)
{
    if (layer == options_->returningAbsoluteLayer()) return;
    options_->setReturningAbsoluteLayer(layer);
    post(KXAnimationAbsoluteLayerDidChangeNotification, this);
}

int32_t KXAnimation::timesPerSecond() const
{
    // A set value is used as it stands and is not compared with the path's own rate.
    return options_->wasTimesPerSecondSet() ? options_->timesPerSecond() : normalTimesPerSecond();
}

int32_t KXAnimation::normalTimesPerSecond() const
{
    if (!structure_->path()) return 0;
    // 31 key frames over 2 seconds give 15.5, returned as 15. A rate below 1, such as 1 key frame
    // over 2 seconds, truncates to 0.
    const double rate = double(structure_->pathKeyFrames().size()) / structure_->duration();
    // A path of no duration has no rate (and a quotient past the integers none either).
    if (!std::isfinite(rate) || rate <= 0) return 0;
    // Limited before the cast, since converting a double beyond the int32_t range is undefined.
    return int32_t(std::min(rate, double(std::numeric_limits<int32_t>::max())));
}

// MARK: Transparent colour

#define TRANSPARENT_ATTRIBUTES plat::query<KXTransparentColorAttributes>(transparentColorAttributes_.get())

// This and the accessors below keep no values of their own: they work on the attributes that
// `setAnimatedObject` took from the object. Without attributes the getters answer false, null or 0
// and the setters drop the value.
bool KXAnimation::usesTransparentColor() const
{
    auto* a = TRANSPARENT_ATTRIBUTES;
    return a && a->isTransparentColorEnabled();
}

void KXAnimation::setUsesTransparentColor(bool flag)
{
    if (auto* a = TRANSPARENT_ATTRIBUTES) a->setTransparentColorEnabled(flag);
}

plat::Color* KXAnimation::transparentColor() const
{
    auto* a = TRANSPARENT_ATTRIBUTES;
    return a ? a->transparentColor() : nullptr;
}

void KXAnimation::setTransparentColor(plat::Color* color)
{
    if (auto* a = TRANSPARENT_ATTRIBUTES) a->setTransparentColor(color);
}

double KXAnimation::transparentColorHueTolerance() const
{
    auto* a = TRANSPARENT_ATTRIBUTES;
    return a ? a->hueTolerance() : 0;
}

void KXAnimation::setTransparentColorHueTolerance(double tolerance)
{
    if (auto* a = TRANSPARENT_ATTRIBUTES) a->setHueTolerance(tolerance);
}

double KXAnimation::transparentColorChromaTolerance() const
{
    auto* a = TRANSPARENT_ATTRIBUTES;
    return a ? a->chromaTolerance() : 0;
}

void KXAnimation::setTransparentColorChromaTolerance(double tolerance)
{
    if (auto* a = TRANSPARENT_ATTRIBUTES) a->setChromaTolerance(tolerance);
}

double KXAnimation::transparentColorLightnessTolerance() const
{
    auto* a = TRANSPARENT_ATTRIBUTES;
    return a ? a->lightnessTolerance() : 0;
}

void KXAnimation::setTransparentColorLightnessTolerance(double tolerance)
{
    if (auto* a = TRANSPARENT_ATTRIBUTES) a->setLightnessTolerance(tolerance);
}

#undef TRANSPARENT_ATTRIBUTES

// MARK: Structure

void KXAnimation::setPathKeyFrames(plat::BezierPath* path, std::vector<double> keyFrames)
{
    const bool hasLast = !keyFrames.empty();
    // Read before the vector is moved away in the call below, after which its contents can't be
    // relied on. Key frames 0, 0.5 and 2 set the clamped duration to 2; an empty list leaves it as
    // it was.
    const double last = hasLast ? keyFrames.back() : 0;
    structure_->setPathKeyFrames(path, std::move(keyFrames));
    if (hasLast) options_->setClampedDuration(last);
}

void KXAnimation::setPathAndGenerateKeyFrames(plat::BezierPath* path) { structure_->setPathAndGenerateKeyFrames(path); }

plat::Point KXAnimation::pathPointAtTime(double time) const { return structure_->pathPointAtTime(time); }

double KXAnimation::pathLengthAtTime(double time) const { return structure_->pathLengthAtTime(time); }

// MARK: Playback

void KXAnimation::start(bool setPathTimeNow)
{
    plat::Ref<KXAnimation> keep(this);
    // The controller ends the continuous change when the playback ends.
    if (animatedObject_)
        if (KXAttributeObserving* controller = KXAttributeObservingControllerOf(animatedObject_.get()))
            controller->beginContinuousChangeOfAttributeSet(continuouslyChangedAttributes());
    // Runs before `pathTime_` changes, so a path time asked for by positioning is still the one
    // from before this start.
    positioning_->updateFixation();
    // The path time belonging to playback time 0, which need not be 0 itself. Without
    // `setPathTimeNow` it is only stored: the object stays where it is and nothing is posted until
    // the first tick.
    const double t0 = startPathTime();
    if (setPathTimeNow)
        setPathTime(t0);
    else
        pathTime_ = t0;
    // Reset before the clock starts, so each playback counts as beginning on the way out. If its
    // first tick is already on the return leg, that is a change of leg: it posts and may flip.
    wasReturning_ = false;
    playbackState_->start();
    // Comes after the clock has started, because `isPlayingForAnimationMoviePlayback` answers from
    // the playback state.
    moviePlayback_->startMovieIfNecessary();
    // Live objects would start their capture here; there is no capture in this runtime.
}

// The movie is not stopped here but in `playbackDidEndForAnimationPlaybackState`, when the clock
// reports its end.
void KXAnimation::stop() { playbackState_->stop(); }
void KXAnimation::pause() { playbackState_->pause(); }
void KXAnimation::resume() { playbackState_->resume(); }
bool KXAnimation::isPlaying() const { return playbackState_->isPlaying(); }
bool KXAnimation::isPaused() const { return playbackState_->isPaused(); }
double KXAnimation::playbackTime() const { return playbackState_->playbackTime(); }
double KXAnimation::playbackDuration() const { return times_->playbackDuration(); }
double KXAnimation::startPathTime() const { return times_->pathTimeForPlaybackTime(0); }
double KXAnimation::finishPathTime() const { return times_->pathTimeForPlaybackTime(playbackDuration()); }
// Asks about the present playback time, while `wasReturning()` tells the leg found at the last
// tick; the two can differ between ticks.
bool KXAnimation::isReturning() const { return times_->isReturningAtPlaybackTime(playbackTime()); }
double KXAnimation::movieDuration() const { return moviePlayback_->movieDuration(); }
double KXAnimation::movieRelativeSpeed() const { return moviePlayback_->movieRelativeSpeed(); }

// MARK: Positioning

plat::Point KXAnimation::objectPosition() const { return positioning_->objectPosition(); }
void KXAnimation::setObjectPosition(plat::Point point) { positioning_->setObjectPosition(point); }
plat::Point KXAnimation::objectPositionAtZeroTime() const { return positioning_->objectPositionAtZeroTime(); }
void KXAnimation::updateObject() { positioning_->updateObject(); }

void KXAnimation::prepareAnimation()
{
    // Set directly rather than with `setPathTime`, which would move the object by the tracks
    // before its present values have been recorded into them.
    pathTime_ = 0;
    updateAnimationFromObjectToAnimate();
    // The object is put on the path's point for time 0 first and the fixation is updated with it
    // there. Only then does `setPathTime` move it to the start of playback, which may be another
    // point.
    positioning_->setObjectPosition(pathPointAtTime(0));
    positioning_->updateFixation();
    setPathTime(startPathTime());
}

void KXAnimation::updateAnimationFromObjectToAnimate()
{
    if (!animatedObject_) return;
    for (const auto& [name, track] : structure_->attributes()) {
        const plat::Value v = track->valueAtTime(pathTime_);
        const plat::Value w = animatedObject_->valueForKey(name);
        // A track that already gives the object's value at this time is left untouched; one with
        // no value there is always written.
        if (v.isNull() || !(v == w)) track->setValueAtTime(w, pathTime_);
    }
}

void KXAnimation::flipAnimatedObjectVertically()
{
    plat::Ref<KXGeometryBehaviorApplier> applier = applierOf(animatedObject_.get());
    if (!applier) return;
    // The object can't be null here, since `applierOf` gives no applier without one. The pause
    // lasts until the method returns and so covers the flip.
    KXUndoRegistrationPause off(animatedObject_->undoManager()); // playback, not the author
    applier->flipVertically();
}

void KXAnimation::flipAnimatedObjectHorizntally()
{
    plat::Ref<KXGeometryBehaviorApplier> applier = applierOf(animatedObject_.get());
    if (!applier) return;
    KXUndoRegistrationPause off(animatedObject_->undoManager()); // playback, not the author
    applier->flipHorizontally();
}

// MARK: Copying, comparing, storing

plat::Ref<plat::Object> KXAnimation::copyObject() const
{
    auto copy = plat::make<KXAnimation>();
    copy->setAnimationUID(animationUID_.get());
    copy->setStructure(structure_.get());
    // The options go in before the object, because `setAnimatedObject` reads them for a legacy
    // colour.
    copy->setOptions(options_.get());
    if (animatedObject_)
        copy->setAnimatedObject(
            plat::objectCast<KXConcreteCardObject>(animatedObject_->localCopyIncludingNodeUnits(true)).get());
    return copy;
}

bool KXAnimation::isEqual(const plat::Object* other) const
{
    if (other == this) return true;
    auto* animation = plat::objectCast<KXAnimation>(const_cast<plat::Object*>(other));
    // The classes must be identical: an instance of a subclass is never equal to a plain
    // animation, whichever side is asked.
    if (!animation || &animation->isa() != &isa()) return false;
    bool equal = true;
    if (animationUID_ || animation->animationUID_)
        equal = equal && animationUID_ && animation->animationUID_
            && animationUID_->isEqual(animation->animationUID_.get());
    // Objects count only when both sides have one. For the other parts, one missing on a single
    // side makes the animations unequal.
    if (animatedObject_ && animation->animatedObject_)
        equal = equal && animatedObject_->isQuorEqual(animation->animatedObject_.get());
    if (structure_ || animation->structure_)
        equal = equal && structure_ && animation->structure_ && structure_->isEqual(animation->structure_.get());
    if (options_ || animation->options_)
        equal = equal && options_ && animation->options_ && options_->isEqual(animation->options_.get());
    return equal && pathTimesAgree(pathTime_, animation->pathTime_)
        && suppressDontErase_ == animation->suppressDontErase_;
}

// Equal animations must hash alike, so only the UID is used: path times that agree within the
// margin could still hash differently. A copy hashes like its source.
size_t KXAnimation::hash() const { return animationUID_ ? animationUID_->hash() : 0; }

std::vector<std::string> KXAnimation::keysForExtraStoringWithCodingContext(const EXCodingContext*) const
{
    // Path time, fixation and the trail flag are not stored.
    return { "animationUID", "animatedObject", "structure", "options" };
}

// MARK: Companions' questions

KXAnimationStructure* KXAnimation::structureForAnimationTimes(KXAnimationTimes*) { return structure_.get(); }
KXAnimationOptions* KXAnimation::optionsForAnimationTimes(KXAnimationTimes*) { return options_.get(); }
int32_t KXAnimation::timesPerSecondForAnimationTimes(KXAnimationTimes*) { return timesPerSecond(); }
int32_t KXAnimation::normalTimesPerSecondForAnimationTimes(KXAnimationTimes*) { return normalTimesPerSecond(); }

double KXAnimation::playbackDurationForAnimationPlaybackState(KXAnimationPlaybackState*)
{
    return times_->playbackDuration();
}

bool KXAnimation::usesNormalTimesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState*)
{
    // Must stay the exact opposite of the test in `timesPerSecondForAnimationPlaybackState`, or
    // the clock would be told of one rate and given another.
    return options_->speedMode() != 2;
}

int32_t KXAnimation::timesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState*)
{
    // Only speed mode 2 uses the set rate, and even then `timesPerSecond` falls back to the normal
    // one when none was set.
    return options_->speedMode() == 2 ? timesPerSecond() : normalTimesPerSecond();
}

void KXAnimation::playbackWillStartForAnimationPlaybackState(KXAnimationPlaybackState*)
{
    // `start` stores the start path time before it starts the clock, so the fixation updated here
    // belongs to that time.
    positioning_->updateFixation();
}

void KXAnimation::playbackTimeDidChangeForAnimationPlaybackState(KXAnimationPlaybackState* state)
{
    plat::Ref<KXAnimation> keep(this);
    // Read once, so that path time, leg and movie all follow the same moment.
    const double time = state->playbackTime();
    setPathTime(times_->pathTimeForPlaybackTime(time));
    // Ticks finding false, false, true post once, with true. A leg that falls wholly between two
    // ticks goes unnoticed and neither posts nor flips.
    const bool returning = times_->isReturningAtPlaybackTime(time);
    if (returning != wasReturning_) {
        // Posted before `wasReturning_` is updated: during the notification `wasReturning()` still
        // gives the old leg and the user info the new one.
        post(KXAnimationDirectionDidChangeNotification, this,
            plat::Value(plat::Dictionary { { KXAnimationIsReturningKey, plat::Value(returning) } }));
        wasReturning_ = returning;
        // Every change of leg flips again, so a whole way there and back restores the object.
        if (options_->canFlipAtFinish() && options_->horizontalFlipAtFinish()) flipAnimatedObjectHorizntally();
        if (options_->canFlipAtFinish() && options_->verticalFlipAtFinish()) flipAnimatedObjectVertically();
        if (options_->canFlipAtStart() && options_->horizontalFlipAtStart()) flipAnimatedObjectHorizntally();
        if (options_->canFlipAtStart() && options_->verticalFlipAtStart()) flipAnimatedObjectVertically();
    }
    // Last, because the movie may stop the whole animation through
    // `stopFromAnimationMoviePlayback`, and by now the tick's own work is done.
    moviePlayback_->playbackTimeDidChange(time);
}

void KXAnimation::playbackDidEndForAnimationPlaybackState(KXAnimationPlaybackState*)
{
    plat::Ref<KXAnimation> keep(this);
    // The movie stops before the post, since an observer may start the animation again and a later
    // stop would hit the movie of the new run.
    moviePlayback_->stopMovieIfNecessary();
    post(KXAnimationPlaybackDidEndNotification, this);
}

KXConcreteCardObject* KXAnimation::objectToAnimateForAnimationPositioning(KXAnimationPositioning*)
{
    return animatedObject_.get();
}
KXAnimationStructure* KXAnimation::structureForAnimationPositioning(KXAnimationPositioning*)
{
    return structure_.get();
}
double KXAnimation::pathTimeForAnimationPositioning(KXAnimationPositioning*) { return pathTime_; }
KXAnimationStructure* KXAnimation::structureForAnimationMoviePlayback(KXAnimationMoviePlayback*)
{
    return structure_.get();
}
KXAnimationOptions* KXAnimation::optionsForAnimationMoviePlayback(KXAnimationMoviePlayback*) { return options_.get(); }
KXConcreteCardObject* KXAnimation::objectToAnimateForAnimationMoviePlayback(KXAnimationMoviePlayback*)
{
    return animatedObject_.get();
}
bool KXAnimation::isPlayingForAnimationMoviePlayback(KXAnimationMoviePlayback*) { return playbackState_->isPlaying(); }
double KXAnimation::pathTimeForAnimationMoviePlayback(KXAnimationMoviePlayback*) { return pathTime_; }
// Takes the same way as any other stop, so the end is handled in one place.
void KXAnimation::stopFromAnimationMoviePlayback(KXAnimationMoviePlayback*) { stop(); }
