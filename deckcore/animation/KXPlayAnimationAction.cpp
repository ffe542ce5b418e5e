/*
 * Plays an animation as an action and reports the action finished when the playback ends.
 * startInContext() opens a run, has the card's controller play the animation and then waits for
 * the end notification; stop() ends the playback itself. Both ways lead to finishRun(), where the
 * runIsOpen_ flag sees to it that each run is reported once. playingAnimation_ is what really
 * plays and may differ from the stored animation_.
 */
#include "deckcore/animation/KXPlayAnimationAction.h"

#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/animation/KXAnimation.h"
#include "deckcore/animation/KXAnimationController.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXConcreteCardObject.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

constexpr const char* kAnimationKey = "animation";

} // namespace

QUOR_DEFINE_CLASS(KXPlayAnimationAction, "KXPlayAnimationAction", [](plat::Class& c) {
    c.setFactory([]() -> plat::Object* { return new KXPlayAnimationAction(); });
    c.adopt(KXMediaCopySupport::protocol());
    c.key<KXPlayAnimationAction>(
        kAnimationKey,
        [](const KXPlayAnimationAction& a) { return plat::Value(plat::Ref<KXAnimation>(a.animation())); },
        [](KXPlayAnimationAction& a, const plat::Value& value) {
            // A value that is not an object clears the animation.
            a.setAnimation(value.isObject() ? value.asObject<KXAnimation>() : nullptr);
        });
})

KXPlayAnimationAction::KXPlayAnimationAction() { setSynchronous(false); }

// The observer's handler holds a bare pointer to this action, so no observation may outlive it.
KXPlayAnimationAction::~KXPlayAnimationAction() { plat::NotificationCenter::defaultCenter().removeObserver(this); }

void KXPlayAnimationAction::setAnimation(KXAnimation* animation) { animation_ = animation; }

bool KXPlayAnimationAction::isValid() const { return animation_ && animation_->animatedObject(); }

std::vector<plat::Ref<KXUID>> KXPlayAnimationAction::ownedMediaUIDs()
{
    // The media belong to the object the animation moves, not to the action. Without an animation,
    // or when the object does not answer KXMediaCopySupport, the list is empty.
    KXConcreteCardObject* object = animation_ ? animation_->animatedObject() : nullptr;
    auto* media = plat::query<KXMediaCopySupport>(object);
    return media ? media->ownedMediaUIDs() : std::vector<plat::Ref<KXUID>>();
}

// MARK: Running

void KXPlayAnimationAction::stopObservingPlayback()
{
    // Removes the observation of this one animation, so it has to be called while
    // playingAnimation_ still names it.
    if (playingAnimation_)
        plat::NotificationCenter::defaultCenter().removeObserver(
            this, KXAnimationPlaybackDidEndNotification, playingAnimation_.get());
}

void KXPlayAnimationAction::finishRun()
{
    if (!runIsOpen_) return;
    // Cleared before the notification: a listener may stop or start this action again from inside
    // it, and must not find the old run still open.
    runIsOpen_ = false;
    notifyDidFinish();
}

void KXPlayAnimationAction::startInContext(KXActionExecutionContext* context)
{
    if (!animation_) return;
    plat::Ref<KXPlayAnimationAction> keep(this);
    context_ = context;
    // An observation from an earlier run goes first, before playingAnimation_ is cleared;
    // afterwards it could no longer be named.
    stopObservingPlayback();
    playingAnimation_ = nullptr;
    runIsOpen_ = true;

    plat::Ref<KXAnimation> toPlay = animation_;
    // Limited mode plays an endless loop once, on a copy: the stored animation keeps its mode.
    if (context && context->isInLimitedMode() && animation_->options()->loopMode() == 1) {
        // Only loop mode 1 is changed, to a single loop (mode 0); other modes play as they are
        // stored.
        toPlay = plat::objectCast<KXAnimation>(animation_->copyObject());
        if (toPlay) toPlay->options()->setLoopMode(0);
    }
    KXCard* card = this->card();
    if (!card && context) card = context->card();
    KXAnimationController* controller = card ? card->animationController() : nullptr;
    // What the controller answers is kept, not toPlay, and is the animation observed and stopped
    // later.
    if (controller && toPlay) playingAnimation_ = controller->startAnimationForActingObject(toPlay.get(), quorObject());

    // Nothing plays, clones play on their own, or the playback ended inside its start.
    if (!playingAnimation_ || playingAnimation_->options()->useClones()
        || !controller->isPlayingAnimationWithUID(playingAnimation_->animationUID())) {
        // Without this a playback that ended before the observer was added would leave the run
        // open. playingAnimation_ stays set, so a later stop() can still reach clones that are
        // playing.
        finishRun();
        return;
    }
    plat::NotificationCenter::defaultCenter().addObserver(
        this, [this](const plat::Notification& note) { animationPlaybackDidEnd(note); },
        KXAnimationPlaybackDidEndNotification, playingAnimation_.get());
}

void KXPlayAnimationAction::stop(plat::Object*)
{
    plat::Ref<KXPlayAnimationAction> keep(this);
    // A paused playback (a run of automatic starts, the player paused) is stopped too.
    if (plat::Ref<KXAnimation> playing = playingAnimation_; playing && (playing->isPlaying() || playing->isPaused())) {
        // The card is looked up as in startInContext(), the action's own first and then the
        // context's, so that the same controller is asked.
        KXCard* card = this->card();
        if (!card && context_) card = context_->card();
        if (KXAnimationController* controller = card ? card->animationController() : nullptr)
            controller->stopAnimation(playing.get());
        else
            playing->stop();
    }
    // The playback's end finished the run already when it was playing.
    finishRun();
}

void KXPlayAnimationAction::animationPlaybackDidEnd(const plat::Notification& notification)
{
    // The end of an animation other than the current one, for example from an earlier run, does
    // not finish this run.
    if (notification.object() != playingAnimation_.get()) return;
    plat::Ref<KXPlayAnimationAction> keep(this);
    // Before finishRun(), because a listener may start the action again there; removing the
    // observer afterwards could take away that of the new run.
    stopObservingPlayback();
    finishRun();
}

// MARK: Storing

std::vector<std::string> KXPlayAnimationAction::keysForExtraStoringWithCodingContext(
    const EXCodingContext* context) const
{
    std::vector<std::string> keys = KXToDoAction::keysForExtraStoringWithCodingContext(context);
    // An action without an animation writes no such key, although loading below asks for it in any
    // case.
    if (animation_) extraAppendKeys(keys, { kAnimationKey });
    return keys;
}

std::vector<std::string> KXPlayAnimationAction::keysForExtraLoadingWithCodingContext(const EXCodingContext*) const
{
    return { extraKeyForCollection("events"), kAnimationKey };
}
