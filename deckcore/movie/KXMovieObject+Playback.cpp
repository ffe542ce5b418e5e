// What the movie object adds to playing: the picture and the bar announced while the movie plays,
// the bar's refresh timer, the count of finished passes, hiding when the movie ends, the answers
// and commands of the controller bar, and the set-up before a card shows.
//
// The bar's timer ticks 20 times a second while the object plays with its bar shown. A tick that
// saw no new frame since the last one redraws the bar, so its position moves on for a movie
// whose picture does not change (a sound, a still); while frames arrive the bar is drawn with
// them.
#include "deckcore/actions/KXActionEvent.h"
#include "deckcore/actions/KXActionExecutionContext.h"
#include "deckcore/actions/KXActionMediaPlayer.h"
#include "deckcore/actions/KXActionNavigation.h"
#include "deckcore/actions/KXActor.h"
#include "deckcore/actions/KXNavigationOperation.h"
#include "deckcore/media/KXFuzzyReals.h"
#include "deckcore/model/KXCard.h"
#include "deckcore/model/KXStack.h"
#include "deckcore/model/KXStackDocument.h"
#include "deckcore/model/KXTransition.h"
#include "deckcore/movie/KXMovieObject.h"
#include "deckcore/movie/KXPlayMovieAction.h"
#include "deckcore/util/threads/KXThreadTimers.h"
#include "platform/foundation/Timer.h"

#include <cmath>

namespace {

// The refresh timer's interval: 20 ticks a second.
constexpr double kControllerRefreshInterval = 0.05;

KXStackDocument* stackDocumentOf(KXMovieObject* object) { return plat::query<KXStackDocument>(object->document()); }

const plat::Class& registerPlaybackMethods()
{
    return plat::Class::extend(KXMovieObject::classObject(), [](plat::Class& c) {
        c.method("KXMovieObject_invalidateMovie", &KXMovieObject::KXMovieObject_invalidateMovie);
        c.method("geometryDidChanged:", &KXMovieObject::geometryDidChanged);
    });
}
[[maybe_unused]] const plat::Class& gPlaybackMethods = registerPlaybackMethods();

} // namespace

plat::Ref<NSEProtocolSet> KXMovieObject::playingAttributeSet()
{
    return plat::Ref<NSEProtocolSet>(NSEProtocolSet::protocolSetWithProtocols(
        { &KXMovieFrameContentAttribute::protocol(), &KXMovieControllerVisualStateAttribute::protocol() }));
}

// MARK: Starting and stopping

void KXMovieObject::quorStartAtRateStartupMode(plat::Object* starter, float rate, int32_t startupMode)
{
    plat::Ref<KXMovieObject> keep(this);
    // A QuickTime VR scene has no player here: it shows its first picture and never starts.
    if (movie() && (isQuorQTVR() || isQuorPanoramaObject())) return;
    if (!playingChangeOpen_) {
        beginContinuousChangeOfAttributeSet(playingAttributeSet().get());
        playingChangeOpen_ = true;
    }
    if (auto* stack = plat::objectCast<KXStack>(this->stack()))
        stack->addCurrentTimeForMovieObject(quorCurrentTime(), this);
    if (startupMode == 0) {
        frameCount_ = 0;
        KXMovieObjectBase::quorStartAtRateStartupMode(starter, rate, startupMode);
    }
    if (quorHasController()) {
        needUpdateController_ = true;
        invalidateControllerTimer();
        invalidationTimerForController_
            = KXThreadTimers::quorScheduledThreadTimerWithIntervalMainThreadTargetSelectorRepeats(
                kControllerRefreshInterval, this, plat::Sel("KXMovieObject_invalidateMovie"), true);
    } else {
        needUpdateController_ = false;
    }
}

void KXMovieObject::quorStop()
{
    plat::Ref<KXMovieObject> keep(this);
    endPlayingChange();
    invalidateControllerTimer();
    KXMovieObjectBase::quorStop();
}

void KXMovieObject::endPlayingChange()
{
    if (!playingChangeOpen_) return;
    playingChangeOpen_ = false;
    endContinuousChangeOfAttributeSet(playingAttributeSet().get());
}

void KXMovieObject::invalidateControllerTimer()
{
    if (invalidationTimerForController_) invalidationTimerForController_->invalidate();
    invalidationTimerForController_ = nullptr;
}

void KXMovieObject::quorAdjustRateWhilePlaying(float rate)
{
    if (!std::isfinite(rate) || !isQuorPlaying() || !(rate > 0)) return;
    if (KXMovie* opened = movie()) opened->setRate(rate);
}

void KXMovieObject::KXMovieObject_invalidateMovie()
{
    if (needUpdateController_)
        notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieControllerVisualStateAttribute::protocol());
    needUpdateController_ = true;
}

// MARK: Reports of the movie

void KXMovieObject::movieDidChangeImage(KXMovie*)
{
    needUpdateController_ = false;
    notifyMovieNeedsRedraw();
}

void KXMovieObject::movieDidPlayOnce(KXMovie* movie)
{
    ++frameCount_;
    if (auto* starter = dynamic_cast<KXPlayableObjectStarter*>(quorStarter()))
        starter->quorPlayableObjectDidPlayOnce(this, uint32_t(frameCount_));
    KXMovieObjectBase::movieDidPlayOnce(movie);
}

void KXMovieObject::movieDidEnd(KXMovie* movie) { finishPlayback(movie, true); }

void KXMovieObject::movieDidStop(KXMovie* movie)
{
    // A stop short of the range's end is no end: the movie stays shown. One within a hundredth
    // of a second of it counts as the end.
    bool atEnd = false;
    if (movie) {
        const KXTimeRange range = playRange();
        const double end = range.length > 0 ? KXMaxTimeRange(range) : movie->duration();
        atEnd = std::fabs(movie->currentTime() - end) <= 0.01;
    }
    finishPlayback(movie, atEnd);
}

void KXMovieObject::finishPlayback(KXMovie* movie, bool reachedEnd)
{
    plat::Ref<KXMovieObject> keep(this);
    invalidateControllerTimer();
    notifyMovieNeedsRedraw();
    endPlayingChange();
    KXMovieObjectBase::movieDidEnd(movie);
    // Erasing when done is the player's hiding: the stored visibility stays, and leaving the
    // presentation shows the object again.
    if (reachedEnd && eraseWhenDone())
        if (KXStackDocument* document = stackDocumentOf(this); document && document->isInPlayerMode())
            setHiddenInPlayer(true);
}

// MARK: The controller bar's delegate

bool KXMovieObject::hasControllerForMovieWithController(KXMovieWithController*) { return hasController(); }

bool KXMovieObject::isQTVRMovieForMovieWithController(KXMovieWithController*)
{
    KXMovie* opened = movie();
    return opened && (opened->isQTVRMovie() || opened->isPanoramaObject());
}

bool KXMovieObject::isPlayingForMovieWithController(KXMovieWithController*)
{
    KXMovieObjectData* data = movieObjectNodeData();
    if (data && data->isPrinting()) return false;
    return isQuorPlaying();
}

double KXMovieObject::durationForMovieWithController(KXMovieWithController*) { return quorDuration(); }

double KXMovieObject::currentTimeForMovieWithController(KXMovieWithController*)
{
    KXMovieObjectData* data = movieObjectNodeData();
    if (data && data->isPrinting()) return quorPosterTime();
    return quorCurrentTime();
}

void KXMovieObject::movieWithControllerSetCurrentTime(KXMovieWithController*, double seconds)
{
    setQuorCurrentTime(seconds);
}

KXTimeRange KXMovieObject::playRangeForMovieWithController(KXMovieWithController*) { return quorPlayRange(); }

void KXMovieObject::playForMovieWithController(KXMovieWithController*)
{
    KXActionMediaPlayer::sharedActionMediaPlayer()->playMovieMovieOwner(this, nullptr);
}

void KXMovieObject::stopForMovieWithController(KXMovieWithController*)
{
    KXActionMediaPlayer::sharedActionMediaPlayer()->stopMovie(this);
}

void KXMovieObject::temporaryStopForMovieWithController(KXMovieWithController* controller)
{
    stopForMovieWithController(controller);
}

void KXMovieObject::stepForwardWithController(KXMovieWithController*)
{
    if (isQuorPlaying()) quorStop();
    quorStepForward();
}

void KXMovieObject::stepBackwardWithController(KXMovieWithController*)
{
    if (isQuorPlaying()) quorStop();
    quorStepBack();
}

void KXMovieObject::setNeedsDisplayWithController(KXMovieWithController*)
{
    notifyChangeOfAttributeWithUserInfo(KXAttributeDidChange, &KXMovieControllerVisualStateAttribute::protocol());
}

// MARK: Before the card shows

double KXMovieObject::continuedGroupMovieTime(double leftTime, double transitionDuration, KXTimeRange range)
{
    const double q = leftTime + (std::isfinite(transitionDuration) ? transitionDuration : 0);
    if (!std::isfinite(q)) return range.location;
    const double end = KXMaxTimeRange(range);
    if (!(end < q)) return q;
    // A range of no length has nothing to wrap into: the movie stands at its start.
    if (!(range.length > 0) || !std::isfinite(range.length)) return range.location;
    const double over = q - end;
    return range.location + over - range.length * std::floor(over / range.length);
}

void KXMovieObject::performPrimarySetupOnCard(KXCard* card)
{
    plat::Ref<KXMovieObject> keep(this);
    double time = quorStartTime();
    KXTimeRange range = playRange();

    KXActor* actor = card ? card->actor() : nullptr;
    auto* action = actor ? plat::objectCast<KXPlayMovieAction>(actor->quorActionOfTypeForEvent(
                       KXPlayMovieAction::classObject().name(), KXActionEvent::arrive()))
                         : nullptr;
    if (action)
        for (const plat::Ref<KXMoviePlaybackItem>& entry : action->movies())
            if (entry && entry->movieObjectForCard(card) == this) {
                range = entry->playRange();
                time = range.location;
                break;
            }

    KXStackDocument* document = stackDocumentOf(this);
    KXCard* current = document ? document->currentCard() : nullptr;
    KXUID* group = card ? card->cardGroupUID() : nullptr;
    KXUID* currentGroup = current ? current->cardGroupUID() : nullptr;
    KXUID* shared = sharedNodeDataUID();
    if (isGroupObject() && shared && group && currentGroup && group->isEqual(currentGroup)) {
        for (const plat::Ref<KXNode>& child : current->quorChildren()) {
            auto* other = plat::objectCast<KXMovieObject>(child.get());
            if (!other || !other->isGroupObject() || !other->sharedNodeDataUID()
                || !other->sharedNodeDataUID()->isEqual(shared) || !other->isQuorPlaying())
                continue;
            double transition = 0;
            if (KXActionExecutionContext* context = document->actionExecutionContext())
                if (KXActionNavigator* navigation = context->navigationController())
                    if (KXNavigationOperation* operation = navigation->currentNavigationOperation())
                        if (KXTransition* change = operation->transition()) transition = change->duration();
            time = continuedGroupMovieTime(other->quorCurrentTime(), transition, range);
            break;
        }
    }
    if (KXMovie* opened = movie()) opened->setCurrentTime(time);
}
