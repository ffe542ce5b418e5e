/*
 * Makes a video object play until it has reported a set number of frame changes, then stops it
 * again if it was not playing before. The capturer observes the object's frame and playing state,
 * and it owns itself while it waits, since its creator keeps no reference. The wait ends either
 * with the last frame needed or with the object stopping, and both ways remove the observers and
 * give up that ownership.
 */
#include "deckcore/movie/KXFirstVideoFrameCapturer.h"

#include "deckcore/model/KXCardObjectAttributes.h"
#include "deckcore/model/KXVideoStreamAttributes.h"
#include "deckcore/node/KXAttributeNotification.h"
#include "deckcore/node/KXAttributeObserving.h"
#include "deckcore/node/KXAttributes+Observing.h"

namespace {

plat::Sel frameSelector()
{
    static const plat::Sel selector("KXFirstVideoFrameCapturer_objectDidChangeVideoFrame:");
    return selector;
}

plat::Sel stopSelector()
{
    static const plat::Sel selector("KXFirstVideoFrameCapturer_objectDidStop:");
    return selector;
}

} // namespace

QUOR_DEFINE_CLASS(KXFirstVideoFrameCapturer, "KXFirstVideoFrameCapturer", [](plat::Class& c) {
    c.method("KXFirstVideoFrameCapturer_objectDidChangeVideoFrame:",
        &KXFirstVideoFrameCapturer::KXFirstVideoFrameCapturer_objectDidChangeVideoFrame);
    c.method("KXFirstVideoFrameCapturer_objectDidStop:",
        &KXFirstVideoFrameCapturer::KXFirstVideoFrameCapturer_objectDidStop);
})

KXFirstVideoFrameCapturer::KXFirstVideoFrameCapturer(plat::Object* object, KXPlayableObjectAttributes* playable)
    : object_(object)
    , playable_(playable)
{
}

void KXFirstVideoFrameCapturer::captureFirstFrameForObject(plat::Object* object)
{
    // An object without a video stream, or one that cannot be played, is left alone without
    // notice.
    if (!object || !object->queryQuorInterface(KXVideoStreamAttributes::protocol())) return;
    auto* playable = plat::query<KXPlayableObjectAttributes>(object);
    if (!playable) return;
    // This reference ends with the function. If start() gives up early, nothing else was set to
    // keep the capturer.
    plat::Ref<KXFirstVideoFrameCapturer> capturer = plat::adopt(new KXFirstVideoFrameCapturer(object, playable));
    capturer->start();
}

void KXFirstVideoFrameCapturer::start()
{
    controller_ = KXAttributeObservingControllerOf(object_.get());
    if (!controller_) return;
    // Registered before playback begins, so that frame changes during the start are not missed.
    controller_->addObserverSelectorOfChangesOfAttributeWithPriority(
        this, frameSelector(), KXAttributeDidChange, &KXVideoFrameAttribute::protocol(), -0.25f);
    // Remembered because a video that was already running must go on running after the capture.
    playedAlready_ = playable_->isQuorPlaying();
    if (!playedAlready_) playable_->quorStart(this);
    if (!playable_->isQuorPlaying()) {
        // It cannot play: nothing to wait for.
        controller_->removeObserverSelectorOfChangesOfAttribute(
            this, frameSelector(), KXAttributeDidChange, &KXVideoFrameAttribute::protocol());
        return;
    }
    controller_->addObserverSelectorOfChangesOfAttributeWithPriority(
        this, stopSelector(), KXActualDidAttributeChanges, &KXPlayingVideoStateAttribute::protocol(), -0.25f);
    observingState_ = true;
    // A deliberate reference to itself. Each of the two handlers must move it out when the wait
    // ends, or the capturer would never be freed.
    keepAlive_ = this;
}

void KXFirstVideoFrameCapturer::stopObserving()
{
    if (!controller_) return;
    controller_->removeObserverSelectorOfChangesOfAttribute(
        this, frameSelector(), KXAttributeDidChange, &KXVideoFrameAttribute::protocol());
    // The stop observer exists only once start() got past its playing check, so it is removed only
    // then.
    if (observingState_)
        controller_->removeObserverSelectorOfChangesOfAttribute(
            this, stopSelector(), KXActualDidAttributeChanges, &KXPlayingVideoStateAttribute::protocol());
    observingState_ = false;
    controller_ = nullptr;
}

void KXFirstVideoFrameCapturer::KXFirstVideoFrameCapturer_objectDidChangeVideoFrame(KXAttributeNotification*)
{
    // Earlier frames are only counted; the call that brings the count to FramesToCapture goes on.
    // A missing controller means the capture has already ended.
    if (!controller_ || ++frameCount_ < FramesToCapture) return;
    // Holds the capturer until the handler returns, as its members are still used after keepAlive_
    // is emptied.
    plat::Ref<KXFirstVideoFrameCapturer> self = std::move(keepAlive_);
    // Must come before quorStop, so that the stop made here does not arrive at the stop handler.
    stopObserving();
    if (!playedAlready_) playable_->quorStop();
}

void KXFirstVideoFrameCapturer::KXFirstVideoFrameCapturer_objectDidStop(KXAttributeNotification*)
{
    if (!controller_) return;
    // The object stopped before enough frames came. Only the observers and the self-reference are
    // left to release, so quorStop is not called.
    plat::Ref<KXFirstVideoFrameCapturer> self = std::move(keepAlive_);
    stopObserving();
}
