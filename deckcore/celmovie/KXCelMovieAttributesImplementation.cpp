/*
 * Presents a cel movie unit to the node's users as a playable object and as an image, passing
 * nearly every call straight to the unit. What it keeps itself is a frame cache, built on the
 * first image request, and a flag saying that a movie was started through it. Playback time, range
 * and current frame live in the unit, so the image follows the unit's current frame without the
 * cache being rebuilt. Starting a movie makes the unit hold this object until the movie stops.
 */
#include "deckcore/celmovie/KXCelMovieAttributesImplementation.h"

#include "deckcore/celmovie/KXCelMovieNodeUnit.h"
#include "deckcore/node/KXNode.h"
#include "deckcore/node/KXSizeAttributes.h"

QUOR_DEFINE_CLASS(KXCelMovieAttributesImplementation, "KXCelMovieAttributesImplementation", [](plat::Class& c) {
    c.adopt(KXNodeUnitBasedQuorImplementationCreating::protocol());
    c.adopt(KXFramesPerSecondAttributes::protocol());
    c.adopt(KXExtendedPlayableObjectAttributes::protocol());
    c.adopt(KXCelMovieObjectAttributes::protocol());
    c.adopt(KXImageAttributes::protocol());
    KXRegisterQuorImplementationFactory(c, &KXCelMovieAttributesImplementation::quorImplementationWithNodeUnit);
})

namespace {
// The plain playable interface is listed beside the extended one because association goes protocol
// by protocol, and the unit asks its host nodes for exactly that interface when it reports to a
// starter.
const plat::Protocol* const kAnsweredInterfaces[] = {
    &KXFramesPerSecondAttributes::protocol(),
    &KXExtendedPlayableObjectAttributes::protocol(),
    &KXCelMovieObjectAttributes::protocol(),
    &KXImageAttributes::protocol(),
    &KXPlayableObjectAttributes::protocol(),
};
} // namespace

plat::Ref<plat::Object> KXCelMovieAttributesImplementation::quorImplementationWithNodeUnit(
    KXNode* node, plat::Object* unit)
{
    KXCelMovieNodeUnit* celUnit = KXNodeUnitBehind<KXCelMovieNodeUnit>(unit);
    if (!node || !celUnit) return {};
    return plat::make<KXCelMovieAttributesImplementation>(celUnit, node);
}

KXCelMovieAttributesImplementation::KXCelMovieAttributesImplementation(KXCelMovieNodeUnit* unit, KXNode* node)
    : node_(node)
    , nodeUnit_(unit)
{
    if (!node) return;
    for (const plat::Protocol* interface : kAnsweredInterfaces)
        node->associateImplementationWithInterface(this, *interface);
}

KXCelMovieAttributesImplementation::~KXCelMovieAttributesImplementation()
{
    // A movie started here and still playing (only when the unit itself goes) stops with it.
    if (isMovieStarted_ && nodeUnit_ && nodeUnit_->isCelMoviePlaying()) nodeUnit_->stopCelMovie();
}

plat::Object* KXCelMovieAttributesImplementation::quorObject() { return node_.get(); }
KXAttributeObserving* KXCelMovieAttributesImplementation::attributeObservingController() { return node_.get(); }

// MARK: - Playable

bool KXCelMovieAttributesImplementation::isQuorPlaying() { return nodeUnit_->isCelMoviePlaying(); }
// Startup mode 0 is the one in which the unit runs its own timer. With any other mode the movie
// counts as playing, but no timer is started and its time has to be moved through
// setQuorCurrentTime.
void KXCelMovieAttributesImplementation::quorStart(plat::Object* starter) { quorStartStartupMode(starter, 0); }

void KXCelMovieAttributesImplementation::quorStartStartupMode(plat::Object* starter, int32_t startupMode)
{
    quorStartAtRateStartupMode(starter, 1.0f, startupMode);
}

void KXCelMovieAttributesImplementation::quorStartAtRateStartupMode(
    plat::Object* starter, float rate, int32_t startupMode)
{
    // Restarting a playing movie stops it first, and that stop drops the unit's reference to the
    // object that started it, which may be the last one to this object.
    plat::Ref<KXCelMovieAttributesImplementation> keep(this);
    isMovieStarted_ = true;
    // The unit may refuse to start, for instance at rate 0; it then takes no reference. After a
    // successful start the unit and this object hold each other, and stopCelMovie breaks that
    // cycle.
    nodeUnit_->startCelMovieAtRateStarterStartupMode(rate, starter, startupMode);
    // Held by the unit while the movie plays: whoever asked may let this answer go.
    if (nodeUnit_->isCelMoviePlaying()) nodeUnit_->startingImplementation_ = this;
}

void KXCelMovieAttributesImplementation::quorStop()
{
    // stopCelMovie lets go of the unit's reference, so without this one the flag below could be
    // written to a freed object.
    plat::Ref<KXCelMovieAttributesImplementation> keep(this);
    nodeUnit_->stopCelMovie();
    isMovieStarted_ = false;
}

plat::Object* KXCelMovieAttributesImplementation::quorStarter() { return nodeUnit_->celMovieStarter(); }
double KXCelMovieAttributesImplementation::quorCurrentTime() { return nodeUnit_->currentTime(); }
void KXCelMovieAttributesImplementation::setQuorCurrentTime(double seconds) { nodeUnit_->setCurrentTime(seconds); }

void KXCelMovieAttributesImplementation::quorStepForward()
{
    // The unit answers with the start of the next frame, and setting that time moves on to the
    // frame's middle: with frames of 0.25 s, stepping from 0.625 asks for 0.75 and ends at 0.875.
    nodeUnit_->setCurrentTime(nodeUnit_->nextInterestingTime());
}

void KXCelMovieAttributesImplementation::quorStepBack()
{
    nodeUnit_->setCurrentTime(nodeUnit_->previousInterestingTime());
}

KXTimeRange KXCelMovieAttributesImplementation::quorPlayRange() { return nodeUnit_->playTimeRange(); }
void KXCelMovieAttributesImplementation::setQuorPlayRange(KXTimeRange range) { nodeUnit_->setPlayTimeRange(range); }
double KXCelMovieAttributesImplementation::quorStartTime() { return nodeUnit_->playTimeRange().location; }

void KXCelMovieAttributesImplementation::setQuorStartTime(double seconds)
{
    // The length is kept, so the end moves with the start: a range from 1 to 3 given the start 2
    // is passed on as 2 to 4.
    nodeUnit_->setPlayTimeRange(KXMakeTimeRange(seconds, nodeUnit_->playTimeRange().length));
}

double KXCelMovieAttributesImplementation::quorDuration() { return nodeUnit_->duration(); }
uint32_t KXCelMovieAttributesImplementation::quorPlayCount() { return nodeUnit_->playCount(); }
void KXCelMovieAttributesImplementation::setQuorPlayCount(uint32_t count) { nodeUnit_->setPlayCount(count); }
KXUID* KXCelMovieAttributesImplementation::quorPlayableObjectUID() { return nodeUnit_->UID(); }

// MARK: - Cel movie, frame rate

uint32_t KXCelMovieAttributesImplementation::quorFrameCount()
{
    // Called for its effect: animated pictures make their frames on first use, and the count must
    // not be read before they exist.
    nodeUnit_->framesMedia();
    return nodeUnit_->movieFramesCount();
}

bool KXCelMovieAttributesImplementation::quorEraseWhenDone() { return nodeUnit_->eraseWhenDone(); }
void KXCelMovieAttributesImplementation::setQuorEraseWhenDone(bool flag) { nodeUnit_->setEraseWhenDone(flag); }
double KXCelMovieAttributesImplementation::quorFramesPerSecond() { return nodeUnit_->framesPerSecond(); }

// MARK: - Image

plat::PlatformImage* KXCelMovieAttributesImplementation::image()
{
    if (!framesCache_) KXCelMovieAttributesImplementation_recacheFrames();
    // The index is read from the unit on each call, so one cache serves the whole movie. Null when
    // no cache could be made.
    return framesCache_ ? framesCache_->cachedFrameAtIndex(nodeUnit_->currentFrameIndex()) : nullptr;
}

plat::Rect KXCelMovieAttributesImplementation::imageRect()
{
    // A node without size attributes gives an empty rectangle at the origin.
    auto* size = plat::query<KXSizeAttributes>(node_.get());
    return plat::Rect(plat::Point(), size ? size->size() : plat::Size());
}

void KXCelMovieAttributesImplementation::KXCelMovieAttributesImplementation_recacheFrames()
{
    const std::vector<plat::Ref<KXUID>>& uids = nodeUnit_->framesMedia();
    plat::Ref<KXCelMovieObjectFramesCache> cache;
    if (!nodeUnit_->precachedFrameImages().empty()) {
        // This copy keeps the images alive on its own while the cache is built and the unit's list
        // is released.
        const std::vector<plat::Ref<plat::PlatformImage>> images = nodeUnit_->precachedFrameImages();
        cache = KXCelMovieObjectFramesCache::initWithFramesMediaFrameImagesGroupIdentifier(uids, &images, nullptr);
        // Released only after the cache has been made from them. A later rebuild that finds no
        // precached images takes the branch below, where the unit supplies the frames.
        nodeUnit_->releasePrecachedFrameImages();
    } else {
        cache = KXCelMovieObjectFramesCache::initWithFramesMediaFrameDataSourceGroupIdentifier(
            uids, nodeUnit_.get(), nodeUnit_.get(), nullptr);
    }
    // The old cache is set aside so that it is destroyed at the end of the method, when the member
    // already refers to the new one.
    plat::Ref<KXCelMovieObjectFramesCache> old = std::move(framesCache_);
    framesCache_ = std::move(cache);
}
