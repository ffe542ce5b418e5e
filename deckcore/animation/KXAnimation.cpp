#include "deckcore/animation/KXAnimation.h"

#include "deckcore/model/KXConcreteCardObject.h"

QUOR_DEFINE_CLASS(KXAnimation, "KXAnimation", [](plat::Class& c) { c.adopt(EXKeyValueCoding::protocol()); })

KXAnimation::KXAnimation()
    : animationUID_(KXUID::UID())
    , structure_(plat::make<KXAnimationStructure>())
    , options_(plat::make<KXAnimationOptions>())
    , times_(plat::make<KXAnimationTimes>())
    , playbackState_(plat::make<KXAnimationPlaybackState>())
    , moviePlayback_(plat::make<KXAnimationMoviePlayback>())
    , positioning_(plat::make<KXAnimationPositioning>())
{
}

KXAnimation::~KXAnimation() = default;

void KXAnimation::setAnimatedObject(KXConcreteCardObject*) { }
void KXAnimation::setStructure(KXAnimationStructure*) { }
void KXAnimation::setOptions(KXAnimationOptions*) { }
void KXAnimation::setPathTime(double) { }
void KXAnimation::setPlaybackDirection(int32_t) { }
void KXAnimation::setGoingAbsoluteLayer(int32_t) { }
void KXAnimation::setReturningAbsoluteLayer(int32_t) { }
int32_t KXAnimation::timesPerSecond() const { return 0; }
int32_t KXAnimation::normalTimesPerSecond() const { return 0; }
bool KXAnimation::usesTransparentColor() const { return false; }
void KXAnimation::setUsesTransparentColor(bool) { }
plat::Color* KXAnimation::transparentColor() const { return nullptr; }
void KXAnimation::setTransparentColor(plat::Color*) { }
double KXAnimation::transparentColorHueTolerance() const { return 0; }
void KXAnimation::setTransparentColorHueTolerance(double) { }
double KXAnimation::transparentColorChromaTolerance() const { return 0; }
void KXAnimation::setTransparentColorChromaTolerance(double) { }
double KXAnimation::transparentColorLightnessTolerance() const { return 0; }
void KXAnimation::setTransparentColorLightnessTolerance(double) { }
void KXAnimation::setPathKeyFrames(plat::BezierPath*, std::vector<double>) { }
void KXAnimation::setPathAndGenerateKeyFrames(plat::BezierPath*) { }
plat::Point KXAnimation::pathPointAtTime(double) const { return {}; }
double KXAnimation::pathLengthAtTime(double) const { return 0; }
void KXAnimation::start(bool) { }
void KXAnimation::stop() { }
void KXAnimation::pause() { }
void KXAnimation::resume() { }
bool KXAnimation::isPlaying() const { return false; }
bool KXAnimation::isPaused() const { return false; }
double KXAnimation::playbackTime() const { return 0; }
double KXAnimation::playbackDuration() const { return 0; }
double KXAnimation::startPathTime() const { return 0; }
double KXAnimation::finishPathTime() const { return 0; }
bool KXAnimation::isReturning() const { return false; }
double KXAnimation::movieDuration() const { return 0; }
double KXAnimation::movieRelativeSpeed() const { return 1.0; }
plat::Point KXAnimation::objectPosition() const { return {}; }
void KXAnimation::setObjectPosition(plat::Point) { }
plat::Point KXAnimation::objectPositionAtZeroTime() const { return {}; }
void KXAnimation::updateObject() { }
void KXAnimation::prepareAnimation() { }
void KXAnimation::updateAnimationFromObjectToAnimate() { }
void KXAnimation::flipAnimatedObjectVertically() { }
void KXAnimation::flipAnimatedObjectHorizntally() { }

plat::Ref<plat::Object> KXAnimation::copyObject() const { return plat::make<KXAnimation>(); }
bool KXAnimation::isEqual(const plat::Object* other) const { return other == this; }
size_t KXAnimation::hash() const { return 0; }

std::vector<std::string> KXAnimation::keysForExtraStoringWithCodingContext(const EXCodingContext*) const { return {}; }

KXAnimationStructure* KXAnimation::structureForAnimationTimes(KXAnimationTimes*) { return nullptr; }
KXAnimationOptions* KXAnimation::optionsForAnimationTimes(KXAnimationTimes*) { return nullptr; }
int32_t KXAnimation::timesPerSecondForAnimationTimes(KXAnimationTimes*) { return 0; }
int32_t KXAnimation::normalTimesPerSecondForAnimationTimes(KXAnimationTimes*) { return 0; }
double KXAnimation::playbackDurationForAnimationPlaybackState(KXAnimationPlaybackState*) { return 0; }
bool KXAnimation::usesNormalTimesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState*) { return true; }
int32_t KXAnimation::timesPerSecondForAnimationPlaybackState(KXAnimationPlaybackState*) { return 0; }
void KXAnimation::playbackWillStartForAnimationPlaybackState(KXAnimationPlaybackState*) { }
void KXAnimation::playbackTimeDidChangeForAnimationPlaybackState(KXAnimationPlaybackState*) { }
void KXAnimation::playbackDidEndForAnimationPlaybackState(KXAnimationPlaybackState*) { }
KXConcreteCardObject* KXAnimation::objectToAnimateForAnimationPositioning(KXAnimationPositioning*) { return nullptr; }
KXAnimationStructure* KXAnimation::structureForAnimationPositioning(KXAnimationPositioning*) { return nullptr; }
double KXAnimation::pathTimeForAnimationPositioning(KXAnimationPositioning*) { return 0; }
KXAnimationStructure* KXAnimation::structureForAnimationMoviePlayback(KXAnimationMoviePlayback*) { return nullptr; }
KXAnimationOptions* KXAnimation::optionsForAnimationMoviePlayback(KXAnimationMoviePlayback*) { return nullptr; }
KXConcreteCardObject* KXAnimation::objectToAnimateForAnimationMoviePlayback(KXAnimationMoviePlayback*)
{
    return nullptr;
}
bool KXAnimation::isPlayingForAnimationMoviePlayback(KXAnimationMoviePlayback*) { return false; }
double KXAnimation::pathTimeForAnimationMoviePlayback(KXAnimationMoviePlayback*) { return 0; }
void KXAnimation::stopFromAnimationMoviePlayback(KXAnimationMoviePlayback*) { }
