#include "deckcore/animation/KXAnimationMoviePlayback.h"

QUOR_DEFINE_CLASS(KXAnimationMoviePlayback, "KXAnimationMoviePlayback",
    [](plat::Class& c) { c.adopt(KXPlayableObjectStarter::protocol()); })

KXAnimationStructure* KXAnimationMoviePlayback::structure() const { return nullptr; }
KXAnimationOptions* KXAnimationMoviePlayback::options() const { return nullptr; }
KXConcreteCardObject* KXAnimationMoviePlayback::objectToAnimate() const { return nullptr; }
bool KXAnimationMoviePlayback::isPlaying() const { return false; }
void KXAnimationMoviePlayback::stop() { }
void KXAnimationMoviePlayback::startMovieIfNecessary() { }
void KXAnimationMoviePlayback::stopMovieIfNecessary() { }
void KXAnimationMoviePlayback::playbackTimeDidChange(double) { }
double KXAnimationMoviePlayback::movieDuration() const { return 0; }
double KXAnimationMoviePlayback::movieRelativeSpeed() const { return 1.0; }
void KXAnimationMoviePlayback::quorPlayableObjectDidPlayOnce(plat::Object*, uint32_t) { }
void KXAnimationMoviePlayback::quorPlayableObjectDidStop(plat::Object*) { }
