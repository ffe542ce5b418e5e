#include "deckcore/celmovie/KXCelMovieAttributesImplementation.h"

#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "deckcore/node/KXNode.h"

QUOR_DEFINE_CLASS(KXCelMovieAttributesImplementation, "KXCelMovieAttributesImplementation", [](plat::Class& c) {
    c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
    c.adopt(KXFramesPerSecondAttributes::protocol());
    c.adopt(KXExtendedPlayableObjectAttributes::protocol());
    c.adopt(KXCelMovieObjectAttributes::protocol());
    c.adopt(KXImageAttributes::protocol());
    KXRegisterQuorImplementationFactory(c, &KXCelMovieAttributesImplementation::quorImplementationWithNodeUnit);
})

plat::Ref<plat::Object> KXCelMovieAttributesImplementation::quorImplementationWithNodeUnit(KXNode*, plat::Object*)
{
    return {};
}

KXCelMovieAttributesImplementation::KXCelMovieAttributesImplementation(KXCelMovieNodeUnit* unit, KXNode* node)
    : node_(node)
    , nodeUnit_(unit)
{
}

KXCelMovieAttributesImplementation::~KXCelMovieAttributesImplementation() = default;

plat::Object* KXCelMovieAttributesImplementation::quorObject() { return node_.get(); }
KXAttributeObserving* KXCelMovieAttributesImplementation::attributeObservingController() { return nullptr; }
bool KXCelMovieAttributesImplementation::isQuorPlaying() { return false; }
void KXCelMovieAttributesImplementation::quorStart(plat::Object*) { }
void KXCelMovieAttributesImplementation::quorStop() { }
void KXCelMovieAttributesImplementation::quorStartStartupMode(plat::Object*, int32_t) { }
void KXCelMovieAttributesImplementation::quorStartAtRateStartupMode(plat::Object*, float, int32_t) { }
plat::Object* KXCelMovieAttributesImplementation::quorStarter() { return nullptr; }
double KXCelMovieAttributesImplementation::quorCurrentTime() { return 0; }
void KXCelMovieAttributesImplementation::setQuorCurrentTime(double) { }
void KXCelMovieAttributesImplementation::quorStepForward() { }
void KXCelMovieAttributesImplementation::quorStepBack() { }
KXTimeRange KXCelMovieAttributesImplementation::quorPlayRange() { return {}; }
void KXCelMovieAttributesImplementation::setQuorPlayRange(KXTimeRange) { }
double KXCelMovieAttributesImplementation::quorStartTime() { return 0; }
void KXCelMovieAttributesImplementation::setQuorStartTime(double) { }
double KXCelMovieAttributesImplementation::quorDuration() { return 0; }
uint32_t KXCelMovieAttributesImplementation::quorPlayCount() { return 0; }
void KXCelMovieAttributesImplementation::setQuorPlayCount(uint32_t) { }
KXUID* KXCelMovieAttributesImplementation::quorPlayableObjectUID() { return nullptr; }
uint32_t KXCelMovieAttributesImplementation::quorFrameCount() { return 0; }
bool KXCelMovieAttributesImplementation::quorEraseWhenDone() { return false; }
void KXCelMovieAttributesImplementation::setQuorEraseWhenDone(bool) { }
double KXCelMovieAttributesImplementation::quorFramesPerSecond() { return 0; }
plat::PlatformImage* KXCelMovieAttributesImplementation::image() { return nullptr; }
plat::Rect KXCelMovieAttributesImplementation::imageRect() { return {}; }
void KXCelMovieAttributesImplementation::KXCelMovieAttributesImplementation_recacheFrames() { }
